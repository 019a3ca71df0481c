// Judges' controllers end to end: the real program with the test-double libSDL3.so.0 on its
// library search path, one scripted pad per judge.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, makeProfile, repoRoot, waitForBridge, waitForBootRoute, waitForPage, sleep } from './lib/harness.mjs';
import { toSetup, startFromSetup } from './lib/fight_steps.mjs';
import { timeCommands, quantile } from './lib/operator_timing.mjs';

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

test('mandos de jueces: punto por coincidencia, mando perdido en pelea y asignación tras reiniciar', { timeout: scaled(240000) }, async () => {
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

    // One judge alone: the vote waits for the other one and scores nothing.
    await app.record('kavel:judge-vote');
    writeScript(script, pads({ downA: [3] }));  // north face: azul_casco
    const single = await app.waitFor(async () => (await app.recorded('kavel:judge-vote')).map(payloadOf).find((v) => v.vote.action === 'casco'), 10000, 'el voto de un juez');
    assert.equal(single.status, 'pending');
    assert.deepEqual(single.judges, [1]);
    assert.equal((await ok(app, 'kavel_get_state')).azul.score, 0);
    writeScript(script, pads());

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

const pad = (id, name, down = []) => [`pad ${id} 1 054c 0ce6 26 0 0 ${name}`, `down ${id} ${down.join(' ')}`];
const alertsOf = async (app) => (await app.recorded('kavel:input-alert')).map(payloadOf);
const judgeVotes = async (app, action) => (await app.recorded('kavel:judge-vote')).map(payloadOf).filter((v) => v.vote.action === action);

test('mandos que vuelven solos: fallo corto de la lista, los dos perdidos, uno de vuelta y después el segundo', { timeout: scaled(300000) }, async () => {
  const profile = makeProfile();
  const script = path.join(profile.root, 'pads.txt');
  writeScript(script, [...pad(1, 'Pad A'), ...pad(2, 'Pad B')]);
  const app = await start(profile, script);
  try {
    await app.waitFor(async () => {
      const s = await ok(app, 'kavel_input_status');
      return s.backendReady && s.assignments.every((a) => a.connected);
    }, 10000, 'los dos mandos asignados');
    await app.record('kavel:input-alert');
    await app.record('kavel:input-error');
    await app.record('kavel:judge-vote');
    const fresh = await ok(app, 'kavel_new_match', { config: { nombreRojo: 'Ana', coincidenciasRequeridas: 2 } });
    assert.equal(fresh.rules.coincidencesRequired, 2);
    assert.equal((await ok(app, 'kavel_toggle_timer')).running, true);

    // SDL cannot list the pads for 1.5 s while the clock runs: not a disconnection.
    writeScript(script, [...pad(1, 'Pad A'), ...pad(2, 'Pad B'), 'fail 1']);
    await app.waitFor(async () => (await app.recorded('kavel:input-error')).length > 0, 10000, 'el fallo de la lista');
    const failedAt = Date.now();
    while (Date.now() - failedAt < 1500) {
      assert.equal((await ok(app, 'kavel_get_state')).running, true, 'the clock runs through the failure');
      await sleep(100);
    }
    writeScript(script, [...pad(1, 'Pad A'), ...pad(2, 'Pad B')]);
    await app.waitFor(async () => (await ok(app, 'kavel_input_status')).backendReady, 10000, 'la lista de vuelta');
    await sleep(1600); // two supervisor ticks after the recovery
    const after = await ok(app, 'kavel_get_state');
    assert.equal(after.running, true);
    assert.equal(after.safetyPauseReason ?? null, null);
    assert.deepEqual(await alertsOf(app), []);
    assert.equal((await ok(app, 'kavel_mobile_judges_status')).operatorFallback, false);

    // Both pads unplugged in the running fight: the operator takes over.
    writeScript(script, []);
    await app.waitFor(async () => (await alertsOf(app)).some((a) => a.kind === 'operator_fallback'), 10000, 'el control del operador');
    await app.waitFor(async () => !(await ok(app, 'kavel_get_state')).running, 5000, 'el reloj en pausa');
    assert.equal((await ok(app, 'kavel_mobile_judges_status')).operatorFallback, true);

    // One pad plugged back (SDL gives it a new instance): it takes J1 and the fallback ends
    // with a one-judge round; the clock waits for the operator.
    writeScript(script, pad(3, 'Pad C'));
    const restored = await app.waitFor(async () => (await alertsOf(app)).find((a) => a.kind === 'operator_fallback_restored'), 10000, 'el fin del control del operador');
    assert.equal(restored.effectiveRequired, 1);
    const one = await ok(app, 'kavel_mobile_judges_status');
    assert.equal(one.operatorFallback, false);
    assert.equal(one.degradedRound, true);
    assert.deepEqual(slotIds(await ok(app, 'kavel_input_status'))[0], padId(3, 'pad-c'));
    assert.equal((await ok(app, 'kavel_get_state')).running, false);
    assert.equal((await ok(app, 'kavel_toggle_timer')).running, true);
    writeScript(script, pad(3, 'Pad C', [0]));  // azul_punio: J1 alone scores
    await app.waitFor(async () => (await ok(app, 'kavel_get_state')).azul.score === 1, 10000, 'el punto de un juez');
    writeScript(script, pad(3, 'Pad C'));

    // The second pad back: J2, and two agreeing judges are needed again.
    writeScript(script, [...pad(3, 'Pad C'), ...pad(4, 'Pad D')]);
    await app.waitFor(async () => (await alertsOf(app)).some((a) => a.kind === 'judge_restored_full'), 10000, 'los dos jueces de vuelta');
    assert.deepEqual(slotIds(await ok(app, 'kavel_input_status')), [padId(3, 'pad-c'), padId(4, 'pad-d')]);
    assert.equal((await ok(app, 'kavel_mobile_judges_status')).degradedRound, false);
    assert.equal((await ok(app, 'kavel_get_state')).running, true);
    writeScript(script, [...pad(3, 'Pad C', [3]), ...pad(4, 'Pad D')]);  // azul_casco on J1 alone
    const pending = await app.waitFor(async () => (await judgeVotes(app, 'casco'))[0], 10000, 'el voto de J1');
    assert.equal(pending.status, 'pending');
    assert.equal((await ok(app, 'kavel_get_state')).azul.score, 1);
    // Released, then both press together.
    writeScript(script, [...pad(3, 'Pad C'), ...pad(4, 'Pad D')]);
    await app.waitFor(async () => (await ok(app, 'kavel_input_status')).devices.every((d) => d.pressedCodes.length === 0), 10000, 'los botones sueltos');
    writeScript(script, [...pad(3, 'Pad C', [3]), ...pad(4, 'Pad D', [3])]);
    await app.waitFor(async () => (await ok(app, 'kavel_get_state')).azul.score === 4, 10000, 'el punto de los dos jueces');
  } finally {
    await app.stop();
  }
});


test('un mando que tiembla no frena los comandos del operador ni suma más de lo que se pulsa, con dos jueces o con uno', { timeout: scaled(300000) }, async () => {
  const profile = makeProfile();
  const script = path.join(profile.root, 'pads.txt');
  writeScript(script, [...pad(1, 'Pad A'), ...pad(2, 'Pad B')]);
  const app = await start(profile, script);
  let chatter = null;
  try {
    if ((await waitForBootRoute(app)).startsWith('legal.html')) await ok(app, 'kavel_accept_legal');
    await app.waitFor(async () => (await ok(app, 'kavel_input_status')).assignments.every((a) => a.connected), 10000, 'los dos mandos asignados');
    await app.driver.get('kavel://localhost/combate.html');
    await waitForPage(app, 'combate.html');
    await app.record('kavel:judge-vote');
    for (const [label, required] of [['two judges', 2], ['one judge', 1]]) {
      await ok(app, 'kavel_pause_timer');
      // No point gap: the judge's points must not end the fight.
      const fresh = await ok(app, 'kavel_new_match', { config: { nombreRojo: 'Ana', coincidenciasRequeridas: required, rulesProfileId: 'CUSTOM', pointGapActivo: false } });
      assert.equal(fresh.rules.pointGapEnabled, false, label);
      assert.equal((await ok(app, 'kavel_toggle_timer')).running, true, label);
      const quiet = await timeCommands(app, 3000);
      assert.equal(quiet.error, undefined, quiet.error);

      // J1's pad toggles rojo_punio every 12 ms while the operator's commands are timed.
      const seen = (await app.recorded('kavel:judge-vote')).length;
      let tick = 0;
      const began = Date.now();
      const chattered = new Promise((resolve) => {
        chatter = setInterval(() => {
          tick += 1;
          writeScript(script, [...pad(1, 'Pad A', tick % 2 ? [12] : []), ...pad(2, 'Pad B')]);
          if (Date.now() - began > 6000) { clearInterval(chatter); resolve(Date.now() - began); }
        }, 12);
      });
      const shaking = await timeCommands(app, 5500);
      assert.equal(shaking.error, undefined, shaking.error);
      const chatterMs = await chattered;
      writeScript(script, [...pad(1, 'Pad A'), ...pad(2, 'Pad B')]);
      await sleep(300);
      const votes = (await app.recorded('kavel:judge-vote')).slice(seen).map(payloadOf).filter((v) => v.vote.action === 'punio');
      // The button counts at most once in 180 ms (the reading may lag a little behind).
      const bound = Math.floor((chatterMs + 500) / 180) + 1;
      console.log(`# ${label}: ${tick} toggles in ${chatterMs} ms, ${votes.length} votes (bound ${bound})`);
      assert.ok(votes.length > 0, 'the pad was read');
      assert.ok(votes.length <= bound, `${label}: ${votes.length} votes from ${tick} toggles`);
      if (required === 1) assert.ok(votes.every((v) => v.status === 'confirmed'), label);
      assert.equal((await ok(app, 'kavel_get_state')).winner ?? null, null, `${label}: the fight goes on`);
      // Bounds against the same run's quiet figures, floored so a tiny baseline cannot flake.
      for (const kind of ['get', 'score']) {
        const [m0, m1] = [quantile(quiet[kind], 0.5), quantile(shaking[kind], 0.5)];
        const [p0, p1] = [quantile(quiet[kind], 0.95), quantile(shaking[kind], 0.95)];
        console.log(`# ${label} ${kind}: median ${m0.toFixed(1)} → ${m1.toFixed(1)} ms, p95 ${p0.toFixed(1)} → ${p1.toFixed(1)} ms`);
        assert.ok(m1 <= 3 * Math.max(m0, 5), `${label} ${kind} median ${m1} against ${m0}`);
        assert.ok(p1 <= 5 * Math.max(p0, 10), `${label} ${kind} p95 ${p1} against ${p0}`);
      }
    }
  } finally {
    clearInterval(chatter);
    await app.stop();
  }
});

// Both native pads assigned (J1, J2), a two-judge fight started from the set-up page (so the
// combat page follows it) with the clock running, and the browser's view of pads of these
// names stubbed, in this order; answers the press of browser pad i's button.
async function fightWithBrowserPads(app, slots, names) {
  const js = (code, ...args) => app.driver.executeScript(code, ...args);
  await app.waitFor(async () => (await ok(app, 'kavel_input_status')).assignments.every((a) => a.connected), 10000, 'los dos mandos asignados');
  for (const judge of [0, 1]) await ok(app, 'kavel_input_assign', { judge, stableId: slots[judge] });
  await toSetup(app, ['Ana', 'Eva'], { keepMode: true });
  await startFromSetup(app);
  assert.equal((await ok(app, 'kavel_get_state')).rules.coincidencesRequired, 2);
  assert.equal((await ok(app, 'kavel_toggle_timer')).running, true);
  await app.waitFor(() => js('return !!window.KavelNativeGamepads && !!document.getElementById("cronometro")'), 10000, 'la capa de mandos');
  await js(`
    const pad = (index, id) => ({ index, id, mapping: 'standard', connected: true, timestamp: 0, axes: [0, 0, 0, 0],
      buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })) });
    window.__pads = arguments[0].map((name, i) => pad(i, name + ' (STANDARD GAMEPAD Vendor: 054c Product: 0ce6)'));
    Object.defineProperty(navigator, 'getGamepads', { value: () => window.__pads, configurable: true });`, names);
  await app.waitFor(() => js('return window.corriendo === true && window.fase === "pelea"'), 10000, 'el reloj en marcha en la página');
  return (i, button, on) => js(`window.__pads[${i}].buttons[${button}] = { pressed: ${on}, touched: ${on}, value: ${on ? 1 : 0} }`);
}

test('una falla de 2 s de la lista de mandos con una pulsación sostenida: ningún punto de un mando como dos jueces', { timeout: scaled(240000) }, async () => {
  const profile = makeProfile();
  const script = path.join(profile.root, 'pads.txt');
  const both = ({ downB = [], downC = [], fail = false } = {}) => [...pad(2, 'Pad B', downB), ...pad(3, 'Pad C', downC), ...(fail ? ['fail 1'] : [])];
  writeScript(script, both());
  const app = await start(profile, script);
  const js = (code, ...args) => app.driver.executeScript(code, ...args);
  try {
    // J1 = pad C, J2 = pad B; the browser lists B first.
    const browserPress = await fightWithBrowserPads(app, [padId(3, 'pad-c'), padId(2, 'pad-b')], ['Pad B', 'Pad C']);
    await app.record('kavel:judge-vote');
    await app.record('kavel:input-error');

    // SDL cannot list the pads for 2 s; B's judge presses azul_punio (south face) during it and
    // holds it past the return, seen by both the native and the browser readings.
    writeScript(script, both({ fail: true }));
    await app.waitFor(async () => (await app.recorded('kavel:input-error')).length > 0, 10000, 'el fallo de la lista');
    const failedAt = Date.now();
    await browserPress(0, 0, true);
    writeScript(script, both({ downB: [0], fail: true }));
    const modes = new Set();
    while (Date.now() - failedAt < 2000) {
      modes.add(await js('return window.kavelGamepadBackendMode'));
      await sleep(100);
    }
    writeScript(script, both({ downB: [0] }));
    await app.waitFor(async () => (await ok(app, 'kavel_input_status')).backendReady, 10000, 'la lista de vuelta');
    await sleep(800);
    await browserPress(0, 0, false);
    writeScript(script, both());
    await sleep(500);
    assert.deepEqual([...modes], ['native-sdl3'], 'the browser layer waits out the grace');
    const punches = (await judgeVotes(app, 'punio'));
    assert.ok(punches.length > 0, 'the held press was read');
    assert.ok(punches.every((v) => v.vote.judge === 1 && v.status === 'pending'), JSON.stringify(punches));
    assert.equal((await ok(app, 'kavel_get_state')).azul.score, 0, 'one person scored nothing alone');

    // After: each pad votes as its own judge (north face: azul_casco).
    writeScript(script, both({ downC: [3] }));
    const first = await app.waitFor(async () => (await judgeVotes(app, 'casco'))[0], 10000, 'el voto de C');
    assert.equal(first.vote.judge, 0);
    writeScript(script, both({ downC: [3], downB: [3] }));
    const second = await app.waitFor(async () => (await judgeVotes(app, 'casco'))[1], 10000, 'el voto de B');
    assert.equal(second.vote.judge, 1);
    assert.deepEqual(second.judges, [0, 1]);
    await app.waitFor(async () => (await ok(app, 'kavel_get_state')).azul.score === 3, 10000, 'el punto de los dos');
  } finally {
    await app.stop();
  }
});

test('una falla de 5 s de la lista con los mandos de J1 y J2 vistos por el navegador: sin pausa, y cada juez vota con su mando', { timeout: scaled(240000) }, async () => {
  const profile = makeProfile();
  const script = path.join(profile.root, 'pads.txt');
  const both = ({ fail = false } = {}) => [...pad(1, 'Pad A'), ...pad(2, 'Pad B'), ...(fail ? ['fail 1'] : [])];
  writeScript(script, both());
  const app = await start(profile, script);
  const js = (code, ...args) => app.driver.executeScript(code, ...args);
  try {
    // The same two pads as the browser sees them, listed B first; never pressed in this page.
    const browserPress = await fightWithBrowserPads(app, [PAD_A, PAD_B], ['Pad B', 'Pad A']);
    await app.record('kavel:judge-vote');
    await app.record('kavel:input-alert');
    await app.record('kavel:input-error');

    // SDL cannot list the pads for 5 s, past the 3 s grace.
    writeScript(script, both({ fail: true }));
    await app.waitFor(async () => (await app.recorded('kavel:input-error')).length > 0, 10000, 'el fallo de la lista');
    const failedAt = Date.now();
    while (Date.now() - failedAt < 4500) {
      const s = await ok(app, 'kavel_get_state');
      assert.equal(s.running, true, 'the clock runs through the failure');
      assert.equal(s.safetyPauseReason ?? null, null);
      await sleep(100);
    }
    assert.equal(await js('return window.kavelGamepadBackendMode'), 'web-gamepad-fallback');
    assert.deepEqual(await alertsOf(app), [], 'no judge missing');
    // Each pad scores as its own judge: J1 (browser pad 1) then J2 (pad 0), north face
    // (azul_casco), one press each.
    for (const [i, judge] of [[1, 0], [0, 1]]) {
      await browserPress(i, 3, true);
      await app.waitFor(async () => (await judgeVotes(app, 'casco')).some((v) => v.vote.judge === judge), 10000, `el voto de J${judge + 1}`);
      await browserPress(i, 3, false);
      await sleep(300);
    }
    const casco = await judgeVotes(app, 'casco');
    assert.deepEqual(casco.map((v) => v.vote.judge), [0, 1], JSON.stringify(casco));
    assert.deepEqual(casco[1].judges, [0, 1]);
    await app.waitFor(async () => (await ok(app, 'kavel_get_state')).azul.score === 3, 10000, 'el punto de los dos');
    writeScript(script, both());
    await app.waitFor(async () => (await ok(app, 'kavel_input_status')).backendReady, 10000, 'la lista de vuelta');
  } finally {
    await app.stop();
  }
});
