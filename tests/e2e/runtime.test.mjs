// The runtime end to end: a match driven through the page bridge, its publication to the
// page, the save, a hard kill mid-round and the restore, and the archive of the decided match.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, makeProfile, sleep, waitForBridge } from './lib/harness.mjs';

const STARTUP_LINES = [
  'Proceso KAVEL DORUN iniciado',
  'Iniciando la configuración del shell',
  'Directorio de datos: ',
  'Ventana main encontrada, show() y set_focus() solicitados',
  'SQLite abierto correctamente',
  'Resource dir: ',
  'SDL3 no disponible al iniciar (no fatal): SDL3 no encontrado. ',
  'AppRuntime creado',
  'Runtime iniciado',
  'Configuración del shell KAVEL (GTK/WebKitGTK) terminada',
];

function assertInOrder(log, lines) {
  let at = -1;
  for (const l of lines) {
    const i = log.indexOf(l, at + 1);
    assert.ok(i > at, `falta o está fuera de orden: ${l}\n${log}`);
    at = i;
  }
}

async function ok(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  if (process.env.KAVEL_E2E_TRACE) console.error(cmd, JSON.stringify(r).slice(0, 200));
  assert.ok(r.ok, `${cmd}: ${r.error}`);
  return r.value;
}

// The chain links: consecutive sequences from 1, each event pointing at the one before.
function assertChain(audit) {
  audit.forEach((e, i) => {
    assert.equal(e.sequence, i + 1);
    if (i > 0) assert.equal(e.previousHash, audit[i - 1].eventHash);
  });
}

