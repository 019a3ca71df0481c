/* KAVEL DORUN · respaldo JSON del torneo activo e importación de archivos:
 * backup completo, JSON móvil, listas de competidores y padrones. */
(function (global) {
  "use strict";
  var doc = global.document;
  var F = global.KavelImportFields;
  var progress = global.KavelProgressLine;
  var PROGRESS_LINE = "kavel-progreso";

  var TEXT = {
    nothing: "No hay datos para exportar.",
    fullAsk: "Se recuperarán los torneos del backup y su historial. Los torneos actuales se conservan; las coincidencias se importan como copias recuperadas.",
    fullTitle: "RECUPERAR BACKUP COMPLETO", fullOk: "RECUPERAR",
    fullAskPlain: "¿Recuperar los torneos y el historial de este backup?",
    restored: function (r) {
      return "Backup recuperado.\nTorneos recuperados: " + r.tournaments + "\nCombates del historial: " + r.history +
        (r.historyOmitted ? "\nCombates ilegibles omitidos: " + r.historyOmitted : "") +
        (r.athletesDropped ? "\nCompetidores descartados por datos incompletos: " + r.athletesDropped : "");
    },
    invalid: "El archivo JSON no tiene un formato válido.",
    done: "Importación completa.",
    added: function (n) { return "Atletas agregados: " + n; },
    updated: function (n) { return "Atletas actualizados: " + n; },
    dropped: function (n) { return "Atletas descartados por datos incompletos: " + n; },
    maestros: function (n) { return "Maestros agregados: " + n; },
    pres: function (n) { return "Precompetitivos agregados: " + n; },
    failed: "No se pudo importar el archivo. ", failedHint: "Verificá que sea un JSON válido.",
    badBackup: "Backup completo inválido.", noStore: "El almacén de torneos no está disponible.",
    noTournaments: "El backup no contiene torneos.", badTournament: "Estructura de torneo inválida.",
    needsDesktop: "Para recuperar también el historial nativo, abrí este backup desde la aplicación de escritorio.",
    storeFailed: function (n, why) { return "El historial se recuperó (" + n + " combates), pero no se pudo guardar el almacén de torneos: " + why; },
    storeFull: "no hay lugar en el almacenamiento local",
    notSaved: "No se pudo guardar la importación en este equipo (almacenamiento local lleno). No se agregó ni se cambió ningún competidor.",
    notSavedTitle: "IMPORTACIÓN NO GUARDADA",
    // The progress line of a file read or a restore that takes over a second.
    progressReading: "Leyendo el archivo…", progressSending: "Enviando el historial… {p} %",
    progressImporting: "Importando los combates…", progressRestoring: "Restaurando los torneos…",
    recoveredName: "TORNEO RECUPERADO", recoveredSuffix: " · RECUPERADO", emptyName: "TORNEO",
    fileName: "BACKUP_KAVEL_DORUN_COMPLETO.json"
  };
  var APPROVED = /APROBADO|APTO|VALIDADO/;
  var COACH_SCHEMA = "kavel-dorun-athletes-v2";

  function t(v) { return F.asText(v); }
  function list(v) { return Array.isArray(v) ? v : []; }
  function dialog() { return global.KavelDialog || null; }
  function notify(msg, title) { var d = dialog(); return d ? d.alert(msg, title ? { title: title } : undefined) : Promise.resolve(true); }
  function nativeApi() { var n = global.KavelNative; return n && n.available ? n : null; }

  // ---- athletes coming from a file
  function kavelNormalizarAtletaImportado(src) {
    if (!F.isPlainObject(src)) return null;
    var a = F.copyOwn(src);
    if (!t(a.nombre) || !t(a.club) || !t(a.cinturon) || !t(a.peso)) return null;
    a.id = t(a.id) || global.kavelCreateId("atleta");
    a.nombre = t(a.nombre).toUpperCase();
    a.club = t(a.club).toUpperCase();
    a.cinturon = t(a.cinturon);
    a.peso = t(a.peso);
    a.maestroId = t(a.maestroId) || t(a.maestro_id);
    delete a.maestro_id;
    if (typeof global.kavelMigrateAthleteCategory === "function") global.kavelMigrateAthleteCategory(a);
    if (Array.isArray(a.advertenciasWT)) {
      if (!Array.isArray(a.wt2026Warnings)) a.wt2026Warnings = a.advertenciasWT.map(t).filter(Boolean);
      delete a.advertenciasWT;
    }
    var flow = global.KavelWeighInFlow;
    if (flow && typeof flow.validate === "function" && APPROVED.test(String(a.pesajeEstado || "").toUpperCase())) {
      var r = flow.validate(a, a.pesoOficialKg, a.alturaCm, !!a.compensacion100g);
      if (r && !r.ok) a.pesajeEstado = r.pending ? "PENDIENTE_PESAJE" : "NO_APTO_PESAJE";
    }
    return a;
  }

  // A coach's typed weight is what the athlete declared: the official weigh-in is still
  // to be done at the venue.
  function asDeclared(a) {
    var w = Number(a.pesoOficialKg);
    if (w > 0) a.pesoDeclaradoKg = Math.round(w * 10) / 10;
    a.pesoOficialKg = null;
    a.pesoEfectivoKg = null;
    delete a.pesajeActualizado;
    delete a.pesajeOrigen;
    a.pesajeEstado = a.perfilCategoria === "LOCAL_CUSTOM" ? "PENDIENTE_LOCAL" : "PENDIENTE_PESAJE";
    return a;
  }

  // ---- tournament backup
  function exportarBaseAtletas() {
    var store = global.KavelMaestrosStore;
    var athletes = list(global.DB_ATLETAS);
    var ms = store ? store.getMaestros() : [];
    var ps = store ? store.getPrecompetitivos() : [];
    if (!athletes.length && !ms.length && !ps.length) { notify(TEXT.nothing); return null; }
    var app = global.KAVEL_TOURNAMENT_APP || {};
    var file = {
      sistema: app.name || "KAVEL DORUN",
      version_sistema: (global.KAVEL_V14 && global.KAVEL_V14.version) || "1.4.1",
      schema: "kavel-dorun-backup-v13",
      fecha_respaldo: new Date().toISOString(),
      atletas: athletes,
      maestros: ms,
      precompetitivos: ps,
      asociaciones_atletas: athletes.filter(function (a) { return a && a.maestroId; }).map(function (a) { return { atletaId: a.id, maestroId: a.maestroId }; }),
      progreso_llaves: global.PROGRESO_LLAVES || {},
      configuracion: global.CONFIG_HUD || {}
    };
    F.download(TEXT.fileName, JSON.stringify(file, null, 2), "application/json;charset=utf-8");
    return file;
  }

  // ---- full restore
  function isFullBackup(d) { return F.isPlainObject(d) && d.schema === 22 && d.product === "KAVEL DORUN"; }
  function incomingTournaments(snap) {
    if (F.isPlainObject(snap.tournaments)) {
      return Object.keys(snap.tournaments).filter(F.safeKey).map(function (id) { return { id: id, entry: snap.tournaments[id] }; });
    }
    var ws = {};
    ["atletas", "maestros", "precompetitivos"].forEach(function (k) { ws[k] = list(snap[k]); });
    ["progresoLlaves", "config"].forEach(function (k) { ws[k] = F.isPlainObject(snap[k]) ? snap[k] : {}; });
    return [{ id: t(snap.activeTournamentId) || "backup", entry: { name: TEXT.recoveredName, workspace: ws } }];
  }

  // An unused tournament of this store (no athletes, no results; a fresh profile's first one)
  // named like an incoming one gives way to it; a used one keeps its name and the incoming
  // one is told apart. True when a used one has that name.
  function unused(e) {
    var ws = e && e.workspace ? e.workspace : {};
    return !list(ws.atletas).length && !Object.keys(F.isPlainObject(ws.progresoLlaves) ? ws.progresoLlaves : {}).length;
  }
  function sameName(next, name, before) {
    var wanted = (name || TEXT.emptyName).toUpperCase();
    var used = false;
    Object.keys(before.tournaments || {}).forEach(function (k) {
      var e = next.tournaments[k];
      if (!e || String(e.name || "").toUpperCase() !== wanted) return;
      if (unused(e)) delete next.tournaments[k]; else used = true;
    });
    return used;
  }

  function restore(backup) {
    if (!isFullBackup(backup) || !F.isPlainObject(backup.tournament)) return Promise.reject(new Error(TEXT.badBackup));
    var store = global.KavelTournamentStore;
    if (!store) return Promise.reject(new Error(TEXT.noStore));
    var incoming = incomingTournaments(backup.tournament);
    if (!incoming.length) return Promise.reject(new Error(TEXT.noTournaments));
    var before = store.getStore();
    var next = JSON.parse(JSON.stringify(before));
    var idMap = {};
    var dropped = 0;
    var restored = 0;
    for (var i = 0; i < incoming.length; i++) {
      var src = F.copyOwn(incoming[i].entry);
      var ws = F.isPlainObject(src.workspace) ? src.workspace : null;
      if (!ws || !Array.isArray(ws.atletas) || !Array.isArray(ws.maestros) || !Array.isArray(ws.precompetitivos)) {
        return Promise.reject(new Error(TEXT.badTournament));
      }
      var id = incoming[i].id;
      var name = t(src.name);
      if (next.tournaments[id]) {
        id = global.kavelCreateId("torneo_recuperado");
        name = (name || TEXT.emptyName) + TEXT.recoveredSuffix;
      } else if (sameName(next, name, before)) {
        name = (name || TEXT.emptyName) + TEXT.recoveredSuffix;
      }
      var athletes = ws.atletas.map(kavelNormalizarAtletaImportado);
      dropped += athletes.filter(function (a) { return !a; }).length;
      var now = new Date().toISOString();
      next.tournaments[id] = { id: id, name: name || TEXT.emptyName, createdAt: t(src.createdAt) || now, updatedAt: now, archived: false,
        workspace: { atletas: athletes.filter(Boolean), maestros: ws.maestros.filter(F.isPlainObject).map(F.copyOwn),
          precompetitivos: ws.precompetitivos.filter(F.isPlainObject).map(F.copyOwn),
          progresoLlaves: F.isPlainObject(ws.progresoLlaves) ? F.copyOwn(ws.progresoLlaves) : {},
          config: F.isPlainObject(ws.config) ? F.copyOwn(ws.config) : {} } };
      idMap[incoming[i].id] = id;
      restored++;
    }
    // Rows the archive could not read (no state) are left out, not a reason to refuse the rest.
    var rows = list(backup.history);
    var readable = rows.filter(function (r) { return F.isPlainObject(r) && r.state !== null && r.state !== undefined; });
    var omitted = rows.length - readable.length;
    var history;
    if (!readable.length) history = Promise.resolve(0);
    else if (!nativeApi()) return Promise.reject(new Error(TEXT.needsDesktop));
    else history = Promise.resolve(nativeApi().invoke("kavel_history_import", { rows: readable })).then(function () { return readable.length; }, function (e) {
      throw new Error(typeof e === "string" ? e : e && e.message ? e.message : String(e));
    });
    return history.then(function (sent) {
      progress.step(TEXT.progressRestoring, 1);
      var wanted = t(backup.tournament.activeTournamentId);
      var active = idMap[wanted] || idMap[incoming[0].id];
      // The tournaments of this store are all kept in the new record, so no copy of the old one is needed.
      if (!store.replaceStore(next, active)) throw new Error(TEXT.storeFailed(sent, TEXT.storeFull));
      return { tournaments: restored, history: sent, historyOmitted: omitted, athletesDropped: dropped };
    });
  }

  // The history goes first, then the tournaments; the line follows both and ends either way.
  function kavelImportFullBackupV22(backup) {
    progress.start(PROGRESS_LINE, { first: TEXT.progressSending, "kavel_history_import:envio": TEXT.progressSending,
      "kavel_history_import:envio:fin": TEXT.progressImporting });
    var done;
    try { done = restore(backup); } catch (e) { done = Promise.reject(e); }
    return done.then(function (r) { progress.end(); return r; }, function (e) { progress.end(); throw e; });
  }

  // ---- athlete lists and registries
  function importAthletes(data) {
    var athletes = Array.isArray(data) ? data : F.isPlainObject(data) && Array.isArray(data.atletas) ? data.atletas : null;
    var hasRegistry = F.isPlainObject(data) && (Array.isArray(data.maestros) || Array.isArray(data.precompetitivos));
    if (!athletes && !hasRegistry) { notify(TEXT.invalid); return null; }
    var coach = F.isPlainObject(data) && data.schema === COACH_SCHEMA;
    var normal = (athletes || []).map(kavelNormalizarAtletaImportado).map(function (a) { return a && coach ? asDeclared(a) : a; });
    var res = { added: 0, updated: 0, dropped: normal.filter(function (a) { return !a; }).length, merge: null };
    var db = Array.isArray(global.DB_ATLETAS) ? global.DB_ATLETAS : (global.DB_ATLETAS = []);
    var kept = JSON.stringify(db);
    normal.filter(Boolean).forEach(function (a) {
      var same = db.find(function (x) { return x && x.id === a.id; });
      if (same) { F.assignOwn(same, a); res.updated++; return; }
      var twin = db.some(function (x) { return x && x.nombre === a.nombre && x.club === a.club && x.cinturon === a.cinturon && x.peso === a.peso; });
      if (twin) return;
      db.push(a);
      res.added++;
    });
    if (global.kavelSaveAtletas() === false) {
      // Nothing the page shows may look saved when it is not: the roll goes back to what is stored.
      global.DB_ATLETAS = JSON.parse(kept);
      F.redrawViews();
      notify(TEXT.notSaved, TEXT.notSavedTitle);
      return { added: 0, updated: 0, dropped: res.dropped, merge: null, failed: true };
    }
    if (F.isPlainObject(data) && F.isPlainObject(data.progreso_llaves)) {
      global.PROGRESO_LLAVES = F.copyOwn(data.progreso_llaves);
      global.kavelSaveProgresoLlaves();
    }
    if (F.isPlainObject(data) && F.isPlainObject(data.configuracion)) {
      F.assignOwn(global.CONFIG_HUD, data.configuracion);
      global.kavelSaveConfig();
    }
    var store = global.KavelMaestrosStore;
    if (hasRegistry && store) {
      res.merge = store.mergeData({ maestros: list(data.maestros), precompetitivos: list(data.precompetitivos), asociaciones_atletas: list(data.asociaciones_atletas) }, { replace: false });
      store.associateLegacyAthletes();
    }
    F.redrawViews();
    var lines = [TEXT.done, TEXT.added(res.added), TEXT.updated(res.updated)];
    if (res.dropped) lines.push(TEXT.dropped(res.dropped));
    if (res.merge) lines.push(TEXT.maestros(res.merge.maestrosAgregados), TEXT.pres(res.merge.preAgregados));
    notify(lines.join("\n"));
    return res;
  }

  function isMobileExport(d) { return F.isPlainObject(d) && (d.schema === "kavel-dorun-mobile-weighin-v1" || Array.isArray(d.entries)); }

  // Answers what the chosen branch did; the page reloads after a full restore.
  function importData(data) {
    if (isFullBackup(data)) {
      var d = dialog();
      var ask = d ? d.confirm(TEXT.fullAsk, { title: TEXT.fullTitle, okText: TEXT.fullOk }) : Promise.resolve(global.confirm(TEXT.fullAskPlain));
      return ask.then(function (ok) {
        if (!ok) return { branch: "full", cancelled: true };
        return kavelImportFullBackupV22(data).then(function (r) {
          return notify(TEXT.restored(r), TEXT.fullTitle).then(function () {
            if (typeof global.kavelTournamentReload === "function") global.kavelTournamentReload(); else global.location.reload();
            return { branch: "full", result: r };
          });
        });
      });
    }
    if (isMobileExport(data) && typeof global.KavelV27EnqueueMobileData === "function") {
      var m = global.KavelV27EnqueueMobileData(data, { showDialog: true });
      if (m && m.valid) return Promise.resolve({ branch: "mobile", result: m });
    }
    return Promise.resolve({ branch: "athletes", result: importAthletes(data) });
  }

  function importarBaseAtletas(event) {
    var input = event && event.target;
    var file = input && input.files && input.files[0];
    if (!file) return Promise.resolve(null);
    // The line ends before importData asks or tells anything.
    progress.start(PROGRESS_LINE, { first: TEXT.progressReading });
    return global.KavelImportFields.readFile(file, "text").then(function (raw) {
      var data = JSON.parse(raw);
      progress.end();
      return importData(data);
    }).catch(function (e) {
      progress.end();
      notify(TEXT.failed + (e && e.message ? e.message : TEXT.failedHint));
      return null;
    }).then(function (r) { input.value = ""; return r; });
  }

  function bind() {
    var exp = doc.getElementById("btn-exportar-json");
    var imp = doc.getElementById("input-importar-json");
    if (exp) exp.addEventListener("click", exportarBaseAtletas);
    if (imp) imp.addEventListener("change", importarBaseAtletas);
    var full = doc.getElementById("btn-backup-completo");
    if (full && global.KavelBackup) full.addEventListener("click", function () { global.KavelBackup.hacerBackup(); });
  }

  global.KAVEL_IMPORT_TEXTS = TEXT;
  global.exportarBaseAtletas = exportarBaseAtletas;
  global.importarBaseAtletas = importarBaseAtletas;
  global.kavelImportarDatosJson = importData;
  global.kavelImportFullBackupV22 = kavelImportFullBackupV22;
  global.kavelNormalizarAtletaImportado = kavelNormalizarAtletaImportado;
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", bind); else bind();
})(window);
