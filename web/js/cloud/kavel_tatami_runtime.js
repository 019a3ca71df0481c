// Station fight runtime: the result of a fight opened from the tatami station
// goes into a small outbox and is delivered to the main PC through the
// backend's station commands; the result dialog shows its fate.
(function (global) {
  'use strict';
  var doc = global.document;

  var VERSION = '1.7.0-beta.1';

  var KEYS = {
    station: KAVEL_STORAGE_KEYS.multipcStationV160,
    context: KAVEL_STORAGE_KEYS.tatamiAssignmentContextV170,
    outbox: KAVEL_STORAGE_KEYS.tatamiResultOutboxV170
  };

  var TEXTS = {
    notStation: 'Esta PC no está conectada como estación TATAMI: el resultado no se envió a la PC principal.',
    noContext: 'No hay un combate abierto desde la estación Tatami.',
    badSide: 'El ganador debe ser rojo o azul.',
    otherFight: 'El combate no coincide con la asignación de esta estación.',
    correction: 'Resultado corregido: la PC principal debe rechazar la propuesta anterior y reasignar el cruce.',
    back: '🥋 VOLVER A ESTACIÓN TATAMI',
    retry: '☁ REINTENTAR / ACTUALIZAR',
    accepted: '✓ RESULTADO APROBADO POR PC PRINCIPAL',
    rejected: '⚠ RESULTADO RECHAZADO · VOLVÉ A LA ESTACIÓN',
    cancelled: 'ASIGNACIÓN CANCELADA POR PC PRINCIPAL',
    received: '✓ RESULTADO RECIBIDO · ESPERANDO APROBACIÓN',
    cloudQueued: '☁ RESULTADO EN CLOUD · ESPERANDO PC PRINCIPAL',
    localQueue: 'SIN INTERNET · RESULTADO GUARDADO EN ESTA PC',
    // The same, when the service answered: the station's key refused, or the service failing.
    refusedQueue: 'CLAVE RECHAZADA · RESULTADO GUARDADO EN ESTA PC · PEGÁ EL NUEVO ACCESO EN LA ESTACIÓN',
    failedQueue: 'FALLA DEL SERVICIO · RESULTADO GUARDADO EN ESTA PC',
    // The service answered with a redirect, which is not followed: its address is to check.
    redirectQueue: 'EL SERVICIO REDIRIGIÓ A OTRA DIRECCIÓN · RESULTADO GUARDADO EN ESTA PC · REVISÁ LA DIRECCIÓN DEL SERVICIO',
    // The service was reached but its certificate failed the check.
    certificateQueue: 'CERTIFICADO DEL SERVICIO NO VÁLIDO · RESULTADO GUARDADO EN ESTA PC',
    sending: 'ENVIANDO RESULTADO…',
    note: 'Esta PC no avanza la llave. La PC principal debe aprobar el resultado.',
    http: 'HTTP ',
    noBridge: 'KAVEL Native Core no disponible',
    failed: 'Error',
    hong: 'HONG',
    chong: 'CHONG',
    tatami: 'TATAMI'
  };

  var STATUS = {
    queued: 'QUEUED',
    cloudQueued: 'CLOUD_QUEUED',
    received: 'RECEIVED_MAIN',
    rejected: 'REJECTED_MAIN',
    localQueue: 'LOCAL_QUEUE',
    correction: 'CORRECTION_REQUIRED'
  };

  var OUTBOX_LIMIT = 20;
  var CLOSED_ERRORS = ['ASSIGNMENT_CLOSED', 'RESULT_ALREADY_SUBMITTED'];
  var LOCAL_FIELDS = ['queuedAt', 'delivered', 'commandAccepted', 'cloudStatus', 'lastError', 'lastAttemptAt', 'mainMessage',
    'assignmentStatus', 'assignmentMessage', 'terminal', 'lastFault'];
  var DECIDED = ['ACCEPTED', 'REJECTED', 'CANCELLED'];
  var COMBAT_FLUSH_MS = 4000;
  var FIRST_FLUSH_MS = 1200;

  function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
  function text(v) { return v === undefined || v === null ? '' : String(v).trim(); }

  function readJson(key) { return global.KavelStorage.json('local', key); }
  function writeJson(key, value) {
    try { global.localStorage.setItem(key, JSON.stringify(value)); return true; } catch (e) {
      console.warn('[KAVEL DORUN] No se pudo guardar ' + key, e);
      return false;
    }
  }

  function uuid() {
    var c = global.crypto;
    if (c && typeof c.randomUUID === 'function') return c.randomUUID();
    var b = new Array(16);
    for (var i = 0; i < 16; i += 1) b[i] = Math.floor(Math.random() * 256);
    if (c && typeof c.getRandomValues === 'function') b = Array.prototype.slice.call(c.getRandomValues(new Uint8Array(16)));
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    var h = b.map(function (x) { return (x + 0x100).toString(16).slice(1); }).join('');
    return h.slice(0, 8) + '-' + h.slice(8, 12) + '-' + h.slice(12, 16) + '-' + h.slice(16, 20) + '-' + h.slice(20);
  }

  // A station command as a service answer {ok, status, error, body}; never rejects.
  function stationCall(command, args) {
    var N = global.KavelNative;
    var fail = function (e) {
      var msg = e && e.message ? e.message : e;
      return { ok: false, status: 0, error: text(msg) || TEXTS.failed, body: null };
    };
    if (!N || typeof N.invoke !== 'function') return Promise.resolve(fail(TEXTS.noBridge));
    var p;
    try { p = Promise.resolve(N.invoke(command, args || {})); } catch (e) { return Promise.resolve(fail(e)); }
    return p.then(function (a) {
      if (!isObject(a) || typeof a.ok !== 'boolean') return { ok: true, status: 0, error: '', body: a === undefined ? null : a };
      var status = Number(a.status) || 0;
      var error = a.ok ? '' : text(a.error) || (status ? TEXTS.http + status : TEXTS.failed);
      return { ok: a.ok, status: status, error: error, body: a.body === undefined ? null : a.body, certificate: a.certificate === true };
    }, fail);
  }

  // What kind of failure an answer is: '' (none), 'offline' (no answer came), 'certificate'
  // (the service's certificate failed the check), 'refused' (the station's key: 401, 403),
  // 'malformed' (a 2xx that is not the service's answer) or 'failed' (any other refusal or
  // fault of the service).
  function faultOf(a) {
    if (!a || a.ok) return '';
    var status = Number(a.status) || 0;
    if (!status) return a.certificate === true ? 'certificate' : 'offline';
    if (status === 401 || status === 403) return 'refused';
    if (status >= 300 && status < 400) return 'redirect';
    return status >= 200 && status < 300 ? 'malformed' : 'failed';
  }

  function station() {
    var s = readJson(KEYS.station);
    return isObject(s) ? s : null;
  }
  function context() {
    var c = readJson(KEYS.context);
    return isObject(c) && isObject(c.assignment) ? c : null;
  }
  function outbox() {
    var list = readJson(KEYS.outbox);
    return Array.isArray(list) ? list.filter(isObject) : [];
  }
  function saveOutbox(list) { return writeJson(KEYS.outbox, list.slice(-OUTBOX_LIMIT)); }

  // Patches the stored row of that actionId (re-read, so other changes stay).
  function updateRow(actionId, patch) {
    var list = outbox();
    var row = null;
    list.forEach(function (x) { if (x.actionId === actionId) { Object.assign(x, patch); row = x; } });
    saveOutbox(list);
    return row;
  }

  function sameAssignment(row, eventCode, assignmentId) {
    return row.eventCode === eventCode && row.assignmentId === assignmentId;
  }

  function rec() { return isObject(global.r) ? global.r : {}; }

  function active() { return rec().multiTatamiRemote === true; }

  // The newest row of the assignment opened from the station.
  function currentRow() {
    var c = context();
    if (!c) return null;
    var list = outbox();
    for (var i = list.length - 1; i >= 0; i -= 1) {
      if (sameAssignment(list[i], c.eventCode, c.assignment.assignmentId)) return list[i];
    }
    return null;
  }

  function isPending(row) {
    return !row.delivered && !row.terminal && row.cloudStatus !== STATUS.correction;
  }

  // Rows of this event still to send (also the count the station page shows).
  function pendingRows(eventCode) {
    return outbox().filter(function (row) { return row.eventCode === eventCode && isPending(row); });
  }

  // Drops every stored row of one assignment (a rejected fight opened again).
  function dropAssignment(eventCode, assignmentId) {
    saveOutbox(outbox().filter(function (row) { return !sameAssignment(row, eventCode, assignmentId); }));
  }

  // Keeps the assignment's state and message on its rows.
  function applyAssignment(eventCode, assignment) {
    if (!isObject(assignment) || !assignment.assignmentId) return;
    var list = outbox();
    var changed = false;
    list.forEach(function (row) {
      if (!sameAssignment(row, eventCode, assignment.assignmentId)) return;
      row.assignmentStatus = text(assignment.status);
      row.assignmentMessage = text(assignment.statusMessage);
      changed = true;
    });
    if (changed) saveOutbox(list);
  }

  function counter(side, key) {
    var c = global.combate && global.combate[side];
    return Math.max(0, Number(c && c[key]) || 0);
  }

  function finishReason() {
    var C = global.KavelNativeCombat;
    var s = C && typeof C.lastState === 'function' ? C.lastState() : null;
    return s && s.finishReason ? text(s.finishReason) : '';
  }

  function buildRow(st, c, side, reason) {
    var m = rec();
    var winner = side === 'rojo' ? m.idRojo : m.idAzul;
    return {
      action: 'TATAMI_RESULT',
      eventCode: st.code,
      tournamentId: m.tournamentId === undefined ? null : m.tournamentId,
      redId: m.idRojo === undefined ? null : m.idRojo,
      blueId: m.idAzul === undefined ? null : m.idAzul,
      redName: text(m.nombreRojo) || TEXTS.hong,
      blueName: text(m.nombreAzul) || TEXTS.chong,
      category: text(m.categoria),
      bracketSlots: m.bracketSlots === undefined ? null : m.bracketSlots,
      actionId: uuid(),
      stationId: text(st.stationId),
      stationName: text(st.name) || TEXTS.tatami,
      role: 'TATAMI',
      assignmentId: c.assignment.assignmentId,
      matchId: m.matchId === undefined ? null : m.matchId,
      keyLlave: m.keyLlave === undefined ? null : m.keyLlave,
      winnerId: winner === undefined ? null : winner,
      winnerSide: side,
      reason: reason,
      scoreRed: counter('rojo', 'puntos'),
      scoreBlue: counter('azul', 'puntos'),
      roundsRed: counter('rojo', 'roundsGanados'),
      roundsBlue: counter('azul', 'roundsGanados'),
      gamjeomRed: counter('rojo', 'gamjeoms'),
      gamjeomBlue: counter('azul', 'gamjeoms'),
      finishedAt: new Date().toISOString(),
      queuedAt: new Date().toISOString(),
      delivered: false,
      commandAccepted: false,
      cloudStatus: STATUS.queued,
      lastError: '',
      lastAttemptAt: null,
      mainMessage: '',
      assignmentStatus: text(c.assignment.status),
      assignmentMessage: text(c.assignment.statusMessage),
      terminal: false
    };
  }

  var lastRefusal = '';

  // Queues the result of the station fight and flushes. Answers {ok, error?, row?, correction?}.
  function submitResult(winnerSide, options) {
    var reason = typeof options === 'string' ? options : text(isObject(options) ? options.reason : '');
    var refuse = function (msg) { lastRefusal = msg; refresh(); return { ok: false, error: msg }; };
    var st = station();
    if (!st || st.role !== 'TATAMI' || !text(st.code)) return refuse(TEXTS.notStation);
    var c = context();
    if (!c || !c.assignment.assignmentId) return refuse(TEXTS.noContext);
    if (winnerSide !== 'rojo' && winnerSide !== 'azul') return refuse(TEXTS.badSide);
    var m = rec();
    if (m.tatamiEventCode !== st.code || (c.eventCode && c.eventCode !== st.code) ||
      m.tatamiAssignmentId !== c.assignment.assignmentId) return refuse(TEXTS.otherFight);
    lastRefusal = '';
    var existing = null;
    outbox().forEach(function (row) { if (sameAssignment(row, st.code, c.assignment.assignmentId)) existing = row; });
    if (existing) {
      if (existing.winnerSide !== winnerSide) {
        var marked = updateRow(existing.actionId, { cloudStatus: STATUS.correction, lastError: TEXTS.correction });
        refresh();
        return { ok: false, correction: true, error: TEXTS.correction, row: marked };
      }
      flush();
      return { ok: true, row: existing };
    }
    var row = buildRow(st, c, winnerSide, reason || finishReason());
    var list = outbox();
    list.push(row);
    saveOutbox(list);
    refresh();
    flush();
    return { ok: true, row: row };
  }

  function sendable(row) {
    var out = {};
    Object.keys(row).forEach(function (k) { if (LOCAL_FIELDS.indexOf(k) === -1) out[k] = row[k]; });
    return out;
  }

  function heartbeat(eventCode) {
    return stationCall('kavel_station_heartbeat', {}).then(function (a) {
      if (a.ok && isObject(a.body)) applyAssignment(eventCode, a.body.assignment);
      return a;
    });
  }

  // One row: the station action, then what its answer means for the row.
  function sendRow(row) {
    return stationCall('kavel_station_action', { row: sendable(row) }).then(function (a) {
      var patch = { lastAttemptAt: new Date().toISOString() };
      var stop = false;
      if (a.ok) {
        var result = isObject(a.body) && isObject(a.body.result) ? a.body.result : null;
        patch.commandAccepted = true;
        patch.lastError = '';
        if (result) {
          patch.delivered = result.ok === true;
          patch.mainMessage = text(result.message);
          patch.cloudStatus = result.ok === true ? STATUS.received : STATUS.rejected;
          if (result.ok !== true) patch.terminal = true;
        } else {
          patch.cloudStatus = STATUS.cloudQueued;
        }
      } else if (a.status === 409 && CLOSED_ERRORS.indexOf(a.error) !== -1) {
        patch.terminal = true;
        patch.lastError = a.error;
      } else {
        patch.cloudStatus = STATUS.localQueue;
        patch.lastError = a.error;
        patch.lastFault = faultOf(a);
        stop = true;
      }
      // A correction asked for while this send was on its way stays asked for.
      var now = outbox().filter(function (r) { return r.actionId === row.actionId; })[0];
      if (now && now.cloudStatus === STATUS.correction) { delete patch.cloudStatus; delete patch.lastError; }
      updateRow(row.actionId, patch);
      return stop;
    });
  }

  var flushing = null;

  // Sends, in order, the rows of the current event still to deliver; a failure
  // stops the round. options.heartbeat (default true): a heartbeat after each row,
  // and one at the end when nothing was sent and the fight awaits a decision.
  function flush(options) {
    if (flushing) return Promise.resolve({ skipped: true, sent: 0, stopped: false });
    var withHeartbeat = !(isObject(options) && options.heartbeat === false);
    var st = station();
    if (!st || !text(st.code)) return Promise.resolve({ skipped: false, sent: 0, stopped: false });
    var code = st.code;
    var rows = pendingRows(code);
    var sent = 0;
    var stopped = false;
    var run = rows.reduce(function (p, row) {
      return p.then(function () {
        if (stopped) return null;
        sent += 1;
        return sendRow(row).then(function (stop) {
          stopped = stop;
          return withHeartbeat ? heartbeat(code) : null;
        }).then(refresh);
      });
    }, Promise.resolve()).then(function () {
      var cur = currentRow();
      if (withHeartbeat && !sent && cur && DECIDED.indexOf(cur.assignmentStatus) === -1) return heartbeat(code);
      return null;
    });
    flushing = run.then(function () {
      flushing = null;
      refresh();
      return { skipped: false, sent: sent, stopped: stopped };
    }, function (e) {
      flushing = null;
      console.warn('[KAVEL DORUN] Envío Tatami', e);
      return { skipped: false, sent: sent, stopped: true };
    });
    return flushing;
  }

  // The post-fight state line for a row (or the refusal when none).
  function stateText(row) {
    if (!row) return lastRefusal || TEXTS.sending;
    if (row.cloudStatus === STATUS.correction) return TEXTS.correction;
    if (row.assignmentStatus === 'ACCEPTED') return TEXTS.accepted;
    if (row.assignmentStatus === 'CANCELLED') return TEXTS.cancelled;
    if (row.assignmentStatus === 'REJECTED' || row.cloudStatus === STATUS.rejected) return TEXTS.rejected;
    if (row.terminal) return row.lastError || TEXTS.received;
    if (row.cloudStatus === STATUS.received) return TEXTS.received;
    if (row.cloudStatus === STATUS.cloudQueued) return TEXTS.cloudQueued;
    if (row.cloudStatus === STATUS.localQueue) {
      if (row.lastFault === 'refused') return TEXTS.refusedQueue;
      if (row.lastFault === 'certificate') return TEXTS.certificateQueue;
      if (row.lastFault === 'redirect') return TEXTS.redirectQueue;
      return row.lastFault === 'failed' || row.lastFault === 'malformed' ? TEXTS.failedQueue : TEXTS.localQueue;
    }
    return TEXTS.sending;
  }

  function serviceMessage(row) {
    if (!row) return '';
    return text(row.assignmentMessage) || text(row.mainMessage) || (row.cloudStatus === STATUS.correction ? '' : text(row.lastError));
  }

  function go(url) {
    if (typeof global.kavelNavigate === 'function') global.kavelNavigate(url); else global.location.href = url;
  }

  function backToStation() {
    if (typeof global.kavelCleanupCombatState === 'function') global.kavelCleanupCombatState({ preservarSetup: false });
    go('multi-pc.html?from=tatami&t=' + Date.now());
  }

  function el(tag, cls, content) {
    var e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (content !== undefined) e.textContent = content;
    return e;
  }

  function removePanel() {
    var old = doc.getElementById('kavel-tatami-postfight');
    if (old && old.parentNode) old.parentNode.removeChild(old);
  }

  // The station's post-fight panel in the result dialog, in place of its own actions.
  function renderPostfight() {
    var modal = doc.getElementById('modal-round');
    if (!modal) return null;
    var bar = doc.getElementById('kavel-postfight-actions');
    if (bar && bar.parentNode) bar.parentNode.removeChild(bar);
    removePanel();
    var row = currentRow();
    var panel = el('div', 'kavel-postfight-actions kavel-tatami-postfight');
    panel.id = 'kavel-tatami-postfight';
    var buttons = el('div', 'kavel-postfight-row');
    var back = el('button', 'kavel-postfight-btn kavel-tatami-back', TEXTS.back);
    back.type = 'button';
    back.addEventListener('click', backToStation);
    var retry = el('button', 'kavel-postfight-btn kavel-tatami-retry', TEXTS.retry);
    retry.type = 'button';
    retry.addEventListener('click', function () { flush(); });
    buttons.appendChild(back);
    buttons.appendChild(retry);
    panel.appendChild(buttons);
    panel.appendChild(el('div', 'kavel-tatami-state', stateText(row)));
    panel.appendChild(el('div', 'kavel-postfight-status kavel-tatami-note', TEXTS.note));
    var msg = serviceMessage(row);
    if (msg) panel.appendChild(el('div', 'kavel-tatami-message', msg));
    var action = doc.getElementById('btn-modal-accion');
    if (action) action.style.display = 'none';
    (modal.querySelector('.modal-contenido') || modal).appendChild(panel);
    return panel;
  }

  function refresh() {
    if (doc && doc.getElementById('kavel-tatami-postfight')) renderPostfight();
  }

  // The combat page's post-fight layer shows the station panel on a station fight.
  function installPostfight() {
    var PF = global.KavelPostFight;
    if (!PF || PF.__kavelTatami) return;
    var render = PF.renderActions;
    var remove = PF.removeActions;
    PF.renderActions = function () {
      return active() ? renderPostfight() : render.apply(PF, arguments);
    };
    PF.removeActions = function () {
      removePanel();
      return remove.apply(PF, arguments);
    };
    PF.__kavelTatami = true;
  }

  function startCombatLoop() {
    global.setInterval(function () { flush(); }, COMBAT_FLUSH_MS);
    global.setTimeout(function () { flush(); }, FIRST_FLUSH_MS);
    global.addEventListener('online', function () { flush(); });
  }

  global.KavelTatami = {
    version: VERSION,
    TEXTS: TEXTS,
    STATUS: STATUS,
    KEYS: KEYS,
    active: active,
    submitResult: submitResult,
    flush: flush,
    renderPostfight: renderPostfight,
    currentRow: currentRow,
    stateText: stateText,
    stationCall: stationCall,
    faultOf: faultOf,
    station: station,
    pendingRows: pendingRows,
    dropAssignment: dropAssignment,
    applyAssignment: applyAssignment,
    uuid: uuid
  };

  installPostfight();
  if (active()) startCombatLoop();
})(window);
