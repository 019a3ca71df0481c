// Storage faults as an operator meets them: a damaged database at start, a full disk in
// the middle of a match.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, makeProfile, waitForPage, waitForBootRoute, screenshot, sleep } from './lib/harness.mjs';

const SHOTS = process.env.KAVEL_E2E_SHOTS || path.join(os.tmpdir(), 'kavel-storage-faults-shots');

async function text(app, css) {
  return app.driver.executeScript('const n = document.querySelector(arguments[0]); return n ? n.textContent.trim() : null;', css);
}
async function clickCss(app, css) {
  await app.driver.executeScript('document.querySelector(arguments[0]).dispatchEvent(new MouseEvent("click", {bubbles: true, cancelable: true}))', css);
}
async function ok(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  assert.ok(r.ok, `${cmd}: ${r.error}`);
  return typeof r.value === 'string' ? JSON.parse(r.value) : r.value;
}
async function stopApp(app) {
  await Promise.race([app.stop(), sleep(10000)]);
  try { process.kill(app.pid(), 'SIGKILL'); } catch { /* gone */ }
  try { app.wd.kill('SIGKILL'); } catch { /* gone */ }
}
async function toLobby(app) {
  const route = await waitForBootRoute(app);
  if (route.startsWith('legal.html')) await ok(app, 'kavel_accept_legal');
  await app.driver.get('kavel://localhost/index.html');
  await waitForPage(app, 'index.html');
}

test('una base de datos dañada: el programa arranca, la ventana dice por qué y el archivo queda aparte', { timeout: 120000 }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const profile = makeProfile();
  fs.mkdirSync(profile.appData, { recursive: true });
  const garbled = crypto.randomBytes(64 * 1024);
  fs.writeFileSync(path.join(profile.appData, 'kavel-dorun.db'), garbled);
  fs.writeFileSync(path.join(profile.appData, 'kavel-dorun.db-wal'), 'registro dañado');
  const app = await startApp({ profile });
  try {
    const route = await waitForBootRoute(app);
    // The page the boot routes to tells the operator, whatever it is.
    await app.waitFor(() => text(app, '#kavel-startup-notice .ksn-text'), 10000, 'el aviso de inicio');
    const notice = await text(app, '#kavel-startup-notice .ksn-text');
    const kept = fs.readdirSync(profile.appData).filter((f) => /^kavel-dorun-damaged-\d{8}-\d{6}\.db$/.test(f));
    assert.equal(kept.length, 1, fs.readdirSync(profile.appData).join(', '));
    assert.equal(notice, `La base de datos estaba dañada (file is not a database); se guardó aparte como ${kept[0]}, ${kept[0]}-wal y se inició una base de datos nueva.`);
    assert.deepEqual(fs.readFileSync(path.join(profile.appData, kept[0])), garbled);
    assert.equal(fs.readFileSync(path.join(profile.appData, `${kept[0]}-wal`), 'utf8'), 'registro dañado');
    assert.equal(fs.readFileSync(path.join(profile.appData, 'kavel-dorun.db')).subarray(0, 16).toString('latin1'), 'SQLite format 3\0');
    assert.ok(app.startupLog().includes(notice), app.startupLog());
    assert.ok(app.startupLog().includes('SQLite abierto correctamente'));
    await sleep(500);
    await screenshot(app, path.join(SHOTS, `damaged-${route.replace(/\W+/g, '_')}.png`));

    // The console works on the fresh database; the notice stays until acknowledged.
    await toLobby(app);
    await app.waitFor(() => text(app, '#kavel-startup-notice .ksn-text'), 5000, 'el aviso en el lobby');
    assert.equal(await app.driver.executeScript('return getComputedStyle(document.getElementById("kavel-startup-notice")).visibility'), 'visible');
    await sleep(500);
    await screenshot(app, path.join(SHOTS, 'damaged-lobby.png'));
    await clickCss(app, '#kavel-startup-notice button');
    assert.equal(await text(app, '#kavel-startup-notice'), null);
    assert.equal((await ok(app, 'kavel_score', { side: 'rojo', points: 1, action: 'punio' })).rojo.score, 1);
  } finally {
    await stopApp(app);
  }
});

