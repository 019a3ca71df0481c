// The phone and display pages in a real browser (Debian's Chromium through playwright-core),
// loaded from the real program's LAN server on 127.0.0.1 with the pairing link.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startApp, makeProfile, sleep } from './lib/harness.mjs';
import { openPreparedFight, pageText, backendState, stopApp } from './lib/combat_flow.mjs';
import { lanServerInfo, sendPhoneWeighIn } from './lib/lan_client.mjs';

const SHOTS = process.env.KAVEL_E2E_SHOTS || path.join(os.tmpdir(), 'kavel-lan-pages-shots');
const CHROMIUM = process.env.KAVEL_CHROMIUM || '/usr/bin/chromium';

// A link of the console, pointed at loopback with the same path and fragment.
function loopback(link, port) {
  const u = new URL(link);
  return `http://127.0.0.1:${port}${u.pathname}${u.hash}`;
}

test('pad, weigh-in form and scoreboard in Chromium against the LAN server', { timeout: scaled(240000) }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const app = await startApp({ profile: makeProfile() });
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
  try {
    await openPreparedFight(app);
    const lan = await lanServerInfo(app);
    assert.match(lan.mobileUrl, /#k=[A-Za-z0-9_-]{13}$/);
    const port = lan.port;

    // Two judge pads: J1 chosen on its page, J2 by default; each acknowledged by the console.
    const pad = async (judge) => {
      const page = await browser.newPage({ viewport: { width: 390, height: 780 } });
      await page.goto(loopback(lan.mobileUrl, port));
      if (judge === 0) await page.click('#btn-juez-1');
      await page.waitForFunction((t) => document.getElementById('estado-conexion').textContent === t, `JUEZ ${judge + 1} ASIGNADO EN PC · ONLINE`, { timeout: scaled(10000) });
      return page;
    };
    const padJ1 = await pad(0);
    const phone = await pad(1);
    // With both judges present the clock starts at once.
    assert.equal((await app.invoke('kavel_toggle_timer', {})).ok, true);
    await app.waitFor(async () => (await backendState(app)).running, 5000, 'el reloj en marcha');

    // J2 taps a technique on the phone while J1 votes through the command bridge.
    const before = (await backendState(app)).rojo.score;
    await phone.click('[data-bando="rojo"][data-puntos="2"]');
    assert.equal((await app.invoke('kavel_judge_vote', { judge: 0, side: 'rojo', points: 2, action: 'peto' })).ok, true);
    await app.waitFor(async () => (await backendState(app)).rojo.score === before + 2, 5000, 'el punto del mando en el motor').catch(async (e) => {
      const st = await backendState(app);
      console.log('# state', JSON.stringify({ running: st.running, reason: st.safetyPauseReason, rojo: st.rojo.score, mode: st.operatorMode, manual: st.manualOperatorMode }));
      throw e;
    });
    await app.waitFor(async () => (await pageText(app, '#pts-rojo')) === String(before + 2), 5000, 'el punto en la consola');
    assert.equal(await phone.textContent('#pulso-envio'), 'ROJO +2 / J2 / RED');
    await padJ1.close();
    await phone.screenshot({ path: path.join(SHOTS, 'pad.png') });

    // A weigh-in sent from the phone form, typed without accents: acknowledged and kept in the console's queue.
    const form = await browser.newPage({ viewport: { width: 390, height: 900 } });
    await form.goto(loopback(lan.weighInUrl, port));
    await sendPhoneWeighIn(form, { name: 'Jose Nunez', club: 'Club Pena' });
    const requestId = await form.evaluate(() => window.KavelMobileWeighIn.readList()[0].payload.requestId);
    let entry = null;
    await app.waitFor(async () => {
      const queue = await app.driver.executeScript("return JSON.parse(localStorage.getItem('kavel_v15_mobile_weighin_queue') || '[]')");
      entry = queue.find((e) => e.requestId === requestId && e.nombre === 'Jose Nunez') || null;
      return !!entry;
    }, 5000, 'el pesaje en la cola de la consola');
    await form.screenshot({ path: path.join(SHOTS, 'weigh-in.png'), fullPage: true });

    // The scoreboard page shows the running match's score and clock.
    const tv = await browser.newPage({ viewport: { width: 1600, height: 900 } });
    await tv.goto(`http://127.0.0.1:${port}/vista-publico.html`);
    await tv.waitForFunction((pts) => document.getElementById('pub-pts-rojo').textContent === String(pts), before + 2, { timeout: scaled(10000) });
    const clockTv = await tv.textContent('#pub-cronometro');
    const clockConsole = await pageText(app, '#cronometro');
    assert.match(clockTv, /^\d{2}:\d{2}$/);
    const secs = (t) => Number(t.split(':')[0]) * 60 + Number(t.split(':')[1]);
    assert.ok(Math.abs(secs(clockTv) - secs(clockConsole)) <= 2, `${clockTv} ~ ${clockConsole}`);
    await tv.screenshot({ path: path.join(SHOTS, 'scoreboard-chromium.png') });

    // On the tournament page the weigh-in lands on JOSÉ NÚÑEZ of CLUB PEÑA: no second athlete.
    assert.equal((await app.invoke('kavel_finish_match', { side: 'rojo', reason: 'Decisión arbitral' })).ok, true);
    await app.driver.get('kavel://localhost/torneo.html');
    await app.waitFor(() => app.driver.executeScript('return !!(window.KavelV15 && window.KavelV15.directAcceptWeigh && window.kavelSaveAtletas && document.getElementById("v29-modal-movil"))'), 10000, 'la página del torneo');
    const roll = await app.driver.executeScript(`window.DB_ATLETAS = [{ id: 'atleta_jose', nombre: 'JOSÉ NÚÑEZ', club: 'CLUB PEÑA', cinturon: arguments[0].cinturon, peso: arguments[0].peso || arguments[0].categoryValue,
      sexo: arguments[0].sexo, fechaNacimiento: arguments[0].fechaNacimiento, perfilCategoria: arguments[0].perfilCategoria || 'WT_SENIOR_8', categoriaPrincipal: arguments[0].categoriaPrincipal || 'ADULTOS',
      subcategoriaAdultos: arguments[0].subcategoriaAdultos || 'SENIOR', pesoOficialKg: null, pesajeEstado: 'PENDIENTE_PESAJE', participacionEstado: 'ACTIVO' }];
      window.kavelSaveAtletas(); window.KavelV15.renderWeighQueue(); return window.DB_ATLETAS.length;`, entry);
    assert.equal(roll, 1);
    const accepted = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const b = document.createElement('button');
      Promise.resolve(window.KavelV15.directAcceptWeigh(arguments[0], b)).then(() => done({ text: b.textContent, roll: window.DB_ATLETAS.map((a) => [a.nombre, a.pesoOficialKg, a.pesajeEstado]) }));`, requestId);
    assert.deepEqual(accepted, { text: 'PESAJE ACTUALIZADO ✓', roll: [['JOSÉ NÚÑEZ', 45.4, accepted.roll[0][2]]] });
    assert.notEqual(accepted.roll[0][2], 'PENDIENTE_PESAJE');
  } finally {
    await browser.close().catch(() => {});
    await stopApp(app);
  }
});
