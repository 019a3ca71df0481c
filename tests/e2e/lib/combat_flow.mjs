// From a fresh start to a prepared fight on the combat page, through the lobby and the setup page.
import assert from 'node:assert/strict';
import webdriver from 'selenium-webdriver';
import { waitForPage, waitForBootRoute, sleep, By } from './harness.mjs';
import { scaled } from '../../support/deadline.mjs';

export const pageText = (app, css) => app.driver.executeScript('const n = document.querySelector(arguments[0]); return n ? n.textContent.replace(/\\s+/g, " ").trim() : null;', css);
export const clickCss = (app, css) => app.driver.executeScript('document.querySelector(arguments[0]).dispatchEvent(new MouseEvent("click", {bubbles: true, cancelable: true}))', css);

export async function openPreparedFight(app, { rojo = 'Lucía Gómez', clubRojo = 'Club Halcones', azul = 'Eva Sol', clubAzul = 'Tigres Dojo' } = {}) {
  const route = await waitForBootRoute(app);
  if (route.startsWith('legal.html')) assert.equal((await app.invoke('kavel_accept_legal', {})).ok, true);
  await app.driver.get('kavel://localhost/index.html');
  await waitForPage(app, 'index.html');
  await clickCss(app, '#btn-crear-combate');
  await waitForPage(app, 'setup.html');
  await app.waitFor(async () => (await app.driver.executeScript('return document.documentElement.style.visibility')) !== 'hidden', 8000, 'el setup visible');
  await sleep(400);
  await app.driver.executeScript(`
    const set = (id, v) => { const n = document.getElementById(id); n.value = v; n.dispatchEvent(new Event('input', {bubbles: true})); n.dispatchEvent(new Event('change', {bubbles: true})); };
    set('cfg-nombre-rojo', arguments[0]); set('cfg-subtexto-rojo', arguments[1]);
    set('cfg-nombre-azul', arguments[2]); set('cfg-subtexto-azul', arguments[3]);`, rojo, clubRojo, azul, clubAzul);
  await clickCss(app, '[data-action=iniciar]');
  await waitForPage(app, 'combate.html');
  await app.waitFor(async () => /ROUND 1/.test((await pageText(app, '#estado-combate')) || ''), 10000, 'el combate preparado');
}

// Opens the public window through the window command and returns its WebDriver handle.
export async function openPublicWindow(app) {
  const main = await app.driver.getWindowHandle();
  const opened = await app.invoke('kavel_open_window', { label: 'public-display', url: 'vista-publico.html', fullscreen: false });
  assert.equal(opened.ok, true, opened.error);
  let tv;
  await app.waitFor(async () => { tv = (await app.driver.getAllWindowHandles()).find((h) => h !== main); return !!tv; }, 10000, 'la ventana pública');
  return { main, tv };
}

export async function pressKey(app, key) {
  await app.driver.actions().keyDown(key).keyUp(key).perform();
  await sleep(150);
}

// No judge has an input here: unless the operator already holds control, the judge
// supervisor pauses the start for the operator, who starts the clock again.
export async function startClockAsOperator(app) {
  const { ENTER } = webdriver.Key;
  await pressKey(app, ENTER);
  const t0 = Date.now();
  while (Date.now() - t0 < 3000) {
    const s = await backendState(app);
    if (!s.running && /sin conexión/.test(s.safetyPauseReason || '')) {
      await pressKey(app, ENTER);
      return;
    }
    await sleep(100);
  }
}

export async function backendState(app) {
  const r = await app.invoke('kavel_get_state', {});
  assert.ok(r.ok, r.error);
  return typeof r.value === 'string' ? JSON.parse(r.value) : r.value;
}

// The clock running with the console's judges taken: started again while a pause for the
// judges that changed comes, until two readings 1.5 s apart find it running unpaused.
export async function runningWithJudges(app, withinMs = 20000) {
  const until = Date.now() + scaled(withinMs);
  let steady = false;
  while (Date.now() < until) {
    const s = await backendState(app);
    const ok = s.running && !s.safetyPauseReason;
    if (ok && steady) return;
    steady = ok;
    if (!s.running) await startClockByCommand(app);
    await sleep(1500);
  }
  const s = await backendState(app);
  throw new Error(`el reloj no quedó en marcha con los jueces: running ${s.running}, pausa ${s.safetyPauseReason ?? 'ninguna'}`);
}

// Starts the clock through the commands, and again after the judge check's pause (no judge
// has an input here).
export async function startClockByCommand(app) {
  await app.invoke('kavel_toggle_timer', {});
  const until = Date.now() + scaled(3000);  // the supervisor's pause comes within a period or two
  while (Date.now() < until) {
    await sleep(100);
    const s = await backendState(app);
    if (!s.running && s.safetyPauseReason) {
      await app.invoke('kavel_toggle_timer', {});
      break;
    }
  }
  await sleep(500);
  if (!(await backendState(app)).running) throw new Error('the clock does not run');
}

// The program may hang while it exits; never let that hide the test's own result.
export async function stopApp(app) {
  let timer;
  await Promise.race([app.stop(), new Promise((r) => { timer = setTimeout(r, 10000); })]);
  clearTimeout(timer); // a pending wait would hold the test file open for its full 10 s
  try { process.kill(app.pid(), 'SIGKILL'); } catch { /* gone */ }
  try { app.wd.kill('SIGKILL'); } catch { /* gone */ }
}

// Waits until the page is shown (the lobby and the combat page start hidden).
export async function shown(app) {
  await app.waitFor(async () => (await app.driver.executeScript(
    'return getComputedStyle(document.body).visibility === "visible" && getComputedStyle(document.documentElement).visibility === "visible"')),
  10000, 'la página visible');
}

// A dialog fades in: its buttons have no visible text for a moment.
export async function clickLabel(app, css, label) {
  let button;
  await app.waitFor(async () => {
    for (const el of await app.driver.findElements(By.css(css))) {
      if ((await el.getText()).trim() === label) { button = el; return true; }
    }
    return false;
  }, 5000, `el botón ${label}`);
  return button.click();
}
