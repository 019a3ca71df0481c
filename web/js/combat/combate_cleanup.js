// Leaving the fight: clean-up of the stored fight, back to setup or menu, the
// recovery choice after a reload, and the operator control mode.
(function (global) {
  'use strict';
  var doc = global.document;
  var preserveSetup = false;
  var recoveryActions = null;

  function removeSession(key) { try { global.sessionStorage.removeItem(key); } catch (e) { /* ignored */ } }
  function removeLocal(key) { try { global.localStorage.removeItem(key); } catch (e) { /* ignored */ } }
  function getSession(key) { try { return global.sessionStorage.getItem(key); } catch (e) { return null; } }

  function isFreeFight() {
    var mode = getSession('kavel_modo_setup');
    if (mode === 'libre') return true;
    if (mode) return false;
    var rec = global.KavelMatchHandoff ? global.KavelMatchHandoff.read() : null;
    return !rec || !rec.keyLlave || rec.keyLlave === 'libre';
  }

  // Removes the stored fight; the fight record itself only on a full clean-up.
  function kavelCleanupCombatState(options) {
    var preserving = !!(options && options.preservarSetup);
    var free = isFreeFight();
    if (preserving) {
      ['kavel_combate_en_progreso', 'kavel_recovery_data', 'kavel_round_stats_v137'].forEach(removeSession);
      removeLocal('kavel_combat_autosave_v14');
    } else {
      ['orlem_active_match_rules', 'kavel_active_match_rules', 'activeMatchRules', 'kavel_bracket_fight_payload', 'kavel_modo_setup',
        'kavel_combate_en_progreso', 'kavel_recovery_data', 'kavel_round_stats_v137'].forEach(removeSession);
      if (typeof global.kavelClearActiveMatch === 'function') global.kavelClearActiveMatch();
    }
    if (free) ['kavel_match_actual', 'kavel_active_match', 'orlem_active_match'].forEach(removeLocal);
  }

  var TEXTS = {
    leaveMessage: 'Hay un combate activo. El estado quedará guardado para recuperarlo.',
    leaveTitle: 'SALIR DEL COMBATE',
    leaveOk: 'SALIR',
    leaveCancel: 'CONTINUAR COMBATE',
    leavePause: 'Pausa al volver al Setup'
  };

  // The page core's navigation, before the leave protection wraps it.
  var plainNavigate = typeof global.kavelNavigate === 'function' ? global.kavelNavigate : null;

  function go(url) {
    if (plainNavigate) plainNavigate(url);
    else global.location.href = url;
  }

  // A fight with activity and no winner, as the page mirrors it.
  function fightIsActive() {
    var C = global.KavelNativeCombat;
    if (C) return C.hasActivity(C.lastState());
    if (global.ganadorDelCombate) return false;
    var c = global.combate || {};
    var sides = [c.rojo || {}, c.azul || {}];
    var round = global.configPelea ? Number(global.configPelea.tiempoRound) : NaN;
    return !!global.corriendo || Number(global.roundActual) > 1 || (global.fase && global.fase !== 'pelea') ||
      (Number.isFinite(round) && Number(global.tiempoRestante) !== round) ||
      sides.some(function (x) { return Number(x.puntos) || Number(x.gamjeoms) || Number(x.roundsGanados); });
  }

  function confirm(message, opts) {
    if (global.KavelDialog && typeof global.KavelDialog.confirm === 'function') return global.KavelDialog.confirm(message, opts);
    return Promise.resolve(global.confirm ? global.confirm(message) : true);
  }

  // Pauses a running backend clock before leaving the screen.
  function pauseBeforeLeaving() {
    var N = global.KavelNative;
    if (!N || !N.available) return Promise.resolve();
    return N.invoke('kavel_get_state').then(function (s) {
      if (s && s.running) return N.invoke('kavel_pause_timer', { reason: TEXTS.leavePause });
      return null;
    }).catch(function (e) { console.warn('[KAVEL DORUN] Pausa al salir', e); });
  }

  // Leave protection: a fight with activity and no winner is left only after the
  // operator confirms; then the clean-up runs, a running clock is paused and the
  // page navigates. Restart, rematch and next fight have decided already (they
  // mark the setup as kept before navigating).
  function guardedLeave(target, cleanup, delayMs) {
    var ask = !preserveSetup && fightIsActive()
      ? confirm(TEXTS.leaveMessage, { title: TEXTS.leaveTitle, okText: TEXTS.leaveOk, cancelText: TEXTS.leaveCancel })
      : Promise.resolve(true);
    return ask.then(function (ok) {
      if (!ok) return false;
      if (cleanup) cleanup();
      return pauseBeforeLeaving().then(function () {
        if (delayMs) global.setTimeout(function () { go(target); }, delayMs);
        else go(target);
        return true;
      });
    });
  }

  function kavelVolverAMatchSetup() {
    var mode = isFreeFight() ? 'libre' : 'llave';
    return guardedLeave('setup.html?modo=' + mode + '&retorno=combate', function () {
      var record = global.KavelMatchHandoff ? global.KavelMatchHandoff.read() : null;
      try {
        global.localStorage.setItem('kavel_return_setup_v220', JSON.stringify({ v: 220, savedAt: Date.now(), mode: mode, match: record || {} }));
        global.sessionStorage.setItem('kavel_modo_setup', mode);
      } catch (e) { /* ignored */ }
      preserveSetup = true;
      kavelCleanupCombatState({ preservarSetup: true });
    });
  }

  function fullCleanup() { kavelCleanupCombatState({ preservarSetup: false }); }

  function kavelVolverAlMenuDesdeCombate() {
    return confirm('¿Deseás volver al menú principal? El combate actual se cerrará.', { title: 'VOLVER AL MENÚ', okText: 'VOLVER', cancelText: 'CANCELAR' })
      .then(function (ok) { return ok ? guardedLeave('index.html', fullCleanup, 100) : false; });
  }

  function leaveTo(ask) {
    var free = isFreeFight();
    var run = function () { return guardedLeave(free ? 'index.html' : 'torneo.html', fullCleanup, 100); };
    if (!ask) return run();
    return confirm('¿Deseás salir del combate? El estado disponible se guardará antes de volver.', { title: 'SALIR DEL COMBATE', okText: 'SALIR', cancelText: 'CANCELAR' })
      .then(function (ok) { return ok ? run() : false; });
  }

  // Recovery choice: continue the saved backend match or start anew from the setup.
  function kavelV14ShowRecoveryChoice(choice) {
    var box = doc.getElementById('kavel-recovery-dialog');
    if (!box) return false;
    recoveryActions = choice || null;
    var overview = doc.getElementById('kavel-recovery-overview');
    if (overview) {
      while (overview.firstChild) overview.removeChild(overview.firstChild);
      (choice && Array.isArray(choice.lines) ? choice.lines : []).forEach(function (line) {
        var p = doc.createElement('div');
        p.textContent = line;
        overview.appendChild(p);
      });
    }
    box.classList.add('activo', 'kavel-overlay-active');
    return true;
  }

  function closeRecovery() {
    var box = doc.getElementById('kavel-recovery-dialog');
    if (box) box.classList.remove('activo', 'kavel-overlay-active');
    var actions = recoveryActions;
    recoveryActions = null;
    return actions;
  }

  function kavelV14Recover() {
    var actions = closeRecovery();
    if (actions && typeof actions.onContinue === 'function') return actions.onContinue();
    return null;
  }

  function kavelV14DiscardRecovery() {
    removeLocal('kavel_combat_autosave_v14');
    var actions = closeRecovery();
    if (actions && typeof actions.onNew === 'function') return actions.onNew();
    return null;
  }

  function kavelV14CancelRecovery() {
    var actions = closeRecovery();
    if (actions && typeof actions.onCancel === 'function') return actions.onCancel();
    return null;
  }

  function kavelV14IsManualMode() {
    try { return global.localStorage.getItem('kavel_control_mode_v14') === 'manual'; } catch (e) { return false; }
  }

  function kavelV14SetControlMode(mode) {
    var manual = mode === 'manual';
    try { global.localStorage.setItem('kavel_control_mode_v14', manual ? 'manual' : 'judges'); } catch (e) { /* ignored */ }
    var N = global.KavelNative;
    if (N && N.available) {
      N.invoke('kavel_set_manual_operator_mode', { enabled: manual }).catch(function (e) { console.warn('[KAVEL DORUN] Modo operador', e); });
    }
    var b = doc.getElementById('kavel-precombat-button');
    if (b) {
      b.textContent = manual ? '🖱 MODO OPERADOR' : '🎮 MANDOS / JUECES';
      b.title = manual ? 'Modo operador manual activo: mouse y teclado' : 'Abrir comprobación y asignación de mandos';
    }
    return manual;
  }

  doc.addEventListener('click', function (event) {
    var t = event.target && event.target.closest ? event.target.closest('[data-recovery]') : null;
    if (!t) return;
    var what = t.getAttribute('data-recovery');
    if (what === 'continuar') kavelV14Recover();
    else if (what === 'nuevo') kavelV14DiscardRecovery();
  });
  doc.addEventListener('DOMContentLoaded', function () {
    kavelV14SetControlMode(kavelV14IsManualMode() ? 'manual' : 'judges');
  });

  global.kavelCleanupCombatState = kavelCleanupCombatState;
  global.kavelCleanAndNavigate = function (target) { return guardedLeave(target, fullCleanup); };
  // Every navigation of the page goes through the leave protection.
  if (plainNavigate) global.kavelNavigate = function (url) { return guardedLeave(url, null); };
  global.kavelVolverAMatchSetup = kavelVolverAMatchSetup;
  global.kavelVolverAlMenuDesdeCombate = kavelVolverAlMenuDesdeCombate;
  global.kavelVolverDesdeCombate = function () { return leaveTo(true); };
  global.volverALaLlave = function () { return leaveTo(false); };
  global.kavelMarkPreserveSetup = function () { preserveSetup = true; };
  global.kavelIsPreservingSetup = function () { return preserveSetup; };
  global.kavelV14ShowRecoveryChoice = kavelV14ShowRecoveryChoice;
  global.kavelV14Recover = kavelV14Recover;
  global.kavelV14DiscardRecovery = kavelV14DiscardRecovery;
  global.kavelV14CancelRecovery = kavelV14CancelRecovery;
  global.kavelV14HideRecovery = closeRecovery;
  global.kavelV14IsManualMode = kavelV14IsManualMode;
  global.kavelV14SetControlMode = kavelV14SetControlMode;
  global.kavelV14Undo = function () { return false; };
})(window);
