// Operator controls: buttons bound by name to the page functions, the states of
// the start and medical buttons, the display chip, notices and button focus.
(function (global) {
  'use strict';
  var doc = global.document;
  var noticeTimer = null;

  function callByName(name, args) {
    var fn = global[name];
    if (typeof fn !== 'function') { console.warn('[KAVEL DORUN] Función no disponible: ' + name); return null; }
    try { return fn.apply(null, args || []); } catch (e) { console.error('[KAVEL DORUN] ' + name, e); return null; }
  }

  doc.addEventListener('click', function (event) {
    var b = event.target && event.target.closest ? event.target.closest('[data-call]') : null;
    if (!b || b.disabled) return;
    var args = [];
    var raw = b.getAttribute('data-args');
    if (raw) { try { args = JSON.parse(raw); } catch (e) { args = []; } }
    event.preventDefault();
    callByName(b.getAttribute('data-call'), args);
  });

  // Start, rest and medical buttons after every accepted state. A decided match has no
  // clock to start: its start button gives its place to the way back to the result.
  function kavelAplicarEstadosVisualesControles(st) {
    var s = st || {};
    var phase = s.phase === 'ready' || s.phase === 'configuring' ? 'pelea' : s.phase;
    var start = doc.getElementById('btn-iniciar');
    if (start) global.kavelSetDisplay(start, s.winner ? 'none' : '');
    if (start && !s.winner) {
      var state = s.running ? 'running' : (s.atStart ? 'ready' : 'paused');
      global.kavelSetText(start, s.running ? '❚❚ PAUSAR · ESPACIO' : (s.atStart ? '▶ INICIAR · ENTER' : '▶ REANUDAR · ESPACIO'));
      start.classList.toggle('kavel-action-running', !!s.running);
      start.classList.toggle('kavel-action-ready', !s.running);
      global.kavelSetAttribute(start, 'data-kavel-action-state', state);
    }
    var rest = phase === 'descanso' && !s.winner;
    var restBtn = doc.getElementById('btn-finalizar-descanso');
    if (restBtn) global.kavelSetDisplay(restBtn, rest ? '' : 'none');
    if (start && start.parentNode) start.parentNode.classList.toggle('kavel-rest-active', rest);
    var med = doc.getElementById('btn-medico-toggle');
    if (med) {
      var active = phase === 'kyeshi';
      global.kavelSetText(med, active ? '■ TIEMPO MÉDICO ACTIVO · K' : '✚ TIEMPO MÉDICO · K');
      med.classList.toggle('kavel-medical-active', active);
      med.classList.toggle('kavel-medical-idle', !active);
      global.kavelSetAttribute(med, 'data-kavel-medical-state', active ? 'active' : 'idle');
    }
  }

  var ownDisplayOpen;  // the shell's word on this PC's public window, once asked
  function drawDisplayChip() {
    var chip = doc.getElementById('kavel-classic-tv');
    if (!chip) return;
    var clients = typeof global.kavelGetPresenceClients === 'function' ? global.kavelGetPresenceClients() : [];
    var connected = global.kavelDisplayOpen(clients, ownDisplayOpen);
    global.kavelSetText(chip, connected ? 'TV ABIERTA' : 'TV CERRADA');
    global.kavelSetAttribute(chip, 'data-connected', connected ? 'true' : 'false');
  }
  function refreshDisplayChip() {
    drawDisplayChip();
    var N = global.KavelNative;
    if (!N || !N.available) return;
    N.invoke('kavel_window_status', { label: 'public-display' }).then(function (r) {
      if (r && typeof r === 'object' && typeof r.open === 'boolean') ownDisplayOpen = r.open;
      drawDisplayChip();
    }, function () { /* drawn from presence */ });
  }

  function kavelMostrarAvisoMesa(message) {
    var n = doc.getElementById('kavel-aviso-mesa');
    if (!n) return;
    n.textContent = String(message || '');
    n.classList.add('visible');
    if (noticeTimer) global.clearTimeout(noticeTimer);
    noticeTimer = global.setTimeout(function () { n.classList.remove('visible'); }, 6500);
  }

  // Buttons never keep the focus, so Space and Enter never click them.
  function unfocusable(root) {
    Array.prototype.forEach.call((root || doc).querySelectorAll('button, a'), function (n) { n.setAttribute('tabindex', '-1'); });
  }
  doc.addEventListener('pointerup', function (event) {
    var b = event.target && event.target.closest ? event.target.closest('button') : null;
    if (b) global.requestAnimationFrame(function () { b.blur(); });
  }, true);

  doc.addEventListener('DOMContentLoaded', function () {
    unfocusable(doc);
    if (typeof global.MutationObserver === 'function') {
      new global.MutationObserver(function (list) {
        list.forEach(function (m) {
          Array.prototype.forEach.call(m.addedNodes, function (n) {
            if (n.nodeType !== 1) return;
            if (n.matches && n.matches('button, a')) n.setAttribute('tabindex', '-1');
            unfocusable(n);
          });
        });
      }).observe(doc.documentElement, { childList: true, subtree: true });
    }
    Array.prototype.forEach.call(doc.querySelectorAll('[data-hotkey]'), function (b) {
      b.title = 'Teclado: ' + b.getAttribute('data-hotkey');
    });
    if (typeof global.kavelRefreshAudioButton === 'function') global.kavelRefreshAudioButton();
    refreshDisplayChip();
    if (typeof global.kavelRequestPresence === 'function') global.kavelRequestPresence();
    global.setTimeout(refreshDisplayChip, 700);
    global.setInterval(refreshDisplayChip, 2000);  // a window that closed sends nothing more
  });
  global.addEventListener('kavel:presence', refreshDisplayChip);

  global.kavelAplicarEstadosVisualesControles = kavelAplicarEstadosVisualesControles;
  global.kavelRefreshDisplayChip = refreshDisplayChip;
  global.kavelMostrarAvisoMesa = kavelMostrarAvisoMesa;
  global.kavelIrADiagnostico = function () {
    if (typeof global.kavelNavigate === 'function') global.kavelNavigate('diagnostico.html?return=combate');
    else global.location.href = 'diagnostico.html?return=combate';
  };
})(window);
