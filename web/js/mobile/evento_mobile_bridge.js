/* KAVEL DORUN · acciones remotas sobre el padrón del torneo (asistencia, peso,
 * abrir categoría, alta de competidor). La consola LAN del evento móvil queda
 * apagada: solo el cliente multi-tatami entrega acciones aquí. */
(function (global) {
  "use strict";
  var doc = global.document;

  var SOURCE_WEIGHT = "MULTI_PC_WEIGHIN";
  var WEIGHT = { above: 0, below: 300 };
  var STATUSES = ["PRESENTE", "LISTO", "AUSENTE"];
  var LOCAL = "LOCAL_CUSTOM";
  // Registry errors about the measurement itself (the rest are about the registration).
  var MEASUREMENT = /peso oficial|debe pesar|no puede exceder|peso permitido|altura oficial|altura debe|altura no puede/i;

  var TEXT = {
    notFound: "Competidor no encontrado.",
    badStatus: "Estado de asistencia inválido.",
    badWeight: "El peso debe ser mayor que 0 y menor que 300 kg.",
    missingFields: "Faltan nombre, club, cinturón o categoría.",
    duplicate: "Ya existe un competidor con ese nombre y club.",
    missingCategory: "Faltan cinturón o categoría.",
    unknownAction: "Acción desconocida.",
    notSaved: "No se pudo guardar el competidor en esta PC.",
    remoteWarning: "Alta recibida desde estación Multi-PC. Revisar datos personales antes de cerrar inscripción."
  };

  function text(v) { return v === null || v === undefined ? "" : String(v).trim(); }
  function num(v) {
    if (v === null || v === undefined || v === "") return NaN;
    var n = typeof v === "number" ? v : Number(String(v).replace(",", "."));
    return isFinite(n) ? n : NaN;
  }
  function athletes() { return Array.isArray(global.DB_ATLETAS) ? global.DB_ATLETAS : []; }
  function byId(id) { return athletes().filter(function (a) { return a && a.id === id; })[0] || null; }
  function refused(message) { return { ok: false, message: message }; }
  // A weight in (0, 300) kg rounded to 0.1, NaN otherwise.
  function weightOf(v) {
    var w = Math.round(num(v) * 10) / 10;
    return w > WEIGHT.above && w < WEIGHT.below ? w : NaN;
  }
  function redraw() {
    var flow = global.KavelWeighInFlow;
    if (flow && typeof flow.refreshTournament === "function") flow.refreshTournament();
    else if (typeof global.renderizarLlaveAutomatica === "function") global.renderizarLlaveAutomatica();
  }

  function setStatus(p) {
    var a = byId(text(p.competitorId));
    var status = text(p.status).toUpperCase();
    if (!a) return Promise.resolve(refused(TEXT.notFound));
    if (STATUSES.indexOf(status) === -1) return Promise.resolve(refused(TEXT.badStatus));
    return global.KavelAttendanceFlow.setStatus(a.id, status, { skipConfirm: true }).then(function (r) {
      return { ok: !!(r && r.ok), message: r && r.message };
    });
  }

  function setWeight(p) {
    var a = byId(text(p.competitorId));
    if (!a) return refused(TEXT.notFound);
    var w = weightOf(p.weightKg);
    if (isNaN(w)) return refused(TEXT.badWeight);
    var r = global.KavelWeighInFlow.recordMeasurement(a.id, w, a.alturaCm, !!a.compensacion100g, { source: SOURCE_WEIGHT });
    return { ok: !!(r && r.ok), message: r && r.message, status: r && r.status };
  }

  function openCategory(p) {
    var belt = text(p.belt);
    var category = text(p.category);
    if (!belt || !category) return refused(TEXT.missingCategory);
    if (typeof global.kavelSelectOption === "function") {
      global.kavelSelectOption(doc.getElementById("filtro-cinturon"), belt);
      global.kavelSelectOption(doc.getElementById("filtro-peso"), category);
    }
    global.filtroCinturonActual = belt;
    global.filtroPesoActual = category;
    if (typeof global.kavelBracketCategoryWizardRefresh === "function") global.kavelBracketCategoryWizardRefresh();
    if (typeof global.renderizarLlaveAutomatica === "function") global.renderizarLlaveAutomatica();
    if (typeof global.KavelV15SetTournamentTab === "function") global.KavelV15SetTournamentTab("bracket");
    return { ok: true };
  }

  // Profile, sex and event year of a new athlete of this belt and category.
  function profileFor(belt, category) {
    var twin = athletes().filter(function (a) { return a && a.cinturon === belt && a.peso === category; })[0];
    if (twin) return { perfilCategoria: twin.perfilCategoria || LOCAL, sexo: twin.sexo || "M", anoEvento: twin.anoEvento || new Date().getFullYear(), divisionEdad: twin.divisionEdad || "open" };
    var reg = global.KavelWT2026;
    var d = reg && typeof reg.findDivision === "function" ? reg.findDivision(category) : null;
    return { perfilCategoria: (d && d.profileId) || LOCAL, sexo: d && (d.sex === "M" || d.sex === "F") ? d.sex : "M",
      anoEvento: new Date().getFullYear(), divisionEdad: (d && d.ageDivision) || "open" };
  }

  function weighInState(a, w) {
    var local = a.perfilCategoria === LOCAL;
    if (w === null) return { state: local ? "PENDIENTE_LOCAL" : "PENDIENTE_PESAJE", check: null };
    var v = global.KavelWeighInFlow.validate(a, w, null, false);
    if (v.ok) return { state: local ? "APROBADO_LOCAL" : "APROBADO_WT", check: v };
    var measurement = (v.errors || []).some(function (e) { return MEASUREMENT.test(e); });
    return { state: measurement ? "NO_APTO_PESAJE" : "PENDIENTE_REVISION_REMOTA", check: v };
  }

  function storedHas(id) {
    var kept = typeof global.kavelStoredTournamentData === "function" ? global.kavelStoredTournamentData().atletas : [];
    return kept.some(function (x) { return x && x.id === id; });
  }

  function addCompetitor(p) {
    var name = text(p.name).toUpperCase();
    var club = text(p.club).toUpperCase();
    var belt = text(p.belt);
    var category = text(p.category);
    if (!name || !club || !belt || !category) return refused(TEXT.missingFields);
    var hasWeight = !(p.weightKg === undefined || p.weightKg === null || p.weightKg === "");
    var w = hasWeight ? weightOf(p.weightKg) : null;
    if (hasWeight && isNaN(w)) return refused(TEXT.badWeight);
    var taken = athletes().some(function (a) { return a && text(a.nombre).toUpperCase() === name && text(a.club).toUpperCase() === club; });
    if (taken) return refused(TEXT.duplicate);
    var a = Object.assign({ id: global.kavelCreateId("atleta"), nombre: name, club: club, pais: "", cinturon: belt, peso: category, maestroId: "",
      fechaNacimiento: "" }, profileFor(belt, category));
    var weighed = weighInState(a, w);
    Object.assign(a, {
      pesoOficialKg: w, pesoEfectivoKg: weighed.check && weighed.check.ok ? (typeof weighed.check.effectiveWeightKg === "number" ? weighed.check.effectiveWeightKg : w) : null,
      alturaCm: null, compensacion100g: false, pesajeEstado: weighed.state, participacionEstado: "ACTIVO", estadoEvento: "SIN_MARCAR",
      wt2026Warnings: weighed.check && weighed.check.warnings && weighed.check.warnings.length ? weighed.check.warnings.slice() : [TEXT.remoteWarning],
      origenRegistro: "MULTI_PC_REGISTRATION"
    });
    if (w !== null) a.pesajeActualizado = new Date().toISOString();
    // Any other field of the one list the station sent under the field's own name.
    global.KavelAthleteFields.carry(a, p);
    var before = athletes();
    global.DB_ATLETAS = before.concat([a]);
    // Added only once the roll is stored: a refused write leaves the roll as it was.
    if (global.kavelSaveAtletas() === false && !storedHas(a.id)) {
      global.DB_ATLETAS = before;
      redraw();
      return refused(TEXT.notSaved);
    }
    redraw();
    return { ok: true, id: a.id, status: a.pesajeEstado };
  }

  var ACTIONS = { SET_STATUS: setStatus, SET_WEIGHT: setWeight, OPEN_CATEGORY: openCategory, ADD_COMPETITOR: addCompetitor };

  // One remote action on the roll: a promise of {ok, message?}.
  function applyAction(action, payload) {
    var fn = ACTIONS[text(action).toUpperCase()];
    if (!fn) return Promise.resolve(refused(TEXT.unknownAction));
    var p = payload && typeof payload === "object" ? payload : {};
    return Promise.resolve().then(function () { return fn(p); }).catch(function (e) {
      return refused(e && e.message ? e.message : String(e));
    });
  }

  global.KavelEventMobile = {
    TEXT: TEXT,
    applyAction: applyAction,
    // The LAN console of the mobile event stays off.
    sendSnapshot: function () { return false; },
    publicEnabled: function () { return false; }
  };
})(window);
