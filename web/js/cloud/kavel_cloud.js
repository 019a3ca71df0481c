/* KAVEL DORUN · cliente multi-tatami de la PC principal: evento, publicación del
 * torneo y del combate, estaciones, asignación de combates, comandos remotos y
 * propuestas de resultado con su aprobación. Las llamadas al servicio las hace el
 * núcleo nativo; esta página nunca ve las claves del evento. */
(function (global) {
  "use strict";
  var doc = global.document;

  var VERSION = "2.4.9-multitatami4";
  var KEYS = {
    base: KAVEL_STORAGE_KEYS.cloudBaseUrlV230,
    event: KAVEL_STORAGE_KEYS.cloudEventV230,
    bindings: KAVEL_STORAGE_KEYS.tatamiAssignmentBindingsV249,
    proposals: KAVEL_STORAGE_KEYS.tatamiPendingResultsV170,
    cursor: KAVEL_STORAGE_KEYS.cloudCommandCursorV250,
    applied: KAVEL_STORAGE_KEYS.cloudAppliedCommandsV252,
    roles: KAVEL_STORAGE_KEYS.cloudStationRolesV250,
    prefill: KAVEL_STORAGE_KEYS.multipcPrefillV160
  };
  var TIMING = {
    tournamentEveryMs: 4000, commandsFirstMs: 900, commandsEveryMs: 1400, stationsFirstMs: 1200, stationsEveryMs: 3500,
    identicalSkipMs: 12000, minIntervalMs: 750, tournamentMinMs: 1200, combatMinMs: 850, postponeFloorMs: 80,
    linkedPublishMs: 150, linkedStationsMs: 260, mountRetryMs: 100, mountTries: 50, storageCoalesceMs: 50
  };
  var LIMITS = { commandBatch: 50, payloadDepth: 16, proposals: 80, proposalsShown: 12, stationsShown: 8, messageChars: 180, unreported: 50 };
  var BUSY = ["ASSIGNED", "RESULT_SUBMITTED", "REJECTED"];

  var TEXT = {
    title: "🥋 MULTI-TATAMI 4",
    intro: "Conectá hasta cuatro estaciones Tatami. La PC principal asigna cada combate y debe aprobar el resultado antes de que avance la llave.",
    notLinked: "MULTI-TATAMI NO VINCULADO",
    noEvent: "CLOUD NO VINCULADO · LAN DISPONIBLE",
    linked: "MULTI-TATAMI 4 · SINCRONIZACIÓN ACTIVA",
    synced: "☁ SINCRONIZADO · ",
    offline: "SIN INTERNET · KAVEL LOCAL/LAN SIGUE ACTIVO",
    syncError: "☁ ",
    formBase: "URL CLOUD",
    formName: "NOMBRE DEL TORNEO",
    formKey: "CLAVE DE CREACIÓN",
    defaultEventName: "TORNEO KAVEL DORUN",
    keyNote: "La clave de creación se usa solo para crear el evento y no queda guardada.",
    start: "INICIAR MULTI-TATAMI 4",
    badBase: "La URL Cloud debe comenzar con http:// o https://",
    noKey: "Falta la clave de creación Cloud de Beta 1.",
    noCode: "El servicio no devolvió el código o la clave del evento.",
    codeLabel: "CÓDIGO DEL EVENTO",
    syncNow: "SINCRONIZAR AHORA",
    unlink: "CERRAR EVENTO EN ESTA PC",
    unlinkAsk: "¿Cerrar la vinculación de este evento Cloud en esta PC? El evento remoto no se elimina.",
    stationsTitle: "🖥 ESTACIONES MULTI-TATAMI 4",
    keyActive: function (v) { return "CLAVE ACTIVA · V" + v; },
    keyMissing: "CLAVE MULTI-TATAMI NO GENERADA",
    rotate: "GENERAR / ROTAR CLAVE",
    rotateAsk: "Rotar la clave Multi-PC desconectará las estaciones que usan la clave anterior. ¿Continuar?",
    copyAccess: "COPIAR ACCESO TATAMI",
    copied: "ACCESO TATAMI COPIADO",
    openStation: "ABRIR ESTACIÓN TATAMI",
    needEvent: "Primero vinculá un evento Cloud en la PC principal.",
    note: "Cada Tatami opera únicamente el combate asignado y devuelve el resultado para aprobación. La PC principal conserva la autoridad de la llave.",
    stationsCount: function (online, n) { return online + " ONLINE · " + n + " REGISTRADAS"; },
    noStations: "Todavía no hay otras PCs conectadas.",
    roles: { REGISTRATION: "INSCRIPCIÓN", WEIGHIN: "PESAJE", TATAMI: "TATAMI", MONITOR: "MONITOR" },
    online: "● ONLINE",
    offlineMark: "OFFLINE",
    approveRole: function (role) { return "APROBAR ROL " + role; },
    removeRole: "QUITAR APROBACIÓN",
    cancel: "CANCELAR",
    cancelAsk: "¿Cancelar este combate asignado al Tatami? La llave principal no se modifica.",
    cancelled: "Asignación cancelada desde la PC principal.",
    // assignment
    noPrepare: "No se pudo preparar el combate para Multi-Tatami.",
    noEventAssign: "Primero creá un evento KAVEL CLOUD desde esta PC principal.",
    pickerTitle: "MULTI-TATAMI · ASIGNAR COMBATE",
    vs: " VS ",
    available: " · DISPONIBLE",
    busy: " · OCUPADO: ",
    noTatami: "No hay estaciones con rol TATAMI conectadas.",
    noTatamiHelp: "Abrí MULTI-PC en otra PC y elegí TATAMI / COMBATE.",
    assigning: "ASIGNANDO…",
    stationBusy: "Ese Tatami ya tiene un combate activo. Cancelalo o esperá el resultado.",
    matchTaken: "Ese cruce ya está asignado a otro Tatami.",
    assigned: function (id) { return "COMBATE " + id + " ASIGNADO A TATAMI"; },
    // commands
    syncSent: "Sincronización enviada desde la PC.",
    tatamiOnly: "La estación Tatami solo puede devolver el resultado de su combate asignado.",
    noPermission: "La estación no tiene permiso para esa acción.",
    notAllowed: "Acción Cloud no permitida.",
    notReady: "El módulo local del evento todavía no está listo.",
    applied: "Cambio aplicado en la PC principal.",
    restarted: function (at) { return "☁ EL SERVICIO REINICIÓ SU NUMERACIÓN DE COMANDOS (" + at + ") · SE RELEEN SUS COMANDOS"; },
    refused: "La PC principal rechazó o no pudo aplicar el cambio.",
    // proposals
    incomplete: "Resultado Tatami incompleto.",
    foreignWinner: "El ganador recibido no pertenece al combate asignado.",
    mismatch: "El resultado no coincide con la asignación original.",
    otherEvent: "El resultado no pertenece al torneo/evento activo.",
    decided: "El resultado ya tiene una decisión en la PC principal.",
    received: "Resultado Tatami recibido. Pendiente de aprobación en la PC principal.",
    receivedStatus: function (station) { return "RESULTADO RECIBIDO · " + station; },
    stationDefault: "TATAMI",
    redDefault: "HONG",
    blueDefault: "CHONG",
    noProposals: "Sin resultados de Tatami pendientes.",
    cloudPending: " · CLOUD PENDIENTE",
    states: { PENDING: "PENDIENTE", ACCEPTED: "APROBADO", REJECTED: "RECHAZADO" },
    proposed: function (name) { return "GANADOR PROPUESTO: " + name; },
    approve: "APROBAR Y AVANZAR LLAVE",
    reject: "RECHAZAR",
    approveOtherEvent: "El resultado pertenece a otro torneo/evento. No se aplicó.",
    noBracket: "La llave todavía no está lista en la PC principal.",
    noWinner: "No encuentro al ganador en la base local del torneo.",
    matchGone: "El cruce ya no existe en la llave actual. No se aplicó el resultado remoto.",
    athletesChanged: "Los competidores de ese cruce cambiaron desde que se asignó al Tatami. Revisá la llave antes de aprobar.",
    otherWinner: "Ese cruce ya tiene otro ganador en la PC principal. Revertí ese resultado antes de aprobar el Tatami.",
    approvedMessage: function (name) { return "Aprobado: " + name; },
    approvedStatus: function (name) { return "TATAMI APROBADO · " + name; },
    approveFailed: function (text) { return "NO SE PUDO APROBAR · " + text; },
    rejectAsk: "Motivo del rechazo (opcional):",
    rejectDefault: "Revisar resultado en Tatami",
    rejectedMessage: "Resultado rechazado por la PC principal.",
    rejectedStatus: "RESULTADO TATAMI RECHAZADO · LA LLAVE NO CAMBIÓ"
  };

  var state = {
    page: "", status: null, stations: [], stationsBusy: false, commandsBusy: false, started: false,
    lastOk: { at: 0, key: null }, postponed: null, unreported: [], card: null, statusText: TEXT.notLinked, restartedAt: 0, rereading: false, keyRefused: false
  };

  // ---------------------------------------------------------------- helpers

  function now() { return Date.now(); }
  function text(v) { return v === null || v === undefined ? "" : String(v); }
  function upper(v) { return text(v).trim().toUpperCase(); }
  function num(v) {
    if (v === null || v === undefined || v === "") return NaN;
    var n = typeof v === "number" ? v : Number(String(v).replace(",", "."));
    return isFinite(n) ? n : NaN;
  }
  function count(v) { var n = num(v); return n > 0 ? Math.floor(n) : 0; }
  function round1(n) { return Math.round(n * 10) / 10; }
  function cut(v) { return Array.from(text(v)).slice(0, LIMITS.messageChars).join(""); }
  function kindOf(store) { return store === "sessionStorage" ? "session" : "local"; }
  function readJson(store, key, fallback) {
    var v = global.KavelStorage.json(kindOf(store), key, null);
    return v === null ? fallback : v;
  }
  function writeJson(store, key, value) { return global.KavelStorage.setJson(kindOf(store), key, value); }
  function objectAt(key) { var v = readJson("localStorage", key, {}); return v && typeof v === "object" && !Array.isArray(v) ? v : {}; }
  function el(tag, cls, t) {
    var n = doc.createElement(tag);
    if (cls) n.className = cls;
    if (t !== undefined && t !== null) n.textContent = String(t);
    return n;
  }
  function button(label, cls, onClick) {
    var b = el("button", "kavel-cloud-btn" + (cls ? " " + cls : ""), label);
    b.type = "button";
    b.addEventListener("click", onClick);
    return b;
  }
  function clear(n) { while (n && n.firstChild) n.removeChild(n.firstChild); }
  function dialog() { return global.KavelDialog || null; }
  function say(message) { return dialog() ? dialog().alert(message) : Promise.resolve(true); }
  function ask(message, changesFight) { return dialog() ? dialog().confirm(message, { changesFight: !!changesFight }) : Promise.resolve(true); }
  function emit(name, detail) { global.dispatchEvent(new global.CustomEvent(name, { detail: detail })); }
  function clock(t) {
    var d = new Date(t);
    var p = function (n) { return n < 10 ? "0" + n : String(n); };
    return p(d.getHours()) + ":" + p(d.getMinutes()) + ":" + p(d.getSeconds());
  }
  function uuid() {
    var c = global.crypto;
    if (c && typeof c.randomUUID === "function") return c.randomUUID();
    return "tatami-" + now() + "-" + Math.random().toString(36).slice(2, 10);
  }
  function errorText(e) { return e && e.message ? String(e.message) : text(e); }

  // ---------------------------------------------------------------- backend commands

  function native() { var n = global.KavelNative; return n && n.available ? n : null; }
  function command(name, args) {
    var n = native();
    if (!n) return Promise.reject(new Error(TEXT.notReady));
    return n.invoke(name, args || {});
  }
  // A service call: always a CloudAnswer, a refused command included.
  function service(name, args) {
    return command(name, args).then(function (a) {
      var answer = a && typeof a === "object" ? a : {};
      return { ok: answer.ok === true, status: Number(answer.status) || 0, error: text(answer.error), body: answer.body === undefined ? null : answer.body,
        certificate: answer.certificate === true };
    }, function (e) {
      return { ok: false, status: 0, error: errorText(e), body: null };
    });
  }
  function errorOf(answer) {
    if (answer.error) return answer.error;
    if (answer.body && answer.body.error) return text(answer.body.error);
    return answer.status ? "HTTP " + answer.status : TEXT.offline;
  }
  function conflict(answer) { return answer.status === 409 ? text((answer.body && answer.body.error) || answer.error) : ""; }

  // ---------------------------------------------------------------- event record

  function trimBase(v) { return text(v).trim().replace(/\/+$/, ""); }
  function record() { var r = readJson("localStorage", KEYS.event, null); return r && typeof r === "object" && r.code ? r : null; }
  function linked() { return !!(state.status && state.status.linked && state.status.code); }
  function canPublish() { return linked() && state.status.hasPublisherToken === true; }
  function code() { return linked() ? text(state.status.code) : ""; }

  function recordFrom(status, extra) {
    var old = record() || {};
    var same = old.code === status.code;
    var e = extra || {};
    var base = trimBase(status.baseUrl || old.baseUrl);
    var c = text(status.code);
    var api = base + "/api/v1/events/" + encodeURIComponent(c);
    return {
      version: 3, code: c, stationKeyVersion: Number(status.stationKeyVersion) || 0,
      publicUrl: text(e.publicUrl || (same && old.publicUrl) || base + "/e/" + encodeURIComponent(c)),
      apiUrl: text(e.apiUrl || (same && old.apiUrl) || api),
      wsUrl: text(e.wsUrl || (same && old.wsUrl) || base.replace(/^http/, "ws") + "/api/v1/events/" + encodeURIComponent(c) + "/ws"),
      baseUrl: base, eventName: text(status.eventName || (same && old.eventName) || TEXT.defaultEventName),
      createdAt: text(status.createdAt || (same && old.createdAt) || new Date().toISOString()),
      hasControlToken: !!status.hasControlToken, hasStationToken: !!status.hasStationToken, stationKeyPrefix: text(status.stationKeyPrefix)
    };
  }

  // The backend holds the truth: what it does not know as linked is not linked here.
  function reconcile() {
    return command("kavel_cloud_status", {}).then(function (s) {
      state.status = s && typeof s === "object" ? s : null;
      if (linked()) writeJson("localStorage", KEYS.event, recordFrom(state.status));
      else { try { global.localStorage.removeItem(KEYS.event); } catch (e) { /* keep */ } }
      return state.status;
    }, function () {
      state.status = null;
      return null;
    });
  }

  function eventConfig() {
    var r = record();
    if (!linked() || !r || r.code !== code()) return null;
    var out = JSON.parse(JSON.stringify(r));
    out.linked = true;
    out.hasPublisherToken = state.status.hasPublisherToken === true;
    return out;
  }

  function setStatus(t, title) {
    state.statusText = t;
    var line = state.card ? state.card.querySelector(".kavel-cloud-status") : null;
    if (line) { line.textContent = t; line.title = title || ""; }
  }

  // ---------------------------------------------------------------- snapshots

  function firstMatchRecord() {
    var candidates = [
      readJson("sessionStorage", KAVEL_APP.storage.activeMatchRules, null), readJson("sessionStorage", KAVEL_APP.legacyStorage.activeMatchRules, null),
      readJson("localStorage", KAVEL_STORAGE_KEYS.torneoMatchActual, null), readJson("localStorage", KAVEL_STORAGE_KEYS.matchActual, null),
      readJson("localStorage", KAVEL_STORAGE_KEYS.lastBracketMatch, null)
    ];
    for (var i = 0; i < candidates.length; i++) {
      var r = candidates[i];
      if (r && typeof r === "object" && (r.matchId || r.nombreRojo)) return r;
    }
    return null;
  }
  function eventStatusOf(a) {
    var s = upper(a.estadoEvento);
    return s === "PRESENTE" || s === "LISTO" || s === "AUSENTE" ? s : "SIN MARCAR";
  }
  function athletes() { return Array.isArray(global.DB_ATLETAS) ? global.DB_ATLETAS : readJson("localStorage", KAVEL_APP.storage.atletas, []); }

  function tournamentSnapshot() {
    var m = firstMatchRecord();
    var competitors = [];
    var cats = {};
    (Array.isArray(athletes()) ? athletes() : []).forEach(function (a) {
      if (!a || !a.id || !a.nombre) return;
      var w = num(a.pesoOficialKg);
      var c = { id: text(a.id), name: text(a.nombre), club: text(a.club), belt: text(a.cinturon), category: text(a.peso),
        weightKg: w > 0 ? round1(w) : null, weighStatus: text(a.pesajeEstado), eventStatus: eventStatusOf(a) };
      competitors.push(c);
      var k = c.belt + "\u0000" + c.category;
      var g = cats[k] || (cats[k] = { belt: c.belt, category: c.category, count: 0, present: 0, ready: 0, absent: 0 });
      g.count++;
      if (c.eventStatus === "PRESENTE") g.present++;
      if (c.eventStatus === "LISTO") g.ready++;
      if (c.eventStatus === "AUSENTE") g.absent++;
    });
    var categories = Object.keys(cats).map(function (k) { return cats[k]; }).sort(function (x, y) {
      return x.belt.localeCompare(y.belt, "es") || x.category.localeCompare(y.category, "es");
    });
    var tally = function (s) { return competitors.filter(function (c) { return c.eventStatus === s; }).length; };
    return {
      generatedAt: new Date().toISOString(),
      currentMatch: m ? { id: text(m.matchId), category: text(m.categoria), hong: text(m.nombreRojo), chong: text(m.nombreAzul),
        hongClub: text(m.clubRojo), chongClub: text(m.clubAzul) } : null,
      competitors: competitors,
      categories: categories,
      summary: { competitors: competitors.length, present: tally("PRESENTE"), ready: tally("LISTO"), absent: tally("AUSENTE"), categories: categories.length }
    };
  }

  function sanitizeSide(s, fallback) {
    var x = s && typeof s === "object" ? s : {};
    return { name: text(x.name) || fallback, club: text(x.club), country: text(x.country), score: count(x.score),
      gamjeoms: count(x.gamjeoms), roundsWon: count(x.roundsWon) };
  }
  function sanitizeCombat(s) {
    var x = s && typeof s === "object" ? s : {};
    return {
      matchId: text(x.matchId), sequence: count(x.sequence), phase: text(x.phase) || "ready", currentRound: count(x.currentRound) || 1,
      remainingMs: count(x.remainingMs), running: x.running === true,
      rojo: sanitizeSide(x.rojo, TEXT.redDefault), azul: sanitizeSide(x.azul, TEXT.blueDefault),
      winner: x.winner === undefined ? null : x.winner, finishReason: x.finishReason === undefined ? null : x.finishReason,
      updatedUtc: x.updatedUtc === undefined ? null : x.updatedUtc
    };
  }

  // ---------------------------------------------------------------- publishing

  // The text two patches are compared by: the snapshot time does not count.
  function bodyKey(patch) {
    return JSON.stringify(patch, function (k, v) { return k === "generatedAt" ? undefined : v; });
  }

  function sendPatch(patch) {
    var key = bodyKey(patch);
    var c = code();
    return service("kavel_cloud_publish", { patch: patch }).then(function (a) {
      keyAnswer(a);
      if (a.ok) {
        state.lastOk = { at: global.performance.now(), key: key };  // a pace: monotonic
        setStatus(TEXT.synced + clock(now()));
        emit("kavel:cloud-sync", { online: true, code: c });
      } else {
        var err = errorOf(a);
        // A certificate that failed the check is not a lost connection: its text is shown.
        setStatus(a.status || a.certificate ? TEXT.syncError + err : TEXT.offline, err);
        emit("kavel:cloud-sync", { online: false, error: err });
      }
      return a;
    });
  }

  function publishPatch(patch, options) {
    var o = options || {};
    if (!canPublish()) return Promise.resolve({ ok: false, skipped: true });
    if (!o.force) {
      var since = global.performance.now() - state.lastOk.at;
      var min = Number(o.minIntervalMs) > 0 ? Number(o.minIntervalMs) : TIMING.minIntervalMs;
      if (state.lastOk.key !== null && since < TIMING.identicalSkipMs && bodyKey(patch) === state.lastOk.key) {
        return Promise.resolve({ ok: true, skipped: true });
      }
      if (state.lastOk.key !== null && since < min) {
        if (state.postponed) global.clearTimeout(state.postponed);
        state.postponed = global.setTimeout(function () {
          state.postponed = null;
          publishPatch(patch, { force: true });
        }, Math.max(TIMING.postponeFloorMs, min - since));
        return Promise.resolve({ ok: true, postponed: true });
      }
    }
    if (state.postponed) { global.clearTimeout(state.postponed); state.postponed = null; }
    return sendPatch(patch);
  }

  function eventName() { var r = record(); return (r && r.eventName) || TEXT.defaultEventName; }
  function publishTournament(force) {
    return publishPatch({ event: { name: eventName() }, tournament: tournamentSnapshot() }, { force: !!force, minIntervalMs: TIMING.tournamentMinMs });
  }
  function publishCombat(s, force) {
    // Unlinked, a state costs nothing here: it is not even copied.
    if (!canPublish()) return Promise.resolve({ ok: false, skipped: true });
    return publishPatch({ combat: sanitizeCombat(s) }, { force: !!force, minIntervalMs: TIMING.combatMinMs });
  }

  // ---------------------------------------------------------------- event creation, key and access

  function createEvent(name, creationKey, base) {
    var b = trimBase(base);
    if (!/^https?:\/\//i.test(b)) return Promise.resolve({ ok: false, error: TEXT.badBase });
    if (!text(creationKey).trim()) return Promise.resolve({ ok: false, error: TEXT.noKey });
    try { global.localStorage.setItem(KEYS.base, b); } catch (e) { /* the service call goes on */ }
    var title = text(name).trim() || TEXT.defaultEventName;
    return service("kavel_cloud_create_event", { baseUrl: b, name: title, creationKey: text(creationKey) }).then(function (a) {
      if (!a.ok) return { ok: false, error: errorOf(a) };
      var body = a.body || {};
      if (!body.code) return { ok: false, error: TEXT.noCode };
      return reconcile().then(function () {
        if (!linked()) return { ok: false, error: TEXT.noCode };
        var r = recordFrom({ code: state.status.code, baseUrl: state.status.baseUrl || b, eventName: state.status.eventName || title,
          createdAt: state.status.createdAt, stationKeyVersion: state.status.stationKeyVersion, hasControlToken: state.status.hasControlToken,
          hasStationToken: state.status.hasStationToken, stationKeyPrefix: state.status.stationKeyPrefix }, body);
        writeJson("localStorage", KEYS.event, r);
        onLinked();
        return { ok: true, event: r };
      });
    });
  }

  function rotateStationKey() {
    if (!linked()) return Promise.resolve({ ok: false, error: TEXT.needEvent });
    return service("kavel_cloud_rotate_station_key", {}).then(function (a) {
      if (!a.ok) return { ok: false, error: errorOf(a) };
      var b = a.body || {};
      state.status.hasStationToken = true;
      state.status.stationKeyVersion = Number(b.stationKeyVersion) || 0;
      state.status.stationKeyPrefix = text(b.stationKeyPrefix);
      writeJson("localStorage", KEYS.event, recordFrom(state.status));
      renderCard();
      return { ok: true, stationKeyVersion: state.status.stationKeyVersion };
    });
  }

  function stationAccessText() {
    if (!linked()) return Promise.resolve({ ok: false, error: TEXT.needEvent });
    var key = state.status.hasStationToken ? Promise.resolve({ ok: true }) : rotateStationKey();
    return key.then(function (r) {
      if (!r.ok) return r;
      return command("kavel_cloud_station_access_text", {}).then(function (a) {
        return { ok: true, text: text(a && a.text) };
      }, function (e) { return { ok: false, error: errorText(e) }; });
    });
  }

  function unlink() {
    return command("kavel_cloud_unlink", {}).then(function () { return true; }, function () { return false; }).then(function (ok) {
      try { global.localStorage.removeItem(KEYS.event); } catch (e) { /* keep */ }
      state.status = state.status ? { linked: false, defaultBaseUrl: state.status.defaultBaseUrl } : null;
      state.stations = [];
      state.lastOk = { at: 0, key: null };
      setStatus(TEXT.noEvent);
      renderCard();
      return ok;
    });
  }

  // ---------------------------------------------------------------- stations and roles

  function rolesOf() { var all = objectAt(KEYS.roles); var r = all[code()]; return r && typeof r === "object" ? r : {}; }
  function approvedRole(stationId) { return stationId ? text(rolesOf()[stationId]) : ""; }
  function setApprovedRole(stationId, role) {
    var all = objectAt(KEYS.roles);
    var mine = all[code()] && typeof all[code()] === "object" ? all[code()] : {};
    if (role) mine[stationId] = role; else delete mine[stationId];
    all[code()] = mine;
    writeJson("localStorage", KEYS.roles, all);
    renderStations();
  }
  function isBusy(s) { return ProposalRules.isBusy(s); }

  // A refused key on any call of this PC is shown on the card (publishing may skip a round
  // that would show it) until a call is answered again.
  function keyAnswer(a) {
    if (a.status === 401 || a.status === 403) {
      state.keyRefused = true;
      setStatus(TEXT.syncError + errorOf(a));
    } else if (a.ok && state.keyRefused) {
      state.keyRefused = false;
      setStatus(TEXT.linked);
    }
    return a;
  }

  function loadStations() {
    if (!canPublish() || state.stationsBusy) return Promise.resolve(state.stations);
    state.stationsBusy = true;
    return service("kavel_cloud_stations", {}).then(function (a) {
      state.stationsBusy = false;
      keyAnswer(a);
      if (a.ok && a.body && Array.isArray(a.body.stations)) state.stations = a.body.stations.filter(function (s) { return s && s.stationId; });
      renderStations();
      renderTatamiResults();
      return repostDecisions().then(function () { return state.stations; });
    });
  }

  function cancelAssignment(s) {
    return ask(TEXT.cancelAsk, true).then(function (yes) {
      if (!yes) return false;
      return service("kavel_cloud_assignment_status", { stationId: s.stationId, assignmentId: text(s.assignment.assignmentId),
        status: "CANCELLED", message: TEXT.cancelled }).then(function (a) {
        if (!a.ok) say(errorOf(a));
        return loadStations().then(function () { return a.ok; });
      });
    });
  }

  // ---------------------------------------------------------------- assignment

  function tatamiStations() {
    return state.stations.filter(function (s) { return approvedRole(s.stationId) === "TATAMI"; });
  }

  function postAssignment(stationId, match) {
    var assignmentId = uuid();
    return service("kavel_cloud_assign", { stationId: stationId, assignmentId: assignmentId, match: match }).then(function (a) {
      if (!a.ok) {
        var c = conflict(a);
        return { ok: false, error: c === "TATAMI_STATION_BUSY" ? TEXT.stationBusy : c === "TATAMI_MATCH_ALREADY_ASSIGNED" ? TEXT.matchTaken : errorOf(a) };
      }
      ProposalStore.bind(assignmentId, { tournamentId: match.tournamentId === undefined ? null : match.tournamentId, eventCode: code(), matchId: match.matchId,
        keyLlave: match.keyLlave, redId: match.idRojo, blueId: match.idAzul, stationId: stationId });
      return { ok: true, assignmentId: assignmentId, message: TEXT.assigned(match.matchId) };
    });
  }

  function modal(title) {
    if (typeof global.kavelTorneoModal === "function") return global.kavelTorneoModal({ id: "kavel-cloud-assign-modal", title: title, className: "kavel-cloud-picker" });
    var overlay = el("div", "kavel-torneo-overlay kavel-cloud-picker");
    overlay.id = "kavel-cloud-assign-modal";
    overlay.appendChild(el("h3", "", title));
    var body = el("div", "kavel-torneo-modal-body");
    overlay.appendChild(body);
    doc.body.appendChild(overlay);
    return { overlay: overlay, body: body, close: function () { if (overlay.parentNode) overlay.parentNode.removeChild(overlay); } };
  }

  function stationChoice(s, match, m) {
    var free = s.online === true && !isBusy(s);
    var label = text(s.name) + " · " + (s.online === true ? TEXT.online : TEXT.offlineMark) +
      (isBusy(s) ? TEXT.busy + text(s.assignment.matchId) : TEXT.available);
    var b = button(label, "kavel-cloud-assign-station", function () {
      b.disabled = true;
      b.textContent = TEXT.assigning;
      postAssignment(s.stationId, match).then(function (r) {
        if (!r.ok) { b.textContent = label; b.disabled = false; say(r.error); return; }
        m.close();
        setStatus(r.message);
        say(r.message);
        loadStations();
      });
    });
    b.setAttribute("data-station-id", text(s.stationId));
    b.disabled = !free;
    return b;
  }

  // The picker for a fight record built by the bracket (without its drawn size).
  function assignTatamiMatch(match) {
    var r = match && typeof match === "object" ? match : null;
    if (!r || !r.matchId || !r.keyLlave || !r.idRojo || !r.idAzul) return say(TEXT.noPrepare).then(function () { return null; });
    if (!canPublish()) return say(TEXT.noEventAssign).then(function () { return null; });
    return loadStations().then(function () {
      var m = modal(TEXT.pickerTitle);
      var head = el("div", "kavel-cloud-assign-head");
      head.appendChild(el("strong", "kavel-cloud-red", text(r.nombreRojo)));
      head.appendChild(el("span", "", TEXT.vs));
      head.appendChild(el("strong", "kavel-cloud-blue", text(r.nombreAzul)));
      m.body.appendChild(head);
      m.body.appendChild(el("div", "kavel-cloud-assign-meta", text(r.categoria) + " · " + text(r.matchId)));
      var list = tatamiStations();
      if (!list.length) {
        m.body.appendChild(el("p", "kavel-cloud-empty", TEXT.noTatami));
        m.body.appendChild(el("p", "kavel-cloud-help", TEXT.noTatamiHelp));
      }
      list.forEach(function (s) { m.body.appendChild(stationChoice(s, r, m)); });
      return m;
    });
  }

  // ---------------------------------------------------------------- proposal rules

  // What a station or the control link may do and when a station's result may move the
  // bracket, on plain values: no page and no storage. `at` is what this PC holds now.
  var ProposalRules = (function () {
    var STATION_ACTIONS = { REGISTRATION: ["SET_STATUS", "ADD_COMPETITOR"], WEIGHIN: ["SET_STATUS", "SET_WEIGHT"] };
    var CONTROL_ACTIONS = ["SET_STATUS", "SET_WEIGHT", "OPEN_CATEGORY"];

    function slotsOf(v) { var n = num(v); return [2, 4, 8, 16, 32].indexOf(n) !== -1 ? n : null; }
    function isBusy(s) { return !!(s && s.assignment && BUSY.indexOf(text(s.assignment.status)) !== -1); }

    // What a command may do, as a refusal text ("" when allowed; "TATAMI_RESULT" for a proposal).
    // `role`: the role this PC approved for the sending station.
    function permission(action, source, role) {
      if (source && source.kind === "station") {
        if (role === "TATAMI") return action === "TATAMI_RESULT" ? "" : TEXT.tatamiOnly;
        return (STATION_ACTIONS[role] || []).indexOf(action) !== -1 ? "" : TEXT.noPermission;
      }
      return CONTROL_ACTIONS.indexOf(action) !== -1 ? "" : TEXT.notAllowed;
    }

    // A station's result against the binding this PC made for its assignment (or none) and
    // the stored proposals: {ok, message} when refused or already decided, else
    // {ok: true, proposal, list} with the proposals to keep.
    function receive(cmd, binding, at, list, receivedAt) {
      var row = cmd.payload && typeof cmd.payload === "object" ? cmd.payload : {};
      var src = cmd.source || {};
      var assignmentId = text(row.assignmentId);
      var winnerId = text(row.winnerId);
      if (!assignmentId || !row.matchId || !row.keyLlave || !winnerId) return { ok: false, message: TEXT.incomplete };
      if (winnerId !== text(row.redId) && winnerId !== text(row.blueId)) return { ok: false, message: TEXT.foreignWinner };
      var tournamentId = row.tournamentId === undefined ? null : row.tournamentId;
      var eventCode = text(row.eventCode);
      // This PC made every assignment: a result for one it never made is refused.
      var b = binding;
      var same = !!b && text(b.tournamentId) === text(tournamentId) && text(b.eventCode) === eventCode && text(b.matchId) === text(row.matchId) &&
        text(b.keyLlave) === text(row.keyLlave) && text(b.redId) === text(row.redId) && text(b.blueId) === text(row.blueId) &&
        text(b.stationId) === text(src.stationId);
      if (!same) return { ok: false, message: TEXT.mismatch };
      tournamentId = b.tournamentId;
      eventCode = text(b.eventCode);
      if (text(tournamentId) !== text(at.tournamentId) || eventCode !== at.code) return { ok: false, message: TEXT.otherEvent };
      var id = text(src.actionId || row.actionId) || "seq-" + cmd.seq;
      var prior = list.filter(function (p) { return p.id === id || p.assignmentId === assignmentId; });
      var decided = prior.filter(function (p) { return p.status !== "PENDING" && !(p.status === "REJECTED" && p.id !== id); })[0];
      if (decided) return { ok: decided.winnerId === winnerId, message: TEXT.decided };
      var redId = text(row.redId);
      var p = {
        id: id, tournamentId: tournamentId, eventCode: eventCode, assignmentId: assignmentId, stationId: text(src.stationId || row.stationId),
        stationName: text(src.stationName || row.stationName) || TEXT.stationDefault, actionId: text(src.actionId || row.actionId),
        matchId: text(row.matchId), keyLlave: text(row.keyLlave), category: text(row.category), bracketSlots: slotsOf(row.bracketSlots),
        winnerId: winnerId, winnerSide: winnerId === redId ? "rojo" : "azul", redId: redId, blueId: text(row.blueId),
        redName: text(row.redName) || TEXT.redDefault, blueName: text(row.blueName) || TEXT.blueDefault,
        scoreRed: count(row.scoreRed), scoreBlue: count(row.scoreBlue), roundsRed: count(row.roundsRed), roundsBlue: count(row.roundsBlue),
        gamjeomRed: count(row.gamjeomRed), gamjeomBlue: count(row.gamjeomBlue), reason: text(row.reason), finishedAt: text(row.finishedAt),
        receivedAt: receivedAt, status: "PENDING", decisionMessage: "", decidedAt: "", decisionSyncPending: false, decisionSyncedAt: ""
      };
      return { ok: true, proposal: p, list: list.filter(function (x) { return prior.indexOf(x) === -1; }).concat([p]) };
    }

    // Checks a pending proposal against the bracket as this PC has it now ("" when it may be
    // approved). `at`: tournamentId, code, model (the bracket model), progress (the winners of
    // every key), categoryKey (belt, weight), athletes, sizeOf (key).
    function approvalError(p, at) {
      if (text(p.tournamentId) !== text(at.tournamentId) || text(p.eventCode) !== at.code) return TEXT.approveOtherEvent;
      var model = at.model;
      if (!model || !at.progress || typeof at.progress !== "object" || typeof at.categoryKey !== "function") return TEXT.noBracket;
      var winner = at.athletes.filter(function (a) { return a && a.id === p.winnerId; })[0] || null;
      if (!winner) return TEXT.noWinner;
      var key = p.keyLlave;
      var progress = at.progress[key] && typeof at.progress[key] === "object" ? at.progress[key] : {};
      var list = at.athletes.filter(function (a) { return a && at.categoryKey(a.cinturon, a.peso) === key; });
      var m = model.findMatch(model.build(list, progress, { tamano: at.sizeOf(key), keyLlave: key }), p.matchId);
      if (!m) return TEXT.matchGone;
      var red = m.rojo.atleta ? m.rojo.atleta.id : null;
      var blue = m.azul.atleta ? m.azul.atleta.id : null;
      if (red !== p.redId || blue !== p.blueId) return TEXT.athletesChanged;
      var stored = progress[p.matchId];
      if (stored !== undefined && stored !== null && stored !== p.winnerId) return TEXT.otherWinner;
      return "";
    }

    return { slotsOf: slotsOf, isBusy: isBusy, permission: permission, receive: receive, approvalError: approvalError };
  })();

  // ---------------------------------------------------------------- proposal store

  // The proposals (the newest LIMITS.proposals, oldest first) and the assignments this PC made.
  var ProposalStore = {
    list: function () { var v = readJson("localStorage", KEYS.proposals, []); return Array.isArray(v) ? v.filter(function (p) { return p && p.id; }) : []; },
    save: function (list) {
      var sorted = list.slice().sort(function (a, b) { return text(a.receivedAt) < text(b.receivedAt) ? -1 : text(a.receivedAt) > text(b.receivedAt) ? 1 : 0; });
      return writeJson("localStorage", KEYS.proposals, sorted.slice(-LIMITS.proposals));
    },
    update: function (id, patch) {
      var list = ProposalStore.list();
      var found = null;
      list.forEach(function (p) { if (p.id === id) { Object.assign(p, patch); found = p; } });
      ProposalStore.save(list);
      return found;
    },
    bindings: function () { return objectAt(KEYS.bindings); },
    bind: function (assignmentId, binding) {
      var all = ProposalStore.bindings();
      all[assignmentId] = binding;
      writeJson("localStorage", KEYS.bindings, all);
    }
  };

  // ---------------------------------------------------------------- proposals

  function activeTournamentId() {
    var s = global.KavelTournamentStore;
    return s && typeof s.getActiveId === "function" ? s.getActiveId() : null;
  }

  function receiveProposal(cmd) {
    var row = cmd.payload && typeof cmd.payload === "object" ? cmd.payload : {};
    var r = ProposalRules.receive(cmd, ProposalStore.bindings()[text(row.assignmentId)], { tournamentId: activeTournamentId(), code: code() },
      ProposalStore.list(), new Date().toISOString());
    if (!r.proposal) return r;
    // Received only once stored: a refused write is answered as not applied.
    if (!ProposalStore.save(r.list)) return { ok: false, message: TEXT.refused };
    setStatus(TEXT.receivedStatus(r.proposal.stationName));
    renderTatamiResults();
    return { ok: true, message: TEXT.received };
  }


  function postDecision(p) {
    return service("kavel_cloud_assignment_status", { stationId: p.stationId, assignmentId: p.assignmentId,
      status: p.status === "ACCEPTED" ? "ACCEPTED" : "REJECTED", message: cut(p.decisionMessage) }).then(function (a) {
      // A closed assignment will never take the decision: stop sending it.
      if (a.ok || conflict(a) === "ASSIGNMENT_CLOSED") ProposalStore.update(p.id, { decisionSyncPending: false, decisionSyncedAt: new Date().toISOString() });
      renderTatamiResults();
      return a.ok;
    });
  }
  function repostDecisions() {
    var waiting = ProposalStore.list().filter(function (p) { return p.decisionSyncPending && p.status !== "PENDING"; });
    return waiting.reduce(function (chain, p) { return chain.then(function () { return postDecision(p); }); }, Promise.resolve());
  }

  function storedSize(key) {
    var sizes = global.CONFIG_HUD && global.CONFIG_HUD.bracketSizes;
    return (sizes && sizes[key]) || "auto";
  }
  function athleteById(id) { return athletes().filter(function (a) { return a && a.id === id; })[0] || null; }

  function approvalError(p) {
    return ProposalRules.approvalError(p, { tournamentId: activeTournamentId(), code: code(), model: global.KavelBracketModel,
      progress: global.PROGRESO_LLAVES, categoryKey: global.kavelCategoryKey, athletes: athletes(), sizeOf: storedSize });
  }

  function approveResult(id) {
    var p = ProposalStore.list().filter(function (x) { return x.id === id && x.status === "PENDING"; })[0];
    if (!p) return Promise.resolve({ ok: false });
    var err = approvalError(p);
    if (err) {
      setStatus(TEXT.approveFailed(err));
      return say(err).then(function () { return { ok: false, message: err }; });
    }
    var winner = athleteById(p.winnerId);
    var progress = global.PROGRESO_LLAVES[p.keyLlave] && typeof global.PROGRESO_LLAVES[p.keyLlave] === "object" ? global.PROGRESO_LLAVES[p.keyLlave] : {};
    progress[p.matchId] = p.winnerId;
    global.PROGRESO_LLAVES[p.keyLlave] = progress;
    if (typeof global.kavelSaveProgresoLlaves === "function") global.kavelSaveProgresoLlaves();
    if (typeof global.renderizarLlaveAutomatica === "function") global.renderizarLlaveAutomatica();
    var done = ProposalStore.update(id, { status: "ACCEPTED", decisionMessage: TEXT.approvedMessage(winner.nombre), decidedAt: new Date().toISOString(), decisionSyncPending: true });
    renderTatamiResults();
    return postDecision(done).then(function () { return publishTournament(true); }).then(function () {
      setStatus(TEXT.approvedStatus(winner.nombre));
      return { ok: true };
    });
  }

  function rejectResult(id) {
    var p = ProposalStore.list().filter(function (x) { return x.id === id && x.status === "PENDING"; })[0];
    if (!p) return Promise.resolve({ ok: false });
    var asked = dialog() ? dialog().prompt(TEXT.rejectAsk, { value: TEXT.rejectDefault }) : Promise.resolve(TEXT.rejectDefault);
    return asked.then(function (reason) {
      if (reason === null || reason === undefined || reason === false) return { ok: false, cancelled: true };
      var done = ProposalStore.update(id, { status: "REJECTED", decisionMessage: text(reason).trim() || TEXT.rejectedMessage,
        decidedAt: new Date().toISOString(), decisionSyncPending: true });
      setStatus(TEXT.rejectedStatus);
      renderTatamiResults();
      return postDecision(done).then(function () { return { ok: true }; });
    });
  }

  function sideLine(name, score, rounds) { return text(name) + " " + score + " · R" + rounds; }

  function renderTatamiResults() {
    var box = state.card ? state.card.querySelector(".kavel-cloud-proposals") : null;
    if (!box) return 0;
    clear(box);
    var list = ProposalStore.list().slice().reverse().slice(0, LIMITS.proposalsShown);
    if (!list.length) { box.appendChild(el("p", "kavel-cloud-empty", TEXT.noProposals)); return 0; }
    list.forEach(function (p) {
      var row = el("div", "kavel-cloud-proposal is-" + text(p.status).toLowerCase());
      row.setAttribute("data-proposal-id", p.id);
      row.appendChild(el("strong", "kavel-cloud-proposal-station", p.stationName));
      row.appendChild(el("span", "kavel-cloud-proposal-category", p.category || p.keyLlave));
      row.appendChild(el("span", "kavel-cloud-proposal-match", p.matchId));
      row.appendChild(el("span", "kavel-cloud-proposal-state", (TEXT.states[p.status] || p.status) + (p.decisionSyncPending ? TEXT.cloudPending : "")));
      var fight = el("div", "kavel-cloud-proposal-fight");
      fight.appendChild(el("span", "kavel-cloud-red", sideLine(p.redName, p.scoreRed, p.roundsRed)));
      fight.appendChild(el("span", "", "VS"));
      fight.appendChild(el("span", "kavel-cloud-blue", sideLine(p.blueName, p.scoreBlue, p.roundsBlue)));
      row.appendChild(fight);
      row.appendChild(el("div", "kavel-cloud-proposal-winner", TEXT.proposed(p.winnerSide === "rojo" ? p.redName : p.blueName)));
      if (p.reason) row.appendChild(el("div", "kavel-cloud-proposal-reason", p.reason));
      if (p.decisionMessage) row.appendChild(el("div", "kavel-cloud-proposal-decision", p.decisionMessage));
      if (p.status === "PENDING") {
        row.appendChild(button(TEXT.approve, "kavel-cloud-approve", function () { approveResult(p.id); }));
        row.appendChild(button(TEXT.reject, "kavel-cloud-reject", function () { rejectResult(p.id); }));
      }
      box.appendChild(row);
    });
    return list.length;
  }

  // ---------------------------------------------------------------- commands


  function applyCommand(cmd) {
    try { return Promise.resolve(applyOne(cmd)).catch(function () { return { ok: false, message: TEXT.refused }; }); }
    catch (e) { return Promise.resolve({ ok: false, message: TEXT.refused }); }
  }
  function applyOne(cmd) {
    var action = upper(cmd.action);
    if (action === "REQUEST_SYNC") { state.batchChanged = true; return Promise.resolve({ ok: true, message: TEXT.syncSent }); }
    var src = cmd.source || {};
    var refusal = ProposalRules.permission(action, src, approvedRole(text(src.stationId)));
    if (refusal) return Promise.resolve({ ok: false, message: refusal });
    if (action === "TATAMI_RESULT") return Promise.resolve(receiveProposal(cmd));
    var mobile = global.KavelEventMobile;
    if (!mobile || typeof mobile.applyAction !== "function") return Promise.resolve({ ok: false, message: TEXT.notReady });
    return Promise.resolve().then(function () { return mobile.applyAction(action, cmd.payload || {}); }).then(function (r) {
      var ok = !!(r && r.ok);
      if (ok) state.batchChanged = true;
      return { ok: ok, message: ok ? TEXT.applied : TEXT.refused };
    }, function () { return { ok: false, message: TEXT.refused }; });
  }

  // A sequence number of the service: a whole number from 0 up that stays exact (as a
  // number or as digits), else null.
  function seqOf(v) {
    var n = typeof v === "number" ? v : typeof v === "string" && /^\s*[0-9]+\s*$/.test(v) ? Number(v) : NaN;
    return Number.isSafeInteger(n) && n >= 0 ? n : null;
  }
  function cursorOf(c) { var v = seqOf(objectAt(KEYS.cursor)[c]); return v === null ? 0 : v; }
  function setCursor(c, seq) {
    var all = objectAt(KEYS.cursor);
    all[c] = seq;
    writeJson("localStorage", KEYS.cursor, all);
  }

  // What identifies a command whatever its numbering and however the service spells it:
  // the service's id, else its creation instant, action, payload (keys sorted) and source;
  // the sequence only when it has no creation time. Commands served together under
  // different sequences are different commands: the second alike in one answer is told
  // apart by its place among them (the first keeps the plain key), so a page numbered
  // again and served later still matches what was applied. Kept as a short hash per event.
  function hash53(str) {
    var h1 = 0xdeadbeef, h2 = 0x41c6ce57;
    for (var i = 0; i < str.length; i++) {
      var ch = str.charCodeAt(i);
      h1 = Math.imul(h1 ^ ch, 2654435761);
      h2 = Math.imul(h2 ^ ch, 1597334677);
    }
    h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
    h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
    return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36);
  }
  function idOf(cmd) {
    var id = cmd.id;
    return (typeof id === "string" && id.trim() !== "") || (typeof id === "number" && isFinite(id)) ? String(id).trim() : "";
  }
  // One text for a value whatever the order of its keys; deeper than the bound reads as "…".
  function canonical(v, depth) {
    if (depth > LIMITS.payloadDepth) return "\u2026";
    if (Array.isArray(v)) return "[" + v.map(function (x) { return canonical(x, depth + 1); }).join(",") + "]";
    if (v && typeof v === "object") {
      return "{" + Object.keys(v).sort().map(function (k) { return JSON.stringify(k) + ":" + canonical(v[k], depth + 1); }).join(",") + "}";
    }
    var out = JSON.stringify(v === undefined ? null : v);
    return out === undefined ? "null" : out;
  }
  function instantOf(v) {
    var t = text(v).trim();
    var ms = t ? Date.parse(t) : NaN;
    return isFinite(ms) ? String(ms) : t;
  }
  function contentKey(cmd) {
    var id = idOf(cmd);
    if (id) return hash53("id:" + id);
    var src = cmd.source && typeof cmd.source === "object" ? cmd.source : {};
    var when = instantOf(cmd.createdAt);
    return hash53(["cmd", when || "seq:" + seqOf(cmd.seq), upper(cmd.action), canonical(cmd.payload, 0),
      upper(src.kind), upper(src.role), text(src.stationId), text(src.actionId)].join("|"));
  }
  // The key of each command of one answer (sorted by sequence), by its place among the alike.
  function commandKeys(list) {
    var alike = {};
    return list.map(function (cmd) {
      var k = contentKey(cmd);
      var n = alike[k] = (alike[k] || 0) + 1;
      return n === 1 || idOf(cmd) ? k : hash53(k + "#" + n);
    });
  }
  // The key earlier versions kept, still honoured so nothing they applied runs again.
  function legacyKey(cmd) {
    var id = idOf(cmd);
    if (id) return hash53("id:" + id);
    var payload;
    try { payload = JSON.stringify(cmd.payload === undefined ? null : cmd.payload); } catch (e) { payload = ""; }
    return hash53(["seq", seqOf(cmd.seq), text(cmd.createdAt), upper(cmd.action), payload].join("|"));
  }

  // Every command applied for the event is remembered with its answer (ok and the name of
  // its text), so a repeat is answered as the command was; kept to storage once a batch.
  var OUTCOME_SEP = "|";
  function outcomeText(r) {
    var name = Object.keys(TEXT).filter(function (k) { return TEXT[k] === r.message; })[0];
    return name ? (r.ok ? "1" : "0") + name : "";
  }
  function outcomeOf(t) {
    var name = t ? t.slice(1) : "";
    return typeof TEXT[name] === "string" ? { ok: t.charAt(0) === "1", message: TEXT[name] } : null;
  }
  var appliedSeen = {};
  function appliedOf(c) {
    if (!appliedSeen[c]) {
      var kept = objectAt(KEYS.applied)[c];
      var list = Array.isArray(kept) ? kept.filter(function (k) { return typeof k === "string"; }) : [];
      var answers = new Map();
      list.forEach(function (entry) {
        var at = entry.indexOf(OUTCOME_SEP);
        answers.set(at === -1 ? entry : entry.slice(0, at), at === -1 ? "" : entry.slice(at + 1));
      });
      appliedSeen[c] = { list: list, answers: answers };
    }
    return appliedSeen[c];
  }
  // The answer of an applied command (null when its answer was not kept), else undefined.
  function appliedAnswer(c, cmd, key) {
    var seen = appliedOf(c);
    var t = seen.answers.has(key) ? seen.answers.get(key) : seen.answers.has(legacyKey(cmd)) ? seen.answers.get(legacyKey(cmd)) : undefined;
    return t === undefined ? undefined : outcomeOf(t);
  }
  function markApplied(c, key, result) {
    var seen = appliedOf(c);
    if (seen.answers.has(key)) return;
    var t = outcomeText(result);
    seen.answers.set(key, t);
    seen.list.push(t ? key + OUTCOME_SEP + t : key);
  }
  function keepApplied(c) {
    var all = objectAt(KEYS.applied);
    all[c] = appliedOf(c).list;
    writeJson("localStorage", KEYS.applied, all);
  }
  function nextTurn() { return new Promise(function (resolve) { global.setTimeout(resolve, 0); }); }

  function numberingRestarted(c) {
    setCursor(c, 0);
    state.restartedAt = now();
    state.rereading = true;
    setStatus(TEXT.restarted(clock(state.restartedAt)));
    renderRestart();
  }
  // The service answers normally again: the poll after the re-read clears the line.
  function numberingSettled() {
    if (state.rereading) { state.rereading = false; return; }
    if (!state.restartedAt) return;
    var shown = TEXT.restarted(clock(state.restartedAt));
    state.restartedAt = 0;
    renderRestart();
    if (state.statusText === shown) setStatus(TEXT.linked);
  }
  function renderRestart() {
    var line = state.card ? state.card.querySelector(".kavel-cloud-restart") : null;
    if (!line) return;
    line.hidden = !state.restartedAt;
    line.textContent = state.restartedAt ? TEXT.restarted(clock(state.restartedAt)) : "";
  }

  // The answers to the service go one at a time apart from the poll: applying commands
  // never waits on the service. The answers of the latest poll take turns with those left
  // from earlier polls, so a command applied now is answered within a turn or two however
  // many wait; repeats (a page served again) go last. An answer the service did not take is
  // sent again from the next poll (at most LIMITS.unreported of them).
  var answers = { older: [], newer: [], repeats: [], newerTurn: true, sending: null };
  function report(result, repeat) {
    (repeat ? answers.repeats : answers.newer).push(result);
    return sendAnswers();
  }
  function nextAnswer() {
    var a = answers;
    var pick = a.newer.length && (a.newerTurn || !a.older.length) ? a.newer : a.older.length ? a.older : a.repeats;
    a.newerTurn = pick !== a.newer;
    return pick.shift();
  }
  function sendAnswers() {
    if (answers.sending) return answers.sending;
    var next = function () {
      var r = nextAnswer();
      if (!r) { answers.sending = null; return null; }
      return service("kavel_cloud_command_result", r).then(function (a) {
        if (!a.ok && a.status !== 400 && state.unreported.length < LIMITS.unreported) state.unreported.push(r);
      }).then(next);
    };
    answers.sending = Promise.resolve().then(next);
    return answers.sending;
  }
  function answersSent() { return answers.sending || Promise.resolve(); }
  // A new poll: what the last one left to answer joins the older answers.
  function reportLeftovers() {
    answers.older = answers.older.concat(answers.newer, state.unreported.splice(0));
    answers.newer = [];
    return sendAnswers();
  }

  function pollControlCommands() {
    if (!canPublish() || state.commandsBusy) return Promise.resolve(0);
    state.commandsBusy = true;
    var c = code();
    var applied = 0;
    var done = function () { state.commandsBusy = false; return applied; };
    reportLeftovers();
    return Promise.resolve().then(function () {
      return service("kavel_cloud_commands", { after: cursorOf(c) });
    }).then(function (a) {
      keyAnswer(a);
      if (!a.ok) { emit("kavel:cloud-control", { online: false, error: errorOf(a) }); return done(); }
      var body = a.body || {};
      var list = (Array.isArray(body.commands) ? body.commands : []).filter(function (x) { return x && seqOf(x.seq) > 0; })
        .sort(function (x, y) { return seqOf(x.seq) - seqOf(y.seq); });
      var last = seqOf(body.lastSeq);
      // Numbered again below the cursor: the service started over. Its commands are read
      // from the first; one already applied is never applied again.
      var restarted = last !== null && last < cursorOf(c);
      if (restarted) numberingRestarted(c);
      else if (last !== null) numberingSettled();
      if (!list.length) {
        if (!restarted && last !== null && last > cursorOf(c)) setCursor(c, last);
        return done();
      }
      // In bounded batches with a turn of the page between them: the applied set is kept and
      // the tournament published once a batch, not once a command.
      var keys = commandKeys(list);
      var runBatch = function (from) {
        var batch = list.slice(from, from + LIMITS.commandBatch);
        state.batchChanged = false;
        return batch.reduce(function (chain, cmd, i) {
          return chain.then(function () {
            var seq = seqOf(cmd.seq);
            var key = keys[from + i];
            if (seq <= cursorOf(c) || code() !== c) return null;
            // Applied before (a page served again): not applied twice, answered as it was.
            var before = appliedAnswer(c, cmd, key);
            if (before !== undefined) {
              setCursor(c, seq);
              var was = before || { ok: true, message: TEXT.applied };
              report({ seq: seq, ok: was.ok, message: cut(was.message) }, true);
              return null;
            }
            return applyCommand(cmd).then(function (r) {
              var result = { seq: seq, ok: !!r.ok, message: cut(r.message) };
              markApplied(c, key, result);
              setCursor(c, seq);
              applied++;
              report(result, false);
              return null;
            });
          });
        }, Promise.resolve()).then(function () {
          keepApplied(c);
          if (state.batchChanged && code() === c) publishTournament(true);
          state.batchChanged = false;
          var next = from + LIMITS.commandBatch;
          return next < list.length && code() === c ? nextTurn().then(function () { return runBatch(next); }) : null;
        });
      };
      return runBatch(0).then(done, function () { keepApplied(c); return done(); });
    });
  }

  // ---------------------------------------------------------------- the card

  function field(label, input) {
    var f = el("label", "kavel-cloud-field");
    f.appendChild(el("span", "", label));
    f.appendChild(input);
    return f;
  }
  function input(type, value, cls) {
    var i = el("input", cls);
    i.type = type;
    i.value = value;
    i.autocomplete = "off";
    return i;
  }

  function renderForm(body) {
    var defaultBase = text(global.localStorage.getItem(KEYS.base)) || text(state.status && state.status.defaultBaseUrl);
    var base = input("url", defaultBase, "kavel-cloud-base");
    var name = input("text", TEXT.defaultEventName, "kavel-cloud-name");
    name.maxLength = 120;
    var key = input("password", "", "kavel-cloud-key");
    var form = el("div", "kavel-cloud-form");
    form.appendChild(field(TEXT.formBase, base));
    form.appendChild(field(TEXT.formName, name));
    form.appendChild(field(TEXT.formKey, key));
    form.appendChild(el("p", "kavel-cloud-help", TEXT.keyNote));
    var go = button(TEXT.start, "kavel-cloud-start", function () {
      go.disabled = true;
      var typed = key.value;
      createEvent(name.value, typed, base.value).then(function (r) {
        key.value = "";
        go.disabled = false;
        if (!r.ok) { setStatus(r.error); say(r.error); }
      });
    });
    form.appendChild(go);
    body.appendChild(form);
  }

  function copyText(t) {
    var nav = global.navigator;
    if (nav && nav.clipboard && typeof nav.clipboard.writeText === "function") return nav.clipboard.writeText(t).then(function () { return true; }, function () { return false; });
    return Promise.resolve(false);
  }

  function accessAction(then) {
    return stationAccessText().then(function (r) {
      if (!r.ok) { say(r.error); return null; }
      return then(r.text);
    });
  }
  function openStation() {
    return accessAction(function (t) {
      try { global.sessionStorage.setItem(KEYS.prefill, t); } catch (e) { /* the page still opens */ }
      if (typeof global.kavelNavigate === "function") global.kavelNavigate("multi-pc.html");
      else global.location.href = "multi-pc.html";
      return t;
    });
  }

  function renderLinked(body) {
    var r = record() || {};
    var s = state.status || {};
    var head = el("div", "kavel-cloud-code");
    head.appendChild(el("span", "", TEXT.codeLabel));
    head.appendChild(el("strong", "kavel-cloud-code-value", code()));
    body.appendChild(head);
    var actions = el("div", "kavel-cloud-actions");
    actions.appendChild(button(TEXT.syncNow, "kavel-cloud-sync", function () { publishTournament(true); }));
    actions.appendChild(button(TEXT.unlink, "kavel-cloud-unlink", function () { ask(TEXT.unlinkAsk).then(function (y) { if (y) unlink(); }); }));
    body.appendChild(actions);
    // kept for the service's pages, not shown
    var hidden = el("div", "kavel-cloud-public");
    hidden.hidden = true;
    hidden.setAttribute("data-public-url", text(r.publicUrl));
    body.appendChild(hidden);

    var panel = el("section", "kavel-cloud-stations-panel");
    panel.appendChild(el("h3", "", TEXT.stationsTitle));
    panel.appendChild(el("div", "kavel-cloud-key-state", s.hasStationToken ? TEXT.keyActive(Number(s.stationKeyVersion) || 0) : TEXT.keyMissing));
    panel.appendChild(el("div", "kavel-cloud-access", "KAVELPC:" + code() + ":" + (s.stationKeyPrefix ? text(s.stationKeyPrefix) + "…" : "")));
    var keys = el("div", "kavel-cloud-actions");
    keys.appendChild(button(TEXT.rotate, "kavel-cloud-rotate", function () {
      var go = state.status && state.status.hasStationToken ? ask(TEXT.rotateAsk) : Promise.resolve(true);
      go.then(function (y) { if (y) rotateStationKey().then(function (x) { if (!x.ok) say(x.error); }); });
    }));
    keys.appendChild(button(TEXT.copyAccess, "kavel-cloud-copy", function () {
      accessAction(function (t) { return copyText(t).then(function () { setStatus(TEXT.copied); }); });
    }));
    keys.appendChild(button(TEXT.openStation, "kavel-cloud-open-station", openStation));
    panel.appendChild(keys);
    var restart = el("p", "kavel-cloud-restart");
    restart.hidden = true;
    panel.appendChild(restart);
    panel.appendChild(el("div", "kavel-cloud-stations"));
    panel.appendChild(el("div", "kavel-cloud-proposals"));
    panel.appendChild(el("p", "kavel-cloud-help", TEXT.note));
    body.appendChild(panel);
  }

  function renderStations() {
    var box = state.card ? state.card.querySelector(".kavel-cloud-stations") : null;
    if (!box) return 0;
    clear(box);
    var list = state.stations;
    var online = list.filter(function (s) { return s.online === true; }).length;
    box.appendChild(el("div", "kavel-cloud-stations-count", TEXT.stationsCount(online, list.length)));
    if (!list.length) { box.appendChild(el("p", "kavel-cloud-empty", TEXT.noStations)); return 0; }
    list.slice(0, LIMITS.stationsShown).forEach(function (s) {
      var row = el("div", "kavel-cloud-station" + (s.online === true ? " is-online" : ""));
      row.setAttribute("data-station-id", text(s.stationId));
      var role = upper(s.role);
      row.appendChild(el("strong", "kavel-cloud-station-name", text(s.name)));
      row.appendChild(el("span", "kavel-cloud-station-role", TEXT.roles[role] || role));
      row.appendChild(el("span", "kavel-cloud-station-online", s.online === true ? TEXT.online : TEXT.offlineMark));
      if (s.assignment) row.appendChild(el("span", "kavel-cloud-station-assignment", text(s.assignment.matchId) + " · " + text(s.assignment.status)));
      if (approvedRole(s.stationId)) row.appendChild(button(TEXT.removeRole, "kavel-cloud-role-remove", function () { setApprovedRole(s.stationId, ""); }));
      else if (role) row.appendChild(button(TEXT.approveRole(role), "kavel-cloud-role-approve", function () { setApprovedRole(s.stationId, role); }));
      if (role === "TATAMI" && isBusy(s)) row.appendChild(button(TEXT.cancel, "kavel-cloud-cancel", function () { cancelAssignment(s); }));
      box.appendChild(row);
    });
    return list.length;
  }

  // At the top of the phone weigh-in area once the tab shell built it, else of the registration
  // column. Once the roll's phone dialog holds that area, the card stays in the competitors tab,
  // at the top of its list column.
  function mountCard() {
    var card = state.card;
    var phone = doc.getElementById("kavel-v15-phone");
    var dialog = doc.getElementById("v29-modal-movil");
    var inDialog = !!(phone && dialog && dialog.contains(phone));
    var target = inDialog ? doc.getElementById("panel-atletas") : phone || doc.getElementById("panel-registro");
    if (!card || !target) return false;
    if (card.parentNode !== target || target.firstChild !== card) target.insertBefore(card, target.firstChild);
    return inDialog;
  }
  function mountSoon(tries) {
    if (mountCard() || tries <= 0) return;
    global.setTimeout(function () { mountSoon(tries - 1); }, TIMING.mountRetryMs);
  }

  function renderCard() {
    var card = state.card;
    if (!card) return null;
    var body = card.querySelector(".kavel-cloud-body");
    clear(body);
    if (linked()) renderLinked(body); else renderForm(body);
    setStatus(state.statusText);
    renderRestart();
    renderStations();
    renderTatamiResults();
    return card;
  }

  function buildCard() {
    var card = el("section", "kavel-cloud-card kavel-multitatami-card");
    card.id = "kavel-cloud-card";
    card.setAttribute("data-kavel-multitatami", "card");
    card.appendChild(el("h2", "kavel-cloud-title", TEXT.title));
    card.appendChild(el("p", "kavel-cloud-intro", TEXT.intro));
    card.appendChild(el("div", "kavel-cloud-status", state.statusText));
    card.appendChild(el("div", "kavel-cloud-body"));
    state.card = card;
    mountSoon(TIMING.mountTries);
    renderCard();
    return card;
  }

  // ---------------------------------------------------------------- start

  function onLinked() {
    setStatus(TEXT.linked);
    renderCard();
    global.setTimeout(function () { publishTournament(true); }, TIMING.linkedPublishMs);
    global.setTimeout(loadStations, TIMING.linkedStationsMs);
  }

  function showCard() {
    mountCard();
    if (typeof global.KavelV15SetTournamentTab === "function") global.KavelV15SetTournamentTab("competitors");
    if (state.card && typeof state.card.scrollIntoView === "function") state.card.scrollIntoView({ block: "start" });
  }

  // Another window changed the tournament: one forced publish for a burst of writes.
  var storageTimer = null;
  function onStorage() {
    if (storageTimer) return;
    storageTimer = global.setTimeout(function () { storageTimer = null; publishTournament(true); }, TIMING.storageCoalesceMs);
  }

  function startTournament() {
    buildCard();
    reconcile().then(function () {
      if (linked()) onLinked();
      else { setStatus(TEXT.noEvent); renderCard(); }
      if (/[?&]multiTatami=1(&|$)/.test(text(global.location.search))) global.setTimeout(showCard, TIMING.mountRetryMs);
    });
    global.setInterval(function () { mountCard(); publishTournament(false); }, TIMING.tournamentEveryMs);
    global.setTimeout(function () {
      pollControlCommands();
      global.setInterval(pollControlCommands, TIMING.commandsEveryMs);
    }, TIMING.commandsFirstMs);
    global.setTimeout(function () {
      loadStations();
      global.setInterval(loadStations, TIMING.stationsEveryMs);
    }, TIMING.stationsFirstMs);
    global.addEventListener("storage", onStorage);
  }

  function startCombat() {
    var n = native();
    if (!n) return;
    n.listen("kavel:match-state", function (payload) { publishCombat(payload, false); });
    reconcile().then(function () {
      if (!canPublish()) return null;
      return command("kavel_get_state", {}).then(function (s) { return publishCombat(s, true); }, function () { return null; });
    });
  }

  function start() {
    if (state.started) return;
    state.started = true;
    var page = text(global.location.pathname).split("/").pop();
    state.page = page;
    if (page === "torneo.html") startTournament();
    else if (page === "combate.html") startCombat();
    else reconcile();
  }

  global.KavelCloud = {
    version: VERSION, TEXT: TEXT, KEYS: KEYS, TIMING: TIMING,
    eventConfig: eventConfig, tournamentSnapshot: tournamentSnapshot, sanitizeCombat: sanitizeCombat,
    publishPatch: publishPatch, publishTournament: publishTournament, publishCombat: publishCombat,
    createEvent: createEvent, rotateStationKey: rotateStationKey, stationAccessText: stationAccessText,
    loadStations: loadStations, assignTatamiMatch: assignTatamiMatch, renderTatamiResults: renderTatamiResults,
    pollControlCommands: pollControlCommands, answersSent: answersSent, unlink: unlink,
    approveResult: approveResult, rejectResult: rejectResult, applyCommand: applyCommand, refresh: reconcile
  };
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", start);
  else start();
})(window);
