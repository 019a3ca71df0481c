// Per-round statistics of one fight run with their dialog, and the restart
// or rematch of the fight with the same configuration.
(function (global) {
  'use strict';
  var doc = global.document;

  var KEY = KAVEL_STORAGE_KEYS.roundStatsV137;
  var TEXTS = {
    fallbackReason: 'Resultado validado por KAVEL CORE.',
    live: 'EN CURSO',
    title: 'ESTADÍSTICAS DEL COMBATE',
    product: 'KAVEL DORUN',
    finalWinner: 'GANADOR FINAL',
    roundsScore: 'MARCADOR DE ROUNDS',
    empty: 'Todavía no hay estadísticas de rounds registradas.',
    winnerPrefix: 'GANADOR · ',
    played: ' jugado',
    close: 'CERRAR',
    restartAsk: 'Se reiniciarán tiempo, puntos, Gam-Jeom, rounds y estados del combate. Se conservarán competidores, categoría y configuración.',
    restartTitle: 'REINICIAR COMBATE',
    restartOk: 'REINICIAR',
    restartCancel: 'CANCELAR'
  };
  var COUNTS = global.kavelTechniqueKeys();

  function rec() { return typeof global.r === 'object' && global.r ? global.r : {}; }
  function num(v) { var n = Number(v); return Number.isFinite(n) ? n : 0; }
  function session() { try { return global.sessionStorage; } catch (e) { return null; } }

  function matchKey() {
    var m = rec();
    return (m.matchId || 'libre') + '::' + (m.nombreRojo || 'HONG') + '::' + (m.nombreAzul || 'CHONG') + '::' + (m.kavelRunId || 'default');
  }

  function empty() { return { version: 137, matchKey: matchKey(), rounds: [], lastTotals: null, updatedAt: 0 }; }

  function read() {
    var s = session();
    try {
      var v = s ? JSON.parse(s.getItem(KEY) || 'null') : null;
      if (v && v.matchKey === matchKey() && Array.isArray(v.rounds)) return v;
    } catch (e) { /* unreadable counts as empty */ }
    return empty();
  }

  function write(store) {
    store.rounds.sort(function (a, b) { return a.round - b.round; });
    store.updatedAt = Date.now();
    var s = session();
    try { if (s) s.setItem(KEY, JSON.stringify(store)); } catch (e) { /* ignored */ }
    return store;
  }

  // Side totals from a backend state side, or from the page mirror.
  function totalsOfState(side) {
    var s = side || {};
    var b = s.breakdown || {};
    var t = { score: num(s.score), gamjeoms: num(s.gamjeoms), gamjeomPoints: num(b.gamjeomPoints), roundsWon: num(s.roundsWon) };
    COUNTS.forEach(function (k) { t[k] = num(b[k]); });
    return t;
  }
  function totalsOfMirror(c) {
    var s = c || {};
    var t = { score: num(s.puntos), gamjeoms: num(s.gamjeoms), gamjeomPoints: num(s.gamjeomPoints), roundsWon: num(s.roundsGanados) };
    COUNTS.forEach(function (k) { t[k] = num(s[k]); });
    return t;
  }

  function diff(a, b) { return Math.max(0, num(a) - num(b)); }

  function figures(tot, last, sistema, round) {
    var base = last || {};
    var best3 = !kavelIsTraditional(sistema);
    var f = {
      puntos: best3 || round === 4 ? tot.score : diff(tot.score, base.score),
      gamjeoms: best3 ? tot.gamjeoms : diff(tot.gamjeoms, base.gamjeoms),
      gamjeomPoints: best3 ? tot.gamjeomPoints : diff(tot.gamjeomPoints, base.gamjeomPoints)
    };
    COUNTS.forEach(function (k) { f[k] = diff(tot[k], base[k]); });
    return f;
  }

  function labelOf(round) { return round === 4 ? 'PUNTO DE ORO' : 'ROUND ' + round; }

  function entryOf(store, round, totals, sistema, extra) {
    var last = store.lastTotals || {};
    return Object.assign({
      round: round, label: labelOf(round),
      rojo: figures(totals.rojo, last.rojo, sistema, round), azul: figures(totals.azul, last.azul, sistema, round),
      absoluteTotals: totals
    }, extra);
  }

  function storeEntry(store, entry) {
    var i = store.rounds.findIndex(function (e) { return e.round === entry.round; });
    if (i >= 0) store.rounds[i] = Object.assign({}, store.rounds[i], entry);
    else store.rounds.push(entry);
    store.lastTotals = entry.absoluteTotals;
    return write(store);
  }

  // A round ended in the engine: rounds won grew, a winner came, or round 3 led to the golden round.
  function captureNativeTransition(prev, next) {
    if (!prev || !next) return null;
    var grew = ['rojo', 'azul'].filter(function (s) { return num((next[s] || {}).roundsWon) > num((prev[s] || {}).roundsWon); });
    var newWinner = !!next.winner && !prev.winner;
    var toGolden = num(prev.currentRound) === 3 && num(next.currentRound) === 4;
    if (!grew.length && !newWinner && !toGolden) return null;
    var round = toGolden ? 3 : num(prev.currentRound) || 1;
    var src = toGolden ? prev : next;
    var rules = next.rules || {};
    var winner = grew[0] || next.winner || null;
    var C = global.KavelRoundCriterion;
    var criterion = winner && C && typeof C.of === 'function' ? C.of(next, winner) : null;
    // The time left of the captured round: the previous state's when the rest or the golden round followed.
    var remaining = num(next.phase === 'descanso' || toGolden ? prev.remainingMs : next.remainingMs);
    var duration = num(round === 4 ? rules.goldenDurationMs : rules.roundDurationMs);
    var store = read();
    return storeEntry(store, entryOf(store, round, { rojo: totalsOfState(src.rojo), azul: totalsOfState(src.azul) }, rules.sistema, {
      ganador: winner, motivo: next.finishReason || next.superiorityReason || criterion || TEXTS.fallbackReason,
      duracionMs: duration - Math.min(duration, remaining), restanteMs: remaining, finalizado: true
    }));
  }

  function mirrorTotals() {
    var c = global.combate || {};
    return { rojo: totalsOfMirror(c.rojo), azul: totalsOfMirror(c.azul) };
  }

  function periodMs(round) {
    var cfg = global.configPelea || {};
    return num(round === 4 ? cfg.tiempoGolden : cfg.tiempoRound) * 1000;
  }

  // A round decided on the page itself (without the backend).
  function captureLegacyRound(winner, reason, round) {
    var n = num(round) || num(global.roundActual) || 1;
    var cfg = global.configPelea || {};
    var remaining = num(global.kavelRestanteMs);
    var duration = periodMs(n);
    var store = read();
    return storeEntry(store, entryOf(store, n, mirrorTotals(), cfg.sistema, {
      ganador: winner || null, motivo: reason || TEXTS.fallbackReason,
      duracionMs: duration - Math.min(duration, remaining), restanteMs: remaining, finalizado: true
    }));
  }

  // The running round not yet captured, from the page mirror.
  function livePreview(store) {
    var round = num(global.roundActual) || 1;
    if (global.ganadorDelCombate || global.fase !== 'pelea') return null;
    if (store.rounds.some(function (e) { return e.round === round && e.finalizado; })) return null;
    var cfg = global.configPelea || {};
    var remaining = num(global.kavelRestanteMs);
    var duration = periodMs(round);
    return entryOf(store, round, mirrorTotals(), cfg.sistema, {
      ganador: null, motivo: TEXTS.live, duracionMs: duration - Math.min(duration, remaining), restanteMs: remaining, finalizado: false
    });
  }

  function reopenRound(n) {
    var store = read();
    var round = num(n);
    store.rounds = store.rounds.filter(function (e) { return e.round !== round; });
    var before = store.rounds.filter(function (e) { return e.finalizado && e.round < round; });
    store.lastTotals = before.length ? before[before.length - 1].absoluteTotals : null;
    return write(store);
  }

  // ---------------------------------------------------------------- rebuild from the engine

  var SIDE_OF = { Rojo: 'rojo', Azul: 'azul' };
  var OTHER = { rojo: 'azul', azul: 'rojo' };

  function zeroTotals() {
    var t = { score: 0, gamjeoms: 0, gamjeomPoints: 0, roundsWon: 0 };
    COUNTS.forEach(function (k) { t[k] = 0; });
    return t;
  }

  // The rounds the engine's audit log shows, each with both sides' running totals
  // at its end, as the engine kept them (a best-of-three round starts from 0).
  function roundsOfLog(events, sistema) {
    var best3 = !kavelIsTraditional(sistema);
    var tot = { rojo: zeroTotals(), azul: zeroTotals() };
    var out = {};
    var current = 0;
    var m;
    function at(round) {
      if (!out[round]) out[round] = { round: round, ganador: null, motivo: null, expired: false };
      return out[round];
    }
    events.slice().sort(function (a, b) { return num(a.sequence) - num(b.sequence); }).forEach(function (e) {
      var round = num(e.round) || 1;
      if (round !== current) {
        if (current && best3) ['rojo', 'azul'].forEach(function (s) { tot[s].score = 0; tot[s].gamjeoms = 0; });
        current = round;
      }
      var entry = at(round);
      var detail = String(e.detail || '');
      if (e.kind === 'score_changed' && (m = /^(Rojo|Azul) \+?(-?\d+) \(([^,]*),/.exec(detail))) {
        var side = SIDE_OF[m[1]];
        var points = Number(m[2]);
        tot[side].score = Math.max(0, tot[side].score + points);
        if (global.kavelGetTechnique(m[3])) tot[side][m[3]] = Math.max(0, tot[side][m[3]] + (points > 0 ? 1 : -1));
      } else if (e.kind === 'gamjeom_changed' && (m = /^(Rojo|Azul) gam-jeom ([+-]1)\b.*puntos_rival=([+-]\d+)/.exec(detail))) {
        var who = SIDE_OF[m[1]];
        var rival = OTHER[who];
        tot[who].gamjeoms = Math.max(0, tot[who].gamjeoms + Number(m[2]));
        tot[rival].score = Math.max(0, tot[rival].score + Number(m[3]));
        tot[rival].gamjeomPoints = Math.max(0, tot[rival].gamjeomPoints + Number(m[3]));
      } else if ((e.kind === 'round_awarded' && (m = /para (Rojo|Azul): ([\s\S]*)$/.exec(detail))) ||
          (e.kind === 'traditional_round_winner' && (m = /para (Rojo|Azul) (.*)$/.exec(detail)))) {
        tot[SIDE_OF[m[1]]].roundsWon += 1;
        entry.ganador = SIDE_OF[m[1]];
        entry.motivo = m[2];
      } else if (e.kind === 'match_finished' && (m = /^Ganador (Rojo|Azul): ([\s\S]*)$/.exec(detail))) {
        if (!entry.ganador) { entry.ganador = SIDE_OF[m[1]]; entry.motivo = m[2]; }
      } else if (e.kind === 'round_reopened_for_correction') {
        if (entry.ganador) tot[entry.ganador].roundsWon = Math.max(0, tot[entry.ganador].roundsWon - 1);
        entry.ganador = null;
        entry.motivo = null;
      } else if (e.kind === 'period_time_expired') {
        entry.expired = true;
      }
      entry.totals = JSON.parse(JSON.stringify(tot));
    });
    return out;
  }

  // Rounds the state has closed: those before the current one, and the current
  // one during the rest or once the match is decided.
  function closedRounds(state) {
    var n = num(state.currentRound) || 1;
    var closed = state.phase === 'descanso' || state.phase === 'finished' || !!state.winner;
    var list = [];
    for (var i = 1; i < n || (closed && i === n); i++) list.push(i);
    return list;
  }

  // The per-round figures of a match taken up again without this window's own
  // record (after a restart): rebuilt from the engine's state and audit log.
  function rebuildFromEngine(state) {
    var N = global.KavelNative;
    if (!state || !N || !N.available) return Promise.resolve(null);
    var wanted = closedRounds(state);
    var store = read();
    var have = store.rounds.filter(function (e) { return e.finalizado; }).map(function (e) { return e.round; });
    if (wanted.every(function (r) { return have.indexOf(r) >= 0; })) return Promise.resolve(null);
    return N.invoke('kavel_match_events', {}).then(function (answer) {
      if (!answer || answer.matchId !== state.matchId || !Array.isArray(answer.events)) return null;
      var rules = state.rules || {};
      var log = roundsOfLog(answer.events, rules.sistema);
      var fresh = empty();
      wanted.forEach(function (r) {
        var e = log[r];
        if (!e || !e.totals) return;
        var duration = num(r === 4 ? rules.goldenDurationMs : rules.roundDurationMs);
        storeEntry(fresh, entryOf(fresh, r, e.totals, rules.sistema, {
          ganador: e.ganador, motivo: e.motivo || TEXTS.fallbackReason,
          duracionMs: e.expired ? duration : null, restanteMs: e.expired ? 0 : null, finalizado: true
        }));
      });
      return fresh.rounds.length ? write(fresh) : null;
    }).catch(function (e) { console.warn('[KAVEL DORUN] Estadísticas del combate', e); return null; });
  }

  function reset() {
    var s = session();
    try { if (s) s.removeItem(KEY); } catch (e) { /* ignored */ }
  }

  // ---------------------------------------------------------------- dialog

  var selected = 0;

  function el(tag, cls, text) {
    var n = doc.createElement(tag);
    if (cls) n.className = cls;
    if (text !== undefined) n.textContent = String(text);
    return n;
  }

  function sideName(side) {
    return typeof global.kavelNombreBando === 'function' ? global.kavelNombreBando(side) : (side === 'azul' ? 'CHONG' : 'HONG');
  }

  function mmss(ms) {
    var s = Math.max(0, Math.floor(num(ms) / 1000));
    return (s < 600 ? '0' : '') + Math.floor(s / 60) + ':' + (s % 60 < 10 ? '0' : '') + (s % 60);
  }

  function techniques(f) { return COUNTS.reduce(function (t, k) { return t + num(f[k]); }, 0); }

  function rounds() {
    var store = read();
    var list = store.rounds.slice();
    var live = livePreview(store);
    if (live) list.push(live);
    return list.sort(function (a, b) { return a.round - b.round; });
  }

  function render(box) {
    var list = rounds();
    var card = box.querySelector('.kavel-rs-card');
    while (card.firstChild) card.removeChild(card.firstChild);
    var close = el('button', 'kavel-rs-close', '×');
    close.type = 'button';
    close.addEventListener('click', kavelCloseStats);
    card.appendChild(close);
    var head = el('div', 'kavel-rs-head');
    head.appendChild(el('span', 'kavel-rs-product', TEXTS.product));
    head.appendChild(el('h2', null, TEXTS.title));
    card.appendChild(head);

    var winner = global.ganadorDelCombate || null;
    var c = global.combate || { rojo: {}, azul: {} };
    var ov = el('div', 'kavel-rs-overview');
    ov.appendChild(el('div', 'kavel-rs-name kavel-rs-rojo', sideName('rojo')));
    var mid = el('div', 'kavel-rs-middle');
    mid.appendChild(el('small', null, winner ? TEXTS.finalWinner : TEXTS.roundsScore));
    mid.appendChild(el('strong', null, winner ? (winner === 'azul' ? 'CHONG' : 'HONG')
      : num((c.rojo || {}).roundsGanados) + ' - ' + num((c.azul || {}).roundsGanados)));
    var sumR = 0, sumA = 0, tech = 0;
    list.forEach(function (e) { sumR += num(e.rojo.puntos); sumA += num(e.azul.puntos); tech += techniques(e.rojo) + techniques(e.azul); });
    mid.appendChild(el('span', 'kavel-rs-totals', sumR + ' - ' + sumA + ' pts · ' + tech + ' técnicas'));
    ov.appendChild(mid);
    ov.appendChild(el('div', 'kavel-rs-name kavel-rs-azul', sideName('azul')));
    card.appendChild(ov);

    if (!list.length) {
      card.appendChild(el('p', 'kavel-rs-empty', TEXTS.empty));
    } else {
      selected = Math.min(Math.max(0, selected), list.length - 1);
      var tabs = el('div', 'kavel-rs-tabs');
      var prev = el('button', 'kavel-rs-prev', '‹');
      prev.type = 'button';
      prev.disabled = selected === 0;
      prev.addEventListener('click', function () { selected -= 1; render(box); });
      tabs.appendChild(prev);
      list.forEach(function (e, i) {
        var t = el('button', 'kavel-rs-tab' + (i === selected ? ' activo' : ''), e.label + ' ' + num(e.rojo.puntos) + ' - ' + num(e.azul.puntos));
        t.type = 'button';
        t.addEventListener('click', function () { selected = i; render(box); });
        tabs.appendChild(t);
      });
      var next = el('button', 'kavel-rs-next', '›');
      next.type = 'button';
      next.disabled = selected === list.length - 1;
      next.addEventListener('click', function () { selected += 1; render(box); });
      tabs.appendChild(next);
      tabs.appendChild(el('span', 'kavel-rs-pos', (selected + 1) + ' / ' + list.length));
      card.appendChild(tabs);

      var e = list[selected];
      var round = el('div', 'kavel-rs-round');
      round.appendChild(el('h3', null, e.label));
      round.appendChild(el('div', 'kavel-rs-winner', e.finalizado
        ? TEXTS.winnerPrefix + (e.ganador === 'rojo' ? 'HONG' : e.ganador === 'azul' ? 'CHONG' : '—') : TEXTS.live));
      if (e.duracionMs !== null && e.duracionMs !== undefined) round.appendChild(el('div', 'kavel-rs-time', mmss(e.duracionMs) + TEXTS.played));
      var table = el('div', 'contenedor-estadisticas kavel-rs-table');
      if (typeof global.kavelLlenarEstadisticas === 'function') global.kavelLlenarEstadisticas(table, e.rojo, e.azul);
      round.appendChild(table);
      round.appendChild(el('div', 'kavel-rs-reason', e.motivo || ''));
      card.appendChild(round);
    }
    var done = el('button', 'kavel-rs-done', TEXTS.close);
    done.type = 'button';
    done.addEventListener('click', kavelCloseStats);
    card.appendChild(done);
  }

  function open() {
    var box = doc.getElementById('kavel-round-stats');
    if (!box) {
      box = el('div', 'kavel-round-stats kavel-overlay-active');
      box.id = 'kavel-round-stats';
      box.setAttribute('role', 'dialog');
      box.appendChild(el('div', 'kavel-rs-card'));
      box.addEventListener('click', function (ev) { if (ev.target === box) kavelCloseStats(); });
      doc.body.appendChild(box);
    }
    selected = Infinity;
    render(box);
    box.classList.add('activo');
    return box;
  }

  function kavelCloseStats() {
    var box = doc.getElementById('kavel-round-stats');
    if (box && box.parentNode) box.parentNode.removeChild(box);
  }

  // ---------------------------------------------------------------- restart and rematch

  function go(url) {
    if (typeof global.kavelNavigate === 'function') global.kavelNavigate(url); else global.location.href = url;
  }

  function restart(rematch) {
    var m = rec();
    var record = Object.assign({}, global.configPelea, m, { kavelRunId: Date.now() });
    if (rematch) Object.assign(record, { isRematch: true, suppressBracketProgress: true, rematchOf: m.matchId || null });
    reset();
    try { global.localStorage.removeItem(KAVEL_STORAGE_KEYS.combatAutosaveV14); } catch (e) { /* ignored */ }
    try { global.sessionStorage.removeItem(KAVEL_STORAGE_KEYS.recoveryData); } catch (e) { /* ignored */ }
    var store = function () {
      global.KavelMatchHandoff.write(record);
      try {
        global.localStorage.setItem(KAVEL_STORAGE_KEYS.matchActual, JSON.stringify(record));
        global.localStorage.setItem(KAVEL_APP.storage.activeMatch, JSON.stringify(record));
      } catch (e) { /* ignored */ }
    };
    store();
    global.kavelMarkPreserveSetup();
    global.kavelCleanupCombatState({ preservarSetup: true });
    store();
    var N = global.KavelNative;
    var started = N && N.available ? N.invoke('kavel_new_match', { config: record }).catch(function (e) { console.warn('[KAVEL DORUN] Reinicio', e); }) : Promise.resolve();
    return started.then(function () {
      go('combate.html?from=' + (rematch ? 'rematch' : 'restart') + '&t=' + Date.now());
      return record;
    });
  }

  function kavelRevancha() { return restart(true); }

  function kavelReiniciarCombate() {
    if (global.ganadorDelCombate) return kavelRevancha();
    var D = global.KavelDialog;
    var ask = D && D.confirm
      ? D.confirm(TEXTS.restartAsk, { title: TEXTS.restartTitle, okText: TEXTS.restartOk, cancelText: TEXTS.restartCancel, changesFight: true })
      : Promise.resolve(true);
    return ask.then(function (ok) { return ok ? restart(false) : false; });
  }

  // Without the backend, rounds decided on the page are captured here.
  doc.addEventListener('DOMContentLoaded', function () {
    var N = global.KavelNative;
    if (N && N.available) return;
    if (typeof global.procesarFinRound !== 'function') return;
    global.KavelOperatorHooks.around('procesarFinRound', function (call, args) {
      var round = global.roundActual;
      var out = call.apply(this, args);
      try { captureLegacyRound(typeof global.kavelLadoDe === 'function' ? global.kavelLadoDe(args[0]) : args[0], args[1], round); } catch (e) { /* ignored */ }
      return out;
    });
  });

  global.KavelRoundStats = {
    TEXTS: TEXTS, KEY: KEY, matchKey: matchKey,
    captureNativeTransition: captureNativeTransition, captureLegacyRound: captureLegacyRound,
    open: open, close: kavelCloseStats, reopenRound: reopenRound, reset: reset, read: read, rounds: rounds,
    roundsOfLog: roundsOfLog, rebuildFromEngine: rebuildFromEngine
  };
  global.kavelMostrarEstadisticasRounds = open;
  global.kavelCerrarEstadisticasRounds = kavelCloseStats;
  global.kavelRevancha = kavelRevancha;
  global.kavelReiniciarCombate = kavelReiniciarCombate;
})(window);
