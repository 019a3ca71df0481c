/* KAVEL DORUN · los campos de un atleta: la única lista, con el tipo de cada campo, y la
 * única copia por esa lista que usan todos los que escriben un atleta (el alta del torneo,
 * el formulario del profesor, la planilla, el pesaje del celular y su cola en la PC, el
 * puente Multi-PC). Un campo nuevo se agrega aquí y, donde se tipea, con su entrada
 * data-athlete-field en cada formulario. */
(function (global) {
  "use strict";

  // text: trimmed text; id: an identifier; number: a finite number; flag: true or absent;
  // record: a small plain object (the phone's weigh-in verdict); list: a short list of texts.
  global.KAVEL_ATHLETE_FIELDS = Object.freeze({
    text: Object.freeze(["nombre", "name", "club", "pais", "cinturon", "categoriaPrincipal", "subcategoriaAdultos", "categoriaKavel",
      "divisionEdad", "sexo", "sex", "fechaNacimiento", "birthDate", "peso", "categoryValue", "categoriaLabel", "perfilCategoria", "profileId",
      "pesajeEstado", "pesajeActualizado", "comandoAccion", "operation", "participacionEstado", "estadoEvento", "origenRegistro", "createdAt",
      "source"]),
    id: Object.freeze(["id", "maestroId", "requestId", "competitorId", "clientInstanceId"]),
    number: Object.freeze(["pesoOficialKg", "pesoEfectivoKg", "pesoDeclaradoKg", "weightKg", "alturaCm", "heightCm", "anoEvento", "eventYear",
      "schemaVersion"]),
    flag: Object.freeze(["compensacion100g"]),
    record: Object.freeze(["validacionPesaje"]),
    list: Object.freeze(["wt2026Warnings", "advertenciasWT"])
  });

  var FIELDS = global.KAVEL_ATHLETE_FIELDS;
  // Fields of the messages (the phone's weigh-in, the coaches' file) that an athlete of the
  // roll does not keep: the phone's own names of the athlete's fields, which the tournament
  // form reads into the record's (name → nombre), the phone's verdict (the PC decides its
  // own), the coaches' name of the warnings (the import reads it as wt2026Warnings) and each
  // message's bookkeeping. Every other field of the list is the athlete's.
  var MESSAGE = Object.freeze(["name", "sex", "birthDate", "categoryValue", "categoriaLabel", "profileId", "comandoAccion", "operation",
    "createdAt", "source", "requestId", "competitorId", "clientInstanceId", "weightKg", "heightCm", "eventYear", "schemaVersion",
    "validacionPesaje", "advertenciasWT"]);
  // The weigh-in's verdict: written only where a weight is checked (the tournament form, the
  // phone, the weigh-in, a Multi-PC registration with its weight), never carried over from
  // another source (a sheet's weight column is no official weight).
  var WEIGH_IN = Object.freeze(["pesoOficialKg", "pesoEfectivoKg", "pesajeEstado", "pesajeActualizado"]);
  var CAP = { text: 120, id: 80, record: 4000, items: 20, item: 240 };
  var ATTR = "data-athlete-field";
  var YES = { "si": true, "sí": true, "x": true, "1": true, "true": true };

  var TYPE = Object.create(null);
  Object.keys(FIELDS).forEach(function (type) { FIELDS[type].forEach(function (k) { TYPE[k] = type; }); });
  var ALL = Object.freeze(Object.keys(TYPE));
  var ATHLETE = Object.freeze(ALL.filter(function (k) { return MESSAGE.indexOf(k) === -1; }));
  var own = Object.prototype.hasOwnProperty;

  function cap(value, max) {
    var chars = Array.from(value.slice(0, max * 2));
    return (chars.length > max ? chars.slice(0, max) : chars).join("").trim();
  }
  function isPlain(v) { return !!v && typeof v === "object" && !Array.isArray(v); }
  // A small plain object as JSON keeps it; a larger or another kind of value is dropped.
  function smallRecord(v) {
    if (!isPlain(v)) return undefined;
    try { var text = JSON.stringify(v); return text.length <= CAP.record ? JSON.parse(text) : undefined; } catch (_) { return undefined; }
  }
  function nonEmpty(v, max) { return typeof v === "string" && v.trim() ? cap(v, max) : undefined; }

  // The value of field k as its type keeps it (texts capped), undefined for a value of
  // another type, an empty text or a field off the list.
  function value(k, v) {
    switch (TYPE[k]) {
      case "text": return nonEmpty(v, CAP.text);
      case "id": return nonEmpty(v, CAP.id);
      case "number": return typeof v === "number" && isFinite(v) ? v : undefined;
      case "flag": return v === true ? true : undefined;
      case "record": return smallRecord(v);
      case "list":
        if (!Array.isArray(v)) return undefined;
        return v.slice(0, CAP.items).map(function (x) { return nonEmpty(x, CAP.item); }).filter(function (x) { return x !== undefined; });
      default: return undefined;
    }
  }

  function pick(src, names) {
    var out = {};
    if (!isPlain(src)) return out;
    names.forEach(function (k) {
      if (!own.call(src, k)) return;
      var v = value(k, src[k]);
      if (v !== undefined) out[k] = v;
    });
    return out;
  }
  // Every field of the list that src carries, each of its type: what a message keeps.
  function keep(src) { return pick(src, ALL); }
  // The athlete's fields (the list without the message fields) that src carries, each of its type.
  function athlete(src) { return pick(src, ATHLETE); }

  // Adds to target each of the athlete's fields that src carries and target does not set,
  // but the weigh-in's: the producer's own fields (its reading of a source's names, its
  // checks) stay as it wrote them, and any other field of the list reaches the record.
  // Answers target.
  function carry(target, src) {
    var got = athlete(src);
    Object.keys(got).forEach(function (k) { if (!own.call(target, k) && WEIGH_IN.indexOf(k) === -1) target[k] = got[k]; });
    return target;
  }

  // A field's value read from text (a form's input, a sheet's cell): a number with a point
  // or a comma, a flag from "sí", "x", "1" or "true", a list one item a line or after ";",
  // a record as JSON; undefined when empty or unreadable.
  function fromText(k, text) {
    var s = text === null || text === undefined || typeof text === "object" ? "" : String(text).trim();
    if (!s) return undefined;
    switch (TYPE[k]) {
      case "number": return value(k, Number(s.replace(",", ".")));
      case "flag": return YES[s.toLowerCase()] ? true : undefined;
      case "list": return value(k, s.split(/\s*[\n;]\s*/));
      case "record": try { return value(k, JSON.parse(s)); } catch (_) { return undefined; }
      default: return value(k, s);
    }
  }

  // The inputs of a form that hold one of the athlete's fields (data-athlete-field="licencia").
  function inputs(root) {
    if (!root || typeof root.querySelectorAll !== "function") return [];
    return Array.prototype.filter.call(root.querySelectorAll("[" + ATTR + "]"), function (n) {
      return ATHLETE.indexOf(n.getAttribute(ATTR)) !== -1;
    });
  }
  // The athlete's fields of a form's data-athlete-field inputs, each of its type; an empty
  // input gives none.
  function fromForm(root) {
    var out = {};
    inputs(root).forEach(function (n) {
      var k = n.getAttribute(ATTR);
      var v = n.type === "checkbox" ? (n.checked ? true : undefined) : fromText(k, n.value);
      if (v !== undefined) out[k] = v;
    });
    return out;
  }
  // Names of the athlete's fields a form has an input for, that carry takes (an edit clears
  // those left empty).
  function formNames(root) {
    return inputs(root).map(function (n) { return n.getAttribute(ATTR); }).filter(function (k) { return WEIGH_IN.indexOf(k) === -1; });
  }
  // Fills a form's data-athlete-field inputs from a record (empties them without one).
  function toForm(root, rec) {
    inputs(root).forEach(function (n) {
      var v = isPlain(rec) && own.call(rec, n.getAttribute(ATTR)) ? rec[n.getAttribute(ATTR)] : undefined;
      if (n.type === "checkbox") { n.checked = v === true; return; }
      n.value = v === undefined || v === null ? "" : Array.isArray(v) ? v.join("; ") : typeof v === "object" ? JSON.stringify(v) : String(v);
    });
  }

  global.KavelAthleteFields = Object.freeze({
    FIELDS: FIELDS, MESSAGE: MESSAGE, WEIGH_IN: WEIGH_IN, ALL: ALL, ATHLETE: ATHLETE, ATTR: ATTR,
    typeOf: function (k) { return TYPE[k] || null; },
    keep: keep, carry: carry, fromText: fromText,
    fromForm: fromForm, formNames: formNames, toForm: toForm
  });
})(window);
