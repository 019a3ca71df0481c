// Bracket build and redraw in the real tournament page under Xvfb (run through xvfb-run):
// one category of 64 athletes, and a tournament of 40 categories (the 64 one and 39 of
// 4 to 24 athletes) drawn one after another, with the category bar and the finder.
import { waitForPage } from '../../tests/e2e/lib/harness.mjs';
import { startOnTournamentPage } from '../lib/tournament_page.mjs';

const RUNS = Number(process.env.KAVEL_BENCH_RUNS || 40);

function roll() {
  const list = [];
  const add = (cat, n, tag) => {
    for (let i = 0; i < n; i++) {
      list.push({ id: `atleta_${tag}_${i}`, nombre: `ATLETA ${tag} ${i}`, club: `CLUB ${i % 9}`, pais: 'ar', cinturon: 'Negro (Danes)', peso: cat,
        perfilCategoria: 'LOCAL_CUSTOM', sexo: 'M', pesajeEstado: 'APROBADO_LOCAL', pesoOficialKg: 20, participacionEstado: 'ACTIVO', estadoEvento: 'PRESENTE' });
    }
  };
  add('LOCAL INFANTIL Hasta 25 Kg', 64, 'big');
  for (let c = 1; c < 40; c++) add(`CATEGORIA BENCH ${String(c).padStart(2, '0')}`, 4 + (c % 21), `c${c}`);
  return list;
}

const app = await startOnTournamentPage();
try {
  await app.driver.executeScript(`
    localStorage.setItem('kavel_atletas', arguments[0]);
    localStorage.removeItem('kavel_tournaments_v14');
    sessionStorage.setItem('kavel_torneo_filtros', JSON.stringify({ cinturon: 'Negro (Danes)', peso: 'LOCAL INFANTIL Hasta 25 Kg' }));`, JSON.stringify(roll()));
  await app.driver.navigate().refresh();
  await waitForPage(app, 'torneo.html');
  await app.waitFor(async () => (await app.driver.executeScript('return document.querySelectorAll(".nodo-match").length')) === 63, 10000, 'la llave de 64');
  const r = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const runs = arguments[0];
    const stats = (t) => { t.sort((a, b) => a - b); return { median: +t[t.length >> 1].toFixed(2), max: +t[t.length - 1].toFixed(2) }; };
    const layout = () => document.getElementById('contenedor-llave').offsetHeight;
    const big = window.kavelParticipantesLlaveActual();
    // Build only (no DOM), 64 athletes: many builds per sample, as the clock has 1 ms steps.
    const build = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      for (let k = 0; k < 50; k++) window.kavelBuildTournamentBracket(big, {}, { tamano: 'auto' });
      build.push((performance.now() - t0) / 50);
    }
    // Build and draw with layout, 64 athletes.
    const draw = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      window.renderizarLlaveAutomatica();
      layout();
      draw.push(performance.now() - t0);
    }
    // Every category of the tournament in turn: set the filter, redraw (bar and box included).
    const cats = window.kavelCategoriasTorneo();
    const peso = document.getElementById('filtro-peso');
    const each = [];
    const t40 = performance.now();
    for (const c of cats) {
      if (![...peso.options].some((o) => o.value === c.peso)) { const o = document.createElement('option'); o.value = c.peso; o.textContent = c.peso; peso.appendChild(o); }
      peso.value = c.peso;
      const t0 = performance.now();
      window.renderizarLlaveAutomatica();
      layout();
      each.push(performance.now() - t0);
    }
    const whole = performance.now() - t40;
    const f0 = performance.now();
    window.abrirModalCategorias();
    const rows = document.querySelectorAll('#finder-lista .finder-row').length;
    const finder = performance.now() - f0;
    window.cerrarModalCategorias();
    done({ categories: cats.length, athletes: window.DB_ATLETAS.length, build64: stats(build), draw64: stats(draw),
      redrawPerCategory: stats(each), all40Ms: +whole.toFixed(1), finderRows: rows, finderMs: +finder.toFixed(1) });
  `, RUNS);
  console.log('tournament page (WebKit, ms):', JSON.stringify(r));
} finally {
  await app.stop();
}
