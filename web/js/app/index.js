/* KAVEL DORUN · acciones del lobby. */
(function () {
  "use strict";

  var SESSION_KEYS = [
    KAVEL_APP.storage.activeMatchRules,
    KAVEL_APP.legacyStorage.activeMatchRules,
    KAVEL_STORAGE_KEYS.activeMatchRulesAlias,
    KAVEL_STORAGE_KEYS.bracketFightPayload
  ];
  var LOCAL_KEYS = [
    KAVEL_APP.storage.activeMatch,
    KAVEL_APP.legacyStorage.activeMatch,
    KAVEL_STORAGE_KEYS.lastBracketMatch,
    KAVEL_STORAGE_KEYS.matchActual,
    KAVEL_STORAGE_KEYS.torneoMatchActual,
    KAVEL_STORAGE_KEYS.bracketFightPayload,
    KAVEL_STORAGE_KEYS.dorunMatchFromBracket,
    KAVEL_STORAGE_KEYS.pendingBracketMatch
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

  function abrirSetupLibre() {
    try {
      limpiarPeleaActivaCompleta();
      window.sessionStorage.setItem(KAVEL_STORAGE_KEYS.modoSetup, "libre");
    } catch (err) {
      console.warn("[KAVEL DORUN] Preparación de combate libre incompleta", err);
    }
    go(FREE_SETUP_URL);
  }

  function native() {
    var N = window.KavelNative;
    return N && N.available && typeof N.invoke === "function" ? N : null;
  }

  // The runtime's match when it is unfinished, else null (also without the shell).
  function unfinishedMatch() {
    var N = native();
    var R = window.KavelMatchRecovery;
    if (!N || !R) return Promise.resolve(null);
    return N.invoke("kavel_get_state").then(function (raw) {
      var state = R.parse(raw);
      return R.isUnfinished(state) ? state : null;
    }, function (err) {
      console.warn("[KAVEL DORUN] Estado del combate no disponible", err);
      return null;
    });
  }

  function setText(id, value) {
    var node = document.getElementById(id);
    if (node) node.textContent = value;
  }

  // The card of the unfinished match: names, score and round from the state.
  function mostrarCombatePendiente(state) {
    var card = document.getElementById("kavel-combate-pendiente");
    if (!card) return;
    var R = window.KavelMatchRecovery;
    if (!state || !R.canContinue(state)) {
      card.hidden = true;
      return;
    }
    var view = R.overview(state);
    setText("pendiente-nombre-rojo", view.red.name);
    setText("pendiente-puntos-rojo", String(view.red.score));
    setText("pendiente-nombre-azul", view.blue.name);
    setText("pendiente-puntos-azul", String(view.blue.score));
    setText("pendiente-round", view.round);
    card.hidden = false;
  }

  window.kavelContinuarCombatePendiente = function () {
    return unfinishedMatch().then(function (state) {
      if (state && window.KavelMatchRecovery.continueMatch(state)) return true;
      mostrarCombatePendiente(state);
      return false;
    });
  };

  // A new match never replaces an unfinished one without asking: continue it,
  // or discard it (a fresh match in the runtime; nothing is archived).
  window.iniciarCombateLibre = function () {
    var N = native();
    if (!N) {
      abrirSetupLibre();
      return Promise.resolve(true);
    }
    var R = window.KavelMatchRecovery;
    return unfinishedMatch().then(function (state) {
      if (!state) return abrirSetupLibre();
      return R.ask(state).then(function (choice) {
        if (choice === "continue") {
          if (!R.continueMatch(state)) mostrarCombatePendiente(state);
          return false;
        }
        return N.invoke("kavel_new_match", { config: {} }).then(function () {
          mostrarCombatePendiente(null);
          return R.tellDiscarded().then(abrirSetupLibre);
        }, function (err) {
          console.error("[KAVEL DORUN] No se pudo descartar el combate", err);
          return false;
        });
      });
    }).then(function () { return true; }, function (err) {
      console.warn("[KAVEL DORUN] Inicio de combate libre", err);
      abrirSetupLibre();
      return true;
    });
  };

  function iniciarLobby() {
    var b = document.getElementById("btn-continuar-combate");
    if (b) b.addEventListener("click", function () { window.kavelContinuarCombatePendiente(); });
    unfinishedMatch().then(mostrarCombatePendiente);
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", iniciarLobby);
  else iniciarLobby();

})();