function tryMount(dir, size) {
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${size}`, 'tmpfs', dir], { stdio: 'pipe' });
    return null;
  } catch (e) {
    return String(e.stderr || e.message).trim();
  }
}

// Writes until the disk is full; answers the filler's path.
function fillDisk(dir) {
  const filler = path.join(dir, 'relleno.bin');
  const fd = fs.openSync(filler, 'w');
  const chunk = Buffer.alloc(64 * 1024, 7);
  try {
    for (;;) fs.writeSync(fd, chunk);
  } catch (e) {
    if (e.code !== 'ENOSPC') throw e;
  } finally {
    fs.closeSync(fd);
  }
  return filler;
}

test('disco lleno a mitad del combate: aviso en la pantalla de combate y nada contestado se pierde', { timeout: 180000 }, async (t) => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const profile = makeProfile();
  fs.mkdirSync(profile.appData, { recursive: true });
  const refused = tryMount(profile.appData, '24m');
  if (refused) {
    t.skip(`no se puede montar un tmpfs para la carpeta de datos (${refused}); la prueba del disco lleno necesita root`);
    return;
  }
  let app;
  try {
    app = await startApp({ profile });
    await toLobby(app);
    await clickCss(app, '#btn-crear-combate');
    await waitForPage(app, 'setup.html');
    await app.waitFor(async () => (await app.driver.executeScript('return document.documentElement.style.visibility')) !== 'hidden', 8000, 'el setup visible');
    await sleep(400);
    await clickCss(app, '[data-action=iniciar]');
    await waitForPage(app, 'combate.html');
    await app.waitFor(async () => (await text(app, '#estado-combate')) === 'ROUND 1 · EN PAUSA', 10000, 'el combate preparado');
    await ok(app, 'kavel_toggle_timer');
    await ok(app, 'kavel_score', { side: 'rojo', points: 2, action: 'peto' });
    await app.waitFor(async () => (await text(app, '#pts-rojo')) === '2', 5000, 'los puntos en pantalla');
    // The clock stopped: no running-clock save comes later, only the saver's retry. A pause,
    // not a toggle: the judge check may have paused the first start already.
    await ok(app, 'kavel_pause_timer');
    assert.equal((await ok(app, 'kavel_get_state')).running, false);

    const filler = fillDisk(profile.appData);
    let last;
    for (let i = 0; i < 12; i++) {
      last = await ok(app, 'kavel_score', { side: i % 2 ? 'rojo' : 'azul', points: 1, action: 'punio' });
    }
    await ok(app, 'kavel_gamjeom', { side: 'azul', delta: 1 });
    last = await ok(app, 'kavel_get_state');
    await app.waitFor(() => text(app, '#kavel-save-alert .ksa-text'), 10000, 'el aviso de guardado');
    const alert = await text(app, '#kavel-save-alert .ksa-text');
    assert.match(alert, /^No se pudo guardar el combate: (database or disk is full|No space left on device)$/);
    const status = await ok(app, 'kavel_persistence_status');
    assert.equal(status.ok, false);
    assert.equal(status.what, 'save');
    await screenshot(app, path.join(SHOTS, 'combate-disco-lleno.png'));

    // Space comes back: the retry saves everything answered and the alert goes.
    fs.rmSync(filler);
    await app.waitFor(async () => (await text(app, '#kavel-save-alert')) === null, 10000, 'el fin del aviso');
    assert.deepEqual(await ok(app, 'kavel_persistence_status'), { ok: true });
    process.kill(app.pid(), 'SIGKILL');
    await stopApp(app);

    app = await startApp({ profile });
    await waitForBootRoute(app);
    const restored = await ok(app, 'kavel_get_state');
    assert.equal(restored.matchId, last.matchId);
    assert.equal(restored.sequence, last.sequence);
    assert.equal(restored.rojo.score, last.rojo.score);
    assert.equal(restored.azul.score, last.azul.score);
    assert.equal(restored.azul.gamjeoms, 1);
  } finally {
    if (app) await stopApp(app);
    try { execFileSync('umount', ['-l', profile.appData], { stdio: 'pipe' }); } catch { /* already gone */ }
  }
});
