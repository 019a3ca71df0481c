// A tournament of 5 000 athletes imported from a spreadsheet: it comes back whole after a reload
// and from the database after the web view's storage is gone; an imported athlete with a birth
// date is weighed fit; a full local storage is told at once and loses nothing already shown as saved.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startApp, makeProfile, waitForPage, screenshot, sleep } from './lib/harness.mjs';
import { text, clickCss, count, visible, openTournaments } from './lib/tournament_flow.mjs';
import { stopApp } from './lib/combat_flow.mjs';

const require = createRequire(import.meta.url);
const XLSX = require('xlsx');
const SHOTS = process.env.KAVEL_E2E_SHOTS || path.join(os.tmpdir(), 'kavel-tournament-storage-shots');
const ROWS = 5000;

const step = (what) => console.log(`# paso: ${what}`);
// An athletes sheet: a row counter, sex and birth date columns, the category in its older name.
function sheet(rows, prefix) {
  const aoa = [['N°', 'Competidor', 'Club', 'Cinturón', 'Peso', 'Sexo', 'Fecha de nacimiento']];
  for (let i = 0; i < rows; i++) {
    aoa.push([i + 1, `${prefix} ${String(i + 1).padStart(4, '0')}`, `CLUB ${i % 40}`, 'Negro (Danes)', 'SENIOR M -58 Kg', 'M', new Date(Date.UTC(1995 + (i % 10), i % 12, 1 + (i % 28)))]);
  }
  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(aoa), 'Competidores');
  return XLSX.write(wb, { type: 'buffer', bookType: 'xlsx' }).toString('base64');
}

// Imports through the registry's spreadsheet reader, answering its two dialogs; the last text shown.
async function importSheet(app, base64) {
  await app.driver.executeScript(`
    const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
    window.__kavelImport = window.kavelMaestrosImportarArchivo(new File([bytes], 'inscripcion.xlsx'));`, base64);
  await app.waitFor(async () => /IMPORTAR PADRÓN/.test(await text(app, '#kavel-dialog-root') || ''), 60000, 'la confirmación de la importación');
  await clickCss(app, '#kavel-dialog-root .kd-ok');
  await app.waitFor(async () => (await count(app, '#kavel-dialog-root .kd-ok')) === 1 && !/IMPORTAR PADRÓN/.test(await text(app, '#kavel-dialog-root')), 120000, 'el resultado');
  const shown = await text(app, '#kavel-dialog-root');
  await clickCss(app, '#kavel-dialog-root .kd-ok');
  return shown;
}
const athletes = (app) => app.driver.executeScript('return window.DB_ATLETAS.length');
async function reloadTournaments(app) {
  await app.driver.executeScript('location.reload()');
  await sleep(500);
  await waitForPage(app, 'torneo.html', 60000);
  await visible(app);
}

