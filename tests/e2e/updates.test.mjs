// Updates end to end: the program installed in a temporary folder, the stand-in update service
// on 127.0.0.1, the lobby's offer, the installation with progress and the restart as 2.5.0;
// a forged package leaves the old program running.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, makeProfile, waitForPage, waitForBootRoute, screenshot, binary, repoRoot, sleep } from './lib/harness.mjs';
import { startStandin, zipFolder } from '../update_standin/standin.mjs';

const shots = process.env.KAVEL_SCREENSHOT_DIR || path.join(repoRoot, 'build/screenshots');
const nextBinary = path.join(path.dirname(binary), 'kavel-dorun-next');
let standin;
let work;
let packageZip;

// An install tree: the program (as kavel-dorun) and its resources.
function installTree(folder, program) {
  fs.mkdirSync(folder, { recursive: true });
  fs.copyFileSync(program, path.join(folder, 'kavel-dorun'));
  fs.chmodSync(path.join(folder, 'kavel-dorun'), 0o755);
  fs.cpSync(path.join(path.dirname(binary), 'resources'), path.join(folder, 'resources'), { recursive: true });
  return folder;
}

before(() => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'kavel-e2e-updates-'));
  packageZip = zipFolder(installTree(path.join(work, 'package-tree'), nextBinary), path.join(work, 'kavel-dorun-2.5.0-linux-x86_64.zip'));
  return startStandin().then((s) => { standin = s; });
});
after(async () => {
  await standin?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

function release(pkg) {
  return { version: '2.5.0', notes: 'Llaves más rápidas\nArreglos del marcador', publishedUtc: '2026-12-15T10:00:00Z', packages: { 'linux-x86_64': pkg } };
}

// The program from its own install folder, pointed at the stand-in's manifest `name`.
async function startInstalled(name, profile = makeProfile(), extra = []) {
  const installDir = installTree(path.join(fs.mkdtempSync(path.join(work, 'install-')), 'kavel'), binary);
  const app = await startApp({
    profile,
    env: { KAVEL_BINARY: path.join(installDir, 'kavel-dorun') },
    updaterArgs: [`--update-endpoint=${standin.endpoint(name)}`, `--update-ca=${standin.caFile}`, `--update-key=${standin.publicKey}`, ...extra],
  });
  return { app, installDir, profile };
}

// Consent, then the lobby, which offers the update by itself after 3500 ms.
async function lobbyWithOffer(app) {
  assert.equal(await waitForBootRoute(app), 'legal.html');
  assert.equal((await app.invoke('kavel_accept_legal')).ok, true);
  await app.driver.get('kavel://localhost/index.html');
  await waitForPage(app, 'index.html');
  await app.waitFor(() => app.driver.executeScript("return !!document.getElementById('kavel-update-modal')"), 15000, 'el aviso de actualización');
  // The lobby (and the notice with it) appears once its reveal gate opens.
  await app.waitFor(() => app.driver.executeScript("return getComputedStyle(document.getElementById('kavel-update-modal')).visibility === 'visible'"), 10000, 'el aviso visible');
  return app.driver.executeScript(`const m = document.getElementById('kavel-update-modal');
    return { version: m.querySelector('.kavel-update-version strong').textContent, current: m.querySelector('.kavel-update-current').textContent,
             notes: m.querySelector('.kavel-update-notes').textContent };`);
}

// Processes running the program file of `installDir` (found by their executable's path).
function runningFrom(installDir) {
  const exe = path.join(installDir, 'kavel-dorun');
  return fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((pid) => {
    try { return fs.readlinkSync(`/proc/${pid}/exe`) === exe; } catch { return false; }
  }).map(Number);
}

test('actualización: el lobby ofrece 2.5.0, instala con progreso y vuelve a abrir la versión nueva con los datos', async () => {
  const pkg = standin.addPackage('kavel-2.5.0.zip', packageZip, { version: '2.5.0' });
  standin.setManifest('latest', release(pkg));
  const { app, installDir, profile } = await startInstalled('latest');
  let restarted = [];
  try {
    const offer = await lobbyWithOffer(app);
    assert.deepEqual(offer, { version: '2.5.0', current: 'Versión instalada: 2.4.9', notes: 'Llaves más rápidas\nArreglos del marcador' });
    const accepted = (await app.invoke('kavel_legal_status')).value.acceptedAtUtc;
    await app.record('kavel:update-progress');
    await app.record('kavel:update-backup');
    await screenshot(app, path.join(shots, 'updates-offer.png'));
    // Every text of the progress line as the page writes it (the dialog sits beside the
    // body): a download this small runs through its percentages faster than WebDriver asks.
    await app.driver.executeScript(`window.__progressTexts = [];
      new MutationObserver(() => {
        const n = document.querySelector('.kavel-update-progress-text');
        if (n && window.__progressTexts.at(-1) !== n.textContent) window.__progressTexts.push(n.textContent);
      }).observe(document.documentElement, { childList: true, characterData: true, subtree: true });`);
    await app.driver.executeScript("document.querySelector('#kavel-update-modal .kavel-update-now').click()");
    // Watch the page until the old program goes away; each look reads all three lists in
    // one call, so the program quitting between two calls never leaves them out of step.
    const texts = new Set();
    let events = [];
    let backup = [];
    while (app.exitCode() === null) {
      try {
        const seen = await app.driver.executeScript(`const e = window.__kavelEvents || {};
          return [window.__progressTexts || [], e['kavel:update-progress'] || [], e['kavel:update-backup'] || []];`);
        for (const t of seen[0]) texts.add(t);
        [, events, backup] = seen;
      } catch { await sleep(100); }
    }
    assert.equal(app.exitCode(), 0, 'el programa viejo termina solo');
    const stages = events.map((e) => e.payload.stage);
    assert.equal(stages[0], 'starting');
    assert.ok(stages.filter((s) => s === 'downloading').length >= 2, `progreso de descarga: ${stages}`);
    assert.ok(events.some((e) => e.payload.stage === 'downloading' && e.payload.totalBytes === fs.statSync(packageZip).size));
    assert.ok([...texts].some((t) => /^Descargando actualización… \d+%$/.test(t)), [...texts].join(' | '));
    assert.equal(backup.length, 1);
    const backupDir = backup[0].payload.path;
    assert.ok(backupDir.startsWith(path.join(profile.appData, 'update-backups', 'pre-2.5.0-')), backupDir);

    // The new program starts from the same folder.
    await app.waitFor(() => (restarted = runningFrom(installDir)).length === 1 && app.startupLog().includes('Runtime iniciado'), 20000, 'el programa nuevo');
    assert.ok(fs.existsSync(path.join(backupDir, 'kavel-dorun.db')));
    assert.equal(JSON.parse(fs.readFileSync(path.join(backupDir, 'backup-manifest.json'), 'utf8')).targetVersion, '2.5.0');
    assert.deepEqual(fs.readFileSync(path.join(installDir, 'kavel-dorun')), fs.readFileSync(nextBinary));
    assert.equal(standin.requests.filter((p) => p === '/packages/kavel-2.5.0.zip').length, 1, 'el paquete se descarga una sola vez');
    for (const pid of restarted) process.kill(pid, 'SIGTERM');
    await app.waitFor(() => runningFrom(installDir).length === 0, 10000, 'el cierre del programa nuevo');
    await app.stop();

    // Opened again under the driver: version 2.5.0, the consent kept, straight to the lobby.
    const again = await startApp({ profile, env: { KAVEL_BINARY: path.join(installDir, 'kavel-dorun') } });
    try {
      assert.equal(await waitForBootRoute(again), 'index.html');
      assert.equal(await again.driver.executeAsyncScript('const done = arguments[arguments.length - 1]; window.__KAVEL_SHELL__.app.getVersion().then(done);'), '2.5.0');
      const status = (await again.invoke('kavel_legal_status')).value;
      assert.equal(status.accepted, true);
      assert.equal(status.acceptedAtUtc, accepted);
      assert.ok(fs.existsSync(backupDir), 'la carpeta del backup sigue ahí');
    } finally {
      await again.stop();
    }
  } finally {
    for (const pid of runningFrom(installDir)) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } }
    await app.stop();
  }
});

