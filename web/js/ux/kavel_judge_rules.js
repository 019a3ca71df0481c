/* KAVEL DORUN · cuántos jueces exige el combate.
 * Una sola regla para la barra de estado, el setup, el chequeo del evento y
 * la pantalla de combate. */
(function (global) {
  "use strict";

  var STORED_KEY = KAVEL_STORAGE_KEYS.requiredJudgesFix24;
  var MODE_KEY = KAVEL_STORAGE_KEYS.combatControlModeV14;

  function pageName() {
    var parts = String(global.location.pathname || "").split("/");
    return parts[parts.length - 1] || "index.html";
  }

  // 1 or 2, else null.
  function count(value) {
    if (value === null || value === undefined || value === "") return null;
    var n = Number(value);
    return n === 1 || n === 2 ? n : null;
  }

  function stored() {
    return count(global.KavelStorage.text("local", STORED_KEY));
  }

  function fromConfig(cfg) {
    if (!cfg || typeof cfg !== "object") return null;
    return count(cfg.mandosActivos) || count(cfg.coincidenciasRequeridas);
  }

  function parseState(match) {
    if (typeof match === "string") {
      try { return JSON.parse(match); } catch (_) { return null; }
    }
    return match && typeof match === "object" ? match : null;
  }

  function fromMatch(match) {
    var state = parseState(match);
    return state && state.rules ? count(state.rules.coincidencesRequired) : null;
  }

  // Judges the match requires, first rule that gives 1 or 2; 2 otherwise.
  // match: the live MatchState (object or JSON text) or null; page: defaults to this page.
  function required(match, page) {
    try {
      var p = page || pageName();
      if (p === "setup.html" || p === "diagnostico.html") {
        var first = stored() || fromConfig(global.CONFIG_HUD);
        if (first) return first;
      }
      var live = fromMatch(match);
      if (live) return live;
      if (p === "combate.html") {
        var combat = fromConfig(typeof global.configPelea === "object" ? global.configPelea : null);
        if (combat) return combat;
      }
      return stored() || 2;
    } catch (_) {
      return 2;
    }
  }

  // Operator-only control: the combat page's own reading when it is loaded,
  // else the stored mode (JSON "manual" or "judges").
  function manualMode() {
    try {
      if (typeof global.kavelV14IsManualMode === "function") return global.kavelV14IsManualMode() === true;
    } catch (_) { /* fall back to storage */ }
    try { return JSON.parse(global.localStorage.getItem(MODE_KEY)) === "manual"; } catch (_) { return false; }
  }

  // Required slots (0-based) with neither a connected device nor an active phone.
  function missing(requiredCount, input, mobile) {
    var assignments = input && Array.isArray(input.assignments) ? input.assignments : [];
    var phones = mobile && Array.isArray(mobile.judges) ? mobile.judges : [];
    var out = [];
    for (var j = 0; j < requiredCount; j++) {
      var device = assignments.some(function (a) { return a && Number(a.judge) === j && a.connected === true; });
      var phone = phones.some(function (r) { return r && Number(r.judge) === j && r.active === true; });
      if (!device && !phone) out.push(j);
    }
    return out;
  }

  global.KavelJudgeRules = Object.freeze({
    required: required,
    manualMode: manualMode,
    missing: missing,
    parseState: parseState
  });
})(window);
