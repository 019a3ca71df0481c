// The operator's layers end to end: the lobby's status strip and judges after
// start, the settings, the setup dock, and the event readiness check whose
// report lands in Downloads.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, makeProfile, repoRoot, waitForPage, waitForBootRoute, screenshot, sleep } from './lib/harness.mjs';
import { stopApp } from './lib/combat_flow.mjs';

const SHOTS = process.env.KAVEL_E2E_SHOTS || path.join(os.tmpdir(), 'kavel-lobby-ux-shots');

async function toPage(app, name) {
  await app.driver.get('kavel://localhost/' + name);
  await waitForPage(app, name.split('?')[0]);
  await app.waitFor(() => app.driver.executeScript('return document.documentElement.dataset.kavelUxReady === "1"'), 10000, `la capa UX de ${name}`);
}

async function hasCommand(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  return !(r.ok === false && r.error === `Command ${cmd} not found`);
}

const chips = (app) => app.driver.executeScript(
  "return [...document.querySelectorAll('#kavel-v15-strip .kavel-v15-chip')].map(c => [c.id.replace('kavel-v15-chip-', ''), c.getAttribute('data-state'), c.textContent])");

test('lobby, setup and readiness layers on the real program', { timeout: scaled(180000) }, async (t) => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const app = await startApp();
  try {
    const route = await waitForBootRoute(app);
    if (route.startsWith('legal.html')) assert.equal((await app.invoke('kavel_accept_legal', {})).ok, true);
    await toPage(app, 'index.html');

    // The strip after start: what each chip says follows the backend's answers.
    await app.waitFor(async () => (await chips(app)).length === 5, 5000, 'la barra de estado');
    await sleep(1500);
    const strip = Object.fromEntries((await chips(app)).map(([id, state, text]) => [id, [state, text]]));
    t.diagnostic(JSON.stringify(strip));
    assert.match(strip.j1[1], /^J1 (LISTO|CELULAR|SIN ASIGNAR|DESCONECTADO)$/);
    assert.match(strip.j2[1], /^J2 (LISTO|CELULAR|SIN ASIGNAR|DESCONECTADO|NO REQUERIDO)$/);
    assert.deepEqual(strip.tv, ['warn', 'TV CERRADA']);
    const server = await app.invoke('kavel_server_info', {});
    if (server.ok && server.value.listening) assert.deepEqual(strip.lan, ['ok', 'LOCAL :' + server.value.port]);
    else assert.deepEqual(strip.lan, ['error', 'RED LOCAL OFF']);
    const persistence = await app.invoke('kavel_persistence_status', {});
    if (persistence.ok) assert.equal(strip.save[0], persistence.value.ok ? 'ok' : 'error');
    else assert.deepEqual(strip.save, ['warn', 'GUARDADO LOCAL · SIN DATO'], 'no answer is never shown as saved');

    // The welcome of a fresh profile, then the lobby itself.
    assert.equal(await app.driver.executeScript("return document.querySelector('#kavel-v15-welcome h2').textContent"), 'BIENVENIDO A KAVEL DORUN');
    await screenshot(app, path.join(SHOTS, 'lobby-welcome.png'));
    await app.driver.executeScript("[...document.querySelectorAll('#kavel-v15-welcome button')].find(b => b.textContent === 'COMENZAR').click()");
    await sleep(300);
    await screenshot(app, path.join(SHOTS, 'lobby.png'));

    // The judge pad QR dialog: the link of the chosen LAN address, or the honest "not available".
    await app.driver.executeScript('window.KavelV15.openMobileControllerQr()');
    await sleep(800);
    const link = await app.driver.executeScript("return document.querySelector('#kavel-v15-pad-qr [data-v15-link]').textContent");
    const usable = server.ok && (server.value.hosts || []).some((h) => /^(10\.|192\.168\.|172\.(1[6-9]|2\d|3[01])\.)/.test(h));
    if (usable) assert.match(link, /^http:\/\/[\d.]+:\d+\/mando-mobile\.html#k=[A-Za-z0-9_-]{13}$/);
    else assert.equal(link, 'Red local no disponible');
    const qr = await app.driver.executeScript("const b = document.querySelector('#kavel-v15-pad-qr [data-v15-qr]'); return { svg: !!b.querySelector('svg'), value: b.dataset.qrValue || '', text: b.textContent }");
    if (qr.svg) assert.equal(qr.value, link, 'the QR carries the pad link');
    else t.diagnostic('QR: ' + qr.text);
    await screenshot(app, path.join(SHOTS, 'lobby-pad-qr.png'));
    await app.driver.executeScript('window.KavelV15.openMobileControllerQr()');

    // Settings: the performance choice applies at once.
    await app.driver.executeScript('window.KavelV15.openSettings()');
    await sleep(300);
    await screenshot(app, path.join(SHOTS, 'lobby-settings.png'));
    await app.driver.executeScript(`
      const i = [...document.querySelectorAll('input[name="kavel-v15-performance"]')].find(x => x.value === 'performance');
      i.checked = true; i.dispatchEvent(new Event('change'));
      [...document.querySelectorAll('#kavel-v15-settings button')].find(b => b.textContent === 'CANCELAR').click();`);
    assert.equal(await app.driver.executeScript("return document.documentElement.classList.contains('kavel-performance-mode')"), true);
    await app.driver.executeScript("window.KavelPerformance.setPreference('normal')");

    // The setup page's dock.
    await toPage(app, 'setup.html?modo=libre');
    await app.waitFor(() => app.driver.executeScript("return !!document.getElementById('kavel-v15-dock-line') && document.getElementById('kavel-v15-dock-line').textContent.startsWith('3EQUIPOS')"), 5000, 'el dock del setup');
    await sleep(500);
    await screenshot(app, path.join(SHOTS, 'setup-dock.png'));

    // The tournament page: its tabs, and a phone weigh-in in the queue accepted onto the athlete
    // registered through the form (the phone's own road needs the LAN server).
    await toPage(app, 'torneo.html');
    await app.waitFor(() => app.driver.executeScript("return !!document.getElementById('kavel-v15-tabs') && !document.documentElement.classList.contains('kavel-v17-torneo-booting')"), 8000, 'las pestañas del torneo');
    const registered = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const set = (id, v) => { const n = document.getElementById(id); n.value = v; n.dispatchEvent(new Event('change', { bubbles: true })); };
      set('torn-nombre', 'Lucía Pérez'); set('torn-club', 'Tigres'); set('torn-categoria-principal', 'ADULTOS'); set('torn-sexo', 'F');
      set('torn-fecha-nacimiento', '2000-05-01');
      Promise.resolve(window.guardarAtletaNuevo()).then((a) => done(a ? { id: a.id, peso: a.peso } : null));`);
    assert.ok(registered, 'the athlete was registered through the form');
    await app.driver.executeScript(`
      localStorage.setItem('kavel_v15_mobile_weighin_queue', JSON.stringify([{ requestId: 'e2e-1', nombre: 'LUCÍA PÉREZ', club: 'TIGRES',
        cinturon: 'Negro (Danes)', peso: arguments[0], pesoOficialKg: 45.5, receivedAt: Date.now() }]));
      window.KavelV15.renderWeighQueue();`, registered.peso);
    await sleep(1500);
    await app.waitFor(() => app.driver.executeScript(`
      const card = document.querySelector('[data-request-id="e2e-1"]');
      const ready = card && document.getElementById('kavel-v15-chip-save').textContent !== '' && window.DB_ATLETAS.length === 1;
      if (ready) card.scrollIntoView({ block: 'center' });
      return !!ready;`), 8000, 'la cola con el pesaje');
    await sleep(300);
    await screenshot(app, path.join(SHOTS, 'torneo-queue.png'));
    await app.driver.executeScript("[...document.querySelectorAll('[data-request-id=\"e2e-1\"] button')].find(b => b.textContent === 'ACEPTAR DIRECTAMENTE').click()");
    await app.waitFor(() => app.driver.executeScript("return document.querySelector('[data-request-id=\"e2e-1\"]') === null"), 5000, 'el pesaje aceptado');
    const after = await app.driver.executeScript('return window.DB_ATLETAS.map(a => [a.id, a.pesoOficialKg])');
    assert.deepEqual(after, [[registered.id, 45.5]], 'the weight landed on the one athlete');

    // The readiness check and its report in Downloads.
    await toPage(app, 'diagnostico.html');
    const result = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.KavelEventReadiness.run().then(r => done({ failures: r.failures, warnings: r.warnings }));`);
    t.diagnostic(JSON.stringify(result));
    await app.driver.executeScript("document.getElementById('kavel-event-readiness-launcher').click()");
    await sleep(800);
    const summary = await app.driver.executeScript("return document.querySelector('.kavel-er-summary strong').textContent");
    assert.equal(summary, result.failures ? 'REVISAR ANTES DE COMPETIR' : result.warnings ? 'LISTO PARA COMPETIR CON AVISOS' : 'LISTO PARA COMPETIR');
    await screenshot(app, path.join(SHOTS, 'readiness.png'));
    const saved = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.KavelEventReadiness.saveReport().then(r => done(r));`);
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const files = fs.readdirSync(app.profile.downloads).filter((f) => /^KAVEL_DORUN_DIAGNOSTICO_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.json$/.test(f));
    assert.equal(files.length, 1, fs.readdirSync(app.profile.downloads).join(', '));
    assert.equal(saved.filePath, path.join(app.profile.downloads, files[0]));
    const report = JSON.parse(fs.readFileSync(saved.filePath, 'utf8'));
    assert.deepEqual(Object.keys(report), ['product', 'version', 'checkedUtc', 'runtime', 'network', 'input', 'judges', 'publicDisplay', 'backup', 'storage', 'note']);
    assert.equal(report.product, 'KAVEL DORUN');
    assert.equal(report.runtime.native, true);
    assert.equal(report.runtime.recoveryPersistence, true, 'the runtime answered its match state');
    assert.equal(await app.driver.executeScript("return [...document.querySelectorAll('.kavel-er-btn')].some(b => b.textContent === 'INFORME GUARDADO')"), true);
    assert.equal(await hasCommand(app, 'kavel_window_status', { label: 'public-display' }), true);
  } finally {
    await stopApp(app);
  }
});

// The double reads this file at every poll; written whole, then renamed over.
function writePads(file, lines) {
  fs.writeFileSync(file + '.tmp', lines.join('\n') + '\n');
  fs.renameSync(file + '.tmp', file);
}
const PAD_A = ['pad 1 1 054c 0ce6 26 0 0 Pad A', 'down 1'];
const PAD_B = ['pad 2 1 054c 0ce6 26 0 0 Pad B', 'down 2'];

test("the judges' status follows the controllers: both ready, one lost", { timeout: scaled(180000) }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const profile = makeProfile();
  const script = path.join(profile.root, 'pads.txt');
  writePads(script, [...PAD_A, ...PAD_B]);
  const app = await startApp({ profile, env: { LD_LIBRARY_PATH: path.join(repoRoot, 'build/tests/sdl3_double/full'), KAVEL_SDL3_DOUBLE_SCRIPT: script } });
  try {
    const route = await waitForBootRoute(app);
    if (route.startsWith('legal.html')) assert.equal((await app.invoke('kavel_accept_legal', {})).ok, true);
    await toPage(app, 'index.html');
    const judge = async (j) => (await chips(app)).find((c) => c[0] === j);
    await app.waitFor(async () => (await judge('j1'))?.[2] === 'J1 LISTO' && (await judge('j2'))?.[2] === 'J2 LISTO', 10000, 'los dos jueces listos');
    assert.deepEqual(await judge('j1'), ['j1', 'ok', 'J1 LISTO']);
    await app.driver.executeScript("const w = document.getElementById('kavel-v15-welcome'); if (w) w.remove();");
    await screenshot(app, path.join(SHOTS, 'lobby-judges-ready.png'));

    await toPage(app, 'diagnostico.html');
    const ready = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.KavelEventReadiness.run().then(() => done(document.querySelector('[data-card=judges] h3').textContent));`);
    assert.equal(ready, '2 jueces listos');

    // Pad B unplugged: J2 is no longer ready on the strip.
    writePads(script, PAD_A);
    await app.waitFor(async () => (await judge('j2'))?.[1] !== 'ok', 10000, 'J2 perdido');
    const lost = await judge('j2');
    assert.match(lost[2], /^J2 (DESCONECTADO|SIN ASIGNAR)$/);
    await screenshot(app, path.join(SHOTS, 'strip-judge-lost.png'));
  } finally {
    await stopApp(app);
  }
});
