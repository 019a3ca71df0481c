/* KAVEL DORUN · almacén de torneos: varios torneos en el almacenamiento local,
 * uno activo, copiado a las claves planas que leen todas las páginas. */
(function (global) {
  "use strict";

  var STORE_KEY = "kavel_tournaments_v14";
  var ACTIVE_KEY = "kavel_active_tournament_v14";
  var VERSION = "1.4.1";
  var SCHEMA = 14;
  var FIRST_NAME = "TORNEO PRINCIPAL";
  // Set when the first tournament was made from an empty storage: until the database copy has
  // been checked, such a store does not count as existing data.
  var FRESH_KEY = "kavel_tournament_store_fresh";
  // workspace field -> [flat key, legacy twin or null]
  var FLAT = {
    atletas: ["kavel_atletas", "orlem_base_atletas"],
    maestros: ["kavel_maestros", null],
    precompetitivos: ["kavel_precompetitivos", null],
    progresoLlaves: ["kavel_progreso_llaves", "orlem_progreso_llaves"],
    config: ["kavel_config", "orlem_saved_config"]
  };
  var LISTS = { atletas: true, maestros: true, precompetitivos: true };

  function local() {
    try { return global.localStorage; } catch (e) { return null; }
  }
  function rawOf(key) {
    try { var s = local(); return s ? s.getItem(key) : null; } catch (e) { return null; }
  }
  function readJson(key) {
    var raw = rawOf(key);
    if (raw === null || raw === undefined || raw === "") return null;
    try { return JSON.parse(raw); } catch (e) {
      console.warn("[KAVEL V14] JSON inválido", key);
      return null;
    }
  }
  function writeText(key, text) {
    try { local().setItem(key, text); return true; } catch (e) {
      console.warn("[KAVEL V14] No se pudo guardar " + key, e);
      return false;
    }
  }
  function copy(v) { return v === undefined ? undefined : JSON.parse(JSON.stringify(v)); }
  function isObject(v) { return !!v && typeof v === "object" && !Array.isArray(v); }
  function nowIso() { return new Date().toISOString(); }

  function newId() {
    var c = global.crypto;
    if (c && typeof c.randomUUID === "function") return "torneo_" + c.randomUUID();
    var rnd = "";
    while (rnd.length < 8) rnd += Math.random().toString(36).slice(2);
    return "torneo_" + Date.now() + "_" + rnd.slice(0, 8);
  }

  function normalizeWorkspace(ws) {
    var w = isObject(ws) ? ws : {};
    var out = {};
    Object.keys(FLAT).forEach(function (field) {
      var v = w[field];
      out[field] = LISTS[field] ? (Array.isArray(v) ? v : []) : (isObject(v) ? v : {});
    });
    return out;
  }

  function readWorkspace() {
    var ws = {};
    Object.keys(FLAT).forEach(function (field) {
      var v = readJson(FLAT[field][0]);
      if ((v === null || v === undefined) && FLAT[field][1]) v = readJson(FLAT[field][1]);
      ws[field] = v;
    });
    return normalizeWorkspace(ws);
  }

  function writeWorkspace(snapshot) {
    var ws = normalizeWorkspace(snapshot);
    var ok = true;
    Object.keys(FLAT).forEach(function (field) {
      var text = JSON.stringify(ws[field]);
      FLAT[field].forEach(function (key) {
        if (key && !writeText(key, text)) ok = false;
      });
    });
    return ok;
  }

  function cleanName(name) {
    return String(name === null || name === undefined ? "" : name).trim().toUpperCase();
  }

  function makeEntry(name, workspace) {
    var t = nowIso();
    return { id: newId(), name: cleanName(name) || FIRST_NAME, createdAt: t, updatedAt: t, archived: false,
      workspace: normalizeWorkspace(workspace) };
  }

  // The record as stored, normalised; creates the first tournament from the flat keys.
  function normalize(record) {
    var r = isObject(record) ? record : {};
    r.schema = SCHEMA;
    r.version = VERSION;
    if (!isObject(r.tournaments)) r.tournaments = {};
    Object.keys(r.tournaments).forEach(function (id) {
      var e = r.tournaments[id];
      if (!isObject(e)) { delete r.tournaments[id]; return; }
      e.id = id;
      e.workspace = normalizeWorkspace(e.workspace);
    });
    var created = false;
    var active = rawOf(ACTIVE_KEY) || r.activeTournamentId;
    if (!active || !r.tournaments[active]) {
      active = Object.keys(r.tournaments)[0];
      if (!active) {
        var ws = readWorkspace();
        var empty = Object.keys(FLAT).every(function (f) {
          return FLAT[f].every(function (key) { return !key || rawOf(key) === null; });
        });
        if (empty) writeText(FRESH_KEY, "1");
        var first = makeEntry(FIRST_NAME, ws);
        r.tournaments[first.id] = first;
        active = first.id;
        created = true;
      }
    }
    r.activeTournamentId = active;
    if (rawOf(ACTIVE_KEY) !== active) writeText(ACTIVE_KEY, active);
    return { record: r, created: created };
  }

  function save(record) {
    var r = normalize(record).record;
    r.updatedAt = nowIso();
    return writeText(STORE_KEY, JSON.stringify(r));
  }

  function load() {
    var n = normalize(readJson(STORE_KEY));
    if (n.created) save(n.record);
    return n.record;
  }

  function activeEntry(r) { return r.tournaments[r.activeTournamentId] || null; }

  function syncActiveWorkspace(overrides) {
    var r = load();
    var e = activeEntry(r);
    if (!e) return null;
    var ws = readWorkspace();
    var o = isObject(overrides) ? overrides : {};
    Object.keys(FLAT).forEach(function (field) {
      if (o[field] !== undefined) ws[field] = copy(o[field]);
    });
    e.workspace = normalizeWorkspace(ws);
    e.updatedAt = nowIso();
    save(r);
    return copy(e);
  }

  function makeActive(r, id) {
    r.activeTournamentId = id;
    writeText(ACTIVE_KEY, id);
  }

  var KavelTournamentStore = {
    getStore: function () { return copy(load()); },
    getActiveId: function () { return load().activeTournamentId || null; },
    getActiveTournament: function () { var e = activeEntry(load()); return e ? copy(e) : null; },
    ensureActiveWorkspace: function () {
      var r = load();
      var e = activeEntry(r);
      writeWorkspace(e.workspace);
      save(r);
      return copy(e);
    },
    syncActiveWorkspace: syncActiveWorkspace,
    listTournaments: function () {
      var r = load();
      return Object.keys(r.tournaments).map(function (id) { return r.tournaments[id]; })
        .filter(function (e) { return e.archived !== true; })
        .sort(function (a, b) {
          var x = String(a.updatedAt || ""), y = String(b.updatedAt || "");
          return x < y ? 1 : x > y ? -1 : 0;
        }).map(copy);
    },
    createTournament: function (name) {
      var synced = syncActiveWorkspace();
      var r = load();
      var e = makeEntry(name, { config: synced ? synced.workspace.config : readWorkspace().config });
      r.tournaments[e.id] = e;
      makeActive(r, e.id);
      save(r);
      writeWorkspace(e.workspace);
      return copy(e);
    },
    switchTournament: function (id) {
      if (!load().tournaments[id]) return false;
      syncActiveWorkspace();
      var r = load();
      makeActive(r, id);
      writeWorkspace(r.tournaments[id].workspace);
      save(r);
      return true;
    },
    renameTournament: function (id, name) {
      var r = load();
      var e = r.tournaments[id];
      if (!e) return false;
      e.name = cleanName(name) || e.name;
      e.updatedAt = nowIso();
      return save(r);
    },
    deleteTournament: function (id) {
      syncActiveWorkspace();
      var r = load();
      if (!r.tournaments[id] || Object.keys(r.tournaments).length < 2) return false;
      var wasActive = r.activeTournamentId === id;
      delete r.tournaments[id];
      if (wasActive) {
        var next = Object.keys(r.tournaments)[0];
        makeActive(r, next);
        writeWorkspace(r.tournaments[next].workspace);
      }
      save(r);
      return true;
    },
    saveProgressForTournament: function (tournamentId, progress) {
      var r = load();
      var id = tournamentId || r.activeTournamentId;
      var e = r.tournaments[id];
      if (!e) return false;
      e.workspace.progresoLlaves = isObject(progress) ? copy(progress) : {};
      e.updatedAt = nowIso();
      if (id === r.activeTournamentId) {
        var text = JSON.stringify(e.workspace.progresoLlaves);
        writeText("kavel_progreso_llaves", text);
        writeText("orlem_progreso_llaves", text);
      }
      return save(r);
    },
    getProgressForTournament: function (tournamentId) {
      var r = load();
      var e = r.tournaments[tournamentId || r.activeTournamentId];
      return e ? copy(e.workspace.progresoLlaves) : {};
    },
    readWorkspace: readWorkspace,
    writeWorkspace: writeWorkspace
  };
  // The names the combat page calls.
  KavelTournamentStore.getProgress = KavelTournamentStore.getProgressForTournament;
  KavelTournamentStore.saveProgress = KavelTournamentStore.saveProgressForTournament;

  global.__kavelTournamentStorageExistedOnLoad = [STORE_KEY, "kavel_atletas", "orlem_base_atletas"].some(function (k) {
    return rawOf(k) !== null;
  });
  global.KAVEL_V14 = Object.freeze({ version: VERSION, schema: SCHEMA });
  if (global.KAVEL_APP) global.KAVEL_APP.version = VERSION;
  global.KavelTournamentStore = KavelTournamentStore;
  try { KavelTournamentStore.ensureActiveWorkspace(); } catch (e) { console.warn("[KAVEL V14] No se pudo preparar el torneo activo", e); }
})(window);
