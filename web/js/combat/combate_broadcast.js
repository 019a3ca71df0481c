// Scoreboard messaging: two broadcast channels between the desktop windows and
// the LAN hub's WebSocket; de-duplication, presence and display requests.
(function (global) {
  'use strict';
  var APP = global.KAVEL_ENGINE_APP || KAVEL_ENGINE_APP;
  var channels = [];
  var processed = [];
  var processedSet = {};
  var recentVotes = new Map();
  var localPresence = new Map();
  var remotePresence = [];
  var socket = null;
  var socketAvailable = false;
  var reconnectTimer = null;
  var reconnectAttempt = 0;
  var heartbeatTimer = null;
  var manualClose = false;
  var SERVER_FULL_CODE = 4013;  // the hub's close: try again later (an application code: WebKit fails 1013)

  function makeId(prefix) {
    if (typeof global.kavelCreateMessageId === 'function') return global.kavelCreateMessageId(prefix);
    return prefix + '_' + Date.now() + '_' + Math.random().toString(36).slice(2, 10);
  }

  var instanceId = (function () {
    try {
      var id = global.sessionStorage.getItem(KAVEL_STORAGE_KEYS.clientInstanceId);
      if (!id) { id = makeId('client'); global.sessionStorage.setItem(KAVEL_STORAGE_KEYS.clientInstanceId, id); }
      return id;
    } catch (e) { return makeId('client'); }
  })();

  function role() {
    var path = String(global.location.pathname || '').toLowerCase();
    if (path.indexOf('vista-publico') >= 0) return 'public_display';
    if (path.indexOf('combate') >= 0) return 'operator';
    return 'screen';
  }

  [APP.channels.main, APP.channels.legacy].forEach(function (name) {
    try {
      if (typeof global.BroadcastChannel !== 'function') return;
      var ch = new global.BroadcastChannel(name);
      ch.onmessage = procesarMensajeTransmision;
      channels.push(ch);
    } catch (e) {
      console.warn('[' + APP.name + '] No se pudo abrir BroadcastChannel: ' + name, e);
    }
  });

  function postChannels(message) {
    channels.forEach(function (ch) { try { ch.postMessage(message); } catch (e) { /* ignored */ } });
  }

  function kavelSocketSend(payload) {
    if (!socket || !socketAvailable || socket.readyState !== 1) return false;
    try { socket.send(JSON.stringify(payload)); return true; } catch (e) { return false; }
  }

  function emitirTransmision(payload) {
    var message = Object.assign({}, payload, {
      __kavelMsgId: (payload && payload.__kavelMsgId) || makeId('combat'),
      __source: APP.name,
      clientInstanceId: (payload && payload.clientInstanceId) || instanceId
    });
    // Our own copy coming back from the hub is not handled again.
    kavelMensajeYaProcesado(message);
    postChannels(message);
    kavelSocketSend(message);
    return message;
  }

  // Public display: asks the combat page for a full state until one arrives.
  function kavelRequestPublicState() {
    if (role() !== 'public_display') return false;
    var request = { comandoAccion: 'PUBLIC_STATE_REQUEST', clientInstanceId: instanceId, __kavelMsgId: makeId('public-state-request'), __source: 'KAVEL_PUBLIC_DISPLAY' };
    kavelMensajeYaProcesado(request);
    postChannels(request);
    kavelSocketSend(request);
    return true;
  }

  function startPublicStateCycle() {
    if (role() !== 'public_display') return;
    var started = global.performance.now();  // compared with the public screen's own monotonic stamp
    [80, 500, 1500].forEach(function (ms) {
      global.setTimeout(function () {
        var got = global.__kavelPublicStateReceivedAt;
        if (typeof got === 'number' && got >= started) return;
        kavelRequestPublicState();
      }, ms);
    });
  }

  function kavelMensajeYaProcesado(message) {
    var id = message && message.__kavelMsgId;
    if (!id) return false;
    if (processedSet[id]) return true;
    processedSet[id] = true;
    processed.push(id);
    global.setTimeout(function () { delete processedSet[id]; }, 8000);
    if (processed.length > 500) {
      processed.splice(0, 250).forEach(function (old) { delete processedSet[old]; });
    }
    return false;
  }

  function kavelVotoRepetidoMuyRapido(side, points, technique, judge) {
    var key = side + '|' + points + '|' + (technique || 'manual') + '|' + (judge === undefined || judge === null ? 0 : judge);
    var now = global.performance.now();
    var seen = recentVotes.get(key);
    if (seen !== undefined && now - seen < 180) return true;
    recentVotes.delete(key);
    recentVotes.set(key, now);
    if (recentVotes.size > 100) {
      Array.from(recentVotes.keys()).slice(0, 50).forEach(function (k) { recentVotes.delete(k); });
    }
    return false;
  }

  function publishPresence(base) {
    var clients = remotePresence.concat(Array.from(localPresence.values()));
    global.kavelPresenceSnapshot = Object.assign({}, base || {}, {
      clients: clients,
      __source: base && base.__source ? base.__source : 'KAVEL_COMBINED_PRESENCE',
      __serverTime: base && base.__serverTime ? base.__serverTime : Date.now()
    });
    global.dispatchEvent(new global.CustomEvent('kavel:presence', { detail: global.kavelPresenceSnapshot }));
  }

  // The presence table holds at most PRESENCE_MAX clients, least recently heard first, so a
  // hello costs the same however many ids arrive; the list is published at most every
  // PRESENCE_PUBLISH_MS.
  var PRESENCE_MAX = 64;
  var PRESENCE_STALE_MS = 9000;
  var PRESENCE_PUBLISH_MS = 250;
  var presenceTimer = null;
  var presencePublishedAt = -Infinity;

  function flushPresence() {
    presencePublishedAt = global.performance.now();
    var now = Date.now();  // lastSeen is a stamp shared with other windows
    localPresence.forEach(function (c, k) { if (now - c.lastSeen > PRESENCE_STALE_MS) localPresence.delete(k); });
    try { global.sessionStorage.setItem(KAVEL_STORAGE_KEYS.presenceCacheV18, JSON.stringify(Array.from(localPresence.values()).slice(-16))); } catch (e) { /* ignored */ }
    publishPresence(null);
  }

  function schedulePresence() {
    if (presenceTimer) return;
    var wait = PRESENCE_PUBLISH_MS - (global.performance.now() - presencePublishedAt);
    if (wait <= 0) { flushPresence(); return; }
    presenceTimer = global.setTimeout(function () { presenceTimer = null; flushPresence(); }, wait);
  }

  // `viaSocket`: the hub names the sender (this PC's window, paired, unpaired); the
  // channels join this PC's windows only.
  function registerPresence(message, viaSocket) {
    var id = message.clientInstanceId;
    if (!id || id === instanceId) return;
    var judge = parseInt(message.judgeIndex, 10);
    localPresence.delete(id);
    localPresence.set(id, {
      clientId: id, role: message.role || 'unknown', judgeIndex: Number.isInteger(judge) ? judge : null,
      deviceName: message.deviceName || '', page: message.page || '', lastSeen: Date.now(), transport: 'local',
      peer: !viaSocket ? 'local' : (message.__kavelPeer === 'local' || message.__kavelPeer === 'paired' ? message.__kavelPeer : 'unpaired')
    });
    while (localPresence.size > PRESENCE_MAX) localPresence.delete(localPresence.keys().next().value);
    schedulePresence();
  }

  function later(fnName, message, tries) {
    var attempt = 0;
    (function run() {
      if (typeof global[fnName] === 'function') { global[fnName](message); return; }
      attempt += 1;
      if (attempt <= tries) global.setTimeout(run, 50);
    })();
  }

  function dispatch(message, viaSocket) {
    if (!message || typeof message !== 'object') return;
    switch (message.comandoAccion) {
      case 'PRESENCE_SNAPSHOT':
        remotePresence = Array.isArray(message.clients) ? message.clients : [];
        publishPresence(message);
        return;
      case 'CLIENT_HELLO': case 'CLIENT_ROLE_UPDATE': case 'CLIENT_HEARTBEAT':
        registerPresence(message, viaSocket);
        return;
      case 'PUBLIC_STATE_REQUEST':
        if (kavelMensajeYaProcesado(message)) return;
        if (role() !== 'operator') return;
        (function answer(n) {
          if (typeof global.kavelEmitCurrentPublicState === 'function') { global.kavelEmitCurrentPublicState(); return; }
          if (n < 20) global.setTimeout(function () { answer(n + 1); }, 50);
        })(0);
        return;
      case 'SERVER_WELCOME': case 'SERVER_HEARTBEAT': case 'PRESENCE_REQUEST':
        return;
      default:
        later('manejarTransmision', message, 10);
    }
  }

  function procesarMensajeTransmision(event) { dispatch(event && event.data); }

  function helloBody(type) {
    return {
      comandoAccion: type, role: role(), page: global.location.pathname,
      deviceName: (global.navigator && global.navigator.userAgent) || 'KAVEL CLIENT',
      clientInstanceId: instanceId, __kavelMsgId: makeId('hello'), __source: 'KAVEL_DORUN'
    };
  }

  function kavelAnnouncePresence() {
    var hello = helloBody('CLIENT_HELLO');
    postChannels(hello);
    kavelSocketSend(hello);
  }

  function kavelRequestPresence() {
    kavelAnnouncePresence();
    return kavelSocketSend({ comandoAccion: 'PRESENCE_REQUEST', clientInstanceId: instanceId });
  }

  function kavelResolveWebSocketUrl() {
    var params;
    try { params = new URLSearchParams(global.location.search); } catch (e) { params = null; }
    var configured = [params && params.get('kavelServer'), params && params.get('server'),
      (function () { try { return global.localStorage.getItem(KAVEL_STORAGE_KEYS.serverOrigin); } catch (e) { return null; } })()]
      .map(function (v) { return v ? String(v).trim() : ''; }).filter(Boolean)[0];
    if (configured) {
      try {
        var u = new URL(configured.indexOf('://') >= 0 ? configured : 'http://' + configured);
        var secure = u.protocol === 'https:' || u.protocol === 'wss:';
        return (secure ? 'wss:' : 'ws:') + '//' + u.host + '/ws';
      } catch (e) {
        console.warn('[KAVEL DORUN] Dirección de servidor inválida:', configured);
      }
    }
    var p = global.location.protocol;
    if (p === 'http:' || p === 'https:') return (p === 'https:' ? 'wss:' : 'ws:') + '//' + global.location.host + '/ws';
    return 'ws://127.0.0.1:5500/ws';
  }

  function scheduleReconnect() {
    if (manualClose || reconnectTimer) return;
    var delay = Math.min(10000, 500 * Math.pow(2, Math.min(reconnectAttempt, 5)));
    reconnectAttempt += 1;
    reconnectTimer = global.setTimeout(function () { reconnectTimer = null; iniciarWebSocketCombate(); }, delay);
  }

  // The combat page inside the desktop shell follows the engine's own events: the hub need
  // not send it the engine's states over the LAN as well.
  function followsEngine() {
    return role() === 'operator' && !!(global.KavelNative && global.KavelNative.available);
  }

  function socketUrl() {
    var url = kavelResolveWebSocketUrl();
    return followsEngine() ? url + '?motor=1' : url;
  }

  function iniciarWebSocketCombate() {
    if (typeof global.WebSocket !== 'function') return;
    if (socket && (socket.readyState === 0 || socket.readyState === 1)) return;
    try {
      socket = new global.WebSocket(socketUrl());
    } catch (e) {
      scheduleReconnect();
      return;
    }
    socket.onopen = function () {
      socketAvailable = true;
      reconnectAttempt = 0;
      kavelAnnouncePresence();
      kavelSocketSend({ comandoAccion: 'PRESENCE_REQUEST' });
      startPublicStateCycle();
      if (heartbeatTimer) global.clearInterval(heartbeatTimer);
      heartbeatTimer = global.setInterval(function () { kavelSocketSend(helloBody('CLIENT_HEARTBEAT')); }, 4000);
      global.dispatchEvent(new global.CustomEvent('kavel:network', { detail: { online: true } }));
    };
    socket.onmessage = function (event) {
      var message;
      try { message = JSON.parse(event.data); } catch (e) { console.warn('[KAVEL DORUN] Mensaje no JSON', e); return; }
      dispatch(message, true);
    };
    socket.onerror = function () {
      socketAvailable = false;
      global.dispatchEvent(new global.CustomEvent('kavel:network', { detail: { online: false } }));
    };
    socket.onclose = function (event) {
      socketAvailable = false;
      if (heartbeatTimer) { global.clearInterval(heartbeatTimer); heartbeatTimer = null; }
      // The PC holds all the viewers it serves: told so, and asked again at the longest wait.
      var full = !!event && event.code === SERVER_FULL_CODE;
      if (full) reconnectAttempt = Math.max(reconnectAttempt, 5);
      global.dispatchEvent(new global.CustomEvent('kavel:network', { detail: full ? { online: false, full: true } : { online: false } }));
      scheduleReconnect();
    };
  }

  (function restorePresenceCache() {
    try {
      var list = JSON.parse(global.sessionStorage.getItem(KAVEL_STORAGE_KEYS.presenceCacheV18) || '[]');
      var now = Date.now();
      (Array.isArray(list) ? list : []).forEach(function (c) {
        if (c && c.clientId && now - Number(c.lastSeen || 0) < global.KAVEL_APP.presenceMaxAgeMs) localPresence.set(c.clientId, c);
      });
    } catch (e) { /* ignored */ }
  })();

  global.setInterval(kavelAnnouncePresence, 3000);
  global.addEventListener('beforeunload', function () {
    manualClose = true;
    if (heartbeatTimer) global.clearInterval(heartbeatTimer);
    if (reconnectTimer) global.clearTimeout(reconnectTimer);
    if (socket) { try { socket.close(); } catch (e) { /* ignored */ } }
  });
  function onReady() { iniciarWebSocketCombate(); startPublicStateCycle(); }
  if (global.document.readyState === 'loading') global.document.addEventListener('DOMContentLoaded', onReady);
  else onReady();

  global.emitirTransmision = emitirTransmision;
  global.kavelMensajeYaProcesado = kavelMensajeYaProcesado;
  global.kavelVotoRepetidoMuyRapido = kavelVotoRepetidoMuyRapido;
  global.procesarMensajeTransmision = procesarMensajeTransmision;
  global.iniciarWebSocketCombate = iniciarWebSocketCombate;
  global.kavelGetPresenceClients = function () {
    return global.kavelPresenceSnapshot && Array.isArray(global.kavelPresenceSnapshot.clients) ? global.kavelPresenceSnapshot.clients.slice() : [];
  };
  global.kavelAnnouncePresence = kavelAnnouncePresence;
  global.kavelSocketSend = kavelSocketSend;
  global.kavelResolveWebSocketUrl = kavelResolveWebSocketUrl;
  global.kavelRequestPresence = kavelRequestPresence;
  global.kavelRequestPublicState = kavelRequestPublicState;
})(window);
