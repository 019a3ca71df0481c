// Tournaments with 5 000 athletes stored, in the real program under Xvfb (run through xvfb-run):
// "+ NUEVO" until the new tournament is shown, a switch to the large tournament and back, and
// the longest gap between two animation frames of the tournament page over 5 s after it showed.
// Times from this script's clock (polling every 10 ms), so they include one poll at most, up to
// the next animation frame after the tournament's name, roll and first athlete rows are in the page.
import os from 'node:os';
import { sleep } from '../../tests/e2e/lib/harness.mjs';
import { startOnTournamentPage } from '../lib/tournament_page.mjs';

const RUNS = Number(process.env.KAVEL_BENCH_RUNS || 3);
const ATHLETES = 5000;

const shown = (app) => app.driver.executeScript(`return document.readyState === 'complete' && document.documentElement.style.visibility !== 'hidden'
  && !!document.getElementById('kavel-tournament-name') ? [document.getElementById('kavel-tournament-name').textContent, (window.DB_ATLETAS || []).length,
  document.querySelectorAll('#v15-athlete-list [data-athlete-id], #v15-athlete-list .athlete-empty').length] : null`);
async function until(app, want) {
  for (;;) {
    try {
      const s = await shown(app);
      if (s && s[2] > 0 && want(s)) {
        await app.driver.executeAsyncScript('requestAnimationFrame(arguments[arguments.length - 1])');
        return;
      }
    } catch { /* page reloading */ }
    await sleep(10);
  }
}
async function frameGap(app) {
  await app.driver.executeScript(`window.__gap = 0; window.__gapStop = false; let last = performance.now();
    (function f(t) { window.__gap = Math.max(window.__gap, t - last); last = t; if (!window.__gapStop) requestAnimationFrame(f); })(performance.now());`);
  await sleep(5000);
  return app.driver.executeScript('window.__gapStop = true; return Math.round(window.__gap)');
}
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const app = await startOnTournamentPage();
try {
  await app.driver.executeScript(`
    localStorage.setItem('kavel_maestros_editables_v13_migrated', 'true');
    const atletas = Array.from({ length: ${ATHLETES} }, (_, i) => ({ id: 'atleta_1765000000000_' + i.toString(36), nombre: 'ATLETA ' + i, club: 'CLUB ' + (i % 40),
      pais: '', cinturon: 'Negro (Danes)', peso: i % 2 ? 'SENIOR M 54-58 Kg' : 'SENIOR F -46 Kg', maestroId: '', perfilCategoria: 'WT_SENIOR_8', divisionEdad: 'senior',
      sexo: i % 2 ? 'M' : 'F', fechaNacimiento: '1999-05-0' + (1 + (i % 9)), anoEvento: 2026, pesajeEstado: 'PENDIENTE_PESAJE', participacionEstado: 'ACTIVO', wt2026Warnings: [] }));
    window.DB_ATLETAS = atletas;
    if (!window.kavelSaveAtletas()) throw new Error('no se guardaron');`);
  await app.driver.navigate().refresh();
  await until(app, (s) => s[1] === ATHLETES);
  const big = await app.driver.executeScript('return window.KavelTournamentStore.getActiveId()');
  const idleGap = await frameGap(app);
  const created = [];
  const switched = [];
  const back = [];
  const gaps = [idleGap];
  for (let run = 0; run < RUNS; run++) {
    await app.driver.executeScript('window.kavelTournamentSwitch(arguments[0])', big);
    await until(app, (s) => s[1] === ATHLETES);
    await sleep(1500);
    const name = `COPA ${run + 1}`;
    await app.driver.executeScript(`window.kavelTournamentCreate();`);
    await app.waitFor(() => app.driver.executeScript('return !!document.querySelector(".kavel-tm-input")'), 10000, 'el diálogo');
    await app.driver.executeScript(`document.querySelector('.kavel-tm-input').value = arguments[0];`, name);
    let t0 = Date.now();
    await app.driver.executeScript(`document.querySelector('.kavel-tm-ok').click();`);
    await until(app, (s) => s[0] === name && s[1] === 0);
    created.push(Date.now() - t0);
    const fresh = await app.driver.executeScript('return window.KavelTournamentStore.getActiveId()');
    await sleep(1500);
    t0 = Date.now();
    await app.driver.executeScript('window.kavelTournamentSwitch(arguments[0])', big);
    await until(app, (s) => s[1] === ATHLETES);
    switched.push(Date.now() - t0);
    gaps.push(await frameGap(app));
    t0 = Date.now();
    await app.driver.executeScript('window.kavelTournamentSwitch(arguments[0])', fresh);
    await until(app, (s) => s[0] === name);
    back.push(Date.now() - t0);
  }
  console.log(JSON.stringify({
    athletes: ATHLETES,
    loadAverage: os.loadavg().map((l) => Math.round(l * 10) / 10),
    newTournamentShownMs: { median: median(created), max: Math.max(...created), all: created },
    switchToLargeMs: { median: median(switched), max: Math.max(...switched), all: switched },
    switchToEmptyMs: { median: median(back), max: Math.max(...back), all: back },
    longestFrameGapMs: { max: Math.max(...gaps), all: gaps },
  }));
} finally {
  await Promise.race([app.stop(), sleep(10000)]);
}
