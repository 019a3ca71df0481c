/* KAVEL DORUN · resumen plegable de tiempos y reglas del armado de pelea. */
(function () {
  "use strict";

  var TEXT = {
    custom: "PELEA PERSONALIZADA",
    official: "TIEMPOS Y REGLAS WT",
    open: "DESPLEGAR",
    close: "OCULTAR"
  };
  var RETRY_MS = 80;
  var GIVE_UP_MS = 15000;

  function byId(id) {
    return document.getElementById(id);
  }

  function two(id) {
    var node = byId(id);
    var n = node ? parseInt(String(node.value).trim(), 10) : NaN;
    var v = isFinite(n) && n >= 0 ? n : 0;
    return (v < 10 ? "0" : "") + v;
  }

  function count(id, fallback) {
    var node = byId(id);
    var n = node ? parseInt(String(node.value).trim(), 10) : NaN;
    return isFinite(n) && n > 0 ? n : fallback;
  }

  function isCustom() {
    var select = byId("cfg-rules-profile");
    var hud = window.CONFIG_HUD;
    return (select && select.value === "CUSTOM") || (!!hud && hud.rulesProfileId === "CUSTOM");
  }

  function summaryLine() {
    return "Round " + two("lbl-min") + ":" + two("lbl-seg") +
      " · Descanso " + two("lbl-desc-min") + ":" + two("lbl-desc-seg") +
      " · Kye-Shi " + two("lbl-med-min") + ":" + two("lbl-med-seg") +
      " · GJ " + count("lbl-gj-max", 5) + " · PTG " + count("lbl-pg-pts", 15);
  }

  // The fold the setup UX layer builds around the rules grid.
  function findFold() {
    var marked = document.querySelector("[data-kavel-advanced-rules]");
    if (marked) return marked;
    var grid = byId("grid-reglas");
    return grid && grid.closest ? grid.closest("details") : null;
  }

  function mount(fold) {
    if (fold.__kavelCompact) return fold.__kavelCompact;
    fold.classList.add("kavel-rules-compact");
    var head = document.createElement("button");
    head.type = "button";
    head.className = "kavel-rules-compact-head";
    var title = document.createElement("span");
    title.className = "kavel-rules-compact-title";
    var line = document.createElement("span");
    line.className = "kavel-rules-compact-line";
    var toggle = document.createElement("span");
    toggle.className = "kavel-rules-compact-toggle";
    head.appendChild(title);
    head.appendChild(line);
    head.appendChild(toggle);
    var isDetails = fold.tagName === "DETAILS";
    var summary = isDetails ? fold.querySelector("summary") : null;
    if (summary) {
      while (summary.firstChild) summary.removeChild(summary.firstChild);
      summary.appendChild(head);
    } else {
      fold.insertBefore(head, fold.firstChild);
    }
    var opened = function () {
      return isDetails ? fold.open : fold.classList.contains("is-open");
    };
    var redraw = function () {
      title.textContent = isCustom() ? TEXT.custom : TEXT.official;
      line.textContent = summaryLine();
      toggle.textContent = opened() ? TEXT.close : TEXT.open;
      fold.classList.toggle("is-custom", isCustom());
    };
    head.addEventListener("click", function (ev) {
      ev.preventDefault();
      if (isDetails) fold.open = !fold.open;
      else fold.classList.toggle("is-open");
      redraw();
    });
    if (isDetails) fold.addEventListener("toggle", redraw);
    var later = function () {
      setTimeout(redraw, 0);
    };
    fold.addEventListener("input", later);
    fold.addEventListener("change", later);
    fold.addEventListener("click", function (ev) {
      if (!head.contains(ev.target)) later();
    });
    window.addEventListener("kavel:custom-rules-updated", later);
    fold.__kavelCompact = { redraw: redraw };
    redraw();
    return fold.__kavelCompact;
  }

  var waited = 0;
  function attempt() {
    var fold = findFold();
    if (fold) {
      mount(fold);
      return;
    }
    waited += RETRY_MS;
    if (waited < GIVE_UP_MS) setTimeout(attempt, RETRY_MS);
  }

  window.kavelRulesCompactRefresh = function () {
    var fold = findFold();
    if (fold) mount(fold).redraw();
  };

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", attempt);
  else attempt();
})();
