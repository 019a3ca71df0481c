// The PC's wall clock steps back an hour, then forward an hour, while the fight clock runs
// (libfaketime under the program and its web processes, stepped through its timestamp file):
// the public window and a LAN scoreboard in Chromium show each later point and the running
// clock, with no reload; and a public window reloaded, or a board opened, after a step shows
// the fight as it stands (the combat page's answer to its request), the clock running or not.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { scaled } from '../support/deadline.mjs';
import { startApp, sleep } from './lib/harness.mjs';
import { openPreparedFight, openPublicWindow, pageText, startClockByCommand, backendState, stopApp } from './lib/combat_flow.mjs';
import { lanServerInfo } from './lib/lan_client.mjs';

const FAKETIME = '/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1';
const CHROMIUM = process.env.KAVEL_CHROMIUM || '/usr/bin/chromium';

// The program under libfaketime, its wall clock stepped by writing the offset to `stamp`
// (the monotonic clock untouched), and a Chromium for the LAN boards.
async function startStepped() {
  const stamp = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'kavel-faketime-')), 'offset');
  fs.writeFileSync(stamp, '+0\n');
  const app = await startApp({ env: { LD_PRELOAD: FAKETIME, FAKETIME_TIMESTAMP_FILE: stamp, FAKETIME_NO_CACHE: '1', FAKETIME_DONT_FAKE_MONOTONIC: '1' } });
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
  return { stamp, app, browser };
}

test('un salto del reloj de pared no congela la pantalla pública ni el marcador de la red', { timeout: scaled(180000) }, async () => {
  const { stamp, app, browser } = await startStepped();
  try {
    await openPreparedFight(app);
    const lan = await lanServerInfo(app);
    const board = await browser.newPage();
    await board.goto(`http://127.0.0.1:${lan.port}/vista-publico.html`);
    const { main, tv } = await openPublicWindow(app);
    await app.driver.switchTo().window(main);
    await startClockByCommand(app);

    let rojo = 0;
    const boardText = (id) => board.evaluate((i) => document.getElementById(i).textContent.trim(), id);
    // A point on the console; both displays show it and their clock moves on, within 2 s.
    const pointShown = async (label) => {
      await app.driver.switchTo().window(main);
      if (!(await backendState(app)).running) await startClockByCommand(app);
      const scored = await app.invoke('kavel_score', { side: 'rojo', points: 1, action: 'punio' });
      assert.equal(scored.ok, true, scored.error);
      rojo += 1;
      const within = scaled(2000);
      await app.driver.switchTo().window(tv);
      const tvClock = await pageText(app, '#pub-cronometro');
      await app.waitFor(async () => (await pageText(app, '#pub-pts-rojo')) === String(rojo), within, `${label}: el punto en la pantalla pública`);
      await app.waitFor(async () => (await pageText(app, '#pub-cronometro')) !== tvClock, within, `${label}: el reloj de la pantalla pública`);
      const boardClock = await boardText('pub-cronometro');
      await board.waitForFunction((n) => document.getElementById('pub-pts-rojo').textContent.trim() === String(n), rojo, { timeout: within });
      await board.waitForFunction((c) => document.getElementById('pub-cronometro').textContent.trim() !== c, boardClock, { timeout: within });
      await app.driver.switchTo().window(main);
    };
    await pointShown('antes del salto');
    fs.writeFileSync(stamp, '-3600\n');  // an hour back
    await sleep(300);
    await pointShown('una hora atrás');
    await pointShown('una hora atrás, otra vez');
    fs.writeFileSync(stamp, '+3600\n');  // an hour ahead of the real time
    await sleep(300);
    await pointShown('una hora adelante');
    await pointShown('una hora adelante, otra vez');
    assert.equal((await backendState(app)).rojo.score, rojo);
  } finally {
    await browser.close().catch(() => {});
    await stopApp(app);
  }
});

