// Binds the combat screen to the backend: every operator action becomes a
// command, the page mirrors the last accepted match state, and backend events
// (match state, judge votes, input alerts) redraw the screen.
(function (global) {
  'use strict';
  var N = global.KavelNative;
  if (!N || !N.available) return; // outside the desktop shell the page runs the match itself

  var doc = global.document;
  // The fight record goes to the backend and back in the states the page compares with it:
  // its texts are cut to the backend's bound here, once, so the match starts and both agree.
  if (typeof N.capTexts === 'function') {
    if (typeof r === 'object') N.capTexts(r);
    if (typeof configPelea === 'object') N.capTexts(configPelea);
  }
  var PERIOD_END_DELAY_MS = 80;
  var GONG_GAP_MS = 700;
  var AT_START_TOLERANCE_MS = 250;

  var TEXTS = {
    lateGamjeomTitle: 'GAM-JEOM NO APLICADO',
    lateGamjeomMessage: 'El round del Gam-Jeom ya no se puede corregir: no se aplicó.\nSi corresponde, registralo de nuevo en el período actual.',
    lateGamjeomApplied: 'Gam-Jeom aplicado al round {n} ya terminado: el round se reabrió y se decidió de nuevo con él.',
    lateGamjeomReopened: 'Gam-Jeom aplicado al round {n} reabierto: revisá el tiempo y confirmá la corrección.',
    gamjeomUnderSuperiority: 'La decisión de superioridad quedó abierta antes de elegir el tipo de Gam-Jeom: no se aplicó.',
    // The engine's own refusal of the clock, for what the page holds back itself.
    superiorityPending: 'Hay una decisión de superioridad pendiente.',
    medicalOver: 'TIEMPO MÉDICO AGOTADO · K: volver al combate · ↑: extender el tiempo médico · ⚠️ GANADOR POR KO / ABANDONO: decidir el combate',
    remoteCorrection: 'Este resultado ya pudo enviarse a la PC principal. Corregilo desde la PC principal o antes de enviar el resultado del Tatami.',
    roundCriterionFallback: 'Resultado validado por KAVEL CORE.',
    finalRounds: ' · ROUNDS {r} - {a}',
    scoreBeforeStart: 'Iniciá el combate con ENTER antes de puntuar.',
    scoreInRest: 'En el descanso no se puntúa.',
    scoreInMedical: 'Durante el tiempo médico no se puntúa.',
    scoreFinished: 'El combate está finalizado.'
  };

  var last = null;
  var gamjeomChoice = null;
  var lastAward = null; // the round decision this page sent: {matchId, round, side, reason}
  var previous = null;
  var started = false;
  var periodEndKey = null;
  var superiorityKey = null;
  var correction = { active: false, reopenPending: false, round: null };
  var gong = { at: -Infinity, keys: {} };
  var judgeTimers = { 0: null, 1: null };

  function parse(payload) {
    if (typeof payload === 'string') {
      try { return JSON.parse(payload); } catch (e) { return null; }
    }
    return payload && typeof payload === 'object' ? payload : null;
  }

  function commandSide(side) { return side === 'azul' ? 'azul' : 'rojo'; }

  function invoke(command, args) {
    return N.invoke(command, args || {}).catch(function (error) {
      console.warn('[KAVEL DORUN] ' + command + ' rechazado:', error);
      throw error;
    });
  }
  function invokeAndAccept(command, args) {
    return invoke(command, args).then(function (state) { accept(state); return state; }, function () { return null; });
  }

  function isMine(state) {
    return !!state && global.KavelMatchHandoff.sameFight(state.sourceContext, r);
  }

  function rules(state) { return (state && state.rules) || {}; }

  function periodDurationMs(state) {
    var ru = rules(state);
    if (state.currentRound === 4 && kavelIsTraditional(ru.sistema)) return Number(ru.goldenDurationMs) || 60000;
    return Number(ru.roundDurationMs) || 120000;
  }

  function atPeriodStart(state) {
    if (!state || state.running) return false;
    if (state.phase === 'ready' || state.phase === 'configuring') return true;
    return state.phase === 'pelea' && Math.abs(Number(state.remainingMs) - periodDurationMs(state)) <= AT_START_TOLERANCE_MS;
  }

  function hasActivity(state) {
    return !!state && !state.winner && global.KavelMatchRecovery.hasChange(state);
  }

  function phaseLabel(state) {
    if (state.phase === 'descanso') return 'DESCANSO';
    if (state.phase === 'kyeshi') return 'TIEMPO MÉDICO';
    if (state.phase === 'pelea' && state.currentRound === 4 && kavelIsTraditional(rules(state).sistema)) return 'PUNTO DE ORO';
    return 'ROUND';
  }

  function mirror(state) {
    ['rojo', 'azul'].forEach(function (side) {
      var s = state[side] || {};
      var b = s.breakdown || {};
      var c = combate[side];
      c.puntos = Number(s.score) || 0;
      c.gamjeoms = Number(s.gamjeoms) || 0;
      c.roundsGanados = Number(s.roundsWon) || 0;
      global.kavelTechniqueKeys().concat(['gamjeomPoints']).forEach(function (k) { c[k] = Number(b[k]) || 0; });
    });
    roundActual = Number(state.currentRound) || 1;
    kavelRestanteMs = Math.max(0, Number(state.remainingMs) || 0);
    tiempoRestante = Math.max(0, Math.ceil(kavelRestanteMs / 1000));
    corriendo = !!state.running;
    ganadorDelCombate = state.winner || null;
    fase = state.phase === 'descanso' ? 'descanso' : state.phase === 'kyeshi' ? 'kyeshi' : 'pelea';
    global.__kavelNativePublicMeta = { nativeMatchId: state.matchId, sequence: state.sequence, updatedUtc: state.updatedUtc };
  }

  function showCorrectionButton(state) {
    var b = doc.getElementById('btn-corregir-round');
    if (b) b.style.display = !correction.active && (state.phase === 'descanso' || state.phase === 'finished') ? '' : 'none';
  }

  function showCorrectionBar(on) {
    var bar = doc.getElementById('kavel-correccion-bar');
    if (bar) bar.classList.toggle('activo', !!on);
  }

  // What a running clock's step changes: its time and the state's stamp.
  var CLOCK_FIELDS = { remainingMs: true, medicalElapsedMs: true, sequence: true, updatedUtc: true };

  function clockOnlyStep(prev, state) {
    if (!prev || !prev.running || !state.running || state.pendingSuperiority || !(Number(state.remainingMs) > 0)) return false;
    var keys = Object.keys(state);
    if (keys.length !== Object.keys(prev).length) return false;
    return keys.every(function (k) {
      return CLOCK_FIELDS[k] || prev[k] === state[k] || (k in prev && JSON.stringify(prev[k]) === JSON.stringify(state[k]));
    });
  }

  // A step of the running clock redraws the clock alone.
  function acceptClockStep(prev, state) {
    previous = prev;
    last = state;
    mirror(state);
    kavelDibujarReloj();
    if (typeof kavelAcoplarResultadoDescanso === 'function') kavelAcoplarResultadoDescanso();
    kavelEnviarEstadoPublico();
    if (global.kavelV14UpdateRecovery) global.kavelV14UpdateRecovery(overviewLines(state));
    superiorityKey = null;
    schedulePeriodEnd(state);
    return true;
  }

  // Accepts a backend state for this page, or drops it.
  function accept(raw) {
    var state = parse(raw);
    if (!state) return false;
    var prevSame = last && last.matchId === state.matchId ? last : null;
    if (prevSame && Number(state.sequence) < Number(prevSame.sequence)) return false;
    // A clock step keeps the fight record of the last state accepted: this page's.
    if (clockOnlyStep(prevSame, state)) return acceptClockStep(prevSame, state);
    if (!isMine(state)) return false;
    if (!prevSame && state.correctionPending && state.phase === 'pelea') {
      correction.active = true;
      correction.round = state.currentRound;
      showCorrectionBar(true);
    }
    previous = prevSame;
    last = state;
    if (global.KavelCombatStability) global.KavelCombatStability.onEngineState(state);
    if (!prevSame && global.KavelRoundStats) global.KavelRoundStats.rebuildFromEngine(state);
    mirror(state);
    kavelSetText('lbl-fase', phaseLabel(state));
    global.kavelAplicarEstadosVisualesControles({ running: !!state.running, phase: state.phase, atStart: atPeriodStart(state), winner: state.winner || null });
    showCorrectionButton(state);
    showMedicalOver(state);
    redrawScreen();
    if (global.kavelV14UpdateRecovery) global.kavelV14UpdateRecovery(overviewLines(state));
    try { transitions(prevSame, state); } catch (e) { console.warn('[KAVEL DORUN] Transición', e); }
    if (!prevSame) restRestResult(state);
    if (state.phase === 'descanso' || state.phase === 'finished' || state.winner) {
      if (correction.active) { correction.active = false; showCorrectionBar(false); }
    }
    if (state.pendingSuperiority) { openSuperiority(state); return true; }
    superiorityKey = null;
    schedulePeriodEnd(state);
    return true;
  }

  function transitions(prev, state) {
    if (!prev) return;
    if (global.KavelRoundStats && typeof global.KavelRoundStats.captureNativeTransition === 'function') {
      try { global.KavelRoundStats.captureNativeTransition(prev, state); } catch (e) { /* ignored */ }
    }
    if (state.winner && !prev.winner) {
      guardarProgresoLlave(state.winner);
      abrirModalFinal('COMBATE FINALIZADO', 'GANADOR TOTAL: ' + kavelBandoTexto(state.winner) + finalRoundsText(state),
        state.finishReason || TEXTS.roundCriterionFallback, state.winner);
      return;
    }
    ['rojo', 'azul'].forEach(function (side) {
      if (Number((state[side] || {}).roundsWon) > Number((prev[side] || {}).roundsWon)) {
        var other = side === 'rojo' ? 'azul' : 'rojo';
        var mine = doc.querySelector('.lado-' + side);
        var theirs = doc.querySelector('.lado-' + other);
        if (mine) mine.classList.add('round-win-glow');
        if (theirs) theirs.classList.remove('round-win-glow');
        abrirModalFinal('ROUND ' + prev.currentRound + ' TERMINADO', 'GANADOR ROUND: ' + kavelBandoTexto(side),
          roundCriterion(prev, state, side), side);
      }
    });
  }

  // A rest this page did not see begin (a reload, a restart of the program): the
  // round's result docks again as it did when the round ended.
  function restRestResult(state) {
    if (state.phase !== 'descanso' || state.winner || kavelModalAbierto()) return;
    var snap = state.resolutionSnapshot || {};
    var side = ['rojo', 'azul'].filter(function (x) {
      return snap[x] && Number((state[x] || {}).roundsWon) > Number(snap[x].roundsWon);
    })[0];
    var title = 'ROUND ' + state.currentRound + ' TERMINADO';
    if (side) {
      var C = global.KavelRoundCriterion;
      abrirModalFinal(title, 'GANADOR ROUND: ' + kavelBandoTexto(side), (C && C.of(state, side)) || TEXTS.roundCriterionFallback, side, { quiet: true });
    } else {
      abrirModalFinal(title, 'PREPARAR SIGUIENTE ROUND', TEXTS.roundCriterionFallback, null, { quiet: true });
    }
  }

  // Rounds won as the engine holds them, for a best-of-three match won on rounds (a decree
  // before the winner has the rounds to win shows none).
  function finalRoundsText(state) {
    if (kavelIsTraditional(rules(state).sistema)) return '';
    var toWin = Number(rules(state).roundsToWin) || 2;
    if (!state.winner || (Number((state[state.winner] || {}).roundsWon) || 0) < toWin) return '';
    return TEXTS.finalRounds.replace('{r}', String(Number((state.rojo || {}).roundsWon) || 0))
      .replace('{a}', String(Number((state.azul || {}).roundsWon) || 0));
  }

  // What decided the round: the decision this page sent, else what the engine's
  // copy of the round shows.
  function roundCriterion(prev, state, side) {
    var award = lastAward;
    lastAward = null;
    if (award && award.matchId === state.matchId && award.round === prev.currentRound && award.side === side) return award.reason;
    var C = global.KavelRoundCriterion;
    return (C && C.of(state, side)) || TEXTS.roundCriterionFallback;
  }

  function awardRound(side, reason) {
    var s = commandSide(side);
    if (last) lastAward = { matchId: last.matchId, round: last.currentRound, side: s, reason: reason };
    return invokeAndAccept('kavel_award_round', { side: s, reason: reason });
  }

  // A gam-jeom whose reason is still being chosen holds the period open: it is decided with it.
  function needsPeriodEnd(state) {
    return !correction.active && !correction.reopenPending && !gamjeomChoice && state.phase === 'pelea' && !state.running &&
      Number(state.remainingMs) === 0 && !state.winner;
  }

  function medicalOver(state) {
    return !!state && state.phase === 'kyeshi' && !state.running && Number(state.remainingMs) <= 0 && !state.winner;
  }

  // At 0:00 of the medical time the board says what the operator can do.
  function showMedicalOver(state) {
    var over = medicalOver(state);
    var n = doc.getElementById('kavel-medico-agotado');
    if (!n && !over) return;
    if (!n) {
      n = doc.createElement('div');
      n.id = 'kavel-medico-agotado';
      n.className = 'kavel-medico-agotado';
      n.setAttribute('role', 'status');
      doc.body.appendChild(n);
    }
    if (n.textContent !== (over ? TEXTS.medicalOver : '')) n.textContent = over ? TEXTS.medicalOver : '';
    n.hidden = !over;
  }

  function schedulePeriodEnd(state) {
    if (Number(state.remainingMs) > 0) { periodEndKey = null; return; }
    if (!needsPeriodEnd(state)) return;
    var key = state.matchId + ':' + state.currentRound + ':' + state.sequence;
    if (key === periodEndKey) return;
    periodEndKey = key;
    global.setTimeout(function () {
      if (!last || !needsPeriodEnd(last)) return;
      invoke('kavel_get_state').then(function (fresh) {
        var s = parse(fresh);
        if (!s || !isMine(s) || !needsPeriodEnd(s)) return null;
        return invokeAndAccept('kavel_resolve_period_end');
      }).catch(function () { /* logged */ });
    }, PERIOD_END_DELAY_MS);
  }

  // The officials' decision on the result dialog; again: shown once more, quietly, unless
  // its side buttons are on screen already.
  function openSuperiority(state, again) {
    // No question stays over the decision.
    if (gamjeomChoice && typeof global.kavelCerrarMotivoGamjeom === 'function' && global.kavelCerrarMotivoGamjeom()) {
      tellRefusal(TEXTS.gamjeomUnderSuperiority);
    }
    var key = state.matchId + ':' + state.currentRound + ':sup';
    if (again ? modalDecretoVisible() : superiorityKey === key && kavelModalAbierto()) return;
    superiorityKey = key;
    abrirModalFinal('DECISIÓN DE SUPERIORIDAD WT', 'EMPATE REGLAMENTARIO',
      state.superiorityReason || 'Los criterios automáticos continúan empatados. Seleccione el ganador según decisión arbitral.', null,
      again ? { quiet: true } : undefined);
    kavelSetDisplay('contenedor-estadisticas', 'none');
    kavelSetDisplay('btn-modal-accion', 'none');
    kavelSetDisplay('contenedor-voto-manual', '');
  }

  function decisionPending() { return !!(last && last.pendingSuperiority && !last.winner); }

  // The decision the engine waits for stays on screen: true when one is pending (it is
  // shown again, and told when `tell`).
  function holdDecision(tell) {
    if (!decisionPending()) return false;
    openSuperiority(last, true);
    if (tell) tellRefusal(TEXTS.superiorityPending);
    return true;
  }

  // Clock: start or pause, with the gong at a period start; the engine's refusal is told.
  function toggleTimer() {
    if (last && last.winner) return Promise.resolve(!!(last && last.running));
    if (medicalOver(last)) { tellRefusal(TEXTS.medicalOver); return Promise.resolve(false); }
    holdDecision(false);
    if (last && !last.running && ['ready', 'configuring', 'pelea'].indexOf(last.phase) >= 0) maybeGong(last);
    return invoke('kavel_toggle_timer').then(function (s) { accept(s); return !!(last && last.running); },
      function (error) { tellRefusal(error); return !!(last && last.running); });
  }

  function maybeGong(state) {
    if (!atPeriodStart(state)) return false;
    var key = state.matchId + ':' + state.currentRound;
    var now = global.performance.now();
    if (gong.keys[key] || now - gong.at < GONG_GAP_MS) return false;
    gong.keys[key] = true;
    gong.at = now;
    dispararSonido('chicharra');
    return true;
  }

  function phaseIs(p) { return !!last && last.phase === p; }

  function modalDecretoVisible() {
    var p = doc.getElementById('contenedor-voto-manual');
    return !!p && p.style.display !== 'none' && kavelModalAbierto();
  }

  // Judge votes: light the boxes and mirror them to the displays. A vote that comes while
  // an earlier one's frame is still open waits for that frame's end, with every other vote
  // of the frame: each judge's newest light, the newest point and one redraw of the states
  // they brought, so a pad that scores as fast as it may costs the page a frame's work at
  // most, however many votes it sends.
  var VOTE_FRAME_FALLBACK_MS = 100; // a window given no frames (hidden) still ends its frame
  var voteFrame = { open: false, lights: {}, impact: null, redraw: false };

  function voteLight(res) {
    var vote = res.vote;
    var judge = Number(vote.judge) === 1 ? 1 : 0;
    var amount = Math.abs(Number(vote.points) || 0);
    if (!amount) return null;
    var confirmed = res.status === 'confirmed';
    var light = { side: kavelLadoDe(vote.side), amount: amount, technique: vote.action || 'punto', confirmed: confirmed, judges: [judge] };
    if (confirmed) {
      light.judges = [];
      (Array.isArray(res.judges) ? res.judges : []).forEach(function (j) {
        var n = Number(j) === 1 ? 1 : 0;
        if (light.judges.indexOf(n) < 0) light.judges.push(n);
      });
      if (!light.judges.length) light.judges = [judge];
      light.duration = 700;
      light.impact = { comandoAccion: 'MOSTRAR_IMPACTO_PUNTO', bando: light.side, tipo: vote.action || 'peto', cantidad: amount };
    } else {
      var expires = res.expiresInMs === undefined || res.expiresInMs === null ? 1000 : Number(res.expiresInMs);
      light.duration = Math.max(1100, expires + 120);
    }
    return light;
  }

  function showLight(j, light) {
    kavelShowJudgeVoteVisual(j + 1, light.side, light.amount, light.technique, light.confirmed ? 'confirmed' : 'pending', '');
    if (judgeTimers[j]) global.clearTimeout(judgeTimers[j]);
    judgeTimers[j] = global.setTimeout(function () { judgeTimers[j] = null; kavelClearJudgeVoteVisual(j + 1, ''); }, light.duration);
    emitirTransmision({ comandoAccion: 'VOTO_JUEZ_VISUAL', juez: j, bando: light.side, cantidad: light.amount, tipo: light.technique,
      estado: light.confirmed ? 'confirmed' : 'pending', duracionMs: light.duration });
  }

  function openVoteFrame() {
    voteFrame.open = true;
    var ended = false;
    var end = function () {
      if (ended) return;
      ended = true;
      endVoteFrame();
    };
    if (typeof global.requestAnimationFrame === 'function') global.requestAnimationFrame(end);
    global.setTimeout(end, VOTE_FRAME_FALLBACK_MS);
  }

  function endVoteFrame() {
    var lights = voteFrame.lights;
    var impact = voteFrame.impact;
    var redraw = voteFrame.redraw;
    voteFrame = { open: false, lights: {}, impact: null, redraw: false };
    var waited = Object.keys(lights).length > 0 || !!impact;
    Object.keys(lights).forEach(function (j) { showLight(Number(j), lights[j]); });
    if (impact) emitirTransmision(impact);
    if (redraw) redrawScreen();
    // Votes kept coming: the next ones wait for the next frame too.
    if (waited) openVoteFrame();
  }

  function onJudgeVote(payload) {
    var res = parse(payload);
    if (!res || !res.vote) return;
    var light = voteLight(res);
    if (!light) return;
    if (voteFrame.open) {
      light.judges.forEach(function (j) { voteFrame.lights[j] = light; });
      if (light.impact) voteFrame.impact = light.impact;
      return;
    }
    light.judges.forEach(function (j) { showLight(j, light); });
    if (light.impact) emitirTransmision(light.impact);
    openVoteFrame();
  }

  // The screen's redraw for an accepted state: within a vote's frame, once at its end.
  function redrawScreen() {
    if (voteFrame.open) { voteFrame.redraw = true; return; }
    actualizarPantallaCombate();
  }

  var NOTICE_KINDS = ['judge_failover', 'judge_degraded_round', 'judge_restored_full', 'operator_fallback', 'operator_fallback_restored'];

  function requiredJudgesAvailable() {
    return N.invoke('kavel_mobile_judges_status').then(function (s) {
      return !!(s && (s.requiredJudgesAvailable === true || s.allRequiredAvailable === true));
    }).catch(function () { return false; });
  }

  function refreshStrip() {
    if (global.KavelV15 && typeof global.KavelV15.refreshSystem === 'function') {
      try { global.KavelV15.refreshSystem(); } catch (e) { /* ignored */ }
    }
  }

  function onInputAlert(payload) {
    var alert = parse(payload);
    if (!alert || !alert.message) return;
    var kind = alert.kind;
    var start = doc.getElementById('btn-iniciar');
    if (NOTICE_KINDS.indexOf(kind) >= 0) {
      global.kavelMostrarAvisoMesa(alert.message);
      refreshStrip();
      if (kind === 'judge_degraded_round') {
        requiredJudgesAvailable().then(function (ok) { if (ok) invokeAndAccept('kavel_clear_safety_pause'); });
      }
      if (kind === 'operator_fallback' && start) start.title = 'Sin mandos: control por teclado/mouse disponible';
      return;
    }
    if (global.kavelV14IsManualMode && global.kavelV14IsManualMode()) {
      invoke('kavel_set_manual_operator_mode', { enabled: true }).then(function () { return invokeAndAccept('kavel_clear_safety_pause'); }).catch(function () { /* logged */ });
      return;
    }
    if (kind === 'judge_disconnected' || kind === 'required_input_missing') {
      global.setTimeout(function () {
        refreshStrip();
        requiredJudgesAvailable().then(function (ok) { if (ok) invokeAndAccept('kavel_clear_safety_pause'); });
      }, 220);
      return;
    }
    if (start) start.title = alert.message;
    global.kavelMostrarAvisoMesa(alert.message);
  }

  // ----- window functions replacing the page's own versions -----
  // Set through the page's hook list, so the page's hooks run around them.

  var operator = {};

  operator.controlarTiempo = function () { return toggleTimer(); };
  operator.kavelKeyboardToggleTimer = function () { return toggleTimer(); };
  operator.kavelKeyboardStartTimer = function () {
    if (last && last.running) return Promise.resolve(true);
    return toggleTimer();
  };
  operator.kavelFinalizarDescansoAnticipado = function () {
    if (!phaseIs('descanso') || last.winner) return Promise.resolve(false);
    kavelCerrarModalRound();
    return invokeAndAccept('kavel_begin_next_round').then(function () {
      return !!last && last.phase !== 'descanso' && !last.running;
    });
  };
  operator.detenerCronometroFuerza = function () {
    if (!last || !last.running) return Promise.resolve(null);
    return invokeAndAccept('kavel_pause_timer', { reason: null });
  };
  // A refused correction shows the engine's own text and answers null.
  operator.modificarTiempo = function (seconds) {
    return invoke('kavel_adjust_time', { deltaMs: Math.round((Number(seconds) || 0) * 1000) }).then(function (state) {
      accept(state);
      return state;
    }, function (error) {
      tellRefusal(error);
      return null;
    });
  };
  operator.iniciarKyeShi = function () {
    if (!phaseIs('kyeshi') && holdDecision(true)) return Promise.resolve(null);
    return invokeAndAccept(phaseIs('kyeshi') ? 'kavel_end_medical' : 'kavel_begin_medical');
  };

  // Why the operator's score is not taken in this state, or null.
  function scoreRefusal(state) {
    if (!state || state.phase === 'ready' || state.phase === 'configuring') return TEXTS.scoreBeforeStart;
    if (state.winner || state.phase === 'finished') return TEXTS.scoreFinished;
    if (state.phase === 'descanso') return TEXTS.scoreInRest;
    if (state.phase === 'kyeshi') return TEXTS.scoreInMedical;
    return null;
  }

  function tellRefusal(error) {
    global.kavelMostrarAvisoMesa(String(error && error.message ? error.message : error));
  }

  operator.cambiarPuntosDirecto = function (side, amount, technique) {
    var n = Number(amount) || 0;
    if (!n) return Promise.resolve(null);
    var refusal = scoreRefusal(last);
    if (refusal) { tellRefusal(refusal); return Promise.resolve(null); }
    var s = commandSide(side);
    var action = global.kavelTechniqueOfScore(n, technique) || 'correction';
    return invoke('kavel_score', { side: s, points: n, action: action, source: 'operator' }).then(function (state) {
      kavelFeedbackPuntajeClasico(s, n);
      accept(state);
      if (n > 0) emitirTransmision({ comandoAccion: 'MOSTRAR_IMPACTO_PUNTO', bando: s, tipo: technique || 'peto', cantidad: n });
      return state;
    }, function (error) { tellRefusal(error); return null; });
  };

  // The period a gam-jeom belongs to: the match, its phase and its round.
  function periodOf(state) { return state ? state.matchId + ':' + state.phase + ':' + state.currentRound : ''; }

  // The round the choice was asked in ended meanwhile (decided, resting or finished).
  function roundEndedSince(choice, state) {
    return !!state && state.matchId === choice.matchId && Number(state.currentRound) === choice.round &&
      (state.phase === 'descanso' || state.phase === 'finished' || !!state.winner);
  }

  // Asks normal or passivity and resolves with {reason, choice}, or null when cancelled.
  // While it is asked the period stays open (its end waits for the answer).
  function lateGamjeomReason(side) {
    var choice = { period: periodOf(last), matchId: last && last.matchId, round: last ? Number(last.currentRound) : 0 };
    gamjeomChoice = choice;
    return kavelElegirMotivoGamjeom(side).then(function (reason) {
      if (!reason) return null;
      return invoke('kavel_get_state').then(parse, function () { return last; }).then(function (fresh) {
        return { reason: reason, choice: choice, fresh: fresh && isMine(fresh) ? fresh : last };
      });
    });
  }

  // The choice is answered and applied: the period may end.
  function releaseGamjeomChoice(choice) {
    if (gamjeomChoice !== choice) return;
    gamjeomChoice = null;
    if (last) schedulePeriodEnd(last);
  }

  function tellLate(text, round) { tellRefusal(text.replace('{n}', String(round))); }

  // The choice came after its round ended: the round is reopened as CORREGIR ÚLTIMO ROUND
  // does, takes the gam-jeom and is decided again (at 0:00), or waits for the operator's
  // confirmation when it was decided with time left.
  function applyToEndedRound(side, reason, choice) {
    if (r.multiTatamiRemote && last && last.winner) return alertText(TEXTS.remoteCorrection, 'CORRECCIÓN MULTI-TATAMI');
    return reopenLastRound(choice.round).then(function () {
      return invoke('kavel_gamjeom', { side: side, delta: 1, reason: reason });
    }).then(function (state) {
      accept(state);
      // Decided again by the gam-jeom itself (a point gap, the gam-jeom limit): nothing to confirm.
      if (last && (last.phase !== 'pelea' || last.winner)) {
        tellLate(TEXTS.lateGamjeomApplied, choice.round);
        return state;
      }
      if (!last || Number(last.remainingMs) > 0) {
        tellLate(TEXTS.lateGamjeomReopened, choice.round);
        return state;
      }
      correction.active = false;
      showCorrectionBar(false);
      return invoke('kavel_resolve_period_end').then(function (decided) {
        accept(decided);
        tellLate(TEXTS.lateGamjeomApplied, choice.round);
        return decided;
      });
    }).catch(function (error) {
      correction.reopenPending = false;
      alertText(TEXTS.lateGamjeomMessage + '\n' + String(error && error.message ? error.message : error), TEXTS.lateGamjeomTitle);
      return null;
    });
  }

  operator.cambiarFalta = function (side, delta) {
    var d = Number(delta) || 0;
    var s = commandSide(side);
    // The engine refuses a gam-jeom over a pending decision: no question is asked for it.
    if (decisionPending()) {
      holdDecision(false);
      return invoke('kavel_gamjeom', { side: s, delta: d, reason: d > 0 ? 'normal' : null }).then(function (state) {
        accept(state);
        return state;
      }, function (error) { tellRefusal(error); return null; });
    }
    if (d > 0 && last && rules(last).passiveLast10DoublePoint !== false && last.phase === 'pelea' && Number(last.remainingMs) <= 10000) {
      var asking = lateGamjeomReason(s);
      var choice = gamjeomChoice;
      return asking.then(function (asked) {
        if (!asked) return null;
        if (periodOf(asked.fresh) === asked.choice.period) return invokeAndAccept('kavel_gamjeom', { side: s, delta: 1, reason: asked.reason });
        if (roundEndedSince(asked.choice, asked.fresh)) return applyToEndedRound(s, asked.reason, asked.choice);
        alertText(TEXTS.lateGamjeomMessage, TEXTS.lateGamjeomTitle);
        return null;
      }).then(function (out) { releaseGamjeomChoice(choice); return out; }, function (e) { releaseGamjeomChoice(choice); throw e; });
    }
    return invokeAndAccept('kavel_gamjeom', { side: s, delta: d, reason: d > 0 ? 'normal' : null });
  };

  // A device's press carries its own time ({atUs, lateUs}, the page's clock): the backend
  // bounces a judge's button by it.
  operator.procesarIntencionVotoDirecto = function (side, amount, technique, judge, press) {
    if (!last || last.phase !== 'pelea' || last.winner) return Promise.resolve(null);
    var args = {
      judge: (Number(judge) || 0) % 2, side: commandSide(side), points: Math.abs(Number(amount) || 0), action: technique || 'peto'
    };
    if (press && Number.isSafeInteger(press.atUs) && press.atUs >= 0) {
      args.pressedAtUs = press.atUs;
      if (Number.isSafeInteger(press.lateUs) && press.lateUs >= 0) args.pressLateUs = press.lateUs;
    }
    return invoke('kavel_judge_vote', args).catch(function () { return null; });
  };

  operator.kavelRegistrarImpactoPSS = function (side, count) {
    return invokeAndAccept('kavel_record_pss_impact', { side: commandSide(side), count: Math.max(1, Math.floor(Number(count) || 1)) });
  };

  operator.procesarFinRound = function (winner, reason) {
    var roundBefore = last ? last.currentRound : roundActual;
    return awardRound(winner, reason || 'Resolución de round').then(function (state) {
      if (!last || last.winner || !kavelIsTraditional(rules(last).sistema)) return state;
      if (last.currentRound === 4 && roundBefore === 3) {
        abrirModalFinal('PUNTO DE ORO', 'COMBATE EMPATADO', 'Se inicia round adicional de punto de oro.', null);
      } else if (last.phase === 'descanso') {
        abrirModalFinal('ROUND ' + roundBefore + ' TERMINADO', 'PREPARAR SIGUIENTE ROUND', reason || 'Resolución de round', null);
      }
      return state;
    });
  };

  operator.avanzarSiguientePaso = function () {
    if (last && last.winner) {
      if (global.KavelPostFight) global.KavelPostFight.renderActions();
      return;
    }
    kavelQuitarCartelResultado();
  };

  operator.asignarGanadorManual = function (side) {
    var s = commandSide(side);
    if (last && last.pendingSuperiority) {
      kavelSetDisplay('contenedor-voto-manual', 'none');
      return awardRound(s, last.currentRound === 4 ? 'SUP – Decisión arbitral en Round de Oro' : 'SUP – Decisión arbitral de superioridad');
    }
    if (modalDecretoVisible()) {
      kavelSetDisplay('contenedor-voto-manual', 'none');
      return invokeAndAccept('kavel_finish_match', { side: s, reason: 'Ganador por Decisión (DEC)' });
    }
    return Promise.resolve(null);
  };

  // Back from the decree panel: a pending decision comes back instead of closing.
  var pageAbortDecree = global.abortarDecretoArbitral;
  operator.abortarDecretoArbitral = function () {
    if (decisionPending()) { kavelCerrarModalRound(); holdDecision(false); return; }
    if (typeof pageAbortDecree === 'function') pageAbortDecree();
  };

  operator.asignarGanadorPorDecreto = function (side, reason) {
    kavelSetDisplay('contenedor-voto-manual', 'none');
    return invokeAndAccept('kavel_finish_match', { side: commandSide(side), reason: reason || 'Decreto arbitral' });
  };

  function alertText(message, title) {
    if (global.KavelDialog && typeof global.KavelDialog.alert === 'function') return global.KavelDialog.alert(message, { title: title });
    return Promise.resolve(true);
  }

  // Reopens the last decided round (its state before the decision, the clock stopped) in
  // correction mode; the guard keeps the reopened 0:00 from being decided again meanwhile.
  function reopenLastRound(round) {
    var hadWinner = !!(last && last.winner);
    correction.reopenPending = true;
    if (last) periodEndKey = last.matchId + ':' + round + ':' + last.sequence;
    return invoke('kavel_reopen_last_round').then(function (state) {
      correction.active = true;
      correction.round = round;
      correction.reopenPending = false;
      if (hadWinner) kavelQuitarProgresoLlave();
      if (global.KavelRoundStats && typeof global.KavelRoundStats.reopenRound === 'function') {
        try { global.KavelRoundStats.reopenRound(round); } catch (e) { /* ignored */ }
      }
      kavelCerrarModalRound();
      emitirTransmision({ comandoAccion: 'OCULTAR_ESTADISTICAS_PUBLICO' });
      accept(state);
      showCorrectionBar(true);
      return state;
    });
  }

  operator.kavelReabrirUltimoRound = function () {
    if (correction.active) return Promise.resolve(false);
    if (r.multiTatamiRemote && last && last.winner) {
      return alertText(TEXTS.remoteCorrection, 'CORRECCIÓN MULTI-TATAMI');
    }
    var ask = global.KavelDialog && typeof global.KavelDialog.confirm === 'function'
      ? global.KavelDialog.confirm('Se reabrirá el último round con el puntaje, Gam-Jeom y tiempo exactos previos a su resolución. El reloj quedará pausado.',
        { title: 'CORREGIR ÚLTIMO ROUND', okText: 'REABRIR ROUND', cancelText: 'CANCELAR', changesFight: true })
      : Promise.resolve(true);
    return ask.then(function (ok) {
      if (!ok) return false;
      return reopenLastRound(last ? last.currentRound : roundActual).then(function () {
        return true;
      }, function (error) {
        correction.active = false;
        correction.reopenPending = false;
        showCorrectionBar(false);
        alertText(String(error && error.message ? error.message : error), 'NO SE PUDO REABRIR');
        return false;
      });
    });
  };

  operator.kavelAjustarTiempoCorreccion = function (seconds) {
    if (!correction.active) return Promise.resolve(null);
    periodEndKey = null;
    return invokeAndAccept('kavel_adjust_time', { deltaMs: Math.round((Number(seconds) || 0) * 1000) });
  };

  operator.kavelConfirmarCorreccionRound = function () {
    correction.active = false;
    showCorrectionBar(false);
    var done = last && Number(last.remainingMs) <= 0 ? invoke('kavel_resolve_period_end') : invoke('kavel_get_state');
    return done.then(function (state) { accept(state); return true; }, function () {
      correction.active = true;
      showCorrectionBar(true);
      return false;
    });
  };

  Object.keys(operator).forEach(function (name) { global.KavelOperatorHooks.set(name, operator[name]); });

  // ----- start-up -----

  function overviewLines(state) {
    var red = state.rojo || {};
    var blue = state.azul || {};
    return [
      (red.name || 'HONG') + ' ' + (Number(red.score) || 0) + ' - ' + (Number(blue.score) || 0) + ' ' + (blue.name || 'CHONG'),
      'Round ' + state.currentRound + ' · ' + kavelFormatTime(Math.ceil((Number(state.remainingMs) || 0) / 1000)),
      'Podés continuar este estado o iniciar uno nuevo con los valores actuales de Setup.'
    ];
  }

  function startUp() {
    if (started) return;
    started = true;
    var config = Object.assign({}, configPelea, { activeMatch: r });
    var hasRecord = Object.keys(r).length > 0;
    var bootstrap = function () { return invokeAndAccept('kavel_bootstrap_match', { config: config }); };
    var fresh = function () {
      try { global.localStorage.removeItem(KAVEL_STORAGE_KEYS.combatAutosaveV14); } catch (e) { /* ignored */ }
      return invoke('kavel_new_match', { config: hasRecord ? r : config }).then(bootstrap, bootstrap);
    };
    var R = global.KavelMatchRecovery;
    invoke('kavel_get_state').then(function (raw) {
      var state = parse(raw);
      // Opened from "CONTINUAR COMBATE", or back from a set-up that kept the fight: the match goes on.
      if (state && isMine(state) && R && (R.isContinueVisit() || R.isSetupReturn(r)) && R.isUnfinished(state)) return bootstrap();
      // Another fight is unfinished: a new match replaces it only when the operator discards it.
      if (state && !isMine(state) && R && R.canContinue(state) && hasActivity(state)) {
        return R.ask(state).then(function (choice) {
          if (choice === 'continue') { R.continueMatch(state); return null; }
          return bootstrap().then(function (s) { return R.tellDiscarded().then(function () { return s; }); });
        });
      }
      if (state && isMine(state) && hasActivity(state) && !state.winner) {
        var shown = global.kavelV14ShowRecoveryChoice && global.kavelV14ShowRecoveryChoice({
          lines: overviewLines(state), onContinue: bootstrap, onNew: fresh
        });
        if (!shown) return bootstrap();
        return null;
      }
      if (state && Number(state.sequence) > 0 && !hasActivity(state)) {
        try { global.localStorage.removeItem(KAVEL_STORAGE_KEYS.combatAutosaveV14); } catch (e) { /* ignored */ }
        if (global.kavelV14HideRecovery) global.kavelV14HideRecovery();
        return invoke('kavel_new_match', { config: hasRecord ? r : config }).then(bootstrap, bootstrap);
      }
      return bootstrap();
    }).catch(function (e) { console.warn('[KAVEL DORUN] Inicio del combate', e); });
  }

  N.listen('kavel:match-state', function (payload) { accept(payload); });
  N.listen('kavel:judge-vote', onJudgeVote);
  N.listen('kavel:input-alert', onInputAlert);

  global.KavelNativeCombat = {
    accept: accept,
    decisionPending: decisionPending,
    holdDecision: holdDecision,
    lastState: function () { return last; },
    previousState: function () { return previous; },
    hasActivity: hasActivity,
    atPeriodStart: atPeriodStart,
    startUp: startUp,
    onJudgeVote: onJudgeVote,
    correction: function () { return Object.assign({}, correction); }
  };

  if (doc.readyState === 'complete') global.setTimeout(startUp, 0);
  else global.addEventListener('load', startUp);
})(window);
