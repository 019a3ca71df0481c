// Page globals of the combat screen: the fight record and the mirror of the match.
var r = (function () {
  var rec = window.KavelMatchHandoff ? window.KavelMatchHandoff.read() : null;
  return rec || {};
})();

var configPelea = (function () {
  var merged = Object.assign({}, KAVEL_DEFAULT_MATCH, r);
  if (typeof window.kavelNormalizeMatchRules === 'function') {
    try { return window.kavelNormalizeMatchRules(merged); } catch (e) { console.warn('[KAVEL DORUN] Reglas', e); }
  }
  merged.mandosActivos = Math.min(2, Math.max(1, Number(merged.mandosActivos) || 2));
  merged.coincidenciasRequeridas = Math.min(merged.mandosActivos, Math.max(1, Number(merged.coincidenciasRequeridas) || merged.mandosActivos));
  merged.sistema = kavelNormalizeSistema(merged.sistema);
  return merged;
})();

var REGLAS_FIJAS = {
  pointGapHabilitado: configPelea.pointGapActivo === true || configPelea.pointGapActivo === 'true',
  gamjeomLimiteHabilitado: configPelea.gamjeomLimiteActivo === true || configPelea.gamjeomLimiteActivo === 'true'
};

function kavelLadoVacio() {
  var side = { puntos: 0, gamjeoms: 0, roundsGanados: 0, gamjeomPoints: 0, pssImpactos: 0 };
  kavelTechniqueKeys().forEach(function (k) { side[k] = 0; });
  return side;
}

var combate = { rojo: kavelLadoVacio(), azul: kavelLadoVacio() };
var colaDeVotos = [];
var fase = 'pelea';
var roundActual = 1;
var tiempoRestante = Number(configPelea.tiempoRound) || 120;
var corriendo = false;
var intervalo = null;
var ganadorDelCombate = null;
var tiempoPeleaGuardado = 0;
var botonesPulsadosMando = { 0: {}, 1: {}, 2: {}, 3: {} };
// Remaining milliseconds of the running period as last known (tenths of the clock).
var kavelRestanteMs = tiempoRestante * 1000;
