// The criterion a best-of-three round was decided by, read from the state the
// engine keeps after the round: the copy of the round taken just before its
// resolution (`resolutionSnapshot`). Same order and texts as the engine.
(function (global) {
  'use strict';

  var TEXTS = {
    roundScore: 'PTF – Puntuación del round',
    spinning: 'SUP – Mayor puntuación por técnicas con giro',
    head: 'SUP – Mayor puntuación de cabeza',
    trunk: 'SUP – Mayor puntuación de tronco',
    punch: 'SUP – Mayor puntuación de puño',
    gamjeomPoints: 'SUP – Mayor puntuación obtenida por Gam-Jeom del oponente',
    pss: 'SUP – Mayor número de impactos registrados por PSS',
    pointGap: 'PTG – {n} puntos de diferencia en el round',
    gamjeomLimit: 'Round ganado – {n} Gam-Jeom del oponente'
  };

  var COUNTERS = global.kavelTechniqueKeys().concat(['gamjeomPoints', 'pssImpacts']);

  function num(v) { var n = Number(v); return Number.isFinite(n) ? n : 0; }

  // This round's technique counts of one side: current minus round start, at least 0.
  function roundCounts(snap, side) {
    var now = (snap[side] || {}).breakdown || {};
    var start = snap[side === 'rojo' ? 'roundStartBreakdownRojo' : 'roundStartBreakdownAzul'] || {};
    var out = {};
    COUNTERS.forEach(function (k) { out[k] = Math.max(0, num(now[k]) - num(start[k])); });
    return out;
  }

  // The superiority criteria in the engine's order: [value of a side, text].
  // Each count weighs its technique's points (the page core's technique table).
  function weighed(c, keys) {
    return keys.reduce(function (sum, k) { return sum + c[k] * global.KAVEL_TECHNIQUES[k].points; }, 0);
  }
  var CASCADE = [
    [function (c) { return weighed(c, ['petogiro', 'cascogiro']); }, 'spinning'],
    [function (c) { return weighed(c, ['casco', 'cascogiro']); }, 'head'],
    [function (c) { return weighed(c, ['peto', 'petogiro']); }, 'trunk'],
    [function (c) { return c.punio; }, 'punch'],
    [function (c) { return c.gamjeomPoints; }, 'gamjeomPoints'],
    [function (c) { return c.pssImpacts; }, 'pss']
  ];

  // The one superiority order: [side favoured, criterion] of two sides' counts of one round
  // (the technique counts, gamjeomPoints, pssImpacts), or null when all are even.
  function superiority(red, blue) {
    for (var i = 0; i < CASCADE.length; i += 1) {
      var a = num(CASCADE[i][0](red));
      var b = num(CASCADE[i][0](blue));
      if (a !== b) return [a > b ? 'rojo' : 'azul', CASCADE[i][1]];
    }
    return null;
  }

  // The engine's exemption from the point gap: a senior bout of a medal stage (a final or a
  // semi-final, by whole words) when the rules ask for it.
  var SENIOR = ['mayores', 'adultos', 'senior', 'adulto'];
  function medalStage(stage) {
    var w = String(stage || '').toLowerCase().split(/[^a-z0-9\u0080-\uffff]+/).filter(Boolean);
    var has = function (any) { return w.some(function (x) { return any.indexOf(x) >= 0; }); };
    for (var i = 0; i + 1 < w.length; i += 1) if (w[i] === 'semi' && w[i + 1] === 'final') return true;
    if (has(['semifinal', 'semifinales', 'semifinals'])) return true;
    if (has(['cuartos', 'quarterfinal', 'quarterfinals', 'octavos', 'dieciseisavos'])) return false;
    return has(['final', 'finales', 'finals']);
  }
  function pointGapExempt(ru) {
    return !!ru.pointGapSeniorMedalRoundExempt && SENIOR.indexOf(String(ru.ageDivision || '').toLowerCase()) >= 0 &&
      medalStage(ru.competitionStage);
  }

  // [side favoured, text] of a round snapshot, or null when it cannot be told. The engine
  // cuts a round short by the gam-jeom limit or the point gap whenever they are reached in
  // the fight, at 0:00 too (a gam-jeom decided after the time ran out).
  function decide(snap) {
    var ru = snap.rules || {};
    var red = num((snap.rojo || {}).score);
    var blue = num((snap.azul || {}).score);
    var max = num(ru.gamjeomMax);
    var gjRed = num((snap.rojo || {}).gamjeoms);
    var gjBlue = num((snap.azul || {}).gamjeoms);
    if (ru.gamjeomLimitEnabled && max > 0 && (gjRed >= max) !== (gjBlue >= max)) {
      return [gjRed >= max ? 'azul' : 'rojo', TEXTS.gamjeomLimit.replace('{n}', String(max))];
    }
    if (ru.pointGapEnabled && !pointGapExempt(ru) && red !== blue && Math.abs(red - blue) >= num(ru.pointGapPoints)) {
      return [red > blue ? 'rojo' : 'azul', TEXTS.pointGap.replace('{n}', String(num(ru.pointGapPoints)))];
    }
    if (num(snap.remainingMs) > 0) return null;
    if (red !== blue) return [red > blue ? 'rojo' : 'azul', TEXTS.roundScore];
    var won = superiority(roundCounts(snap, 'rojo'), roundCounts(snap, 'azul'));
    return won && [won[0], TEXTS[won[1]]];
  }

  // The criterion of the round the state's side has just won, or null.
  function of(state, side) {
    var snap = state && state.resolutionSnapshot;
    if (!snap || typeof snap !== 'object' || kavelIsTraditional((state.rules || {}).sistema)) return null;
    var d = decide(snap);
    return d && d[0] === side ? d[1] : null;
  }

  global.KavelRoundCriterion = { TEXTS: TEXTS, COUNTERS: COUNTERS, of: of, decide: decide, superiority: superiority };
})(typeof window !== 'undefined' ? window : globalThis);
