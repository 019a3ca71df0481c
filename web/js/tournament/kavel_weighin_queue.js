/* KAVEL DORUN · bandeja de pesajes y altas móviles: una sola lista en el
 * almacenamiento local, un solo tope para todos los que escriben en ella y
 * entradas encontradas por `requestId`. */
(function (global) {
  "use strict";

  var KEY = "kavel_v15_mobile_weighin_queue";
  var CAP = 500;

  function storage() {
    try { return global.localStorage; } catch (e) { return null; }
  }
  function read() {
    var s = storage();
    if (!s) return [];
    try {
      var v = JSON.parse(s.getItem(KEY) || "[]");
      return Array.isArray(v) ? v.filter(function (e) { return e && typeof e === "object"; }) : [];
    } catch (e) {
      return [];
    }
  }
  // Keeps the newest CAP entries (the list is oldest first).
  function write(list) {
    var s = storage();
    var kept = (Array.isArray(list) ? list : []).slice(-CAP);
    if (!s) return false;
    try { s.setItem(KEY, JSON.stringify(kept)); return true; } catch (e) {
      console.warn("[KAVEL DORUN] No se pudo guardar la bandeja móvil", e);
      return false;
    }
  }
  function append(entries) {
    return write(read().concat(Array.isArray(entries) ? entries : [entries]));
  }
  function indexOf(requestId) {
    if (requestId === undefined || requestId === null || requestId === "") return -1;
    var list = read();
    for (var i = 0; i < list.length; i++) if (String(list[i].requestId) === String(requestId)) return i;
    return -1;
  }
  function find(requestId) {
    var i = indexOf(requestId);
    return i === -1 ? null : read()[i];
  }
  function remove(requestId) {
    var list = read();
    var kept = list.filter(function (e) { return String(e.requestId) !== String(requestId); });
    if (kept.length === list.length) return false;
    return write(kept);
  }
  function clear() { return write([]); }

  global.KavelWeighInQueue = { KEY: KEY, CAP: CAP, read: read, write: write, append: append, indexOf: indexOf,
    find: find, remove: remove, clear: clear };
})(window);