test('5 000 atletas de una planilla: vuelven enteros, se pesan y un almacenamiento lleno se avisa', { timeout: scaled(900000) }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const profile = makeProfile();
  let app = await startApp({ profile });
  try {
    await openTournaments(app);

    step('importación de 5 000 filas');
    const done = await importSheet(app, sheet(ROWS, 'ATLETA'));
    assert.match(done, new RegExp(`Importación terminada\\.[\\s\\S]*Competidores nuevos: ${ROWS}`));
    assert.equal(await athletes(app), ROWS);
    const first = await app.driver.executeScript(`const a = window.DB_ATLETAS.find((x) => x.nombre === 'ATLETA 0001');
      return [a.peso, a.sexo, a.fechaNacimiento, a.maestroId, a.pesajeEstado];`);
    assert.deepEqual(first, ['SENIOR M 54-58 Kg', 'M', '1995-01-01', '', 'PENDIENTE_PESAJE']);

    step('recarga');
    await reloadTournaments(app);
    await app.waitFor(async () => (await athletes(app)) === ROWS, 30000, `los ${ROWS} atletas tras recargar`);

    step('pesaje de un atleta importado');
    await app.driver.executeScript(`window.KavelWeighInFlow.open(window.DB_ATLETAS.find((x) => x.nombre === 'ATLETA 0001').id);`);
    await app.waitFor(async () => (await count(app, '#weighin-peso')) === 1, 10000, 'el modal de pesaje');
    await app.driver.executeScript(`const n = document.getElementById('weighin-peso'); n.value = '57.5'; n.dispatchEvent(new Event('input'));`);
    assert.equal(await text(app, '.weighin-verdict-title'), '✓ APTO PARA SENIOR M 54-58 Kg');
    assert.equal(await app.driver.executeScript('return document.querySelector(".btn-weighin-noweight").style.display'), 'none');
    await clickCss(app, '.btn-weighin-ok');
    await app.waitFor(async () => (await count(app, '#weighin-peso')) === 0, 10000, 'el modal cerrado');
    const weighed = () => app.driver.executeScript(`const a = window.DB_ATLETAS.find((x) => x.nombre === 'ATLETA 0001'); return a && [a.pesajeEstado, a.pesoOficialKg];`);
    assert.deepEqual(await weighed(), ['APROBADO_WT', 57.5]);

    step('almacenamiento lleno');
    // Another site's data leaves less room than one more import needs.
    const filled = await app.driver.executeScript(`
      let n = 0;
      for (const size of [1 << 20, 1 << 17, 1 << 14, 1 << 11]) {
        for (;;) { try { localStorage.setItem('relleno_' + (n++), 'x'.repeat(size)); } catch (e) { break; } }
      }
      return n;`);
    assert.ok(filled > 0);
    const refused = await importSheet(app, sheet(300, 'OTRO'));
    assert.match(refused, /No se pudieron guardar los competidores de la planilla/);
    assert.doesNotMatch(refused, /Importación terminada/);
    assert.match(await text(app, '#kavel-storage-alert'), /No se pudo guardar en este equipo.*Sin guardar: kavel_atletas/);
    assert.equal(await app.driver.executeScript('return getComputedStyle(document.getElementById("kavel-storage-alert")).visibility'), 'visible');
    await app.waitFor(async () => /GUARDADO LOCAL · FALLA/.test(await text(app, '#kavel-v15-chip-save') || ''), 5000, 'la franja de estado sin "guardado"');
    await screenshot(app, path.join(SHOTS, 'almacenamiento-lleno.png'));
    assert.equal(await athletes(app), ROWS, 'the page shows only what is stored');
    await reloadTournaments(app);
    await app.waitFor(async () => (await athletes(app)) === ROWS, 30000, 'los atletas guardados tras recargar');
    assert.deepEqual(await weighed(), ['APROBADO_WT', 57.5], 'the weigh-in shown as saved is there');
    await app.driver.executeScript(`for (const k of Object.keys(localStorage)) if (k.startsWith('relleno_')) localStorage.removeItem(k);`);

    // The mirror holds the whole tournament.
    await app.waitFor(async () => {
      const doc = await app.invoke('kavel_load_tournament_document', { tournamentId: 'kavel-tournament-main' });
      return doc.ok && doc.value && JSON.parse(doc.value.data.kavel_atletas || '[]').length === ROWS && /APROBADO_WT/.test(doc.value.data.kavel_atletas);
    }, 30000, 'la copia del torneo en la base');
  } catch (e) {
    try { await screenshot(app, path.join(SHOTS, 'fallo.png')); } catch { /* no page */ }
    throw e;
  } finally {
    await stopApp(app);
  }

  step('sin almacenamiento de la vista web');
  fs.rmSync(path.join(profile.appData, 'webview'), { recursive: true, force: true });
  app = await startApp({ profile });
  try {
    await openTournaments(app);
    await app.waitFor(async () => (await athletes(app)) === ROWS, 60000, `los ${ROWS} atletas desde la base`);
    assert.deepEqual(await app.driver.executeScript(`const a = window.DB_ATLETAS.find((x) => x.nombre === 'ATLETA 0001'); return [a.pesajeEstado, a.pesoOficialKg];`), ['APROBADO_WT', 57.5]);
  } catch (e) {
    try { await screenshot(app, path.join(SHOTS, 'fallo-recuperacion.png')); } catch { /* no page */ }
    throw e;
  } finally {
    await stopApp(app);
  }
});
