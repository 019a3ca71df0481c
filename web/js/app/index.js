/* KAVEL DORUN · acciones del lobby. */
(function () {
  "use strict";

  var SESSION_KEYS = [
    "kavel_active_match_rules",
    "orlem_active_match_rules",
    "activeMatchRules",
    "kavel_bracket_fight_payload"
  ];
  var LOCAL_KEYS = [
    "kavel_active_match",
    "orlem_active_match",
    "kavel_last_bracket_match",
    "kavel_match_actual",
    "kavel_torneo_match_actual",
    "kavel_bracket_fight_payload",
    "kavel_dorun_match_from_bracket",
    "kavel_pending_bracket_match"
  ];
  var FREE_SETUP_URL = "setup.html?modo=libre";

  function removeAll(storageName, keys) {
    keys.forEach(function (key) {
      try {
        window[storageName].removeItem(key);
      } catch (err) {
        console.warn("[KAVEL DORUN] No se pudo borrar " + key, err);
      }
    });
  }

  function limpiarPeleaActivaCompleta() {
    removeAll("sessionStorage", SESSION_KEYS);
    removeAll("localStorage", LOCAL_KEYS);
    if (typeof window.kavelClearActiveMatch === "function") window.kavelClearActiveMatch();
  }

  function go(url) {
    if (typeof window.kavelNavigate === "function") window.kavelNavigate(url);
    else window.location.href = url;
  }

  window.limpiarPeleaActivaCompleta = limpiarPeleaActivaCompleta;

  window.iniciarCombateLibre = function () {
    try {
      limpiarPeleaActivaCompleta();
      window.sessionStorage.setItem("kavel_modo_setup", "libre");
    } catch (err) {
      console.warn("[KAVEL DORUN] Preparación de combate libre incompleta", err);
    }
    go(FREE_SETUP_URL);
  };

})();
