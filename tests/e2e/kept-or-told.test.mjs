// What a page says is kept is kept: a full backup onto a full Downloads disk, and the page's
// storage filled to its quota during a bracket final and under a phone weigh-in.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { chromium } from 'playwright-core';
import { startApp, makeProfile, waitForPage } from './lib/harness.mjs';
import { stopApp } from './lib/combat_flow.mjs';
import { lanServerInfo } from './lib/lan_client.mjs';
import { tryMount, unmount, fillDisk } from './lib/disk.mjs';
import { text, clickCss, count, visible, toLobby, openTournaments, newTournament, registerAthletes, weighAll, markAllPresent } from './lib/tournament_flow.mjs';

const CHROMIUM = process.env.KAVEL_CHROMIUM || '/usr/bin/chromium';
const QUEUE = 'kavel_v15_mobile_weighin_queue';

// Fills the page's local storage to its quota with keys of no page; answers how many.
const fillStorage = (app) => app.driver.executeScript(`
  let n = 0;
  for (let size = 512 * 1024; size >= 8; size = Math.floor(size / 2)) {
    const chunk = 'x'.repeat(size);
    try { for (;;) { localStorage.setItem('relleno_' + n, chunk); n += 1; } } catch (e) { /* this size no longer fits */ }
  }
  return n;`);
const freeStorage = (app) => app.driver.executeScript(`
  Object.keys(localStorage).filter((k) => k.startsWith('relleno_')).forEach((k) => localStorage.removeItem(k));`);
const stored = (app, key) => app.driver.executeScript('return JSON.parse(localStorage.getItem(arguments[0]) || "null")', key);
async function inbox(app, kind) {
  const r = await app.invoke('kavel_tournament_inbox', { kind });
  assert.ok(r.ok, r.error);
  return typeof r.value === 'string' ? JSON.parse(r.value) : r.value;
}
function loopback(link, port) {
  const u = new URL(link);
  return `http://127.0.0.1:${port}${u.pathname}${u.hash}`;
}

