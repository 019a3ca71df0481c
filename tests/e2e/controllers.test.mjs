// Judges' controllers end to end: the real program with the test-double libSDL3.so.0 on its
// library search path, one scripted pad per judge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, makeProfile, repoRoot, waitForBridge } from './lib/harness.mjs';

const doubleDir = path.join(repoRoot, 'build/tests/sdl3_double/full');
const padId = (n, name) => `sdl3:054c:0ce6:${name}:session-${n}`;
const PAD_A = padId(1, 'pad-a');
const PAD_B = padId(2, 'pad-b');

// The double reads this file at every poll; written whole, then renamed over.
function writeScript(file, lines) {
  fs.writeFileSync(file + '.tmp', lines.join('\n') + '\n');
  fs.renameSync(file + '.tmp', file);
}
const pads = ({ a = true, b = true, downA = [], downB = [] } = {}) => [
  ...(a ? ['pad 1 1 054c 0ce6 26 0 0 Pad A', `down 1 ${downA.join(' ')}`] : []),
  ...(b ? ['pad 2 1 054c 0ce6 26 0 0 Pad B', `down 2 ${downB.join(' ')}`] : []),
];

async function ok(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  assert.ok(r.ok, `${cmd}: ${r.error}`);
  return r.value;
}

async function start(profile, script) {
  const env = { LD_LIBRARY_PATH: doubleDir, KAVEL_SDL3_DOUBLE_SCRIPT: script };
  const app = await startApp({ profile, env });
  await waitForBridge(app);
  return app;
}

const payloadOf = (e) => (typeof e.payload === 'string' ? JSON.parse(e.payload) : e.payload);
const slotIds = (status) => status.assignments.map((s) => s.stableId);

test('mandos de jueces: punto por coincidencia, mando perdido en pelea y asignación tras reiniciar', { timeout: 240000 }, async () => {
  const profile = makeProfile();
  const script = path.join(profile.root, 'pads.txt');
  writeScript(script, pads());
  let app = await start(profile, script);
  try {
    assert.match(app.startupLog(), /SDL3 cargado correctamente/);
    // Linux keeps 15 characters of a thread name: the controller thread is "kavel-input".
    const task = `/proc/${app.pid()}/task`;
    const names = fs.readdirSync(task).map((t) => { try { return fs.readFileSync(`${task}/${t}/comm`, 'utf8').trim(); } catch { return ''; } });
    assert.ok(names.includes('kavel-input'), names.join(', '));
    await app.waitFor(async () => {
      const s = await ok(app, 'kavel_input_status');
      return s.backendReady && s.assignments.every((a) => a.connected);
    }, 10000, 'los dos mandos asignados');
    // Swapped by the operator, so the restart below shows the saved slots, not the upkeep.
    await ok(app, 'kavel_input_assign', { judge: 0, stableId: PAD_B });
    const swapped = await ok(app, 'kavel_input_assign', { judge: 1, stableId: PAD_A });
    assert.deepEqual(slotIds(swapped), [PAD_B, PAD_A]);

    await app.record('kavel:match-state');
    await app.record('kavel:input-alert');
    await ok(app, 'kavel_new_match', { config: { nombreRojo: 'Ana' } });
    const started = await ok(app, 'kavel_toggle_timer');
    assert.equal(started.running, true);

    // Both judges press D-pad right (rojo_peto, 2 points) within the window.
    writeScript(script, pads({ downA: [14], downB: [14] }));
    await app.waitFor(async () => {
      const states = await app.recorded('kavel:match-state');
      return states.some((e) => payloadOf(e).rojo.score === 2);
    }, 10000, 'el punto en kavel:match-state');
    writeScript(script, pads());

    // J2's pad (Pad A) unplugged while the clock runs: the round goes on with one judge.
    writeScript(script, pads({ a: false }));
    const alert = await app.waitFor(async () => {
      const alerts = await app.recorded('kavel:input-alert');
      return alerts.map(payloadOf).find((a) => a.kind === 'judge_degraded_round');
    }, 10000, 'la alerta de un solo juez');
    assert.deepEqual(alert.judges, [1]);
    assert.equal(alert.effectiveRequired, 1);
    assert.ok([
      'Un juez se desconectó · round 1 continúa automáticamente con 1 juez / 1 coincidencia; al entrar un segundo juez vuelve a 2/2',
      'J2 sin conexión · round 1 continúa automáticamente con 1 juez / 1 coincidencia; al entrar un segundo juez vuelve a 2/2',
    ].includes(alert.message), alert.message);
    const report = await ok(app, 'kavel_mobile_judges_status');
    assert.equal(report.degradedRound, true);
    const running = await ok(app, 'kavel_get_state');
    assert.equal(running.running, true);
    assert.equal(running.safetyPauseReason ?? null, null);

    // With one judge a single press scores.
    writeScript(script, pads({ a: false, downB: [0] }));  // south face: azul_punio
    await app.waitFor(async () => (await ok(app, 'kavel_get_state')).azul.score === 1, 10000, 'el punto de un juez');
  } finally {
    await app.stop();
  }

  // Both pads back, a new run: the operator's slots come back from the database.
  writeScript(script, pads());
  app = await start(profile, script);
  try {
    const status = await app.waitFor(async () => {
      const s = await ok(app, 'kavel_input_status');
      return s.assignments.every((a) => a.connected) && s;
    }, 10000, 'los mandos tras reiniciar');
    assert.deepEqual(slotIds(status), [PAD_B, PAD_A]);
    assert.deepEqual(status.assignments.map((a) => a.deviceName), ['Pad B', 'Pad A']);
  } finally {
    await app.stop();
  }
});