test('el runtime: combate por órdenes, publicación, corte brusco, restauración e historial', { timeout: scaled(240000) }, async () => {
  const profile = makeProfile();
  let app = await startApp({ profile });
  let before;
  try {
    await waitForBridge(app);
    assertInOrder(app.startupLog(), STARTUP_LINES);
    await app.record('kavel:match-state');

    const fresh = await ok(app, 'kavel_new_match', { config: { nombreRojo: 'Ana' } });
    assert.equal(fresh.sequence, 0);
    assert.equal(fresh.phase, 'configuring');
    const matchId = fresh.matchId;

    const started = await ok(app, 'kavel_toggle_timer');
    assert.equal(started.phase, 'pelea');
    assert.equal(started.running, true);
    // The first start skips the judge check and no judge has an input here: within a period
    // the supervisor hands the round to the operator and pauses the clock. The next start
    // keeps the fallback and runs on (the judges below vote by command).
    await app.waitFor(async () => {
      const s = await ok(app, 'kavel_get_state');
      return !s.running && /sin conexión/.test(s.safetyPauseReason || '');
    }, scaled(5000), 'la pausa del supervisor sin jueces');
    const resumed = await ok(app, 'kavel_toggle_timer');
    assert.equal(resumed.running, true);
    assert.equal(resumed.safetyPauseReason ?? null, null);

    const first = await ok(app, 'kavel_judge_vote', { judge: 0, side: 'rojo', points: 2, action: 'peto' });
    assert.equal(first.status, 'pending');
    const second = await ok(app, 'kavel_judge_vote', { judge: 1, side: 'rojo', points: 2, action: 'peto' });
    assert.equal(second.status, 'confirmed');
    assert.deepEqual(second.judges, [0, 1]);

    const penalised = await ok(app, 'kavel_gamjeom', { side: 'azul', delta: 1 });
    assert.equal(penalised.rojo.score, 3);  // 2 by the judges, 1 from blue's gam-jeom
    assert.equal(penalised.azul.gamjeoms, 1);

    // The period runs out: pause, leave one second, run it down, then decide it.
    await ok(app, 'kavel_toggle_timer');
    const adjusted = await ok(app, 'kavel_adjust_time', { deltaMs: -(penalised.remainingMs - 1000) });
    assert.ok(adjusted.remainingMs <= 1000, `remainingMs ${adjusted.remainingMs}`);
    await ok(app, 'kavel_toggle_timer');
    await app.waitFor(async () => {
      const s = await ok(app, 'kavel_get_state');
      return !s.running && s.remainingMs === 0;
    }, 5000, 'el fin del período');
    const resolved = await ok(app, 'kavel_resolve_period_end');
    assert.equal(resolved.rojo.roundsWon, 1);
    assert.equal(resolved.phase, 'descanso');

    // The page saw every change, in order, with sequence never going back.
    const events = (await app.recorded('kavel:match-state')).map((e) => e.payload).filter((s) => s.matchId === matchId);
    assert.ok(events.length >= 6, `eventos: ${events.length}`);
    for (let i = 1; i < events.length; i++) assert.ok(events[i].sequence >= events[i - 1].sequence);
    assert.equal(events.at(-1).sequence, resolved.sequence);
    const seen = new Set(events.map((s) => s.sequence));
    assert.ok(seen.has(0) && seen.has(resolved.sequence));

    // Round 2 under way, then the process is killed without warning.
    await ok(app, 'kavel_begin_next_round');
    const round2 = await ok(app, 'kavel_toggle_timer');
    assert.equal(round2.currentRound, 2);
    assert.equal(round2.running, true);
    await ok(app, 'kavel_score', { side: 'azul', points: 3, action: 'casco' });
    await sleep(700);  // a 500 ms save of the running clock
    before = await ok(app, 'kavel_get_state');
    assert.equal(before.running, true);
    const backup = JSON.parse(fs.readFileSync(path.join(profile.appData, 'active-match-backup.json'), 'utf8'));
    assert.equal(backup.state.matchId, matchId);
    process.kill(app.pid(), 'SIGKILL');
  } finally {
    await app.stop();
  }

  app = await startApp({ profile });
  try {
    if (process.env.KAVEL_E2E_TRACE) console.error('restarted');
    await waitForBridge(app);
    const log = app.startupLog();
    assertInOrder(log, [...STARTUP_LINES.slice(0, 7), 'Combate activo restaurado desde SQLite', ...STARTUP_LINES.slice(7)]);

    const restored = await ok(app, 'kavel_get_state');
    assert.equal(restored.matchId, before.matchId);
    assert.equal(restored.sequence, before.sequence);
    assert.equal(restored.currentRound, 2);
    assert.equal(restored.phase, 'pelea');
    assert.equal(restored.running, false);
    assert.equal(restored.rojo.score, before.rojo.score);
    assert.equal(restored.azul.score, before.azul.score);
    assert.equal(restored.rojo.roundsWon, 1);
    assert.ok(restored.remainingMs >= before.remainingMs - 600 && restored.remainingMs <= before.remainingMs + 1500,
      `remainingMs ${restored.remainingMs} frente a ${before.remainingMs}`);
    const again = await ok(app, 'kavel_get_state');
    assert.equal(again.remainingMs, restored.remainingMs);

    const finished = await ok(app, 'kavel_finish_match', { side: 'rojo', reason: 'Decisión arbitral' });
    assert.equal(finished.winner, 'rojo');
    const history = await ok(app, 'kavel_history_list');
    assert.equal(history.length, 1);
    assert.equal(history[0].matchId, before.matchId);
    assert.equal(history[0].winner, 'rojo');
    assert.equal(history[0].reason, 'Decisión arbitral');
    const audit = history[0].audit;
    assertChain(audit);
    assert.equal(audit.length, finished.sequence);
    assert.equal(history[0].auditHead, audit.at(-1).eventHash);
    // The events before the kill came back unchanged.
    assert.ok(audit.length > before.sequence);
    assert.equal(audit[before.sequence - 1].sequence, before.sequence);
  } catch (e) {
    if (process.env.KAVEL_E2E_TRACE) console.error('FALLO', e);
    throw e;
  } finally {
    if (process.env.KAVEL_E2E_TRACE) console.error('stop');
    await app.stop();
  }
});
