/* KAVEL DORUN · torneo: almacenamiento, guardado del espacio activo, bajas por
 * llave, claves de llave, identificadores y ayudas de elementos. */
(function (global) {
  "use strict";
  var doc = global.document;

  function area(kind) {
    try { return kind === "session" ? global.sessionStorage : global.localStorage; } catch (e) { return null; }
  }

  // The page's storage helpers are kavel_core.js's (loaded first).
  global.kavelLocalRead = function (key, fallback) { return global.kavelReadStorage(key, fallback); };
  global.kavelLocalWrite = function (key, value) { return global.kavelWriteStorage(key, value); };
  global.kavelSessionRead = function (key, fallback) { return global.kavelReadSession(key, fallback); };
  global.kavelSessionWrite = function (key, value) { return global.kavelWriteSession(key, value); };
  global.kavelLocalRemove = function (key) { return global.kavelRemoveStorage(key); };

  function store() { return global.KavelTournamentStore || null; }
  function sync(overrides) {
    var s = store();
    if (!s) return null;
    try { return s.syncActiveWorkspace(overrides); } catch (e) { console.warn("[KAVEL V14.1] No se pudo sincronizar el torneo", e); return null; }
  }
  function listOf(v) { return Array.isArray(v) ? v : []; }

  // Each save writes the kavel_ key (the legacy twins are no longer kept) and answers
  // whether everything was stored.
  global.kavelSaveAtletas = function () {
    var ok = global.kavelLocalWrite(KAVEL_APP.storage.atletas, listOf(global.DB_ATLETAS));
    return !!sync({}) && ok !== false;
  };
  // The roll, the progress and the configuration as stored now, for a page that must show
  // what is kept.
  global.kavelStoredTournamentData = function () {
    var s = store();
    var ws = s && typeof s.readWorkspace === "function" ? s.readWorkspace() : null;
    var roll = ws ? ws.atletas : global.kavelLocalRead(KAVEL_APP.storage.atletas, []);
    var progress = s ? s.getProgressForTournament(s.getActiveId()) : global.kavelLocalRead(KAVEL_APP.storage.progresoLlaves, {});
    var config = ws ? ws.config : global.kavelLocalRead(KAVEL_APP.storage.config, {});
    return { atletas: Array.isArray(roll) ? roll : [], progresoLlaves: progress && typeof progress === "object" ? progress : {},
      config: config && typeof config === "object" ? config : {} };
  };
  // Saves a change the page made to the roll and the bracket progress (and the configuration
  // with `options.config`), and answers whether all of it is kept. Each part is saved only
  // once the one before is kept; a part the storage refused puts back those already written
  // as they were stored. When it is not kept, the page takes what is stored (nothing shows
  // as changed) and the storage banner names `what`; the caller redraws and tells it.
  global.kavelKeepTournamentChange = function (what, options) {
    var text = function (v) { return JSON.stringify(v); };
    var parts = [
      { field: "atletas", now: function () { return listOf(global.DB_ATLETAS); }, take: function (v) { global.DB_ATLETAS = v; }, save: global.kavelSaveAtletas },
      { field: "progresoLlaves", now: function () { return global.PROGRESO_LLAVES || {}; }, take: function (v) { global.PROGRESO_LLAVES = v; }, save: global.kavelSaveProgresoLlaves }
    ];
    if (options && options.config) {
      parts.push({ field: "config", now: function () { return global.CONFIG_HUD || {}; }, take: function (v) { global.CONFIG_HUD = Object.assign(global.CONFIG_HUD || {}, v); },
        save: function () { return global.kavelSaveConfig(); } });
    }
    var before = global.kavelStoredTournamentData();
    var written = [];
    var refused = parts.some(function (p) {
      if (p.save() === false && text(global.kavelStoredTournamentData()[p.field]) !== text(p.now())) return true;
      written.unshift(p);
      return false;
    });
    if (!refused) return true;
    written.forEach(function (p) {
      if (text(global.kavelStoredTournamentData()[p.field]) === text(before[p.field])) return;
      p.take(before[p.field]);
      p.save();
    });
    var kept = global.kavelStoredTournamentData();
    parts.forEach(function (p) { p.take(kept[p.field]); });
    if (global.KavelStorageAlert && what) global.KavelStorageAlert.notSaved(what);
    return false;
  };
  global.kavelSaveMaestros = function () {
    var ok = global.kavelLocalWrite(KAVEL_APP.storage.maestros, listOf(global.DB_MAESTROS));
    return !!sync({}) && ok !== false;
  };
  global.kavelSavePrecompetitivos = function () {
    var ok = global.kavelLocalWrite(KAVEL_APP.storage.precompetitivos, listOf(global.DB_PRECOMPETITIVOS));
    return !!sync({}) && ok !== false;
  };
  global.kavelSaveProgresoLlaves = function () {
    var p = global.PROGRESO_LLAVES && typeof global.PROGRESO_LLAVES === "object" ? global.PROGRESO_LLAVES : {};
    var s = store();
    if (s) return s.saveProgressForTournament(s.getActiveId(), p);
    return global.kavelLocalWrite(KAVEL_APP.storage.progresoLlaves, p) !== false;
  };


  // A category value the registry renames (an older label) takes the new one, with its
  // profile and age division when the athlete has none. True when the athlete changed.
  global.kavelMigrateAthleteCategory = function (a) {
    var reg = global.KavelWT2026;
    if (!a || typeof a.peso !== "string" || !reg || typeof reg.migrateLegacyCategory !== "function") return false;
    var renamed = reg.migrateLegacyCategory(a.peso);
    if (!renamed || renamed === a.peso) return false;
    var div = reg.findDivision(renamed);
    a.peso = renamed;
    a.perfilCategoria = a.perfilCategoria || (div ? div.profileId : "LOCAL_CUSTOM");
    a.divisionEdad = a.divisionEdad || (div ? div.ageDivision : "open");
    return true;
  };

  // Twins are copied only into an empty new key.
  global.kavelMigrateTournamentStorage = function () {
    [[KAVEL_APP.legacyStorage.atletas, KAVEL_APP.storage.atletas, "local"], [KAVEL_APP.legacyStorage.progresoLlaves, KAVEL_APP.storage.progresoLlaves, "local"],
      [KAVEL_APP.legacyStorage.config, KAVEL_APP.storage.config, "local"], [KAVEL_APP.legacyStorage.activeMatchRules, KAVEL_APP.storage.activeMatchRules, "session"]]
      .forEach(function (m) {
        try {
          var s = area(m[2]);
          var now = s.getItem(m[1]);
          var old = s.getItem(m[0]);
          if ((now === null || now === "") && old !== null && old !== "") {
            s.setItem(m[1], old);
            console.log("[KAVEL DORUN] Migrado " + (m[2] === "session" ? "session " : "") + m[0] + " → " + m[1]);
          }
        } catch (e) { /* storage unavailable */ }
      });
  };

  // ---- drops of an athlete from one bracket
  global.kavelGetAthleteById = function (id) {
    return listOf(global.DB_ATLETAS).find(function (a) { return a && a.id === id; }) || null;
  };
  global.kavelGetBracketDropInfo = function (athlete, keyLlave) {
    var d = athlete && athlete.bracketDrops;
    return d && typeof d === "object" && d[keyLlave] ? d[keyLlave] : null;
  };
  global.kavelIsAthleteDroppedFromKey = function (athlete, keyLlave) {
    return !!global.kavelGetBracketDropInfo(athlete, keyLlave);
  };
  global.kavelSetAthleteDropInfo = function (athleteId, keyLlave, reason, extra) {
    var a = global.kavelGetAthleteById(athleteId);
    if (!a) return null;
    if (!a.bracketDrops || typeof a.bracketDrops !== "object") a.bracketDrops = {};
    a.bracketDrops[keyLlave] = Object.assign({ reason: String(reason || "NO_SE_PRESENTA").toUpperCase(), at: new Date().toISOString() }, extra || {});
    return a.bracketDrops[keyLlave];
  };
  global.kavelClearAthleteDropInfo = function (athleteId, keyLlave) {
    var a = global.kavelGetAthleteById(athleteId);
    if (!a || !a.bracketDrops || !a.bracketDrops[keyLlave]) return false;
    delete a.bracketDrops[keyLlave];
    if (!Object.keys(a.bracketDrops).length) delete a.bracketDrops;
    return true;
  };
  global.kavelClearBracketDropsForKey = function (keyLlave) {
    var changed = false;
    listOf(global.DB_ATLETAS).forEach(function (a) {
      if (a && global.kavelClearAthleteDropInfo(a.id, keyLlave)) changed = true;
    });
    return changed;
  };

  global.kavelCategoryKey = function (cinturon, peso) {
    return (String(cinturon == null ? "" : cinturon) + "_" + String(peso == null ? "" : peso)).replace(/[^A-Za-z0-9_]/g, "_");
  };
  global.kavelCreateId = function (prefix) {
    if (typeof global.kavelCreateMessageId === "function") return global.kavelCreateMessageId(prefix);
    return prefix + "_" + Date.now() + "_" + Math.floor(Math.random() * 100000);
  };
  global.kavelClockToSecondsLocal = function (min, seg) {
    if (typeof global.kavelClockToSeconds === "function") return global.kavelClockToSeconds(min, seg);
    var m = Math.max(0, parseInt(min, 10) || 0);
    var s = Math.min(59, Math.max(0, parseInt(seg, 10) || 0));
    return m * 60 + s;
  };

  function byId(id) { return doc.getElementById(id); }
  global.kavelSafeValue = function (id, fallback) {
    var n = byId(id);
    var v = n && n.value !== undefined && n.value !== null ? String(n.value).trim() : "";
    return v || (fallback === undefined ? "" : fallback);
  };
  global.kavelSetValue = function (id, value) { var n = byId(id); if (n) n.value = value == null ? "" : value; };
  global.kavelSetText = function (id, text) { var n = byId(id); if (n) n.textContent = text == null ? "" : String(text); };
  global.kavelSetDisplay = function (id, display) { var n = byId(id); if (n) n.style.display = display; };
  global.kavelSetReadonly = function (id, readonly, opacity) {
    var n = byId(id);
    if (!n) return;
    n.readOnly = !!readonly;
    n.style.opacity = opacity === undefined ? "" : String(opacity);
  };

  // A modal of the tournament pages: title, × button, Escape and a click outside close it.
  global.kavelTorneoModal = function (opts) {
    var o = opts || {};
    var old = o.id ? byId(o.id) : null;
    if (old && old.parentNode) old.parentNode.removeChild(old);
    var overlay = doc.createElement("div");
    overlay.className = "kavel-torneo-overlay";
    if (o.id) overlay.id = o.id;
    var card = doc.createElement("div");
    card.className = "kavel-torneo-modal" + (o.className ? " " + o.className : "");
    var head = doc.createElement("div");
    head.className = "kavel-torneo-modal-head";
    var title = doc.createElement("h3");
    title.textContent = o.title || "";
    var x = doc.createElement("button");
    x.type = "button";
    x.className = "kavel-torneo-modal-x";
    x.textContent = "×";
    head.appendChild(title);
    head.appendChild(x);
    var body = doc.createElement("div");
    body.className = "kavel-torneo-modal-body";
    card.appendChild(head);
    card.appendChild(body);
    overlay.appendChild(card);
    var closed = false;
    function close() {
      if (closed) return;
      closed = true;
      global.removeEventListener("keydown", onKey, true);
      if (overlay.parentNode) overlay.parentNode.removeChild(overlay);
      if (typeof o.onClose === "function") o.onClose();
    }
    function onKey(ev) { if (ev.key === "Escape") close(); }
    x.addEventListener("click", close);
    overlay.addEventListener("click", function (ev) { if (ev.target === overlay) close(); });
    global.addEventListener("keydown", onKey, true);
    doc.body.appendChild(overlay);
    return { overlay: overlay, card: card, body: body, close: close };
  };
  // Selects value in a select, adding it as an option when the list lacks it.
  global.kavelSelectOption = function (select, value) {
    if (!select || value === undefined || value === null || value === "") return false;
    var known = Array.prototype.some.call(select.options || [], function (o) { return o.value === value; });
    if (!known) {
      var o = doc.createElement("option");
      o.value = value;
      o.textContent = value;
      select.appendChild(o);
    }
    select.value = value;
    return true;
  };
  // An element with a class and a text (never markup).
  global.kavelEl = function (tag, cls, text) {
    var n = doc.createElement(tag);
    if (cls) n.className = cls;
    if (text !== undefined && text !== null) n.textContent = String(text);
    return n;
  };
})(window);
