/* KAVEL DORUN · asistencia del evento: estados, confirmaciones, rearmado de la
 * llave al entrar o salir de AUSENTE y panel de conteos. */
(function (global) {
  "use strict";
  var doc = global.document;

  var STATES = { SIN_MARCAR: "SIN_MARCAR", PRESENTE: "PRESENTE", LISTO: "LISTO", AUSENTE: "AUSENTE" };
  var META = {
    SIN_MARCAR: { label: "○ SIN MARCAR", state: "unmarked", icon: "○", help: "Quita la confirmación de asistencia." },
    PRESENTE: { label: "● PRESENTE", state: "present", icon: "●", help: "El competidor llegó al evento." },
    LISTO: { label: "✓ LISTO", state: "ready", icon: "✓", help: "Está presente y preparado para competir." },
    AUSENTE: { label: "✕ AUSENTE", state: "absent", icon: "✕", help: "No se presentó. Se rehace la llave sin él." }
  };
  var TEXT = {
    notFound: "Competidor no encontrado.",
    absentAsk: function (name) { return "Se marcará a " + name + " como AUSENTE / NO SE PRESENTÓ."; },
    absentWithProgress: function (belt, cat) { return "La llave " + belt + " | " + cat + " tiene avances guardados. KAVEL los reiniciará y volverá a armar el cuadro sin este competidor."; },
    absentNoProgress: "Su inscripción se conserva, pero KAVEL volverá a armar la llave sin este competidor.",
    absentTitle: "CONFIRMAR AUSENCIA",
    absentButton: "MARCAR AUSENTE",
    backAsk: function (name, state) { return "Se reincorporará a " + name + " como " + state + "."; },
    backRebuild: function (belt, cat) { return "KAVEL volverá a armar la llave de " + belt + " | " + cat + " para incluirlo nuevamente."; },
    backTitle: "REINCORPORAR COMPETIDOR",
    backButton: "REINCORPORAR",
    allAsk: function (n) { return "Se marcarán " + n + " competidor(es) que todavía están SIN MARCAR como PRESENTES."; },
    allKeep: "No se modificarán los que ya estén LISTOS o AUSENTES.",
    allTitle: "ASISTENCIA",
    allButton: "MARCAR PRESENTES",
    markAll: "MARCAR SIN ESTADO COMO PRESENTES",
    panelTitle: "ASISTENCIA",
    panelSub: "Control desde esta PC",
    counts: ["SIN MARCAR", "PRESENTES", "LISTOS", "AUSENTES"],
    listTitle: "COMPETIDORES / ASISTENCIA / PESAJE",
    modalTitle: "CONTROL DE ASISTENCIA",
    attendanceNow: "ASISTENCIA · ",
    weighInNow: "PESAJE · ",
    note: "La asistencia es independiente del Evento Móvil. La PC principal guarda el estado y controla la habilitación del combate.",
    statusWhat: function (n, state) { return "la asistencia de " + n + " como " + state.replace("_", " "); },
    allWhat: function (n) { return "la asistencia de " + n + " competidor(es) como PRESENTES"; },
    notSavedTitle: "ASISTENCIA NO GUARDADA"
  };

  function athletes() { return Array.isArray(global.DB_ATLETAS) ? global.DB_ATLETAS : []; }
  function byId(id) { return athletes().find(function (a) { return a && a.id === id; }) || null; }
  function normalizeStatus(v) { var s = String(v || "").toUpperCase(); return STATES[s] || "SIN_MARCAR"; }
  function statusMeta(a) {
    var code = normalizeStatus(a && a.estadoEvento);
    return { code: code, label: META[code].label, state: META[code].state, icon: META[code].icon };
  }
  function excludedFromBracket(a) { return normalizeStatus(a && a.estadoEvento) === "AUSENTE"; }
  function canFight(a) { var s = normalizeStatus(a && a.estadoEvento); return s === "PRESENTE" || s === "LISTO"; }
  function keyOf(a) { return global.kavelCategoryKey(a.cinturon, a.peso); }
  function hasProgress(a) {
    var p = global.PROGRESO_LLAVES && global.PROGRESO_LLAVES[keyOf(a)];
    return !!p && Object.keys(p).length > 0;
  }

  function rebuildCategory(a, reason) {
    return global.KavelWeighInFlow.rebuildAndNotify(a, reason, "kavel:bracket-rebuilt-after-attendance");
  }

  function refresh() {
    renderSummary();
    decorateAthleteRows();
    global.KavelWeighInFlow.refreshTournament();
  }
  // The weigh-in's save of a flow's change; the panel and the rows follow what is stored.
  function keep(what) {
    var refused = global.KavelWeighInFlow.keep(what, TEXT.notSavedTitle);
    renderSummary();
    decorateAthleteRows();
    return refused;
  }

  function confirmChange(a, from, to) {
    if (to === "AUSENTE") {
      return global.KavelDialog.confirm(TEXT.absentAsk(a.nombre) + "\n\n" + (hasProgress(a) ? TEXT.absentWithProgress(a.cinturon, a.peso) : TEXT.absentNoProgress),
        { title: TEXT.absentTitle, okText: TEXT.absentButton, danger: true, changesFight: true });
    }
    if (from === "AUSENTE") {
      return global.KavelDialog.confirm(TEXT.backAsk(a.nombre, to === "LISTO" ? "LISTO" : "PRESENTE") + "\n\n" + TEXT.backRebuild(a.cinturon, a.peso),
        { title: TEXT.backTitle, okText: TEXT.backButton, changesFight: true });
    }
    return Promise.resolve(true);
  }

  function setStatus(id, status, options) {
    var a = byId(id);
    if (!a) return global.KavelDialog.alert(TEXT.notFound).then(function () { return { ok: false, message: TEXT.notFound }; });
    var from = normalizeStatus(a.estadoEvento);
    var to = normalizeStatus(status);
    if (from === to) return Promise.resolve({ ok: true, changed: false });
    var ask = options && options.skipConfirm ? Promise.resolve(true) : confirmChange(a, from, to);
    return ask.then(function (yes) {
      if (!yes) return { ok: false, cancelled: true };
      if (to === "SIN_MARCAR") delete a.estadoEvento; else a.estadoEvento = to;
      a.estadoEventoActualizado = new Date().toISOString();
      if (to === "AUSENTE") { a.ausenciaMotivo = "NO_SE_PRESENTO"; a.ausenciaFecha = a.estadoEventoActualizado; }
      else { delete a.ausenciaMotivo; delete a.ausenciaFecha; }
      if (to === "AUSENTE") rebuildCategory(a, "AUSENTE");
      else if (from === "AUSENTE") rebuildCategory(a, "REINCORPORACION_ASISTENCIA");
      var refused = keep(TEXT.statusWhat(a.nombre, to));
      return refused || { ok: true, changed: true, status: to };
    });
  }

  function markAllPresent() {
    var unmarked = athletes().filter(function (a) { return a && normalizeStatus(a.estadoEvento) === "SIN_MARCAR"; });
    return global.KavelDialog.confirm(TEXT.allAsk(unmarked.length) + "\n\n" + TEXT.allKeep, { title: TEXT.allTitle, okText: TEXT.allButton }).then(function (yes) {
      if (!yes) return 0;
      var now = new Date().toISOString();
      unmarked.forEach(function (a) { a.estadoEvento = "PRESENTE"; a.estadoEventoActualizado = now; });
      return keep(TEXT.allWhat(unmarked.length)) ? 0 : unmarked.length;
    });
  }

  function open(id) {
    var a = byId(id);
    if (!a) return global.KavelDialog.alert(TEXT.notFound);
    var el = global.kavelEl;
    var m = global.kavelTorneoModal({ id: "kavel-attendance-modal", title: TEXT.modalTitle, className: "attendance-modal" });
    m.body.appendChild(el("strong", "attendance-name", a.nombre));
    m.body.appendChild(el("div", "attendance-now", TEXT.attendanceNow + statusMeta(a).label));
    m.body.appendChild(el("div", "attendance-weighin", TEXT.weighInNow + global.KavelWeighInFlow.statusMeta(a).label));
    var choices = el("div", "attendance-choices");
    ["PRESENTE", "LISTO", "AUSENTE", "SIN_MARCAR"].forEach(function (code) {
      var b = el("button", "attendance-choice attendance-" + META[code].state);
      b.type = "button";
      b.setAttribute("data-status", code);
      b.appendChild(el("strong", "", META[code].label));
      b.appendChild(el("small", "", META[code].help));
      b.addEventListener("click", function () { m.close(); setStatus(a.id, code); });
      choices.appendChild(b);
    });
    m.body.appendChild(choices);
    m.body.appendChild(el("p", "attendance-note", TEXT.note));
    return m;
  }

  function renderSummary() {
    var list = doc.getElementById("v15-athlete-list");
    if (!list || !list.parentNode) return null;
    var panel = doc.getElementById("kavel-attendance-panel");
    if (!panel) {
      panel = global.kavelEl("div", "attendance-panel");
      panel.id = "kavel-attendance-panel";
      list.parentNode.insertBefore(panel, list);
    }
    while (panel.firstChild) panel.removeChild(panel.firstChild);
    var head = global.kavelEl("div", "attendance-panel-head");
    head.appendChild(global.kavelEl("strong", "", TEXT.panelTitle));
    head.appendChild(global.kavelEl("small", "", TEXT.panelSub));
    panel.appendChild(head);
    var counts = { SIN_MARCAR: 0, PRESENTE: 0, LISTO: 0, AUSENTE: 0 };
    athletes().forEach(function (a) { if (a) counts[normalizeStatus(a.estadoEvento)]++; });
    ["SIN_MARCAR", "PRESENTE", "LISTO", "AUSENTE"].forEach(function (code, i) {
      var c = global.kavelEl("span", "attendance-count attendance-" + META[code].state);
      c.setAttribute("data-status", code);
      c.appendChild(global.kavelEl("b", "", counts[code]));
      c.appendChild(global.kavelEl("span", "", TEXT.counts[i]));
      panel.appendChild(c);
    });
    var all = global.kavelEl("button", "btn-attendance-all", TEXT.markAll);
    all.type = "button";
    all.id = "btn-marcar-presentes";
    all.addEventListener("click", markAllPresent);
    panel.appendChild(all);
    var title = doc.getElementById("titulo-lista-atletas");
    if (title) title.textContent = TEXT.listTitle;
    return counts;
  }

  function decorateRow(row, a) {
    var actions = row.querySelector(".athlete-row-actions") || row;
    var meta = statusMeta(a);
    var btn = row.querySelector(".btn-attendance-row");
    if (!btn) {
      btn = global.kavelEl("button", "btn-attendance-row");
      btn.type = "button";
      btn.addEventListener("click", function () { open(a.id); });
      actions.insertBefore(btn, row.querySelector(".btn-weighin-row") || null);
    }
    btn.textContent = meta.label;
    btn.setAttribute("data-state", meta.state);
    row.classList.toggle("athlete-absent", meta.code === "AUSENTE");
  }
  function decorateAthleteRows() { return global.KavelWeighInFlow.eachAthleteRow(decorateRow); }

  global.KavelAttendanceFlow = {
    TEXT: TEXT, STATES: STATES, normalizeStatus: normalizeStatus, statusMeta: statusMeta, excludedFromBracket: excludedFromBracket,
    canFight: canFight, setStatus: setStatus, markAllPresent: markAllPresent, open: open, refresh: refresh,
    decorateAthleteRows: decorateAthleteRows, renderSummary: renderSummary, rebuildCategory: rebuildCategory
  };
  if (global.KavelAthleteRows) {
    global.KavelAthleteRows.onChange(function () { renderSummary(); });
    global.KavelAthleteRows.onRow(decorateRow);
  }
})(window);
