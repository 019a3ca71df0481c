/* KAVEL DORUN · competidores: bandeja de altas y pesajes pendientes (celular o
 * archivo), importación del JSON móvil y filtro de la lista por categoría. */
(function (global) {
  "use strict";
  var doc = global.document;

  var TEXT = {
    pending: "PENDIENTES",
    importMobile: "IMPORTAR JSON MÓVIL",
    drawerTitle: "ALTAS / PESAJES PENDIENTES",
    drawerHelp: "Revisá o aceptá los envíos del celular antes de incorporarlos al torneo.",
    review: "REVISAR / EDITAR",
    accept: "ACEPTAR",
    discard: "DESCARTAR",
    discardAll: "DESCARTAR TODOS",
    discardAllAsk: function (n) { return "Se descartarán " + n + " altas móviles pendientes."; },
    discardAllTitle: "DESCARTAR PENDIENTES",
    empty: "NO HAY ALTAS PENDIENTES",
    noEntries: "El archivo no contiene registros móviles de KAVEL.",
    noEntriesTitle: "IMPORTAR PESAJE MÓVIL",
    added: function (n) { return "Registros incorporados a la bandeja: " + n; },
    skipped: function (n) { return "Duplicados omitidos: " + n; },
    left: function (n, cap) { return "Sin lugar en la bandeja (hasta " + cap + " pendientes): " + n + " sin incorporar. Aceptá o descartá pendientes e importá el archivo otra vez."; },
    importedTitle: "JSON MÓVIL IMPORTADO",
    unreadable: "No se pudo leer el archivo JSON móvil.",
    allCategories: "TODAS LAS CATEGORÍAS",
    countAll: function (n) { return n + " ATLETAS"; },
    countOne: function (n) { return n + " EN ESTA CATEGORÍA"; },
    noWeight: "SIN PESAJE",
    noCategory: "SIN CATEGORÍA"
  };
  var FILTER_KEY = KAVEL_STORAGE_KEYS.v27AthleteFilter;
  // the phone block of the competitors tab (QR, link, address)
  var PHONE_AREA = "kavel-v15-phone";

  function queue() { return global.KavelWeighInQueue; }
  function dialog() { return global.KavelDialog || null; }
  function notify(message, title) {
    var d = dialog();
    return d ? d.alert(message, { title: title }) : Promise.resolve(true);
  }
  function text(v) { return v === undefined || v === null ? "" : String(v).trim(); }
  function isObject(v) { return !!v && typeof v === "object" && !Array.isArray(v); }

  // name, birth date and official weight of a phone record or an athlete
  function recordKey(e) {
    var name = text(e.nombre !== undefined ? e.nombre : e.name).toUpperCase();
    var birth = text(e.fechaNacimiento !== undefined ? e.fechaNacimiento : e.birthDate);
    var w = e.pesoOficialKg !== undefined && e.pesoOficialKg !== null ? e.pesoOficialKg : e.weightKg;
    var n = Number(w);
    return name + "|" + birth + "|" + (w === undefined || w === null || w === "" || !isFinite(n) ? "" : String(Math.round(n * 10) / 10));
  }

  function entriesOf(data) {
    if (Array.isArray(data)) return data;
    if (!isObject(data)) return null;
    if (Array.isArray(data.entries)) return data.entries;
    if (String(data.schema || "").indexOf("mobile") !== -1 && Array.isArray(data.atletas)) return data.atletas;
    return null;
  }

  // Adds phone records to the tray; answers {valid, added, skipped, left} (left: no room in
  // the queue, whose entries are never dropped for newcomers).
  function KavelV27EnqueueMobileData(data, options) {
    var o = options || {};
    var list = entriesOf(data);
    var entries = (list || []).map(function (e) { return isObject(e) && isObject(e.payload) ? e.payload : e; }).filter(isObject);
    if (!entries.length) {
      if (o.showDialog) notify(TEXT.noEntries, TEXT.noEntriesTitle);
      return { valid: false, added: 0, skipped: 0, left: 0 };
    }
    var current = queue().read();
    var ids = {};
    var keys = {};
    current.forEach(function (e) { if (e.requestId) ids[String(e.requestId)] = true; keys[recordKey(e)] = true; });
    (Array.isArray(global.DB_ATLETAS) ? global.DB_ATLETAS : []).forEach(function (a) { if (a) keys[recordKey(a)] = true; });
    var now = Date.now();
    var added = [];
    var skipped = 0;
    entries.forEach(function (e) {
      var key = recordKey(e);
      if ((e.requestId && ids[String(e.requestId)]) || keys[key]) { skipped++; return; }
      var copy = global.KavelImportFields.copyOwn(e);
      copy.requestId = e.requestId ? String(e.requestId) : "import-" + now + "-" + (added.length + 1);
      copy.receivedAt = now;
      copy.source = "mobile-json";
      ids[copy.requestId] = true;
      keys[key] = true;
      added.push(copy);
    });
    var stored = added.length ? queue().add(added).length : 0;
    var left = added.length - stored;
    renderTray();
    if (o.showDialog) {
      notify(TEXT.added(stored) + (skipped ? "\n" + TEXT.skipped(skipped) : "") + (left ? "\n" + TEXT.left(left, queue().CAP) : ""),
        TEXT.importedTitle);
    }
    return { valid: true, added: stored, skipped: skipped, left: left };
  }

  function importMobileFile(input) {
    var file = input && input.files && input.files[0];
    if (!file) return Promise.resolve(null);
    return global.KavelImportFields.readFile(file, "text").then(function (raw) {
      return KavelV27EnqueueMobileData(JSON.parse(raw), { showDialog: true });
    }).catch(function () {
      notify(TEXT.unreadable, TEXT.noEntriesTitle);
      return null;
    }).then(function (r) { input.value = ""; return r; });
  }

  // ---- tray
  function el(tag, cls, t) { return global.kavelEl(tag, cls, t); }
  function button(label, cls, onClick) {
    var b = el("button", cls, label);
    b.type = "button";
    b.addEventListener("click", onClick);
    return b;
  }
  function entryCategory(e) {
    var c = text(e.peso || e.categoryValue || e.categoriaLabel);
    if (!c) return TEXT.noCategory;
    return typeof global.kavelCleanDisplayCategory === "function" ? global.kavelCleanDisplayCategory(c) : c;
  }
  function entryWeight(e) {
    return global.kavelWeightText(e.pesoOficialKg !== undefined && e.pesoOficialKg !== null ? e.pesoOficialKg : e.weightKg, TEXT.noWeight);
  }

  // Review and direct accept belong to the UX layer, by requestId. When the entry
  // ends in the registration form, the tray closes so the form is in front.
  function formShown() {
    var m = doc.getElementById("v29-modal-competidor");
    return !!m && m.style.display !== "none";
  }
  function settled(r) {
    if (drawer && formShown()) drawer.close();
    renderTray();
    return r;
  }
  function review(e) {
    var ux = global.KavelV15;
    return settled(!!ux && typeof ux.reviewWeigh === "function" && ux.reviewWeigh(e.requestId));
  }
  function accept(e, btn) {
    var ux = global.KavelV15;
    if (!ux || typeof ux.directAcceptWeigh !== "function") return Promise.resolve(false);
    return Promise.resolve(ux.directAcceptWeigh(e.requestId, btn)).then(settled);
  }
  function discardAll() {
    var n = queue().read().length;
    if (!n) return Promise.resolve(false);
    var d = dialog();
    var ask = d ? d.confirm(TEXT.discardAllAsk(n), { title: TEXT.discardAllTitle, okText: TEXT.discardAll, changesFight: true }) : Promise.resolve(true);
    return ask.then(function (ok) { if (ok) { queue().clear(); renderTray(); } return !!ok; });
  }

  function trayRow(e) {
    var row = el("div", "v27-pending-row");
    row.setAttribute("data-request-id", String(e.requestId || ""));
    row.appendChild(el("strong", "v27-pending-name", text(e.nombre || e.name) || "ATLETA"));
    row.appendChild(el("span", "v27-pending-weight", entryWeight(e)));
    row.appendChild(el("span", "v27-pending-sex", text(e.sexo || e.sex)));
    row.appendChild(el("span", "v27-pending-birth", text(e.fechaNacimiento || e.birthDate)));
    row.appendChild(el("span", "v27-pending-category", entryCategory(e)));
    var actions = el("div", "v27-pending-actions");
    actions.appendChild(button(TEXT.review, "v27-review", function () { review(e); }));
    actions.appendChild(button(TEXT.accept, "v27-accept", function (ev) { accept(e, ev.currentTarget); }));
    actions.appendChild(button(TEXT.discard, "v27-discard", function () { queue().remove(e.requestId); renderTray(); }));
    row.appendChild(actions);
    return row;
  }
  function traySig(e) {
    return [e.nombre, e.name, entryWeight(e), e.sexo, e.sex, e.fechaNacimiento, e.birthDate, entryCategory(e)].map(text).join("\u0001");
  }
  // Newest first, kept by requestId: redrawn every second and on each change, only what
  // changed is drawn again.
  var trayDrawn = {};
  function renderTray() {
    var count = doc.getElementById("v27-pending-count");
    var list = queue() ? queue().read() : [];
    if (count) count.textContent = String(list.length);
    var body = doc.getElementById("v27-pending-list");
    if (!body) { trayDrawn = {}; return list.length; }
    return global.kavelDrawKeyed(body, list.reverse(), {
      key: function (e) { return String(e.requestId || ""); },
      sig: traySig,
      build: trayRow,
      empty: function () { return el("div", "v27-pending-empty", TEXT.empty); }
    }, trayDrawn);
  }

  var drawer = null;
  function openTray() {
    drawer = global.kavelTorneoModal({ id: "v27-pending-drawer", title: TEXT.drawerTitle, className: "v27-drawer", onClose: function () { drawer = null; } });
    drawer.body.appendChild(el("p", "v27-drawer-help", TEXT.drawerHelp));
    var list = el("div", "v27-pending-list");
    list.id = "v27-pending-list";
    drawer.body.appendChild(list);
    drawer.body.appendChild(button(TEXT.discardAll, "v27-discard-all btn-peligro", discardAll));
    renderTray();
    return drawer;
  }

  // ---- athlete filter: the choices and the count come from the whole roll, so rows still
  // being drawn count too; each new row is shown or hidden as it is drawn.
  function categoryLabel(a) { return a.cinturon + " | " + a.peso; }
  var filterValue = "";
  function rowShown(a) { return !filterValue || (!!a && global.kavelCategoryKey(a.cinturon, a.peso) === filterValue); }
  function filterChoices(all) {
    var sel = doc.getElementById("v27-athlete-filter");
    if (!sel) return;
    var seen = {};
    var labels = [];
    all.forEach(function (a) { var k = global.kavelCategoryKey(a.cinturon, a.peso); if (!seen[k]) { seen[k] = categoryLabel(a); labels.push([k, seen[k]]); } });
    labels.sort(function (x, y) { return x[1].localeCompare(y[1], "es"); });
    var want = global.kavelLocalRead(FILTER_KEY, "") || "";
    var sig = labels.map(function (l) { return l[0]; }).join(",");
    if (sel.getAttribute("data-sig") !== sig) {
      while (sel.firstChild) sel.removeChild(sel.firstChild);
      var first = el("option", "", TEXT.allCategories);
      first.value = "";
      sel.appendChild(first);
      labels.forEach(function (l) { var o = el("option", "", l[1]); o.value = l[0]; sel.appendChild(o); });
      sel.setAttribute("data-sig", sig);
    }
    sel.value = seen[want] ? want : "";
    filterValue = sel.value;
    var shown = all.filter(rowShown).length;
    var count = doc.getElementById("v27-athlete-count");
    if (count) count.textContent = filterValue ? TEXT.countOne(shown) : TEXT.countAll(shown);
  }
  function applyFilter() {
    var list = doc.getElementById("v15-athlete-list");
    if (!list) return;
    var all = (global.DB_ATLETAS || []).filter(Boolean);
    filterChoices(all);
    var byId = {};
    all.forEach(function (a) { byId[a.id] = a; });
    Array.prototype.forEach.call(list.querySelectorAll("[data-athlete-id]"), function (row) {
      row.style.display = rowShown(byId[row.getAttribute("data-athlete-id")]) ? "" : "none";
    });
  }
  if (global.KavelAthleteRows) {
    global.KavelAthleteRows.onChange(filterChoices);
    global.KavelAthleteRows.onRow(function (row, a) { if (!rowShown(a)) row.style.display = "none"; });
  }

  function install() {
    var panel = doc.getElementById("panel-atletas");
    var list = doc.getElementById("v15-athlete-list");
    var area = doc.getElementById(PHONE_AREA);
    if (!panel || !list || !area || !global.KavelWeighInQueue) return false;
    if (doc.getElementById("v27-toolbar")) return true;
    var bar = el("div", "v27-toolbar");
    bar.id = "v27-toolbar";
    var pend = button("", "v27-pending-btn", openTray);
    pend.id = "v27-pending-btn";
    pend.appendChild(el("span", "", TEXT.pending + " "));
    var c = el("span", "v27-pending-count", "0");
    c.id = "v27-pending-count";
    pend.appendChild(c);
    var label = el("label", "v27-import-label", TEXT.importMobile);
    var input = doc.createElement("input");
    input.type = "file";
    input.accept = ".json,application/json";
    input.id = "v27-import-mobile";
    input.addEventListener("change", function () { importMobileFile(input); });
    label.appendChild(input);
    var filter = doc.createElement("select");
    filter.id = "v27-athlete-filter";
    filter.addEventListener("change", function () { global.kavelLocalWrite(FILTER_KEY, filter.value); applyFilter(); });
    var count = el("span", "v27-athlete-count");
    count.id = "v27-athlete-count";
    // The tray and the file import sit in the phone area; the filter and its count stay
    // with the list.
    var phone = el("div", "v27-toolbar v27-phone-toolbar");
    phone.id = "v27-phone-toolbar";
    [pend, label].forEach(function (n) { phone.appendChild(n); });
    [filter, count].forEach(function (n) { bar.appendChild(n); });
    area.insertBefore(phone, area.firstChild);
    panel.insertBefore(bar, list);
    global.setInterval(renderTray, 1000);
    global.addEventListener("storage", function (ev) { if (!ev.key || ev.key === queue().KEY) renderTray(); });
    renderTray();
    applyFilter();
    return true;
  }
  function waitInstall() { if (!install()) global.setTimeout(waitInstall, 100); }

  global.KAVEL_V27_TEXTS = TEXT;
  global.KavelV27EnqueueMobileData = KavelV27EnqueueMobileData;
  global.kavelV27ImportarJsonMovil = importMobileFile;
  global.kavelV27RenderBandeja = renderTray;
  global.kavelV27AbrirBandeja = openTray;
  global.kavelV27AplicarFiltro = applyFilter;
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", waitInstall);
  else waitInstall();
})(window);
