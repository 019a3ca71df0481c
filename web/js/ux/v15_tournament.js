/* KAVEL DORUN · capa UX de la página de torneo: pestañas, cajón de
 * herramientas, acceso desde el celular con su cola de pesajes, listas de
 * combates y resultados, y botones de mantener presionado. */
(function (global) {
  "use strict";

  var doc = global.document;
  var TAB_KEY = KAVEL_STORAGE_KEYS.v15TournamentTab;
  var TABS = ["competitors", "bracket", "matches", "results"];
  var TEXT = {
    tabs: { competitors: "1 · COMPETIDORES", bracket: "2 · LLAVE", matches: "3 · COMBATES", results: "4 · RESULTADOS" },
    tools: "⋯ HERRAMIENTAS",
    toolsTitle: "HERRAMIENTAS DEL TORNEO",
    boxes: "BOXES",
    boxesTitle: "Cantidad mínima de lugares para completar manualmente",
    competitorsCard: "COMPETIDORES / PESAJE",
    phoneTitle: "📱 CARGA / PESAJE DESDE CELULAR",
    phoneQrLabel: "ESCANEÁ PARA CARGAR / PESAR",
    phoneOpen: "ABRIR EN EL CELULAR",
    phoneNote: "El teléfono y la PC deben estar en la misma red Wi-Fi. También podés copiar la dirección manualmente.",
    preparing: "Preparando red local...",
    copy: "COPIAR",
    matchesCard: "COMBATES DE LA LLAVE ACTIVA",
    resultsCard: "RESULTADOS",
    red: "HONG",
    blue: "CHONG",
    waitingRival: "ESPERANDO RIVAL",
    fight: "COMBATE ",
    prepare: "PREPARAR COMBATE",
    finished: "FINALIZADO",
    noFights: "Generá una llave para ver los cruces.",
    winner: "GANADOR",
    resultSaved: "RESULTADO REGISTRADO",
    final: "FINAL",
    noResults: "Los resultados aparecerán acá.",
    athlete: "ATLETA",
    noCategory: "SIN CATEGORÍA",
    noWeight: "SIN PESAJE",
    pendingWeigh: "PENDIENTE_PESAJE",
    review: "REVISAR / EDITAR",
    accept: "ACEPTAR DIRECTAMENTE",
    emptyQueue: "Esperando envíos desde el celular…",
    noClub: "Para aceptar directamente falta CLUB / ACADEMIA. KAVEL lo pasará a revisión para que completes el dato.",
    noBelt: "Para aceptar directamente falta CINTURÓN. KAVEL lo pasará a revisión.",
    idMismatch: "El competidor que indicó el celular no coincide en nombre y club. KAVEL lo pasará a revisión.",
    validating: "VALIDANDO…",
    reviewOnPc: "REVISAR EN PC",
    weighFailed: "No se pudo aplicar el pesaje al competidor existente.",
    weighUpdated: "PESAJE ACTUALIZADO ✓",
    alreadyIn: "YA INSCRIPTO ✓",
    accepted: "ACEPTADO ✓",
    inReview: "EN REVISIÓN",
    holdReset: "MANTENER 2 SEG · REINICIAR LLAVE",
    holdDelete: "MANTENER 2 SEG · ELIMINAR",
    holdPurge: "MANTENER 2 SEG · BORRAR TODO",
    purgeTitle: "⚠ ELIMINAR DATOS DEL TORNEO",
    purgeText: "Se eliminarán competidores y resultados locales del torneo. Esta acción no se puede deshacer."
  };

  function Q() { return global.KavelWeighInQueue; }
  function byId(id) { return doc.getElementById(id); }
  function upper(v) { return typeof v === "string" ? v.trim().toUpperCase() : ""; }
  function athletes() { return Array.isArray(global.DB_ATLETAS) ? global.DB_ATLETAS : []; }
  function clean(label) { return global.kavelCleanDisplayCategory ? global.kavelCleanDisplayCategory(label) : label; }
  function alertText(message) {
    if (global.KavelDialog && typeof global.KavelDialog.alert === "function") global.KavelDialog.alert(message);
  }

  // ---------------------------------------------------------------- the phone's record

  function entryName(e) { return e.nombre || e.name || ""; }
  function entryCategory(e) { return e.peso || e.categoryValue || ""; }
  function entryWeight(e) {
    var w = typeof e.pesoOficialKg === "number" ? e.pesoOficialKg : e.weightKg;
    return typeof w === "number" && w > 0 ? w : null;
  }
  function entryHeight(e) { return typeof e.alturaCm === "number" ? e.alturaCm : typeof e.heightCm === "number" ? e.heightCm : null; }

  // Name and club as the imports compare them: a phone keyboard often types no accents.
  function same(x, y) { var n = global.KavelImportFields.normalize; return n(x) === n(y); }
  function sameAthlete(a, e, withCategory) {
    if (!a || !same(a.nombre, entryName(e)) || !same(a.club, e.club)) return false;
    var cat = entryCategory(e);
    return !withCategory || !cat || a.peso === cat;
  }

  // {athlete} when registered, {athlete: null} when not, {review: true} for an id that does not match.
  function findRegistered(e) {
    if (e.competitorId) {
      var byIdMatch = athletes().filter(function (a) { return a && a.id === e.competitorId; })[0];
      return byIdMatch && sameAthlete(byIdMatch, e, false) ? { athlete: byIdMatch } : { review: true };
    }
    if (!upper(entryName(e)) || !upper(e.club)) return { athlete: null };
    return { athlete: athletes().filter(function (a) { return sameAthlete(a, e, true); })[0] || null };
  }

  function setField(id, value) {
    var n = byId(id);
    if (!n || value === undefined || value === null) return;
    if (n.type === "checkbox") n.checked = value === true;
    else if (n.tagName === "SELECT" && typeof global.kavelSelectOption === "function") global.kavelSelectOption(n, String(value));
    else n.value = String(value);
    n.dispatchEvent(new global.Event("change", { bubbles: true }));
  }

  function fillForm(e) {
    if (typeof global.cancelarEdicionAtleta === "function") global.cancelarEdicionAtleta();
    setField("torn-nombre", entryName(e));
    setField("torn-club", e.club || "");
    setField("torn-cinturon", e.cinturon || "Negro (Danes)");
    setField("torn-categoria-principal", e.categoriaPrincipal || "ADULTOS");
    setField("torn-subcategoria-adultos", e.subcategoriaAdultos || "SENIOR");
    if (global.KavelCategoryStructure && typeof global.KavelCategoryStructure.sync === "function") {
      try { global.KavelCategoryStructure.sync("torn", { preserveWeight: true }); } catch (err) { console.warn("[KAVEL DORUN] Categoría", err); }
    }
    setField("torn-sexo", e.sexo || e.sex || "M");
    setField("torn-fecha-nacimiento", e.fechaNacimiento || e.birthDate || "");
    setField("torn-ano-evento", e.anoEvento || e.eventYear || new Date().getFullYear());
    var w = typeof e.pesoOficialKg === "number" ? e.pesoOficialKg : e.weightKg;
    setField("torn-peso-oficial", typeof w === "number" ? w : "");
    var h = entryHeight(e);
    setField("torn-altura", h === null ? "" : h);
    setField("torn-perfil-categoria", e.perfilCategoria || e.profileId || "WT_SENIOR_8");
    setField("torn-compensacion-100g", e.compensacion100g === true);
    if (entryCategory(e)) setField("torn-peso", entryCategory(e));
    // Any other field of the one list the phone sent, into the form's input for it.
    global.KavelAthleteFields.toForm(byId("panel-registro"), e);
    if (typeof global.kavelWt2026UpdateTournamentValidation === "function") {
      try { global.kavelWt2026UpdateTournamentValidation(); } catch (err) { console.warn("[KAVEL DORUN] Validación", err); }
    }
  }

  // The form may live in the roll layer's modal: open it before scrolling to the name.
  function focusName() {
    var roster = global.KavelV29Roster;
    if (roster && typeof roster.openCompetitor === "function") roster.openCompetitor();
    var n = byId("torn-nombre");
    if (n && typeof n.scrollIntoView === "function") n.scrollIntoView({ block: "center" });
  }

  // The entry the registration form holds. It stays in the queue, marked, until the form
  // is saved (then it goes, once) or let go unsaved (then it is an ordinary entry again):
  // a reload or a tournament switch before the save loses nothing the phone was told the
  // PC has.
  var reviewing = null;
  function formLetGo(ev) {
    var id = reviewing;
    if (id === null) return;
    reviewing = null;
    if (ev && ev.detail && ev.detail.savedId) Q().remove(id);
    renderWeighQueue();
  }
  function holdInForm(e) {
    fillForm(e);
    reviewing = e.requestId;
  }

  function reviewWeigh(requestId) {
    var e = Q().find(requestId);
    if (!e) return false;
    holdInForm(e);
    renderWeighQueue();
    setTournamentTab("competitors");
    focusName();
    return true;
  }

  function setButton(button, text, disabled) {
    if (!button) return;
    button.textContent = text;
    button.disabled = disabled;
  }

  function directAcceptWeigh(requestId, button) {
    var e = Q().find(requestId);
    if (!e) return Promise.resolve(false);
    if (!upper(e.club)) { alertText(TEXT.noClub); return Promise.resolve(reviewWeigh(requestId)); }
    if (!upper(e.cinturon)) { alertText(TEXT.noBelt); return Promise.resolve(reviewWeigh(requestId)); }
    setButton(button, TEXT.validating, true);
    var found = findRegistered(e);
    if (found.review) { alertText(TEXT.idMismatch); return Promise.resolve(reviewWeigh(requestId)); }
    if (found.athlete) {
      var weight = entryWeight(e);
      if (weight !== null) {
        var flow = global.KavelWeighInFlow;
        var r = flow && typeof flow.recordMeasurement === "function"
          ? flow.recordMeasurement(found.athlete.id, weight, entryHeight(e), e.compensacion100g === true, { source: "MOBILE_WEIGH_IN" })
          : { ok: false };
        if (!r || !r.ok) {
          setButton(button, TEXT.reviewOnPc, false);
          alertText((r && r.message) || TEXT.weighFailed);
          return Promise.resolve(false);
        }
      }
      Q().remove(requestId);
      renderAthletes();
      renderWeighQueue();
      setButton(button, weight !== null ? TEXT.weighUpdated : TEXT.alreadyIn, true);
      return Promise.resolve(true);
    }
    holdInForm(e);
    var before = athletes().length;
    return Promise.resolve().then(function () {
      return typeof global.guardarAtletaNuevo === "function" ? global.guardarAtletaNuevo() : null;
    }).then(function () {
      // the entry went with the form's save, once the roll was stored
      if (athletes().length > before) {
        renderAthletes();
        renderWeighQueue();
        setButton(button, TEXT.accepted, true);
        return true;
      }
      setButton(button, TEXT.accept, false);
      setTournamentTab("competitors");
      focusName();
      return false;
    }, function (err) {
      console.error("[KAVEL DORUN] Inscripción desde el celular", err);
      setButton(button, TEXT.accept, false);
      return false;
    });
  }

  // ---------------------------------------------------------------- drawing

  function make(tag, cls, text) {
    var n = doc.createElement(tag);
    if (cls) n.className = cls;
    if (text !== undefined) n.textContent = text;
    return n;
  }

  // The queue's cards, newest first, kept by requestId: a change redraws only the cards
  // whose drawing changed (kavelDrawKeyed), however long the queue is.
  var drawn = {};
  function cardSig(e) {
    var w = entryWeight(e);
    return [entryName(e), entryCategory(e) || e.categoriaLabel || "", w === null ? "" : w, e.pesajeEstado || "",
      e.requestId === reviewing ? 1 : 0].join("\u0001");
  }
  function weighCard(e) {
    var card = make("div", "kavel-v15-weigh-card" + (e.requestId === reviewing ? " is-reviewing" : ""));
    card.setAttribute("data-request-id", e.requestId);
    card.appendChild(make("strong", "kavel-v15-weigh-name", entryName(e) || TEXT.athlete));
    var cat = entryCategory(e) || e.categoriaLabel || "";
    card.appendChild(make("span", "kavel-v15-weigh-cat", cat ? clean(cat) : TEXT.noCategory));
    var w = entryWeight(e);
    card.appendChild(make("span", "kavel-v15-weigh-kg", w !== null ? w.toFixed(1) + " kg" : TEXT.noWeight));
    card.appendChild(make("span", "kavel-v15-weigh-state", (e.pesajeEstado || TEXT.pendingWeigh).replace(/_/g, " ")));
    if (e.requestId === reviewing) card.appendChild(make("span", "kavel-v15-weigh-review", TEXT.inReview));
    var review = make("button", "kavel-v15-btn", TEXT.review);
    review.type = "button";
    review.addEventListener("click", function () { reviewWeigh(e.requestId); });
    var accept = make("button", "kavel-v15-btn kavel-v15-btn-primary", TEXT.accept);
    accept.type = "button";
    accept.addEventListener("click", function () { directAcceptWeigh(e.requestId, accept); });
    card.appendChild(review);
    card.appendChild(accept);
    return card;
  }

  function renderWeighQueue() {
    var box = byId("kavel-v15-weigh-queue");
    if (!box) return 0;
    return global.kavelDrawKeyed(box, Q().read().reverse(), {
      key: function (e) { return e.requestId; },
      sig: cardSig,
      build: weighCard,
      empty: function () { return make("div", "kavel-v15-empty", TEXT.emptyQueue); }
    }, drawn);
  }

  function renderAthletes() {
    if (typeof global.kavelRenderListaAtletas === "function") return global.kavelRenderListaAtletas();
    return 0;
  }

  // Fights as the bracket drawing shows them.
  function readFights() {
    var out = [];
    Array.prototype.forEach.call(doc.querySelectorAll("#contenedor-llave .nodo-match"), function (node, i) {
      var name = function (side) {
        var n = node.querySelector(".fila-atleta-llave.b-" + side + " .nombre-llave");
        return n && !n.classList.contains("atleta-vacante") ? n.textContent.trim() : "";
      };
      var launch = node.querySelector(".btn-lanzar-match");
      var launchText = launch ? launch.textContent : "";
      var winnerRow = node.querySelector(".ganador-rojo, .ganador-azul");
      var finished = !!winnerRow || /CERRADO|PASA DIRECTO/.test(launchText);
      var label = node.querySelector(".match-label-mini");
      out.push({
        node: node,
        red: name("rojo"),
        blue: name("azul"),
        label: node.classList.contains("nodo-final") ? TEXT.final : (label && label.textContent.trim()) || TEXT.fight + (i + 1),
        finished: finished,
        // won because the other athlete was dropped: decided, though not fought
        walkover: !!winnerRow && !!node.querySelector(".atleta-baja"),
        ready: !!launch && !launch.disabled && !finished,
        launch: launch,
        winner: winnerRow ? (winnerRow.querySelector(".nombre-llave") || {}).textContent || "" : ""
      });
    });
    return out;
  }

  function fightRow(f) {
    var row = make("div", "kavel-v15-fight");
    row.appendChild(make("span", "kavel-v15-fight-label", f.label));
    row.appendChild(make("span", "kavel-v15-fight-red", TEXT.red + " · " + (f.red || TEXT.waitingRival)));
    row.appendChild(make("span", "kavel-v15-fight-blue", TEXT.blue + " · " + (f.blue || TEXT.waitingRival)));
    return row;
  }

  function renderFights() {
    var fights = readFights();
    var matches = byId("kavel-v15-matches-list");
    var results = byId("kavel-v15-results-list");
    if (matches) {
      while (matches.firstChild) matches.removeChild(matches.firstChild);
      if (!fights.length) matches.appendChild(make("div", "kavel-v15-empty", TEXT.noFights));
      fights.forEach(function (f) {
        var row = fightRow(f);
        var b = make("button", "kavel-v15-btn", f.ready ? TEXT.prepare : f.finished ? TEXT.finished : TEXT.waitingRival);
        b.type = "button";
        b.disabled = !f.ready;
        if (f.ready) b.addEventListener("click", function () { f.launch.click(); });
        row.appendChild(b);
        if (f.ready) row.setAttribute("data-ready", "1");
        matches.appendChild(row);
      });
    }
    if (results) {
      while (results.firstChild) results.removeChild(results.firstChild);
      // an automatic advance was not fought; a walkover is a result
      var done = fights.filter(function (f) { return f.finished && (f.walkover || !/PASA DIRECTO/.test(f.launch ? f.launch.textContent : "")); });
      if (!done.length) results.appendChild(make("div", "kavel-v15-empty", TEXT.noResults));
      done.forEach(function (f) {
        var row = fightRow(f);
        row.appendChild(make("strong", "kavel-v15-fight-winner", f.winner ? TEXT.winner + " · " + f.winner : TEXT.resultSaved));
        results.appendChild(row);
      });
    }
    return fights;
  }

  // ---------------------------------------------------------------- tabs and drawer

  var PANELS = { competitors: ["panel-registro", "panel-atletas"], bracket: ["panel-llave"], matches: ["kavel-v15-matches"], results: ["kavel-v15-results"] };

  function setTournamentTab(tab) {
    var t = TABS.indexOf(tab) === -1 ? "competitors" : tab;
    try { global.localStorage.setItem(TAB_KEY, t); } catch (_) { /* full */ }
    Object.keys(PANELS).forEach(function (k) {
      PANELS[k].forEach(function (id) { var n = byId(id); if (n) n.hidden = k !== t; });
    });
    Array.prototype.forEach.call(doc.querySelectorAll("[data-v15-tab]"), function (b) {
      b.classList.toggle("is-active", b.getAttribute("data-v15-tab") === t);
    });
    if (t === "matches" || t === "results") global.setTimeout(renderFights, 40);
    return t;
  }

  function card(id, title, listId) {
    var c = make("section", "torneo-card kavel-v15-tcard");
    c.id = id;
    c.appendChild(make("h2", "", title));
    var list = make("div", "kavel-v15-tlist");
    list.id = listId;
    c.appendChild(list);
    return c;
  }

  function phoneBlock(ux) {
    var block = make("section", "kavel-v15-phone");
    block.id = "kavel-v15-phone";
    block.appendChild(make("h2", "", TEXT.phoneTitle));
    var qr = make("div", "kavel-v15-qr");
    qr.setAttribute("data-v15-qr", ux.weighPage);
    block.appendChild(qr);
    block.appendChild(make("div", "kavel-v15-qr-label", TEXT.phoneQrLabel));
    block.appendChild(make("strong", "kavel-v15-phone-open", TEXT.phoneOpen));
    block.appendChild(make("p", "kavel-v15-hint", TEXT.phoneNote));
    var link = make("div", "kavel-v15-link", TEXT.preparing);
    link.setAttribute("data-v15-link", ux.weighPage);
    block.appendChild(link);
    var copy = make("button", "kavel-v15-btn", TEXT.copy);
    copy.type = "button";
    copy.addEventListener("click", function () {
      var l = ux.pageLink(ux.weighPage);
      if (l) ux.copyText(l).catch(function () { /* no clipboard */ });
    });
    block.appendChild(copy);
    block.appendChild(ux.hostSelect());
    var queue = make("div", "kavel-v15-weigh-queue");
    queue.id = "kavel-v15-weigh-queue";
    block.appendChild(queue);
    return block;
  }

  function buildDrawer() {
    var back = make("div", "kavel-v15-drawer-back");
    back.id = "kavel-v15-tools";
    back.hidden = true;
    var drawer = make("aside", "kavel-v15-drawer");
    var head = make("div", "kavel-v15-drawer-head");
    head.appendChild(make("h2", "", TEXT.toolsTitle));
    var x = make("button", "kavel-v15-drawer-x", "×");
    x.type = "button";
    x.addEventListener("click", function () { back.hidden = true; });
    head.appendChild(x);
    drawer.appendChild(head);
    // the page's files block (export row, masters, backups) lives in the drawer
    var files = byId("kavel-archivos-torneo");
    var row = byId("kavel-export-tools");
    var sel = byId("kavel-print-boxes-select");
    if (files) drawer.appendChild(files);
    if (row) {
      Array.prototype.slice.call(row.querySelectorAll("button")).forEach(function (b) {
        if (/CL[ÁA]SICA/i.test(b.textContent)) b.parentNode.removeChild(b);
      });
    }
    if (!sel) {
      var label = make("label", "kavel-v15-boxes");
      label.appendChild(make("span", "", TEXT.boxes));
      sel = make("select");
      sel.id = "kavel-print-boxes-select";
      [2, 4, 8, 16, 32].forEach(function (n) {
        var o = make("option", "", n + " BOXES");
        o.value = String(n);
        if (n === 8) o.selected = true;
        sel.appendChild(o);
      });
      label.appendChild(sel);
      (row || drawer).appendChild(label);
    }
    sel.title = TEXT.boxesTitle;
    back.appendChild(drawer);
    back.addEventListener("click", function (ev) { if (ev.target === back) back.hidden = true; });
    doc.body.appendChild(back);
    return back;
  }

  // ---------------------------------------------------------------- hold buttons

  function holdById(id, action, label) {
    var b = byId(id);
    if (!b || !global.KavelV15Hold || b.dataset.kavelHold === "1") return;
    var fresh = b.cloneNode(true);
    b.parentNode.replaceChild(fresh, b);
    global.KavelV15Hold.make(fresh, function () {
      if (typeof global[action] === "function") global[action]();
    }, label);
  }

  function holdDialogs() {
    var purge = byId("modal-purga");
    if (purge && !purge.dataset.v15Done) {
      purge.dataset.v15Done = "1";
      var title = purge.querySelector(".kavel-torneo-modal-head h3");
      if (title) title.textContent = TEXT.purgeTitle;
      var text = purge.querySelector(".purge-text");
      if (text) text.textContent = TEXT.purgeText;
    }
    holdById("btn-reset-absoluto", "ejecutarBorradoBase", TEXT.holdPurge);
    holdById("btn-confirmar-baja", "ejecutarBorradoMatch", TEXT.holdDelete);
  }

  // ---------------------------------------------------------------- build

  function build(ux) {
    var main = byId("torneo-source-block");
    if (!main || !byId("panel-registro") || !byId("panel-llave") || byId("kavel-v15-tabs")) return;
    var tabs = make("nav", "kavel-v15-tabs");
    tabs.id = "kavel-v15-tabs";
    TABS.forEach(function (t) {
      var b = make("button", "kavel-v15-tab", TEXT.tabs[t]);
      b.type = "button";
      b.setAttribute("data-v15-tab", t);
      b.addEventListener("click", function () { setTournamentTab(t); });
      tabs.appendChild(b);
    });
    var drawer = buildDrawer();
    var toolsBtn = make("button", "kavel-v15-tab kavel-v15-tab-tools", TEXT.tools);
    toolsBtn.type = "button";
    toolsBtn.addEventListener("click", function () { drawer.hidden = false; });
    tabs.appendChild(toolsBtn);
    main.parentNode.insertBefore(tabs, main);
    var reg = byId("panel-registro");
    // The panel's own heading: a card placed at the panel's top keeps its title.
    var regTitle = byId("titulo-alta") || reg.querySelector(":scope > h2");
    if (regTitle) regTitle.textContent = TEXT.competitorsCard;
    var right = byId("panel-atletas");
    if (right) right.appendChild(phoneBlock(ux));
    else main.insertBefore(phoneBlock(ux), byId("panel-llave"));
    main.appendChild(card("kavel-v15-matches", TEXT.matchesCard, "kavel-v15-matches-list"));
    main.appendChild(card("kavel-v15-results", TEXT.resultsCard, "kavel-v15-results-list"));

    var q = new global.URLSearchParams(global.location.search);
    var stored = null;
    try { stored = global.localStorage.getItem(TAB_KEY); } catch (_) { stored = null; }
    setTournamentTab(q.get("tab") || stored || "competitors");

    holdById("btn-reset-llave", "resetearLlaveActual", TEXT.holdReset);
    holdById("btn-torneo-eliminar", "kavelTournamentDelete", TEXT.holdDelete);
    if (typeof global.MutationObserver === "function") {
      new global.MutationObserver(holdDialogs).observe(doc.body, { childList: true });
      var area = byId("contenedor-llave");
      if (area) new global.MutationObserver(function () { renderFights(); }).observe(area, { childList: true, subtree: true });
    }
    renderFights();
    renderWeighQueue();
    ux.drawLinks();
    global.setInterval(renderAthletes, 1200);
    global.addEventListener("storage", function (ev) { if (ev.key === Q().KEY) renderWeighQueue(); });
    global.addEventListener("kavel:athlete-form", formLetGo);

    if (q.get("autonext") === "1") {
      global.setTimeout(function () {
        var first = doc.querySelector("#kavel-v15-matches-list [data-ready='1']");
        if (first) {
          first.classList.add("is-next");
          if (typeof first.scrollIntoView === "function") first.scrollIntoView({ block: "center" });
        }
        try { global.history.replaceState(null, "", global.location.pathname + "?tab=matches"); } catch (_) { /* keep */ }
      }, 80);
    }
  }

  function listen(ux) {
    if (!ux.native) return;
    // Received weigh-ins, stored in the queue by the page core in one batch.
    global.addEventListener("kavel:weigh-in-queue", function () { renderWeighQueue(); });
  }

  global.KavelV15SetTournamentTab = setTournamentTab;
  var parts = global.KavelV15Parts = global.KavelV15Parts || [];
  parts.push(function (ux) {
    ux.setTournamentTab = setTournamentTab;
    ux.renderWeighQueue = renderWeighQueue;
    ux.renderAthletes = renderAthletes;
    ux.directAcceptWeigh = directAcceptWeigh;
    ux.reviewWeigh = reviewWeigh;
    if (ux.page !== "torneo.html") return;
    listen(ux);
    build(ux);
  });
})(window);
