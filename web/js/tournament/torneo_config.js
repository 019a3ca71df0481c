/* KAVEL DORUN · torneo: constantes de la aplicación y configuración por defecto. */
(function (global) {
  "use strict";

  global.KAVEL_TOURNAMENT_APP = global.KAVEL_APP || {
    name: "KAVEL DORUN",
    version: "1.0.0",
    storage: { atletas: KAVEL_APP.storage.atletas, progresoLlaves: KAVEL_APP.storage.progresoLlaves, config: KAVEL_APP.storage.config,
      activeMatchRules: KAVEL_APP.storage.activeMatchRules, maestros: KAVEL_APP.storage.maestros, precompetitivos: KAVEL_APP.storage.precompetitivos },
    legacyStorage: { atletas: KAVEL_APP.legacyStorage.atletas, progresoLlaves: KAVEL_APP.legacyStorage.progresoLlaves, config: KAVEL_APP.legacyStorage.config,
      activeMatchRules: KAVEL_APP.legacyStorage.activeMatchRules }
  };

  // Times and rules from the default match rules where they define them.
  var rules = global.KAVEL_DEFAULT_MATCH_RULES || {};
  function num(v, fallback) { return typeof v === "number" && isFinite(v) ? v : fallback; }
  global.KAVEL_DEFAULT_CONFIG = {
    rulesProfileId: rules.rulesProfileId || "WT_2026_BEST_OF_THREE",
    tiempoRound: num(rules.tiempoRound, 120),
    tiempoDescanso: num(rules.tiempoDescanso, 60),
    tiempoMedico: num(rules.tiempoMedico, 60),
    tiempoMedicoMax: num(rules.tiempoMedicoMax, 120),
    tiempoGolden: num(rules.tiempoGolden, 60),
    sistema: rules.sistema || "best3",
    mandosActivos: 2,
    coincidenciasRequeridas: 2,
    gamjeomLimiteActivo: rules.gamJeomActivo !== undefined ? rules.gamJeomActivo !== false : true,
    gamjeomMax: num(rules.gamJeomMax, 5),
    pointGapActivo: rules.pointGapActivo !== undefined ? rules.pointGapActivo !== false : true,
    pointGapPts: num(rules.pointGapPuntos, 15),
    pointGapSeniorMedalRoundExempt: true,
    ageDivision: "open",
    competitionStage: "preliminary",
    paisRojo: rules.paisRojo || "ar",
    paisAzul: rules.paisAzul || "br"
  };

  global.KAVEL_BELTS = ["Blanco (10° Gup)", "Amarillo (9°-7° Gup)", "Verde (6°-4° Gup)", "Rojo (3°-1° Gup)", "Negro (Danes)"];
})(window);
