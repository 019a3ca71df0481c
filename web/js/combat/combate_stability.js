// Protection of a running fight: the operator history with its undo, the page
// autosave, judges or operator-only control, the judge safety monitor, the
// recovery dialog and the alert line. Works on the page mirror and on commands.
(function (global) {
  'use strict';
  var doc = global.document;

  var TEXTS = {
    noJudges: '0 JUECES · RELOJ PAUSADO · TECLADO / MOUSE DISPONIBLE',
    missingJudge: 'COMBATE PAUSADO: FALTA UN JUEZ REQUERIDO',
    conflict: 'UN MISMO MANDO APARECÍA COMO J1 Y J2. J2 FUE DESASIGNADO POR SEGURIDAD',
    safetyRefreshed: 'ESTADO DE MANDOS ACTUALIZADO',
    manualOn: 'MODO OPERADOR ACTIVO: USE PC / MOUSE / TECLADO',
    judgesOn: 'MODO CON MANDOS ACTIVO',
    manualButton: '🖱 MODO OPERADOR',
    manualTip: 'Modo operador manual activo: mouse y teclado',
    judgesButton: '🎮 MANDOS / JUECES',
    judgesTip: 'Abrir comprobación y asignación de mandos',
    undoNotAvailable: 'DESHACER NO DISPONIBLE: ESE CAMBIO SE CORRIGE CON ↶ CORREGIR ÚLTIMO ROUND',
    undoFailed: 'ERROR: EL MOTOR NO ACEPTÓ DESHACER',
    undone: 'DESHECHO: ',
    savedPrefix: 'Guardado: '
  };

  var KEYS = {
    autosave: KAVEL_STORAGE_KEYS.combatAutosaveV14,
    history: KAVEL_STORAGE_KEYS.combatHistoryV14,
    mode: KAVEL_STORAGE_KEYS.combatControlModeV14
  };

  var LIMITS = { history: 40, autosaveMs: 180, historyMs: 220, monitorMs: 750, forcedAutosaveMs: 4000, alertMs: 2200, presenceMs: global.KAVEL_APP.presenceMaxAgeMs };

  // Operator functions and the history label of each call.
  var WRAPPED = {
    cambiarPuntosDirecto: function (a) {
      var n = Number(a[1]) || 0;
      return String(a[0] || '').toUpperCase() + ' ' + (n > 0 ? '+' : '') + n + ' ' + (a[2] || 'AJUSTE');
    },
    cambiarFalta: function (a) { return String(a[0] || '').toUpperCase() + ' ' + (Number(a[1]) > 0 ? '+ GAM-JEOM' : '- GAM-JEOM'); },
    modificarTiempo: function (a) { var s = Number(a[0]) || 0; return 'AJUSTE DE TIEMPO ' + (s > 0 ? '+' : '') + s + 's'; },
    iniciarKyeShi: function () { return 'INICIO / FIN DE TIEMPO MÉDICO'; },
    avanzarSiguientePaso: function () { return 'AVANCE DE ROUND'; },
    procesarFinRound: function () { return 'FIN DE ROUND'; },
    iniciarGoldenRound: function () { return 'INICIO DE PUNTO DE ORO'; },
    asignarGanadorManual: function () { return 'GANADOR POR DECISIÓN'; },
    asignarGanadorPorDecreto: function () { return 'GANADOR POR DECRETO'; },
    controlarTiempo: function () { return global.corriendo ? 'PAUSA' : 'INICIO DEL CRONÓMETRO'; }
  };

  function native() { var N = global.KavelNative; return N && N.available ? N : null; }
  function copy(v) { return v === undefined ? undefined : JSON.parse(JSON.stringify(v)); }
  function readLocal(key) { return global.KavelStorage.json('local', key); }
  function writeLocal(key, value) { return global.KavelStorage.setJson('local', key, value); }
  function removeLocal(key) { global.KavelStorage.remove('local', key); }
  function record() { return typeof global.r === 'object' && global.r ? global.r : {}; }
  function config() { return typeof global.configPelea === 'object' && global.configPelea ? global.configPelea : {}; }

  // ---------------------------------------------------------------- fight identity

  // Which fight a stored snapshot belongs to, without the page: a text of the fight's
  // identity fields (the record of this window for `matches`).
  var FightIdentity = (function () {
    function norm(v) { return String(v === null || v === undefined ? '' : v).replace(/\s+/g, ' ').trim().toUpperCase(); }

    function categoryIdentity(c) {
      if (typeof c === 'string') return norm(c);
      if (!c || typeof c !== 'object') return '';
      if (c.division) return norm(c.division);
      var parts = [c.belt, c.weight, c.age, c.gender];
      if (parts.some(function (p) { return p !== undefined && p !== null && p !== ''; })) return parts.map(norm).join('|');
      return JSON.stringify(c);
    }

    function isFreeMatch(rec) {
      var m = rec || {};
      return String(m.keyLlave || '').toLowerCase() === 'libre' || String(m.matchId || '').indexOf('combate_libre_') === 0 ||
        ['libre', 'armar_pelea'].indexOf(m.matchSource) >= 0 || ['libre', 'armar_pelea'].indexOf(m.origen) >= 0;
    }

    function activeTournamentId() {
      var s = global.KavelTournamentStore;
      try { return s && typeof s.getActiveId === 'function' ? s.getActiveId() : null; } catch (e) { return null; }
    }

    function fingerprint(rec) {
      var m = rec || {};
      var cat = categoryIdentity(m.categoria);
      var fields = isFreeMatch(m)
        ? ['libre', m.nombreRojo || 'HONG', m.clubRojo || m.subtextoRojo || m.academiaRojo, m.nombreAzul || 'CHONG',
          m.clubAzul || m.subtextoAzul || m.academiaAzul, cat, m.paisRojo, m.paisAzul, m.bracketLaunchToken, m.tatamiAssignmentId]
        : [m.tournamentId || activeTournamentId() || 'sin_torneo', m.keyLlave || 'sin_llave', m.matchId || 'sin_match',
          m.idRojo || m.nombreRojo || 'hong', m.idAzul || m.nombreAzul || 'chong', m.bracketLaunchToken, m.tatamiAssignmentId,
          m.tatamiId, m.paisRojo, m.paisAzul, cat];
      return fields.map(norm).join('|');
    }

    function matches(snapshot) {
      if (!snapshot || typeof snapshot !== 'object') return false;
      var mine = fingerprint(record());
      return snapshot.fingerprint === mine || (!!snapshot.match && fingerprint(snapshot.match) === mine);
    }

    return { isFreeMatch: isFreeMatch, fingerprint: fingerprint, matches: matches };
  })();
  var isFreeMatch = FightIdentity.isFreeMatch;
  var fingerprint = FightIdentity.fingerprint;
  var matches = FightIdentity.matches;

  // ---------------------------------------------------------------- snapshots

  function snapshot(reason) {
    return {
      schema: 14, version: '1.4.30', fingerprint: fingerprint(record()), savedAt: new Date().toISOString(), reason: reason,
      match: copy(record()), config: copy(config()), combate: copy(global.combate), colaDeVotos: copy(global.colaDeVotos || []),
      fase: global.fase, roundActual: global.roundActual, tiempoRestante: global.tiempoRestante, corriendo: !!global.corriendo,
      ganadorDelCombate: global.ganadorDelCombate || null, tiempoPeleaGuardado: global.tiempoPeleaGuardado
    };
  }

  function hasActivity(s) {
    if (!s) return false;
    var c = s.combate || {};
    var round = Number((s.config || {}).tiempoRound);
    return !!s.corriendo || Number(s.roundActual) > 1 || !!s.ganadorDelCombate || (s.fase && s.fase !== 'pelea') ||
      (Number.isFinite(round) && Number(s.tiempoRestante) !== round) ||
      [c.rojo || {}, c.azul || {}].some(function (x) { return Number(x.puntos) || Number(x.gamjeoms) || Number(x.roundsGanados); });
  }

  function sameFields(a, b, fields) {
    return !!a && !!b && fields.every(function (f) { return JSON.stringify(a[f]) === JSON.stringify(b[f]); });
  }

  // ---------------------------------------------------------------- history and undo

  var restoring = false;
  var history = [];
  var historyTimer = null;
  // Whether the history changed since it was last written (each write stays in the web
  // view's storage log, so the same history is not written twice).
  var historyUnsaved = false;

  function loadHistory() {
    var stored = readLocal(KEYS.history);
    history = stored && stored.fingerprint === fingerprint(record()) && Array.isArray(stored.entries) ? stored.entries : [];
  }

  function writeHistory() {
    if (historyTimer) { global.clearTimeout(historyTimer); historyTimer = null; }
    // With the backend only the engine's current, undecided match has a history to keep (a
    // decided one is not undone; after the clean-up the engine holds another match).
    if (!historyUnsaved || (native() && (matchDecided() || !history.some(ownEntry)))) return;
    if (writeLocal(KEYS.history, { fingerprint: fingerprint(record()), entries: history })) historyUnsaved = false;
  }

  // With the backend the engine keeps the match and undoes by its commands: the history is
  // written when the page is left, not at every action (each write stays in the web view's
  // storage log). Without it, shortly after the last change.
  function scheduleHistoryWrite() {
    historyUnsaved = true;
    if (historyTimer) global.clearTimeout(historyTimer);
    historyTimer = native() ? null : global.setTimeout(writeHistory, LIMITS.historyMs);
  }

  // With the backend the history belongs to one engine match: the match of the
  // last accepted state, unknown (no undo) before the first one.
  function engineMatchId() {
    var C = global.KavelNativeCombat;
    var s = C && typeof C.lastState === 'function' ? C.lastState() : null;
    return s && s.matchId ? s.matchId : null;
  }

  function ownEntry(entry) {
    return !!entry && (!native() || (!!entry.matchId && entry.matchId === engineMatchId()));
  }

  // A state of another engine match drops the history of the previous one.
  function onEngineState(state) {
    if (!state || !state.matchId) return;
    var kept = history.filter(function (e) { return e.matchId === state.matchId; });
    if (kept.length !== history.length) {
      history = kept;
      scheduleHistoryWrite();
    }
    refreshUndoButton();
  }

  // A decided match is not undone from the page: its result stands.
  function matchDecided() {
    var C = global.KavelNativeCombat;
    var s = native() && C && typeof C.lastState === 'function' ? C.lastState() : null;
    return !!(s ? s.winner || s.phase === 'finished' : global.ganadorDelCombate);
  }

  function refreshUndoButton() {
    var b = doc.getElementById('kavel-v14-undo');
    var off = matchDecided() || !history.some(ownEntry);
    // Written only when it changes: each clock step sends a state, and a write restyles the button.
    if (b && b.disabled !== off) b.disabled = off;
  }

  var HISTORY_FIELDS = ['combate', 'fase', 'roundActual', 'tiempoRestante', 'ganadorDelCombate'];

  // A history entry with the backend: what its undo and its comparison with the last entry
  // read (the command that takes it back is added by the caller), not the whole page.
  function engineEntry(label) {
    var entry = { schema: 14, fingerprint: fingerprint(record()), savedAt: new Date().toISOString(), reason: label };
    HISTORY_FIELDS.forEach(function (f) { entry[f] = copy(global[f]); });
    return entry;
  }

  // Records the page before an operator action; `action` is what the backend can invert.
  function pushHistory(label, action) {
    if (restoring) return null;
    var entry = native() ? engineEntry(label) : snapshot(label);
    if (action) entry.action = action;
    if (native()) entry.matchId = engineMatchId();
    var lastEntry = history[history.length - 1];
    var invertible = function (e) { return !!(e && e.action && e.action.kind !== 'clock'); };
    if (!invertible(entry) && !invertible(lastEntry) && sameFields(entry, lastEntry, HISTORY_FIELDS)) return null;
    history.push(entry);
    while (history.length > LIMITS.history) history.shift();
    scheduleHistoryWrite();
    refreshUndoButton();
    return entry;
  }

  function dropEntry(entry) {
    var i = history.lastIndexOf(entry);
    if (i < 0) return;
    history.splice(i, 1);
    scheduleHistoryWrite();
    refreshUndoButton();
  }

  // What an operator call did and the command that takes it back, without the page.
  var UndoRules = (function () {
    // The command that takes an operator change back, or null.
    function inverseOf(action) {
      if (!action) return null;
      if (action.kind === 'score') {
        var back = -action.points;
        var technique = global.kavelTechniqueOfScore(action.points, action.technique) || 'correction';
        return { command: 'kavel_score', args: { side: action.side, points: back, action: technique, source: 'operator' } };
      }
      if (action.kind === 'gamjeom') return { command: 'kavel_gamjeom', args: { side: action.side, delta: -action.delta, reason: action.delta < 0 ? 'normal' : null } };
      if (action.kind === 'time') return { command: 'kavel_adjust_time', args: { deltaMs: -action.deltaMs } };
      if (action.kind === 'clock') return { command: null };
      return null;
    }

    function actionOf(name, args) {
      var side = String(args[0] || '').toLowerCase().indexOf('azul') >= 0 ? 'azul' : 'rojo';
      if (name === 'cambiarPuntosDirecto' && Number(args[1])) return { kind: 'score', side: side, points: Number(args[1]), technique: args[2] || null };
      if (name === 'cambiarFalta' && Number(args[1])) return { kind: 'gamjeom', side: side, delta: Number(args[1]) > 0 ? 1 : -1 };
      if (name === 'modificarTiempo' && Number(args[0])) return { kind: 'time', deltaMs: Math.round(Number(args[0]) * 1000) };
      if (name === 'controlarTiempo') return { kind: 'clock' };
      return null;
    }

    return { inverseOf: inverseOf, actionOf: actionOf };
  })();
  var inverseOf = UndoRules.inverseOf;
  var actionOf = UndoRules.actionOf;

  function pauseClock() {
    if (typeof global.detenerCronometroFuerza !== 'function') return Promise.resolve(null);
    try { return Promise.resolve(global.detenerCronometroFuerza()); } catch (e) { return Promise.resolve(null); }
  }

  // Undo with the backend: the inverse of the newest change goes through the
  // audited commands, so the page shows only what the engine holds.
  function undoNative(N, entry) {
    var inverse = inverseOf(entry.action);
    return pauseClock().then(function () {
      if (!inverse) { showAlert(TEXTS.undoNotAvailable); return false; }
      if (!inverse.command) { showAlert(TEXTS.undone + entry.reason); return true; }
      return N.invoke(inverse.command, inverse.args).then(function (state) {
        var C = global.KavelNativeCombat;
        if (C) C.accept(state);
        if (typeof global.kavelClearAllJudgeVoteVisuals === 'function') global.kavelClearAllJudgeVoteVisuals('');
        if (typeof global.emitirTransmision === 'function') global.emitirTransmision({ comandoAccion: 'VOTO_JUEZ_LIMPIAR_TODOS' });
        showAlert(TEXTS.undone + entry.reason);
        scheduleAutosave('DESHACER');
        return true;
      }, function (e) {
        console.warn('[KAVEL DORUN] Deshacer', e);
        showAlert(TEXTS.undoFailed);
        return false;
      });
    });
  }

  // Undo without the backend: the page itself goes back to the snapshot.
  function restoreSnapshot(s, label) {
    restoring = true;
    try {
      pauseClock();
      if (global.intervalo) { global.clearInterval(global.intervalo); global.intervalo = null; }
      global.combate = copy(s.combate);
      global.colaDeVotos = copy(s.colaDeVotos || []);
      global.fase = s.fase || 'pelea';
      global.roundActual = Number(s.roundActual) || 1;
      global.tiempoRestante = Math.max(0, Number(s.tiempoRestante) || 0);
      global.kavelRestanteMs = global.tiempoRestante * 1000;
      global.corriendo = false;
      global.ganadorDelCombate = s.ganadorDelCombate || null;
      global.tiempoPeleaGuardado = s.tiempoPeleaGuardado || 0;
      var label2 = global.fase === 'descanso' ? 'DESCANSO' : global.fase === 'kyeshi' ? 'TIEMPO MÉDICO'
        : (global.roundActual === 4 ? 'PUNTO DE ORO' : 'ROUND');
      if (typeof global.kavelSetText === 'function') global.kavelSetText('lbl-fase', label2);
      if (typeof global.kavelClearAllJudgeVoteVisuals === 'function') global.kavelClearAllJudgeVoteVisuals('');
      if (typeof global.emitirTransmision === 'function') global.emitirTransmision({ comandoAccion: 'VOTO_JUEZ_LIMPIAR_TODOS' });
      if (typeof global.actualizarPantallaCombate === 'function') global.actualizarPantallaCombate();
    } finally {
      restoring = false;
    }
    scheduleAutosave(label);
  }

  function kavelV14Undo() {
    if (matchDecided()) { refreshUndoButton(); showAlert(TEXTS.undoNotAvailable); return Promise.resolve(false); }
    var entry = history.pop();
    historyUnsaved = true;
    if (!native()) writeHistory();
    refreshUndoButton();
    if (!entry || !matches(entry) || !ownEntry(entry)) return Promise.resolve(false);
    var N = native();
    if (N) return undoNative(N, entry);
    restoreSnapshot(entry, 'DESHACER');
    return Promise.resolve(true);
  }

  // ---------------------------------------------------------------- autosave

  var autosaveTimer = null;
  var lastWritten = null;
  var lastWrittenAt = -Infinity;
  var AUTOSAVE_FIELDS = ['fingerprint', 'combate', 'fase', 'roundActual', 'tiempoRestante', 'corriendo', 'ganadorDelCombate'];

  // With the backend nothing reads the page's save (the recovery asks the engine): not written.
  function autosaveNow(label) {
    if (autosaveTimer) { global.clearTimeout(autosaveTimer); autosaveTimer = null; }
    if (restoring || native()) return false;
    var s = snapshot(label);
    if (sameFields(s, lastWritten, AUTOSAVE_FIELDS)) return false;
    if (!writeLocal(KEYS.autosave, s)) return false;
    lastWritten = s;
    lastWrittenAt = global.performance.now();
    return true;
  }

  // With the backend the engine saves the match at every change and every half second of
  // running clock, and the page's recovery asks the engine.
  function scheduleAutosave(label) {
    if (autosaveTimer) global.clearTimeout(autosaveTimer);
    if (native()) { autosaveTimer = null; return; }
    autosaveTimer = global.setTimeout(function () { autosaveTimer = null; autosaveNow(label); }, LIMITS.autosaveMs);
  }

  // Hooks an operator function: history before, autosave after. A backend
  // action that was refused leaves no history entry.
  function wrap(name) {
    global.KavelOperatorHooks.around(name, function (call, args) {
      var entry = pushHistory(WRAPPED[name](args), native() ? actionOf(name, args) : null);
      var result = call.apply(this, args);
      var after = function (value) {
        if (entry && entry.action && value === null) dropEntry(entry);
        refreshUndoButton();
        scheduleAutosave(name === 'controlarTiempo' ? (global.corriendo ? 'CRONÓMETRO EN MARCHA' : 'CRONÓMETRO PAUSADO') : WRAPPED[name](args));
        return value;
      };
      if (result && typeof result.then === 'function') return result.then(after);
      after(result);
      return result;
    });
  }

  // ---------------------------------------------------------------- control mode

  function readMode() {
    var v = readLocal(KEYS.mode);
    return v === 'manual' ? 'manual' : 'judges';
  }

  function kavelV14IsManualMode() { return readMode() === 'manual'; }

  function applyMode(mode) {
    var manual = mode === 'manual';
    var N = native();
    if (N) {
      N.invoke('kavel_set_manual_operator_mode', { enabled: manual }).catch(function (e) { console.warn('[KAVEL DORUN] Modo operador', e); });
    }
    var b = doc.getElementById('kavel-precombat-button');
    if (b) {
      b.textContent = manual ? TEXTS.manualButton : TEXTS.judgesButton;
      b.title = manual ? TEXTS.manualTip : TEXTS.judgesTip;
    }
    return manual;
  }

  function kavelV14SetControlMode(mode) {
    var m = mode === 'manual' ? 'manual' : 'judges';
    writeLocal(KEYS.mode, m);
    var manual = applyMode(m);
    showAlert(manual ? TEXTS.manualOn : TEXTS.judgesOn);
    return manual;
  }

  // ---------------------------------------------------------------- alert line

  var alertTimer = null;

  function toneOf(text) {
    var t = String(text || '').toUpperCase();
    if (/SIN JUECES|FALTA|ERROR|PAUSADO/.test(t)) return 'danger';
    if (/ACTIVO|ACTUALIZADO|ASIGNADO|GUARDADO/.test(t)) return 'ok';
    return 'info';
  }

  function alertLine() {
    var n = doc.getElementById('kavel-v14-alert');
    if (n || !doc.body) return n;
    n = doc.createElement('div');
    n.id = 'kavel-v14-alert';
    n.className = 'kavel-v14-alert';
    n.setAttribute('role', 'status');
    doc.body.appendChild(n);
    return n;
  }

  function showAlert(text) {
    var n = alertLine();
    if (!n) return;
    n.textContent = String(text || '');
    n.setAttribute('data-tone', toneOf(text));
    n.classList.add('visible');
    if (alertTimer) global.clearTimeout(alertTimer);
    alertTimer = global.setTimeout(function () { alertTimer = null; n.classList.remove('visible'); }, LIMITS.alertMs);
  }

  // ---------------------------------------------------------------- judges

  // The judges as the system strip sees them: {judges: [j1, j2], effectiveJudges}, or null.
  function stripJudges() {
    var V = global.KavelV15;
    if (!V || typeof V.systemStatus !== 'function') return null;
    try { var s = V.systemStatus(); return s && typeof s === 'object' ? s : null; } catch (e) { return null; }
  }

  // Judges the fight requires, by the rule the strip and the setup share.
  function requiredJudges() {
    var V = global.KavelV15;
    var R = global.KavelJudgeRules;
    try {
      if (V && typeof V.requiredJudges === 'function') return V.requiredJudges();
      if (R) return R.required(null, 'combate.html');
    } catch (e) { /* the default below */ }
    return 2;
  }

  function presenceJudge(role) {
    var clients = typeof global.kavelGetPresenceClients === 'function' ? global.kavelGetPresenceClients() : [];
    var now = Date.now();
    return (clients || []).some(function (c) {
      return c && c.role === 'judge_mobile' && Number(c.judgeIndex) === role && now - Number(c.lastSeen || 0) < LIMITS.presenceMs;
    });
  }

  // The judge step the console's runtime takes, for a view {manual, required,
  // available, fallback, degraded, lossesCount}: 'nothing', 'degrade' (one of
  // two: a one-judge round), 'hand_over' (no judge: the operator) or 'restore'.
  function judgeStep(v) {
    if (v.manual) return 'nothing';
    if (v.available >= v.required && v.available > 0) return v.fallback || v.degraded ? 'restore' : 'nothing';
    if (v.available > 0) {
      if (v.fallback) return 'restore';
      return v.lossesCount && !v.degraded ? 'degrade' : 'nothing';
    }
    return v.lossesCount && !v.fallback ? 'hand_over' : 'nothing';
  }

  // Without a report, one of two judges in "pelea" is a one-judge round.
  function oneJudgeRound(configured, count) {
    return judgeStep({ required: configured, available: count, lossesCount: global.fase === 'pelea' }) === 'degrade';
  }

  // What the page knows of the judges. With the backend a judge counts only
  // as the strip reports it; before the backend's first report the judges are
  // unknown and nothing is paused here: the backend checks them itself when
  // the clock starts.
  function judgeView() {
    var configured = requiredJudges();
    var status = stripJudges();
    var bridge = !!native();
    var judges = status && Array.isArray(status.judges) ? status.judges : [];
    var connected = [0, 1].map(function (role) {
      return !!judges[role] || (!bridge && presenceJudge(role));
    });
    var count = connected.slice(0, configured).filter(Boolean).length;
    var reported = status ? status.effectiveJudges : null;
    var effective;
    if (reported === 0) effective = 0;
    else if (reported === 1 || reported === 2) effective = Math.min(reported, configured);
    else if (oneJudgeRound(configured, count)) effective = 1;
    else effective = configured;
    return { configured: configured, connected: connected, count: count, effective: effective, known: !bridge || !!status };
  }

  function isReady(v) {
    if (kavelV14IsManualMode() || !v.known) return true;
    return v.effective < v.configured ? v.count >= v.effective : v.count >= v.configured;
  }

  var safetyPausePending = false;

  function safetyPause(text) {
    showAlert(text);
    if (safetyPausePending) return;
    var N = native();
    if (!N) { pauseClock(); return; }
    safetyPausePending = true;
    N.invoke('kavel_pause_timer', { reason: text }).then(function (state) {
      var C = global.KavelNativeCombat;
      if (C) C.accept(state);
    }, function (e) { console.warn('[KAVEL DORUN] Pausa de seguridad', e); })
      .then(function () { safetyPausePending = false; });
  }

  function refreshStrip() {
    var V = global.KavelV15;
    if (!V || typeof V.refreshSystem !== 'function') return Promise.resolve();
    try { return Promise.resolve(V.refreshSystem()).catch(function () { /* ignored */ }); } catch (e) { return Promise.resolve(); }
  }

  var runningSince = null;

  function monitorTick() {
    if (!global.corriendo) { runningSince = null; return; }
    if (runningSince === null) runningSince = global.performance.now();
    // With the backend, its own judge check has the first period after a
    // start: it pauses the clock itself or hands the fight to the operator.
    var settled = !native() || global.performance.now() - runningSince >= LIMITS.monitorMs;
    if (!isReady(judgeView())) {
      // The strip polls the backend: decide on a fresh report.
      refreshStrip().then(function () {
        var v = judgeView();
        if (!settled || !global.corriendo || isReady(v)) return;
        if (!oneJudgeRound(v.configured, v.count)) safetyPause(TEXTS.noJudges);
      });
    }
    if (!native() && global.corriendo && global.performance.now() - lastWrittenAt >= LIMITS.forcedAutosaveMs) autosaveNow('AUTOGUARDADO DEL CRONÓMETRO');
  }

  function kavelCanAcceptJudgeVote(role) {
    if (kavelV14IsManualMode() || !global.corriendo || global.fase !== 'pelea') return false;
    var j = Number(role) === 1 ? 1 : 0;
    var v = judgeView();
    if (!v.known) return true;
    if (v.effective < v.configured) return !!v.connected[j];
    var all = v.connected.slice(0, v.configured).every(Boolean);
    if (all && v.connected[j]) return true;
    safetyPause(TEXTS.missingJudge);
    return false;
  }

  function kavelV14OpenSafety() {
    if (typeof global.kavelRequestPresence === 'function') global.kavelRequestPresence();
    refreshStrip();
    showAlert(TEXTS.safetyRefreshed);
  }

  function onConflict() {
    if (global.corriendo) pauseClock();
    showAlert(TEXTS.conflict);
    kavelV14OpenSafety();
  }

  // ---------------------------------------------------------------- recovery dialog

  var recoveryActions = null;
  var remembered = null;

  function overviewLines(s) {
    var m = s.match || {};
    var c = s.combate || {};
    var saved = new Date(s.savedAt);
    return [
      (m.nombreRojo || 'HONG') + ' ' + (Number((c.rojo || {}).puntos) || 0) + ' - ' + (Number((c.azul || {}).puntos) || 0) + ' ' + (m.nombreAzul || 'CHONG'),
      'Round ' + s.roundActual + ' · ' + s.fase + ' · ' + (typeof global.kavelFormatTime === 'function' ? global.kavelFormatTime(s.tiempoRestante) : s.tiempoRestante),
      TEXTS.savedPrefix + (isNaN(saved.getTime()) ? '' : saved.toLocaleString('es'))
    ];
  }

  function kavelV14ShowRecoveryChoice(choice) {
    var box = doc.getElementById('kavel-recovery-dialog');
    if (!box) return false;
    recoveryActions = choice || null;
    drawRecoveryLines(choice && choice.lines);
    box.classList.add('activo', 'kavel-overlay-active');
    return true;
  }

  function drawRecoveryLines(lines) {
    var overview = doc.getElementById('kavel-recovery-overview');
    if (!overview) return;
    while (overview.firstChild) overview.removeChild(overview.firstChild);
    (Array.isArray(lines) ? lines : []).forEach(function (line) {
      var p = doc.createElement('div');
      p.textContent = line;
      overview.appendChild(p);
    });
  }

  // The open question follows the live match (its clock may run meanwhile).
  function kavelV14UpdateRecovery(lines) {
    if (!recoveryActions) return false;
    drawRecoveryLines(lines);
    return true;
  }

  function closeRecovery() {
    var box = doc.getElementById('kavel-recovery-dialog');
    if (box) box.classList.remove('activo', 'kavel-overlay-active');
    var actions = recoveryActions;
    recoveryActions = null;
    return actions;
  }

  function kavelV14Recover() {
    var actions = closeRecovery();
    var snap = remembered;
    remembered = null;
    if (actions && typeof actions.onContinue === 'function') return actions.onContinue();
    if (snap) restoreSnapshot(snap, 'RECUPERADO TRAS CIERRE');
    return null;
  }

  function kavelV14DiscardRecovery() {
    removeLocal(KEYS.autosave);
    remembered = null;
    var actions = closeRecovery();
    if (actions && typeof actions.onNew === 'function') return actions.onNew();
    autosaveNow('NUEVO ESTADO');
    return null;
  }

  function kavelV14CancelRecovery() {
    remembered = null;
    var actions = closeRecovery();
    if (actions && typeof actions.onCancel === 'function') return actions.onCancel();
    return null;
  }

  // ---------------------------------------------------------------- start

  function start() {
    applyMode(readMode());
    alertLine();
    loadHistory();
    refreshUndoButton();
    Object.keys(WRAPPED).forEach(wrap);
    var stored = readLocal(KEYS.autosave);
    // With the backend the adapter asks from the engine's own state.
    if (!native() && matches(stored) && hasActivity(stored) && !stored.ganadorDelCombate) {
      remembered = stored;
      kavelV14ShowRecoveryChoice({ lines: overviewLines(stored) });
    } else if (!native()) {
      autosaveNow('INICIO DEL COMBATE');
    }
    global.setInterval(monitorTick, LIMITS.monitorMs);
    global.addEventListener('kavel:presence', monitorTick);
    global.addEventListener('kavel:gamepads', monitorTick);
    global.addEventListener('kavel:gamepad-conflict', onConflict);
  }

  doc.addEventListener('click', function (event) {
    var t = event.target && event.target.closest ? event.target.closest('[data-recovery]') : null;
    if (!t) return;
    var what = t.getAttribute('data-recovery');
    if (what === 'continuar') kavelV14Recover();
    else if (what === 'nuevo') kavelV14DiscardRecovery();
  });
  global.addEventListener('beforeunload', function () {
    autosaveNow('CIERRE O RECARGA');
    if (native()) writeHistory();
  });
  if (doc.getElementById('cronometro') || doc.readyState === 'loading') {
    doc.addEventListener('DOMContentLoaded', function () { if (doc.getElementById('cronometro')) start(); });
  }

  global.KavelCombatRecoveryIdentity = FightIdentity;
  global.KavelCombatStability = {
    TEXTS: TEXTS, KEYS: KEYS, LIMITS: LIMITS,
    snapshot: snapshot, hasActivity: hasActivity, judgeView: judgeView, judgeStep: judgeStep, monitorTick: monitorTick,
    history: function () { return history.slice(); },
    // Before leaving the fight: the page saved now, the history written.
    beforeLeave: function () { autosaveNow('SALIDA DEL COMBATE'); writeHistory(); },
    showAlert: showAlert, toneOf: toneOf, onEngineState: onEngineState
  };
  global.kavelV14Undo = kavelV14Undo;
  global.kavelV14IsManualMode = kavelV14IsManualMode;
  global.kavelV14SetControlMode = kavelV14SetControlMode;
  global.kavelCanAcceptJudgeVote = kavelCanAcceptJudgeVote;
  global.kavelV14ShowRecoveryChoice = kavelV14ShowRecoveryChoice;
  global.kavelV14HideRecovery = closeRecovery;
  global.kavelV14UpdateRecovery = kavelV14UpdateRecovery;
  global.kavelV14Recover = kavelV14Recover;
  global.kavelV14DiscardRecovery = kavelV14DiscardRecovery;
  global.kavelV14CancelRecovery = kavelV14CancelRecovery;
  global.kavelV14OpenSafety = kavelV14OpenSafety;
  global.kavelV14RefreshSafety = function () { return true; };
  global.kavelV14CloseSafety = function () { return true; };
})(window);
