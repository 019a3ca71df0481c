/* KAVEL DORUN · copia de los datos del torneo en la base de datos: guarda las
 * claves del torneo (con espera de 220 ms y reintentos), nunca encima de la copia
 * un almacenamiento que perdió datos, y las repone cuando la vista web las perdió. */
(function (global) {
  "use strict";
  var native = global.KavelNative;
  if (!native || !native.available) return;
  if (global.KavelNativeTournament) return;

  var DOC_ID = "kavel-tournament-main";
  var DOC_NAME = "KAVEL DORUN · Torneo principal";
  var TOKENS = ["torneo", "tournament", "atleta", "competidor", "llave", "bracket", "progreso", "maestro", "precompet", "config"];
  var FRESH_KEY = KAVEL_STORAGE_KEYS.tournamentStoreFresh;
  var DEBOUNCE_MS = 220;
  var RETRY_MS = 2000;
  var TEXT = {
    saveFailed: "[KAVEL Native] No se pudo respaldar el torneo en SQLite",
    restoreFailed: "[KAVEL Native] Recuperación de torneo no disponible",
    // The lead of the backend's refusal when the stored copy itself does not read.
    unreadableCopy: "la copia del torneo en la base de datos no se puede leer: ",
    copyReplaced: "[KAVEL Native] La copia del torneo en la base de datos no se puede leer: se reemplaza por la de esta página",
    refused: "[KAVEL Native] El almacenamiento local tiene menos datos que la copia de la base: la copia se conserva"
  };

  var STORE_KEY = KAVEL_STORAGE_KEYS.tournamentsV14;
  var state = { lastSaved: "", timer: null, ready: false, saving: false, restored: false, docChecked: false, docMeta: null };

  function local() { try { return global.localStorage; } catch (e) { return null; } }
  function isMirrored(key) {
    var k = String(key).toLowerCase();
    if (k.indexOf("kavel_") !== 0) return false;
    for (var i = 0; i < TOKENS.length; i++) if (k.indexOf(TOKENS[i]) !== -1) return true;
    return false;
  }
  function mirroredKeys() {
    var s = local();
    var keys = [];
    if (!s) return keys;
    for (var i = 0; i < s.length; i++) {
      var k = s.key(i);
      if (k !== null && isMirrored(k)) keys.push(k);
    }
    return keys.sort(function (a, b) { return a < b ? -1 : a > b ? 1 : 0; });
  }
  function snapshot() {
    var s = local();
    var data = {};
    mirroredKeys().forEach(function (k) { data[k] = s.getItem(k); });
    return { schema: 2, savedUtc: new Date().toISOString(), data: data };
  }
  // Lineage and revision of a stored store record (read from the head of its text), or null.
  function metaOf(text) {
    if (typeof text !== "string" || !text) return null;
    var head = text.slice(0, 600);
    var l = /"lineage":"([^"\\]*)"/.exec(head);
    var r = /"revision":(\d+)/.exec(head);
    return l ? { lineage: l[1], revision: r ? Number(r[1]) : 0 } : { lineage: "", revision: 0 };
  }
  // True when the local store is the database's at an older revision, or missing while the
  // database has one: it lost writes.
  function behind(meta, docMeta) {
    if (!docMeta) return false;
    if (!meta) return true;
    return !!docMeta.lineage && meta.lineage === docMeta.lineage && meta.revision < docMeta.revision;
  }
  // While a page runs, its store may only move forward from the copy it knows: another lineage
  // means the store was made anew under it (storage cleared or lost).
  function replaces(meta, docMeta) {
    return behind(meta, docMeta) || (!!docMeta && !!docMeta.lineage && meta.lineage !== docMeta.lineage);
  }

  function schedule(ms) {
    if (state.timer !== null) global.clearTimeout(state.timer);
    state.timer = global.setTimeout(function () { state.timer = null; save(); }, ms === undefined ? DEBOUNCE_MS : ms);
  }

  function save() {
    if (!state.ready || state.restored || state.saving) return Promise.resolve(false);
    var snap = snapshot();
    var text = JSON.stringify(snap.data);
    if (text === state.lastSaved) return Promise.resolve(false);
    var meta = metaOf(snap.data[STORE_KEY]);
    if (snap.data[FRESH_KEY] === "1" || replaces(meta, state.docMeta)) {
      // Never replace the database copy by a store that lost data: it comes back at the next load.
      console.warn(TEXT.refused);
      return Promise.resolve(false);
    }
    state.saving = true;
    return native.invoke("kavel_save_tournament_document", { tournamentId: DOC_ID, name: DOC_NAME, payload: snap })
      .then(function () { state.lastSaved = text; state.docMeta = meta; return true; }, function (e) { console.warn(TEXT.saveFailed, e); return false; })
      .then(function (ok) {
        state.saving = false;
        if (JSON.stringify(snapshot().data) !== state.lastSaved) schedule(RETRY_MS);
        return ok;
      });
  }

  // Storage writes to kavel_ keys (and clear) schedule a save.
  function wrapStorage() {
    var proto = global.Storage && global.Storage.prototype;
    if (!proto || proto.__kavelMirrorWrapped) return;
    ["setItem", "removeItem", "clear"].forEach(function (name) {
      var original = proto[name];
      proto[name] = function (key) {
        var result = original.apply(this, arguments);
        if (this === local() && (name === "clear" || String(key).indexOf("kavel_") === 0)) schedule();
        return result;
      };
    });
    proto.__kavelMirrorWrapped = true;
  }

  // A store made anew on this profile (the fresh mark), or none at all, is not existing data.
  function storageFresh() {
    if (local() && local().getItem(FRESH_KEY) === "1") return true;
    var flag = global.__kavelTournamentStorageExistedOnLoad;
    if (typeof flag === "boolean") return !flag;
    return mirroredKeys().length === 0;
  }

  // Writes the database copy back and reloads: "done", "none" (nothing to write) or "failed".
  function takeBack(data) {
    var keys = Object.keys(data).filter(function (k) { return typeof data[k] === "string" && isMirrored(k); });
    if (!keys.length) return "none";
    var s = local();
    try {
      keys.forEach(function (k) { s.setItem(k, data[k]); });
      s.removeItem(FRESH_KEY);
    } catch (e) {
      if (global.KavelStorageAlert) global.KavelStorageAlert.failed(STORE_KEY, e);
      console.warn(TEXT.restoreFailed, e);
      return "failed";
    }
    state.restored = true;
    global.location.reload();
    return "done";
  }

  // From now on the local store is the one the copy follows.
  function keepLocal() {
    var s = local();
    state.docMeta = metaOf(s ? s.getItem(STORE_KEY) : null);
    try { s.removeItem(FRESH_KEY); } catch (e) { /* storage unavailable */ }
    state.ready = true;
    schedule();
  }

  // The backend refused the copy for its own text (not a database that does not answer).
  function copyUnreadable(e) {
    var t = e && typeof e === "object" && e.message !== undefined ? e.message : e;
    return String(t).indexOf(TEXT.unreadableCopy) === 0;
  }

  // Every page load reads the database copy first: a page whose storage lost the tournament
  // (a store made anew, or one behind the copy) takes it back. Until the copy was read, this
  // page saves nothing over it; a read the database did not answer is tried again every 2 s.
  // A copy that does not read has nothing to take back: the page's store replaces it.
  function restore() {
    return native.invoke("kavel_load_tournament_document", { tournamentId: DOC_ID }).then(function (doc) {
      var data = doc && typeof doc === "object" && doc.data && typeof doc.data === "object" && !Array.isArray(doc.data) ? doc.data : null;
      state.docChecked = true;
      state.docMeta = data ? metaOf(data[STORE_KEY]) : null;
      var s = local();
      var localMeta = metaOf(s ? s.getItem(STORE_KEY) : null);
      var fresh = storageFresh();
      if (data && (fresh || behind(localMeta, state.docMeta))) {
        var done = takeBack(data);
        // A copy that could not be written back is kept: this page saves nothing over it.
        if (done !== "none") return;
      }
      keepLocal();
    }, function (e) {
      console.warn(TEXT.restoreFailed, e);
      if (!copyUnreadable(e)) {
        global.setTimeout(restore, RETRY_MS);
        return;
      }
      console.warn(TEXT.copyReplaced);
      state.docChecked = true;
      keepLocal();
    });
  }

  function text(v) { return v === undefined || v === null ? "" : String(v); }
  function first(o, names) {
    for (var i = 0; i < names.length; i++) if (o && o[names[i]] !== undefined && o[names[i]] !== null) return o[names[i]];
    return undefined;
  }
  function audit(competitors, requestedSlots) {
    var list = Array.isArray(competitors) ? competitors : [];
    var mapped = list.map(function (a, i) {
      var id = first(a, ["id", "dni", "nombre"]);
      var name = first(a, ["nombre", "name"]);
      // Without a seed of its own an athlete's seed is its place in the list: the command
      // then places the roll as the page's bracket does.
      var own = a && a.seed !== undefined && a.seed !== null && a.seed !== "" ? Number(a.seed) : NaN;
      var seed = isFinite(own) ? own : i + 1;
      return {
        id: id === undefined ? "athlete-" + (i + 1) : text(id),
        name: name === undefined ? "Atleta " + (i + 1) : text(name),
        club: text(first(a, ["club", "escuela"])),
        country: text(first(a, ["pais", "country"])),
        seed: seed
      };
    });
    var slots = Number(requestedSlots);
    return native.invoke("kavel_generate_bracket", { request: { competitors: mapped, requestedSlots: slots && isFinite(slots) ? slots : null } });
  }

  global.KavelNativeTournament = { backup: save, audit: audit, isMirrored: isMirrored, snapshot: snapshot, _state: state };
  wrapStorage();
  global.addEventListener("beforeunload", function () { save(); });
  if (global.document.readyState === "loading") global.document.addEventListener("DOMContentLoaded", restore);
  else restore();
})(window);
