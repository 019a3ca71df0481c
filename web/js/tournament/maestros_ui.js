/* KAVEL DORUN · diálogo del padrón de maestros y precompetitivos: tablas,
 * búsqueda, editores, detalle del maestro, planillas y respaldo JSON. */
(function (global) {
  "use strict";
  var doc = global.document;

  var TEXT = {
    title: "PADRÓN DE MAESTROS / PRECOMPETITIVOS",
    search: "Buscar por número, maestro, escuela o atleta...",
    newMaestro: "NUEVO MAESTRO", newPre: "NUEVO PRECOMP.", renumber: "RENUMERAR", importFile: "IMPORTAR EXCEL / JSON",
    exportXlsx: "EXPORTAR XLSX", exportJson: "RESPALDO JSON", clearMaestros: "LIMPIAR MAESTROS", clearPres: "LIMPIAR PRECOMP.",
    tabMaestros: "MAESTROS", tabPres: "PRECOMPETITIVOS",
    totals: function (m, linked, p, free) { return [m + " maestros", linked + " competidores vinculados", p + " precompetitivos", free + " sin maestro"]; },
    view: "VER", edit: "EDITAR",
    askDelete: function (name) { return "¿Eliminar al maestro " + name + "?"; },
    askDeleteDetail: function (a, p) { return "Se desvincularán " + a + " competidores y " + p + " precompetitivos, pero no se borrarán."; },
    deleteTitle: "ELIMINAR MAESTRO",
    askDeletePre: "¿Eliminar este precompetitivo del padrón?",
    noMaestros: "No hay maestros que coincidan con la búsqueda.",
    noPres: "No hay precompetitivos que coincidan con la búsqueda.",
    unassigned: "SIN ASIGNAR",
    renumberAsk: "¿Reasignar los números correlativamente según el orden actual? Las vinculaciones no se pierden.",
    renumberTitle: "RENUMERAR MAESTROS", renumberOk: "REASIGNAR",
    editMaestro: "EDITAR MAESTRO", editPre: "EDITAR PRECOMPETITIVO", newPreTitle: "NUEVO PRECOMPETITIVO",
    fields: { numero: "NÚMERO", nombre: "NOMBRE", escuela: "ESCUELA / CLUB", telefono: "TELÉFONO", observaciones: "OBSERVACIONES",
      maestroId: "MAESTRO", edad: "EDAD", cinturon: "CINTURÓN", peso: "PESO", fuente: "FUENTE" },
    save: "GUARDAR", cancel: "CANCELAR",
    noAthletes: "Sin competidores vinculados.", noPresDetail: "Sin precompetitivos.", years: function (n) { return n + " años"; },
    unlink: "DESVINCULAR", pickAthlete: "SELECCIONAR COMPETIDOR SIN MAESTRO", link: "VINCULAR",
    available: function (n) { return n + " competidor(es) disponibles para vincular."; }, allLinked: "Todos los competidores ya tienen maestro.",
    addPre: "+ AGREGAR PRECOMP.",
    noColumns: "No se encontraron columnas compatibles. Usá N°, Maestro/Profesor, Escuela/Club, Competidor o Precompetitivo.",
    detected: function (m, p, a, f, e) {
      return "Se detectaron:\n• " + m + " filas de maestros\n• " + p + " precompetitivos\n• " + a + " competidores completos\n" +
        (f ? "• " + f + " filas con una fórmula sin valor calculado (no se importan)\n" : "") +
        (e ? "• " + e + " filas con un error de fórmula (#N/A u otro) en un dato obligatorio (no se importan)\n" : "") + "¿Importar y combinar con el padrón actual?";
    },
    formulaRows: function (f) { return "Filas con fórmula sin valor calculado (no importadas): " + f; },
    errorRows: function (e) { return "Filas con error de fórmula en un dato obligatorio (no importadas): " + e; },
    importTitle: "IMPORTAR PADRÓN", importOk: "IMPORTAR",
    imported: function (r, a) { return "Importación terminada.\nMaestros nuevos: " + r.maestrosAgregados + "\nMaestros actualizados: " + r.maestrosActualizados + "\nPrecompetitivos nuevos: " + r.preAgregados + "\nCompetidores nuevos: " + a; },
    importFailed: "No se pudo importar el archivo.",
    noExcel: "No se cargó el módulo de Excel.",
    xlsxName: "PADRON_MAESTROS_KAVEL_DORUN.xlsx", jsonName: "PADRON_MAESTROS_KAVEL_DORUN.json"
  };
  var COLS = {
    maestros: ["N°", "Maestro / Profesor", "Escuela / Club", "Teléfono", "Competidores", "Precompetitivos", "Observaciones"],
    competidores: ["N° Maestro", "Maestro / Profesor", "Competidor", "Club", "Cinturón", "Peso"],
    precompetitivos: ["N° Maestro", "Maestro / Profesor", "Escuela / Club", "Precompetitivo", "Edad", "Cinturón", "Peso", "Fuente", "Observaciones"]
  };

  function S() { return global.KavelMaestrosStore; }
  function el(tag, cls, text) { return global.kavelEl(tag, cls, text); }
  function byId(id) { return doc.getElementById(id); }
  function button(label, cls, onClick) { var b = el("button", cls, label); b.type = "button"; b.addEventListener("click", onClick); return b; }
  function dlg() { return global.KavelDialog; }
  function alertMsg(msg, title) { return dlg() ? dlg().alert(msg, title ? { title: title } : undefined) : Promise.resolve(true); }
  function confirmMsg(msg, title, okText, changesFight) { return dlg() ? dlg().confirm(msg, { title: title, okText: okText, changesFight: !!changesFight }) : Promise.resolve(true); }
  function pad2(n) { return typeof global.kavelPad2 === "function" ? global.kavelPad2(n) : String(n); }
  function fold(s) { return S().normalize(s); }
  function clear(n) { while (n && n.firstChild) n.removeChild(n.firstChild); }
  function maestroOption(m) { return pad2(m.numero) + " - " + m.nombre + " · " + m.escuela; }

  var state = { modal: null, tab: "maestros" };

  function abrirModalMaestros() {
    var ready = S().migrateOldFixedList();
    state.modal = global.kavelTorneoModal({ id: "modal-maestros", title: TEXT.title, className: "maestros-modal", onClose: function () { state.modal = null; } });
    var body = state.modal.body;
    var q = doc.createElement("input");
    q.type = "search"; q.id = "maestros-buscar"; q.placeholder = TEXT.search;
    q.addEventListener("input", kavelMaestrosRender);
    body.appendChild(q);
    var bar = el("div", "maestros-toolbar");
    bar.appendChild(button(TEXT.newMaestro, "", function () { kavelMaestrosNuevo(); }));
    bar.appendChild(button(TEXT.newPre, "", function () { kavelPrecompetitivoNuevo(); }));
    bar.appendChild(button(TEXT.renumber, "", kavelMaestrosRenumerar));
    var label = el("label", "maestros-import", TEXT.importFile);
    var input = doc.createElement("input");
    input.type = "file"; input.id = "maestros-archivo"; input.accept = ".xlsx,.xls,.ods,.csv,.json";
    input.addEventListener("change", function () { kavelMaestrosImportarArchivo(input.files && input.files[0]).then(function () { input.value = ""; }); });
    label.appendChild(input);
    bar.appendChild(label);
    bar.appendChild(button(TEXT.exportXlsx, "", kavelMaestrosExportarExcel));
    bar.appendChild(button(TEXT.exportJson, "", kavelMaestrosExportarJSON));
    bar.appendChild(button(TEXT.clearMaestros, "btn-peligro", function () { if (global.kavelLimpiarMaestros) global.kavelLimpiarMaestros(); }));
    bar.appendChild(button(TEXT.clearPres, "btn-peligro", function () { if (global.kavelLimpiarPrecompetitivos) global.kavelLimpiarPrecompetitivos(); }));
    body.appendChild(bar);
    var totals = el("div", "maestros-totals"); totals.id = "maestros-totales"; body.appendChild(totals);
    var tabs = el("div", "maestros-tabs");
    tabs.appendChild(button(TEXT.tabMaestros, "maestros-tab", function () { kavelSetTabMaestros("maestros"); }));
    tabs.appendChild(button(TEXT.tabPres, "maestros-tab", function () { kavelSetTabMaestros("precompetitivos"); }));
    body.appendChild(tabs);
    var table = el("div", "maestros-tabla"); table.id = "maestros-tabla"; body.appendChild(table);
    kavelSetTabMaestros("maestros");
    Promise.resolve(ready).then(kavelMaestrosRender);
    global.setTimeout(function () { q.focus(); }, 0);
    return state.modal;
  }
  function cerrarModalMaestros() { if (state.modal) state.modal.close(); }
  function kavelSetTabMaestros(tab) {
    state.tab = tab === "precompetitivos" ? "precompetitivos" : "maestros";
    Array.prototype.forEach.call(doc.querySelectorAll(".maestros-tab"), function (b, i) {
      b.classList.toggle("activo", (i === 1) === (state.tab === "precompetitivos"));
    });
    kavelMaestrosRender();
  }

  function cellRow(values, cls) {
    var tr = el("tr", cls);
    values.forEach(function (v) {
      var td = el("td");
      if (v && v.nodeType) td.appendChild(v); else td.textContent = v === undefined || v === null || v === "" ? "-" : String(v);
      tr.appendChild(td);
    });
    return tr;
  }
  function table(head) {
    var t = el("table", "maestros-table");
    var tr = el("tr");
    head.forEach(function (h) { tr.appendChild(el("th", "", h)); });
    var thead = el("thead"); thead.appendChild(tr); t.appendChild(thead);
    var tb = el("tbody"); t.appendChild(tb);
    return { table: t, body: tb };
  }

  function kavelMaestrosRender() {
    kavelMaestrosActualizarSelects();
    var box = byId("maestros-tabla");
    if (!box) return;
    var ms = S().getMaestros();
    var ps = S().getPrecompetitivos();
    var as = S().getAtletas();
    var byIdM = {};
    ms.forEach(function (m) { byIdM[m.id] = m; });
    var free = as.filter(function (a) { return !(a.maestroId && byIdM[a.maestroId]); }).length;
    var totals = byId("maestros-totales");
    clear(totals);
    TEXT.totals(ms.length, as.length - free, ps.length, free).forEach(function (txt, i) {
      totals.appendChild(el("span", i === 3 && free ? "maestros-total marcado" : "maestros-total", txt));
    });
    var q = fold((byId("maestros-buscar") || {}).value || "");
    clear(box);
    if (state.tab === "maestros") {
      var t = table(["N°", "MAESTRO / PROFESOR", "ESCUELA / CLUB", "COMPETIDORES", "PRECOMP.", ""]);
      var shown = ms.filter(function (m) {
        var c = S().getCounts(m.id);
        return !q || fold([m.numero, m.nombre, m.escuela, c.competidores, c.precompetitivos].join(" ")).indexOf(q) !== -1;
      });
      shown.forEach(function (m) {
        var c = S().getCounts(m.id);
        var actions = el("span", "maestros-actions");
        actions.appendChild(button(TEXT.view, "", function () { abrirDetalle(m.id); }));
        actions.appendChild(button(TEXT.edit, "", function () { kavelMaestrosNuevo(m.id); }));
        actions.appendChild(button("×", "btn-peligro", function () {
          confirmMsg(TEXT.askDelete(m.nombre) + "\n" + TEXT.askDeleteDetail(c.competidores, c.precompetitivos), TEXT.deleteTitle, TEXT.deleteTitle, true)
            .then(function (ok) { if (ok) { S().deleteMaestro(m.id); kavelMaestrosRender(); } });
        }));
        var row = cellRow([m.numero, m.nombre, m.escuela, c.competidores, c.precompetitivos, actions], "maestro-row");
        row.setAttribute("data-maestro-id", m.id);
        t.body.appendChild(row);
      });
      box.appendChild(shown.length ? t.table : el("div", "maestros-empty", TEXT.noMaestros));
    } else {
      var t2 = table(["N°", "PRECOMPETITIVO", "ESCUELA", "EDAD", "CINTURÓN", "PESO", "FUENTE", ""]);
      var shown2 = ps.filter(function (p) {
        var m = byIdM[p.maestroId] || {};
        return !q || fold([p.nombre, p.edad, p.cinturon, p.peso, p.fuente, m.numero, m.nombre, m.escuela].join(" ")).indexOf(q) !== -1;
      });
      shown2.forEach(function (p) {
        var m = byIdM[p.maestroId];
        var actions = el("span", "maestros-actions");
        actions.appendChild(button(TEXT.edit, "", function () { kavelPrecompetitivoNuevo(p.id); }));
        actions.appendChild(button("×", "btn-peligro", function () {
          confirmMsg(TEXT.askDeletePre, TEXT.deleteTitle, undefined, true).then(function (ok) { if (ok) { S().deletePrecompetitivo(p.id); kavelMaestrosRender(); } });
        }));
        var row = cellRow([m ? m.numero : "–", p.nombre, m ? m.escuela : TEXT.unassigned, p.edad, p.cinturon, p.peso, p.fuente, actions], "pre-row");
        row.setAttribute("data-pre-id", p.id);
        t2.body.appendChild(row);
      });
      box.appendChild(shown2.length ? t2.table : el("div", "maestros-empty", TEXT.noPres));
    }
  }

  function fillMaestroSelect(sel, value) {
    if (!sel) return;
    var keep = value !== undefined ? value : sel.value;
    clear(sel);
    var none = el("option", "", TEXT.unassigned); none.value = ""; sel.appendChild(none);
    S().getMaestros().forEach(function (m) { var o = el("option", "", maestroOption(m)); o.value = m.id; sel.appendChild(o); });
    sel.value = keep && S().findMaestroById(keep) ? keep : "";
  }
  function kavelMaestrosActualizarSelects() {
    fillMaestroSelect(byId("torn-maestro"));
    fillMaestroSelect(byId("pre-editor-maestro"));
  }

  // ---- editors
  function form(title, fields, values, onSave) {
    var m = global.kavelTorneoModal({ id: "modal-maestros-editor", title: title, className: "maestros-editor" });
    var inputs = {};
    fields.forEach(function (f) {
      var row = el("label", "maestros-field", TEXT.fields[f]);
      var input;
      if (f === "maestroId") { input = doc.createElement("select"); input.id = "pre-editor-maestro"; fillMaestroSelect(input, values.maestroId || ""); }
      else { input = doc.createElement("input"); input.type = f === "numero" ? "number" : "text"; input.value = values[f] === undefined || values[f] === null ? "" : String(values[f]); }
      input.name = f;
      row.appendChild(input);
      m.body.appendChild(row);
      inputs[f] = input;
    });
    var err = el("div", "maestros-error"); m.body.appendChild(err);
    var actions = el("div", "maestros-editor-actions");
    actions.appendChild(button(TEXT.cancel, "", m.close));
    actions.appendChild(button(TEXT.save, "btn-primario", function () {
      var data = {};
      Object.keys(inputs).forEach(function (k) { data[k] = inputs[k].value; });
      try { onSave(data); m.close(); kavelMaestrosRender(); } catch (e) { err.textContent = e && e.message ? e.message : String(e); }
    }));
    m.body.appendChild(actions);
    return m;
  }
  function kavelMaestrosNuevo(id, onCreated) {
    var current = id ? S().findMaestroById(id) : null;
    return form(current ? TEXT.editMaestro : TEXT.newMaestro, ["numero", "nombre", "escuela", "telefono", "observaciones"],
      current || { numero: S().nextNumero() }, function (data) {
        var m = current ? S().updateMaestro(current.id, data) : S().createMaestro(data);
        if (typeof onCreated === "function") onCreated(m);
      });
  }
  function kavelMaestrosNuevoDesdeAlta() {
    return kavelMaestrosNuevo(null, function (m) {
      kavelMaestrosActualizarSelects();
      var sel = byId("torn-maestro");
      if (sel) { sel.value = m.id; sel.dispatchEvent(new global.Event("change", { bubbles: true })); }
    });
  }
  function kavelPrecompetitivoNuevo(id, maestroId) {
    var current = id ? S().getPrecompetitivos().find(function (p) { return p.id === id; }) : null;
    return form(current ? TEXT.editPre : TEXT.newPreTitle, ["maestroId", "nombre", "edad", "cinturon", "peso", "fuente", "observaciones"],
      current || { maestroId: maestroId || "" }, function (data) {
        if (current) S().updatePrecompetitivo(current.id, data); else S().createPrecompetitivo(data);
      });
  }
  function kavelCerrarEditorMaestro() { var n = byId("modal-maestros-editor"); if (n) n.remove(); }
  var kavelCerrarEditorPre = kavelCerrarEditorMaestro;

  // ---- detail
  function abrirDetalle(id) {
    var d = S().getDetail(id);
    if (!d) return null;
    var m = global.kavelTorneoModal({ id: "modal-maestro-detalle", title: pad2(d.maestro.numero) + " · " + d.maestro.nombre, className: "maestros-detalle" });
    m.body.appendChild(el("p", "maestro-detalle-escuela", d.maestro.escuela));
    var athletes = el("div", "maestro-detalle-atletas");
    if (!d.competidores.length) athletes.appendChild(el("div", "maestros-empty", TEXT.noAthletes));
    d.competidores.forEach(function (a) {
      var row = el("div", "maestro-detalle-row");
      row.appendChild(el("span", "", a.nombre + " · " + a.club));
      row.appendChild(button(TEXT.unlink, "", function () { S().associateAthlete(a.id, ""); m.close(); abrirDetalle(id); kavelMaestrosRender(); }));
      athletes.appendChild(row);
    });
    m.body.appendChild(athletes);
    var presBox = el("div", "maestro-detalle-pres");
    if (!d.precompetitivos.length) presBox.appendChild(el("div", "maestros-empty", TEXT.noPresDetail));
    d.precompetitivos.forEach(function (p) { presBox.appendChild(el("div", "maestro-detalle-row", p.nombre + (p.edad ? " · " + TEXT.years(p.edad) : ""))); });
    m.body.appendChild(presBox);
    var sel = doc.createElement("select"); sel.id = "maestro-detalle-vincular";
    var first = el("option", "", TEXT.pickAthlete); first.value = ""; sel.appendChild(first);
    d.sinAsignar.forEach(function (a) { var o = el("option", "", a.nombre + " · " + a.club); o.value = a.id; sel.appendChild(o); });
    m.body.appendChild(sel);
    m.body.appendChild(button(TEXT.link, "", function () { kavelVincularAtletaDetalle(id, sel.value); m.close(); abrirDetalle(id); }));
    m.body.appendChild(el("small", "", d.sinAsignar.length ? TEXT.available(d.sinAsignar.length) : TEXT.allLinked));
    m.body.appendChild(button(TEXT.addPre, "", function () { kavelAgregarPreDesdeDetalle(id); }));
    return m;
  }
  function kavelCerrarDetalleMaestro() { var n = byId("modal-maestro-detalle"); if (n) n.remove(); }
  function kavelVincularAtletaDetalle(maestroId, athleteId) {
    if (!athleteId) return null;
    var a = S().associateAthlete(athleteId, maestroId);
    kavelMaestrosRender();
    return a;
  }
  function kavelAgregarPreDesdeDetalle(maestroId) { return kavelPrecompetitivoNuevo(null, maestroId); }

  function kavelMaestrosRenumerar() {
    return confirmMsg(TEXT.renumberAsk, TEXT.renumberTitle, TEXT.renumberOk).then(function (ok) {
      if (ok) { S().renumerarMaestros(); kavelMaestrosRender(); }
      return !!ok;
    });
  }

  // ---- files
  function kavelMaestrosExportarJSON() {
    global.KavelImportFields.download(TEXT.jsonName, JSON.stringify(S().exportObject(), null, 2), "application/json;charset=utf-8");
  }
  function workbookRows() {
    var ms = S().getMaestros();
    var byIdM = {};
    ms.forEach(function (m) { byIdM[m.id] = m; });
    function who(id) { var m = byIdM[id]; return m ? [m.numero, m.nombre, m.escuela] : ["", TEXT.unassigned, ""]; }
    function obj(cols, values) { var o = {}; cols.forEach(function (c, i) { o[c] = values[i] === undefined ? "" : values[i]; }); return o; }
    return {
      Maestros: ms.map(function (m) { var c = S().getCounts(m.id); return obj(COLS.maestros, [m.numero, m.nombre, m.escuela, m.telefono, c.competidores, c.precompetitivos, m.observaciones]); }),
      Competidores: S().getAtletas().map(function (a) { var w = who(a.maestroId); return obj(COLS.competidores, [w[0], w[1], a.nombre, a.club, a.cinturon, a.peso]); }),
      Precompetitivos: S().getPrecompetitivos().map(function (p) { var w = who(p.maestroId); return obj(COLS.precompetitivos, [w[0], w[1], w[2], p.nombre, p.edad, p.cinturon, p.peso, p.fuente, p.observaciones]); })
    };
  }
  function kavelMaestrosExportarExcel() {
    var X = global.XLSX;
    if (!X) return alertMsg(TEXT.noExcel);
    var rows = workbookRows();
    var wb = X.utils.book_new();
    ["Maestros", "Competidores", "Precompetitivos"].forEach(function (name) {
      var key = name.toLowerCase();
      X.utils.book_append_sheet(wb, X.utils.json_to_sheet(rows[name], { header: COLS[key] }), name);
    });
    X.writeFile(wb, TEXT.xlsxName);
    return wb;
  }
  // ---- CSV bytes as text: UTF-8 (its byte-order mark dropped), or Windows-1252 when they
  // are not valid UTF-8.
  var CP1252_80 = "\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f" +
    "\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178";
  function utf8Text(b) {
    var out = "";
    var codes = [];
    var i = b.length >= 3 && b[0] === 0xef && b[1] === 0xbb && b[2] === 0xbf ? 3 : 0;
    while (i < b.length) {
      var c = b[i];
      var n = c < 0x80 ? 0 : c >= 0xc2 && c <= 0xdf ? 1 : c >= 0xe0 && c <= 0xef ? 2 : c >= 0xf0 && c <= 0xf4 ? 3 : -1;
      if (n < 0 || i + n >= b.length) return null;
      var cp = n === 0 ? c : c & (n === 1 ? 0x1f : n === 2 ? 0x0f : 0x07);
      for (var j = 1; j <= n; j++) {
        var x = b[i + j];
        // the second byte also rules out overlong forms, surrogates and code points past U+10FFFF
        var lo = j === 1 && c === 0xe0 ? 0xa0 : j === 1 && c === 0xf0 ? 0x90 : 0x80;
        var hi = j === 1 && c === 0xed ? 0x9f : j === 1 && c === 0xf4 ? 0x8f : 0xbf;
        if (x < lo || x > hi) return null;
        cp = (cp << 6) | (x & 0x3f);
      }
      codes.push(cp);
      i += n + 1;
      if (codes.length >= 8192) { out += String.fromCodePoint.apply(null, codes); codes = []; }
    }
    return out + String.fromCodePoint.apply(null, codes);
  }
  function cp1252Text(b) {
    var out = "";
    for (var i = 0; i < b.length; i += 8192) {
      var codes = Array.prototype.map.call(b.subarray(i, i + 8192), function (c) { return c >= 0x80 && c <= 0x9f ? CP1252_80.charCodeAt(c - 0x80) : c; });
      out += String.fromCharCode.apply(null, codes);
    }
    return out;
  }
  // A CSV's cells are read as written: no value is guessed (a date stays day/month/year).
  function readCsv(X, bytes) {
    var utf16 = bytes.length >= 2 && ((bytes[0] === 0xff && bytes[1] === 0xfe) || (bytes[0] === 0xfe && bytes[1] === 0xff));
    if (utf16) return X.read(bytes, { type: "array", raw: true, sheetStubs: true });
    var text = utf8Text(bytes);
    return X.read(text === null ? cp1252Text(bytes) : text, { type: "string", raw: true, sheetStubs: true });
  }
  // An .ods holds each date cell as the date written in it (office:date-value="2012-01-01");
  // the reader turns that into a day number of an instant seen from this PC's zone (a day
  // early west of UTC). Each date cell becomes the day number of its date and time before
  // the reader sees it, the same in every zone, as an .xlsx holds it. Other files pass as they are.
  var DAY_MS = 86400000;
  var SERIAL_EPOCH = Date.UTC(1899, 11, 30);
  var CELL_TAG = /<table:table-cell\b(?:[^>"']|"[^"]*"|'[^']*')*>/g;
  // the date and time as written; a zone after them (other writers' "…Z") is not applied
  var DATE_VALUE = /\soffice:date-value=(["'])(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2}(?:\.\d+)?))?(?:Z|[+-]\d{2}:?\d{2})?)?\1/;
  function dateCellAsDay(tag) {
    var m = DATE_VALUE.exec(tag);
    if (!m || !/\soffice:value-type=(["'])date\1/.test(tag)) return tag;
    var day = (Date.UTC(+m[2], +m[3] - 1, +m[4]) - SERIAL_EPOCH) / DAY_MS + ((+m[5] || 0) * 3600 + (+m[6] || 0) * 60 + (+m[7] || 0)) / 86400;
    if (!isFinite(day)) return tag;
    return tag.replace(m[0], " office:value=\"" + day + "\"").replace(/(\s[\w-]+:value-type=)(["'])date\2/g, "$1$2float$2");
  }
  function odsDatesAsWritten(X, bytes) {
    if (!X.CFB || bytes.length < 4 || bytes[0] !== 0x50 || bytes[1] !== 0x4b) return bytes;
    try {
      var zip = X.CFB.read(bytes, { type: "array" });
      var entry = X.CFB.find(zip, "content.xml");
      if (!entry || !entry.content) return bytes;
      // bytes as one character each: the rewrite touches only ASCII, UTF-8 text passes as it is
      var b = entry.content;
      var xml = "";
      for (var i = 0; i < b.length; i += 8192) xml += String.fromCharCode.apply(null, Array.prototype.slice.call(b, i, i + 8192));
      var fixed = xml.replace(CELL_TAG, dateCellAsDay);
      if (fixed === xml) return bytes;
      var out = new Uint8Array(fixed.length);
      for (var j = 0; j < fixed.length; j++) out[j] = fixed.charCodeAt(j);
      entry.content = out;
      entry.size = out.length;
      return X.CFB.write(zip, { fileType: "zip", type: "array" });
    } catch (e) {
      return bytes;
    }
  }
  function readFileSheets(file) {
    var F = global.KavelImportFields;
    if (/\.json$/i.test(file.name)) return F.readFile(file, "text").then(function (raw) { return { registry: JSON.parse(raw) }; });
    var X = global.XLSX;
    if (!X) return Promise.reject(new Error(TEXT.noExcel));
    return F.readFile(file, "array").then(function (bytes) {
      // Stubs keep the formula cells saved without a result, so they can be counted.
      var wb = /\.(csv|txt)$/i.test(file.name) ? readCsv(X, bytes) : X.read(odsDatesAsWritten(X, bytes), { type: "array", sheetStubs: true });
      return { sheets: wb.SheetNames.map(function (name) {
        var ws = wb.Sheets[name];
        // A formula saved without its result would read as an empty cell: it is marked instead;
        // an error cell would too: it reads as its error's text (#N/A).
        Object.keys(ws).forEach(function (ref) {
          var c = ws[ref];
          if (ref.charAt(0) === "!" || !c) return;
          if (c.t === "e") { c.t = "s"; c.v = c.w || "#N/A"; delete c.w; return; }
          if (c.f !== undefined && (c.t === "z" || c.v === undefined || c.v === null)) { c.t = "s"; c.v = S().FORMULA_MARK; delete c.w; }
        });
        return { name: name, rows: X.utils.sheet_to_json(ws, { defval: "" }) };
      }) };
    });
  }
  function kavelMaestrosImportarArchivo(file) {
    if (!file) return Promise.resolve(null);
    return readFileSheets(file).then(function (read) {
      var incoming = read.registry ? { maestros: read.registry.maestros, precompetitivos: read.registry.precompetitivos, asociaciones_atletas: read.registry.asociaciones_atletas, atletas: [] }
        : S().readSheets(read.sheets);
      var nm = Array.isArray(incoming.maestros) ? incoming.maestros.length : 0;
      var np = Array.isArray(incoming.precompetitivos) ? incoming.precompetitivos.length : 0;
      var na = incoming.atletas.length;
      var nf = incoming.formulaRows || 0;
      var ne = incoming.errorRows || 0;
      var refused = (nf ? "\n" + TEXT.formulaRows(nf) : "") + (ne ? "\n" + TEXT.errorRows(ne) : "");
      if (!nm && !np && !na) { alertMsg(TEXT.noColumns + refused); return null; }
      return confirmMsg(TEXT.detected(nm, np, na, nf, ne), TEXT.importTitle, TEXT.importOk).then(function (ok) {
        if (!ok) return null;
        var res = S().mergeData(incoming, { replace: false });
        var added;
        try { added = S().addSheetAthletes(incoming.atletas); } finally { global.KavelImportFields.redrawViews(); }
        S().associateLegacyAthletes();
        global.KavelImportFields.redrawViews();
        alertMsg(TEXT.imported(res, added) + refused);
        return { merge: res, atletasAgregados: added };
      });
    }).catch(function (e) {
      alertMsg(e && e.message ? e.message : TEXT.importFailed);
      return null;
    });
  }

  // Master chosen in the registration form: its school goes to an empty club field.
  function installFormLink() {
    var sel = byId("torn-maestro");
    var club = byId("torn-club");
    if (!sel || !club || sel.getAttribute("data-linked")) return;
    sel.setAttribute("data-linked", "1");
    var filled = false;
    club.addEventListener("input", function () { filled = false; });
    sel.addEventListener("change", function () {
      var m = S().findMaestroById(sel.value);
      if (m && (!club.value.trim() || filled)) { club.value = m.escuela; filled = true; }
    });
    var open = byId("btn-padron-maestros");
    if (open) open.addEventListener("click", abrirModalMaestros);
    var plus = button("+", "btn-maestro-alta", kavelMaestrosNuevoDesdeAlta);
    plus.id = "btn-maestro-alta";
    plus.title = TEXT.newMaestro;
    sel.parentNode.appendChild(plus);
    kavelMaestrosActualizarSelects();
  }

  global.KAVEL_MAESTROS_UI_TEXTS = TEXT;
  global.KAVEL_MAESTROS_XLSX_COLUMNS = COLS;
  global.abrirModalMaestros = abrirModalMaestros;
  global.cerrarModalMaestros = cerrarModalMaestros;
  global.kavelSetTabMaestros = kavelSetTabMaestros;
  global.kavelMaestrosRender = kavelMaestrosRender;
  global.kavelMaestrosActualizarSelects = kavelMaestrosActualizarSelects;
  global.kavelMaestrosNuevo = kavelMaestrosNuevo;
  global.kavelMaestrosNuevoDesdeAlta = kavelMaestrosNuevoDesdeAlta;
  global.kavelPrecompetitivoNuevo = kavelPrecompetitivoNuevo;
  global.kavelCerrarEditorMaestro = kavelCerrarEditorMaestro;
  global.kavelCerrarEditorPre = kavelCerrarEditorPre;
  global.kavelCerrarDetalleMaestro = kavelCerrarDetalleMaestro;
  global.kavelAbrirDetalleMaestro = abrirDetalle;
  global.kavelVincularAtletaDetalle = kavelVincularAtletaDetalle;
  global.kavelAgregarPreDesdeDetalle = kavelAgregarPreDesdeDetalle;
  global.kavelMaestrosRenumerar = kavelMaestrosRenumerar;
  global.kavelMaestrosExportarJSON = kavelMaestrosExportarJSON;
  global.kavelMaestrosExportarExcel = kavelMaestrosExportarExcel;
  global.kavelMaestrosImportarArchivo = kavelMaestrosImportarArchivo;
  global.kavelMaestrosFilas = workbookRows;
  global.addEventListener("kavel:maestros-changed", function () { if (state.modal) kavelMaestrosRender(); else kavelMaestrosActualizarSelects(); });
  global.addEventListener("kavel:maestros-ready", kavelMaestrosActualizarSelects);
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", installFormLink); else installFormLink();
})(window);
