/* KAVEL DORUN · copia de los datos del torneo en la base de datos: guarda las
 * claves del torneo (con espera de 220 ms y reintentos) y las repone una vez
 * cuando el almacenamiento de la vista web se perdió. */
(function (global) {
  "use strict";
  var native = global.KavelNative;
  if (!native || !native.available) return;
  if (global.KavelNativeTournament) return;

  var DOC_ID = "kavel-tournament-main";
  var DOC_NAME = "KAVEL DORUN · Torneo principal";
  var TOKENS = ["torneo", "tournament", "atleta", "competidor", "llave", "bracket", "progreso", "maestro", "precompet", "config"];
  var FRESH_KEY = "kavel_tournament_store_fresh";
  var DEBOUNCE_MS = 220;
  var RETRY_MS = 2000;
  var TEXT = {
    saveFailed: "[KAVEL Native] No se pudo respaldar el torneo en SQLite",
    restoreFailed: "[KAVEL Native] Recuperación de torneo no disponible"
  };

  var state = { lastSaved: "", timer: null, ready: false, saving: false, restored: false };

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

  function schedule(ms) {
    if (state.timer !== null) global.clearTimeout(state.timer);
    state.timer = global.setTimeout(function () { state.timer = null; save(); }, ms === undefined ? DEBOUNCE_MS : ms);
  }

  function save() {
    if (!state.ready || state.restored || state.saving) return Promise.resolve(false);
    var snap = snapshot();
    var text = JSON.stringify(snap.data);
    if (text === state.lastSaved) return Promise.resolve(false);
    state.saving = true;
    return native.invoke("kavel_save_tournament_document", { tournamentId: DOC_ID, name: DOC_NAME, payload: snap })
      .then(function () { state.lastSaved = text; return true; }, function (e) { console.warn(TEXT.saveFailed, e); return false; })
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

  // A store that another page made from an empty storage is not existing data.
  function storageExisted() {
    if (local() && local().getItem(FRESH_KEY) === "1") return false;
    var flag = global.__kavelTournamentStorageExistedOnLoad;
    if (typeof flag === "boolean") return flag;
    return mirroredKeys().length > 0;
  }

  function restore() {
    var step;
    if (storageExisted()) {
      step = Promise.resolve();
    } else {
      step = native.invoke("kavel_load_tournament_document", { tournamentId: DOC_ID }).then(function (doc) {
        var data = doc && typeof doc === "object" ? doc.data : null;
        if (!data || typeof data !== "object" || Array.isArray(data)) return;
        var keys = Object.keys(data).filter(function (k) { return typeof data[k] === "string" && isMirrored(k); });
        if (!keys.length) return;
        var s = local();
        keys.forEach(function (k) { s.setItem(k, data[k]); });
        s.removeItem(FRESH_KEY);
        state.restored = true;
        global.location.reload();
      }, function (e) { console.warn(TEXT.restoreFailed, e); });
    }
    return step.then(function () {
      try { local().removeItem(FRESH_KEY); } catch (e) { /* storage unavailable */ }
      state.ready = true;
      schedule();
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
      var seed = a ? Number(a.seed) : NaN;
      return {
        id: id === undefined ? "athlete-" + (i + 1) : text(id),
        name: name === undefined ? "Atleta " + (i + 1) : text(name),
        club: text(first(a, ["club", "escuela"])),
        country: text(first(a, ["pais", "country"])),
        seed: isFinite(seed) ? seed : null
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
