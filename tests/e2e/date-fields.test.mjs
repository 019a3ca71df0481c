// The pages read and write dates day/month/year whatever the machine's language: under
// LANG=C.UTF-8 21/07/1999 entered with keys in each date field stores 1999-07-21.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import webdriver from 'selenium-webdriver';
import { startApp, makeProfile, waitForPage, waitForBootRoute, screenshot, sleep, By } from './lib/harness.mjs';
import { stopApp, shown } from './lib/combat_flow.mjs';

const SHOTS = process.env.KAVEL_E2E_SHOTS || path.join(os.tmpdir(), 'kavel-date-fields-shots');
const step = (what) => console.log(`# paso: ${what}`);
const C_LOCALE = { LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8', LANGUAGE: '' };

// Day, month and year entered with the field's own keys, part by part in the order it
// shows them, from 01/01/2000: ↑ and ↓ step the part, → moves to the next one.
// (WebKitWebDriver's digit keys do not reach a date field's parts; its arrows do.)
const CASES = [[21, 7, 1999, '1999-07-21'], [4, 3, 2001, '2001-03-04'], [2, 11, 2000, '2000-11-02']];
const { Key } = webdriver;

async function keys(app, key, times) {
  let a = app.driver.actions();
  for (let i = 0; i < times; i++) a = a.keyDown(key).keyUp(key);
  await a.perform();
}

async function enterDate(app, id, [day, month, year]) {
  await app.driver.executeScript('const n = document.getElementById(arguments[0]); n.value = "2000-01-01"; n.scrollIntoView({block: "center"});', id);
  const field = await app.driver.findElement(By.id(id));
  const { width } = await field.getRect();
  // On the first part.
  await app.driver.actions().move({ origin: field, x: -Math.floor(width / 2) + 12, y: 0 }).click().perform();
  await sleep(100);
  await keys(app, Key.ARROW_UP, day - 1);
  await keys(app, Key.ARROW_RIGHT, 1);
  await keys(app, Key.ARROW_UP, month - 1);
  await keys(app, Key.ARROW_RIGHT, 1);
  await keys(app, year < 2000 ? Key.ARROW_DOWN : Key.ARROW_UP, Math.abs(year - 2000));
  await sleep(150);
  return app.driver.executeScript('return document.getElementById(arguments[0]).value', id);
}

test('las fechas se leen día/mes/año con LANG=C.UTF-8', { timeout: scaled(180000) }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const app = await startApp({ profile: makeProfile(), env: C_LOCALE });
  try {
    const route = await waitForBootRoute(app);
    if (route.startsWith('legal.html')) assert.equal((await app.invoke('kavel_accept_legal', {})).ok, true);
    const languages = await app.driver.executeScript('return [navigator.language, new Intl.DateTimeFormat().resolvedOptions().locale, new Date(Date.UTC(1999, 6, 21, 12)).toLocaleDateString()]');
    assert.deepEqual(languages, ['es-AR', 'es-AR', '21/7/1999'], 'the web views speak Spanish');

    for (const [page, id] of [['torneo.html', 'torn-fecha-nacimiento'], ['formulario-profes.html', 'prof-nacimiento']]) {
      step(`${page}: ${id}`);
      await app.driver.get(`kavel://localhost/${page}`);
      await waitForPage(app, page);
      await app.waitFor(async () => (await app.driver.findElements(By.id(id))).length === 1, 8000, `el campo ${id}`);
      if (page === 'torneo.html') {
        await shown(app);
        await (await app.driver.findElement(By.css('#v29-actions button'))).click();
        await app.waitFor(async () => (await app.driver.findElement(By.id(id))).isDisplayed(), 5000, 'NUEVO COMPETIDOR');
      }
      for (const c of CASES) assert.equal(await enterDate(app, id, c), c[3], `${page} ${c.slice(0, 3).join('/')}`);
      await enterDate(app, id, CASES[0]);
      await screenshot(app, path.join(SHOTS, `${page}.png`));
    }
  } catch (e) {
    try { await screenshot(app, path.join(SHOTS, 'fallo.png')); } catch { /* no page */ }
    throw e;
  } finally {
    await stopApp(app);
  }
});
