/* KAVEL DORUN · torneo: barra del torneo activo (crear, cambiar, renombrar,
 * eliminar) y sincronización periódica con el almacén de torneos. */
(function (global) {
  "use strict";
  var doc = global.document;

  var TEXT = {
    active: "TORNEO ACTIVO:",
    fallbackName: "TORNEO",
    create: "+ NUEVO", rename: "RENOMBRAR", remove: "ELIMINAR",
    newTitle: "NUEVO TORNEO",
    newText: "Ingresá un nombre. El nuevo torneo tendrá sus propias llaves, competidores y resultados.",
    newValue: "NUEVO TORNEO",
    newPlaceholder: "Ej.: COPA KAVEL 2026",
    newButton: "CREAR TORNEO",
    renameTitle: "RENOMBRAR TORNEO",
    renameText: "El cambio solo modifica el nombre; no altera competidores, llaves ni resultados.",
    renamePlaceholder: "Nombre del torneo",
    renameButton: "GUARDAR NOMBRE",
    onlyOne: "Debe quedar al menos un torneo.",
    onlyOneTitle: "NO SE PUEDE ELIMINAR",
    deleteTitle: "ELIMINAR TORNEO",
    deleteText: function (name) { return "¿Eliminar el torneo “" + name + "”? Se conservarán los demás torneos, pero se borrarán las llaves y datos pertenecientes a este torneo."; },
    cancel: "CANCELAR",
    accept: "ACEPTAR",
    product: "KAVEL DORUN",
    emptyName: "Escribí un nombre para continuar.",
    noStore: "No se pudo iniciar el administrador de torneos.",
    errorTitle: "ERROR",
    createFailed: "No se pudo crear el torneo.",
    renameFailed: "No se pudo cambiar el nombre del torneo.",
    deleteFailed: "No se pudo eliminar el torneo.",
    noActive: "No hay un torneo activo para renombrar.",
    noticeTitle: "AVISO",
    syncFailed: "[KAVEL V14.1] No se pudo sincronizar el torneo"
  };

  function store() { return global.KavelTournamentStore || null; }
  function el(tag, cls, text) { return global.kavelEl(tag, cls, text); }

  // The manager's own dialog. Resolves with the typed text, true, or null when cancelled.
  function dialog(o) {
    return new Promise(function (resolve) {
      var overlay = el("div", "kavel-tm-overlay");
      var card = el("div", "kavel-tm-card");
      card.appendChild(el("h3", "kavel-tm-title", o.title || TEXT.product));
      if (o.text) card.appendChild(el("p", "kavel-tm-text", o.text));
      var input = null;
      var error = null;
      if (o.input) {
        input = doc.createElement("input");
        input.type = "text"; input.maxLength = 80; input.autocomplete = "off";
        input.className = "kavel-tm-input";
        input.value = o.value || "";
        input.placeholder = o.placeholder || "";
        card.appendChild(input);
        error = el("div", "kavel-tm-error");
        card.appendChild(error);
      }
      var actions = el("div", "kavel-tm-actions");
      var cancel = null;
      if (o.cancel !== false) {
        cancel = el("button", "kavel-tm-cancel", TEXT.cancel);
        cancel.type = "button";
        actions.appendChild(cancel);
      }
      var ok = el("button", "kavel-tm-ok" + (o.danger ? " kavel-tm-danger" : ""), o.okText || TEXT.accept);
      ok.type = "button";
      actions.appendChild(ok);
      card.appendChild(actions);
      overlay.appendChild(card);
      var done = false;
      function finish(v) {
        if (done) return;
        done = true;
        global.removeEventListener("keydown", onKey, true);
        overlay.classList.add("kavel-tm-closing");
        global.setTimeout(function () { if (overlay.parentNode) overlay.parentNode.removeChild(overlay); }, 120);
        resolve(v);
      }
      function confirmNow() {
        if (!input) return finish(true);
        var v = input.value.trim();
        if (!v) { error.textContent = TEXT.emptyName; return; }
        finish(v);
      }
      function onKey(ev) {
        if (ev.key === "Escape") { ev.preventDefault(); finish(null); }
        else if (ev.key === "Enter" && input) { ev.preventDefault(); confirmNow(); }
      }
      ok.addEventListener("click", confirmNow);
      if (cancel) cancel.addEventListener("click", function () { finish(null); });
      overlay.addEventListener("click", function (ev) { if (ev.target === overlay) finish(null); });
      global.addEventListener("keydown", onKey, true);
      doc.body.appendChild(overlay);
      if (input) global.setTimeout(function () { try { input.focus(); input.select(); } catch (e) { /* cosmetic */ } }, 20);
    });
  }
  function notice(text, title) { return dialog({ title: title || TEXT.product, text: text, cancel: false, okText: TEXT.accept }); }

  // ---- periodic sync, guarded against another window's switch
  var loadedActiveId = null;
  var lastSnapshot = null;
  function snapshot() {
    return JSON.stringify({ atletas: global.DB_ATLETAS, maestros: global.DB_MAESTROS, precompetitivos: global.DB_PRECOMPETITIVOS,
      progreso: global.PROGRESO_LLAVES, config: global.CONFIG_HUD });
  }
  function syncNow(force) {
    var s = store();
    if (!s) return false;
    try {
      if (s.getActiveId() !== loadedActiveId) return false;
      var snap = snapshot();
      if (!force && snap === lastSnapshot) return false;
      lastSnapshot = snap;
      var list = function (v) { return Array.isArray(v) ? v : []; };
      s.syncActiveWorkspace({ atletas: list(global.DB_ATLETAS), maestros: list(global.DB_MAESTROS), precompetitivos: list(global.DB_PRECOMPETITIVOS),
        progresoLlaves: global.PROGRESO_LLAVES || {}, config: global.CONFIG_HUD || {} });
      return true;
    } catch (e) {
      console.warn(TEXT.syncFailed, e);
      return false;
    }
  }

  function reload() { global.location.reload(); }
  // Shows the tournament now active without reloading the page: its data is read again and
  // every view redrawn from it. With the seeding editor open, the page reloads instead.
  function showActive() {
    var seeding = global.KavelInlineSeeding;
    if ((seeding && seeding.active) || typeof global.kavelLoadTournamentState !== "function") { reload(); return; }
    if (typeof global.cancelarEdicionAtleta === "function") global.cancelarEdicionAtleta();
    global.kavelLoadTournamentState();
    var s = store();
    loadedActiveId = s ? s.getActiveId() : null;
    lastSnapshot = snapshot();
    refreshBar();
    if (global.KavelImportFields) global.KavelImportFields.redrawViews();
    global.dispatchEvent(new global.CustomEvent("kavel:tournament-shown", { detail: { id: loadedActiveId } }));
  }

  function kavelTournamentSwitch(id) {
    var s = store();
    if (!s) return notice(TEXT.noStore, TEXT.errorTitle);
    syncNow(true);
    if (!s.switchTournament(id)) return Promise.resolve(false);
    showActive();
    return Promise.resolve(true);
  }

  function kavelTournamentCreate() {
    var s = store();
    if (!s) return notice(TEXT.noStore, TEXT.errorTitle);
    return dialog({ title: TEXT.newTitle, text: TEXT.newText, input: true, value: TEXT.newValue, placeholder: TEXT.newPlaceholder, okText: TEXT.newButton })
      .then(function (name) {
        if (name === null) return false;
        syncNow(true);
        var created = null;
        try { created = s.createTournament(name); } catch (e) { created = null; }
        if (!created) return notice(TEXT.createFailed, TEXT.errorTitle).then(function () { return false; });
        showActive();
        return true;
      });
  }

  function kavelTournamentRename() {
    var s = store();
    if (!s) return notice(TEXT.noStore, TEXT.errorTitle);
    var active = s.getActiveHeader ? s.getActiveHeader() : s.getActiveTournament();
    if (!active) return notice(TEXT.noActive, TEXT.noticeTitle);
    return dialog({ title: TEXT.renameTitle, text: TEXT.renameText, input: true, value: active.name, placeholder: TEXT.renamePlaceholder, okText: TEXT.renameButton })
      .then(function (name) {
        if (name === null) return false;
        if (!s.renameTournament(active.id, name)) return notice(TEXT.renameFailed, TEXT.errorTitle).then(function () { return false; });
        refreshBar();
        return true;
      });
  }

  function kavelTournamentDelete() {
    var s = store();
    if (!s) return notice(TEXT.noStore, TEXT.errorTitle);
    if (s.listTournaments().length < 2) return notice(TEXT.onlyOne, TEXT.onlyOneTitle).then(function () { return false; });
    var active = s.getActiveHeader ? s.getActiveHeader() : s.getActiveTournament();
    return dialog({ title: TEXT.deleteTitle, text: TEXT.deleteText(active.name), okText: TEXT.remove, danger: true }).then(function (yes) {
      if (!yes) return false;
      syncNow(true);
      if (!s.deleteTournament(active.id)) return notice(TEXT.deleteFailed, TEXT.errorTitle).then(function () { return false; });
      showActive();
      return true;
    });
  }

  function refreshBar() {
    var s = store();
    var sel = doc.getElementById("kavel-tournament-select");
    var label = doc.getElementById("kavel-tournament-name");
    var active = s ? (s.getActiveHeader ? s.getActiveHeader() : s.getActiveTournament()) : null;
    if (label) label.textContent = active ? active.name : TEXT.fallbackName;
    if (!sel || !s) return;
    while (sel.firstChild) sel.removeChild(sel.firstChild);
    s.listTournaments().forEach(function (t) {
      var o = doc.createElement("option");
      o.value = t.id;
      o.textContent = t.name;
      sel.appendChild(o);
    });
    if (active) sel.value = active.id;
  }

  function bind(id, fn) {
    var n = doc.getElementById(id);
    if (n) n.addEventListener("click", function () { fn(); });
  }

  function start() {
    var s = store();
    loadedActiveId = s ? s.getActiveId() : null;
    refreshBar();
    var sel = doc.getElementById("kavel-tournament-select");
    if (sel) sel.addEventListener("change", function () { if (sel.value && sel.value !== loadedActiveId) kavelTournamentSwitch(sel.value); });
    bind("btn-torneo-nuevo", kavelTournamentCreate);
    bind("btn-torneo-renombrar", kavelTournamentRename);
    bind("btn-torneo-eliminar", kavelTournamentDelete);
    lastSnapshot = snapshot();
    global.setTimeout(function tick() {
      syncNow(false);
      global.setTimeout(tick, 1000);
    }, 1000);
    global.addEventListener("beforeunload", function () { syncNow(false); });
  }

  global.KAVEL_MANAGER_TEXTS = TEXT;
  global.kavelTournamentSwitch = kavelTournamentSwitch;
  global.kavelTournamentCreate = kavelTournamentCreate;
  global.kavelTournamentRename = kavelTournamentRename;
  global.kavelTournamentDelete = kavelTournamentDelete;
  global.kavelTournamentRefreshBar = refreshBar;
  global.kavelTournamentSyncNow = syncNow;
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", start);
  else start();
})(window);
