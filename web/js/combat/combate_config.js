// Combat configuration shared with the public scoreboard: application constants
// and the default fight rules.
var KAVEL_ENGINE_APP = (typeof window !== 'undefined' && window.KAVEL_APP) ? window.KAVEL_APP : {
  name: 'KAVEL DORUN',
  version: '1.0.0',
  channels: { main: 'kavel_transmision', legacy: 'orlem_transmision' },
  storage: { progresoLlaves: KAVEL_APP.storage.progresoLlaves, activeMatchRules: KAVEL_APP.storage.activeMatchRules },
  legacyStorage: { progresoLlaves: KAVEL_APP.legacyStorage.progresoLlaves, activeMatchRules: KAVEL_APP.legacyStorage.activeMatchRules }
};

var KAVEL_DEFAULT_MATCH = (function () {
  var d = (typeof window !== 'undefined' && window.KAVEL_DEFAULT_MATCH_RULES) || {};
  function pick(value, fallback) { return value !== undefined && value !== null ? value : fallback; }
  function flag(value) { return value !== false; }
  return {
    tiempoRound: pick(d.tiempoRound, 120),
    tiempoDescanso: pick(d.tiempoDescanso, 60),
    tiempoMedico: pick(d.tiempoMedico, 60),
    tiempoMedicoMax: pick(d.tiempoMedicoMax, 120),
    tiempoGolden: pick(d.tiempoGolden, 60),
    sistema: pick(d.sistema, 'best3'),
    mandosActivos: 2,
    coincidenciasRequeridas: 2,
    gamjeomLimiteActivo: flag(d.gamJeomActivo),
    gamjeomMax: pick(d.gamJeomMax, 5),
    pointGapActivo: flag(d.pointGapActivo),
    pointGapPts: pick(d.pointGapPuntos, 15),
    nombreRojo: 'HONG', clubRojo: 'CLUB', rankRojo: 'SEED', paisRojo: pick(d.paisRojo, 'ar'),
    nombreAzul: 'CHONG', clubAzul: 'CLUB', rankAzul: 'SEED', paisAzul: pick(d.paisAzul, 'br'),
    rulesProfileId: pick(d.rulesProfileId, 'WT_2026_BEST_OF_THREE'),
    rulePackId: pick(d.rulePackId, 'WT-KYORUGI-2026-06-01'),
    rulePackEffectiveDate: pick(d.rulePackEffectiveDate, '2026-06-01'),
    rulePackSource: pick(d.rulePackSource, 'World Taekwondo Competition Rules & Interpretation'),
    passiveLast10DoublePoint: flag(d.passiveLast10DoublePoint),
    competitionStage: pick(d.competitionStage, 'preliminary'),
    ageDivision: pick(d.ageDivision, 'open'),
    pointGapSeniorMedalRoundExempt: flag(d.pointGapSeniorMedalRoundExempt),
    categoria: pick(d.categoria, 'SENIOR M -54 Kg'),
    keyLlave: 'libre',
    matchId: null, idRojo: null, idAzul: null
  };
})();
