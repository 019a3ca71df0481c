// While the native controller backend is ready, the operations of
// KavelGamepads become the input commands, so the combat page works the same
// on both backends.
(function (global) {
  'use strict';

  var N = global.KavelNative;
  var G = global.KavelGamepads;
  if (!N || !N.available || !G) return;

  var LIMITS = { identifyMs: 30, identifyTimeoutMs: 10000 };
  var web = {};
  Object.keys(G).forEach(function (k) { web[k] = G[k]; });
  var broken = false;
  // A failed listing is no disconnection for a while (the error says how long): the native
  // slots keep their pads meanwhile, and the browser layer takes over only after it.
  var graceUntil = 0;
  var graceTimer = null;

  function ready() {
    if (global.performance.now() < graceUntil) return true;
    var s = N.inputStatus;
    return !broken && !!(s && s.backendReady === true);
  }

  function endGrace() {
    if (graceTimer) global.clearTimeout(graceTimer);
    graceTimer = null;
    graceUntil = 0;
  }

  function listingFailed(detail) {
    var left = Number(detail && detail.graceMs);
    endGrace();
    if (left > 0 && isFinite(left)) {
      graceUntil = global.performance.now() + left;
      graceTimer = global.setTimeout(function () { endGrace(); broken = true; announce(); }, left);
    } else {
      broken = true;
    }
    announce();
  }

  function nativePads() {
    var list = typeof N.getGamepadsCompat === 'function' ? N.getGamepadsCompat() || [] : [];
    return list.filter(function (p) { return p && p.connected !== false; });
  }

  function slotOf(status, role) {
    var a = status && Array.isArray(status.assignments) ? status.assignments : [];
    return a.filter(function (x) { return x && Number(x.judge) === role; })[0] || null;
  }

  function nativeStatus() {
    var s = N.inputStatus || {};
    var pads = nativePads();
    return {
      connected: pads.map(function (p, i) { return { index: p.index, id: p.id, stableId: p.__kavelStableId, order: i + 1 }; }),
      roles: [0, 1].map(function (role) {
        var slot = slotOf(s, role);
        var stableId = slot ? slot.stableId : null;
        var at = -1;
        pads.forEach(function (p, i) { if (stableId && p.__kavelStableId === stableId) at = i; });
        var pad = at >= 0 ? pads[at] : null;
        return { role: role, index: pad ? pad.index : null, stableId: stableId === undefined ? null : stableId, connected: !!(slot && slot.connected === true && pad), id: pad ? pad.id : null, order: pad ? at + 1 : null };
      }),
      duplicateAssignmentDetected: false,
      backend: s.backend || 'SDL3',
      backendReady: ready(),
      backendMessage: s.backendMessage || '',
      native: true
    };
  }

  function emit(name, detail) {
    try { global.dispatchEvent(new global.CustomEvent(name, { detail: detail })); } catch (_) { /* no events */ }
  }

  function announce() {
    var on = ready();
    var s = N.inputStatus || {};
    emit('kavel:gamepad-backend', { mode: G.setBackendMode(on), nativeReady: on, message: s.backendMessage || '' });
    emit('kavel:gamepads', on ? nativeStatus() : web.getStatus());
  }

  function refresh() {
    return Promise.resolve(N.refreshInputStatus()).then(function (s) {
      if (s) broken = false;
      announce();
      return s;
    });
  }

  function fail(e) {
    var text = e && e.message ? e.message : String(e);
    console.warn('[KAVEL DORUN] Entrada nativa', text);
    emit('kavel:native-input-error', { error: text });
  }

  function either(name, nativeOp) {
    G[name] = function () { return ready() ? nativeOp.apply(null, arguments) : web[name].apply(null, arguments); };
  }

  either('listConnected', nativePads);
  either('getStatus', nativeStatus);
  either('getAssignments', function () {
    var st = nativeStatus();
    return { 0: st.roles[0].index, 1: st.roles[1].index };
  });
  either('getAssignedGamepad', function (role) {
    var r = nativeStatus().roles[Number(role) === 1 ? 1 : 0];
    return nativePads().filter(function (p) { return r.index !== null && p.index === r.index; })[0] || null;
  });
  either('setAssignment', function (role, index) {
    var pad = nativePads().filter(function (p) { return p.index === Number(index); })[0] || null;
    var judge = Number(role) === 1 ? 1 : 0;
    return N.invoke('kavel_input_assign', { judge: judge, stableId: pad ? pad.__kavelStableId : null })
      .catch(fail).then(refresh);
  });
  either('startIdentify', function (callback) {
    var began = global.performance.now();
    var before = {};
    nativePads().forEach(function (p) { before[p.index] = (p.__kavelPressedCodes || []).slice(); });
    var timer = global.setInterval(function () {
      if (global.performance.now() - began >= LIMITS.identifyTimeoutMs) { global.clearInterval(timer); return; }
      var found = null;
      nativePads().forEach(function (p) {
        var now = (p.__kavelPressedCodes || []).slice();
        var was = before[p.index] || [];
        if (!found) {
          var code = now.filter(function (c) { return was.indexOf(c) < 0; })[0];
          if (code !== undefined) found = { gp: p, index: p.index, button: code, code: code };
        }
        before[p.index] = now;
      });
      if (found) {
        global.clearInterval(timer);
        if (typeof callback === 'function') callback(found);
      }
    }, LIMITS.identifyMs);
    return true;
  });
  either('startLearning', function (role, action, callback) {
    var judge = Number(role) === 1 ? 1 : 0;
    var unlisten = null;
    N.listen('kavel:input-learned', function (payload) {
      var p = payload || {};
      if (Number(p.judge) !== judge || p.action !== action) return;
      if (unlisten) unlisten();
      if (typeof callback === 'function') callback({ button: p.code, code: p.code });
    }).then(function (u) { unlisten = u; });
    return N.invoke('kavel_input_learn', { judge: judge, action: action }).catch(fail);
  });
  either('resetMappingForRole', function (role) {
    return N.invoke('kavel_input_reset_mapping', { judge: Number(role) === 1 ? 1 : 0 }).catch(fail).then(refresh);
  });
  either('getMapping', function (role, action) {
    var r = nativeStatus().roles[Number(role) === 1 ? 1 : 0];
    return r.index === null ? null : (G.defaultMapping()[action] || null);
  });

  global.addEventListener('kavel:native-input-status', function () { endGrace(); broken = false; announce(); });
  global.addEventListener('kavel:native-input-error', function (e) { listingFailed(e && e.detail); });
  // Whether a failed listing's grace is running (the browser layer takes over at its end).
  function inGrace() { return graceTimer !== null; }
  global.KavelNativeGamepads = { ready: ready, refresh: refresh, status: nativeStatus, inGrace: inGrace };
  refresh();
})(window);
