// Phone judge pad: judge choice, presence, ten vote buttons with a 180 ms
// guard, the flash, and the status line from this tab's own acknowledgement;
// while the clock runs (the engine's states ten a second, one sequence), a
// second without a state shows that the signal is weak.
(function (global) {
  'use strict';
  var doc = global.document;
  var TEXTS = {
    iniciando: 'INICIANDO CONEXIÓN', local: 'MODO LOCAL / MISMA PC', online: 'RED LOCAL ONLINE · REGISTRANDO JUEZ...',
    ack1: 'JUEZ 1 ASIGNADO EN PC · ONLINE', ack2: 'JUEZ 2 ASIGNADO EN PC · ONLINE', reconectando: 'RECONECTANDO / CANAL LOCAL',
    sinSocket: 'MODO LOCAL / CANAL INTERNO', enviado: 'VOTO ENVIADO', rojo: 'ROJO', azul: 'AZUL', red: 'RED', canalLocal: 'LOCAL',
    pagina: 'mando-mobile.html', dispositivo: 'Mando móvil',
    sinEmparejar: 'MANDO SIN EMPAREJAR · ABRÍ EL QR DE LA PC', votoNoEnviado: 'VOTO NO ENVIADO · MANDO SIN EMPAREJAR',
    votoSinConexion: 'VOTO NO ENVIADO · SIN CONEXIÓN CON LA PC',
    votoSinConfirmar: 'VOTO NO ENVIADO · JUEZ SIN CONFIRMAR EN LA PC',
    juezRechazado: 'OTRO MANDO DE ESTE EQUIPO YA ES JUEZ · UNO POR EQUIPO',
    votoRechazado: 'VOTO NO ENVIADO · ESTE EQUIPO YA TIENE UN JUEZ',
    senalDebil: 'SEÑAL DÉBIL · LOS VOTOS PUEDEN LLEGAR TARDE',
    mandosCompletos: 'MANDOS COMPLETOS EN LA PC · REINTENTANDO'
  };
  var GUARD_MS = 180;
  var WEAK_MS = 1000;  // without a state while the clock runs: the signal is weak
  var RUNNING_GAP_MS = 500;  // states this close with one sequence: the clock's own ticks
  var channels = [];
  var socket = null;
  var connected = false;
  var attempt = 0;
  var reconnectTimer = null;
  var heartbeatTimer = null;
  var closing = false;
  var lastTap = -Infinity;
  var judge = 1;
  var flashTimer = null;
  var paired = null;  // null until the hub says; false: the hub will not take this pad's votes
  var slotRefused = false;  // the hub gave this pad's address's judge slot to another pad
  var localMode = false;  // opened from a file: the tabs' channels are its only way
  var lastState = null;  // {at, sequence} of the last engine state
  var running = false;  // the last state was a tick of the running clock
  var weak = false;
  var shown = { text: TEXTS.iniciando, cls: 'offline' };  // the status but for a weak signal

  function makeId(prefix) {
    if (typeof global.kavelCreateMessageId === 'function') return global.kavelCreateMessageId(prefix);
    return prefix + '_' + Date.now() + '_' + Math.random().toString(36).slice(2, 10);
  }
  var instanceId = (function () {
    try {
      var id = global.sessionStorage.getItem(KAVEL_STORAGE_KEYS.mobileInstance);
      if (!id) { id = makeId('mobile'); global.sessionStorage.setItem(KAVEL_STORAGE_KEYS.mobileInstance, id); }
      return id;
    } catch (e) { return makeId('mobile'); }
  })();

  ['kavel_transmision', 'orlem_transmision'].forEach(function (name) {
    try { if (typeof global.BroadcastChannel === 'function') channels.push(new global.BroadcastChannel(name)); } catch (e) { /* ignored */ }
  });

  function draw(text, cls) {
    var el = doc.getElementById('estado-conexion');
    if (!el) return;
    el.textContent = text;
    el.classList.remove('online', 'local', 'offline');
    el.classList.add(cls);
  }
  function status(text, cls) {
    shown = { text: text, cls: cls };
    if (!weak) draw(text, cls);
  }
  function setWeak(on) {
    if (on === weak) return;
    weak = on;
    if (weak) draw(TEXTS.senalDebil, 'offline');
    else draw(shown.text, shown.cls);
  }
  function checkSignal() {
    setWeak(!!(connected && running && lastState && global.performance.now() - lastState.at > WEAK_MS));
  }
  function heardState(m) {
    var now = global.performance.now();
    running = !!lastState && now - lastState.at <= RUNNING_GAP_MS && m.sequence === lastState.sequence;
    lastState = { at: now, sequence: m.sequence };
    setWeak(false);
  }

  function postChannels(m) { channels.forEach(function (ch) { try { ch.postMessage(m); } catch (e) { /* ignored */ } }); }
  function socketSend(m) {
    if (!socket || !connected || socket.readyState !== 1) return false;
    try { socket.send(JSON.stringify(m)); return true; } catch (e) { return false; }
  }

  function presence(type) {
    return {
      comandoAccion: type, role: 'judge_mobile', judgeIndex: judge,
      page: global.location.pathname || TEXTS.pagina,
      deviceName: (global.navigator && global.navigator.userAgent) || TEXTS.dispositivo,
      clientInstanceId: instanceId, __kavelMsgId: makeId('mobile'), __source: 'KAVEL_PAD'
    };
  }
  function announce(type) { var m = presence(type); postChannels(m); socketSend(m); }

  function seleccionarJuezMobile(index) {
    judge = Number(index) === 0 ? 0 : 1;
    try { global.localStorage.setItem(KAVEL_APP.storage.mobileJudge, String(judge)); } catch (e) { /* ignored */ }
    var b1 = doc.getElementById('btn-juez-1');
    var b2 = doc.getElementById('btn-juez-2');
    if (b1) b1.classList.toggle('activo', judge === 0);
    if (b2) b2.classList.toggle('activo', judge === 1);
    announce('CLIENT_ROLE_UPDATE');
  }

  function flash(text) {
    var el = doc.getElementById('pulso-envio');
    if (!el) return;
    el.textContent = text;
    el.classList.add('activo');
    if (flashTimer) global.clearTimeout(flashTimer);
    flashTimer = global.setTimeout(function () { el.classList.remove('activo'); flashTimer = null; }, 450);
  }

  function enviarVoto(side, points, technique) {
    var now = global.performance.now();
    if (now - lastTap < GUARD_MS) return false;
    lastTap = now;
    if (paired === false) { flash(TEXTS.votoNoEnviado); return false; }
    if (!localMode && !(socket && connected && socket.readyState === 1)) { flash(TEXTS.votoSinConexion); return false; }
    if (slotRefused) { flash(TEXTS.votoRechazado); return false; }
    if (!localMode && paired !== true) { flash(TEXTS.votoSinConfirmar); return false; }
    try { if (global.navigator && typeof global.navigator.vibrate === 'function') global.navigator.vibrate(40); } catch (e) { /* ignored */ }
    var bando = side === 'azul' ? 'azul' : 'rojo';
    var vote = {
      comandoAccion: 'VOTO_MOBILE', bando: bando, cantidad: Number(points), tipo: technique, juez: judge,
      clientInstanceId: instanceId, __kavelMsgId: makeId('mobile'), __source: 'KAVEL_PAD'
    };
    var viaSocket = socketSend(vote);
    if (!viaSocket) postChannels(vote);
    flash((bando === 'azul' ? TEXTS.azul : TEXTS.rojo) + ' +' + vote.cantidad + ' / J' + (judge + 1) + ' / ' + (viaSocket ? TEXTS.red : TEXTS.canalLocal));
    return true;
  }

  function stopHeartbeat() { if (heartbeatTimer) { global.clearInterval(heartbeatTimer); heartbeatTimer = null; } }

  function scheduleReconnect() {
    if (closing || reconnectTimer) return;
    var delay = Math.min(10000, 500 * Math.pow(2, Math.min(attempt, 5)));
    attempt += 1;
    reconnectTimer = global.setTimeout(function () { reconnectTimer = null; connect(); }, delay);
  }

  function connect() {
    var url = global.KavelMobileLink ? global.KavelMobileLink.socketUrl() : null;
    if (!url) { localMode = true; status(TEXTS.local, 'local'); announce('CLIENT_HELLO'); return; }
    try {
      socket = new global.WebSocket(url);
    } catch (e) {
      socket = null;
      status(TEXTS.sinSocket, 'local');
      scheduleReconnect();
      return;
    }
    socket.onopen = function () {
      connected = true;
      attempt = 0;
      paired = global.KavelMobileLink.pairingKey() ? null : false;
      status(paired === false ? TEXTS.sinEmparejar : TEXTS.online, paired === false ? 'offline' : 'online');
      announce('CLIENT_HELLO');
      stopHeartbeat();
      heartbeatTimer = global.setInterval(function () { announce('CLIENT_HEARTBEAT'); }, 2000);
    };
    socket.onmessage = function (ev) {
      var m;
      try { m = JSON.parse(ev.data); } catch (e) { return; }
      if (m && m.comandoAccion === 'SERVER_WELCOME' && m.paired === false) {
        paired = false;
        status(TEXTS.sinEmparejar, 'offline');
      }
      if (m && m.comandoAccion === 'ESTADO_COMBATE_PUBLICO') heardState(m);
      if (paired !== false && m && m.comandoAccion === 'MOBILE_JUDGE_ACK' && m.clientInstanceId === instanceId) {
        // The link answers while no state comes: the clock stopped.
        if (lastState && global.performance.now() - lastState.at > WEAK_MS) running = false;
        setWeak(false);
        paired = true;
        slotRefused = false;
        status(Number(m.judgeIndex) === 0 ? TEXTS.ack1 : TEXTS.ack2, 'online');
      }
      if (paired !== false && m && m.comandoAccion === 'MOBILE_JUDGE_REFUSED' && m.clientInstanceId === instanceId) {
        slotRefused = true;
        status(TEXTS.juezRechazado, 'offline');
      }
    };
    socket.onerror = function () { status(TEXTS.reconectando, 'local'); };
    socket.onclose = function (ev) {
      connected = false;
      paired = null;
      slotRefused = false;
      lastState = null;
      running = false;
      setWeak(false);
      stopHeartbeat();
      if (global.KavelMobileLink.closedFull(ev)) status(TEXTS.mandosCompletos, 'offline');
      else status(TEXTS.reconectando, 'local');
      scheduleReconnect();
    };
  }

  function start() {
    var stored = null;
    try { stored = global.localStorage.getItem(KAVEL_APP.storage.mobileJudge); } catch (e) { /* ignored */ }
    seleccionarJuezMobile(stored === '0' ? 0 : 1);
    connect();
    announce('CLIENT_HELLO');
    global.setInterval(function () { announce('CLIENT_HELLO'); }, 1500);
    global.setInterval(checkSignal, 250);
    global.addEventListener('focus', function () { announce('CLIENT_HELLO'); });
    doc.addEventListener('visibilitychange', function () { if (!doc.hidden) announce('CLIENT_HELLO'); });
    var b1 = doc.getElementById('btn-juez-1');
    var b2 = doc.getElementById('btn-juez-2');
    if (b1) b1.addEventListener('click', function () { seleccionarJuezMobile(0); });
    if (b2) b2.addEventListener('click', function () { seleccionarJuezMobile(1); });
    Array.prototype.forEach.call(doc.querySelectorAll('[data-bando][data-puntos]'), function (btn) {
      btn.addEventListener('click', function () { enviarVoto(btn.getAttribute('data-bando'), Number(btn.getAttribute('data-puntos')), btn.getAttribute('data-tipo')); });
    });
  }

  global.addEventListener('beforeunload', function () {
    closing = true;
    stopHeartbeat();
    if (reconnectTimer) { global.clearTimeout(reconnectTimer); reconnectTimer = null; }
    if (socket) { try { socket.close(); } catch (e) { /* ignored */ } }
  });

  global.seleccionarJuezMobile = seleccionarJuezMobile;
  global.enviarVoto = enviarVoto;
  global.KavelPad = { texts: TEXTS, instanceId: instanceId };
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start);
  else start();
})(window);