// A fresh display's whole state is the combat page's answer to its request: after each step,
// with the clock running and stopped, the reloaded public window and a new LAN board show the
// score, the clubs and the clock, with no new point.
test('tras un salto del reloj de pared una pantalla recién abierta muestra el combate como está', { timeout: scaled(300000) }, async () => {
  const { stamp, app, browser } = await startStepped();
  try {
    await openPreparedFight(app, { clubRojo: 'Club Halcones', clubAzul: 'Tigres Dojo' });
    const lan = await lanServerInfo(app);
    const { main, tv } = await openPublicWindow(app);
    await app.driver.switchTo().window(main);
    await startClockByCommand(app);
    for (const side of ['rojo', 'azul']) {
      const scored = await app.invoke('kavel_score', { side, points: 2, action: 'peto' });
      assert.equal(scored.ok, true, scored.error);
    }
    const seconds = (text) => { const m = /^(\d+):(\d\d)$/.exec(text || ''); return m ? Number(m[1]) * 60 + Number(m[2]) : NaN; };
    const read = (get) => Promise.all(['#pub-pts-rojo', '#pub-pts-azul', '#pub-subtexto-rojo', '#pub-subtexto-azul', '#pub-cronometro'].map(get));
    // The console's clock, read in its window; the driver goes back to `back`.
    const consoleClock = async (back) => {
      await app.driver.switchTo().window(main);
      const text = await pageText(app, '#cronometro');
      if (back) await app.driver.switchTo().window(back);
      return text;
    };
    // The fight as it stands: 2–2, the clubs, and the clock: stopped, the engine's; running, the
    // console's (within the second the console's tenths round off and one more for the time
    // between the two readings). Libfaketime also moves the deadlines of the program's monotonic
    // timers (timerfd) when it steps, which can hold back the engine's running states from every
    // page, the console's own clock included: a running display is held to what the console shows.
    const standing = async (shown, back) => {
      const [r, a, cr, ca, clock] = shown;
      if (!(r === '2' && a === '2' && /halcones/i.test(cr || '') && /tigres/i.test(ca || ''))) return false;
      const s = await backendState(app);
      if (!s.running) return Math.abs(seconds(clock) - Math.ceil(s.remainingMs / 1000)) <= 1;
      return Math.abs(seconds(clock) - seconds(await consoleClock(back))) <= 2;
    };
    const showsStanding = async (get, back, what) => {
      const until = Date.now() + scaled(2000);
      let seen;
      while (!(await standing(seen = await get(), back))) {
        if (Date.now() >= until) {
          const e = await backendState(app);
          assert.fail(`${what} muestra ${JSON.stringify(seen)}; la consola ${await consoleClock(back)}, el motor ${JSON.stringify([e.rojo.score, e.azul.score, e.remainingMs, e.running])}`);
        }
        await sleep(100);
      }
    };
    const steps = [['en marcha', '-3600'], ['en marcha', '+3600'], ['parado', '-3600'], ['parado', '+3600']];
    for (const [clock, offset] of steps) {
      const label = `reloj ${clock}, salto a ${offset} s`;
      await app.driver.switchTo().window(main);
      const s = await backendState(app);
      if ((clock === 'parado') === s.running) assert.equal((await app.invoke('kavel_toggle_timer', {})).ok, true);
      if (clock === 'en marcha' && !(await backendState(app)).running) await startClockByCommand(app);
      fs.writeFileSync(stamp, `${offset}\n`);
      await sleep(300);
      await app.driver.switchTo().window(tv);
      await app.driver.navigate().refresh();
      const board = await browser.newPage();
      await board.goto(`http://127.0.0.1:${lan.port}/vista-publico.html`);
      await showsStanding(() => read((css) => pageText(app, css).catch(() => null)), tv, `${label}: la pantalla pública recargada`);
      await showsStanding(() => read((css) => board.evaluate((c) => (document.querySelector(c)?.textContent || '').trim(), css)), null,
        `${label}: el marcador de la red recién abierto`);
      await board.close();
      assert.equal((await backendState(app)).rojo.score, 2, label);
    }
  } finally {
    await browser.close().catch(() => {});
    await stopApp(app);
  }
});
