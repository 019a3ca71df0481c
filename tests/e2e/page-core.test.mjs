// The page core end to end: boot routing and consent, the lobby and its buttons,
// and the reveal gate of a page whose UX layer never signals.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import webdriver from 'selenium-webdriver';
import { startApp, makeProfile, waitForPage, waitForBootRoute, screenshot, repoRoot, sleep } from './lib/harness.mjs';

const { Key } = webdriver;

const shots = process.env.KAVEL_SCREENSHOT_DIR || path.join(repoRoot, 'build/screenshots');

async function hasCommand(app, cmd) {
  const r = await app.invoke(cmd, {});
  return !(r.ok === false && r.error === `Command ${cmd} not found`);
}

// Draws boot.html without its routing script, so its look can be captured.
async function showBootPageStill(app) {
  await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    fetch('boot.html').then((r) => r.text()).then((html) => {
      document.open();
      document.write(html.replace('<script src="js/app/boot.js"></script>', ''));
      document.close();
      setTimeout(() => done(true), 1500);
    });`);
}

// Ends the program the way the operator does (closing "main"), then the session.
async function closeApp(app) {
  app.invoke('kavel_close_window', { label: 'main' }).catch(() => {});
  try {
    await app.waitExit(10000);
  } catch {
    /* stop() kills it */
  }
  await app.stop();
}

async function rootVisibility(app) {
  return app.driver.executeScript('return getComputedStyle(document.documentElement).visibility');
}

test('arranque y consentimiento: la primera vez pide aceptar, después va directo al lobby', async () => {
  const profile = makeProfile();
  let app = await startApp({ profile });
  try {
    assert.equal(await waitForBootRoute(app), 'legal.html', 'un perfil nuevo va a la página de consentimiento');
    assert.ok(await hasCommand(app, 'kavel_legal_status'), 'el comando kavel_legal_status existe');
    assert.equal((await app.invoke('kavel_legal_status')).value.required, true);
    await app.waitFor(() => app.driver.executeScript(
      "const d = document.getElementById('legal-doc-frame').contentDocument; return !!(d && d.readyState === 'complete' && d.querySelector('.version'))"),
    10000, 'el documento legal en su marco');
    await sleep(300);
    await screenshot(app, path.join(shots, 'page-core-legal.png'));
    assert.equal(await rootVisibility(app), 'visible', 'la página legal nunca se oculta');
    assert.equal(await app.driver.executeScript("return document.querySelector('#legal-accept-btn').disabled"), true);
    for (const id of ['legal-accept-terms', 'legal-accept-privacy', 'legal-accept-support']) {
      await app.driver.executeScript(`document.getElementById('${id}').click()`);
    }
    assert.equal(await app.driver.executeScript("return document.querySelector('#legal-accept-btn').disabled"), false);
    // A successful acceptance leaves the page.
    await app.driver.executeScript("document.getElementById('legal-accept-btn').click()");
    await waitForPage(app, 'index.html');
    const status = (await app.invoke('kavel_legal_status')).value;
    assert.equal(status.required, false);
    assert.equal(status.accepted, true);

    // The boot page's look, drawn over the (never hidden) consent page's address.
    await app.driver.get('kavel://localhost/legal.html');
    await waitForPage(app, 'legal.html');
    await showBootPageStill(app);
    await screenshot(app, path.join(shots, 'page-core-boot.png'));
    assert.equal(await app.driver.executeScript("return document.querySelector('.boot-caption').textContent"), 'INICIALIZANDO SISTEMA');
  } finally {
    await closeApp(app);
  }

  app = await startApp({ profile });
  try {
    assert.equal(await waitForBootRoute(app), 'index.html', 'con el consentimiento registrado el arranque va al lobby');
  } finally {
    await closeApp(app);
  }
});

test('lobby: compuerta de 6000 ms sin capa UX, tarjetas y botones', async (t) => {
  const app = await startApp();
  try {
    await waitForBootRoute(app);
    const started = Date.now();
    await app.driver.get('kavel://localhost/index.html');
    await waitForPage(app, 'index.html');
    const uxPresent = await app.driver.executeScript("return typeof window.KavelV15 !== 'undefined'");
    if (!uxPresent) {
      assert.equal(await rootVisibility(app), 'hidden', 'el lobby espera oculto a su capa UX');
      await app.waitFor(async () => (await rootVisibility(app)) === 'visible', 9000, 'la página visible');
      const elapsed = Date.now() - started;
      assert.ok(elapsed >= 5500, `visible demasiado pronto: ${elapsed} ms`);
      assert.equal(await app.driver.executeScript('return document.documentElement.dataset.kavelUxReady || ""'), '');
    } else {
      await app.waitFor(async () => (await rootVisibility(app)) === 'visible', 9000, 'la página visible');
      t.diagnostic('la capa UX está presente: la compuerta se abrió por kavel:ux-ready');
    }
    await app.waitFor(async () => !(await app.driver.executeScript("return document.documentElement.classList.contains('kavel-v22-ux-booting')")),
      9000, 'el fin del arranque del lobby');
    await sleep(300);
    await screenshot(app, path.join(shots, 'page-core-lobby.png'));
    const titles = await app.driver.executeScript("return [...document.querySelectorAll('.module-card .card-title')].map(e => e.textContent)");
    assert.deepEqual(titles, ['COMBATE RÁPIDO', 'TORNEO']);
    assert.equal(await app.driver.executeScript("return getComputedStyle(document.getElementById('btn-multi-tatami')).display"), 'none');

    // F11 twice returns the window to its first state.
    const before = (await app.invoke('kavel_get_window_mode')).value.fullscreen;
    const modes = [];
    for (let i = 0; i < 2; i++) {
      await app.driver.actions().keyDown(Key.F11).keyUp(Key.F11).perform();
      await sleep(600);
      modes.push((await app.invoke('kavel_get_window_mode')).value.fullscreen);
    }
    assert.deepEqual(modes, [!before, before]);

    // Tools of the lobby's UX layer, when it is there.
    for (const [label, page] of [['HISTORIAL', 'historial.html'], ['JUECES / MANDOS', 'diagnostico.html']]) {
      const found = await app.driver.executeScript(
        "return [...document.querySelectorAll('button, a')].some(b => b.textContent.includes(arguments[0]))", label);
      if (!found) {
        t.diagnostic(`sin botón ${label} en el lobby (lo agrega su capa UX)`);
        continue;
      }
      await app.driver.executeScript(
        "[...document.querySelectorAll('button, a')].find(b => b.textContent.includes(arguments[0])).click()", label);
      await app.waitFor(async () => (await app.driver.getCurrentUrl()).includes('/' + page), 8000, page);
      await app.driver.get('kavel://localhost/index.html');
      await waitForPage(app, 'index.html');
    }

    await app.driver.executeScript("sessionStorage.setItem('kavel_active_match_rules', '{}'); localStorage.setItem('kavel_active_match', '{}')");
    await app.driver.executeScript("document.getElementById('btn-crear-combate').click()");
    await app.waitFor(async () => (await app.driver.getCurrentUrl()).includes('/setup.html?modo=libre'), 8000, 'setup.html');
    // Read back on the lobby: the set-up page may not be part of this build.
    await app.driver.get('kavel://localhost/index.html');
    await waitForPage(app, 'index.html');
    const left = await app.driver.executeScript(
      "return [sessionStorage.getItem('kavel_active_match_rules'), localStorage.getItem('kavel_active_match'), sessionStorage.getItem('kavel_modo_setup')]");
    assert.deepEqual(left, [null, null, 'libre']);
  } finally {
    await closeApp(app);
  }
});
