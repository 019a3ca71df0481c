// A storm of state requests from 250 stranger addresses, each within its own rate (five a
// second), while the clock runs: a LAN observer keeps receiving the engine's states at their
// pace and each point soon after it was given, beside the same figures before the storm.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import WebSocket from 'ws';
import { startApp, makeProfile, sleep } from './lib/harness.mjs';
import { openPreparedFight, startClockByCommand, stopApp } from './lib/combat_flow.mjs';
import { connect, lanServerInfo } from './lib/lan_client.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { scaled } from '../support/deadline.mjs';

const LAN = '10.0.0.5';         // the PC's LAN address
const OBSERVER = '100.64.0.9';  // a scoreboard on the LAN
const STRANGERS = Array.from({ length: 250 }, (_, i) => `100.65.${1 + Math.floor(i / 200)}.${1 + (i % 200)}`);

inOwnNetwork(import.meta.url, [LAN, OBSERVER, ...STRANGERS], defineTests);

// Engine states a second at the observer over `ms`, and the delay of each of three points
// given meanwhile (from the command to the first state that shows it).
async function measure(app, observer, ms) {
  let states = 0;
  let waiting = null;
  const onMessage = (data) => {
    const m = JSON.parse(String(data));
    if (m.comandoAccion !== 'ESTADO_COMBATE_PUBLICO' || m.nativeCore !== true) return;
    states += 1;
    if (waiting && m.ptsRojo >= waiting.score) { waiting.done(Date.now() - waiting.at); waiting = null; }
  };
  observer.ws.on('message', onMessage);
  const start = Date.now();
  const delays = [];
  for (let i = 0; i < 3; i++) {
    await sleep(ms / 4);
    const score = (await app.invoke('kavel_get_state', {})).value;
    const now = typeof score === 'string' ? JSON.parse(score) : score;
    const seen = new Promise((done) => { waiting = { score: now.rojo.score + 1, at: Date.now(), done }; });
    assert.equal((await app.invoke('kavel_score', { side: 'rojo', points: 1, action: 'punio', source: 'operator' })).ok, true);
    delays.push(await Promise.race([seen, sleep(10000).then(() => Infinity)]));
  }
  await sleep(Math.max(0, ms - (Date.now() - start)));
  observer.ws.off('message', onMessage);
  return { perSecond: states / ((Date.now() - start) / 1000), delays };
}

function storm(port) {
  const sockets = STRANGERS.map((from, i) => {
    const ws = new WebSocket(`ws://${LAN}:${port}/ws`, { localAddress: from });
    ws.on('open', () => {
      ws.timer = setInterval(() => {
        if (ws.readyState === 1) ws.send(JSON.stringify({ comandoAccion: 'PUBLIC_STATE_REQUEST', clientInstanceId: `extrano-${i}`, __kavelMsgId: `r-${i}-${Date.now()}` }));
      }, 200);
    });
    ws.on('message', () => {});
    ws.on('error', () => {});
    ws.on('close', () => clearInterval(ws.timer));
    return ws;
  });
  return { opened: () => sockets.filter((ws) => ws.readyState === 1).length, stop: () => sockets.forEach((ws) => { clearInterval(ws.timer); ws.terminate(); }) };
}

function defineTests() {
  test('250 direcciones pidiendo el estado: el marcador de la red sigue el reloj y cada punto', { timeout: scaled(300000) }, async () => {
    const app = await startApp({ profile: makeProfile() });
    let flood = null;
    try {
      await openPreparedFight(app);
      await startClockByCommand(app);
      const info = await lanServerInfo(app);
      const observer = await connect(`ws://${LAN}:${info.port}/ws`, undefined, OBSERVER);
      await sleep(1000);
      const before = await measure(app, observer, 4000);
      flood = storm(info.port);
      for (let i = 0; i < 100 && flood.opened() < STRANGERS.length; i++) await sleep(100);
      assert.equal(flood.opened(), STRANGERS.length, 'every stranger connected');
      await sleep(1000);
      const during = await measure(app, observer, 6000);
      console.log(`engine states a second: ${before.perSecond.toFixed(1)} before, ${during.perSecond.toFixed(1)} during; points (ms): ${before.delays.join(', ')} before, ${during.delays.join(', ')} during; load ${execFileSync('cat', ['/proc/loadavg'], { encoding: 'utf8' }).trim()}`);
      // Eight a second and a second a point, or what the machine gave before the storm where
      // it is too busy for that.
      const pace = Math.min(8, before.perSecond * 0.8);
      const bound = Math.max(1000, 2 * Math.max(...before.delays));
      assert.ok(during.perSecond >= pace, `${during.perSecond.toFixed(1)} engine states a second during the storm`);
      for (const d of during.delays) assert.ok(d <= bound, `a point reached the observer ${d} ms after it was given`);
      observer.close();
    } finally {
      if (flood) flood.stop();
      await stopApp(app);
    }
  });
}
