// A full backup taken on one PC and restored on another: the file lands in the
// Downloads folder, and a fresh profile gets the history and the tournaments back.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, makeProfile, waitForPage, waitForBootRoute, sleep } from './lib/harness.mjs';
import { stopApp } from './lib/combat_flow.mjs';

const step = (what) => console.log(`# paso: ${what}`);
async function clickCss(app, css) {
  const ok = await app.driver.executeScript(`const n = document.querySelector(arguments[0]); if (!n) return false;
    n.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true})); return true;`, css);
  assert.ok(ok, `nada que pulsar: ${css}`);
}
// Clicks the dialog button with that text once it is there.
async function answer(app, label) {
  await app.waitFor(() => app.driver.executeScript(`const b = [...document.querySelectorAll('.kd-overlay button')].find((x) => x.textContent.trim() === arguments[0]);
    if (!b) return false; b.click(); return true;`, label), 10000, `el botón ${label}`);
}
async function openTournaments(app) {
  const route = await waitForBootRoute(app);
  if (route.startsWith('legal.html')) assert.equal((await app.invoke('kavel_accept_legal', {})).ok, true);
  await app.driver.get('kavel://localhost/torneo.html');
  await waitForPage(app, 'torneo.html');
  await app.waitFor(() => app.driver.executeScript('return !!(window.KavelTournamentStore && window.KavelBackup && window.importarBaseAtletas)'), 8000, 'los scripts del torneo');
}
const ok = async (app, cmd, args) => {
  const r = await app.invoke(cmd, args);
  assert.equal(r.ok, true, `${cmd}: ${r.error}`);
  return r.value;
};

test('backup completo: se guarda en Descargas y se recupera en otro perfil', { timeout: scaled(240000) }, async () => {
  let app = await startApp();
  let file = null;
  try {
    await openTournaments(app);
    step('dos combates decididos');
    for (const [red, blue] of [['Ana', 'Eva'], ['Sol', 'Paz']]) {
      await ok(app, 'kavel_new_match', { config: { nombreRojo: red, nombreAzul: blue } });
      await ok(app, 'kavel_finish_match', { side: 'rojo', reason: 'Decisión arbitral' });
    }
    assert.equal((await ok(app, 'kavel_history_list')).length, 2);

    step('dos torneos más con competidores');
    await app.driver.executeScript(`
      const S = window.KavelTournamentStore;
      for (const [name, n] of [['COPA NORTE', 3], ['COPA SUR', 2]]) {
        S.createTournament(name);
        const atletas = Array.from({ length: n }, (_, i) => ({ id: 'atleta_' + name.replace(' ', '_') + '_' + i, nombre: name + ' ' + i, club: 'CLUB',
          cinturon: 'Negro (Danes)', peso: 'SENIOR F -46 Kg', perfilCategoria: 'WT_SENIOR_8', pesajeEstado: 'PENDIENTE_PESAJE', participacionEstado: 'ACTIVO' }));
        S.syncActiveWorkspace({ atletas, progresoLlaves: { Negro__Danes__SENIOR_F__46_Kg: { match_1: atletas[0].id } } });
      }`);
    await app.driver.navigate().refresh();
    await waitForPage(app, 'torneo.html');
    await app.waitFor(() => app.driver.executeScript('return !!window.KavelBackup'), 8000, 'el backup');

    step('backup completo');
    await clickCss(app, '#btn-backup-completo');
    const downloads = app.profile.downloads;
    await app.waitFor(() => fs.readdirSync(downloads).some((f) => /^KAVEL_DORUN_BACKUP_MANUAL_.+\.json$/.test(f)), 10000, 'el backup en Descargas');
    file = path.join(downloads, fs.readdirSync(downloads).find((f) => /^KAVEL_DORUN_BACKUP_MANUAL_/.test(f)));
    const data = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.equal(data.schema, 22);
    assert.equal(data.history.length, 2);
    assert.deepEqual(data.summary, { archivedMatches: 2, tournaments: 3, athletes: 2 });
    await app.waitFor(() => app.driver.executeScript(`const t = document.getElementById('kavel-v22-backup-toast'); return t && t.textContent.includes('BACKUP CREADO');`), 5000, 'el aviso');
    const stored = await app.driver.executeScript('return window.KavelBackup.estado()');
    assert.equal(stored.lastBackupPath, file);
  } finally {
    await stopApp(app);
  }

  app = await startApp({ profile: makeProfile() });
  try {
    await openTournaments(app);
    assert.equal((await ok(app, 'kavel_history_list')).length, 0);
    step('recuperar en un perfil nuevo');
    const input = await app.driver.findElement({ css: '#input-importar-json' });
    await input.sendKeys(file);
    await answer(app, 'RECUPERAR');
    await answer(app, 'ACEPTAR');
    await waitForPage(app, 'torneo.html');
    await app.waitFor(() => app.driver.executeScript('return !!window.KavelTournamentStore && document.readyState === "complete"'), 8000, 'la página recargada');
    const history = await ok(app, 'kavel_history_list');
    assert.equal(history.length, 2);
    const names = await app.driver.executeScript('return window.KavelTournamentStore.listTournaments().map((t) => t.name).sort()');
    // The fresh profile's own empty first tournament gives way to the backup's of the same name.
    assert.deepEqual(names, ['COPA NORTE', 'COPA SUR', 'TORNEO PRINCIPAL']);
    const active = await app.driver.executeScript('return [window.KavelTournamentStore.getActiveTournament().name, window.DB_ATLETAS.length, Object.keys(window.PROGRESO_LLAVES).length]');
    assert.deepEqual(active, ['COPA SUR', 2, 1]);
    assert.equal(await app.driver.executeScript('return localStorage.getItem("kavel_before_full_restore_v249")'), null, 'no copy of the old store is kept');
  } finally {
    await stopApp(app);
  }
});
