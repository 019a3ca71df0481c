// One physical controller can show up in the browser as several pads (HID,
// XInput, a "standard gamepad" wrapper, virtual drivers). This registry groups
// them and numbers the physical pads in the order they are first pressed.
(function (global) {
  'use strict';

  var KEYS = {
    registry: KAVEL_STORAGE_KEYS.gamepadActivationRegistryV147,
    migrated: KAVEL_STORAGE_KEYS.gamepadActivationMigratedV147,
    assignments: KAVEL_STORAGE_KEYS.gamepadAssignmentsSessionV14,
    oldGrouping: [KAVEL_STORAGE_KEYS.gamepadAliasCalibrationV144, KAVEL_STORAGE_KEYS.gamepadAliasCalibrationV145, KAVEL_STORAGE_KEYS.gamepadAliasCalibrationV146]
  };
  var LIMITS = {
    maxSlots: 8,
    buttonThreshold: 0.45,
    axisThreshold: 0.78,
    duplicateWindowMs: 220,
    timestampWindowMs: 120,
    recentEdges: 32
  };
  var VIRTUAL_MARKS = ['vigem', 'virtual gamepad', 'virtual controller', 'ds4windows', 'dualsensex', 'rewasd', 'output controller'];

  function session() { try { return global.sessionStorage; } catch (_) { return null; } }
  function local() { try { return global.localStorage; } catch (_) { return null; } }

  function normalizedId(pad) {
    return String((pad && pad.id) || '').toLowerCase().trim().replace(/\s+/g, ' ');
  }

  function hexAfter(text, words) {
    var m = new RegExp('(?:' + words + ')[\\s:_=\\-]*(?:0x)?([0-9a-f]{1,4})(?![0-9a-f])').exec(text);
    return m ? ('0000' + m[1]).slice(-4) : null;
  }

  function vendorProduct(pad) {
    var id = normalizedId(pad);
    var vendor = hexAfter(id, 'vendor|vid');
    var product = hexAfter(id, 'product|pid');
    return vendor && product ? { vendor: vendor, product: product } : null;
  }

  function counts(pad) {
    return { buttons: (pad && pad.buttons ? pad.buttons.length : 0), axes: (pad && pad.axes ? pad.axes.length : 0) };
  }

  function descriptor(pad) {
    var c = counts(pad);
    return [normalizedId(pad), String(pad.mapping || '').toLowerCase(), c.buttons, c.axes].join('|');
  }

  function endpointIdentity(pad) { return pad.index + '|' + descriptor(pad); }

  function deviceKey(pad) {
    if (!pad) return null;
    var c = counts(pad);
    var vp = vendorProduct(pad);
    return (vp ? vp.vendor + ':' + vp.product : normalizedId(pad)) + ':' + c.buttons + ':' + c.axes;
  }

  function buttonActive(b, threshold) {
    if (!b) return false;
    if (typeof b === 'number') return b > threshold;
    return !!b.pressed || Number(b.value) > threshold;
  }

  // ---------------------------------------------------------------- state

  var registry = { version: 1, slots: [] };
  var sequence = {};      // endpoint identity → first-seen number
  var sequenceNext = 1;
  var previous = {};      // endpoint identity → last reading
  var recent = {};        // slot id → recent edges
  var chosen = {};        // slot id → representative index
  var endpointSlot = {};  // endpoint identity → slot id, from the last refresh
  var lastEndpoints = [];
  var calibrationMode = false;

  function loadRegistry() {
    var s = session();
    try {
      var data = s ? JSON.parse(s.getItem(KEYS.registry) || 'null') : null;
      if (data && Array.isArray(data.slots)) {
        registry = { version: 1, slots: data.slots.filter(function (x) { return x && typeof x.id === 'string' && Array.isArray(x.aliases); }).slice(0, LIMITS.maxSlots) };
      }
    } catch (_) { registry = { version: 1, slots: [] }; }
  }

  function saveRegistry() {
    var s = session();
    try { if (s) s.setItem(KEYS.registry, JSON.stringify(registry)); } catch (_) { /* storage full or blocked */ }
  }

  function migrateOnce() {
    var s = session();
    try {
      if (!s || s.getItem(KEYS.migrated) === '1') return;
      var l = local();
      KEYS.oldGrouping.forEach(function (k) { if (l) l.removeItem(k); });
      s.removeItem(KEYS.assignments);
      s.setItem(KEYS.migrated, '1');
    } catch (_) { /* storage blocked */ }
  }

  // The combat page's native adapter knows best (a failed listing past its grace is not
  // ready, whatever the last status said).
  function nativeReady() {
    var N = global.KavelNative;
    if (!N || !N.available || typeof N.getGamepadsCompat !== 'function') return false;
    if (global.KavelNativeGamepads) return global.KavelNativeGamepads.ready();
    return !!(N.inputStatus && N.inputStatus.backendReady === true);
  }

  function getRawConnected() {
    var list = [];
    try {
      if (nativeReady()) list = global.KavelNative.getGamepadsCompat() || [];
      else if (global.navigator && typeof global.navigator.getGamepads === 'function') list = global.navigator.getGamepads() || [];
    } catch (_) { list = []; }
    var out = [];
    for (var i = 0; i < list.length; i++) {
      var p = list[i];
      if (p && p.connected !== false) out.push(p);
    }
    return out;
  }

  function reading(pad) {
    var buttons = [];
    var axes = [];
    (pad.buttons || []).forEach(function (b) { buttons.push(buttonActive(b, LIMITS.buttonThreshold)); });
    (pad.axes || []).forEach(function (v) {
      var n = Number(v) || 0;
      axes.push(n > LIMITS.axisThreshold ? 1 : (n < -LIMITS.axisThreshold ? -1 : 0));
    });
    return { buttons: buttons, axes: axes };
  }

  function edgesOf(ep, now) {
    var r = reading(ep.pad);
    var prev = previous[ep.ident] || { buttons: [], axes: [] };
    previous[ep.ident] = r;
    var buttons = [];
    var axes = [];
    r.buttons.forEach(function (on, i) { if (on && !prev.buttons[i]) buttons.push(i); });
    r.axes.forEach(function (d, i) { if (d !== 0 && d !== (prev.axes[i] || 0)) axes.push(i); });
    if (!buttons.length && !axes.length) return null;
    var ts = Number(ep.pad.timestamp);
    return { ep: ep, descriptor: ep.descriptor, buttons: buttons, axes: axes, at: now, ts: isFinite(ts) && ts > 0 ? ts : null };
  }

  function sameList(a, b) {
    return a.length > 0 && a.length === b.length && a.every(function (x, i) { return x === b[i]; });
  }

  function strictDuplicate(a, b) {
    if (a.descriptor === b.descriptor) return false;
    if (Math.abs(a.at - b.at) > LIMITS.duplicateWindowMs) return false;
    if (a.ts !== null && b.ts !== null && Math.abs(a.ts - b.ts) > LIMITS.timestampWindowMs) return false;
    return sameList(a.buttons, b.buttons) || sameList(a.axes, b.axes) ||
      (a.buttons.length === 1 && b.buttons.length === 1) || (a.axes.length === 1 && b.axes.length === 1);
  }

  function slotById(id) {
    for (var i = 0; i < registry.slots.length; i++) if (registry.slots[i].id === id) return registry.slots[i];
    return null;
  }

  function lowestFreeId() {
    for (var n = 1; ; n++) if (!slotById('mando-' + n)) return 'mando-' + n;
  }

  function score(pad) {
    var id = normalizedId(pad);
    var c = counts(pad);
    var s = 0;
    if (String(pad.mapping || '').toLowerCase() === 'standard') s += 500;
    if (id.indexOf('standard gamepad') >= 0) s += 150;
    if (!VIRTUAL_MARKS.some(function (m) { return id.indexOf(m) >= 0; })) s += 50;
    return s + 3 * Math.min(c.buttons, 40) + Math.min(c.axes, 20);
  }

  // Runs the registry over the connected pads; returns the endpoints.
  function refresh() {
    var now = Date.now();  // the slots' creation stamps, kept in storage
    var tick = global.performance.now();  // the edges' ages, this page's own
    var changed = false;
    var endpoints = getRawConnected().map(function (pad) {
      var d = descriptor(pad);
      var ep = { pad: pad, index: pad.index, descriptor: d, ident: pad.index + '|' + d };
      if (!sequence[ep.ident]) sequence[ep.ident] = sequenceNext++;
      return ep;
    });
    endpointSlot = {};
    endpoints.forEach(function (ep) {
      registry.slots.forEach(function (s) {
        if (s.aliases.some(function (a) { return a.index === ep.index && a.descriptor === ep.descriptor; })) endpointSlot[ep.ident] = s.id;
      });
    });
    endpoints.forEach(function (ep) {
      if (endpointSlot[ep.ident]) return;
      var slots = registry.slots.filter(function (s) { return s.aliases.some(function (a) { return a.descriptor === ep.descriptor; }); });
      var same = endpoints.filter(function (e) { return e.descriptor === ep.descriptor; });
      if (slots.length === 1 && same.length === 1) {
        var alias = slots[0].aliases.filter(function (a) { return a.descriptor === ep.descriptor; })[0];
        alias.index = ep.index;
        endpointSlot[ep.ident] = slots[0].id;
        changed = true;
      }
    });

    var edges = endpoints.map(function (ep) { return edgesOf(ep, tick); }).filter(Boolean);
    var registered = edges.filter(function (e) { return endpointSlot[e.ep.ident]; });
    var loose = edges.filter(function (e) { return !endpointSlot[e.ep.ident]; });

    Object.keys(recent).forEach(function (id) {
      recent[id] = recent[id].filter(function (e) { return tick - e.at <= LIMITS.duplicateWindowMs; });
    });

    function join(e, slot) {
      slot.aliases.push({ index: e.ep.index, descriptor: e.descriptor });
      endpointSlot[e.ep.ident] = slot.id;
      changed = true;
    }

    loose = loose.filter(function (e) {
      var owners = registry.slots.filter(function (s) {
        var known = registered.filter(function (r) { return endpointSlot[r.ep.ident] === s.id; }).concat(recent[s.id] || []);
        return known.some(function (r) { return strictDuplicate(e, r); });
      });
      if (owners.length !== 1) return true;
      join(e, owners[0]);
      registered.push(e);
      return false;
    });

    // Loose edges linked by duplication form one new physical pad each.
    var groups = [];
    var seen = [];
    loose.forEach(function (e, i) {
      if (seen[i]) return;
      var group = [e];
      seen[i] = true;
      for (var g = 0; g < group.length; g++) {
        loose.forEach(function (o, j) {
          if (!seen[j] && strictDuplicate(group[g], o)) { seen[j] = true; group.push(o); }
        });
      }
      groups.push(group);
    });
    function rank(group) {
      return Math.min.apply(null, group.map(function (e) { return sequence[e.ep.ident] || e.ep.index + 1; }));
    }
    groups.sort(function (a, b) { return rank(a) - rank(b); });
    groups.forEach(function (group) {
      if (registry.slots.length >= LIMITS.maxSlots) return;
      var order = registry.slots.reduce(function (m, s) { return Math.max(m, Number(s.order) || 0); }, 0) + 1;
      var slot = { id: lowestFreeId(), order: order, createdAt: now, aliases: [] };
      registry.slots.push(slot);
      group.forEach(function (e) { join(e, slot); registered.push(e); });
    });
    if (changed) {
      registry.slots.sort(function (a, b) { return (a.order - b.order) || (a.createdAt - b.createdAt); });
      registry.slots.forEach(function (s, i) { s.order = i + 1; });
      saveRegistry();
    }

    registered.forEach(function (e) {
      var id = endpointSlot[e.ep.ident];
      var list = recent[id] || (recent[id] = []);
      list.push({ descriptor: e.descriptor, buttons: e.buttons, axes: e.axes, at: e.at, ts: e.ts });
      if (list.length > LIMITS.recentEdges) list.splice(0, list.length - LIMITS.recentEdges);
    });
    lastEndpoints = endpoints;
    return endpoints;
  }

  function representative(slot, endpoints) {
    var members = endpoints.filter(function (ep) { return endpointSlot[ep.ident] === slot.id; });
    if (!members.length) return null;
    var kept = members.filter(function (ep) { return ep.index === chosen[slot.id]; })[0];
    if (!kept) {
      kept = members.slice().sort(function (a, b) { return (score(b.pad) - score(a.pad)) || (a.index - b.index); })[0];
      chosen[slot.id] = kept.index;
    }
    return kept.pad;
  }

  function listConnected() {
    var endpoints = refresh();
    var out = [];
    registry.slots.forEach(function (s) {
      var p = representative(s, endpoints);
      if (p) out.push(p);
    });
    return out;
  }

  function indexOf(padOrIndex) {
    if (padOrIndex && typeof padOrIndex === 'object') return Number(padOrIndex.index);
    return Number(padOrIndex);
  }

  function endpointOf(padOrIndex) {
    var index = indexOf(padOrIndex);
    var list = lastEndpoints.length ? lastEndpoints : refresh();
    return list.filter(function (ep) { return ep.index === index; })[0] || null;
  }

  function slotOf(padOrIndex) {
    var ep = endpointOf(padOrIndex);
    return ep && endpointSlot[ep.ident] ? slotById(endpointSlot[ep.ident]) : null;
  }

  function resolveIndex(index) {
    var slot = slotOf(index);
    if (!slot) {
      var ep = endpointOf(index);
      return ep ? ep.pad : null;
    }
    return representative(slot, lastEndpoints);
  }

  function aliasIndexes(padOrIndex) {
    var slot = slotOf(padOrIndex);
    if (!slot) return [indexOf(padOrIndex)];
    var out = [];
    slot.aliases.forEach(function (a) { if (out.indexOf(a.index) < 0) out.push(a.index); });
    return out;
  }

  function physicalKey(padOrIndex) {
    var slot = slotOf(padOrIndex);
    if (slot) return slot.id;
    var ep = endpointOf(padOrIndex);
    if (ep) return 'unregistered:' + ep.ident;
    if (padOrIndex && typeof padOrIndex === 'object') return 'unregistered:' + endpointIdentity(padOrIndex);
    return 'unregistered:' + indexOf(padOrIndex);
  }

  function activationOrder(padOrIndex) {
    var slot = slotOf(padOrIndex);
    return slot ? slot.order : null;
  }

  // A pad known without a press (the browser's view of a native judge's controller when the
  // browser layer takes over): one physical pad of its own, as if pressed first now. False
  // when the last listing did not show it, it is known already, or the slots are full.
  function adopt(padOrIndex) {
    var ep = lastEndpoints.filter(function (e) { return e.index === indexOf(padOrIndex); })[0];
    if (!ep || endpointSlot[ep.ident] || registry.slots.length >= LIMITS.maxSlots) return false;
    var order = registry.slots.reduce(function (m, s) { return Math.max(m, Number(s.order) || 0); }, 0) + 1;
    var slot = { id: lowestFreeId(), order: order, createdAt: Date.now(), aliases: [{ index: ep.index, descriptor: ep.descriptor }] };
    registry.slots.push(slot);
    endpointSlot[ep.ident] = slot.id;
    saveRegistry();
    return true;
  }

  function resetActivationOrder() {
    registry = { version: 1, slots: [] };
    sequence = {};
    previous = {};
    recent = {};
    chosen = {};
    endpointSlot = {};
    lastEndpoints = [];
    var s = session();
    try { if (s) { s.removeItem(KEYS.registry); s.removeItem(KEYS.assignments); } } catch (_) { /* storage blocked */ }
    try { global.dispatchEvent(new global.CustomEvent('kavel:gamepad-order-reset')); } catch (_) { /* no events */ }
  }

  migrateOnce();
  loadRegistry();

  global.KavelGamepadCompat = Object.freeze({
    KEYS: KEYS,
    LIMITS: LIMITS,
    getRawConnected: getRawConnected,
    listConnected: listConnected,
    resolveIndex: resolveIndex,
    aliasIndexes: aliasIndexes,
    physicalKey: physicalKey,
    activationOrder: activationOrder,
    deviceKey: deviceKey,
    normalizedId: normalizedId,
    vendorProduct: vendorProduct,
    buttonActive: buttonActive,
    setCalibrationMode: function (on) { calibrationMode = !!on; },
    isCalibrationMode: function () { return calibrationMode; },
    resetActivationOrder: resetActivationOrder,
    adopt: adopt
  });
})(window);
