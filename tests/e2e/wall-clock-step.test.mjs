// The PC's wall clock steps back an hour, then forward an hour, while the fight clock runs
// (libfaketime under the program and its web processes, stepped through its timestamp file):
// the public window and a LAN scoreboard in Chromium show each later point and the running
// clock, with no reload.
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

test('un salto del reloj de pared no congela la pantalla pública ni el marcador de la red', { timeout: scaled(180000) }, async () => {
  const stamp = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'kavel-faketime-')), 'offset');
  fs.writeFileSync(stamp, '+0\n');
  const app = await startApp({ env: { LD_PRELOAD: FAKETIME, FAKETIME_TIMESTAMP_FILE: stamp, FAKETIME_NO_CACHE: '1', FAKETIME_DONT_FAKE_MONOTONIC: '1' } });
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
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