test('actualización: un paquete falsificado deja el programa viejo funcionando y dice por qué', async () => {
  const pkg = standin.addPackage('forged.zip', packageZip, { version: '2.5.0', sign: 'changed' });
  standin.setManifest('forged', release(pkg));
  const { app, installDir } = await startInstalled('forged');
  const before = fs.readFileSync(path.join(installDir, 'kavel-dorun'));
  try {
    await lobbyWithOffer(app);
    await app.driver.executeScript("document.querySelector('#kavel-update-modal .kavel-update-now').click()");
    await app.waitFor(() => app.driver.executeScript("return document.querySelector('.kavel-update-now').textContent === 'REINTENTAR'"), 30000, 'el fallo de la instalación');
    const dialog = await app.driver.executeScript(`return [document.querySelector('#kavel-dialog-root .kd-title').textContent,
      document.querySelector('#kavel-dialog-root .kd-text').textContent]`);
    assert.deepEqual(dialog, ['ERROR DE ACTUALIZACIÓN', 'No se pudo completar la actualización. KAVEL no modificó la instalación actual.']);
    const line = () => app.driver.executeScript("return document.querySelector('#kavel-update-modal .kavel-update-progress-text').textContent");
    assert.equal(await line(), 'No se pudo descargar o instalar la actualización: la firma del paquete no es válida');
    await screenshot(app, path.join(shots, 'updates-forged.png'));
    // The reason, as the command answers it.
    const again = await app.invoke('kavel_install_update');
    assert.equal(again.ok, false);
    assert.equal(again.error, 'No se pudo descargar o instalar la actualización: la firma del paquete no es válida');
    assert.equal(app.exitCode(), null, 'el programa sigue abierto');
    assert.deepEqual(fs.readFileSync(path.join(installDir, 'kavel-dorun')), before);
    assert.equal(await app.driver.executeAsyncScript('const done = arguments[arguments.length - 1]; window.__KAVEL_SHELL__.app.getVersion().then(done);'), '2.4.9');
    assert.deepEqual(fs.readdirSync(path.dirname(installDir)), ['kavel'], 'nada queda junto a la instalación');

    // The retry finds the package at a name the server's certificate does not carry.
    const elsewhere = standin.addPackage('other-name.zip', packageZip, { version: '2.5.0' });
    standin.setManifest('forged', release({ ...elsewhere, url: elsewhere.url.replace('127.0.0.1', 'localhost') }));
    await app.driver.executeScript("document.querySelector('#kavel-update-modal .kavel-update-now').click()");
    await app.waitFor(async () => /certificado/.test(await line()), 30000, 'el fallo del certificado');
    assert.match(await line(), /^No se pudo descargar o instalar la actualización: el certificado del servidor no vale para su dirección o no es de confianza: corresponde a otra dirección$/);
    assert.equal(await app.driver.executeScript("return document.querySelector('.kavel-update-now').textContent"), 'REINTENTAR');
    assert.deepEqual(fs.readFileSync(path.join(installDir, 'kavel-dorun')), before);
    await screenshot(app, path.join(shots, 'updates-certificate.png'));
  } finally {
    await app.stop();
  }
});

