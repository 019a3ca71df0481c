/* KAVEL DORUN · cola de pesajes y altas enviados desde el celular o desde archivos.
 * Una sola lista para todas las páginas y todos los que escriben en ella: un solo
 * tope, cada entrada con su requestId (otras ventanas y la bandeja mueven las
 * posiciones) y cada campo revisado por tipo antes de guardarlo. */
(function (global) {
  "use strict";

  var KEY = KAVEL_STORAGE_KEYS.v15MobileWeighinQueue;
  var CAP = 500;
  var TEXT_CAP = 120;
  var ID_CAP = 80;
  var RECORD_CAP = 4000;

  function cap(value, max) {
    var chars = Array.from(value.slice(0, max * 2));
    return (chars.length > max ? chars.slice(0, max) : chars).join("").trim();
  }

  function newRequestId(now) {
    return "mw-" + now + "-" + Math.random().toString(36).slice(2, 10);
  }

  function isPlain(v) { return !!v && typeof v === "object" && !Array.isArray(v); }
  // A small plain object as JSON keeps it; a larger or another kind of value is dropped.
  function smallRecord(v) {
    if (!isPlain(v)) return null;
    try { var text = JSON.stringify(v); return text.length <= RECORD_CAP ? JSON.parse(text) : null; } catch (_) { return null; }
  }

  // A received record reduced to the athlete fields (KAVEL_ATHLETE_FIELDS), each of its
  // type; null when it is no object.
  function sanitize(raw, now) {
    if (!isPlain(raw)) return null;
    var F = global.KAVEL_ATHLETE_FIELDS;
    var out = {};
    F.text.forEach(function (k) { if (typeof raw[k] === "string" && raw[k].trim()) out[k] = cap(raw[k], TEXT_CAP); });
    F.id.forEach(function (k) { if (typeof raw[k] === "string" && raw[k].trim()) out[k] = cap(raw[k], ID_CAP); });
    F.number.forEach(function (k) { if (typeof raw[k] === "number" && isFinite(raw[k])) out[k] = raw[k]; });
    F.flag.forEach(function (k) { if (raw[k] === true) out[k] = true; });
    F.record.forEach(function (k) { var r = smallRecord(raw[k]); if (r) out[k] = r; });
    out.receivedAt = typeof raw.receivedAt === "number" && isFinite(raw.receivedAt) ? raw.receivedAt : now;
    if (!out.requestId) out.requestId = newRequestId(now);
    return out;
  }

  // Keeps the newest CAP entries (the list is oldest first); null when the storage refused
  // them (the storage alert names the queue).
  function write(list) {
    var kept = list.slice(-CAP);
    var alert = global.KavelStorageAlert;
    try {
      global.localStorage.setItem(KEY, JSON.stringify(kept));
    } catch (err) {
      console.warn("[KAVEL DORUN] Cola de pesajes", err);
      if (alert) alert.failed(KEY, err);
      return null;
    }
    if (alert) alert.saved(KEY);
    return kept;
  }

  function stored() {
    try {
      var raw = JSON.parse(global.localStorage.getItem(KEY) || "[]");
      return Array.isArray(raw) ? raw : [];
    } catch (_) {
      return [];
    }
  }

  // The queue as stored, every entry checked; entries that lacked an id get one, once.
  function read() {
    var raw = stored();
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
    return changed ? write(list) || list : list;
  }

  // Adds one record or a list, oldest first; a record whose requestId is queued (or repeated) replaces that entry.
  // Answers the entries as stored: none when the storage refused them.
  function add(records) {
    var now = Date.now();
    var added = (Array.isArray(records) ? records : [records])
      .map(function (r) { return sanitize(r, now); })
      .filter(Boolean);
    if (!added.length) return [];
    var ids = {};
    added.forEach(function (e) { ids[e.requestId] = e; });
    added = added.filter(function (e) { return ids[e.requestId] === e; });
    return write(read().filter(function (x) { return !ids[x.requestId]; }).concat(added)) ? added : [];
  }

  function find(requestId) {
    return read().filter(function (e) { return e.requestId === requestId; })[0] || null;
  }

  function remove(requestId) {
    var list = read();
    var left = list.filter(function (e) { return e.requestId !== requestId; });
    if (left.length === list.length) return false;
    return !!write(left);
  }

  function clear() { write([]); }

  global.KavelWeighInQueue = Object.freeze({ KEY: KEY, CAP: CAP, sanitize: sanitize, read: read, add: add, find: find,
    remove: remove, clear: clear });
})(window);
