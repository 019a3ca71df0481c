// The unfinished match the runtime holds: whether there is one, its overview for
// the operator, the fight record rebuilt from its state, the way back to it and
// the question asked before a new match replaces it. Shared by the lobby and the
// combat page.
(function (global) {
  'use strict';

  var TEXTS = {
    cardKicker: 'COMBATE SIN TERMINAR',
    cardRound: 'ROUND {n}',
    cardGolden: 'PUNTO DE ORO',
    continueButton: 'CONTINUAR COMBATE',
    discardButton: 'DESCARTAR',
    askTitle: 'COMBATE SIN TERMINAR',
    askMessage: 'Hay un combate sin terminar: {overview}.\nPodés continuarlo o descartarlo para empezar uno nuevo.',
    discardedTitle: 'COMBATE DESCARTADO',
    discardedMessage: 'El combate sin terminar se descartó. No se archivó en el historial.'
  };

  var CONTINUE_QUERY = 'from=continuar';
  var SETUP_QUERY = 'from=setup';

  function parse(payload) {
    if (typeof payload === 'string') {
      try { return JSON.parse(payload); } catch (e) { return null; }
    }
    return payload && typeof payload === 'object' ? payload : null;
  }

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  // Something happened in the match beyond its set-up: the clock ran or was
  // corrected, a period began, a point, penalty or round was given.
  function hasChange(state) {
    if (!state) return false;
    var sides = [state.rojo || {}, state.azul || {}];
    return !!state.running || ['pelea', 'descanso', 'kyeshi'].indexOf(state.phase) >= 0 || Number(state.currentRound) > 1 ||
      sides.some(function (s) { return Number(s.score) || Number(s.gamjeoms) || Number(s.roundsWon); }) ||
      Number(state.remainingMs) !== Number((state.rules || {}).roundDurationMs);
  }

  // A match with a recorded change and no winner.
  function isUnfinished(state) {
    return !!state && Number(state.sequence) > 0 && !state.winner && state.phase !== 'finished' && hasChange(state);
  }

  // Only a match bootstrapped from a fight record can be taken up again.
  function canContinue(state) {
    return isUnfinished(state) && isPlainObject(state.sourceContext);
  }

  function sideView(state, side, fallback) {
    var s = (state && state[side]) || {};
    var name = typeof s.name === 'string' && s.name.trim() ? s.name : fallback;
    return { name: name, score: Number(s.score) || 0, gamjeoms: Number(s.gamjeoms) || 0, roundsWon: Number(s.roundsWon) || 0 };
  }

  function roundText(state) {
    var golden = Number(state.currentRound) === 4 && state.rules && kavelIsTraditional(state.rules.sistema);
    return golden ? TEXTS.cardGolden : TEXTS.cardRound.replace('{n}', String(Number(state.currentRound) || 1));
  }

  function overview(state) {
    var red = sideView(state, 'rojo', 'HONG');
    var blue = sideView(state, 'azul', 'CHONG');
    return { red: red, blue: blue, round: roundText(state),
      line: red.name + ' ' + red.score + ' - ' + blue.score + ' ' + blue.name + ' · ' + roundText(state) };
  }

  // The fight record of the state: the copy the engine kept when it was bootstrapped.
  function recordOf(state) {
    return canContinue(state) ? JSON.parse(JSON.stringify(state.sourceContext)) : null;
  }

  function go(url) {
    if (typeof global.kavelNavigate === 'function') global.kavelNavigate(url);
    else global.location.href = url;
  }

  // Writes the state's fight record for this window and opens the combat page on it.
  function continueMatch(state) {
    var record = recordOf(state);
    if (!record || !global.KavelMatchHandoff || !global.KavelMatchHandoff.write(record)) return false;
    try {
      global.sessionStorage.setItem(KAVEL_STORAGE_KEYS.modoSetup, record.keyLlave && record.keyLlave !== 'libre' ? 'llave' : 'libre');
    } catch (e) { /* ignored */ }
    go('combate.html?' + CONTINUE_QUERY + '&matchId=' + encodeURIComponent(record.matchId || '') + '&t=' + Date.now());
    return true;
  }

  function isContinueVisit() {
    try { return String(global.location.search || '').indexOf(CONTINUE_QUERY) >= 0; } catch (e) { return false; }
  }

  // Back from the set-up that kept this fight's id while its match was unfinished
  // (nothing changed there), and not a reload of that page.
  function isSetupReturn(record) {
    try {
      if (String(global.location.search || '').indexOf(SETUP_QUERY) < 0) return false;
      var perf = global.performance;
      var nav = perf && typeof perf.getEntriesByType === 'function' ? perf.getEntriesByType('navigation')[0] : null;
      if (nav && nav.type === 'reload') return false;
      var kept = global.KavelStorage.json('session', global.KavelMatchHandoff.KEPT_MATCH_KEY);
      return typeof kept === 'string' && kept !== '' && isPlainObject(record) && record.matchId === kept;
    } catch (e) { return false; }
  }

  // Asks before a new match replaces the unfinished one. Resolves "continue" or
  // "discard"; Enter, Escape and the default button keep the match, discarding
  // takes its own click.
  function ask(state) {
    var message = TEXTS.askMessage.replace('{overview}', overview(state).line);
    var D = global.KavelDialog;
    if (!D || typeof D.confirm !== 'function') return Promise.resolve('continue');
    return D.confirm(message, { title: TEXTS.askTitle, okText: TEXTS.discardButton, cancelText: TEXTS.continueButton, danger: true, changesFight: true })
      .then(function (discard) { return discard ? 'discard' : 'continue'; });
  }

  function tellDiscarded() {
    var D = global.KavelDialog;
    if (D && typeof D.alert === 'function') return D.alert(TEXTS.discardedMessage, { title: TEXTS.discardedTitle });
    return Promise.resolve(true);
  }

  global.KavelMatchRecovery = {
    TEXTS: TEXTS,
    parse: parse,
    hasChange: hasChange,
    isUnfinished: isUnfinished,
    canContinue: canContinue,
    overview: overview,
    recordOf: recordOf,
    continueMatch: continueMatch,
    isContinueVisit: isContinueVisit,
    isSetupReturn: isSetupReturn,
    ask: ask,
    tellDiscarded: tellDiscarded
  };
})(typeof window !== 'undefined' ? window : globalThis);