const modalText = (app, css) => app.driver.executeScript('const n = document.querySelector(arguments[0]); return n ? n.textContent : null;', css);

// A package served at 2 B/s as `name`, the program offered it and the installation clicked.
async function trickling(name, extra = []) {
  standin.setManifest(name, release(standin.addPackage(`${name}.zip`, packageZip, { version: '2.5.0', mode: 'trickle' })));
  const started = await startInstalled(name, makeProfile(), extra);
  started.before = fs.readFileSync(path.join(started.installDir, 'kavel-dorun'));
  try {
    await lobbyWithOffer(started.app);
    started.clickedAt = Date.now();
    await started.app.driver.executeScript("document.querySelector('#kavel-update-modal .kavel-update-now').click()");
  } catch (e) {
    await started.app.stop();
    throw e;
  }
  return started;
}

test('actualización: una descarga que gotea se detiene desde el aviso y el reloj arranca enseguida', async () => {
  const { app, installDir, before } = await trickling('trickle');
  try {
    await app.waitFor(() => standin.requests.includes('/packages/trickle.zip'), 15000, 'la descarga empezada');
    await app.waitFor(async () => (await modalText(app, '.kavel-update-progress-text')) === 'Descargando actualización… 0%', 10000, 'el progreso');
    assert.equal(await app.driver.executeScript("return document.querySelector('.kavel-update-later').disabled"), true);
    const refused = await app.invoke('kavel_toggle_timer');
    assert.deepEqual(refused, { ok: false, error: 'Actualización en curso. Esperá a que termine antes de iniciar el reloj.' });
    await screenshot(app, path.join(shots, 'updates-trickle.png'));

    assert.equal(await modalText(app, '.kavel-update-stop'), 'DETENER DESCARGA');
    await app.driver.executeScript("document.querySelector('#kavel-update-modal .kavel-update-stop').click()");
    const stoppedAt = Date.now();
    let started = null;
    await app.waitFor(async () => (started = await app.invoke('kavel_toggle_timer')).ok, 5000, 'el reloj en marcha');
    assert.ok(Date.now() - stoppedAt < 5000);
    assert.equal(started.value.running, true);
    await app.waitFor(async () => (await modalText(app, '.kavel-update-progress-text')) === 'Descarga detenida. KAVEL no modificó la instalación actual.', 5000, 'el aviso detenido');
    assert.equal(await modalText(app, '.kavel-update-now'), 'REINTENTAR');
    assert.equal(await app.driver.executeScript("return document.querySelector('.kavel-update-later').disabled"), false);
    assert.equal(await app.driver.executeScript("return document.querySelector('.kavel-update-stop').hidden"), true);
    assert.equal(await app.driver.executeScript("return !!document.querySelector('#kavel-dialog-root .kd-text')"), false, 'no error box');
    assert.equal(app.exitCode(), null);
    assert.deepEqual(fs.readFileSync(path.join(installDir, 'kavel-dorun')), before);
  } finally {
    await app.stop();
  }
});

test('actualización: una descarga muy por debajo del ritmo mínimo termina sola con un error', async () => {
  // A test build's shorter time-out: the rate is owed from the time-out on.
  const { app, installDir, before, clickedAt } = await trickling('trickle-alone', ['--update-timeout-ms=3000']);
  try {
    await app.waitFor(async () => (await modalText(app, '.kavel-update-now')) === 'REINTENTAR', 30000, 'el fallo de la descarga');
    assert.ok(Date.now() - clickedAt < 20000, `${Date.now() - clickedAt} ms`);
    assert.equal(await modalText(app, '#kavel-dialog-root .kd-title'), 'ERROR DE ACTUALIZACIÓN');
    const again = await app.invoke('kavel_install_update');
    assert.deepEqual(again, { ok: false, error: 'No se pudo descargar o instalar la actualización: la descarga es demasiado lenta (menos de 4 KiB por segundo)' });
    assert.equal((await app.invoke('kavel_toggle_timer')).ok, true, 'the flag is clear');
    assert.deepEqual(fs.readFileSync(path.join(installDir, 'kavel-dorun')), before);
  } finally {
    await app.stop();
  }
});
