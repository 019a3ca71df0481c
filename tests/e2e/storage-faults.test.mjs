// Storage faults as an operator meets them: a damaged database at start, a full disk in
// the middle of a match or under an export, an unreadable stored match or backup file, a
// second start on the same profile.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, makeProfile, waitForPage, waitForBootRoute, screenshot, sleep, binary, endAfterFile } from './lib/harness.mjs';
import { assertUnbrokenChain } from './lib/audit_chain.mjs';
import { tryMount, fillDisk } from './lib/disk.mjs';
import { stopApp } from './lib/combat_flow.mjs';
import { openTournaments, registerAthletes } from './lib/tournament_flow.mjs';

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
async function toLobby(app) {
  const route = await waitForBootRoute(app);
  if (route.startsWith('legal.html')) await ok(app, 'kavel_accept_legal');
  await app.driver.get('kavel://localhost/index.html');
  await waitForPage(app, 'index.html');
}

test('una base de datos dañada: el programa arranca, la ventana dice por qué y el archivo queda aparte', { timeout: scaled(120000) }, async () => {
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

test('disco lleno a mitad del combate: aviso en la pantalla de combate y nada contestado se pierde', { timeout: scaled(180000) }, async (t) => {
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

// The program started by hand on a profile, as an operator's second click starts it.
function spawnBare(profile) {
  const child = spawn(binary, [`--update-endpoint=https://127.0.0.1:9/updates/public/latest.json`], {
    env: {
      ...process.env,
      HOME: profile.home, XDG_DATA_HOME: profile.data, XDG_CONFIG_HOME: profile.config, XDG_CACHE_HOME: profile.cache,
      XDG_STATE_HOME: profile.state, LOCALAPPDATA: profile.localAppData,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  child.stderrText = '';
  child.stderr.on('data', (d) => { child.stderrText += d; });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return endAfterFile(child);
}
const windowTitles = () => {
  // Titles are UTF-8: xwininfo prints them as such only in a UTF-8 locale.
  try { return execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8', env: { ...process.env, LC_ALL: 'C.UTF-8' } }); } catch { return ''; }
};
const openFiles = (pid) => {
  try { return fs.readdirSync(`/proc/${pid}/fd`).map((fd) => { try { return fs.readlinkSync(`/proc/${pid}/fd/${fd}`); } catch { return ''; } }); } catch { return []; }
};
// The `sequence` of the state in active-match-backup.json, or -1 while there is none.
function backupSequence(appData) {
  try {
    return JSON.parse(fs.readFileSync(path.join(appData, 'active-match-backup.json'), 'utf8')).state.sequence;
  } catch {
    return -1;
  }
}

async function until(fn, ms, what) {
  const end = Date.now() + scaled(ms);
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`tiempo agotado esperando ${what}`);
    await sleep(25);
  }
}
test('un segundo inicio sobre el mismo perfil: su ventana dice por qué, termina sin abrir la base y el primero lo guarda todo', { timeout: scaled(180000) }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const profile = makeProfile();
  let app = await startApp({ profile });
  let second;
  try {
    await toLobby(app);
    await ok(app, 'kavel_toggle_timer');
    for (let i = 0; i < 3; i++) await ok(app, 'kavel_score', { side: 'rojo', points: 2, action: 'peto' });
    const logBefore = app.startupLog();

    second = spawnBare(profile);
    await until(() => windowTitles().includes('KAVEL DORUN ya est'), 30000, 'la ventana del segundo inicio').catch((e) => {
      // What the second start said, and whether it is still there, for a window that never came.
      e.message += ` (terminó: ${second.exitCode ?? second.signalCode ?? 'no'}; stderr: ${second.stderrText.slice(-2000)})`;
      throw e;
    });
    assert.match(second.stderrText, /KAVEL DORUN ya está abierto en este PC/);
    assert.ok(!openFiles(second.pid).some((f) => f.includes('kavel-dorun.db')), openFiles(second.pid).join('\n'));
    execFileSync('import', ['-window', 'root', path.join(SHOTS, 'segundo-inicio.png')]);
    // The first start's log is not emptied; the second adds its one line.
    assert.ok(app.startupLog().startsWith(logBefore));
    assert.match(app.startupLog(), /Segundo inicio rechazado: KAVEL DORUN ya está abierto en este PC/);
    // The operator closes the window: the second start ends.
    second.kill('SIGTERM');
    await second.exited;

    // No file name holds the lock: with the lock file's name taken by a folder (an
    // earlier version's lock file deleted first), a third start ends the same way.
    const lockName = path.join(profile.appData, 'kavel-dorun.lock');
    fs.rmSync(lockName, { recursive: true, force: true });
    fs.mkdirSync(lockName);
    const third = spawnBare(profile);
    try {
      await until(() => /KAVEL DORUN ya está abierto en este PC/.test(third.stderrText), 30000, 'el tercer inicio rechazado');
      assert.ok(!openFiles(third.pid).some((f) => f.includes('kavel-dorun.db')));
    } finally {
      third.kill('SIGTERM');
      await third.exited;
    }

    // The first answers as before and keeps every point and its chain.
    for (let i = 0; i < 4; i++) await ok(app, 'kavel_score', { side: 'azul', points: 3, action: 'casco' });
    const finished = await ok(app, 'kavel_finish_match', { side: 'azul', reason: 'Puntos' });
    assert.deepEqual([finished.rojo.score, finished.azul.score], [6, 12]);
    const checkHistory = async () => {
      const rows = await ok(app, 'kavel_history_list');
      assert.equal(rows.length, 1);
      assert.equal(rows[0].state.sequence, finished.sequence);
      assertUnbrokenChain(rows[0].audit);
      assert.equal(rows[0].audit.length, finished.sequence);
      assert.equal(rows[0].audit.filter((e) => e.kind === 'score_changed').length, 7);
    };
    await checkHistory();
    // And after a restart.
    await stopApp(app);
    app = await startApp({ profile });
    await toLobby(app);
    await checkHistory();

    // The whole data folder deleted under the running console: what it answers next is
    // not saved, and the save alert says so.
    fs.rmSync(profile.appData, { recursive: true, force: true });
    await ok(app, 'kavel_score', { side: 'rojo', points: 1, action: 'punio' });
    await app.waitFor(() => text(app, '#kavel-save-alert .ksa-text'), 10000, 'el aviso de guardado');
    assert.equal(await text(app, '#kavel-save-alert .ksa-text'),
      `No se pudo guardar el combate: la base de datos ya no está en su carpeta (se borró o se movió); nada de lo nuevo queda guardado: ${path.join(profile.appData, 'kavel-dorun.db')}`);
    assert.match(await text(app, '#kavel-save-alert .ksa-note'), /^Se borró o se movió la carpeta de datos de KAVEL DORUN: desde ahora NADA queda guardado/);
    assert.deepEqual((await ok(app, 'kavel_persistence_status')).folderGone, true);
    assert.ok(!fs.existsSync(path.join(profile.appData, 'kavel-dorun.db')));
    // A start on the same profile while this console runs is refused all the same: no
    // second console on a fresh database beside the one the phones vote into.
    second = spawnBare(profile);
    await until(() => /KAVEL DORUN ya está abierto en este PC/.test(second.stderrText), 30000, 'el inicio sobre la carpeta borrada rechazado');
    assert.ok(!fs.existsSync(path.join(profile.appData, 'kavel-dorun.db')));
    second.kill('SIGTERM');
    await second.exited;
  } finally {
    if (second) try { second.kill('SIGKILL'); } catch { /* gone */ }
    await stopApp(app);
  }
});

test('un inicio que no puede tomar el bloqueo del perfil: su ventana dice por qué y termina, sin consola', { timeout: scaled(60000) }, async () => {
  const profile = makeProfile();
  // A file where the data folder goes: the folder cannot be made, so it cannot be locked.
  fs.writeFileSync(profile.appData, 'no es una carpeta');
  const start = spawnBare(profile);
  try {
    await until(() => /No se pudo tomar el bloqueo de los datos de KAVEL DORUN \(Not a directory\)/.test(start.stderrText), 30000, 'el aviso del bloqueo');
    assert.match(start.stderrText, /así que KAVEL DORUN no se abre/);
    assert.ok(!openFiles(start.pid).some((f) => f.includes('kavel-dorun.db')));
    assert.match(fs.readFileSync(profile.startupLog, 'utf8'), /ERROR: no se pudo tomar el bloqueo del perfil; el inicio termina: Not a directory/);
    start.kill('SIGTERM');
    await start.exited;
  } finally {
    try { start.kill('SIGKILL'); } catch { /* gone */ }
  }
  assert.equal(fs.readFileSync(profile.appData, 'utf8'), 'no es una carpeta');
});

// Files a save killed midway leaves in Downloads, 2 MiB each (four exports, four backups).
function plantPartialFiles(downloads) {
  const names = [];
  for (let i = 0; i < 8; i++) {
    const hex = crypto.randomBytes(8).toString('hex');
    names.push(i % 2 ? `.kavel-historial-17658333000${i}0.json.${hex}.parcial` : `.KAVEL_DORUN_BACKUP_MANUAL_2026-12-15T21-15-0${i}-000Z.json.${hex}.parcial`);
  }
  for (const n of names) fs.writeFileSync(path.join(downloads, n), Buffer.alloc(2 * 1024 * 1024, 0x7b));
  fs.writeFileSync(path.join(downloads, '.notas.txt.parcial'), 'de otro programa');
  fs.writeFileSync(path.join(downloads, 'kavel-historial-1765833300000.json'), '{}');
}

test('otra base SQLite en lugar de la nuestra, luego una de una versión más nueva: cada una queda aparte sin cambios con su aviso, el programa se usa, y no quedan archivos a medias en Descargas', { timeout: scaled(180000) }, async () => {
  const profile = makeProfile();
  fs.mkdirSync(profile.appData, { recursive: true });
  const db = path.join(profile.appData, 'kavel-dorun.db');
  execFileSync('sqlite3', [db, "CREATE TABLE notas(id INTEGER PRIMARY KEY, texto TEXT); CREATE TABLE app_metadata(k TEXT, v TEXT); INSERT INTO app_metadata VALUES('version','3'); INSERT INTO notas VALUES(1,'de otro programa');"]);
  const foreign = fs.readFileSync(db);
  plantPartialFiles(profile.downloads);
  const keptAs = (kind) => {
    const kept = fs.readdirSync(profile.appData).filter((f) => new RegExp(`^kavel-dorun-${kind}-\\d{8}-\\d{6}\\.db$`).test(f));
    assert.equal(kept.length, 1, fs.readdirSync(profile.appData).join(', '));
    return kept[0];
  };
  let app = await startApp({ profile });
  try {
    await waitForBootRoute(app);
    await app.waitFor(() => text(app, '#kavel-startup-notice .ksn-text'), 10000, 'el aviso de inicio');
    const kept = keptAs('foreign');
    assert.equal(await text(app, '#kavel-startup-notice .ksn-text'),
      `El archivo kavel-dorun.db no era una base de datos de KAVEL DORUN (es de otro programa); se guardó aparte sin cambios como ${kept} y se inició una base de datos nueva.`);
    assert.deepEqual(fs.readFileSync(path.join(profile.appData, kept)), foreign);
    // Usable: consent accepted, a match scored and decided.
    await toLobby(app);
    await ok(app, 'kavel_toggle_timer');
    await ok(app, 'kavel_score', { side: 'rojo', points: 2, action: 'peto' });
    const finished = await ok(app, 'kavel_finish_match', { side: 'rojo', reason: 'Puntos' });
    assert.equal(finished.rojo.score, 2);
    assert.equal((await ok(app, 'kavel_history_list')).length, 1);
    assert.equal((await ok(app, 'kavel_persistence_status')).ok, true);
    // The partial files of ours are gone from Downloads; other files stay.
    assert.deepEqual(fs.readdirSync(profile.downloads).sort(), ['.notas.txt.parcial', 'kavel-historial-1765833300000.json']);
    // One left meanwhile (another start's save killed) goes with the next save.
    fs.writeFileSync(path.join(profile.downloads, '.llave.svg.0123456789abcdef.parcial'), 'a medias');
    const saved = await ok(app, 'kavel_save_generated_file', { fileName: 'llave.svg', content: '<svg/>' });
    assert.equal(saved.filePath, path.join(profile.downloads, 'llave.svg'));
    assert.deepEqual(fs.readdirSync(profile.downloads).sort(), ['.notas.txt.parcial', 'kavel-historial-1765833300000.json', 'llave.svg']);
  } finally {
    await stopApp(app);
  }
  assert.equal(execFileSync('sqlite3', [db, 'PRAGMA application_id; PRAGMA user_version;'], { encoding: 'utf8' }), '1262768718\n1\n');

  // Ours as a later version leaves it: schema 7, a new column that every save must fill.
  execFileSync('sqlite3', [db, "PRAGMA user_version=7; ALTER TABLE active_match ADD COLUMN tatami TEXT NOT NULL DEFAULT 'A';"]);
  const newer = fs.readFileSync(db);
  app = await startApp({ profile });
  try {
    await waitForBootRoute(app);
    await app.waitFor(async () => /versión más nueva/.test(await text(app, '#kavel-startup-notice .ksn-text')), 10000, 'el aviso de la versión más nueva');
    const kept = keptAs('newer');
    // Its match's backup file goes aside with it (the second line of the notice).
    assert.equal((await text(app, '#kavel-startup-notice .ksn-text')).split('\n')[0],
      `La base de datos la escribió una versión más nueva de KAVEL DORUN (esquema 7), que esta versión no puede usar sin dañarla; se guardó aparte sin cambios como ${kept} y se inició una base de datos nueva.`);
    assert.deepEqual(fs.readFileSync(path.join(profile.appData, kept)), newer);
    await toLobby(app);
    await ok(app, 'kavel_toggle_timer');
    const scored = await ok(app, 'kavel_score', { side: 'azul', points: 3, action: 'casco' });
    assert.deepEqual([scored.rojo.score, scored.azul.score], [0, 3]);
    await sleep(300);
    assert.equal((await ok(app, 'kavel_persistence_status')).ok, true);
    assert.equal((await ok(app, 'kavel_history_list')).length, 0, 'the newer file is not read');
  } finally {
    await stopApp(app);
  }
});

test('una base dañada y un inicio matado antes de mostrar la página: el siguiente inicio avisa hasta ENTENDIDO', { timeout: scaled(180000) }, async () => {
  const profile = makeProfile();
  fs.mkdirSync(profile.appData, { recursive: true });
  fs.writeFileSync(path.join(profile.appData, 'kavel-dorun.db'), crypto.randomBytes(32 * 1024));
  const first = spawnBare(profile);
  try {
    // Killed as soon as the damage is known, before any window shows.
    await until(() => { try { return fs.readFileSync(profile.startupLog, 'utf8').includes('La base de datos estaba dañada'); } catch { return false; } }, 30000, 'el daño en el registro');
  } finally {
    first.kill('SIGKILL');
    await first.exited;
  }
  const kept = fs.readdirSync(profile.appData).filter((f) => /^kavel-dorun-damaged-\d{8}-\d{6}\.db$/.test(f));
  assert.equal(kept.length, 1);

  let app = await startApp({ profile });
  try {
    await waitForBootRoute(app);
    await app.waitFor(() => text(app, '#kavel-startup-notice .ksn-text'), 10000, 'el aviso en el inicio siguiente');
    assert.equal(await text(app, '#kavel-startup-notice .ksn-text'),
      `La base de datos estaba dañada (file is not a database); se guardó aparte como ${kept[0]} y se inició una base de datos nueva.`);
    await toLobby(app);
    await app.waitFor(() => text(app, '#kavel-startup-notice .ksn-text'), 10000, 'el aviso en el lobby');
    await clickCss(app, '#kavel-startup-notice button');
    await app.waitFor(async () => !(await ok(app, 'kavel_persistence_status')).notice, 5000, 'el aviso confirmado');
  } finally {
    await stopApp(app);
  }
  app = await startApp({ profile });
  try {
    await toLobby(app);
    assert.equal((await ok(app, 'kavel_persistence_status')).notice, undefined, 'confirmed once, not told again');
    await sleep(500);
    assert.equal(await text(app, '#kavel-startup-notice'), null);
  } finally {
    await stopApp(app);
  }
});

test('una fila del combate activo ilegible: el aviso lo dice y la fila queda aparte', { timeout: scaled(180000) }, async () => {
  const profile = makeProfile();
  let answered;
  let app = await startApp({ profile });
  try {
    await toLobby(app);
    await ok(app, 'kavel_toggle_timer');
    for (let i = 0; i < 7; i++) answered = await ok(app, 'kavel_score', { side: i % 2 ? 'azul' : 'rojo', points: 1, action: 'punio' });
    // The rows are committed before the answer; the backup file follows on the saver's
    // thread, so the kill waits until the file holds the last answered change.
    await until(() => backupSequence(profile.appData) >= answered.sequence, 10000, 'el respaldo con el último cambio contestado');
    process.kill(app.pid(), 'SIGKILL');
  } finally {
    await stopApp(app);
  }
  const db = path.join(profile.appData, 'kavel-dorun.db');
  const broken = '{"matchId":"\xff roto';
  execFileSync('sqlite3', [db, `UPDATE active_match SET payload=CAST(X'${Buffer.from(broken, 'latin1').toString('hex')}' AS TEXT) WHERE slot=1`]);
  app = await startApp({ profile });
  try {
    await toLobby(app);
    await app.waitFor(() => text(app, '#kavel-startup-notice .ksn-text'), 10000, 'el aviso del combate ilegible');
    const notice = await text(app, '#kavel-startup-notice .ksn-text');
    assert.match(notice, /^No se pudo recuperar el combate guardado \(.+\); se inició un combate nuevo · copia guardada: active-match-unreadable-\d{8}-\d{6}\.json, active-match-backup-unreadable-\d{8}-\d{6}\.json$/);
    const kept = fs.readdirSync(profile.appData).filter((f) => f.startsWith('active-match-unreadable-'));
    assert.equal(kept.length, 1);
    assert.deepEqual(fs.readFileSync(path.join(profile.appData, kept[0])), Buffer.from(broken, 'latin1'));
    const backup = fs.readdirSync(profile.appData).filter((f) => f.startsWith('active-match-backup-unreadable-'));
    assert.equal(backup.length, 1);
    const keptSequence = JSON.parse(fs.readFileSync(path.join(profile.appData, backup[0]), 'utf8')).state.sequence;
    assert.ok(keptSequence >= answered.sequence, `${keptSequence} < ${answered.sequence}`);
  } finally {
    await stopApp(app);
  }
});

test('un active-match-backup.json anidado 30 000 niveles: la ventana abre con su aviso, el archivo queda aparte y el inicio siguiente es normal', { timeout: scaled(240000) }, async () => {
  const profile = makeProfile();
  let app = await startApp({ profile });
  try {
    await toLobby(app);
    for (let i = 0; i < 3; i++) await ok(app, 'kavel_score', { side: 'rojo', points: 1, action: 'punio' });
  } finally {
    await stopApp(app);
  }
  const deep = `{"schema":2,"state":${'['.repeat(30000)}${']'.repeat(30000)}}`;
  fs.writeFileSync(path.join(profile.appData, 'active-match-backup.json'), deep);
  app = await startApp({ profile });
  try {
    await toLobby(app);
    await app.waitFor(() => text(app, '#kavel-startup-notice .ksn-text'), 30000, 'el aviso del respaldo ilegible');
    const kept = fs.readdirSync(profile.appData).filter((f) => /^active-match-backup-unreadable-\d{8}-\d{6}\.json$/.test(f));
    assert.equal(kept.length, 1, fs.readdirSync(profile.appData).join(', '));
    assert.equal(await text(app, '#kavel-startup-notice .ksn-text'),
      `El archivo active-match-backup.json no se pudo leer; se guardó aparte: ${kept[0]}`);
    assert.equal(fs.readFileSync(path.join(profile.appData, kept[0]), 'utf8'), deep);
    // The stored match came back whole.
    assert.equal((await ok(app, 'kavel_get_state')).rojo.score, 3);
    await clickCss(app, '#kavel-startup-notice button');
    await app.waitFor(async () => !(await ok(app, 'kavel_persistence_status')).notice, 30000, 'el aviso confirmado');
  } finally {
    await stopApp(app);
  }
  app = await startApp({ profile });
  try {
    await toLobby(app);
    assert.equal((await ok(app, 'kavel_get_state')).rojo.score, 3);
    assert.equal((await ok(app, 'kavel_persistence_status')).notice, undefined);
    await sleep(500);
    assert.equal(await text(app, '#kavel-startup-notice'), null);
    assert.equal(fs.readdirSync(profile.appData).filter((f) => f.startsWith('active-match-backup-unreadable-')).length, 1);
  } finally {
    await stopApp(app);
  }
});

test('una exportación sobre un disco lleno: error y ningún archivo a medias', { timeout: scaled(120000) }, async (t) => {
  const profile = makeProfile();
  const refused = tryMount(profile.downloads, '256k');
  if (refused) {
    t.skip(`no se puede montar un tmpfs para Descargas (${refused}); la prueba necesita root`);
    return;
  }
  let app;
  try {
    app = await startApp({ profile });
    await toLobby(app);
    const small = await ok(app, 'kavel_save_generated_file', { fileName: 'historial.json', content: '{"ok":true}' });
    assert.equal(small.filePath, path.join(profile.downloads, 'historial.json'));
    const r = await app.invoke('kavel_save_generated_file', { fileName: 'respaldo completo.json', content: 'x'.repeat(600 * 1024) });
    assert.equal(r.ok, false);
    assert.match(r.error, /No space left on device/);
    assert.deepEqual(fs.readdirSync(profile.downloads), ['historial.json']);
    // The room is still there for the next save.
    assert.ok((await ok(app, 'kavel_save_generated_file', { fileName: 'notas.txt', content: 'y'.repeat(100 * 1024) })).filePath.endsWith('notas.txt'));
  } finally {
    if (app) await stopApp(app);
    try { execFileSync('umount', ['-l', profile.downloads], { stdio: 'pipe' }); } catch { /* already gone */ }
  }
});

// Three decided matches, then the data folder deleted (and, on a second profile, renamed)
// under the running console: the history still lists the three, EXPORTAR JSON and the full
// backup write them to files, read through the connection that still holds the database.
test('la carpeta de datos borrada o movida con la consola abierta: el historial lista los tres combates y EXPORTAR JSON y el backup completo los escriben', { timeout: scaled(300000) }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  for (const how of ['borrada', 'movida']) {
    const profile = makeProfile();
    const app = await startApp({ profile });
    try {
      await toLobby(app);
      const ids = [];
      for (const [red, blue] of [['Ana', 'Eva'], ['Sol', 'Paz'], ['Luz', 'Mar']]) {
        ids.push((await ok(app, 'kavel_new_match', { config: { nombreRojo: red, nombreAzul: blue } })).matchId);
        await ok(app, 'kavel_finish_match', { side: 'rojo', reason: 'Decisión arbitral' });
      }
      assert.equal((await ok(app, 'kavel_history_list')).length, 3);
      if (how === 'borrada') fs.rmSync(profile.appData, { recursive: true, force: true });
      else fs.renameSync(profile.appData, `${profile.appData}-movida`);
      assert.ok(!fs.existsSync(profile.appData), how);

      await app.driver.get('kavel://localhost/historial.html');
      await waitForPage(app, 'historial.html');
      await app.waitFor(async () => (await app.driver.executeScript('return document.querySelectorAll(".hist-card").length')) === 3, 10000, `las tres tarjetas (${how})`);
      assert.equal(await text(app, '#hist-total'), '3');
      assert.equal(await app.driver.executeScript('return getComputedStyle(document.getElementById("hist-error")).display'), 'none');
      await screenshot(app, path.join(SHOTS, `historial-carpeta-${how}.png`));
      await clickCss(app, '#hist-exportar');
      const exported = () => fs.readdirSync(profile.downloads).find((f) => /^kavel-historial-\d+\.json$/.test(f));
      await app.waitFor(() => exported(), 10000, `el historial exportado (${how})`);
      const file = JSON.parse(fs.readFileSync(path.join(profile.downloads, exported()), 'utf8'));
      assert.deepEqual(file.matches.map((m) => m.matchId).sort(), ids.slice().sort(), how);

      await app.driver.get('kavel://localhost/torneo.html');
      await waitForPage(app, 'torneo.html');
      await app.waitFor(() => app.driver.executeScript('return !!window.KavelBackup'), 8000, 'el backup');
      await clickCss(app, '#btn-backup-completo');
      const backup = () => fs.readdirSync(profile.downloads).find((f) => /^KAVEL_DORUN_BACKUP_MANUAL_.+\.json$/.test(f));
      await app.waitFor(() => backup(), 10000, `el backup completo (${how})`);
      const full = JSON.parse(fs.readFileSync(path.join(profile.downloads, backup()), 'utf8'));
      assert.deepEqual(full.history.map((m) => m.matchId).sort(), ids.slice().sort(), how);
      assert.equal(full.summary.archivedMatches, 3);
    } finally {
      await stopApp(app);
      fs.rmSync(`${profile.appData}-movida`, { recursive: true, force: true });
    }
  }
});

// Overwrites the root page of `table` (the whole b-tree of a small table), as a failing disk
// does; the log is merged into the file first, so the page overwritten is the one read.
function damageRootPage(db, table) {
  const [, page, pageSize] = execFileSync('sqlite3', [db, `PRAGMA wal_checkpoint(TRUNCATE); SELECT rootpage FROM sqlite_schema WHERE name='${table}'; PRAGMA page_size;`], { encoding: 'utf8' })
    .trim().split('\n').map((l) => Number(l.split('|')[0]));
  const fd = fs.openSync(db, 'r+');
  fs.writeSync(fd, Buffer.alloc(pageSize, 0x67), 0, pageSize, (page - 1) * pageSize);
  fs.closeSync(fd);
}

// A damaged page where the start did not look before (the consent's table): the start finds
// it, keeps the file aside, passes what still reads to the new file and tells so; the
// consent on that page is asked again and recorded, and the history is there.
test('una página dañada en app_metadata: el inicio lo dice, guarda el archivo aparte y pasa el historial a la base nueva', { timeout: scaled(180000) }, async () => {
  const profile = makeProfile();
  let app = await startApp({ profile });
  try {
    await toLobby(app);
    for (const red of ['Ana', 'Sol']) {
      await ok(app, 'kavel_new_match', { config: { nombreRojo: red } });
      await ok(app, 'kavel_finish_match', { side: 'azul', reason: 'Puntos' });
    }
  } finally {
    await stopApp(app);
  }
  const db = path.join(profile.appData, 'kavel-dorun.db');
  damageRootPage(db, 'app_metadata');
  const damaged = fs.readFileSync(db);

  app = await startApp({ profile });
  try {
    const route = await waitForBootRoute(app);
    assert.ok(route.startsWith('legal.html'), `the consent on the damaged page is asked again: ${route}`);
    await app.waitFor(() => text(app, '#kavel-startup-notice .ksn-text'), 10000, 'el aviso de inicio');
    const kept = fs.readdirSync(profile.appData).filter((f) => /^kavel-dorun-damaged-\d{8}-\d{6}\.db$/.test(f));
    assert.equal(kept.length, 1, fs.readdirSync(profile.appData).join(', '));
    assert.equal(await text(app, '#kavel-startup-notice .ksn-text'),
      `La base de datos estaba dañada (database disk image is malformed); se guardó aparte como ${kept[0]} y se inició una base de datos nueva. Lo que aún se leía pasó a la base nueva: 2 combates del historial, el combate en curso, 2 eventos de auditoría; no se pudieron leer 3 filas: 3 registros de la aplicación (consentimiento, avisos, bandeja del torneo), que siguen en ${kept[0]}.`);
    assert.deepEqual(fs.readFileSync(path.join(profile.appData, kept[0])), damaged);
    await screenshot(app, path.join(SHOTS, 'pagina-danada-consentimiento.png'));
    await ok(app, 'kavel_accept_legal');
    assert.equal((await ok(app, 'kavel_legal_status')).required, false);
    assert.equal((await ok(app, 'kavel_history_list')).length, 2);
  } finally {
    await stopApp(app);
  }
});

// Overwrites the last overflow page of the one long row of `table`: SQLite reads that page's
// bytes as they are, only the whole-file check sees its chain end broken.
function damageLastOverflowPage(db, table) {
  const [, page, pageSize] = execFileSync('sqlite3', [db, `PRAGMA wal_checkpoint(TRUNCATE); SELECT pageno FROM dbstat WHERE name='${table}' AND pagetype='overflow' ORDER BY path DESC LIMIT 1; PRAGMA page_size;`], { encoding: 'utf8' })
    .trim().split('\n').map((l) => Number(l.split('|')[0]));
  assert.ok(page > 0, `${table} has overflow pages`);
  const fd = fs.openSync(db, 'r+');
  fs.writeSync(fd, Buffer.alloc(pageSize, 0xff), 0, pageSize, (page - 1) * pageSize);
  fs.closeSync(fd);
}

// The tournament's database copy with its text's last page damaged and the web view's storage
// lost: the notice names the copy among what did not read, never among what passed, and the
// tournament page saves again, a newly added athlete included.
test('la copia del torneo con su última página dañada: el aviso no la cuenta y la página del torneo vuelve a guardar', { timeout: scaled(180000) }, async () => {
  const profile = makeProfile();
  const roll = Array.from({ length: 120 }, (_, i) => ({ id: `atleta_${i}`, nombre: `ATLETA ${i}`, club: 'CLUB LARGO DE PRUEBA', peso: 'SENIOR F -46 Kg' }));
  let app = await startApp({ profile });
  try {
    await toLobby(app);
    await ok(app, 'kavel_save_tournament_document', { tournamentId: 'kavel-tournament-main', name: 'KAVEL DORUN · Torneo principal',
      payload: { schema: 2, savedUtc: '2026-06-01T10:00:00.000Z', data: { kavel_atletas: JSON.stringify(roll) } } });
  } finally {
    await stopApp(app);
  }
  damageLastOverflowPage(path.join(profile.appData, 'kavel-dorun.db'), 'tournament_document');

  app = await startApp({ profile });
  try {
    await toLobby(app);
    await app.waitFor(() => text(app, '#kavel-startup-notice .ksn-text'), 10000, 'el aviso de inicio');
    const kept = fs.readdirSync(profile.appData).filter((f) => /^kavel-dorun-damaged-\d{8}-\d{6}\.db$/.test(f));
    assert.equal(kept.length, 1, fs.readdirSync(profile.appData).join(', '));
    const notice = await text(app, '#kavel-startup-notice .ksn-text');
    const told = notice.match(/Lo que aún se leía pasó a la base nueva: ([^;]*); no se pudieron leer 1 fila: el documento del torneo, que siguen en (\S+)\.$/);
    assert.ok(told, notice);
    assert.doesNotMatch(told[1], /documento/, notice);
    assert.equal(told[2], kept[0]);
    assert.equal(await app.invoke('kavel_load_tournament_document', { tournamentId: 'kavel-tournament-main' }).then((r) => r.value ?? null), null);

    await openTournaments(app);
    await registerAthletes(app, [['Lucía Pérez', 'Tigres']]);
    const registered = await app.driver.executeScript('return window.DB_ATLETAS.length === 1 ? window.DB_ATLETAS[0].id : null');
    assert.ok(registered, 'the athlete was registered through the form');
    await app.waitFor(async () => {
      const r = await app.invoke('kavel_load_tournament_document', { tournamentId: 'kavel-tournament-main' });
      const doc = typeof r.value === 'string' ? JSON.parse(r.value) : r.value;
      return !!(r.ok && doc && doc.data && JSON.parse(doc.data.kavel_atletas || '[]').some((a) => a.id === registered));
    }, 10000, 'el atleta nuevo en la copia de la base');
  } finally {
    await stopApp(app);
  }
});

// A page of the archive damaged under the running console (a failing disk): the history page
// says the read failed and why, never "no matches", and so does EXPORTAR JSON.
test('una página del historial dañada con la consola abierta: la página dice que la lectura falló y por qué', { timeout: scaled(180000) }, async () => {
  const profile = makeProfile();
  const app = await startApp({ profile });
  try {
    await toLobby(app);
    for (const red of ['Ana', 'Sol', 'Luz']) {
      await ok(app, 'kavel_new_match', { config: { nombreRojo: red } });
      await ok(app, 'kavel_finish_match', { side: 'rojo', reason: 'Puntos' });
    }
    assert.equal((await ok(app, 'kavel_history_list')).length, 3);
    const db = path.join(profile.appData, 'kavel-dorun.db');
    damageRootPage(db, 'match_archive');

    await app.driver.get('kavel://localhost/historial.html');
    await waitForPage(app, 'historial.html');
    await app.waitFor(async () => (await app.driver.executeScript('return getComputedStyle(document.getElementById("hist-error")).display')) !== 'none', 10000, 'el aviso de lectura fallida');
    assert.equal(await text(app, '#hist-error strong'), 'NO SE PUDO LEER EL HISTORIAL');
    assert.equal(await text(app, '#hist-error-motivo'), 'database disk image is malformed');
    assert.equal(await app.driver.executeScript('return getComputedStyle(document.getElementById("hist-vacio")).display'), 'none');
    assert.equal(await text(app, '#hist-total'), '--');
    await screenshot(app, path.join(SHOTS, 'historial-pagina-danada.png'));
    await clickCss(app, '#hist-exportar');
    await app.waitFor(() => text(app, '#kavel-dialog-root .kd-message, #kavel-dialog-root'), 10000, 'el diálogo de la exportación');
    assert.match(await text(app, '#kavel-dialog-root'), /No se pudo exportar el historial\.\s*database disk image is malformed/);
    assert.ok(!fs.readdirSync(profile.downloads).some((f) => /^kavel-historial-/.test(f)));
  } finally {
    await stopApp(app);
  }
});
