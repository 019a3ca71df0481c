/* KAVEL DORUN · almacén de torneos: varios torneos en el almacenamiento local,
 * uno activo, copiado a las claves planas que leen todas las páginas. */
(function (global) {
  "use strict";

  var STORE_KEY = KAVEL_STORAGE_KEYS.tournamentsV14;
  var ACTIVE_KEY = KAVEL_STORAGE_KEYS.activeTournamentV14;
  var VERSION = "1.4.1";
  var SCHEMA = 14;
  var FIRST_NAME = "TORNEO PRINCIPAL";
  // Set when the first tournament was made from an empty storage: until the database copy has
  // been checked, such a store does not count as existing data.
  var FRESH_KEY = KAVEL_STORAGE_KEYS.tournamentStoreFresh;
  // workspace field -> [flat key, legacy twin or null]
  var FLAT = {
    atletas: [KAVEL_APP.storage.atletas, KAVEL_APP.legacyStorage.atletas],
    maestros: [KAVEL_APP.storage.maestros, null],
    precompetitivos: [KAVEL_APP.storage.precompetitivos, null],
    progresoLlaves: [KAVEL_APP.storage.progresoLlaves, KAVEL_APP.legacyStorage.progresoLlaves],
    config: [KAVEL_APP.storage.config, KAVEL_APP.legacyStorage.config]
  };
  var LISTS = { atletas: true, maestros: true, precompetitivos: true };

  function local() {
    try { return global.localStorage; } catch (e) { return null; }
  }
  function rawOf(key) { return global.KavelStorage.text("local", key); }
  function readJson(key) {
    var raw = rawOf(key);
    if (raw === null || raw === undefined || raw === "") return null;
    try { return JSON.parse(raw); } catch (e) {
      console.warn("[KAVEL V14] JSON inválido", key);
      return null;
    }
  }
  function alerter() { return global.KavelStorageAlert || null; }
  // `putBack`: a value restored after a failure, which does not clear the alert.
  function writeText(key, text, putBack) {
    try {
      local().setItem(key, text);
      if (alerter() && !putBack) alerter().saved(key);
      return true;
    } catch (e) {
      console.warn("[KAVEL V14] No se pudo guardar " + key, e);
      if (alerter()) alerter().failed(key, e);
      return false;
    }
  }
  function removeKey(key) { global.KavelStorage.remove("local", key); }
  function copy(v) { return v === undefined ? undefined : JSON.parse(JSON.stringify(v)); }
  function isObject(v) { return !!v && typeof v === "object" && !Array.isArray(v); }
  function nowIso() { return new Date().toISOString(); }

  function randomPart() {
    var c = global.crypto;
    if (c && typeof c.randomUUID === "function") return c.randomUUID();
    var rnd = "";
    while (rnd.length < 8) rnd += Math.random().toString(36).slice(2);
    return Date.now() + "_" + rnd.slice(0, 8);
  }
  function newId() { return "torneo_" + randomPart(); }

  function normalizeWorkspace(ws) {
    var w = isObject(ws) ? ws : {};
    var out = {};
    Object.keys(FLAT).forEach(function (field) {
      var v = w[field];
      out[field] = LISTS[field] ? (Array.isArray(v) ? v : []) : (isObject(v) ? v : {});
    });
    return out;
  }

  function readField(field) {
    var v = readJson(FLAT[field][0]);
    if ((v === null || v === undefined) && FLAT[field][1]) v = readJson(FLAT[field][1]);
    return v;
  }
  function readWorkspace() {
    var ws = {};
    Object.keys(FLAT).forEach(function (field) { ws[field] = readField(field); });
    return normalizeWorkspace(ws);
  }

  // Only the kavel_ keys are written: the legacy twins are read as a fallback, never kept up.
  function writeFields(ws, fields, putBack) {
    var ok = true;
    fields.forEach(function (field) {
      var v = ws[field];
      var text = JSON.stringify(LISTS[field] ? (Array.isArray(v) ? v : []) : (isObject(v) ? v : {}));
      if (rawOf(FLAT[field][0]) !== text && !writeText(FLAT[field][0], text, putBack)) ok = false;
    });
    return ok;
  }
  function writeWorkspace(snapshot, putBack) { return writeFields(normalizeWorkspace(snapshot), Object.keys(FLAT), putBack); }
  function removeTwins() {
    Object.keys(FLAT).forEach(function (field) {
      var twin = FLAT[field][1];
      if (twin && rawOf(twin) !== null && rawOf(FLAT[field][0]) !== null) removeKey(twin);
    });
  }

  function cleanName(name) {
    return String(name === null || name === undefined ? "" : name).trim().toUpperCase();
  }

  function makeEntry(name, workspace) {
    var t = nowIso();
    return { id: newId(), name: cleanName(name) || FIRST_NAME, createdAt: t, updatedAt: t, archived: false,
      workspace: normalizeWorkspace(workspace) };
  }

  // The active tournament's workspace lives only in the flat keys; its entry in the record
  // carries IN_FLAT instead, so a roll is stored once.
  var IN_FLAT = "workspaceInFlatKeys";
  function inFlat(e) { return !!e && e[IN_FLAT] === true; }

  // The record as stored, normalised; creates the first tournament from the flat keys.
  // `changed` tells that the record (or the flat keys) had to be put right.
  function normalize(record) {
    var r = isObject(record) ? record : {};
    var changed = false;
    r.schema = SCHEMA;
    r.version = VERSION;
    // lineage: one id for the life of a store; revision: counts its saves. The database
    // mirror compares them to tell a store that lost data from one that is newer.
    if (typeof r.lineage !== "string" || !r.lineage) { r.lineage = "store_" + randomPart(); changed = true; }
    if (typeof r.revision !== "number" || !isFinite(r.revision)) r.revision = 0;
    if (!isObject(r.tournaments)) r.tournaments = {};
    var owner = null;
    Object.keys(r.tournaments).forEach(function (id) {
      var e = r.tournaments[id];
      if (!isObject(e)) { delete r.tournaments[id]; return; }
      e.id = id;
      if (inFlat(e) && !owner) { owner = e; delete e.workspace; }
      else { delete e[IN_FLAT]; e.workspace = normalizeWorkspace(e.workspace); }
    });
    var created = false;
    var active = rawOf(ACTIVE_KEY) || r.activeTournamentId;
    if (!active || !r.tournaments[active]) active = owner ? owner.id : Object.keys(r.tournaments)[0];
    if (!active) {
      // A store made from an empty storage, or in place of an unreadable one, does not count
      // as existing data until the database copy was checked; flat keys alone are older data.
      var empty = Object.keys(FLAT).every(function (f) {
        return FLAT[f].every(function (key) { return !key || rawOf(key) === null; });
      });
      if (empty || rawOf(STORE_KEY) !== null) writeText(FRESH_KEY, "1");
      var first = makeEntry(FIRST_NAME, readWorkspace());
      writeWorkspace(first.workspace);
      delete first.workspace;
      first[IN_FLAT] = true;
      r.tournaments[first.id] = first;
      active = first.id;
      created = changed = true;
    } else if (!owner || owner.id !== active) {
      // The flat keys belong to another entry (or, in an older record, to none): hand them over.
      var target = r.tournaments[active];
      if (owner) { owner.workspace = readWorkspace(); delete owner[IN_FLAT]; }
      writeWorkspace(target.workspace);
      delete target.workspace;
      target[IN_FLAT] = true;
      changed = true;
    }
    r.activeTournamentId = active;
    if (rawOf(ACTIVE_KEY) !== active) writeText(ACTIVE_KEY, active);
    return { record: r, created: created, changed: changed };
  }

  // The record's small fields go first, so the mirror reads lineage and revision from the head.
  var HEAD = ["schema", "version", "lineage", "revision", "activeTournamentId", "updatedAt"];
  function save(r) {
    r.updatedAt = nowIso();
    r.revision = (Number(r.revision) || 0) + 1;
    var out = {};
    HEAD.forEach(function (k) { out[k] = r[k]; });
    Object.keys(r).forEach(function (k) { if (!(k in out)) out[k] = r[k]; });
    var ok = writeText(STORE_KEY, JSON.stringify(out));
    if (!ok) r.revision -= 1;
    return ok;
  }

  function load() {
    var n = normalize(readJson(STORE_KEY));
    if (n.changed) save(n.record);
    return n.record;
  }

  function activeEntry(r) { return r.tournaments[r.activeTournamentId] || null; }
  function header(e) {
    var out = {};
    Object.keys(e).forEach(function (k) { if (k !== "workspace" && k !== IN_FLAT) out[k] = copy(e[k]); });
    return out;
  }
  // A copy of an entry with its workspace, read from the flat keys for the active one.
  function fullEntry(e) {
    var out = header(e);
    out.workspace = inFlat(e) ? readWorkspace() : copy(e.workspace);
    return out;
  }

  // Makes `id` the active tournament: its workspace goes into the flat keys, the one there
  // back into the record. The step that frees room runs first; a failure puts both back.
  function activate(r, id, beforeText) {
    var prev = activeEntry(r);
    var target = r.tournaments[id];
    var prevWs = prev && prev !== target ? readWorkspace() : null;
    var nextWs = target.workspace || normalizeWorkspace(null);
    if (prev && prev !== target) { prev.workspace = prevWs; delete prev[IN_FLAT]; }
    delete target.workspace;
    target[IN_FLAT] = true;
    r.activeTournamentId = id;
    var growing = JSON.stringify(nextWs).length > (prevWs ? JSON.stringify(prevWs).length : 0);
    function undo() {
      if (prevWs) writeWorkspace(prevWs, true);
      if (beforeText !== null) writeText(STORE_KEY, beforeText, true);
      return false;
    }
    if (growing) {
      if (!save(r)) return undo();
      if (!writeWorkspace(nextWs)) return undo();
    } else {
      if (!writeWorkspace(nextWs)) return undo();
      if (!save(r)) return undo();
    }
    writeText(ACTIVE_KEY, id);
    return true;
  }

  function syncActiveWorkspace(overrides) {
    var r = load();
    var e = activeEntry(r);
    if (!e) return null;
    var o = isObject(overrides) ? overrides : {};
    var fields = Object.keys(FLAT).filter(function (f) { return o[f] !== undefined; });
    var ok = writeFields(o, fields);
    e.updatedAt = nowIso();
    if (!save(r) || !ok) return null;
    return header(e);
  }

  // Bracket results kept by the backend (the combat page's storage refused them) that this
  // page could not store either: read as part of their tournament's progress until stored.
  var pending = [];
  function sameFight(a, b) { return a.tournamentId === b.tournamentId && a.keyLlave === b.keyLlave && a.matchId === b.matchId; }
  function resultOf(x) {
    if (!isObject(x) || typeof x.keyLlave !== "string" || !x.keyLlave || typeof x.matchId !== "string" || !x.matchId) return null;
    return { tournamentId: typeof x.tournamentId === "string" ? x.tournamentId : "", keyLlave: x.keyLlave, matchId: x.matchId,
      winnerId: typeof x.winnerId === "string" ? x.winnerId : null };
  }
  function applyResult(progress, x) {
    if (!isObject(progress[x.keyLlave])) progress[x.keyLlave] = {};
    progress[x.keyLlave][x.matchId] = x.winnerId;
    return progress;
  }
  function withPending(id, activeId, progress) {
    pending.forEach(function (x) { if ((x.tournamentId || activeId) === id) applyResult(progress, x); });
    return progress;
  }
  function notePending(x) {
    pending = pending.filter(function (y) { return !sameFight(x, y); });
    if (x.kept !== false) pending.push(x);
  }
  var INBOX = { list: "kavel_tournament_inbox", take: "kavel_take_tournament_inbox", kind: "bracket_result",
    failed: "[KAVEL V14] Resultados de llave pendientes en la PC" };
  // The id the backend keeps a bracket result under.
  function inboxId(x) { return x.tournamentId + "\n" + x.keyLlave + "\n" + x.matchId; }

  // Writes each result the backend keeps into its tournament's progress; the stored ones are
  // taken from the backend, the rest stay there (and in `pending`) for a later page.
  function takeBracketResults() {
    var n = global.KavelNative;
    if (!n || !n.available) return Promise.resolve([]);
    return Promise.resolve(n.invoke(INBOX.list, { kind: INBOX.kind })).then(function (items) {
      if (!Array.isArray(items) || !items.length) return [];
      var r = load();
      var taken = [];
      var results = [];
      items.forEach(function (it) {
        var x = resultOf(it && it.payload);
        if (!x) return;
        var id = x.tournamentId || r.activeTournamentId;
        if (!r.tournaments[id]) return;  // another store's tournament: it stays kept
        results.push(x);
        var progress = applyResult(KavelTournamentStore.getProgressForTournament(id), x);
        var stored = KavelTournamentStore.saveProgressForTournament(id, progress);
        if (stored) taken.push(it.id);
        notePending(Object.assign({ kept: !stored }, x));
      });
      // A tournament page shows the results at once, stored or kept.
      var active = load().activeTournamentId;
      if (isObject(global.PROGRESO_LLAVES) && results.length) {
        results.forEach(function (x) { if ((x.tournamentId || active) === active) applyResult(global.PROGRESO_LLAVES, x); });
        if (typeof global.renderizarLlaveAutomatica === "function") {
          try { global.renderizarLlaveAutomatica(); } catch (e) { console.warn(INBOX.failed, e); }
        }
      }
      if (!taken.length) return [];
      return Promise.resolve(n.invoke(INBOX.take, { kind: INBOX.kind, ids: taken })).then(function () { return taken; });
    }).catch(function (e) {
      console.warn(INBOX.failed, e);
      return [];
    });
  }

  var KavelTournamentStore = {
    getStore: function () {
      var r = copy(load());
      Object.keys(r.tournaments).forEach(function (id) { r.tournaments[id] = fullEntry(r.tournaments[id]); });
      return r;
    },
    getActiveId: function () { return load().activeTournamentId || null; },
    getActiveTournament: function () { var e = activeEntry(load()); return e ? fullEntry(e) : null; },
    // The entry without its workspace (name, dates): nothing large is read.
    getActiveHeader: function () { var e = activeEntry(load()); return e ? header(e) : null; },
    ensureActiveWorkspace: function () {
      var r = load();
      var e = activeEntry(r);
      removeTwins();
      return e ? header(e) : null;
    },
    syncActiveWorkspace: syncActiveWorkspace,
    // Entries without their workspaces, the most recently updated first.
    listTournaments: function () {
      var r = load();
      return Object.keys(r.tournaments).map(function (id) { return r.tournaments[id]; })
        .filter(function (e) { return e.archived !== true; })
        .sort(function (a, b) {
          var x = String(a.updatedAt || ""), y = String(b.updatedAt || "");
          return x < y ? 1 : x > y ? -1 : 0;
        }).map(header);
    },
    createTournament: function (name) {
      var r = load();
      var before = rawOf(STORE_KEY);
      var e = makeEntry(name, { config: readField("config") });
      var ws = e.workspace;
      r.tournaments[e.id] = e;
      if (!activate(r, e.id, before)) return null;
      var out = header(e);
      out.workspace = copy(ws);
      return out;
    },
    switchTournament: function (id) {
      var r = load();
      if (!r.tournaments[id]) return false;
      if (r.activeTournamentId === id) return true;
      return activate(r, id, rawOf(STORE_KEY));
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
      var r = load();
      if (!r.tournaments[id] || Object.keys(r.tournaments).length < 2) return false;
      var before = rawOf(STORE_KEY);
      if (r.activeTournamentId === id) {
        var next = Object.keys(r.tournaments).filter(function (k) { return k !== id; })[0];
        delete r.tournaments[id];
        r.activeTournamentId = null;
        return activate(r, next, before);
      }
      delete r.tournaments[id];
      return save(r);
    },
    saveProgressForTournament: function (tournamentId, progress) {
      var r = load();
      var id = tournamentId || r.activeTournamentId;
      var e = r.tournaments[id];
      if (!e) return false;
      var p = isObject(progress) ? copy(progress) : {};
      e.updatedAt = nowIso();
      var ok = true;
      if (inFlat(e)) ok = writeFields({ progresoLlaves: p }, ["progresoLlaves"]);
      else e.workspace.progresoLlaves = p;
      return save(r) && ok;
    },
    getProgressForTournament: function (tournamentId) {
      var r = load();
      var id = tournamentId || r.activeTournamentId;
      var e = r.tournaments[id];
      if (!e) return {};
      var p = inFlat(e) ? readField("progresoLlaves") : copy(e.workspace.progresoLlaves);
      return withPending(id, r.activeTournamentId, isObject(p) ? p : {});
    },
    // Replaces the whole record (a full restore): the active workspace goes to the flat keys,
    // the lineage of this store is kept. False when it could not be written; nothing changes then.
    replaceStore: function (record, activeId) {
      var current = load();
      var before = rawOf(STORE_KEY);
      var beforeWs = readWorkspace();
      var r = copy(record);
      r.lineage = current.lineage;
      r.revision = current.revision;
      Object.keys(r.tournaments || {}).forEach(function (k) { delete r.tournaments[k][IN_FLAT]; });
      var target = r.tournaments && r.tournaments[activeId];
      if (!target) return false;
      var ws = normalizeWorkspace(target.workspace);
      delete target.workspace;
      target[IN_FLAT] = true;
      r.activeTournamentId = activeId;
      r.schema = SCHEMA;
      r.version = VERSION;
      if (!save(r)) return false;
      if (!writeWorkspace(ws)) { writeWorkspace(beforeWs, true); writeText(STORE_KEY, before, true); return false; }
      writeText(ACTIVE_KEY, activeId);
      return true;
    },
    readWorkspace: readWorkspace,
    writeWorkspace: writeWorkspace,
    // A bracket result this page could not store: `kept` tells whether the backend holds it.
    notePendingResult: notePending,
    bracketInboxId: inboxId,
    takeBracketResults: takeBracketResults
  };
  // The names the combat page calls.
  KavelTournamentStore.getProgress = KavelTournamentStore.getProgressForTournament;
  KavelTournamentStore.saveProgress = KavelTournamentStore.saveProgressForTournament;

  global.__kavelTournamentStorageExistedOnLoad = [STORE_KEY, KAVEL_APP.storage.atletas, KAVEL_APP.legacyStorage.atletas].some(function (k) {
    return rawOf(k) !== null;
  });
  global.KAVEL_V14 = Object.freeze({ version: VERSION, schema: SCHEMA });
  if (global.KAVEL_APP) global.KAVEL_APP.version = VERSION;
  global.KavelTournamentStore = KavelTournamentStore;
  try { KavelTournamentStore.ensureActiveWorkspace(); } catch (e) { console.warn("[KAVEL V14] No se pudo preparar el torneo activo", e); }
  // Once the page is parsed (the tournament page has its bracket drawn by then).
  if (global.document && global.document.readyState === "loading") global.document.addEventListener("DOMContentLoaded", takeBracketResults);
  else global.setTimeout(takeBracketResults, 0);
})(window);
