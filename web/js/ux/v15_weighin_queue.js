/* KAVEL DORUN · cola de pesajes enviados desde el celular.
 * Un solo tope para todos los que escriben, cada entrada con su requestId
 * (otras ventanas y la bandeja mueven las posiciones) y cada campo revisado
 * por tipo antes de guardarlo. */
(function (global) {
  "use strict";

  var KEY = "kavel_v15_mobile_weighin_queue";
  var CAP = 500;
  var TEXT_FIELDS = ["nombre", "name", "club", "cinturon", "categoriaPrincipal", "subcategoriaAdultos", "sexo", "sex",
    "fechaNacimiento", "birthDate", "peso", "categoryValue", "categoriaLabel", "perfilCategoria", "profileId", "pesajeEstado"];
  var ID_FIELDS = ["requestId", "competitorId", "clientInstanceId"];
  var NUMBER_FIELDS = ["pesoOficialKg", "weightKg", "alturaCm", "heightCm", "anoEvento", "eventYear"];
  var TEXT_CAP = 120;
  var ID_CAP = 80;

  function cap(value, max) {
    var chars = Array.from(value.slice(0, max * 2));
    return (chars.length > max ? chars.slice(0, max) : chars).join("").trim();
  }

  function newRequestId(now) {
    return "mw-" + now + "-" + Math.random().toString(36).slice(2, 10);
  }

  // A received record reduced to known fields of the right type; null when it is no object.
  function sanitize(raw, now) {
    if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
    var out = {};
    TEXT_FIELDS.forEach(function (k) { if (typeof raw[k] === "string" && raw[k].trim()) out[k] = cap(raw[k], TEXT_CAP); });
    ID_FIELDS.forEach(function (k) { if (typeof raw[k] === "string" && raw[k].trim()) out[k] = cap(raw[k], ID_CAP); });
    NUMBER_FIELDS.forEach(function (k) { if (typeof raw[k] === "number" && isFinite(raw[k])) out[k] = raw[k]; });
    if (raw.compensacion100g === true) out.compensacion100g = true;
    var at = Number(raw.receivedAt);
    out.receivedAt = typeof raw.receivedAt === "number" && isFinite(at) ? at : now;
    if (!out.requestId) out.requestId = newRequestId(now);
    return out;
  }

  function write(list) {
    var kept = list.slice(-CAP);
    try { global.localStorage.setItem(KEY, JSON.stringify(kept)); } catch (err) { console.warn("[KAVEL DORUN] Cola de pesajes", err); }
    return kept;
  }

  // The queue as stored, every entry checked; entries that lacked an id get one, once.
  function read() {
    var raw;
    try { raw = JSON.parse(global.localStorage.getItem(KEY) || "[]"); } catch (_) { raw = []; }
    if (!Array.isArray(raw)) raw = [];
    var now = Date.now();
    var changed = raw.length > CAP;
    var seen = {};
    var list = [];
    raw.slice(-CAP).forEach(function (r) {
      var e = sanitize(r, now);
      if (!e) { changed = true; return; }
      if (!r.requestId || seen[e.requestId]) {
        if (seen[e.requestId]) e.requestId = newRequestId(now);
        changed = true;
      }
      seen[e.requestId] = true;
      list.push(e);
    });
    return changed ? write(list) : list;
  }

  function add(record) {
    var e = sanitize(record, Date.now());
    if (!e) return null;
    e.receivedAt = Date.now();
    var list = read().filter(function (x) { return x.requestId !== e.requestId; });
    list.push(e);
    write(list);
    return e;
  }

  function find(requestId) {
    return read().filter(function (e) { return e.requestId === requestId; })[0] || null;
  }

  function remove(requestId) {
    var list = read();
    var left = list.filter(function (e) { return e.requestId !== requestId; });
    if (left.length === list.length) return false;
    write(left);
    return true;
  }

  global.KavelWeighInQueue = Object.freeze({ key: KEY, cap: CAP, sanitize: sanitize, read: read, add: add, find: find, remove: remove });
})(window);
