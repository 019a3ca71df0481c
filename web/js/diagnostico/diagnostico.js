// Controllers page: four live controller cards drawn from the native pads
// while the backend is ready, else from the browser's pads.
(function (global) {
  'use strict';

  var doc = global.document;
  var C = global.KavelGamepadCompat;
  var TEXTS = {
    idle: 'Sin conexión',
    waiting: 'Sin conexión - Esperando...',
    defaultId: 'Control',
    mando: 'Mando ',
    j1: 'J1 ACTIVO',
    j2: 'J2 ACTIVO',
    reserve: 'RESERVA',
    resetOrder: '↺ REINICIAR ORDEN DE MANDOS',
    resetOrderTitle: 'Olvida el orden de los mandos y sus jueces: el próximo mando pulsado será Mando 1/J1'
  };
  var LIMITS = { cards: 4, buttonThreshold: 0.35 };
  // Drawn buttons at their browser standard indexes.
  var BUTTONS = [
    ['L2', 6, 'shoulder'], ['L1', 4, 'shoulder'], ['R2', 7, 'shoulder'], ['R1', 5, 'shoulder'],
    ['▲', 12, 'dpad up'], ['▼', 13, 'dpad down'], ['◀', 14, 'dpad left'], ['▶', 15, 'dpad right'],
    ['L', 10, 'stick left'], ['R', 11, 'stick right'],
    ['△', 3, 'face triangle'], ['□', 2, 'face square'], ['○', 1, 'face circle'], ['✕', 0, 'face cross']
  ];
  var SESSION_ROLES = KAVEL_STORAGE_KEYS.gamepadAssignmentsSessionV14;

  var cards = [];

  function el(tag, cls, text) {
    var e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function buildCards() {
    var host = doc.getElementById('diag-cards');
    if (!host) return;
    while (host.firstChild) host.removeChild(host.firstChild);
    cards = [];
    for (var i = 0; i < LIMITS.cards; i++) {
      var card = el('article', 'diag-card');
      card.setAttribute('data-card', String(i + 1));
      card.appendChild(el('span', 'diag-card-number', String(i + 1)));
      var status = el('div', 'diag-card-status', TEXTS.idle);
      card.appendChild(status);
      var pad = el('div', 'diag-pad');
      var buttons = {};
      BUTTONS.forEach(function (b) {
        var d = el('span', 'diag-btn ' + b[2], b[0]);
        d.setAttribute('data-btn', String(b[1]));
        pad.appendChild(d);
        buttons[b[1]] = d;
      });
      card.appendChild(pad);
      host.appendChild(card);
      cards.push({ card: card, status: status, buttons: buttons, text: TEXTS.idle, lit: {} });
    }
  }

  function nativeReady() {
    var N = global.KavelNative;
    return !!(N && N.available && N.inputStatus && N.inputStatus.backendReady === true);
  }

  function connected(list) {
    return [].slice.call(list || []).filter(function (p) { return p && p.connected !== false; });
  }

  function currentPads() {
    if (nativeReady()) return { native: true, pads: connected(global.KavelNative.getGamepadsCompat()).slice(0, LIMITS.cards) };
    var pads = C ? C.listConnected() : [];
    var fromRegistry = pads.length > 0;
    if (!fromRegistry && global.navigator && typeof global.navigator.getGamepads === 'function') pads = connected(global.navigator.getGamepads());
    return { native: false, registry: fromRegistry, pads: pads.slice(0, LIMITS.cards) };
  }

  function nativeRole(pad) {
    var s = global.KavelNative.inputStatus || {};
    var role = -1;
    (s.assignments || []).forEach(function (a) {
      if (a && a.connected === true && a.stableId && a.stableId === pad.__kavelStableId) role = Number(a.judge);
    });
    return role;
  }

  function browserRole(pad) {
    var G = global.KavelGamepads;
    var roles = null;
    if (G && typeof G.getStatus === 'function') {
      roles = {};
      ((G.getStatus() || {}).roles || []).forEach(function (r) { if (r && r.connected) roles[r.role] = r.index; });
    } else {
      try { roles = JSON.parse(global.sessionStorage.getItem(SESSION_ROLES) || '{}') || {}; } catch (_) { roles = {}; }
    }
    var indexes = C ? C.aliasIndexes(pad) : [pad.index];
    if (roles[0] !== null && roles[0] !== undefined && indexes.indexOf(Number(roles[0])) >= 0) return 0;
    if (roles[1] !== null && roles[1] !== undefined && indexes.indexOf(Number(roles[1])) >= 0) return 1;
    return -1;
  }

  function pressed(b) {
    if (C) return C.buttonActive(b, LIMITS.buttonThreshold);
    return !!(b && (b.pressed || Number(b.value) > LIMITS.buttonThreshold));
  }

  function setText(card, text) {
    if (card.text === text) return;
    card.text = text;
    card.status.textContent = text;
  }

  function drawCard(card, pad, i, src) {
    if (!pad) {
      card.card.classList.remove('conectado');
      setText(card, card.text === TEXTS.idle ? TEXTS.idle : TEXTS.waiting);
      Object.keys(card.buttons).forEach(function (k) { card.buttons[k].classList.remove('active'); });
      return;
    }
    card.card.classList.add('conectado');
    var order = src.native || !src.registry ? i + 1 : (C.activationOrder(pad) || i + 1);
    var role = src.native ? nativeRole(pad) : browserRole(pad);
    var roleText = role === 0 ? TEXTS.j1 : role === 1 ? TEXTS.j2 : TEXTS.reserve;
    setText(card, TEXTS.mando + order + ' · ' + roleText + ' - ' + (String(pad.id || '').trim() || TEXTS.defaultId));
    var buttons = pad.buttons || [];
    Object.keys(card.buttons).forEach(function (k) {
      var on = pressed(buttons[Number(k)]);
      if (card.lit[k] !== on) {
        card.lit[k] = on;
        card.buttons[k].classList.toggle('active', on);
      }
    });
  }

  function frame() {
    global.requestAnimationFrame(frame);
    var src = currentPads();
    cards.forEach(function (card, i) { drawCard(card, src.pads[i] || null, i, src); });
    if (global.KavelCalibration) global.KavelCalibration.calibrationLoop();
  }

  function clearCards() {
    cards.forEach(function (card) {
      card.card.classList.remove('conectado');
      card.text = null;
      setText(card, TEXTS.waiting);
      Object.keys(card.buttons).forEach(function (k) { card.buttons[k].classList.remove('active'); });
      card.lit = {};
    });
  }

  global.kavelResetGamepadOrder = function () {
    if (C) C.resetActivationOrder();
    clearCards();
  };

  function buildResetButton() {
    var head = doc.querySelector('.diag-header');
    if (!head || head.querySelector('.diag-reset-order')) return;
    var b = el('button', 'btn-volver diag-reset-order', TEXTS.resetOrder);
    b.type = 'button';
    b.title = TEXTS.resetOrderTitle;
    b.addEventListener('click', function () { global.kavelResetGamepadOrder(); });
    head.appendChild(b);
  }

  function start() {
    if (C) C.setCalibrationMode(true);
    buildCards();
    buildResetButton();
    // Browsers expose pads only after a user gesture.
    doc.addEventListener('click', function ask() {
      doc.removeEventListener('click', ask);
      try { if (global.navigator.getGamepads) global.navigator.getGamepads(); } catch (_) { /* no Gamepad API */ }
    });
    global.requestAnimationFrame(frame);
  }

  global.KavelDiagnostico = { TEXTS: TEXTS, BUTTONS: BUTTONS };
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start);
  else start();
})(window);
