// Judges' pads read through the browser, end to end: the real program without SDL3 (as on a
// fresh Debian 12), the combat page's Gamepad API stubbed by a pad whose buttons follow a
// plan in the page's own time, as a device's do, with the times of its changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import os from 'node:os';
import { scaled, deadlineFactor } from '../support/deadline.mjs';
import { timeCommands, quantile } from './lib/operator_timing.mjs';
import { startApp, makeProfile, waitForBridge, waitForBootRoute, waitForPage, sleep } from './lib/harness.mjs';

const RECORD = {
  matchId: 'combate_libre_1', keyLlave: 'libre', nombreRojo: 'Ana Paz', nombreAzul: 'Eva Sol', tiempoRound: 120, tiempoDescanso: 30,
  sistema: 'best3', mandosActivos: 1, coincidenciasRequeridas: 1, pointGapActivo: false, rulesProfileId: 'CUSTOM',
};

// J1's pad: `plan` {start, period, down, count, button} presses `button` `count` times,
// `period` ms apart from `start`, each held `down` ms; its timestamp is its last change.
const PAD = `
  window.__padPlan = null;
  window.__padStamp = 0;
  Object.defineProperty(navigator, 'getGamepads', { configurable: true, value: () => {
    const now = performance.now();
    const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
    const p = window.__padPlan;
    if (p && now >= p.start) {
      const k = Math.min(p.count - 1, Math.floor((now - p.start) / p.period));
      const at = now - p.start - k * p.period;
      const on = at < p.down;
      if (on) buttons[p.button] = { pressed: true, touched: true, value: 1 };
      window.__padStamp = p.start + k * p.period + (on ? 0 : p.down);
    }
    return [{ index: 0, id: 'Pad A (STANDARD GAMEPAD Vendor: 054c Product: 0ce6)', mapping: 'standard', connected: true,
      timestamp: window.__padStamp, axes: [0, 0, 0, 0], buttons }];
  } });`;

// Runs a plan from now; resolves when its last press is released.
const runPlan = (app, plan) => app.driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  const plan = Object.assign({}, arguments[0], { start: performance.now() + 50 });
  window.__padPlan = plan;
  setTimeout(() => done(true), 50 + plan.period * plan.count + 100);`, plan);

const median = (list) => quantile(list, 0.5);
const payloadOf = (e) => (typeof e.payload === 'string' ? JSON.parse(e.payload) : e.payload);

async function ok(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  assert.ok(r.ok, `${cmd}: ${r.error}`);
  return r.value;
}

test('mando del navegador: un botón que tiembla suma a lo sumo una vez cada 180 ms, cada pulsación de una persona cuenta y el operador no se frena', { timeout: scaled(300000) }, async () => {
  const app = await startApp({ profile: makeProfile() });
  try {
    await waitForBridge(app);
    if ((await waitForBootRoute(app)).startsWith('legal.html')) await ok(app, 'kavel_accept_legal');
    await app.driver.executeScript('sessionStorage.setItem("kavel_active_match_rules", JSON.stringify(arguments[0]))', RECORD);
    await app.driver.get('kavel://localhost/combate.html');
    await waitForPage(app, 'combate.html');
    await app.waitFor(() => app.driver.executeScript('const C = window.KavelNativeCombat; return !!(C && C.lastState() && window.KavelGamepads)'), 15000, 'la página sigue al combate');
    assert.equal((await ok(app, 'kavel_input_status')).backendReady, false, 'no native reading here');
    await app.driver.executeScript(PAD);
    // A first press, held past the layer's slow look for pads, makes the pad J1's; the layer
    // tells the backend it holds one.
    await runPlan(app, { period: 1000, down: 800, count: 1, button: 0 });
    await app.waitFor(() => app.driver.executeScript('return window.kavelMandosFisicosActivos === 1'), 10000, 'el mando de J1');
    await sleep(1000);  // the layer's report of J1's pad reached the backend
    assert.equal((await ok(app, 'kavel_toggle_timer')).running, true, 'the clock runs');
    const fighting = await ok(app, 'kavel_get_state');
    assert.equal(fighting.safetyPauseReason ?? null, null, 'J1 counts as present');
    await app.waitFor(() => app.driver.executeScript('return window.corriendo === true && window.fase === "pelea"'), 10000, 'la página en pelea');
    await app.record('kavel:judge-vote');
    const votes = async (action) => (await app.recorded('kavel:judge-vote')).map(payloadOf).filter((v) => v.vote.action === action && v.vote.judge === 0);

    const quiet = await timeCommands(app, 3000);
    assert.equal(quiet.error, undefined, quiet.error);
    // J1's rojo_punio (button 13) chatters 30 ms down, 30 ms up for 3 s while the operator's
    // commands are timed.
    const [shaking] = await Promise.all([timeCommands(app, 3000), runPlan(app, { period: 60, down: 30, count: 50, button: 13 })]);
    assert.equal(shaking.error, undefined, shaking.error);
    await sleep(500);
    const chatter = await votes('punio');
    const bound = Math.floor(3000 / 180) + 1;
    console.log(`# chatter: ${chatter.length} votes from 50 presses in 3 s (bound ${bound})`);
    const load = os.loadavg().map((l) => l.toFixed(1)).join(' ');
    const medians = ['get', 'score'].map((kind) => {
      const [m0, m1] = [median(quiet[kind]), median(shaking[kind])];
      console.log(`# ${kind}: median ${m0.toFixed(1)} → ${m1.toFixed(1)} ms (×${(m1 / m0).toFixed(2)}), load ${load}`);
      return [kind, m0, m1];
    });
    assert.ok(chatter.length > 0, 'the pad was read');
    assert.ok(chatter.length <= bound, `${chatter.length} votes`);
    assert.ok(chatter.every((v) => v.status === 'confirmed'));
    // Against the same run's quiet figures, floored so a tiny baseline cannot flake; the floor
    // grows with the machine's load, as the quiet and the shaking figures are taken in turn.
    const floor = 5 * deadlineFactor();
    for (const [kind, m0, m1] of medians) assert.ok(m1 <= 2 * Math.max(m0, floor), `${kind} median ${m1} against ${m0} (floor ${floor.toFixed(1)})`);

    // A person: 5 presses 400 ms apart, then 5 a second for 10 s; every one a vote.
    for (const [action, button, period, count] of [['peto', 15, 400, 5], ['casco', 12, 200, 50]]) {
      await runPlan(app, { period, down: 80, count, button });
      await sleep(500);
      assert.equal((await votes(action)).length, count, `${count} presses ${period} ms apart`);
    }
  } finally {
    await app.stop();
  }
});
