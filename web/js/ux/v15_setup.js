/* KAVEL DORUN · capa UX del armado de pelea: pasos numerados, reglas
 * avanzadas plegadas, perfil por defecto del combate rápido y el dock inferior. */
(function (global) {
  "use strict";

  var doc = global.document;
  var TEXT = {
    competitors: "COMPETIDORES",
    rules: "REGLAMENTO",
    advanced: "⚙ AJUSTES AVANZADOS DEL COMBATE",
    advancedNote: "Modificar sólo si el evento lo requiere",
    step3: "3",
    teams: "EQUIPOS",
    oneJudge: " · 1 JUEZ CONFIGURADO",
    tvReady: "TV LISTA",
    tvOptional: "TV OPCIONAL",
    testPads: "🎮 PROBAR MANDOS",
    padQr: "📱 QR MANDO",
    tv: "📺 TV",
    start: "▶ INICIAR COMBATE"
  };
  var GREEN = "#22d38a";
  var AMBER = "#ffad32";
  var PROFILES = ["WT_2026_BEST_OF_THREE", "WT_2026_TRADITIONAL"];

  function readLocal(key) { return global.KavelStorage.text("local", key); }

  function numberHeading(card, n, title) {
    var h = card && card.querySelector(".card-title, h2");
    if (!h || h.dataset.v15Step) return;
    h.dataset.v15Step = String(n);
    while (h.firstChild) h.removeChild(h.firstChild);
    var num = doc.createElement("span");
    num.className = "kavel-v15-step-no";
    num.textContent = String(n);
    h.appendChild(num);
    h.appendChild(doc.createTextNode(title));
  }

  function foldRules(ux, card) {
    if (!card || card.querySelector("[data-kavel-advanced-rules]")) return;
    var grid = doc.getElementById("grid-reglas");
    var bar = doc.getElementById("wt-profile-bar");
    if (bar && !bar.parentNode.classList.contains("kavel-v15-rules-summary")) {
      var summary = ux.el("div", "kavel-v15-rules-summary");
      bar.parentNode.insertBefore(summary, bar);
      summary.appendChild(bar);
    }
    if (!grid) return;
    var fold = ux.el("details", "kavel-v15-advanced");
    fold.setAttribute("data-kavel-advanced-rules", "");
    fold.appendChild(ux.el("summary", "", TEXT.advanced));
    fold.appendChild(ux.el("p", "kavel-v15-advanced-note", TEXT.advancedNote));
    grid.parentNode.insertBefore(fold, grid);
    fold.appendChild(grid);
  }

  function applyDefaultProfile() {
    var q = new global.URLSearchParams(global.location.search);
    if (q.get("modo") !== "libre" || q.get("retorno") === "combate") return;
    if (readLocal(KAVEL_STORAGE_KEYS.setupLockEnabledV220) === "1") return;
    var profile = readLocal(KAVEL_STORAGE_KEYS.v15DefaultRulesProfile);
    if (PROFILES.indexOf(profile) === -1) return;
    global.setTimeout(function () {
      if (typeof global.kavelApplyWt2026RulesProfile === "function") global.kavelApplyWt2026RulesProfile(profile, { save: false });
    }, 180);
  }

  function button(ux, label, cls, onClick) {
    var b = ux.el("button", cls, label);
    b.type = "button";
    if (onClick) b.addEventListener("click", onClick);
    return b;
  }

  function openDisplay(ux) {
    var opened = typeof global.kavelOpenPublicDisplay === "function"
      ? Promise.resolve().then(function () { return global.kavelOpenPublicDisplay(); })
      : ux.native ? ux.native.openWindow("public-display", "vista-publico.html", false) : Promise.resolve();
    return Promise.resolve(opened).catch(function (err) { console.warn("[KAVEL DORUN] Pantalla pública", err); });
  }

  function startMatch() {
    if (typeof global.guardarYComenzar === "function") global.guardarYComenzar();
  }

  // The page's own action row becomes the dock (its buttons keep their handlers);
  // without one the dock is built from scratch.
  function buildDock(ux) {
    if (doc.getElementById("kavel-v15-dock")) return;
    var refreshSoon = function () { global.setTimeout(ux.refreshSystemState, 300); };
    var row = doc.querySelector(".setup-actions");
    var dock = row || ux.el("div");
    dock.id = "kavel-v15-dock";
    dock.classList.add("kavel-v15-dock");
    var line = ux.el("div", "kavel-v15-dock-line");
    line.id = "kavel-v15-dock-line";
    dock.insertBefore(line, dock.firstChild);
    var qr = button(ux, TEXT.padQr, row ? "btn-accion btn-secundario" : "kavel-v15-btn", function () { ux.openMobileControllerQr(); });
    if (row) {
      var labels = { diagnostico: TEXT.testPads, tv: TEXT.tv, iniciar: TEXT.start };
      Object.keys(labels).forEach(function (action) {
        var b = row.querySelector('[data-action="' + action + '"]');
        if (b) b.textContent = labels[action];
      });
      var tv = row.querySelector('[data-action="tv"]');
      row.insertBefore(qr, tv || null);
      row.addEventListener("click", function (ev) {
        var b = ev.target && ev.target.closest ? ev.target.closest("[data-action]") : null;
        if (!b) return;
        var action = b.getAttribute("data-action");
        if (action === "diagnostico") {
          ev.preventDefault();
          ev.stopPropagation();
          ux.navigate("diagnostico.html?return=setup");
        } else if (action === "tv") {
          refreshSoon();
        }
      }, true);
    } else {
      dock.appendChild(button(ux, TEXT.testPads, "kavel-v15-btn", function () { ux.navigate("diagnostico.html?return=setup"); }));
      dock.appendChild(qr);
      dock.appendChild(button(ux, TEXT.tv, "kavel-v15-btn", function () { openDisplay(ux).then(refreshSoon); }));
      dock.appendChild(button(ux, TEXT.start, "kavel-v15-btn kavel-v15-btn-primary", startMatch));
      doc.body.appendChild(dock);
    }
    doc.body.classList.add("kavel-v15-has-dock");
    ux.onRedraw(drawDock);
  }

  function drawDock(ux) {
    var line = doc.getElementById("kavel-v15-dock-line");
    if (!line) return;
    var one = ux.requiredJudges() === 1;
    var j1 = ux.judgeStatus(0);
    var j2 = one ? null : ux.judgeStatus(1);
    var judges = one ? j1.text + TEXT.oneJudge : j1.text + " · " + j2.text;
    var ready = j1.state === "ok" && (one || j2.state === "ok");
    while (line.firstChild) line.removeChild(line.firstChild);
    line.appendChild(ux.el("span", "kavel-v15-step-no", TEXT.step3));
    line.appendChild(ux.el("b", "", TEXT.teams));
    line.appendChild(doc.createTextNode(" · " + judges + " · " + (ux.view.tvOpen ? TEXT.tvReady : TEXT.tvOptional)));
    line.style.color = ready ? GREEN : AMBER;
    line.setAttribute("data-ready", ready ? "1" : "0");
  }

  var parts = global.KavelV15Parts = global.KavelV15Parts || [];
  parts.push(function (ux) {
    if (ux.page !== "setup.html") return;
    var cards = doc.querySelectorAll(".setup-card");
    numberHeading(cards[0], 1, TEXT.competitors);
    numberHeading(cards[1], 2, TEXT.rules);
    foldRules(ux, cards[1]);
    applyDefaultProfile();
    buildDock(ux);
  });
})(window);
