// Judges' input of the combat page from browser game pads, used while the
// native controller backend is not ready: J1/J2 by activation order, mappings,
// learning, edge detection and votes.
(function (global) {
  'use strict';

  var doc = global.document;
  var Compat = global.KavelGamepadCompat;
  var Profiles = global.KavelGamepadProfiles;

  var ACTIONS = ['rojo', 'azul'].reduce(function (all, side) {
    return all.concat(global.kavelTechniqueKeys().map(function (k) { return side + '_' + k; }));
  }, []);
  var ACTION_META = {};
  ACTIONS.forEach(function (a) {
    var parts = a.split('_');
    ACTION_META[a] = [parts[0], global.kavelGetTechniquePoints(parts[1]), parts[1]];
  });

  var KEYS = {
    assignments: KAVEL_STORAGE_KEYS.gamepadAssignmentsSessionV14,
    mappings: KAVEL_STORAGE_KEYS.gamepadMappingsV14,
    hardwareMappings: KAVEL_STORAGE_KEYS.gamepadMappingsHardwareV15,
    hints: KAVEL_STORAGE_KEYS.gamepadLastHintsV14
  };
  var LIMITS = {
    pollMs: 20,
    manualPollMs: 250,
    idlePollMs: 350,
    topologyMs: 350,
    learnDelayMs: 200,
    buttonThreshold: 0.35,
    axisThreshold: 0.55,
    presenceMs: 800
  };
  var MODES = { native: 'native-sdl3', web: 'web-gamepad-fallback' };

  function readJson(storage, key, fallback) {
    try {
      var v = JSON.parse(storage.getItem(key) || 'null');
      return v && typeof v === 'object' ? v : fallback;
    } catch (_) { return fallback; }
  }
  function writeJson(storage, key, value) {
    try { storage.setItem(key, JSON.stringify(value)); } catch (_) { /* storage full or blocked */ }
  }
  function session() { try { return global.sessionStorage; } catch (_) { return null; } }
  function local() { try { return global.localStorage; } catch (_) { return null; } }

  function nativeReady() {
    if (global.KavelNativeGamepads) return global.KavelNativeGamepads.ready();
    var N = global.KavelNative;
    return !!(N && N.available && N.inputStatus && N.inputStatus.backendReady === true);
  }

  function emit(name, detail) {
    try { global.dispatchEvent(new global.CustomEvent(name, { detail: detail })); } catch (_) { /* no events */ }
  }

  // ---------------------------------------------------------------- mappings

  function clone(m) { return m ? JSON.parse(JSON.stringify(m)) : null; }

  function deviceKey(pad) { return Compat ? Compat.deviceKey(pad) : null; }
  function hardwareId(pad) { return pad && Profiles ? Profiles.extractHardwareId(pad.id) : null; }

  function mappingFor(pad, action) {
    if (!pad) return null;
    var key = deviceKey(pad);
    var byDevice = readJson(local(), KEYS.mappings, {});
    if (key && byDevice[key] && byDevice[key][action]) return byDevice[key][action];
    var hw = hardwareId(pad);
    var byHardware = readJson(local(), KEYS.hardwareMappings, {});
    if (hw && byHardware[hw] && byHardware[hw][action]) return byHardware[hw][action];
    var profile = Profiles ? Profiles.getKnownProfile(pad) : null;
    if (profile && profile.mapping[action]) return profile.mapping[action];
    return Profiles ? Profiles.defaultMapping()[action] : null;
  }

  function mappingConfigured(pad) {
    if (!pad) return false;
    var key = deviceKey(pad);
    var hw = hardwareId(pad);
    return !!((key && readJson(local(), KEYS.mappings, {})[key]) || (hw && readJson(local(), KEYS.hardwareMappings, {})[hw]));
  }

  function buttonOn(b) {
    if (Compat) return Compat.buttonActive(b, LIMITS.buttonThreshold);
    return !!(b && (b.pressed || Number(b.value) > LIMITS.buttonThreshold));
  }

  function axisValue(pad, axis) {
    var raw = Number((pad.axes || [])[axis]) || 0;
    return Profiles && Profiles.calibratedAxis ? Profiles.calibratedAxis(pad, axis, raw) : raw;
  }

  function mappingActive(m, pad) {
    if (!m || !pad) return false;
    var buttons = pad.buttons || [];
    var i;
    for (i = 0; i < (m.buttons || []).length; i++) if (buttonOn(buttons[m.buttons[i]])) return true;
    for (i = 0; i < (m.axes || []).length; i++) {
      var a = m.axes[i];
      if (axisValue(pad, a.axis) * (a.dir < 0 ? -1 : 1) > LIMITS.axisThreshold) return true;
    }
    return false;
  }

  // ---------------------------------------------------------------- state

  var stored = readJson(session(), KEYS.assignments, {});
  var assignments = (function () {
    var pick = function (v) { return v === null || v === undefined || !isFinite(Number(v)) ? null : Number(v); };
    return { 0: pick(stored[0]), 1: pick(stored[1]) };
  })();
  var pads = [];
  // The pad each role last held (its physical key and id text), to know it when it comes
  // back; kept with the roles, so a page load still knows it.
  var held = (function () {
    var kept = stored.held && typeof stored.held === 'object' ? stored.held : {};
    var pick = function (role) {
      var h = kept[role];
      if (assignments[role] === null || !h || typeof h.key !== 'string' || typeof h.id !== 'string') return null;
      return { key: h.key, id: h.id, reloaded: true };
    };
    return { 0: pick(0), 1: pick(1) };
  })();
  var learning = null;
  var identify = null;
  var padButtons = {};
  var lastPoll = -Infinity;
  var lastTopology = -Infinity;
  var forceTopology = true;
  // Whether the native backend read the pads at the last frame, and whether this layer has
  // just taken over from it.
  var onNative = false;
  var tookOver = false;
  var conflictSent = false;
  var lastStatusText = '';
  var started = false;
  var pollTimer = null;

  function pressedState() {
    if (!global.botonesPulsadosMando || typeof global.botonesPulsadosMando !== 'object') global.botonesPulsadosMando = { 0: {}, 1: {} };
    var b = global.botonesPulsadosMando;
    if (!b[0]) b[0] = {};
    if (!b[1]) b[1] = {};
    return b;
  }

  function heldText(role) { return held[role] ? { key: held[role].key, id: held[role].id } : null; }
  function saveAssignments() {
    writeJson(session(), KEYS.assignments, { 0: assignments[0], 1: assignments[1], held: { 0: heldText(0), 1: heldText(1) } });
  }

  function physical(padOrIndex) { return Compat ? Compat.physicalKey(padOrIndex) : 'index:' + padOrIndex; }

  function padAt(index) {
    if (index === null || index === undefined) return null;
    for (var i = 0; i < pads.length; i++) if (pads[i].index === index) return pads[i];
    var resolved = Compat ? Compat.resolveIndex(index) : null;
    return resolved && pads.indexOf(resolved) >= 0 ? resolved : null;
  }

  function prime(role) {
    var pad = padAt(assignments[role]);
    var state = pressedState()[role] = {};
    ACTIONS.forEach(function (a) { state[a] = pad ? mappingActive(mappingFor(pad, a), pad) : false; });
  }

  function sameDevice(a, b) {
    return a !== null && b !== null && (a === b || physical(a) === physical(b));
  }

  function conflict() {
    assignments[1] = null;
    pressedState()[1] = {};
    saveAssignments();
    if (!conflictSent) {
      conflictSent = true;
      emit('kavel:gamepad-conflict', { role: 1, otherRole: 0, reason: 'same-physical-device' });
    }
  }

  // Buttons of a pad that became active since its last check.
  function buttonEdges(pad) {
    var now = (pad.buttons || []).map(buttonOn);
    var before = padButtons[pad.index] || [];
    padButtons[pad.index] = now;
    var out = [];
    now.forEach(function (on, i) { if (on && !before[i]) out.push(i); });
    return out;
  }

  function handleRequests(now) {
    pads.forEach(function (pad) {
      var edges = buttonEdges(pad);
      if (!edges.length) return;
      if (identify) {
        var cb = identify.callback;
        identify = null;
        try { cb({ gp: pad, index: pad.index, button: edges[0] }); } catch (e) { console.warn('[KAVEL DORUN] Identificar mando', e); }
        return;
      }
      if (learning && pad === padAt(assignments[learning.role]) && now - learning.startedAt >= LIMITS.learnDelayMs) {
        storeLearned(learning, pad, edges[0]);
      }
    });
  }

  function storeLearned(req, pad, button) {
    learning = null;
    var entry = { buttons: [button], axes: [] };
    var l = local();
    var key = deviceKey(pad);
    if (key) {
      var byDevice = readJson(l, KEYS.mappings, {});
      (byDevice[key] = byDevice[key] || {})[req.action] = entry;
      writeJson(l, KEYS.mappings, byDevice);
    }
    var hw = hardwareId(pad);
    if (hw) {
      var byHardware = readJson(l, KEYS.hardwareMappings, {});
      (byHardware[hw] = byHardware[hw] || {})[req.action] = entry;
      writeJson(l, KEYS.hardwareMappings, byHardware);
    }
    prime(req.role);
    if (typeof req.callback === 'function') {
      try { req.callback({ gp: pad, action: req.action, button: button }); } catch (e) { console.warn('[KAVEL DORUN] Aprender botón', e); }
    }
    publish();
  }

  // ---------------------------------------------------------------- native slots

  // The controllers of the native slots as the last native status gave them, so a pad keeps
  // its judge when the browser layer takes over from the native backend.
  function nativeSlotDevices() {
    var N = global.KavelNative;
    var s = N && N.inputStatus;
    var devices = s && Array.isArray(s.devices) ? s.devices : [];
    var slots = s && Array.isArray(s.assignments) ? s.assignments : [];
    return [0, 1].map(function (role) {
      var slot = slots.filter(function (a) { return a && Number(a.judge) === role; })[0];
      if (!slot || typeof slot.stableId !== 'string') return null;
      return devices.filter(function (d) { return d && d.stableId === slot.stableId; })[0] || null;
    });
  }

  function plainText(text) { return String(text || '').toLowerCase().replace(/\s+/g, ' ').trim(); }
  function hex4(n) { return ('0000' + (Number(n) >>> 0).toString(16)).slice(-4); }
  function nativeHardware(d) { return Number(d.vendorId) > 0 ? hex4(d.vendorId) + '-' + hex4(d.productId) : null; }

  // The one role whose native controller this pad is, as far as the page can tell (its id
  // text names the controller, else gives its vendor and product); null when none is, or
  // when it could be either.
  function nativeRoleOf(pad) {
    var devices = nativeSlotDevices();
    var hw = hardwareId(pad);
    var id = plainText(pad.id);
    var tests = [
      function (d) { var n = plainText(d.name); return n !== '' && id.indexOf(n) >= 0; },
      function (d) { return !!hw && hw === nativeHardware(d); }
    ];
    for (var t = 0; t < tests.length; t++) {
      var hits = [0, 1].filter(function (role) {
        var d = devices[role];
        var own = d ? nativeHardware(d) : null;
        return !!d && !(hw && own && hw !== own) && tests[t](d);
      });
      if (hits.length === 1) return hits[0];
    }
    return null;
  }

  // The browser's own pads, never the bridge's.
  function browserPads() {
    var list = [];
    try { list = global.navigator && typeof global.navigator.getGamepads === 'function' ? global.navigator.getGamepads() || [] : []; } catch (_) { list = []; }
    return Array.prototype.filter.call(list, function (p) { return p && p.connected !== false; });
  }

  // The one browser pad the page knows as the role's native controller, or null.
  function counterpart(role, list) {
    var own = list.filter(function (p) { return nativeRoleOf(p) === role; });
    return own.length === 1 ? own[0] : null;
  }

  function listingFailing() {
    var A = global.KavelNativeGamepads;
    return !!(A && typeof A.inGrace === 'function' && A.inGrace());
  }

  // Taking over from the native backend: the native judges' controllers, as the browser
  // sees them, are the judges' pads at once, without a press.
  function adoptCounterparts() {
    if (!Compat || typeof Compat.adopt !== 'function') return;
    var list = browserPads();
    var adopted = false;
    [0, 1].forEach(function (role) {
      if (padAt(assignments[role])) return;
      var p = counterpart(role, list);
      if (p && Compat.adopt(p)) adopted = true;
    });
    if (adopted) pads = Compat.listConnected();
  }

  // A pad may take a role unless it is known as the other role's controller.
  function mayTake(pad, role) {
    var owner = nativeRoleOf(pad);
    return owner === null || owner === role;
  }

  function holdsPad(pad) {
    return [0, 1].some(function (r) { return assignments[r] !== null && sameDevice(assignments[r], pad.index); });
  }

  // A role whose pad vanished retakes it when it comes back on another index: the same
  // physical pad, else the one new free pad with the same id text (the pads already there
  // when it vanished are other pads, whatever their id); after a page load, which cannot
  // tell, the one free pad with that id text. Failing that, the next pad pressed takes the
  // role: one first listed after it vanished, or a reserve pad already there.
  function retake(role, pressed) {
    var was = held[role];
    if (!was || padAt(assignments[role])) return false;
    if (!was.others) was.others = pads.map(physical);
    var free = pads.filter(function (p) { return !holdsPad(p) && mayTake(p, role); });
    var fresh = function (p) { return was.others.indexOf(physical(p)) < 0; };
    var sameId = function (p) { return String(p.id || '') === was.id; };
    var back = free.filter(function (p) { return physical(p) === was.key; })[0];
    if (!back) {
      var same = free.filter(function (p) { return sameId(p) && fresh(p); });
      if (!same.length && was.reloaded) same = free.filter(sameId);
      back = same.length === 1 ? same[0] : null;
    }
    if (!back) back = free.filter(function (p) { return fresh(p) && !sameId(p); })[0] || null;
    if (!back) back = free.filter(function (p) { return !fresh(p) && pressed[p.index]; })[0] || null;
    if (!back) return false;
    assignments[role] = back.index;
    prime(role);
    return true;
  }

  function topology(now) {
    lastTopology = now;
    forceTopology = false;
    pads = Compat ? Compat.listConnected() : [];
    var requested = !!(learning || identify);
    var pressed = {};
    if (!requested) pads.forEach(function (p) { pressed[p.index] = buttonEdges(p).length > 0; });
    var changed = false;
    if (tookOver) {
      // Roles kept from an earlier turn of this layer give way to the native slots' pads.
      tookOver = false;
      [0, 1].forEach(function (role) {
        var pad = padAt(assignments[role]);
        if (!pad || mayTake(pad, role)) return;
        assignments[role] = null;
        pressedState()[role] = {};
        changed = true;
      });
      adoptCounterparts();
    }
    [0, 1].forEach(function (role) {
      if (retake(role, pressed)) changed = true;
      var own = padAt(assignments[role]);
      if (own) {
        var key = physical(own);
        var id = String(own.id || '');
        if (!held[role] || held[role].key !== key || held[role].id !== id || held[role].reloaded) changed = true;
        held[role] = { key: key, id: id };
      }
      if (assignments[role] !== null) return;
      var free = pads.filter(function (p) { return !holdsPad(p); });
      // The role's own native controller first, else the first pad not known as the other's.
      free = free.filter(function (p) { return nativeRoleOf(p) === role; })[0] ||
        free.filter(function (p) { return mayTake(p, role); })[0];
      if (!free) return;
      assignments[role] = free.index;
      prime(role);
      rememberHint(role, free);
      changed = true;
    });
    if (assignments[0] !== null && sameDevice(assignments[0], assignments[1])) { conflict(); changed = false; }
    if (changed) saveAssignments();
    if (requested) handleRequests(now);
    publish();
  }

  function rememberHint(role, pad) {
    var hints = readJson(local(), KEYS.hints, {});
    hints[role] = deviceKey(pad);
    writeJson(local(), KEYS.hints, hints);
  }

  function manualMode() {
    return typeof global.kavelV14IsManualMode === 'function' && global.kavelV14IsManualMode() === true;
  }

  function dialogOpen() {
    var round = doc.getElementById('modal-round');
    var safety = doc.getElementById('kavel-v14-modal');
    var roundOpen = round && (round.classList.contains('activa') || round.classList.contains('activo'));
    return !!(roundOpen || (safety && safety.classList.contains('active')));
  }

  function acceptingPresses() {
    if (!doc.getElementById('cronometro') || dialogOpen() || learning || identify) return false;
    return global.corriendo === true && global.fase === 'pelea';
  }

  // ---------------------------------------------------------------- press times

  // The page's monotonic clock, and its origin on the wall clock, fixed for the page's life:
  // the backend compares a judge's presses by these times, not by when their votes arrive.
  var perf = global.performance && typeof global.performance.now === 'function' ? global.performance : null;
  function monotonicNow() { return perf ? perf.now() : Date.now(); }
  var timeOrigin = perf && isFinite(Number(perf.timeOrigin)) && Number(perf.timeOrigin) > 0 ? Number(perf.timeOrigin) : Date.now() - monotonicNow();
  var lastReadingAt = null;

  // This poll's reading: when it happened, and the one before it.
  function reading() {
    var r = { at: monotonicNow(), since: lastReadingAt };
    lastReadingAt = r.at;
    return r;
  }

  // A press found by this reading happened after the reading before: at the pad's own time
  // of its last change when the browser gives one in between, else when it was read; the
  // press may have been earlier by what the readings lag behind their pace.
  function pressTime(pad, r) {
    var ts = Number(pad.timestamp);
    var at = ts > 0 && isFinite(ts) && (r.since === null || ts > r.since) && ts <= r.at ? ts : r.at;
    var late = r.since === null ? 0 : Math.max(0, at - r.since - LIMITS.pollMs);
    return { atUs: Math.round((timeOrigin + at) * 1000), lateUs: Math.round(late * 1000) };
  }

  function press(role, action, time) {
    if (typeof global.kavelCanAcceptJudgeVote === 'function' && !global.kavelCanAcceptJudgeVote(role)) return;
    if (typeof global.procesarIntencionVotoDirecto !== 'function') return;
    var meta = ACTION_META[action];
    try { global.procesarIntencionVotoDirecto(meta[0], meta[1], meta[2], role, time); } catch (e) { console.warn('[KAVEL DORUN] Voto de mando', e); }
  }

  function poll(now) {
    // A press that answers a learn or identify request never scores.
    var requested = !!(learning || identify);
    var rolesEmpty = !padAt(assignments[0]) || !padAt(assignments[1]);
    if (forceTopology || learning || identify || rolesEmpty || now - lastTopology >= LIMITS.topologyMs) topology(now);
    if (manualMode()) return;
    if (assignments[0] !== null && sameDevice(assignments[0], assignments[1])) { conflict(); publish(); }
    var accept = !requested && acceptingPresses();
    var state = pressedState();
    var r = reading();
    [0, 1].forEach(function (role) {
      var pad = padAt(assignments[role]);
      if (!pad) return;
      var roleState = state[role];
      ACTIONS.forEach(function (action) {
        var active = mappingActive(mappingFor(pad, action), pad);
        var was = roleState[action] === true;
        roleState[action] = active;
        if (active && !was && accept) press(role, action, pressTime(pad, r));
      });
    });
  }

  // Driven by a timer, not by animation frames: the web view gives few frames
  // to a window that is not painted yet.
  function frame() {
    var native = nativeReady();
    if (native !== onNative) {
      onNative = native;
      if (!native) { tookOver = true; forceTopology = true; }
    }
    if (doc.hidden || native) return;
    var now = global.performance.now();
    if (now - lastPoll < (manualMode() ? LIMITS.manualPollMs : LIMITS.pollMs) - 2) return;
    lastPoll = now;
    poll(now);
  }

  // The fast poll runs only while the browser shows a pad (or a request waits for
  // one); otherwise a slow look for pads, and a pad's first press wakes it at once.
  function nextDelay() {
    if (doc.hidden || nativeReady()) return LIMITS.idlePollMs;
    if (learning || identify) return LIMITS.pollMs;
    if (manualMode()) return LIMITS.manualPollMs;
    var raw = Compat ? Compat.getRawConnected() : [];
    return raw.length ? LIMITS.pollMs : LIMITS.idlePollMs;
  }

  function scheduleFrame(delay) {
    if (pollTimer) global.clearTimeout(pollTimer);
    pollTimer = global.setTimeout(function () {
      pollTimer = null;
      frame();
      scheduleFrame(nextDelay());
    }, delay);
  }

  function wake() { if (started) scheduleFrame(0); }

  // ---------------------------------------------------------------- status

  function status() {
    return {
      connected: pads.map(function (p) {
        return { index: p.index, id: String(p.id || ''), key: deviceKey(p), physicalKey: physical(p), aliases: Compat ? Compat.aliasIndexes(p) : [p.index], order: Compat ? Compat.activationOrder(p) : null };
      }),
      roles: [0, 1].map(function (role) {
        var pad = padAt(assignments[role]);
        var hints = readJson(local(), KEYS.hints, {});
        return { role: role, connected: !!pad, index: assignments[role], id: pad ? String(pad.id || '') : null, key: pad ? deviceKey(pad) : null, hint: hints[role] || null, mappingConfigured: mappingConfigured(pad) };
      })
    };
  }

  // The one writer of the page's backend mode (the native adapter reports through it).
  function setBackendMode(native) {
    global.kavelGamepadBackendMode = native ? MODES.native : MODES.web;
    return global.kavelGamepadBackendMode;
  }

  function publish() {
    var s = status();
    global.kavelPhysicalJudgeStatus = s.roles;
    global.kavelMandosFisicosActivos = s.roles.filter(function (r) { return r.connected; }).length;
    if (!nativeReady()) setBackendMode(false);
    var text = JSON.stringify(s);
    if (text === lastStatusText) return;
    lastStatusText = text;
    emit('kavel:gamepads', s);
  }

  // While the backend cannot read the pads itself, it learns from this report
  // which judges hold one (it counts for 2 s).
  // While a failed listing's grace runs, the pads it will take over with, so the backend
  // counts them from the grace's first moment after.
  function reportPresence() {
    var N = global.KavelNative;
    if (!N || !N.available || typeof N.invoke !== 'function') return;
    var devices;
    if (nativeReady()) {
      if (!listingFailing()) return;
      var list = browserPads();
      devices = [0, 1].map(function (role) {
        var pad = counterpart(role, list);
        return pad ? 'browser:' + pad.index + '|' + String(pad.id || '') : null;
      });
      if (devices[0] === null && devices[1] === null) return;
    } else {
      devices = [0, 1].map(function (role) {
        var pad = padAt(assignments[role]);
        return pad ? physical(pad) : null;
      });
    }
    N.invoke('kavel_web_judges_presence', { devices: devices }).catch(function () { /* next report retries */ });
  }

  // ---------------------------------------------------------------- operations

  function setAssignment(role, index) {
    var r = Number(role) === 1 ? 1 : 0;
    var other = 1 - r;
    var value = index === null || index === undefined || !isFinite(Number(index)) ? null : Number(index);
    if (value !== null && assignments[other] !== null) {
      if (assignments[other] !== value && sameDevice(assignments[other], value)) {
        assignments[other] = null;
        pressedState()[other] = {};
        emit('kavel:gamepad-conflict', { role: r, otherRole: other, reason: 'same-physical-device' });
      } else if (assignments[other] === value) {
        assignments[other] = null;
        pressedState()[other] = {};
      }
    }
    assignments[r] = value;
    conflictSent = false;
    prime(r);
    var pad = padAt(value);
    if (pad) rememberHint(r, pad);
    saveAssignments();
    publish();
  }

  function startLearning(role, action, callback) {
    var r = Number(role) === 1 ? 1 : 0;
    if (ACTIONS.indexOf(action) < 0) return false;
    if (!padAt(assignments[r])) return false;
    learning = { role: r, action: action, callback: callback, startedAt: global.performance.now() };
    wake();
    return true;
  }

  function startIdentify(callback) {
    identify = { callback: callback, startedAt: global.performance.now() };
    wake();
    return true;
  }

  function resetMappingForRole(role) {
    var pad = padAt(assignments[Number(role) === 1 ? 1 : 0]);
    if (!pad) return false;
    var l = local();
    var key = deviceKey(pad);
    var hw = hardwareId(pad);
    var byDevice = readJson(l, KEYS.mappings, {});
    var byHardware = readJson(l, KEYS.hardwareMappings, {});
    if (key) delete byDevice[key];
    if (hw) delete byHardware[hw];
    writeJson(l, KEYS.mappings, byDevice);
    writeJson(l, KEYS.hardwareMappings, byHardware);
    publish();
    return true;
  }

  function start() {
    if (started || !doc.getElementById('cronometro')) return;
    started = true;
    var force = function () { forceTopology = true; wake(); };
    ['gamepadconnected', 'gamepaddisconnected', 'kavel:native-input-status', 'kavel:native-input-error', 'pageshow'].forEach(function (n) {
      global.addEventListener(n, force);
    });
    doc.addEventListener('visibilitychange', function () { if (!doc.hidden) force(); });
    global.setInterval(reportPresence, LIMITS.presenceMs);
    reportPresence();
    scheduleFrame(0);
  }

  global.KavelGamepads = {
    KEYS: KEYS,
    LIMITS: LIMITS,
    MODES: MODES,
    actions: ACTIONS.slice(),
    actionMeta: ACTION_META,
    listConnected: function () { return Compat ? Compat.listConnected() : []; },
    getStatus: status,
    getAssignments: function () { return { 0: assignments[0], 1: assignments[1] }; },
    setAssignment: setAssignment,
    getAssignedGamepad: function (role) { return padAt(assignments[Number(role) === 1 ? 1 : 0]); },
    getMapping: function (role, action) { return clone(mappingFor(padAt(assignments[Number(role) === 1 ? 1 : 0]), action)); },
    startLearning: startLearning,
    startIdentify: startIdentify,
    resetMappingForRole: resetMappingForRole,
    deviceKey: deviceKey,
    defaultMapping: function () { return Profiles ? Profiles.defaultMapping() : {}; },
    mappingActive: mappingActive,
    setBackendMode: setBackendMode
  };

  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start);
  else start();
})(window);
