// The public scoreboard window opened from the combat page follows the match,
// and a reload of either window keeps the picture.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import webdriver from 'selenium-webdriver';
import { startApp, makeProfile, waitForPage, screenshot, sleep } from './lib/harness.mjs';
import { openPreparedFight, openPublicWindow, pageText as text, clickCss, backendState, stopApp } from './lib/combat_flow.mjs';

const { Key } = webdriver;
const SHOTS = process.env.KAVEL_E2E_SHOTS || path.join(os.tmpdir(), 'kavel-public-display-shots');

const nameOf = (app, id) => app.driver.executeScript('return document.getElementById(arguments[0]).getAttribute("data-nombre")', id);
async function press(app, k) { await app.driver.actions().keyDown(k).keyUp(k).perform(); await sleep(120); }

test('la pantalla pública abierta desde el combate muestra el puntaje y sobrevive a recargas', { timeout: scaled(180000) }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const app = await startApp({ profile: makeProfile() });
  try {
    await openPreparedFight(app);
    // The operator opens the public window from the combat page.
    const { main, tv } = await openPublicWindow(app);
    await app.driver.switchTo().window(tv);
    await waitForPage(app, 'vista-publico.html');
    await app.waitFor(async () => (await nameOf(app, 'pub-nombre-rojo')) === 'Lucía Gómez', 10000, 'los nombres en la pantalla pública');
    assert.equal(await text(app, '#pub-subtexto-azul'), 'Tigres Dojo');

    // Score on the console: the clock runs after the judge check's pause.
    await app.driver.switchTo().window(main);
    await press(app, Key.ENTER);
    await app.waitFor(async () => { const st = await backendState(app); return st.running || /sin conexión/.test(st.safetyPauseReason || ''); }, 5000, 'el arranque o la pausa');
    if (!(await backendState(app)).running) await press(app, Key.ENTER);
    await app.waitFor(async () => (await backendState(app)).running, 3000, 'el reloj en marcha');
    await clickCss(app, '.lado-rojo .fila-sumar [data-hotkey=E]');
    await app.waitFor(async () => (await text(app, '#pts-rojo')) === '3', 5000, 'puntos rojo en la consola');

    await app.driver.switchTo().window(tv);
    await app.waitFor(async () => (await text(app, '#pub-pts-rojo')) === '3', 5000, 'puntos rojo en la pantalla pública');
    const clock = await text(app, '#pub-cronometro');
    assert.match(clock, /^\d{1,2}:\d{2}$/);
    await screenshot(app, path.join(SHOTS, 'public-display.png'));

    // A reload of the public window asks for the picture again.
    await app.driver.navigate().refresh();
    await waitForPage(app, 'vista-publico.html');
    await app.waitFor(async () => (await text(app, '#pub-pts-rojo')) === '3' && (await nameOf(app, 'pub-nombre-rojo')) === 'Lucía Gómez', 8000, 'el puntaje tras recargar la pantalla');

    // A reload of the combat page: the public window keeps its picture and follows the next point.
    await app.driver.switchTo().window(main);
    await app.driver.navigate().refresh();
    await waitForPage(app, 'combate.html');
    // The page offers its recovery after a reload mid-fight: the operator continues.
    const recovery = () => app.driver.executeScript('const d = document.getElementById("kavel-recovery-dialog"); return !!d && d.classList.contains("activo")');
    await app.waitFor(async () => (await recovery()) || (await text(app, '#pts-rojo')) === '3', 20000, 'la consola o su recuperación');
    if (await recovery()) {
      await app.waitFor(() => app.driver.executeScript('return getComputedStyle(document.body).visibility === "visible" && !document.documentElement.classList.contains("kavel-ui-loading")'), 10000, 'la página visible');
      await clickCss(app, '#kavel-recovery-continue');
    }
    await app.waitFor(async () => (await text(app, '#pts-rojo')) === '3', 20000, 'la consola tras recargar');
    await app.driver.switchTo().window(tv);
    assert.equal(await text(app, '#pub-pts-rojo'), '3');
    await app.driver.switchTo().window(main);
    const again = await backendState(app);
    if (!again.running) { await press(app, Key.ENTER); await app.waitFor(async () => (await backendState(app)).running, 5000, 'el reloj otra vez'); }
    await clickCss(app, '.lado-azul .fila-sumar [data-hotkey]');
    await app.waitFor(async () => Number(await text(app, '#pts-azul')) > 0, 5000, 'puntos azul en la consola');
    const azul = await text(app, '#pts-azul');
    await app.driver.switchTo().window(tv);
    await app.waitFor(async () => (await text(app, '#pub-pts-azul')) === azul, 5000, 'puntos azul en la pantalla pública');
    await screenshot(app, path.join(SHOTS, 'public-display-after-reload.png'));
  } finally {
    await stopApp(app);
  }
});
