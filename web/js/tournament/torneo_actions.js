/* KAVEL DORUN · torneo: alta y edición de competidores, lista del padrón, bajas y
 * eliminación en la llave, corrección de nombres, deshacer, reinicio y purga. */
(function (global) {
  "use strict";
  var doc = global.document;

  var TEXT = {
    needNameClub: "Por favor, completa Nombre y Academia.",
    structural: "Revisá los datos de inscripción:",
    measurementHead: "El peso oficial no corresponde a la división seleccionada:",
    measurementTail: "Corregí el peso o dejalo vacío para guardar al competidor como PENDIENTE DE PESAJE.",
    editGone: "El competidor que estabas editando ya no existe.",
    changeHead: function (belt, cat) { return "Este competidor ya tiene avance registrado en " + belt + " | " + cat + "."; },
    changeTail: "Al cambiar cinturón/categoría se quitará su avance de esa llave para evitar resultados inconsistentes.",
    changeTitle: "CAMBIO DE CATEGORÍA",
    changeButton: "CAMBIAR Y LIMPIAR AVANCE",
    notFitHead: "El competidor quedó inscripto, pero el pesaje figura como NO APTO.",
    notFitFallback: "El peso oficial no corresponde a la categoría de inscripción.",
    notFitTail: "La llave se mantiene armada hasta que confirmes APTO o marques NO DIO EL PESO.",
    notFitTitle: "PESAJE NO APTO",
    unknownAthlete: "No se encontró el competidor seleccionado.",
    editHeader: "EDITAR COMPETIDOR · ",
    newHeader: "ALTA DE COMPETIDOR",
    saveEdit: "💾 GUARDAR CAMBIOS",
    saveNew: "+ INSCRIBIR COMPETIDOR",
    cancelEdit: "CANCELAR EDICIÓN",
    editRow: "✎ EDITAR",
    editRowTitle: "Modificar datos del competidor",
    noName: "SIN NOMBRE",
    noWeight: "SIN PESO",
    emptyList: "Todavía no hay competidores cargados.",
    dropTitle: "BAJA / ELIMINACIÓN EN LLAVE",
    dropText: function (id) { return "Elegí qué hacer en " + id + ". Podés dar de baja a un solo competidor por no presentación / pesaje o eliminar ambos si cargaste mal el cruce."; },
    dropRed: "BAJA ROJO · ", dropBlue: "BAJA AZUL · ", redEmpty: "LADO ROJO VACÍO", blueEmpty: "LADO AZUL VACÍO",
    removeBoth: "ELIMINAR AMBOS DEL CRUCE",
    reasonLabel: "MOTIVO DE LA BAJA",
    reasons: [["NO_SE_PRESENTA", "NO SE PRESENTÓ"], ["NO_DA_PESAJE", "NO DIO EL PESAJE"], ["DESISTE", "DESISTIÓ"], ["DESCALIFICADO", "DESCALIFICADO"], ["OTRO", "OTRA BAJA MANUAL"]],
    confirm: "CONFIRMAR", cancel: "CANCELAR",
    removeAsk: function (names) { return "Se eliminarán del padrón del torneo: " + names + "."; },
    removeWarn: function (belt, cat) { return "Se borrará el resultado de este cruce y los que dependen de él; los demás resultados de la llave " + belt + " | " + cat + " se conservan."; },
    removeButton: "ELIMINAR DEL CRUCE",
    foughtOn: " · YA COMPITIÓ EN RONDAS SIGUIENTES",
    dropFought: function (name) { return name + " ya tiene combates cargados en rondas siguientes: la baja no se aplica aquí. Deshacé esos resultados primero."; },
    editTitle: "CORRECCIÓN MANUAL",
    editFields: ["COMPETIDOR HONG (ROJO)", "CLUB HONG", "COMPETIDOR CHONG (AZUL)", "CLUB CHONG"],
    save: "GUARDAR",
    purgeTitle: "PURGA ABSOLUTA",
    purgeText: "Esta acción borrará irreversiblemente el LocalStorage, eliminando todos los atletas inscriptos y los resultados guardados.",
    purgeButton: "RESET ABSOLUTO",
    noMaster: "SIN MAESTRO",
    notSavedTitle: "COMPETIDOR NO GUARDADO",
    notSavedNew: function (n) { return "la inscripción de " + n; },
    notSavedEdit: function (n) { return "los cambios de " + n; },
    notSavedText: function (what) { return "No se guardó " + what + ": el almacenamiento de este equipo está lleno o no responde. La lista muestra lo guardado y el formulario queda cargado para volver a intentarlo."; },
    dropWhat: function (name, id) { return "la baja de " + name + " en " + String(id).toUpperCase(); },
    removeWhat: function (names, id) { return "la eliminación de " + names + " del cruce " + String(id).toUpperCase(); },
    undoWhat: function (id) { return "la anulación del resultado de " + String(id).toUpperCase(); },
    resetWhat: function (belt, cat) { return "el reinicio de la llave " + belt + " | " + cat; },
    editWhat: function (id) { return "la corrección de nombres del cruce " + String(id).toUpperCase(); },
    bracketNotSavedTitle: "LLAVE NO GUARDADA",
    bracketNotSavedText: function (what) { return "No se guardó " + what + ": el almacenamiento de este equipo está lleno o no responde. La lista y la llave siguen como estaban guardadas."; },
    bracketKept: function (what) { return "Quedó guardado: " + what + "."; },
    bracketNotKept: function (what) { return "NO quedó guardado: " + what + "."; }
  };
  var MEASUREMENT = /peso oficial|debe pesar|no puede exceder|peso permitido|altura oficial|altura debe|altura no puede/i;

  function el(tag, cls, text) { return global.kavelEl(tag, cls, text); }
  function byId(id) { return doc.getElementById(id); }
  function value(id, fallback) { return global.kavelSafeValue(id, fallback); }
  function alert(msg, title) { return global.KavelDialog.alert(msg, title ? { title: title } : undefined); }
  function athletes() { return Array.isArray(global.DB_ATLETAS) ? global.DB_ATLETAS : []; }
  function keyOf(a) { return global.kavelCategoryKey(a.cinturon, a.peso); }
  function progress(key) {
    if (!global.PROGRESO_LLAVES[key] || typeof global.PROGRESO_LLAVES[key] !== "object") global.PROGRESO_LLAVES[key] = {};
    return global.PROGRESO_LLAVES[key];
  }
  function redrawAll() { global.KavelWeighInFlow.refreshTournament(); }
  // The athlete's fields of the one list, and the form's inputs that hold them (data-athlete-field).
  function fields() { return global.KavelAthleteFields; }
  function form() { return byId("panel-registro"); }

  // ---- registration
  function fire(id, v) {
    var n = byId(id);
    if (!n) return;
    if (n.type === "checkbox") n.checked = !!v; else n.value = v === null || v === undefined ? "" : String(v);
    n.dispatchEvent(new global.Event("change", { bubbles: true }));
    n.dispatchEvent(new global.Event("input", { bubbles: true }));
  }
  function selectValue(id, v) {
    if (global.kavelSelectOption(byId(id), v)) fire(id, v);
  }

  function readForm() {
    var reg = global.KavelWT2026;
    var cat = value("torn-categoria-principal", "ADULTOS");
    var sub = cat === "ADULTOS" ? value("torn-subcategoria-adultos", "SENIOR") : "";
    var structure = global.KavelCategoryStructure;
    var m = global.KavelWeighInFlow.readMeasurement(value("torn-peso-oficial"), value("torn-altura"), "REGISTRO");
    var comp = byId("torn-compensacion-100g");
    var peso = value("torn-peso");
    var masterId = value("torn-maestro");
    var club = value("torn-club");
    if (!club && masterId) {
      var master = (Array.isArray(global.DB_MAESTROS) ? global.DB_MAESTROS : []).find(function (x) { return x && x.id === masterId; });
      if (master) club = String(master.escuela || master.club || "").trim();
    }
    var division = reg ? reg.findDivision(peso) : null;
    return {
      nombre: value("torn-nombre"), club: club, pais: value("torn-pais").toLowerCase(), maestroId: masterId,
      cinturon: value("torn-cinturon", "Negro (Danes)"), peso: peso, categoriaPrincipal: cat, subcategoriaAdultos: sub,
      categoriaKavel: structure ? structure.label(cat, sub || "SENIOR") : cat,
      perfilCategoria: value("torn-perfil-categoria", "WT_SENIOR_8"), sexo: value("torn-sexo", "M"),
      fechaNacimiento: value("torn-fecha-nacimiento"), anoEvento: parseInt(value("torn-ano-evento"), 10) || new Date().getFullYear(),
      measurement: m, compensacion100g: !!(comp && comp.checked),
      divisionEdad: division ? division.ageDivision : reg ? reg.inferAgeDivision(peso) || "open" : "open"
    };
  }

  function clearForm() {
    ["torn-nombre", "torn-club", "torn-fecha-nacimiento", "torn-peso-oficial", "torn-altura", "torn-pais", "torn-maestro"].forEach(function (id) {
      global.kavelSetValue(id, "");
    });
    fields().toForm(form(), null);
    var comp = byId("torn-compensacion-100g");
    if (comp) comp.checked = false;
    if (typeof global.kavelSyncCountrySelector === "function" && byId("torn-pais-host")) global.kavelSyncCountrySelector("torn-pais-host", "");
  }

  // The form lets its content go: saved (the id of the athlete it was stored as) or cleared
  // or replaced unsaved (null). A layer that filled the form from elsewhere hears it.
  var FORM_EVENT = "kavel:athlete-form";
  function formLetGo(savedId) {
    try { global.dispatchEvent(new global.CustomEvent(FORM_EVENT, { detail: { savedId: savedId } })); } catch (_) { /* no listeners */ }
  }

  function setEditMode(athlete) {
    global.kavelAtletaEnEdicion = athlete ? athlete.id : null;
    global.kavelSetText("titulo-alta", athlete ? TEXT.editHeader + athlete.nombre : TEXT.newHeader);
    global.kavelSetText("btn-guardar-atleta", athlete ? TEXT.saveEdit : TEXT.saveNew);
    var cancel = byId("btn-cancelar-edicion");
    if (athlete && !cancel) {
      var save = byId("btn-guardar-atleta");
      cancel = el("button", "btn-secundario", TEXT.cancelEdit);
      cancel.type = "button";
      cancel.id = "btn-cancelar-edicion";
      cancel.addEventListener("click", function () { global.cancelarEdicionAtleta(); });
      if (save && save.parentNode) save.parentNode.insertBefore(cancel, save.nextSibling);
    } else if (!athlete && cancel && cancel.parentNode) {
      cancel.parentNode.removeChild(cancel);
    }
  }

  function removeWinsOf(key, athleteId) {
    var p = global.PROGRESO_LLAVES[key];
    if (!p) return false;
    var changed = false;
    Object.keys(p).forEach(function (mid) { if (p[mid] === athleteId) { delete p[mid]; changed = true; } });
    return changed;
  }

  // The roll's write was refused: the list shows what is stored, the form stays filled, and
  // the operator is told what was not saved.
  function storedAs(record) {
    var kept = global.kavelStoredTournamentData().atletas;
    var same = kept.filter(function (a) { return a && a.id === record.id; })[0];
    return { roll: kept, has: !!same && JSON.stringify(same) === JSON.stringify(record) };
  }
  function notSaved(record, before) {
    global.DB_ATLETAS = storedAs(record).roll;
    var what = before ? TEXT.notSavedEdit(before.nombre) : TEXT.notSavedNew(record.nombre);
    if (global.KavelStorageAlert) global.KavelStorageAlert.notSaved(what);
    redrawAll();
    return alert(TEXT.notSavedText(what), TEXT.notSavedTitle).then(function () { return null; });
  }

  // Saves the form's athlete; a page layer's hook (kavelOnAthleteFormSaved) is told once it settles.
  function guardarAtletaNuevo() {
    var hook = global.kavelOnAthleteFormSaved;
    if (typeof hook !== "function") return saveAthleteForm();
    var before = (global.DB_ATLETAS || []).length;
    return Promise.resolve(saveAthleteForm()).then(function (r) { hook(before); return r; });
  }

  function saveAthleteForm() {
    var f = readForm();
    if (!f.nombre || !f.club) return alert(TEXT.needNameClub).then(function () { return null; });
    var m = f.measurement;
    if (!m.ok) {
      var weightField = byId("torn-peso-oficial");
      return alert(m.error).then(function () { if (weightField) weightField.focus(); return null; });
    }
    var reg = global.KavelWT2026;
    var check = reg ? reg.validateAthlete({ profileId: f.perfilCategoria, categoryValue: f.peso, sex: f.sexo, birthDate: f.fechaNacimiento,
      eventYear: f.anoEvento, weightKg: m.weight !== null ? m.weight : "", heightCm: m.height !== null ? m.height : "",
      allowClothingCompensation: f.compensacion100g }) : { ok: true, errors: [], warnings: [], effectiveWeightKg: m.weight };
    var measurementErrors = check.errors.filter(function (e) { return MEASUREMENT.test(e); });
    var structural = check.errors.filter(function (e) { return !MEASUREMENT.test(e); });
    if (structural.length) {
      return alert(TEXT.structural + "\n\n" + structural.map(function (e) { return "• " + e; }).join("\n")).then(function () { return null; });
    }
    if (measurementErrors.length && m.weight !== null) {
      return alert(TEXT.measurementHead + "\n" + measurementErrors.map(function (e) { return "• " + e; }).join("\n") + "\n" + TEXT.measurementTail)
        .then(function () { var w = byId("torn-peso-oficial"); if (w) w.focus(); return null; });
    }
    var local = f.perfilCategoria === "LOCAL_CUSTOM";
    var state = local ? (m.weight !== null ? "APROBADO_LOCAL" : "PENDIENTE_LOCAL")
      : m.weight === null ? "PENDIENTE_PESAJE" : check.ok ? "APROBADO_WT" : "NO_APTO_PESAJE";
    var editingId = global.kavelAtletaEnEdicion || null;
    var record = {
      id: editingId || global.kavelCreateId("atleta"),
      nombre: f.nombre.toUpperCase(), club: f.club.toUpperCase(), pais: f.pais, cinturon: f.cinturon, peso: f.peso,
      categoriaPrincipal: f.categoriaPrincipal, subcategoriaAdultos: f.subcategoriaAdultos, categoriaKavel: f.categoriaKavel,
      maestroId: f.maestroId, perfilCategoria: f.perfilCategoria, sexo: f.sexo, fechaNacimiento: f.fechaNacimiento, anoEvento: f.anoEvento,
      pesoOficialKg: m.weight !== null ? Math.round(m.weight * 10) / 10 : null,
      pesoEfectivoKg: m.weight !== null && check.ok ? (typeof check.effectiveWeightKg === "number" ? check.effectiveWeightKg : m.weight) : null,
      alturaCm: m.height, compensacion100g: f.compensacion100g, divisionEdad: f.divisionEdad || "open",
      pesajeEstado: state, participacionEstado: "ACTIVO", wt2026Warnings: (check.warnings || []).slice()
    };
    if (m.weight !== null) record.pesajeActualizado = new Date().toISOString();
    // Any other field of the one list the form has an input for.
    fields().carry(record, fields().fromForm(form()));
    var step = Promise.resolve(true);
    var old = null;
    var clearKey = null;
    if (editingId) {
      old = global.kavelGetAthleteById(editingId);
      if (!old) { setEditMode(null); return alert(TEXT.editGone).then(function () { return null; }); }
      var oldKey = keyOf(old);
      var moved = old.cinturon !== record.cinturon || old.peso !== record.peso;
      var p = global.PROGRESO_LLAVES[oldKey] || {};
      var holdsWin = Object.keys(p).some(function (mid) { return p[mid] === old.id; });
      if (moved && holdsWin) {
        step = global.KavelDialog.confirm(TEXT.changeHead(old.cinturon, old.peso) + "\n" + TEXT.changeTail,
          { title: TEXT.changeTitle, okText: TEXT.changeButton, danger: true, changesFight: true }).then(function (yes) {
          // The old bracket's progress is cleared with the athlete's save, never before it.
          if (yes) clearKey = oldKey;
          return yes;
        });
      }
    }
    return step.then(function (go) {
      if (!go) return null;
      var saved;
      var before = old ? JSON.parse(JSON.stringify(old)) : null;
      if (old) {
        var wasDropped = old.participacionEstado === "BAJA_PESAJE";
        Object.assign(old, record, { id: old.id, participacionEstado: wasDropped ? "BAJA_PESAJE" : "ACTIVO" });
        // A field of the form's own inputs left empty is cleared.
        fields().formNames(form()).forEach(function (k) { if (!Object.prototype.hasOwnProperty.call(record, k)) delete old[k]; });
        saved = old;
      } else {
        athletes().push(record);
        saved = record;
      }
      if (clearKey) {
        // Roll first, then the old bracket's progress; either refused leaves both as stored.
        removeWinsOf(clearKey, old.id);
        if (!global.kavelKeepTournamentChange(TEXT.notSavedEdit(before.nombre))) return notSaved(saved, before);
      } else if (global.kavelSaveAtletas() === false && !storedAs(saved).has) return notSaved(saved, before);
      if (old) followActiveMatch(saved);
      var notice = Promise.resolve();
      if (saved.pesajeEstado === "NO_APTO_PESAJE") {
        notice = alert(TEXT.notFitHead + "\n" + (measurementErrors[0] || TEXT.notFitFallback) + "\n" + TEXT.notFitTail, TEXT.notFitTitle);
      }
      clearForm();
      setEditMode(null);
      formLetGo(saved.id);
      selectValue("filtro-cinturon", saved.cinturon);
      selectValue("filtro-peso", saved.peso);
      global.filtroCinturonActual = saved.cinturon;
      global.filtroPesoActual = saved.peso;
      redrawAll();
      if (global.KavelWT2026 && byId("torn-wt-validacion")) global.KavelWT2026.updateTournamentValidation();
      return notice.then(function () { return saved; });
    });
  }

  // The fight record in session storage follows an edited competitor.
  function followActiveMatch(a) {
    var rec = global.kavelReadActiveMatch(null);
    if (!rec) return;
    var side = rec.idRojo === a.id ? "Rojo" : rec.idAzul === a.id ? "Azul" : null;
    if (!side) return;
    rec["nombre" + side] = a.nombre;
    rec["club" + side] = a.club;
    rec["pais" + side] = a.pais;
    var label = a.categoriaKavel ? a.categoriaKavel : "";
    rec.categoria = (label ? label + " | " : "") + a.cinturon + " | " + a.peso;
    global.kavelSaveActiveMatch(rec);
  }

  function editarAtletaDesdeAptos(id) {
    var a = global.kavelGetAthleteById(id);
    if (!a) return alert(TEXT.unknownAthlete);
    formLetGo(null);
    fire("torn-nombre", a.nombre);
    fire("torn-club", a.club);
    selectValue("torn-cinturon", a.cinturon);
    fire("torn-categoria-principal", a.categoriaPrincipal || "ADULTOS");
    if (a.subcategoriaAdultos) fire("torn-subcategoria-adultos", a.subcategoriaAdultos);
    selectValue("torn-perfil-categoria", a.perfilCategoria || "WT_SENIOR_8");
    fire("torn-sexo", a.sexo || "M");
    fire("torn-fecha-nacimiento", a.fechaNacimiento || "");
    fire("torn-ano-evento", a.anoEvento || new Date().getFullYear());
    fire("torn-peso-oficial", typeof a.pesoOficialKg === "number" ? a.pesoOficialKg : "");
    fire("torn-altura", typeof a.alturaCm === "number" ? a.alturaCm : "");
    fire("torn-compensacion-100g", !!a.compensacion100g);
    if (a.pais) {
      selectValue("torn-pais", a.pais);
      if (typeof global.kavelSyncCountrySelector === "function" && byId("torn-pais-host")) global.kavelSyncCountrySelector("torn-pais-host", a.pais);
    }
    if (a.maestroId) selectValue("torn-maestro", a.maestroId);
    selectValue("torn-peso", a.peso);
    fields().toForm(form(), a);
    setEditMode(a);
    var name = byId("torn-nombre");
    if (name && typeof name.scrollIntoView === "function") name.scrollIntoView({ block: "center" });
    global.setTimeout(function () { if (name) name.focus(); }, 250);
    return Promise.resolve(a);
  }

  function cancelarEdicionAtleta() {
    setEditMode(null);
    clearForm();
    formLetGo(null);
  }

  // What a row shows and what its decorations read: an unchanged row is left alone.
  var ROW_FIELDS = ["id", "nombre", "club", "cinturon", "peso", "pesoOficialKg", "alturaCm", "pesajeEstado", "participacionEstado",
    "estadoEvento", "perfilCategoria", "sexo", "fechaNacimiento", "anoEvento", "compensacion100g"];
  function rowSignature(a) { return ROW_FIELDS.map(function (f) { return a[f]; }).join("\u0001"); }
  // Rows in display order and the groups they fall in: when these stay, only changed rows are redrawn.
  function layoutSignature(all) {
    return all.map(function (a) { return a.id + "\u0001" + a.cinturon + "\u0001" + a.peso; }).join("\u0002");
  }
  function athleteRow(a) {
    var row = el("div", "athlete-row");
    row.setAttribute("data-athlete-id", a.id);
    var info = el("div", "athlete-row-info");
    var name = String(a.nombre === undefined || a.nombre === null ? "" : a.nombre).trim();
    info.appendChild(el("strong", "athlete-row-name", name || TEXT.noName));
    var meta = el("span", "athlete-row-meta");
    meta.appendChild(el("span", "athlete-row-club", a.club));
    meta.appendChild(doc.createTextNode(" · "));
    meta.appendChild(el("span", "athlete-row-category", a.cinturon + " | " + (typeof global.kavelCleanDisplayCategory === "function" ? global.kavelCleanDisplayCategory(a.peso) : a.peso)));
    meta.appendChild(doc.createTextNode(" · "));
    meta.appendChild(el("span", "athlete-row-weight", global.kavelWeightText(a.pesoOficialKg, TEXT.noWeight)));
    info.appendChild(meta);
    row.appendChild(info);
    var actions = el("div", "athlete-row-actions");
    var edit = el("button", "btn-edit-athlete", TEXT.editRow);
    edit.type = "button";
    edit.title = TEXT.editRowTitle;
    edit.addEventListener("click", function () { editarAtletaDesdeAptos(a.id); });
    actions.appendChild(edit);
    row.appendChild(actions);
    global.KavelAthleteRows.decorate(row, a);
    return row;
  }

  // Newest first. A large roll is drawn in slices: the first rows at once, the rest a few
  // milliseconds at a time, so that the page keeps answering; totals and groups count all.
  var FIRST_ROWS = 150;
  var SLICE_MS = 8;
  var drawn = { list: null, layout: null, sigs: {}, rows: {}, job: 0, pending: false };
  function now() { return global.performance && global.performance.now ? global.performance.now() : Date.now(); }
  // The first slice draws a screenful whatever it takes; each later one stops after SLICE_MS.
  function drawSlice(job, list, all, from) {
    var t0 = now();
    var i = from;
    while (i < all.length && (from === 0 ? i < FIRST_ROWS : now() - t0 < SLICE_MS)) {
      var a = all[i++];
      var row = athleteRow(a);
      drawn.rows[a.id] = row;
      drawn.sigs[a.id] = rowSignature(a);
      global.KavelAthleteRows.place(list, row, a);
    }
    drawn.pending = i < all.length;
    if (drawn.pending) afterFrame(function () { if (drawn.job === job) drawSlice(job, list, all, i); });
  }
  // One slice a frame, run once the frame was drawn.
  function afterFrame(fn) {
    if (typeof global.requestAnimationFrame === "function") global.requestAnimationFrame(function () { global.setTimeout(fn, 0); });
    else global.setTimeout(fn, 0);
  }
  // `whole`: draw every row again even when none changed.
  function kavelRenderListaAtletas(whole) {
    var list = byId("v15-athlete-list");
    if (!list) return 0;
    var all = athletes().filter(Boolean).slice().reverse();
    var layout = layoutSignature(all);
    if (whole !== true && list === drawn.list && layout === drawn.layout && (list.firstChild || !all.length)) {
      if (drawn.pending) return all.length;
      var redrawn = 0;
      all.forEach(function (a) {
        var sig = rowSignature(a);
        var old = drawn.rows[a.id];
        if (drawn.sigs[a.id] === sig || !old || !old.parentNode) return;
        var row = athleteRow(a);
        old.parentNode.replaceChild(row, old);
        drawn.rows[a.id] = row;
        drawn.sigs[a.id] = sig;
        redrawn++;
      });
      if (redrawn) global.KavelAthleteRows.changed(all);
      return all.length;
    }
    var job = drawn.job + 1;
    drawn = { list: list, layout: layout, sigs: {}, rows: {}, job: job, pending: false };
    list.textContent = "";
    global.KavelAthleteRows.start(list, all);
    global.KavelAthleteRows.changed(all);
    if (!all.length) { list.appendChild(el("div", "athlete-empty", TEXT.emptyList)); return 0; }
    drawSlice(job, list, all, 0);
    return all.length;
  }

  // ---- drop or removal in a match
  var dropModal = null;
  function abrirModalBorrarMatch(keyLlave, matchId, redId, blueId) {
    var red = redId ? global.kavelGetAthleteById(redId) : null;
    var blue = blueId ? global.kavelGetAthleteById(blueId) : null;
    // A withdrawal never rewrites rounds already fought: no drop of an athlete who fought on.
    var model = modelFor(keyLlave);
    var foughtOn = function (a) { return !!a && global.KavelBracketModel.laterResults(model, a.id, matchId).length > 0; };
    var redOk = red && !foughtOn(red);
    var blueOk = blue && !foughtOn(blue);
    var removeOk = !removalRewrites(keyLlave, matchId, model, [red, blue]);
    global.matchABorrar = { key: keyLlave, id: matchId, r: red ? red.id : null, a: blue ? blue.id : null,
      mode: redOk ? "DROP_RED" : blueOk ? "DROP_BLUE" : "REMOVE_BOTH", reason: "NO_SE_PRESENTA" };
    dropModal = global.kavelTorneoModal({ id: "modal-borrar-match", title: TEXT.dropTitle, className: "drop-modal" });
    dropModal.body.appendChild(el("p", "drop-text", TEXT.dropText(String(matchId).toUpperCase())));
    var choices = el("div", "drop-choices");
    function choice(mode, label, disabled) {
      var b = el("button", "drop-choice", label);
      b.type = "button";
      b.setAttribute("data-mode", mode);
      b.disabled = !!disabled;
      b.addEventListener("click", function () { kavelSeleccionarModoBajaMatch(mode); });
      choices.appendChild(b);
    }
    var label = function (prefix, a, empty) { return a ? prefix + a.nombre + " · " + a.club + (foughtOn(a) ? TEXT.foughtOn : "") : empty; };
    choice("DROP_RED", label(TEXT.dropRed, red, TEXT.redEmpty), !redOk);
    choice("DROP_BLUE", label(TEXT.dropBlue, blue, TEXT.blueEmpty), !blueOk);
    choice("REMOVE_BOTH", TEXT.removeBoth + (removeOk ? "" : TEXT.foughtOn), !removeOk);
    dropModal.body.appendChild(choices);
    var reasonWrap = el("label", "drop-reason");
    reasonWrap.appendChild(el("span", "", TEXT.reasonLabel));
    var sel = doc.createElement("select");
    sel.id = "drop-reason-select";
    TEXT.reasons.forEach(function (r) { var o = doc.createElement("option"); o.value = r[0]; o.textContent = r[1]; sel.appendChild(o); });
    sel.addEventListener("change", function () { global.matchABorrar.reason = sel.value; });
    reasonWrap.appendChild(sel);
    dropModal.body.appendChild(reasonWrap);
    var actions = el("div", "drop-actions");
    var cancel = el("button", "btn-secundario", TEXT.cancel);
    cancel.type = "button";
    cancel.addEventListener("click", cerrarModalBorrarMatch);
    var ok = el("button", "btn-peligro", TEXT.confirm);
    ok.type = "button";
    ok.id = "btn-confirmar-baja";
    ok.addEventListener("click", function () { ejecutarBorradoMatch(); });
    actions.appendChild(cancel);
    actions.appendChild(ok);
    dropModal.body.appendChild(actions);
    kavelSeleccionarModoBajaMatch(global.matchABorrar.mode);
    return dropModal;
  }

  function kavelSeleccionarModoBajaMatch(mode) {
    global.matchABorrar.mode = mode;
    var root = byId("modal-borrar-match");
    if (!root) return;
    Array.prototype.forEach.call(root.querySelectorAll(".drop-choice"), function (b) {
      b.classList.toggle("activo", b.getAttribute("data-mode") === mode);
    });
    var reason = root.querySelector(".drop-reason");
    if (reason) reason.style.display = mode === "REMOVE_BOTH" ? "none" : "";
  }

  function cerrarModalBorrarMatch() {
    if (dropModal) dropModal.close();
    dropModal = null;
  }

  // A match without a result of its own (a bye) whose athlete fought on: removing it would
  // undo those later results in a chain. Answers that athlete, or null.
  function removalRewrites(keyLlave, matchId, model, pair) {
    var p = global.PROGRESO_LLAVES[keyLlave];
    if (p && typeof p === "object" && p[matchId] !== undefined) return null;
    return pair.filter(function (a) { return !!a && global.KavelBracketModel.laterResults(model, a.id, matchId).length > 0; })[0] || null;
  }

  function ejecutarBorradoMatch() {
    var d = global.matchABorrar;
    if (!d || !d.key || !d.id) return Promise.resolve(false);
    if (d.mode === "REMOVE_BOTH") {
      var fightsOn = removalRewrites(d.key, d.id, modelFor(d.key), [d.r, d.a].filter(Boolean).map(global.kavelGetAthleteById));
      if (fightsOn) {
        cerrarModalBorrarMatch();
        return alert(TEXT.dropFought(fightsOn.nombre), TEXT.dropTitle).then(function () { return false; });
      }
      return removeBoth(d);
    }
    var droppedId = d.mode === "DROP_RED" ? d.r : d.a;
    var opponentId = d.mode === "DROP_RED" ? d.a : d.r;
    if (!droppedId) return Promise.resolve(false);
    var fought = global.KavelBracketModel.laterResults(modelFor(d.key), droppedId, d.id);
    if (fought.length) {
      var who = global.kavelGetAthleteById(droppedId);
      cerrarModalBorrarMatch();
      return alert(TEXT.dropFought(who ? who.nombre : droppedId), TEXT.dropTitle).then(function () { return false; });
    }
    var dropped = global.kavelGetAthleteById(droppedId);
    global.kavelSetAthleteDropInfo(droppedId, d.key, d.reason, { matchId: d.id, autoAdvancedOpponentId: opponentId || null });
    removeWinsOf(d.key, droppedId);
    var p = progress(d.key);
    if (opponentId) p[d.id] = opponentId; else delete p[d.id];
    cerrarModalBorrarMatch();
    return keptOrTold(TEXT.dropWhat(dropped ? dropped.nombre : droppedId, d.id), redrawBracket);
  }

  // The line over the drawn bracket that tells whether its last change was kept.
  function bracketLine(text, kept) {
    var head = doc.querySelector("#kavel-llave-dibujo .llave-dibujo-head");
    var line = byId("kavel-llave-estado");
    if (!line && head) {
      line = el("p", "llave-estado");
      line.id = "kavel-llave-estado";
      line.setAttribute("role", "status");
      line.setAttribute("aria-live", "polite");
      head.appendChild(line);
    }
    if (!line) return;
    line.textContent = text;
    line.classList.toggle("llave-estado-fallo", !kept);
  }
  // Saves a bracket change the page holds (roll, progress and, with `options.config`, the
  // configuration) through the store. Kept: `done` runs and the line says so. Refused: the page
  // takes what is stored, the whole tournament is drawn from it, and the banner, the line and a
  // dialog name what was not saved.
  function keptOrTold(what, done, options) {
    if (global.kavelKeepTournamentChange(what, options)) {
      if (done) done();
      bracketLine(TEXT.bracketKept(what), true);
      return Promise.resolve(true);
    }
    redrawAll();
    bracketLine(TEXT.bracketNotKept(what), false);
    return alert(TEXT.bracketNotSavedText(what), TEXT.bracketNotSavedTitle).then(function () { return false; });
  }

  // Removing both drops this match's result and those fed from it; the bracket keeps its
  // places and its other results. With no result left, the places are laid out afresh.
  function removeBoth(d) {
    var gone = [d.r, d.a].filter(Boolean).map(global.kavelGetAthleteById).filter(Boolean);
    var sample = gone[0] || {};
    var belt = sample.cinturon || global.filtroCinturonActual;
    var cat = sample.peso || global.filtroPesoActual;
    cerrarModalBorrarMatch();
    var names = gone.map(function (a) { return a.nombre; }).join(" y ") || String(d.id).toUpperCase();
    return global.KavelDialog.confirm(TEXT.removeAsk(names) + "\n\n" + TEXT.removeWarn(belt, cat), { title: TEXT.removeBoth, okText: TEXT.removeButton, danger: true, changesFight: true })
      .then(function (yes) {
        if (!yes) return false;
        clearResultsFrom(d.key, d.id);
        var ids = {};
        gone.forEach(function (a) { ids[a.id] = true; });
        global.DB_ATLETAS = athletes().filter(function (a) { return !ids[a.id]; });
        var empty = !Object.keys(progress(d.key)).length;
        if (empty) delete global.PROGRESO_LLAVES[d.key];
        // With no result left the places go with the removal, saved (or refused) with it.
        var release = empty && global.kavelLiberarLugaresLlave(d.key);
        return keptOrTold(TEXT.removeWhat(names, d.id), redrawAll, { config: release });
      });
  }

  // ---- name correction
  var editModal = null;
  function abrirModalEdicion(keyLlave, matchId, redId, blueId) {
    var red = redId ? global.kavelGetAthleteById(redId) : null;
    var blue = blueId ? global.kavelGetAthleteById(blueId) : null;
    global.kavelEdicionMatch = { key: keyLlave, id: matchId, r: red ? red.id : null, a: blue ? blue.id : null };
    editModal = global.kavelTorneoModal({ id: "modal-edicion-match", title: TEXT.editTitle, className: "edit-modal" });
    var values = [red && red.nombre, red && red.club, blue && blue.nombre, blue && blue.club];
    ["edit-nombre-rojo", "edit-club-rojo", "edit-nombre-azul", "edit-club-azul"].forEach(function (id, i) {
      var wrap = el("label", "edit-field");
      wrap.appendChild(el("span", "", TEXT.editFields[i]));
      var input = doc.createElement("input");
      input.type = "text"; input.id = id; input.maxLength = 120; input.value = values[i] || "";
      input.disabled = i < 2 ? !red : !blue;
      wrap.appendChild(input);
      editModal.body.appendChild(wrap);
    });
    var actions = el("div", "edit-actions");
    var cancel = el("button", "btn-secundario", TEXT.cancel);
    cancel.type = "button";
    cancel.addEventListener("click", cerrarModalEdicion);
    var save = el("button", "btn-primario", TEXT.save);
    save.type = "button";
    save.id = "btn-guardar-edicion";
    save.addEventListener("click", guardarEdicionMatch);
    actions.appendChild(cancel);
    actions.appendChild(save);
    editModal.body.appendChild(actions);
    return editModal;
  }
  function guardarEdicionMatch() {
    var d = global.kavelEdicionMatch || {};
    [[d.r, "rojo"], [d.a, "azul"]].forEach(function (pair) {
      var a = pair[0] ? global.kavelGetAthleteById(pair[0]) : null;
      if (!a) return;
      var name = value("edit-nombre-" + pair[1]).toUpperCase();
      var club = value("edit-club-" + pair[1]).toUpperCase();
      if (name) a.nombre = name;
      a.club = club;
    });
    cerrarModalEdicion();
    return keptOrTold(TEXT.editWhat(d.id), redrawAll);
  }
  function cerrarModalEdicion() { if (editModal) editModal.close(); editModal = null; }

  // ---- undo, reset, purge
  function participantsForKey(key) {
    if (key === global.kavelKeyLlaveActual()) return global.kavelParticipantesLlaveActual();
    return athletes().filter(function (a) { return a && keyOf(a) === key; });
  }
  function sizeFor(key) { var s = global.CONFIG_HUD.bracketSizes; return (s && s[key]) || "auto"; }

  function modelFor(keyLlave) {
    var p = global.PROGRESO_LLAVES[keyLlave];
    return global.kavelBuildTournamentBracket(participantsForKey(keyLlave), p && typeof p === "object" ? p : {}, { tamano: sizeFor(keyLlave), keyLlave: keyLlave });
  }

  // Deletes the result of a match and every later result fed from it, following through the
  // matches that have none (an automatic advance feeds the next match as much as a fight does);
  // drops made in those matches are undone. Answers whether athletes changed.
  function clearResultsFrom(keyLlave, matchId) {
    var p = progress(keyLlave);
    var model = modelFor(keyLlave);
    var feeds = {};
    model.rounds.forEach(function (round) {
      round.matches.forEach(function (m) {
        if (m.rojo.sourceId) feeds[m.rojo.sourceId] = m.id;
        if (m.azul.sourceId) feeds[m.azul.sourceId] = m.id;
      });
    });
    var athletesChanged = false;
    for (var id = matchId, seen = {}; id && !seen[id]; id = feeds[id]) {
      seen[id] = true;
      delete p[id];
      athletes().forEach(function (a) {
        var drop = global.kavelGetBracketDropInfo(a, keyLlave);
        if (drop && drop.matchId === id && global.kavelClearAthleteDropInfo(a.id, keyLlave)) athletesChanged = true;
      });
    }
    return athletesChanged;
  }

  function redrawBracket() { global.renderizarLlaveAutomatica(); }

  function revertirResultadoMatch(keyLlave, matchId) {
    var p = global.PROGRESO_LLAVES[keyLlave];
    if (!p || p[matchId] === undefined) return Promise.resolve(false);
    clearResultsFrom(keyLlave, matchId);
    return keptOrTold(TEXT.undoWhat(matchId), redrawBracket);
  }

  function resetearLlaveActual() {
    var key = global.kavelKeyLlaveActual();
    var changed = false;
    if (global.PROGRESO_LLAVES[key]) { delete global.PROGRESO_LLAVES[key]; changed = true; }
    if (global.kavelClearBracketDropsForKey(key)) changed = true;
    if (!changed) return Promise.resolve(false);
    return keptOrTold(TEXT.resetWhat(global.filtroCinturonActual, global.filtroPesoActual), redrawBracket);
  }

  var purgeModal = null;
  function abrirModalBorrado() {
    purgeModal = global.kavelTorneoModal({ id: "modal-purga", title: TEXT.purgeTitle, className: "purge-modal" });
    purgeModal.body.appendChild(el("p", "purge-text", TEXT.purgeText));
    var actions = el("div", "purge-actions");
    var cancel = el("button", "btn-secundario", TEXT.cancel);
    cancel.type = "button";
    cancel.addEventListener("click", cerrarModalBorrado);
    var ok = el("button", "btn-peligro", TEXT.purgeButton);
    ok.type = "button";
    ok.id = "btn-reset-absoluto";
    ok.addEventListener("click", ejecutarBorradoBase);
    actions.appendChild(cancel);
    actions.appendChild(ok);
    purgeModal.body.appendChild(actions);
    return purgeModal;
  }
  function ejecutarBorradoBase() {
    [KAVEL_APP.storage.atletas, KAVEL_APP.storage.progresoLlaves, KAVEL_APP.legacyStorage.atletas, KAVEL_APP.legacyStorage.progresoLlaves].forEach(global.kavelLocalRemove);
    global.DB_ATLETAS = [];
    global.PROGRESO_LLAVES = {};
    cerrarModalBorrado();
    redrawAll();
  }
  function cerrarModalBorrado() { if (purgeModal) purgeModal.close(); purgeModal = null; }

  global.KAVEL_ACTIONS_TEXTS = TEXT;
  global.guardarAtletaNuevo = guardarAtletaNuevo;
  global.editarAtletaDesdeAptos = editarAtletaDesdeAptos;
  global.cancelarEdicionAtleta = cancelarEdicionAtleta;
  global.kavelRenderListaAtletas = kavelRenderListaAtletas;
  // True while rows of the last draw are still being added.
  global.kavelAthleteListPending = function () { return drawn.pending; };
  global.abrirModalBorrarMatch = abrirModalBorrarMatch;
  global.kavelSeleccionarModoBajaMatch = kavelSeleccionarModoBajaMatch;
  global.ejecutarBorradoMatch = ejecutarBorradoMatch;
  global.cerrarModalBorrarMatch = cerrarModalBorrarMatch;
  global.abrirModalEdicion = abrirModalEdicion;
  global.guardarEdicionMatch = guardarEdicionMatch;
  global.cerrarModalEdicion = cerrarModalEdicion;
  global.revertirResultadoMatch = revertirResultadoMatch;
  global.resetearLlaveActual = resetearLlaveActual;
  global.abrirModalBorrado = abrirModalBorrado;
  global.ejecutarBorradoBase = ejecutarBorradoBase;
  global.cerrarModalBorrado = cerrarModalBorrado;
})(window);
