/* KAVEL DORUN · backup completo: historial de combates de la base más el
 * almacén de torneos, guardado en Descargas; aviso de backup vencido. */
(function (global) {
  "use strict";
  var doc = global.document;

  var TEXT = {
    staleTitle: "BACKUP RECOMENDADO", staleText: "Pasaron más de 7 días desde el último backup.",
    okTitle: "BACKUP CREADO",
    okText: function (s) { return s.archivedMatches + " combates archivados · " + s.athletes + " competidores en torneo activo."; },
    omitted: function (n) { return " " + n + " combates ilegibles quedaron fuera."; },
    failTitle: "NO SE PUDO CREAR EL BACKUP", notSaved: "El backup no se guardó.",
    historyUnread: "No se pudo leer el historial de combates: ",
    // The progress line of a manual backup that takes over a second.
    progressPreparing: "Preparando el backup… {p} %", progressSaving: "Guardando el archivo… {p} %",
    log: function (v) { return "[KAVEL DORUN] Backup v22 listo · versión " + v; },
    failed: "[KAVEL DORUN] Backup fallido:"
  };
  var KEYS = { last: KAVEL_STORAGE_KEYS.ultimoBackupTimestamp, count: KAVEL_STORAGE_KEYS.combatesDesdeBackup, path: KAVEL_STORAGE_KEYS.ultimoBackupPath,
    store: KAVEL_STORAGE_KEYS.tournamentsV14, active: KAVEL_STORAGE_KEYS.activeTournamentV14 };
  // Where the page has it (the tournament page).
  var PROGRESS_LINE = "kavel-progreso";
  var WEEK = 7 * 86400000;
  var AUTO_EVERY = 5;

  function nativeApi() { var n = global.KavelNative; return n && n.available ? n : null; }
  function raw(key) { return global.KavelStorage.text("local", key); }
  function set(key, value) { return global.KavelStorage.setText("local", key, String(value)); }
  function json(key) { return global.KavelStorage.json("local", key); }
  function num(key) { var n = Number(raw(key)); return isFinite(n) && raw(key) !== null && raw(key) !== "" ? n : null; }

  var cachedVersion = null;
  function readVersion() {
    if (cachedVersion !== null) return Promise.resolve(cachedVersion);
    var n = global.KavelNative;
    var p = n && typeof n.getAppVersion === "function" ? Promise.resolve(n.getAppVersion()).catch(function () { return ""; }) : Promise.resolve("");
    return p.then(function (v) { cachedVersion = String(v || "").trim() || "—"; return cachedVersion; });
  }

  // {matches, omitted}: the rows an import takes back and how many the archive could not read.
  // A backup without the history it should hold is no backup: a failed read fails it.
  function readHistory() {
    var n = nativeApi();
    if (!n) return Promise.resolve({ matches: [], omitted: 0 });
    var unread = function (why) { return new Error(TEXT.historyUnread + why); };
    return Promise.resolve(n.invoke("kavel_history_export", {})).then(function (r) {
      if (!r || !Array.isArray(r.matches)) throw unread(TEXT.notSaved);
      return { matches: r.matches, omitted: Number(r.omitted) > 0 ? Number(r.omitted) : 0 };
    }, function (e) { throw unread(e && e.message ? e.message : String(e)); });
  }

  function tournamentSnapshot() {
    var s = global.KavelTournamentStore;
    if (s && typeof s.getStore === "function") return { record: s.getStore() };
    var rec = json(KEYS.store);
    var active = raw(KEYS.active);
    if (rec && typeof rec === "object" && rec.tournaments) {
      if (active) rec.activeTournamentId = active;
      return { record: rec };
    }
    function val(key, fallback, isList) {
      var v = json(key);
      return isList ? (Array.isArray(v) ? v : fallback) : (v && typeof v === "object" && !Array.isArray(v) ? v : fallback);
    }
    return { flat: { activeTournamentId: active || null, atletas: val(KAVEL_APP.storage.atletas, [], true), maestros: val(KAVEL_APP.storage.maestros, [], true),
      precompetitivos: val(KAVEL_APP.storage.precompetitivos, [], true), progresoLlaves: val(KAVEL_APP.storage.progresoLlaves, {}), config: val(KAVEL_APP.storage.config, {}) } };
  }
  function summarise(history, snap) {
    var out = { archivedMatches: history.matches.length, tournaments: 0, athletes: 0 };
    try {
      if (snap.record) {
        var t = snap.record.tournaments || {};
        out.tournaments = Object.keys(t).length;
        var a = t[snap.record.activeTournamentId];
        out.athletes = a && a.workspace && Array.isArray(a.workspace.atletas) ? a.workspace.atletas.length : 0;
      } else {
        out.tournaments = snap.flat.activeTournamentId ? 1 : 0;
        out.athletes = snap.flat.atletas.length;
      }
    } catch (e) { out.tournaments = 0; out.athletes = 0; }
    if (history.omitted) out.omittedMatches = history.omitted;
    return out;
  }
  function fileName(type) {
    return "KAVEL_DORUN_BACKUP_" + String(type).toUpperCase() + "_" + new Date().toISOString().replace(/[:.]/g, "-") + ".json";
  }
  function build(type) {
    return Promise.all([readVersion(), readHistory()]).then(function (r) {
      var snap = tournamentSnapshot();
      return { schema: 22, product: "KAVEL DORUN", version: r[0], type: type, createdUtc: new Date().toISOString(), history: r[1].matches,
        tournament: snap.record || snap.flat, summary: summarise(r[1], snap) };
    });
  }

  function download(name, content) {
    var url = global.URL.createObjectURL(new global.Blob([content], { type: "application/json" }));
    var a = doc.createElement("a");
    a.href = url; a.download = name;
    doc.body.appendChild(a); a.click(); a.remove();
    global.setTimeout(function () { global.URL.revokeObjectURL(url); }, 500);
    return { ok: true, filePath: name, fallback: true };
  }
  // In the desktop program the file is the backend's to write: its failure is the backup's
  // (a page download would answer success without knowing whether a file was written).
  function save(name, content) {
    var n = nativeApi();
    if (!n) return Promise.resolve(download(name, content));
    return Promise.resolve(n.invoke("kavel_save_generated_file", { fileName: name, content: content })).catch(function (e) {
      return { ok: false, error: e && e.message ? e.message : String(e || TEXT.notSaved) };
    });
  }

  function toast(title, text, ok) {
    var old = doc.getElementById("kavel-v22-backup-toast");
    if (old) old.remove();
    var box = doc.createElement("div");
    box.id = "kavel-v22-backup-toast";
    box.setAttribute("style", "position:fixed;right:18px;bottom:18px;z-index:100000;max-width:380px;padding:12px 16px;border-radius:10px;" +
      "background:#111827;color:#f9fafb;font:13px/1.4 Arial,sans-serif;box-shadow:0 8px 24px rgba(0,0,0,.35)");
    var t = doc.createElement("strong");
    t.textContent = title;
    t.setAttribute("style", "display:block;margin-bottom:4px;color:" + (ok ? "#22c55e" : "#ef4444"));
    var p = doc.createElement("div");
    p.textContent = text;
    box.appendChild(t);
    box.appendChild(p);
    (doc.body || doc.documentElement).appendChild(box);
    global.setTimeout(function () { if (box.parentNode) box.parentNode.removeChild(box); }, 5000);
  }

  var busy = false;
  function crear(type, notify) {
    var kind = type || "manual";
    var show = notify !== false;
    if (busy) return Promise.resolve({ ok: false, error: "busy" });
    busy = true;
    var payload = null;
    // Only a manual backup shows the line: an automatic one never takes it from other work.
    var line = kind === "manual" && global.KavelProgressLine ? global.KavelProgressLine : null;
    if (line) line.start(PROGRESS_LINE, { first: TEXT.progressPreparing, "kavel_history_export:respuesta": TEXT.progressPreparing,
      "kavel_save_generated_file:envio": TEXT.progressSaving });
    return build(kind).then(function (file) {
      payload = file;
      if (line) line.step(TEXT.progressSaving, 0);
      return save(fileName(kind), JSON.stringify(file, null, 2));
    }).then(function (result) {
      var r = result && typeof result === "object" ? result : {};
      if (r.ok === false || r.cancelled) throw new Error(r.error || TEXT.notSaved);
      set(KEYS.count, 0);
      set(KEYS.last, Date.now());
      if (r.filePath) set(KEYS.path, r.filePath);
      var detail = Object.assign({}, r, { createdAt: Date.now(), summary: payload.summary, type: kind });
      global.dispatchEvent(new global.CustomEvent("kavel:backup-created", { detail: detail }));
      if (show) toast(TEXT.okTitle, TEXT.okText(payload.summary) + (payload.summary.omittedMatches ? TEXT.omitted(payload.summary.omittedMatches) : ""), true);
      return Object.assign({}, r, { payload: payload });
    }).catch(function (e) {
      var msg = e && e.message ? e.message : String(e || TEXT.notSaved);
      console.error(TEXT.failed, msg);
      if (show) toast(TEXT.failTitle, msg, false);
      return { ok: false, error: msg };
    }).then(function (r) {
      busy = false;
      if (line) line.end();
      return r;
    });
  }

  function estado() {
    var count = num(KEYS.count) || 0;
    var last = num(KEYS.last);
    var app = global.KAVEL_APP;
    return { version: cachedVersion || (app && app.version) || "—", matchesSinceBackup: count, lastBackupAt: last,
      lastBackupPath: raw(KEYS.path) || "", nextAutomaticIn: Math.max(0, AUTO_EVERY - count), stale: last !== null && Date.now() - last > WEEK };
  }

  function onMatchSaved() {
    var n = (num(KEYS.count) || 0) + 1;
    set(KEYS.count, n);
    if (n >= AUTO_EVERY) crear("automatico", true);
  }

  function init() {
    if (global.__kavelBackupV22Init) return false;
    global.__kavelBackupV22Init = true;
    if (estado().stale) global.setTimeout(function () { toast(TEXT.staleTitle, TEXT.staleText, false); }, 1200);
    global.addEventListener("kavel:combate-guardado", onMatchSaved);
    readVersion().then(function (v) { console.info(TEXT.log(v)); });
    return true;
  }

  global.KAVEL_BACKUP_TEXTS = TEXT;
  global.KavelBackup = {
    init: init,
    hacerBackup: function () { return crear("manual", true); },
    crear: crear,
    estado: estado,
    leerHistorial: function () { return readHistory().then(function (h) { return h.matches; }); },
    construir: build
  };
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", init); else init();
})(window);
