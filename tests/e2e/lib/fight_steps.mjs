// Steps of a fight driven through the pages with real keys, shared by the end-to-end tests.
import assert from 'node:assert/strict';
import webdriver from 'selenium-webdriver';
import { waitForPage, waitForBootRoute, sleep, By } from './harness.mjs';
import { backendState, pageText, pressKey, shown, clickLabel as clickShownLabel } from './combat_flow.mjs';

const { Key } = webdriver;

export async function clickCss(app, css) {
  await (await app.driver.findElement(By.css(css))).click();
  await sleep(150);
}
export async function clickLabel(app, css, label) {
  await clickShownLabel(app, css, label);
  await sleep(150);
}
export const dialogTitle = (app) => app.driver.executeScript('const n = document.querySelector("#kavel-dialog-root .kd-title"); return n ? n.textContent : null;');
export async function events(app) {
  const r = await app.invoke('kavel_match_events', {});
  assert.ok(r.ok, r.error);
  return r.value;
}

// Consent, lobby (with the operator holding control: no judge has an input here, unless
// `keepMode` leaves the control mode as it stands), set-up.
export async function toSetup(app, names = ['Lucía Gómez', 'Eva Sol'], { keepMode = false } = {}) {
  const route = await waitForBootRoute(app);
  if (route.startsWith('legal.html')) assert.equal((await app.invoke('kavel_accept_legal', {})).ok, true);
  await app.driver.get('kavel://localhost/index.html');
  await waitForPage(app, 'index.html');
  if (!keepMode) await app.driver.executeScript('localStorage.setItem("kavel_combat_control_mode_v14", JSON.stringify("manual"))');
  await shown(app);
  if ((await app.driver.findElements(By.css('#kavel-v15-welcome'))).length) await clickLabel(app, '#kavel-v15-welcome button', 'COMENZAR');
  await clickCss(app, '#btn-crear-combate');
  await waitForPage(app, 'setup.html');
  await shown(app);
  for (const [id, name] of [['cfg-nombre-rojo', names[0]], ['cfg-nombre-azul', names[1]]]) {
    const field = await app.driver.findElement(By.id(id));
    await field.clear();
    await field.sendKeys(name);
  }
  await sleep(300);
}
// After a restart of the program: the lobby's CONTINUAR COMBATE back to the combat page.
export async function continueFromLobby(app) {
  assert.equal(await waitForBootRoute(app), 'index.html');
  await shown(app);
  await clickCss(app, '#btn-continuar-combate');
  await waitForPage(app, 'combate.html');
  await shown(app);
}
export async function startFromSetup(app) {
  await clickCss(app, '[data-action=iniciar]');
  await waitForPage(app, 'combate.html');
  await shown(app);
}
export const mmss = (ms) => { const secs = Math.ceil(ms / 1000); return String(Math.floor(secs / 60)).padStart(2, '0') + ':' + String(secs % 60).padStart(2, '0'); };
export async function waitPaused(app) {
  await app.waitFor(async () => /EN PAUSA/.test((await pageText(app, '#estado-combate')) || ''), 10000, 'el combate en pausa');
}
export async function startClock(app) {
  await pressKey(app, Key.ENTER);
  await app.waitFor(async () => (await backendState(app)).running, 5000, 'el reloj en marcha');
}
export async function pauseClock(app) {
  await pressKey(app, Key.SPACE);
  await app.waitFor(async () => !(await backendState(app)).running, 5000, 'el reloj en pausa');
}

// Every visible control of the page inside the window and uncovered: at its centre and
// just inside the middle of each edge (so a control half under a bar counts as covered).
// `extra`: texts to measure the same way (score digits, titles), as one selector: the box of
// their text, not of the element around it.
export async function controlsOutOfReach(app, root, extra = '') {
  return app.driver.executeScript(`
    const out = [];
    const mine = (n, x, y) => { const top = document.elementFromPoint(x, y); return !!top && (top === n || n.contains(top)); };
    const texts = arguments[1] ? arguments[1].split(',').map((x) => arguments[0] + ' ' + x.trim()).join(', ') : '';
    const sel = arguments[0] + ' button, ' + arguments[0] + ' .kavel-chip, ' + arguments[0] + ' .kavel-v15-chip' + (texts ? ', ' + texts : '');
    const textBox = (n) => { const rg = document.createRange(); rg.selectNodeContents(n); return rg.getBoundingClientRect(); };
    for (const n of document.querySelectorAll(sel)) {
      const r = texts && n.matches(texts) ? textBox(n) : n.getBoundingClientRect();
      if (!r.width || !r.height || getComputedStyle(n).visibility === 'hidden') continue;
      const inside = r.left >= 0 && r.top >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
      const x = r.left + r.width / 2, y = r.top + r.height / 2, d = Math.min(4, r.width / 4, r.height / 4);
      const points = [[x, y], [x, r.top + d], [x, r.bottom - d], [r.left + d, y], [r.right - d, y]];
      if (!inside) out.push(n.textContent.trim() + ' (fuera)');
      else if (!mine(n, x, y)) out.push(n.textContent.trim() + ' (tapado)');
      else if (!points.every(([px, py]) => mine(n, px, py))) out.push(n.textContent.trim() + ' (cortado)');
    }
    return out;`, root, extra);
}

// The round's time down to its last second and a half, then the clock started: the period ends.
export async function runOut(app) {
  const s = await backendState(app);
  assert.ok((await app.invoke('kavel_adjust_time', { deltaMs: -(s.remainingMs - 1500) })).ok);
  await sleep(300);
  await pressKey(app, Key.ENTER);
}

