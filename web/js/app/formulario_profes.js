/* KAVEL DORUN · pre-inscripción de atletas por el profesor: mismas reglas de
 * categoría fija y pesaje que el alta del torneo, y un archivo JSON para el organizador. */
(function (global) {
  "use strict";
  var doc = global.document;

  var TEXT = {
    structural: "⚠ REVISAR INSCRIPCIÓN · ",
    pending: "⏳ PENDIENTE DE PESAJE · La categoría de inscripción queda fija y el peso puede cargarse después.",
    fit: function (c) { return "✓ APTO PARA " + c; }, effective: function (e) { return " · Peso efectivo: " + e + " kg"; },
    unfit: function (c) { return "✕ NO APTO PARA " + c + " · "; }, review: "Revisar pesaje",
    needNameClub: "Por favor, ingresá el nombre del atleta y la academia.",
    needCategory: "Seleccioná la categoría de inscripción del atleta.",
    measurementHead: "El peso oficial no corresponde a la división seleccionada:",
    measurementTail: "Corregí el peso o dejalo vacío para guardar al competidor como PENDIENTE DE PESAJE.",
    list: function (n) { return "PRE-CARGADOS (" + n + ")"; },
    noWeight: " · SIN PESAJE", fitBadge: "✓ APTO", unfitBadge: "✕ NO APTO", pendingBadge: "PENDIENTE DE PESAJE",
    attendance: " · ASISTENCIA SIN MARCAR", remove: "×",
    ready: "Archivo listo. Enviáselo al organizador por WhatsApp."
  };
  var BELTS = ["Blanco (10° Gup)", "Amarillo (9°-7° Gup)", "Verde (6°-4° Gup)", "Rojo (3°-1° Gup)", "Negro (Danes)"];
  var MEASUREMENT = /peso oficial|debe pesar|no puede exceder|peso permitido|altura oficial|altura debe|altura no puede/i;
  var MAIN = { WT_CADET_10: "CADETE", WT_CADET_HEIGHT: "CADETE", WT_JUNIOR_10: "JUVENIL", WT_OLYMPIC_YOUTH_5: "JUVENIL", LOCAL_CUSTOM: "INFANTIL" };

  var alumnos = [];
  function byId(id) { return doc.getElementById(id); }
  function val(id) { var n = byId(id); return n ? String(n.value || "").trim() : ""; }
  function reg() { return global.KavelWT2026 || null; }
  function notify(msg) { return global.KavelDialog ? global.KavelDialog.alert(msg) : Promise.resolve(true); }
  function num(id) { var n = Number(val(id)); return val(id) !== "" && n > 0 ? n : null; }
  // The athlete's fields of the one list, and the form's inputs that hold them (data-athlete-field).
  function fields() { return global.KavelAthleteFields; }
  function form() { return byId("profes-form"); }

  function readForm() {
    var profile = val("prof-perfil") || "WT_SENIOR_8";
    var main = MAIN[profile] || "ADULTOS";
    var division = reg() ? reg().findDivision(val("prof-categoria")) : null;
    return { nombre: val("prof-nombre"), club: val("prof-club"), cinturon: val("prof-cinturon"), peso: val("prof-categoria"),
      categoriaPrincipal: main, subcategoriaAdultos: main === "ADULTOS" ? "SENIOR" : "", categoriaKavel: division ? division.label : val("prof-categoria"),
      perfilCategoria: profile, sexo: val("prof-sexo") || "M", fechaNacimiento: val("prof-nacimiento"), anoEvento: Number(val("prof-ano")) || new Date().getFullYear(),
      pesoOficialKg: num("prof-peso"), alturaCm: num("prof-altura"), compensacion100g: !!(byId("prof-compensacion") || {}).checked, division: division };
  }
  function check(f) {
    var r = reg() ? reg().validateAthlete({ profileId: f.perfilCategoria, categoryValue: f.peso, sex: f.sexo, birthDate: f.fechaNacimiento, eventYear: f.anoEvento,
      weightKg: f.pesoOficialKg === null ? "" : f.pesoOficialKg, heightCm: f.alturaCm === null ? "" : f.alturaCm, allowClothingCompensation: f.compensacion100g })
      : { ok: true, errors: [], warnings: [], effectiveWeightKg: f.pesoOficialKg };
    return { result: r, measurement: r.errors.filter(function (e) { return MEASUREMENT.test(e); }), structural: r.errors.filter(function (e) { return !MEASUREMENT.test(e); }) };
  }
  function validarRegistroWT() {
    var f = readForm();
    var c = check(f);
    var box = byId("prof-validacion");
    var text;
    var cls;
    if (c.structural.length) { text = TEXT.structural + c.structural[0]; cls = "fail"; }
    else if (f.pesoOficialKg === null) { text = TEXT.pending; cls = "pending"; }
    else if (c.result.ok) {
      var e = c.result.effectiveWeightKg;
      text = TEXT.fit(f.categoriaKavel) + (e !== null && e !== undefined && e !== f.pesoOficialKg ? TEXT.effective(e) : "") + (c.result.warnings.length ? " · " + c.result.warnings[0] : "");
      cls = "ok";
    } else { text = TEXT.unfit(f.categoriaKavel) + (c.measurement[0] || c.result.errors[0] || TEXT.review); cls = "fail"; }
    if (box) { box.textContent = text; box.className = "profes-validacion " + cls; }
    return { text: text, state: cls, check: c, form: f };
  }

  function stateOf(f, c) {
    if (f.perfilCategoria === "LOCAL_CUSTOM") return f.pesoOficialKg !== null ? "APROBADO_LOCAL" : "PENDIENTE_LOCAL";
    return f.pesoOficialKg === null ? "PENDIENTE_PESAJE" : c.result.ok ? "APROBADO_WT" : "NO_APTO_PESAJE";
  }
  function agregarAlumno() {
    var v = validarRegistroWT();
    var f = v.form;
    var c = v.check;
    if (!f.nombre || !f.club) return notify(TEXT.needNameClub).then(function () { return null; });
    if (!f.peso) return notify(TEXT.needCategory).then(function () { return null; });
    if (c.structural.length) return notify(c.structural.join("\n")).then(function () { return null; });
    if (c.measurement.length && f.pesoOficialKg !== null) {
      return notify(TEXT.measurementHead + "\n" + c.measurement.map(function (e) { return "• " + e; }).join("\n") + "\n" + TEXT.measurementTail).then(function () { return null; });
    }
    var estado = stateOf(f, c);
    var a = { nombre: f.nombre, club: f.club.toUpperCase(), cinturon: f.cinturon, peso: f.peso, categoriaPrincipal: f.categoriaPrincipal,
      subcategoriaAdultos: f.subcategoriaAdultos, categoriaKavel: f.categoriaKavel, perfilCategoria: f.perfilCategoria, sexo: f.sexo,
      fechaNacimiento: f.fechaNacimiento, anoEvento: f.anoEvento, pesoOficialKg: f.pesoOficialKg,
      pesoEfectivoKg: c.result.ok && f.pesoOficialKg !== null ? (c.result.effectiveWeightKg || f.pesoOficialKg) : null, alturaCm: f.alturaCm,
      divisionEdad: f.division && f.division.ageDivision ? f.division.ageDivision : "open", pesajeEstado: estado, participacionEstado: "ACTIVO",
      estadoEvento: "SIN_MARCAR", compensacion100g: f.compensacion100g, advertenciasWT: c.result.warnings.slice() };
    // Any other field of the one list the form has an input for.
    fields().carry(a, fields().fromForm(form()));
    alumnos.push(a);
    ["prof-nombre", "prof-nacimiento", "prof-peso", "prof-altura"].forEach(function (id) { var n = byId(id); if (n) n.value = ""; });
    fields().toForm(form(), null);
    var comp = byId("prof-compensacion");
    if (comp) comp.checked = false;
    render();
    validarRegistroWT();
    var name = byId("prof-nombre");
    if (name) name.focus();
    return Promise.resolve(a);
  }
  function eliminarAlumno(i) { alumnos.splice(i, 1); render(); }

  function badge(a) {
    return /APROBADO/.test(a.pesajeEstado) ? TEXT.fitBadge : a.pesajeEstado === "NO_APTO_PESAJE" ? TEXT.unfitBadge : TEXT.pendingBadge;
  }
  function render() {
    var card = byId("profes-lista-card");
    var list = byId("prof-lista");
    if (!card || !list) return;
    card.hidden = !alumnos.length;
    byId("prof-lista-titulo").textContent = TEXT.list(alumnos.length);
    while (list.firstChild) list.removeChild(list.firstChild);
    alumnos.forEach(function (a, i) {
      var row = doc.createElement("div");
      row.className = "profes-item";
      var info = doc.createElement("div");
      var name = doc.createElement("strong");
      name.textContent = a.nombre + " · " + a.club;
      info.appendChild(name);
      var cat = doc.createElement("small");
      cat.textContent = a.categoriaKavel + " · " + a.cinturon + " | " + a.peso + (a.pesoOficialKg !== null ? " · " + a.pesoOficialKg.toFixed(1) + " kg" : TEXT.noWeight);
      info.appendChild(cat);
      var st = doc.createElement("small");
      st.textContent = badge(a) + TEXT.attendance;
      info.appendChild(st);
      var del = doc.createElement("button");
      del.type = "button";
      del.textContent = TEXT.remove;
      del.addEventListener("click", function () { eliminarAlumno(i); });
      row.appendChild(info);
      row.appendChild(del);
      list.appendChild(row);
    });
  }

  function fileName() {
    var club = alumnos.length ? String(alumnos[0].club || "") : "";
    return "Inscripcion_KAVEL_DORUN_" + club.replace(/[^A-Za-z0-9]/g, "_").toUpperCase() + ".json";
  }
  function fileObject() {
    return { schema: "kavel-dorun-athletes-v2", rulesReference: "WT_2026", flowVersion: "2.4.9-registration-ui", generatedAt: new Date().toISOString(), atletas: alumnos.slice() };
  }
  function descargarJSON() {
    if (!alumnos.length) return null;
    var name = fileName();
    global.KavelImportFields.download(name, JSON.stringify(fileObject(), null, 2), "application/json;charset=utf-8");
    var note = byId("prof-aviso");
    if (note) {
      note.textContent = TEXT.ready;
      note.hidden = false;
      global.setTimeout(function () { note.hidden = true; }, 5000);
    }
    return name;
  }

  function fillCategories() {
    var r = reg();
    if (!r) return;
    r.populateCategorySelect(byId("prof-categoria"), { profileId: val("prof-perfil") || "WT_SENIOR_8", sex: val("prof-sexo") });
    var h = byId("prof-altura");
    if (h) h.required = val("prof-perfil") === "WT_CADET_HEIGHT";
  }
  function init() {
    var belts = byId("prof-cinturon");
    BELTS.forEach(function (b) { var o = doc.createElement("option"); o.value = b; o.textContent = b; belts.appendChild(o); });
    belts.value = "Negro (Danes)";
    var year = byId("prof-ano");
    var now = new Date().getFullYear();
    if (!year.value || Number(year.value) < now - 1) year.value = String(now);
    if (reg()) reg().populateProfileSelect(byId("prof-perfil"), "WT_SENIOR_8");
    fillCategories();
    ["prof-perfil", "prof-sexo"].forEach(function (id) { byId(id).addEventListener("change", function () { fillCategories(); validarRegistroWT(); }); });
    Array.prototype.forEach.call(doc.querySelectorAll("#profes-form input, #profes-form select"), function (n) {
      n.addEventListener("input", validarRegistroWT);
      n.addEventListener("change", validarRegistroWT);
    });
    byId("prof-agregar").addEventListener("click", agregarAlumno);
    byId("prof-descargar").addEventListener("click", descargarJSON);
    validarRegistroWT();
  }

  global.KAVEL_PROFES_TEXTS = TEXT;
  global.agregarAlumno = agregarAlumno;
  global.eliminarAlumno = eliminarAlumno;
  global.descargarJSON = descargarJSON;
  global.validarRegistroWT = validarRegistroWT;
  global.kavelProfesArchivo = function () { return { fileName: fileName(), file: fileObject() }; };
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", init); else init();
})(window);
