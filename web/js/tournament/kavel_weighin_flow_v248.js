/* KAVEL DORUN · pesaje oficial: estados, validación contra la categoría de
 * inscripción (nunca la cambia), habilitación para pelear y modal de pesaje. */
(function (global) {
  "use strict";
  var doc = global.document;

  var TEXT = {
    needWeight: "Ingresá el peso oficial del competidor.",
    outOfRange: function (min, max) { return "El peso oficial debe estar entre " + min + " y " + max + " kg."; },
    heightOutOfRange: function (min, max) { return "La altura debe estar entre " + min + " y " + max + " cm."; },
    notFound: "Competidor no encontrado.",
    notFit: "El competidor no cumple la categoría inscripta.",
    finalRefusal: "El competidor ya fue marcado como NO DIO EL PESO. Reincorporalo desde la PC antes de registrar otro pesaje.",
    blockHead: "No se puede iniciar este combate hasta que ambos competidores tengan pesaje APTO y asistencia PRESENTE/LISTO.",
    blockTitle: "COMPETIDOR NO HABILITADO",
    noWeight: "sin peso oficial",
    noCategory: "sin categoría",
    noWeightAsk: function (name) { return "Se marcará a " + name + " como NO DIO EL PESO."; },
    noWeightWithProgress: function (belt, cat) {
      return "La llave " + belt + " | " + cat + " tiene resultados/avances guardados. Para mantener el cuadro coherente, KAVEL los reiniciará y armará nuevamente la llave sin este competidor.";
    },
    noWeightNoProgress: "KAVEL conservará su inscripción en el padrón, pero desarmará y volverá a armar la llave sin este competidor.",
    noWeightTitle: "CONFIRMAR BAJA POR PESAJE",
    noWeightButton: "NO DIO EL PESO",
    modalTitle: "PESAJE OFICIAL",
    categoryNote: "Esta categoría no cambia automáticamente por el peso registrado.",
    currentState: "ESTADO ACTUAL · ",
    weightField: "PESO OFICIAL (kg)",
    heightField: "ALTURA (cm) · SI APLICA",
    compensation: "Aplicar compensación de 100 g cuando corresponda",
    pendingTitle: "PENDIENTE DE PESAJE",
    pendingHelp: "Ingresá el peso oficial. La categoría de inscripción no se modifica automáticamente.",
    fitFor: "✓ APTO PARA ",
    notFitFor: "✕ NO APTO PARA ",
    officialWeight: function (w) { return "Peso oficial: " + w + " kg"; },
    effectiveWeight: function (e) { return " · Peso efectivo: " + e + " kg"; },
    notFitFallback: "El peso no corresponde a la categoría de inscripción.",
    cancel: "CANCELAR",
    reweigh: "VOLVER A PESAR",
    confirmFit: "CONFIRMAR APTO",
    refusedTitle: "NO APTO",
    registrationTitle: "⚠ REVISAR INSCRIPCIÓN",
    registrationHelp: "Es un dato de la inscripción, no del peso: corregilo y volvé a pesar.",
    editRegistration: "✎ EDITAR INSCRIPCIÓN",
    declared: function (w) { return "Peso declarado en la inscripción: " + w + " kg (no es el pesaje oficial)"; },
    rowButton: "⚖ PESAJE",
    rowButtonExcluded: "⚖ VER PESAJE",
    weighWhat: function (n) { return "el pesaje de " + n; },
    reweighWhat: function (n) { return "el repesaje de " + n; },
    noWeightWhat: function (n) { return "la baja por pesaje de " + n; },
    notSavedTitle: "PESAJE NO GUARDADO",
    notSavedText: function (what) { return "No se guardó " + what + ": el almacenamiento de este equipo está lleno o no responde. La lista y la llave siguen como estaban guardadas."; }
  };

  var STATE_LABELS = {
    PENDIENTE_PESAJE: ["PENDIENTE", "pending"], PENDIENTE_LOCAL: ["PENDIENTE", "pending"],
    APROBADO_WT: ["✓ APTO", "ok"], APROBADO_LOCAL: ["✓ APTO", "ok"], NO_APTO_PESAJE: ["NO APTO", "fail"],
    PENDIENTE_REPESAJE: ["REPESAJE", "warning"], NO_DIO_PESO: ["NO DIO EL PESO", "fail"],
    PENDIENTE_REVISION_REMOTA: ["PENDIENTE", "pending"]
  };
  var APPROVED = ["APROBADO", "APROBADO_WT", "APROBADO_LOCAL", "APTO", "VALIDADO"];
  var LOCAL = "LOCAL_CUSTOM";

  // Weight limits (kg) of each source of a measurement; heights 80–230 cm everywhere.
  var SOURCE_LIMITS = {
    REGISTRO: { min: 10, max: 250 },       // registration form field
    PC: { min: 1, max: 300 },              // weigh-in modal of this PC
    MOBILE_WEIGH_IN: { min: 10, max: 250 },// phone weigh-in form and its files
    REMOTO: { min: 10, max: 250 },         // stations and other remote sources
    COACH: { min: 1, max: 250 }            // coaches' pre-registration form
  };
  var HEIGHT = { min: 80, max: 230 };

  function num(v) {
    if (v === null || v === undefined || v === "") return NaN;
    var n = typeof v === "number" ? v : Number(String(v).replace(",", "."));
    return isFinite(n) ? n : NaN;
  }
  function round1(n) { return Math.round(n * 10) / 10; }

  // One reader of a typed or received measurement: none (null) when absent or not
  // positive, an error text when outside the source's limits.
  function readMeasurement(weight, height, source) {
    var lim = SOURCE_LIMITS[String(source || "PC").toUpperCase()] || SOURCE_LIMITS.REMOTO;
    var w = num(weight);
    var h = num(height);
    var out = { ok: true, weight: w > 0 ? w : null, height: h > 0 ? h : null, error: null };
    if (out.weight !== null && (out.weight < lim.min || out.weight > lim.max)) { out.ok = false; out.error = TEXT.outOfRange(lim.min, lim.max); }
    else if (out.height !== null && (out.height < HEIGHT.min || out.height > HEIGHT.max)) { out.ok = false; out.error = TEXT.heightOutOfRange(HEIGHT.min, HEIGHT.max); }
    return out;
  }

  function athletes() { return Array.isArray(global.DB_ATLETAS) ? global.DB_ATLETAS : []; }
  function byId(id) { return athletes().find(function (a) { return a && a.id === id; }) || null; }
  function attendance() { return global.KavelAttendanceFlow || null; }

  function isApprovedState(state) { return APPROVED.indexOf(String(state || "").toUpperCase()) !== -1; }
  function weightExcludedFromBracket(a) { return !!a && (a.participacionEstado === "BAJA_PESAJE" || a.pesajeEstado === "NO_DIO_PESO"); }
  function attendanceExcluded(a) {
    var f = attendance();
    return f ? f.excludedFromBracket(a) : !!a && a.estadoEvento === "AUSENTE";
  }
  function excludedFromBracket(a) { return weightExcludedFromBracket(a) || attendanceExcluded(a); }

  function profileOf(a) {
    var reg = global.KavelWT2026;
    if (a.perfilCategoria) return a.perfilCategoria;
    var d = reg ? reg.findDivision(a.peso) : null;
    return d ? d.profileId : LOCAL;
  }

  function validate(a, weight, height, compensation) {
    var w = num(weight);
    if (!(w > 0)) return { ok: false, pending: true, errors: [TEXT.needWeight], warnings: [], division: null, effectiveWeightKg: null };
    var reg = global.KavelWT2026;
    if (!reg) return { ok: true, pending: false, errors: [], warnings: [], division: null, effectiveWeightKg: w };
    var r0 = reg.validateAthlete({ profileId: profileOf(a), categoryValue: a.peso, sex: a.sexo || "M", birthDate: a.fechaNacimiento || "",
      eventYear: a.anoEvento || undefined, weightKg: w, heightCm: num(height) > 0 ? num(height) : "", allowClothingCompensation: !!compensation });
    var errors = r0.errors || [];
    var measured = typeof reg.isMeasurementError === "function" ? reg.isMeasurementError : function () { return true; };
    // `registration`: what is wrong with the registration (a missing birth date), never a weight verdict.
    return { ok: !!r0.ok, pending: false, errors: errors, registration: errors.filter(function (e) { return !measured(e); }),
      warnings: r0.warnings || [], division: r0.division, effectiveWeightKg: r0.effectiveWeightKg };
  }

  function stillValid(a) { return validate(a, a.pesoOficialKg, a.alturaCm, a.compensacion100g).ok; }

  function canFight(a) {
    if (!a || excludedFromBracket(a) || !isApprovedState(a.pesajeEstado) || !stillValid(a)) return false;
    var f = attendance();
    var st = f ? f.normalizeStatus(a.estadoEvento) : a.estadoEvento;
    return st === "PRESENTE" || st === "LISTO";
  }

  function statusMeta(a) {
    var code = String((a && a.pesajeEstado) || "PENDIENTE_PESAJE").toUpperCase();
    if (isApprovedState(code)) return stillValid(a) ? { code: code, label: "✓ APTO", state: "ok" } : { code: code, label: "REVISAR PESAJE", state: "fail" };
    var s = STATE_LABELS[code] || ["PENDIENTE", "pending"];
    return { code: code, label: s[0], state: s[1] };
  }

  function isLocal(a) { return profileOf(a) === LOCAL; }

  function writeMeasurement(a, weight, height, compensation) {
    var w = num(weight);
    var h = num(height);
    var v = validate(a, w, h, compensation);
    a.pesoOficialKg = w > 0 ? round1(w) : null;
    a.pesoEfectivoKg = v.ok ? (typeof v.effectiveWeightKg === "number" ? v.effectiveWeightKg : a.pesoOficialKg) : null;
    a.alturaCm = h > 0 ? h : null;
    a.compensacion100g = !!compensation;
    a.pesajeActualizado = new Date().toISOString();
    a.wt2026Warnings = v.warnings.slice();
    return v;
  }

  function keyOf(a) { return global.kavelCategoryKey(a.cinturon, a.peso); }
  function hasProgress(a) {
    var p = global.PROGRESO_LLAVES && global.PROGRESO_LLAVES[keyOf(a)];
    return !!p && Object.keys(p).length > 0;
  }

  // Deletes the athlete's bracket progress; the pages are told the bracket was rebuilt once
  // the change is kept (see keep).
  var rebuilt = [];
  function rebuild(a, reason, eventName) {
    var key = keyOf(a);
    var had = hasProgress(a);
    if (global.PROGRESO_LLAVES && global.PROGRESO_LLAVES[key]) delete global.PROGRESO_LLAVES[key];
    rebuilt.push(new global.CustomEvent(eventName, { detail: { athleteId: a.id, keyLlave: key, reason: reason, hadProgress: had } }));
    return had;
  }
  function clearBracketProgressForAthlete(a, reason) {
    return rebuild(a, reason, "kavel:bracket-rebuilt-after-weighin");
  }

  function refreshTournament() {
    ["actualizarContadorInscriptos", "rebuildCategoriasActivasBar", "renderizarLlaveAutomatica", "kavelRenderListaAtletas"].forEach(function (name) {
      if (typeof global[name] === "function") {
        try { global[name](); } catch (e) { console.warn("[KAVEL PESAJE] No se pudo redibujar " + name, e); }
      }
    });
  }
  // Saves the roll and the progress a flow changed through the page's one save and redraws.
  // Null when kept; refused, the page shows what is stored, the dialog titled `title` tells it
  // (not awaited: a phone's answer does not wait for the operator) unless `silent`, and the
  // answer carries the words for the caller.
  function keep(what, title, silent) {
    var events = rebuilt.splice(0);
    var kept = global.kavelKeepTournamentChange(what);
    refreshTournament();
    if (kept) { events.forEach(function (e) { global.dispatchEvent(e); }); return null; }
    var message = TEXT.notSavedText(what);
    if (!silent) global.KavelDialog.alert(message, { title: title || TEXT.notSavedTitle });
    return { ok: false, notSaved: true, message: message };
  }

  function approve(id, weight, height, compensation) {
    var a = byId(id);
    if (!a) return { ok: false, message: TEXT.notFound };
    var m = readMeasurement(weight, height, "PC");
    if (!m.ok) return { ok: false, message: m.error };
    var v = validate(a, weight, height, compensation);
    if (!v.ok) return { ok: false, message: v.errors[0] || TEXT.notFit, result: v };
    var wasExcluded = weightExcludedFromBracket(a);
    writeMeasurement(a, weight, height, compensation);
    a.pesajeEstado = isLocal(a) ? "APROBADO_LOCAL" : "APROBADO_WT";
    a.participacionEstado = "ACTIVO";
    delete a.bajaMotivo;
    delete a.bajaFecha;
    global.kavelClearAthleteDropInfo(a.id, keyOf(a));
    if (wasExcluded) clearBracketProgressForAthlete(a, "REINCORPORACION_PESAJE");
    return keep(TEXT.weighWhat(a.nombre)) || { ok: true, result: v, status: a.pesajeEstado };
  }

  function recordMeasurement(id, weight, height, compensation, options) {
    var a = byId(id);
    if (!a) return { ok: false, message: TEXT.notFound };
    if (weightExcludedFromBracket(a)) return { ok: false, final: true, message: TEXT.finalRefusal };
    var source = String((options && options.source) || "REMOTO").toUpperCase();
    var m = readMeasurement(weight, height, source);
    if (!m.ok) return { ok: false, message: m.error };
    var v = writeMeasurement(a, m.weight, m.height, compensation);
    var has = m.weight !== null;
    var pending = isLocal(a) ? "PENDIENTE_LOCAL" : "PENDIENTE_PESAJE";
    var registration = !v.ok && v.registration && v.registration.length > 0;
    a.pesajeEstado = !has || registration ? pending : v.ok ? (isLocal(a) ? "APROBADO_LOCAL" : "APROBADO_WT") : "NO_APTO_PESAJE";
    a.participacionEstado = "ACTIVO";
    a.pesajeOrigen = source;
    // Remote sources: the caller tells a refusal (the queue's dialog, the phone's answer).
    return keep(TEXT.weighWhat(a.nombre), null, true) || { ok: true, result: v, hasWeight: has, status: a.pesajeEstado };
  }

  function markReweigh(id, weight, height, compensation) {
    var a = byId(id);
    if (!a) return { ok: false, message: TEXT.notFound };
    var wasExcluded = weightExcludedFromBracket(a);
    writeMeasurement(a, weight, height, compensation);
    a.pesajeEstado = "PENDIENTE_REPESAJE";
    a.participacionEstado = "ACTIVO";
    delete a.bajaMotivo;
    delete a.bajaFecha;
    if (wasExcluded) clearBracketProgressForAthlete(a, "REINCORPORACION_PESAJE");
    return keep(TEXT.reweighWhat(a.nombre)) || { ok: true, status: a.pesajeEstado };
  }

  function markNoWeight(id, weight, height, compensation) {
    var a = byId(id);
    if (!a) return Promise.resolve({ ok: false, message: TEXT.notFound });
    var msg = TEXT.noWeightAsk(a.nombre) + "\n\n" + (hasProgress(a) ? TEXT.noWeightWithProgress(a.cinturon, a.peso) : TEXT.noWeightNoProgress);
    return global.KavelDialog.confirm(msg, { title: TEXT.noWeightTitle, okText: TEXT.noWeightButton, danger: true, changesFight: true }).then(function (yes) {
      if (!yes) return { ok: false, cancelled: true };
      writeMeasurement(a, weight, height, compensation);
      a.pesajeEstado = "NO_DIO_PESO";
      a.participacionEstado = "BAJA_PESAJE";
      a.bajaMotivo = "NO_DIO_PESAJE";
      a.bajaFecha = new Date().toISOString();
      global.kavelClearAthleteDropInfo(a.id, keyOf(a));
      clearBracketProgressForAthlete(a, "NO_DIO_PESAJE");
      return keep(TEXT.noWeightWhat(a.nombre)) || { ok: true, status: a.pesajeEstado };
    });
  }

  function attendanceLabel(a) {
    var f = attendance();
    return f ? f.statusMeta(a).label : String(a.estadoEvento || "SIN MARCAR");
  }

  function explainFightBlock(red, blue) {
    var lines = [red, blue].filter(function (a) { return a && !canFight(a); }).map(function (a) {
      var w = typeof a.pesoOficialKg === "number" ? a.pesoOficialKg.toFixed(1) + " kg" : TEXT.noWeight;
      return "• " + a.nombre + ": PESAJE " + statusMeta(a).label + " · ASISTENCIA: " + attendanceLabel(a) + " · " + w + " · " + (a.peso || TEXT.noCategory);
    });
    if (!lines.length) return Promise.resolve(false);
    return global.KavelDialog.alert(TEXT.blockHead + "\n" + lines.join("\n"), { title: TEXT.blockTitle });
  }

  // ---- modal
  function open(id) {
    var a = byId(id);
    if (!a) return global.KavelDialog.alert(TEXT.notFound);
    var el = global.kavelEl;
    var m = global.kavelTorneoModal({ id: "kavel-weighin-modal", title: TEXT.modalTitle, className: "weighin-modal" });
    var head = el("div", "weighin-athlete");
    head.appendChild(el("strong", "weighin-name", a.nombre));
    head.appendChild(el("span", "weighin-club", a.club));
    head.appendChild(el("span", "weighin-belt", a.cinturon));
    m.body.appendChild(head);
    var cat = el("div", "weighin-category");
    cat.appendChild(el("strong", "", a.categoriaKavel ? a.categoriaKavel + " · " + a.peso : a.peso));
    cat.appendChild(el("small", "", TEXT.categoryNote));
    m.body.appendChild(cat);
    m.body.appendChild(el("div", "weighin-current", TEXT.currentState + statusMeta(a).label));
    if (typeof a.pesoDeclaradoKg === "number") m.body.appendChild(el("div", "weighin-declared", TEXT.declared(a.pesoDeclaradoKg.toFixed(1))));
    function field(label, idName, min, max) {
      var wrap = el("label", "weighin-field");
      wrap.appendChild(el("span", "", label));
      var input = doc.createElement("input");
      input.type = "number"; input.id = idName; input.min = String(min); input.max = String(max); input.step = "0.1";
      wrap.appendChild(input);
      m.body.appendChild(wrap);
      return input;
    }
    var w = field(TEXT.weightField, "weighin-peso", SOURCE_LIMITS.PC.min, SOURCE_LIMITS.PC.max);
    var h = field(TEXT.heightField, "weighin-altura", HEIGHT.min, HEIGHT.max);
    if (typeof a.pesoOficialKg === "number") w.value = String(a.pesoOficialKg);
    if (typeof a.alturaCm === "number") h.value = String(a.alturaCm);
    var compWrap = el("label", "weighin-check");
    var comp = doc.createElement("input");
    comp.type = "checkbox"; comp.id = "weighin-comp"; comp.checked = !!a.compensacion100g;
    compWrap.appendChild(comp);
    compWrap.appendChild(el("span", "", TEXT.compensation));
    m.body.appendChild(compWrap);
    var verdict = el("div", "weighin-verdict");
    var vTitle = el("strong", "weighin-verdict-title");
    var vHelp = el("small", "weighin-verdict-help");
    verdict.appendChild(vTitle);
    verdict.appendChild(vHelp);
    m.body.appendChild(verdict);
    var actions = el("div", "weighin-actions");
    function button(label, cls) { var b = el("button", cls, label); b.type = "button"; actions.appendChild(b); return b; }
    var cancel = button(TEXT.cancel, "btn-weighin-cancel");
    var again = button(TEXT.reweigh, "btn-weighin-reweigh");
    var noWeight = button(TEXT.noWeightButton, "btn-weighin-noweight");
    var ok = button(TEXT.confirmFit, "btn-weighin-ok");
    var edit = button(TEXT.editRegistration, "btn-weighin-edit");
    m.body.appendChild(actions);

    function current() {
      var r = readMeasurement(w.value, h.value, "PC");
      return { m: r, v: r.ok ? validate(a, r.weight, r.height, comp.checked) : { ok: false, pending: r.weight === null, errors: [r.error] } };
    }
    function update() {
      var c = current();
      var category = a.peso || "";
      var hasWeight = c.m.weight !== null;
      var registration = !c.v.ok && c.v.registration && c.v.registration.length ? c.v.registration[0] : "";
      if (!hasWeight && c.m.ok) {
        vTitle.textContent = TEXT.pendingTitle; vHelp.textContent = TEXT.pendingHelp; verdict.setAttribute("data-state", "pending");
      } else if (registration) {
        vTitle.textContent = TEXT.registrationTitle; vHelp.textContent = registration + " " + TEXT.registrationHelp; verdict.setAttribute("data-state", "registration");
      } else if (c.v.ok) {
        vTitle.textContent = TEXT.fitFor + category;
        var text = TEXT.officialWeight(round1(c.m.weight).toFixed(1));
        if (typeof c.v.effectiveWeightKg === "number" && c.v.effectiveWeightKg !== round1(c.m.weight)) text += TEXT.effectiveWeight(c.v.effectiveWeightKg.toFixed(1));
        vHelp.textContent = text; verdict.setAttribute("data-state", "ok");
      } else {
        vTitle.textContent = TEXT.notFitFor + category; vHelp.textContent = c.v.errors[0] || TEXT.notFitFallback; verdict.setAttribute("data-state", "fail");
      }
      var invalidWeight = hasWeight && !c.v.ok && !registration;
      edit.style.display = registration ? "" : "none";
      again.style.display = invalidWeight ? "" : "none";
      noWeight.style.display = invalidWeight ? "" : "none";
      ok.disabled = !c.v.ok;
    }
    [w, h, comp].forEach(function (n) { n.addEventListener("input", update); n.addEventListener("change", update); });
    cancel.addEventListener("click", m.close);
    edit.addEventListener("click", function () {
      m.close();
      if (typeof global.editarAtletaDesdeAptos === "function") global.editarAtletaDesdeAptos(a.id);
    });
    again.addEventListener("click", function () { var c = current(); markReweigh(a.id, c.m.weight, c.m.height, comp.checked); m.close(); });
    noWeight.addEventListener("click", function () {
      var c = current();
      markNoWeight(a.id, c.m.weight, c.m.height, comp.checked).then(function (r) { if (r.ok) m.close(); });
    });
    ok.addEventListener("click", function () {
      var c = current();
      var r = approve(a.id, c.m.weight, c.m.height, comp.checked);
      if (r.notSaved) return;
      if (!r.ok) { global.KavelDialog.alert(r.message, { title: TEXT.refusedTitle }); return; }
      m.close();
    });
    update();
    global.setTimeout(function () { try { w.focus(); } catch (e) { /* cosmetic */ } }, 30);
    return m;
  }

  // ---- athlete rows
  function decorateRow(row, a) {
    var actions = row.querySelector(".athlete-row-actions") || row;
    var meta = statusMeta(a);
    var badge = row.querySelector(".weighin-badge");
    if (!badge) { badge = global.kavelEl("span", "weighin-badge"); actions.appendChild(badge); }
    badge.textContent = meta.label;
    badge.setAttribute("data-state", meta.state);
    var btn = row.querySelector(".btn-weighin-row");
    if (!btn) {
      btn = global.kavelEl("button", "btn-weighin-row");
      btn.type = "button";
      btn.addEventListener("click", function () { open(a.id); });
      actions.appendChild(btn);
    }
    btn.textContent = weightExcludedFromBracket(a) ? TEXT.rowButtonExcluded : TEXT.rowButton;
    row.classList.toggle("athlete-weight-excluded", weightExcludedFromBracket(a));
  }
  // Applies `decorate(row, athlete)` to every row of the list drawn so far; answers the count.
  function eachAthleteRow(decorate) {
    var list = doc.getElementById("v15-athlete-list");
    if (!list) return 0;
    var n = 0;
    var known = {};
    (Array.isArray(global.DB_ATLETAS) ? global.DB_ATLETAS : []).forEach(function (x) { if (x && x.id) known[x.id] = x; });
    Array.prototype.forEach.call(list.querySelectorAll("[data-athlete-id]"), function (row) {
      var a = known[row.getAttribute("data-athlete-id")];
      if (!a) return;
      decorate(row, a);
      n++;
    });
    return n;
  }
  function decorateAthleteRows() { return eachAthleteRow(decorateRow); }

  global.KavelWeighInFlow = {
    TEXT: TEXT, SOURCE_LIMITS: SOURCE_LIMITS, HEIGHT_LIMITS: HEIGHT, readMeasurement: readMeasurement,
    isApprovedState: isApprovedState, weightExcludedFromBracket: weightExcludedFromBracket, excludedFromBracket: excludedFromBracket,
    canFight: canFight, statusMeta: statusMeta, validate: validate, recordMeasurement: recordMeasurement, approve: approve,
    markReweigh: markReweigh, markNoWeight: markNoWeight, open: open, explainFightBlock: explainFightBlock,
    clearBracketProgressForAthlete: clearBracketProgressForAthlete, refreshTournament: refreshTournament,
    decorateAthleteRows: decorateAthleteRows, eachAthleteRow: eachAthleteRow, rebuildAndNotify: rebuild, keep: keep
  };
  if (global.KavelAthleteRows) global.KavelAthleteRows.onRow(decorateRow);
})(window);
