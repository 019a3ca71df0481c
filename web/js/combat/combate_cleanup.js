// Leaving the fight: the leave protection, the clean-up of the stored fight and
// the ways back to setup, menu or bracket. A reload never cleans up.
(function (global) {
  'use strict';
  var preserveSetup = false;

  function removeSession(key) { global.KavelStorage.remove('session', key); }
  function removeLocal(key) { global.KavelStorage.remove('local', key); }
  function getSession(key) { return global.KavelStorage.text('session', key); }

  function isFreeFight() {
    var mode = getSession(KAVEL_STORAGE_KEYS.modoSetup);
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
      [KAVEL_STORAGE_KEYS.combateEnProgreso, KAVEL_STORAGE_KEYS.recoveryData, KAVEL_STORAGE_KEYS.roundStatsV137].forEach(removeSession);
      removeLocal(KAVEL_STORAGE_KEYS.combatAutosaveV14);
    } else {
      [KAVEL_APP.legacyStorage.activeMatchRules, KAVEL_APP.storage.activeMatchRules, KAVEL_STORAGE_KEYS.activeMatchRulesAlias, KAVEL_STORAGE_KEYS.bracketFightPayload, KAVEL_STORAGE_KEYS.modoSetup,
        KAVEL_STORAGE_KEYS.combateEnProgreso, KAVEL_STORAGE_KEYS.recoveryData, KAVEL_STORAGE_KEYS.roundStatsV137].forEach(removeSession);
      if (typeof global.kavelClearActiveMatch === 'function') global.kavelClearActiveMatch();
    }
    if (free) [KAVEL_STORAGE_KEYS.matchActual, KAVEL_APP.storage.activeMatch, KAVEL_APP.legacyStorage.activeMatch].forEach(removeLocal);
  }

  var TEXTS = {
    leaveMessage: 'Hay un combate activo. El estado quedará guardado para recuperarlo.',
    leaveTitle: 'SALIR DEL COMBATE',
    leaveOk: 'SALIR',
    leaveCancel: 'CONTINUAR COMBATE',
    leavePause: 'Pausa al volver al Setup'
  };

  // The page core's navigation without the leave protection.
  var plainNavigate = typeof global.kavelNavigateNow === 'function' ? global.kavelNavigateNow : null;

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

  // The match as the page mirrors it now: names, score, round and clock.
  function liveLine() {
    var c = global.combate || {};
    return kavelNombreBando('rojo') + ' ' + (Number((c.rojo || {}).puntos) || 0) + ' - ' + (Number((c.azul || {}).puntos) || 0) + ' ' +
      kavelNombreBando('azul') + ' · Round ' + (Number(global.roundActual) || 1) + ' · ' + kavelFormatTime(global.tiempoRestante);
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
      ? confirm(TEXTS.leaveMessage, { title: TEXTS.leaveTitle, okText: TEXTS.leaveOk, cancelText: TEXTS.leaveCancel, clockKey: true, changesFight: true, live: liveLine })
      : Promise.resolve(true);
    return ask.then(function (ok) {
      if (!ok) return false;
      var S = global.KavelCombatStability;
      if (S && !preserveSetup) S.beforeLeave();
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
      var C = global.KavelNativeCombat;
      var R = global.KavelMatchRecovery;
      // While the match this record started is unfinished, the set-up keeps its fight id.
      var unfinished = !!(C && R && R.isUnfinished(C.lastState()));
      try {
        global.localStorage.setItem(KAVEL_STORAGE_KEYS.returnSetupV220, JSON.stringify({ v: 220, savedAt: Date.now(), mode: mode, match: record || {}, unfinished: unfinished }));
        global.sessionStorage.setItem(KAVEL_STORAGE_KEYS.modoSetup, mode);
      } catch (e) { /* ignored */ }
      preserveSetup = true;
      kavelCleanupCombatState({ preservarSetup: true });
    });
  }

  function fullCleanup() { kavelCleanupCombatState({ preservarSetup: false }); }

  // One question, the leave protection's: the state is kept for the lobby to take up.
  function kavelVolverAlMenuDesdeCombate() {
    return guardedLeave('index.html', fullCleanup, 100);
  }

  // The tournament page opens on the active tournament: a fight of another one makes it active.
  function openFightTournament() {
    var S = global.KavelTournamentStore;
    var record = global.KavelMatchHandoff ? global.KavelMatchHandoff.read() : null;
    var id = record && record.tournamentId;
    if (S && id && S.getActiveId() !== id) S.switchTournament(id);
  }

  function volverALaLlave() {
    var free = isFreeFight();
    return guardedLeave(free ? 'index.html' : 'torneo.html', function () { if (!free) openFightTournament(); fullCleanup(); }, 100);
  }

  global.kavelCleanupCombatState = kavelCleanupCombatState;
  global.kavelCleanAndNavigate = function (target) { return guardedLeave(target, fullCleanup); };
  // Every navigation of the page goes through the leave protection.
  if (plainNavigate) global.kavelLeaveGuard = function (url) { return guardedLeave(url, null); };
  global.kavelVolverAMatchSetup = kavelVolverAMatchSetup;
  global.kavelVolverAlMenuDesdeCombate = kavelVolverAlMenuDesdeCombate;
  global.volverALaLlave = volverALaLlave;
  global.kavelMarkPreserveSetup = function () { preserveSetup = true; };
  global.kavelIsPreservingSetup = function () { return preserveSetup; };
})(window);
