// Tournament files in the real program under Xvfb (run through xvfb-run): the import of a
// 2 000-row spreadsheet into the masters registry, and a full backup of 300 archived
// matches and 5 tournaments of 200 athletes. Time from the page's clock; peak memory as
// the rise of the web process's resident high-water mark (VmHWM, reset before each run).
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { startApp, waitForBootRoute, waitForPage } from '../../tests/e2e/lib/harness.mjs';

const require = createRequire(import.meta.url);
const XLSX = require('xlsx');
const RUNS = Number(process.env.KAVEL_BENCH_RUNS || 3);

function sheetBytes() {
  const masters = Array.from({ length: 100 }, (_, i) => ({ 'N°': i + 1, 'Maestro / Profesor': `MAESTRO ${i + 1}`, 'Escuela / Club': `ESCUELA ${i % 40}`, Teléfono: `11${i}` }));
  const pres = Array.from({ length: 900 }, (_, i) => ({ 'N° Maestro': (i % 100) + 1, Precompetitivo: `PRE ${i}`, Edad: 5 + (i % 7), Cinturón: 'Blanco (10° Gup)', Peso: `${20 + (i % 20)} kg`, Fuente: 'Excel' }));
  const comps = Array.from({ length: 1000 }, (_, i) => ({ 'N° Maestro': (i % 100) + 1, Competidor: `COMPETIDOR ${i}`, Club: `ESCUELA ${i % 40}`, Cinturón: 'Negro (Danes)', Peso: i % 2 ? 'SENIOR M -54 Kg' : 'SENIOR F -46 Kg' }));
  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, XLSX.utils.json_to_sheet(masters), 'Maestros');
  XLSX.utils.book_append_sheet(wb, XLSX.utils.json_to_sheet(pres), 'Precompetitivos');
  XLSX.utils.book_append_sheet(wb, XLSX.utils.json_to_sheet(comps), 'Competidores');
  return XLSX.write(wb, { type: 'buffer', bookType: 'xlsx' });
}

function children(pid) {
  return fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((d) => {
    try { return fs.readFileSync(`/proc/${d}/stat`, 'utf8').split(') ')[1].split(' ')[1] === String(pid); } catch { return false; }
  }).map(Number);
}
function webProcess(pid) {
  const all = [];
  const walk = (p) => { for (const c of children(p)) { all.push(c); walk(c); } };
  walk(pid);
  return all.find((p) => { try { return fs.readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces'); } catch { return false; } });
}
const kb = (pid, key) => Number((fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${key}:\\s+(\\d+)`)) || [])[1] || 0);
// Runs fn with the web process's peak reset first; answers {ms, peakMiB} (peak above the resident size at the start).
async function measured(pid, fn) {
  try { fs.writeFileSync(`/proc/${pid}/clear_refs`, '5'); } catch { /* not allowed: the peak counts from the start */ }
  const base = kb(pid, 'VmRSS');
  const ms = await fn();
  return { ms: +ms.toFixed(1), peakMiB: +((kb(pid, 'VmHWM') - base) / 1024).toFixed(1), rssMiB: +(kb(pid, 'VmRSS') / 1024).toFixed(1) };
}

const app = await startApp();
try {
  const route = await waitForBootRoute(app);
  if (route.startsWith('legal.html')) await app.invoke('kavel_accept_legal', {});
  // 300 archived matches: one real decided match, copied with new ids.
  await app.invoke('kavel_new_match', { config: { nombreRojo: 'ANA', nombreAzul: 'EVA' } });
  await app.invoke('kavel_finish_match', { side: 'rojo', reason: 'Decisión arbitral' });
  const one = (await app.invoke('kavel_history_export', {})).value.matches[0];
  const rows = Array.from({ length: 299 }, (_, i) => {
    const id = `00000000-0000-4000-8000-${String(i + 1).padStart(12, '0')}`;
    const r = JSON.parse(JSON.stringify(one));
    r.matchId = id;
    r.state.matchId = id;
    return r;
  });
  const imported = await app.invoke('kavel_history_import', { rows });
  if (!imported.ok) throw new Error(imported.error);
  await app.driver.get('kavel://localhost/torneo.html');
  await waitForPage(app, 'torneo.html');
  // 5 tournaments of 200 athletes.
  await app.driver.executeScript(`
    localStorage.setItem('kavel_maestros_editables_v13_migrated', 'true');
    const S = window.KavelTournamentStore;
    for (let t = 0; t < 5; t++) {
      if (t) S.createTournament('COPA ' + t);
      const atletas = Array.from({ length: 200 }, (_, i) => ({ id: 'atleta_' + t + '_' + i, nombre: 'ATLETA ' + t + ' ' + i, club: 'CLUB ' + (i % 20),
        pais: 'ar', cinturon: 'Negro (Danes)', peso: i % 2 ? 'SENIOR M -54 Kg' : 'SENIOR F -46 Kg', perfilCategoria: 'WT_SENIOR_8', sexo: i % 2 ? 'M' : 'F',
        pesajeEstado: 'APROBADO_WT', pesoOficialKg: 50, participacionEstado: 'ACTIVO', estadoEvento: 'PRESENTE', wt2026Warnings: [] }));
      S.syncActiveWorkspace({ atletas });
    }`);
  await app.driver.navigate().refresh();
  await waitForPage(app, 'torneo.html');
  await app.waitFor(() => app.driver.executeScript('return !!(window.KavelBackup && window.kavelMaestrosImportarArchivo)'), 10000, 'los scripts');
  const pid = webProcess(app.pid());
  if (!pid) throw new Error('no web process found');
  const b64 = sheetBytes().toString('base64');

  const backups = [];
  for (let i = 0; i < RUNS; i++) {
    backups.push(await measured(pid, () => app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const t0 = performance.now();
      window.KavelBackup.crear('manual', false).then((r) => done(r.ok && r.payload.history.length === 300 ? performance.now() - t0 : -1));`)));
  }
  const imports = [];
  for (let i = 0; i < RUNS; i++) {
    imports.push(await measured(pid, () => app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.KavelDialog.confirm = () => Promise.resolve(true);
      window.KavelDialog.alert = () => Promise.resolve(true);
      window.DB_ATLETAS = []; window.DB_MAESTROS = []; window.DB_PRECOMPETITIVOS = [];
      const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
      const file = new File([bytes], 'padron.xlsx');
      const t0 = performance.now();
      window.kavelMaestrosImportarArchivo(file).then((r) => done(r && r.atletasAgregados === 1000 ? performance.now() - t0 : -1));`, b64)));
  }
  const size = fs.statSync(app.profile.downloads + '/' + fs.readdirSync(app.profile.downloads).find((f) => f.startsWith('KAVEL_DORUN_BACKUP_'))).size;
  console.log('full backup, 300 matches + 5 × 200 athletes:', JSON.stringify({ runs: backups, fileKiB: Math.round(size / 1024) }));
  console.log('spreadsheet import, 2 000 rows:', JSON.stringify({ runs: imports }));
} finally {
  await app.stop();
}
