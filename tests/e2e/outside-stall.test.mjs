// A stalled multi-tatami service never slows the mat: with every service call hanging, the
// local commands answer as fast as before and the clock's match-state events keep their rate.
import { test, before, after } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import { startApp, waitForBridge, sleep } from './lib/harness.mjs';
import { startClockByCommand, stopApp } from './lib/combat_flow.mjs';
import { startMultiTatamiService } from '../multi_tatami_standin/standin.mjs';

let service;
let app;

before(async () => {
  service = await startMultiTatamiService();
  app = await startApp({ args: [`--cloud-ca=${service.caFile}`] });
  await waitForBridge(app);
});
after(async () => {
  if (app) await stopApp(app);
  await service?.close();
});

const ok = async (cmd, args = {}) => {
  const r = await app.invoke(cmd, args);
  assert.ok(r.ok, `${cmd}: ${r.error}`);
  return r.value;
};

// Milliseconds of each of `n` calls of the command, one after the other (args may be a
// function of the call's number).
async function timings(cmd, args, n = 16) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const t0 = Date.now();
    await ok(cmd, typeof args === 'function' ? args(i) : args);
    out.push(Date.now() - t0);
  }
  return out.sort((a, b) => a - b);
}
// Points to both sides in turn, so no gap ends the match.
const scoreBoth = (i) => ({ side: i % 2 ? 'azul' : 'rojo', points: 1, action: 'punio' });
const median = (list) => list[Math.floor(list.length / 2)];

// kavel:match-state events a second over `ms` with the clock running.
async function stateRate(ms = 3000) {
  // Emptied in place: the recorder holds this very list.
  await app.driver.executeScript('window.__kavelEvents["kavel:match-state"].length = 0;');
  await sleep(ms);
  return (await app.recorded('kavel:match-state')).length / (ms / 1000);
}

test('con el servicio colgado en cada llamada, los comandos locales y el reloj siguen a su ritmo', { timeout: scaled(180000) }, async () => {
  const made = await ok('kavel_cloud_create_event', { baseUrl: service.url, name: 'Copa', creationKey: service.creationKey });
  assert.equal(made.ok, true, made.error);
  await app.record('kavel:match-state');
  await startClockByCommand(app);

  const calm = {
    status: await timings('kavel_cloud_status'),
    state: await timings('kavel_get_state'),
    score: await timings('kavel_score', scoreBoth),
    rate: await stateRate(),
  };

  // Every call hangs far longer than its time-out, and the pages' rounds pile up: more
  // calls of each kind than the worker pool has threads.
  service.inject({ endpoint: '*', mode: 'delay', ms: 60000, count: 100000 });
  const fired = await app.driver.executeScript(`const calls = [];
    for (let i = 0; i < 6; i++) for (const [cmd, args] of [['kavel_cloud_stations', {}], ['kavel_cloud_commands', { after: 0 }],
      ['kavel_cloud_publish', { patch: { combat: { i } } }], ['kavel_cloud_rotate_station_key', {}]])
      calls.push(window.__KAVEL_SHELL__.core.invoke(cmd, args).then(() => 'answered', (e) => String(e)));
    window.__answers = [];
    calls.forEach((c) => c.then((a) => window.__answers.push(a)));
    return calls.length;`);
  assert.equal(fired, 24);
  // Of six calls of a kind, one runs and four wait: the sixth is answered at once as busy.
  const busy = 'El servicio externo todavía no respondió las llamadas anteriores. Se reintentará.';
  await app.waitFor(async () => (await app.driver.executeScript('return window.__answers')).length >= 4, 5000, 'las llamadas de más');
  assert.equal((await app.driver.executeScript('return window.__answers')).filter((a) => a === busy).length, 4);
  await app.waitFor(() => service.state().requests.filter((r) => r.status === null).length >= 4, 10000, 'llamadas colgadas en el servicio');

  const stalled = {
    status: await timings('kavel_cloud_status'),
    state: await timings('kavel_get_state'),
    score: await timings('kavel_score', scoreBoth),
    rate: await stateRate(),
  };
  console.log(`# calmo: ${JSON.stringify(calm)}\n# colgado: ${JSON.stringify(stalled)}`);
  for (const k of ['status', 'state', 'score']) {
    // As fast as without the stall, with room for a busy machine.
    assert.ok(median(stalled[k]) <= Math.max(3 * median(calm[k]), median(calm[k]) + 100), `${k}: ${stalled[k]} vs ${calm[k]}`);
    assert.ok(stalled[k].at(-1) < 2000, `${k}: ${stalled[k]}`);
  }
  // About ten a second while the clock runs (one per 100 ms step).
  assert.ok(calm.rate >= 5, `eventos por segundo sin el fallo: ${calm.rate}`);
  assert.ok(stalled.rate >= Math.min(7, 0.7 * calm.rate), `eventos por segundo: ${stalled.rate} vs ${calm.rate}`);
  assert.equal((await ok('kavel_get_state')).running, true);
  service.clearFaults();
});