test('lo que la página da por guardado queda guardado: backup, resultado de la llave y pesaje del celular', { timeout: scaled(240000) }, async (t) => {
  const profile = makeProfile();
  const refused = tryMount(profile.downloads, '256k');
  const app = await startApp({ profile });
  let browser;
  try {
    await t.test('un backup sobre Descargas llenas falla con su error y el siguiente, con lugar, sale bien', async (st) => {
      if (refused) { st.skip(`no se puede montar un tmpfs para Descargas (${refused}); necesita root`); return; }
      await toLobby(app);
      await app.driver.get('kavel://localhost/diagnostico.html');
      await waitForPage(app, 'diagnostico.html');
      await app.waitFor(() => count(app, '#kavel-event-readiness-launcher'), 8000, 'el chequeo del evento');
      const filler = fillDisk(profile.downloads);
      await clickCss(app, '#kavel-event-readiness-launcher');
      const press = () => app.driver.executeScript(`[...document.querySelectorAll('.kavel-er-btn')].find((b) => b.textContent === 'CREAR BACKUP AHORA').click();`);
      await press();
      await app.waitFor(async () => (await text(app, '[data-card=backup] h3')) === 'Backup fallido', 10000, 'el backup fallido');
      assert.match(await text(app, '[data-card=backup] p'), /^No se pudo crear el backup: .*No space left on device/);
      assert.equal(await app.driver.executeScript('return document.querySelector("[data-card=backup]").getAttribute("data-state")'), 'bad');
      assert.equal(await stored(app, 'kavel_ultimo_backup_timestamp'), null);
      assert.equal(await stored(app, 'kavel_ultimo_backup_path'), null);
      assert.deepEqual(fs.readdirSync(profile.downloads), ['relleno.bin']);
      fs.rmSync(filler);
      await press();
      await app.waitFor(async () => (await text(app, '[data-card=backup] h3')) === 'Backup reciente', 10000, 'el backup hecho');
      const files = fs.readdirSync(profile.downloads);
      assert.equal(files.length, 1);
      assert.match(files[0], /^KAVEL_DORUN_BACKUP_MANUAL_.*\.json$/);
      assert.equal(JSON.parse(fs.readFileSync(`${profile.downloads}/${files[0]}`, 'utf8')).schema, 22);
      assert.ok(await stored(app, 'kavel_ultimo_backup_timestamp') > 0);
    });

    await t.test('la final ganada con el almacenamiento lleno: el combate lo dice y la llave lo tiene tras liberar espacio', async () => {
      await openTournaments(app);
      await newTournament(app, 'Copa llena');
      await registerAthletes(app, [['Ana Paz', 'Halcones'], ['Eva Sol', 'Tigres']]);
      await weighAll(app, 2);
      await markAllPresent(app, 2);
      await app.waitFor(async () => (await text(app, '.nodo-match[data-match-id=match_final] .btn-lanzar-match')) === 'FIGHT MATCH', 8000, 'la final lista');
      await clickCss(app, '.nodo-match[data-match-id=match_final] .btn-lanzar-match');
      await waitForPage(app, 'setup.html');
      await visible(app);
      await clickCss(app, '[data-action=iniciar]');
      await waitForPage(app, 'combate.html');
      await app.waitFor(async () => { const r = await app.invoke('kavel_get_state', {}); return r.ok && !r.value.winner && r.value.rojo.name !== 'HONG'; }, 10000, 'la final en el motor');
      assert.ok(await fillStorage(app) > 0);
      // KO through the decree panel.
      await app.driver.executeScript('abrirDecretoArbitralInmediato();');
      await app.driver.executeScript(`[...document.querySelectorAll('#contenedor-voto-manual button')].find((b) => b.textContent.includes('CHONG POR KO')).click();`);
      await app.waitFor(() => text(app, '.kavel-postfight-status'), 10000, 'la barra de después del combate');
      await app.waitFor(async () => !/guardando/.test(await text(app, '.kavel-postfight-status')), 5000, 'el resultado guardado en la base');
      const status = await text(app, '.kavel-postfight-status');
      assert.match(status, /el resultado quedó guardado en la base de datos de KAVEL DORUN y la llave lo tomará/);
      assert.doesNotMatch(status, /ya quedó guardado/);
      assert.match(await text(app, '#kavel-storage-alert'), /Sin guardar: .*kavel_progreso_llaves/);
      const kept = await inbox(app, 'bracket_result');
      assert.equal(kept.length, 1);
      assert.equal(kept[0].payload.matchId, 'match_final');

      // IR A LA LLAVE with the storage still full: the final shows closed, the banner says what is not stored.
      await clickCss(app, '.kavel-pf-bracket');
      await waitForPage(app, 'torneo.html');
      await app.waitFor(async () => (await text(app, '.nodo-match[data-match-id=match_final] .btn-lanzar-match')) === 'COMBATE CERRADO', 10000, 'la final cerrada en la llave');
      // Whatever the page could store of it meanwhile, the result is either stored or still kept.
      const held = (await inbox(app, 'bracket_result')).length;
      const inBracket = Object.values(await stored(app, 'kavel_progreso_llaves') || {}).some((p) => p.match_final);
      console.log('# en la llave con el almacenamiento lleno:', JSON.stringify({ held, inBracket, alert: await text(app, '#kavel-storage-alert') }));
      assert.ok(held === 1 || inBracket);

      // A phone weigh-in meanwhile, the storage full again (leaving the combat page freed a little):
      // received by the PC, which keeps it although its pages cannot.
      await fillStorage(app);
      const lan = await lanServerInfo(app);
      browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
      const form = await browser.newPage({ viewport: { width: 390, height: 900 } });
      await form.goto(loopback(lan.weighInUrl, lan.port));
      await form.waitForFunction(() => document.getElementById('ws-status').textContent === 'PC CONECTADA · ENVÍO DIRECTO DISPONIBLE', null, { timeout: scaled(10000) });
      await form.fill('#mw-name', 'Lía Mar');
      await form.fill('#mw-club', 'Halcones');
      await form.selectOption('#mw-sex', 'F');
      await form.fill('#mw-birth', '2000-04-02');
      await form.click('#mw-send');
      await form.waitForFunction(() => /Recibido por la PC|Sin confirmación/.test(document.getElementById('mw-message').textContent), null, { timeout: scaled(10000) });
      const requestId = await form.evaluate(() => window.KavelMobileWeighIn.readList()[0].payload.requestId);
      assert.equal(await form.textContent('#mw-message'), '✓ Recibido por la PC. El operador puede aceptarlo o revisarlo.');
      assert.deepEqual((await inbox(app, 'weigh_in')).map((e) => e.id), [requestId]);
      await app.waitFor(async () => /kavel_v15_mobile_weighin_queue/.test(await text(app, '#kavel-storage-alert') || ''), 5000, 'el aviso que nombra la cola');
      assert.equal((await stored(app, QUEUE) || []).length, 0);

      // Room again and a reload: the bracket and the queue hold both, and the PC lets them go.
      await freeStorage(app);
      await app.driver.navigate().refresh();
      await waitForPage(app, 'torneo.html');
      await app.waitFor(async () => (await inbox(app, 'bracket_result')).length === 0 && (await inbox(app, 'weigh_in')).length === 0, 10000, 'lo pendiente tomado por la página');
      const progress = await stored(app, 'kavel_progreso_llaves');
      assert.equal(Object.values(progress).filter((p) => p.match_final).length, 1);
      assert.deepEqual((await stored(app, QUEUE)).map((e) => [e.requestId, e.nombre]), [[requestId, 'Lía Mar']]);
      await app.waitFor(async () => (await text(app, '.nodo-match[data-match-id=match_final] .btn-lanzar-match')) === 'COMBATE CERRADO', 10000, 'la final cerrada tras recargar');
      await app.waitFor(async () => (await count(app, '#kavel-storage-alert')) === 0, 5000, 'sin aviso de almacenamiento');
    });
  } finally {
    if (browser) await browser.close();
    await stopApp(app);
    if (!refused) unmount(profile.downloads);
  }
});
