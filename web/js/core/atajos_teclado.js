// Keyboard shortcuts of the combat screen: clock keys (with their dialog guard)
// and the operator's scoring keys, by physical key position.
(function (global) {
  'use strict';
  var doc = global.document;
  var enabled = true;
  var feedbackTimer = null;

  var SCORE_KEYS = {
    KeyQ: ['rojo', 'punio'], KeyW: ['rojo', 'peto'], KeyE: ['rojo', 'casco'], KeyR: ['rojo', 'petogiro'], KeyT: ['rojo', 'cascogiro'],
    Digit1: ['azul', 'punio'], Digit2: ['azul', 'peto'], Digit3: ['azul', 'casco'], Digit4: ['azul', 'petogiro'], Digit6: ['azul', 'cascogiro']
  };

  // Clock keys: what a key press asks for, or null.
  function tableAction(ev) {
    var code = ev.code || '';
    var key = ev.key || '';
    if (code === 'Tab' || key === 'Tab') return { action: 'tab' };
    if (code === 'Enter' || code === 'NumpadEnter' || key === 'Enter') return { action: 'start', feedback: '▶ INICIAR / CONTINUAR · ENTER' };
    if (code === 'Space' || key === ' ') return { action: 'toggle', feedback: '⏯ PAUSA / REANUDAR · ESPACIO' };
    if (code === 'ArrowUp' || code === 'ArrowDown') {
      var amount = (code === 'ArrowUp' ? 1 : -1) * (ev.shiftKey ? 10 : 1);
      return { action: 'time', amount: amount, feedback: '⏱ ' + (amount > 0 ? '+' : '') + amount + ' SEG' };
    }
    if (code === 'KeyK') return { action: 'medical', feedback: '✚ TIEMPO MÉDICO · K' };
    if (code === 'KeyF') return { action: 'rest', feedback: 'DESCANSO FINALIZADO · ROUND PREPARADO' };
    if (code === 'F1' || key === 'F1') return { action: 'help' };
    return null;
  }

  // Scoring keys: a score or gam-jeom, or null.
  function scoreAction(ev) {
    var code = ev.code || '';
    var s = SCORE_KEYS[code];
    if (s) {
      var points = global.kavelGetTechniquePoints(s[1]);
      return ev.shiftKey ? { action: 'score', side: s[0], amount: -points, technique: null }
        : { action: 'score', side: s[0], amount: points, technique: s[1] };
    }
    if (code === 'KeyA') return { action: 'gamjeom', side: 'rojo', delta: ev.shiftKey ? -1 : 1 };
    if (code === 'KeyL') return { action: 'gamjeom', side: 'azul', delta: ev.shiftKey ? -1 : 1 };
    return null;
  }

  function isTyping(target) {
    if (!target || !target.tagName) return false;
    var tag = target.tagName.toUpperCase();
    return tag === 'INPUT' || tag === 'SELECT' || tag === 'TEXTAREA' || !!target.isContentEditable;
  }

  function ignored(ev) {
    return ev.repeat || ev.ctrlKey || ev.metaKey || ev.altKey || isTyping(ev.target);
  }

  function isOpen(id) {
    var n = doc.getElementById(id);
    return !!(n && n.classList.contains('activo'));
  }

  function openDialogs() {
    var list = [];
    if (isOpen('kavel-recovery-dialog')) list.push('recovery');
    // A round's result folded in its rest dock no longer holds the keys.
    if (isOpen('modal-round') && !doc.getElementById('modal-round').classList.contains('kavel-dock-plegado')) list.push('result');
    if (doc.getElementById('kavel-atajos-ayuda')) list.push('help');
    var root = doc.getElementById('kavel-dialog-root');
    if (root && root.children.length) {
      var clockOnly = Array.prototype.every.call(root.children, function (n) { return n.getAttribute('data-clock-key') === 'pause'; });
      list.push(clockOnly ? 'clock-question' : 'dialog');
    }
    Array.prototype.forEach.call(doc.querySelectorAll('.kavel-overlay-active'), function (n) {
      if (n.id === 'kavel-gj-dialog') list.push('gamjeom-question');
      else if (n.id === 'kavel-round-stats') list.push('stats');
      else if (n.id !== 'kavel-recovery-dialog' && n.id !== 'kavel-atajos-ayuda') list.push('overlay');
    });
    return list;
  }

  // Escape closes the topmost layer only. A question of the dialogs and the page's other
  // overlays take it themselves (true: the key is left to them).
  function escapeTopmost(open) {
    if (open.indexOf('dialog') >= 0 || open.indexOf('clock-question') >= 0) return true;
    if (open.indexOf('help') >= 0) { cerrarAyuda(); return false; }
    if (open.indexOf('overlay') >= 0) return true;
    if (open.indexOf('gamjeom-question') >= 0) { call('kavelCerrarMotivoGamjeom'); return false; }
    if (open.indexOf('stats') >= 0) { call('kavelCerrarEstadisticasRounds'); return false; }
    if (open.indexOf('result') >= 0 && open.indexOf('recovery') < 0) call('kavelOcultarResultadoCombate');
    return false;
  }

  function decisionPending() {
    var engine = global.KavelNativeCombat;
    return !!(engine && typeof engine.decisionPending === 'function' && engine.decisionPending());
  }

  function isCombatPage() {
    return String(global.location.pathname || '').toLowerCase().indexOf('combate') >= 0 || global.__kavelAtajosForzados === true;
  }

  function swallow(ev) {
    ev.preventDefault();
    ev.stopImmediatePropagation();
  }

  function feedback(text) {
    if (!text || !doc.body) return;
    var pill = doc.getElementById('kavel-atajo-feedback');
    if (!pill) {
      pill = doc.createElement('div');
      pill.id = 'kavel-atajo-feedback';
      pill.className = 'kavel-atajo-feedback';
      doc.body.appendChild(pill);
    }
    pill.textContent = text;
    pill.classList.add('visible');
    if (feedbackTimer) global.clearTimeout(feedbackTimer);
    feedbackTimer = global.setTimeout(function () { pill.classList.remove('visible'); }, 1200);
  }

  function call(name) {
    var fn = global[name];
    if (typeof fn !== 'function') return null;
    try { return fn.apply(null, Array.prototype.slice.call(arguments, 1)); } catch (e) { console.warn('[KAVEL DORUN] Atajo', name, e); return null; }
  }

  function runTable(a) {
    switch (a.action) {
      case 'start': if (!global.corriendo) call('kavelKeyboardStartTimer'); break;
      case 'toggle': call('kavelKeyboardToggleTimer'); break;
      case 'time':
        // The pill only for a correction the clock took.
        Promise.resolve(call('modificarTiempo', a.amount)).then(function (done) { if (done) feedback(a.feedback); });
        return true;
      case 'medical': call('iniciarKyeShi'); break;
      case 'rest': if (global.fase === 'descanso') call('kavelFinalizarDescansoAnticipado'); else return false; break;
      case 'help': mostrarAyuda(); return true;
      default: return false;
    }
    feedback(a.feedback);
    return true;
  }

  function onTableKey(ev) {
    if (!enabled || !isCombatPage() || ignored(ev)) return;
    var a = tableAction(ev);
    if (a && a.action === 'tab') {
      swallow(ev);
      if (doc.activeElement && doc.activeElement.tagName === 'BUTTON') doc.activeElement.blur();
      return;
    }
    var open = openDialogs();
    if (open.length) {
      if (a && a.action === 'help') { swallow(ev); mostrarAyuda(); return; }
      if (a && a.action === 'rest' && global.fase === 'descanso' && open.length === 1 && open[0] === 'result') {
        swallow(ev); runTable(a); return;
      }
      // The reload and leave questions and the gam-jeom reason never hold a running clock: Space pauses it.
      var clockQuestions = open.every(function (d) { return d === 'recovery' || d === 'clock-question' || d === 'gamjeom-question'; });
      if (a && a.action === 'toggle' && clockQuestions) {
        swallow(ev);
        if (global.corriendo) { call('detenerCronometroFuerza'); feedback(a.feedback); }
        return;
      }
      // Under a pending decision the clock keys show it and the engine's refusal.
      if (a && (a.action === 'toggle' || a.action === 'start') && decisionPending()) {
        swallow(ev); runTable(a); return;
      }
      if (ev.key === 'Escape') {
        if (!escapeTopmost(open)) swallow(ev);
        return;
      }
      // Questions of the dialogs and the page's other overlays keep Enter.
      var ownEnter = ev.key === 'Enter' && (open.indexOf('dialog') >= 0 || open.indexOf('clock-question') >= 0 || open.indexOf('overlay') >= 0);
      if (!ownEnter) swallow(ev);
      return;
    }
    if (!a) return;
    swallow(ev);
    runTable(a);
  }

  function onScoreKey(ev) {
    if (!enabled || !isCombatPage() || ignored(ev)) return;
    if (openDialogs().length) return;
    var a = scoreAction(ev);
    if (!a) return;
    swallow(ev);
    if (a.action === 'score') call('cambiarPuntosDirecto', a.side, a.amount, a.technique);
    else call('cambiarFalta', a.side, a.delta);
  }

  function cerrarAyuda() {
    var n = doc.getElementById('kavel-atajos-ayuda');
    if (n && n.parentNode) n.parentNode.removeChild(n);
  }

  var HELP = [
    ['CRONÓMETRO', [
      ['ENTER', 'Iniciar combate / continuar timer detenido'],
      ['ESPACIO', 'Pausar / reanudar el timer actual'],
      ['↑ / ↓', '+1 / −1 segundo'],
      ['Shift + ↑/↓', '+10 / −10 segundos'],
      ['K', 'Entrar / salir de tiempo médico (Kye-Shi)'],
      ['F', 'Finalizar descanso y preparar el siguiente round pausado']]],
    ['PUNTUACIÓN OPERADOR', [
      ['Q W E R T', 'Hong +1 / +2 / +3 / +4 / +6'],
      ['1 2 3 4 6', 'Chong +1 / +2 / +3 / +4 / +6'],
      ['SHIFT + TECLA', 'Restar ese puntaje'],
      ['A', 'Gam-jeom Hong'],
      ['L', 'Gam-jeom Chong'],
      ['SHIFT + A/L', 'Quitar Gam-jeom']]]
  ];

  function mostrarAyuda() {
    if (doc.getElementById('kavel-atajos-ayuda') || !doc.body) return;
    var overlay = doc.createElement('div');
    overlay.id = 'kavel-atajos-ayuda';
    overlay.className = 'kavel-atajos-ayuda kavel-overlay-active';
    var card = doc.createElement('div');
    card.className = 'kavel-atajos-card';
    var close = doc.createElement('button');
    close.type = 'button';
    close.className = 'kavel-atajos-x';
    close.textContent = '×';
    close.addEventListener('click', cerrarAyuda);
    var kicker = doc.createElement('div');
    kicker.className = 'kavel-atajos-kicker';
    kicker.textContent = 'CONTROL DE MESA';
    var title = doc.createElement('h3');
    title.textContent = '⌨ ATAJOS DE TECLADO';
    card.appendChild(close); card.appendChild(kicker); card.appendChild(title);
    HELP.forEach(function (sec) {
      var h = doc.createElement('h4');
      h.textContent = sec[0];
      card.appendChild(h);
      sec[1].forEach(function (row) {
        var line = doc.createElement('div');
        line.className = 'kavel-atajos-fila';
        var k = doc.createElement('kbd');
        k.textContent = row[0];
        var t = doc.createElement('span');
        t.textContent = row[1];
        line.appendChild(k); line.appendChild(t);
        card.appendChild(line);
      });
    });
    var note = doc.createElement('div');
    note.className = 'kavel-atajos-nota';
    var nt = doc.createElement('strong');
    nt.textContent = 'CONTINUIDAD DE MESA';
    var np = doc.createElement('p');
    np.textContent = 'Los atajos siguen funcionando aunque J1/J2 estén conectados. Si no queda ningún mando, KAVEL pausa el reloj y la mesa puede continuar con teclado y mouse.';
    note.appendChild(nt); note.appendChild(np);
    card.appendChild(note);
    var ok = doc.createElement('button');
    ok.type = 'button';
    ok.className = 'kavel-atajos-cerrar';
    ok.textContent = 'CERRAR AYUDA';
    ok.addEventListener('click', cerrarAyuda);
    card.appendChild(ok);
    overlay.appendChild(card);
    overlay.addEventListener('click', function (e) { if (e.target === overlay) cerrarAyuda(); });
    doc.body.appendChild(overlay);
  }

  function init() {
    if (init.done) return;
    init.done = true;
    global.addEventListener('keydown', onTableKey, true);
    var installScoring = function () { doc.addEventListener('keydown', onScoreKey, true); };
    if (doc.readyState === 'complete') installScoring();
    else global.addEventListener('load', installScoring);
  }

  global.kavelMostrarAyudaAtajos = function () { mostrarAyuda(); };
  global.KavelAtajos = {
    init: init,
    toggle: function (state) { enabled = state === undefined ? !enabled : !!state; return enabled; },
    mostrarAyuda: mostrarAyuda,
    cerrarAyuda: cerrarAyuda,
    activo: function () { return enabled; },
    tableAction: tableAction,
    scoreAction: scoreAction
  };
  init();
})(window);
