/* KAVEL DORUN · cola de pesajes y altas enviados desde el celular o desde archivos.
 * Una sola lista para todas las páginas y todos los que escriben en ella: un solo
 * tope, cada entrada con su requestId (otras ventanas y la bandeja mueven las
 * posiciones) y cada campo revisado por tipo antes de guardarlo. Lo que ya está en la
 * cola no se descarta nunca para hacer lugar: pasado el tope, lo nuevo no entra (los
 * pesajes del celular esperan en la bandeja de la PC). */
(function (global) {
  "use strict";

  var KEY = KAVEL_STORAGE_KEYS.v15MobileWeighinQueue;
  var CAP = global.KAVEL_APP.weighInQueueCap;

  function newRequestId(now) {
    return "mw-" + now + "-" + Math.random().toString(36).slice(2, 10);
  }

  // A received record reduced to the fields of the one list (KavelAthleteFields.keep), each
  // of its type; null when it is no object.
  function sanitize(raw, now) {
    if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
    var out = global.KavelAthleteFields.keep(raw);
    out.receivedAt = typeof raw.receivedAt === "number" && isFinite(raw.receivedAt) ? raw.receivedAt : now;
    if (!out.requestId) out.requestId = newRequestId(now);
    return out;
  }

  // Stores the list (oldest first); null when the storage refused it (the storage alert
  // names the queue).
  function write(list) {
    var alert = global.KavelStorageAlert;
    var raw = JSON.stringify(list);
    try {
      global.localStorage.setItem(KEY, raw);
      known = { raw: raw, list: list.slice() };
    } catch (err) {
      console.warn("[KAVEL DORUN] Cola de pesajes", err);
      if (alert) alert.failed(KEY, err);
      return null;
    }
    if (alert) alert.saved(KEY);
    return list;
  }

  // The queue as last read or written here, by its stored text: a text not changed since
  // (by this page or another) is not parsed and checked again.
  var known = { raw: null, list: [] };

  function storedText() {
    try { return global.localStorage.getItem(KEY); } catch (_) { return null; }
  }
  function parsed(text) {
    try {
      var raw = JSON.parse(text || "[]");
      return Array.isArray(raw) ? raw : [];
    } catch (_) {
      return [];
    }
  }
  function stored() { return parsed(storedText()); }

  // The queue as stored, every entry checked; entries that lacked an id get one, once.
  // The entries answered are shared with later reads: callers copy before they change one.
  function read() {
    var text = storedText();
    if (text !== null && text === known.raw) return known.list.slice();
    var raw = parsed(text);
    var now = Date.now();
    var changed = false;
    var seen = {};
    var list = [];
    raw.forEach(function (r) {
      var e = sanitize(r, now);
      if (!e) { changed = true; return; }
      if (!r.requestId || seen[e.requestId]) {
        if (seen[e.requestId]) e.requestId = newRequestId(now);
        changed = true;
      }
      seen[e.requestId] = true;
      list.push(e);
    });
    if (changed) return write(list) || list;
    if (text !== null) known = { raw: text, list: list.slice() };
    return list;
  }

  // Adds one record or a list, oldest first, with one read and one write: a record whose
  // requestId is queued (or repeated) replaces that entry; a new one only while the queue
  // holds fewer than CAP. Answers the entries as stored: none when the storage refused them.
  function add(records) {
    var now = Date.now();
    var added = (Array.isArray(records) ? records : [records])
      .map(function (r) { return sanitize(r, now); })
      .filter(Boolean);
    if (!added.length) return [];
    var ids = {};
    added.forEach(function (e) { ids[e.requestId] = e; });
    added = added.filter(function (e) { return ids[e.requestId] === e; });
    var list = read();
    var queued = {};
    list.forEach(function (x) { queued[x.requestId] = true; });
    var room = CAP - list.length;
    added = added.filter(function (e) {
      if (queued[e.requestId]) return true;
      if (room <= 0) return false;
      room -= 1;
      return true;
    });
    if (!added.length) return [];
    ids = {};
    added.forEach(function (e) { ids[e.requestId] = true; });
    return write(list.filter(function (x) { return !ids[x.requestId]; }).concat(added)) ? added : [];
  }

  function find(requestId) {
    return read().filter(function (e) { return e.requestId === requestId; })[0] || null;
  }

  // Room made in a full queue: what waits in the PC's inbox may come in.
  function roomMade(before) {
    if (before >= CAP && typeof global.kavelTakeMobileWeighIns === "function") global.kavelTakeMobileWeighIns();
  }

  function remove(requestId) {
    var list = read();
    var left = list.filter(function (e) { return e.requestId !== requestId; });
    if (left.length === list.length) return false;
    if (!write(left)) return false;
    roomMade(list.length);
    return true;
  }

  function clear() {
    var before = stored().length;
    if (write([])) roomMade(before);
  }

  global.KavelWeighInQueue = Object.freeze({ KEY: KEY, CAP: CAP, sanitize: sanitize, read: read, add: add, find: find,
    remove: remove, clear: clear });
})(window);
