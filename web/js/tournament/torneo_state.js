/* KAVEL DORUN · torneo: globales de la página a partir de las claves planas. */
(function (global) {
  "use strict";

  global.kavelMigrateTournamentStorage();

  function list(key, twin) {
    var v = global.kavelLocalRead(key, null);
    if ((v === null || v === undefined) && twin) v = global.kavelLocalRead(twin, null);
    return Array.isArray(v) ? v : [];
  }
  function object(key, twin) {
    var v = global.kavelLocalRead(key, null);
    if ((v === null || v === undefined) && twin) v = global.kavelLocalRead(twin, null);
    return v && typeof v === "object" && !Array.isArray(v) ? v : {};
  }

  // Reads the active tournament's globals from the flat keys: at load, and again when the page
  // shows another tournament without reloading.
  function loadTournamentState() {
    var atletas = list(KAVEL_APP.storage.atletas, KAVEL_APP.legacyStorage.atletas);
    var changed = false;
    atletas.forEach(function (a) { if (global.kavelMigrateAthleteCategory(a)) changed = true; });
    if (changed) global.kavelLocalWrite(KAVEL_APP.storage.atletas, atletas);

    global.DB_ATLETAS = atletas;
    global.DB_MAESTROS = list(KAVEL_APP.storage.maestros);
    global.DB_PRECOMPETITIVOS = list(KAVEL_APP.storage.precompetitivos);
    global.PROGRESO_LLAVES = object(KAVEL_APP.storage.progresoLlaves, KAVEL_APP.legacyStorage.progresoLlaves);
    global.CONFIG_HUD = Object.assign({}, global.KAVEL_DEFAULT_CONFIG, object(KAVEL_APP.storage.config, KAVEL_APP.legacyStorage.config));
    global.poolParaOrdenar = [];
  }
  loadTournamentState();
  global.kavelLoadTournamentState = loadTournamentState;
  if (global.kavelLocalRead(KAVEL_STORAGE_KEYS.pointGapDefaultOffMigrated, null) !== true) {
    global.CONFIG_HUD.pointGapActivo = global.KAVEL_DEFAULT_CONFIG.pointGapActivo;
    global.kavelLocalWrite(KAVEL_APP.storage.config, global.CONFIG_HUD);
    global.kavelLocalWrite(KAVEL_STORAGE_KEYS.pointGapDefaultOffMigrated, true);
  }

  global.filtroCinturonActual = "Negro (Danes)";
  global.filtroPesoActual = "SENIOR M -54 Kg";
  global.matchABorrar = { key: null, id: null, r: null, a: null, mode: "DROP_RED", reason: "NO_SE_PRESENTA" };
  global.KAVEL_BRACKET_DROP_REASON_LABELS = {
    NO_SE_PRESENTA: "NO SE PRESENTÓ",
    NO_DA_PESAJE: "NO DIO EL PESAJE",
    DESISTE: "DESISTIÓ",
    DESCALIFICADO: "DESCALIFICADO",
    OTRO: "BAJA MANUAL"
  };
})(window);
