// ACEPTAR of phone weigh-ins in the real tournament page under Xvfb (run through xvfb-run, in a
// private network namespace: the LAN port is fixed): 10 acceptances with 10 entries queued and
// with 500, in one run. Prints each case's median acceptance (from the click until the card is
// gone and the athlete stored), the ratio, and the page's longest frame gap meanwhile.
import os from 'node:os';
import { waitForPage } from '../../tests/e2e/lib/harness.mjs';
import { startOnTournamentPage } from '../lib/tournament_page.mjs';

const ACCEPTS = Number(process.env.KAVEL_BENCH_RUNS || 10);
const QUEUE = 'kavel_v15_mobile_weighin_queue';
// Names of their own for each run: every acceptance registers a new athlete.
const entry = (i, run) => ({ requestId: `q${i}`, nombre: `Atleta ${run} Cola ${i}`, club: `Club ${i % 7}`, cinturon: 'Negro (Danes)', peso: 'SENIOR F -46 Kg',
  categoriaPrincipal: 'ADULTOS', sexo: 'F', fechaNacimiento: '2000-05-01', perfilCategoria: 'WT_SENIOR_8', receivedAt: 1 });

async function accept(app, queued, run) {
  await app.driver.executeScript('localStorage.setItem(arguments[0], arguments[1]); localStorage.removeItem("kavel_atletas");',
    QUEUE, JSON.stringify(Array.from({ length: queued }, (_, i) => entry(i, run))));
  await app.driver.navigate().refresh();
  await waitForPage(app, 'torneo.html');
  await app.waitFor(async () => (await app.driver.executeScript('return document.querySelectorAll(".kavel-v15-weigh-card").length')) === queued, 15000, 'las tarjetas');
  return app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const [queued, accepts] = [arguments[0], arguments[1]];
    let gap = 0, last = performance.now(), on = true;
    const frame = (t) => { gap = Math.max(gap, t - last); last = t; if (on) requestAnimationFrame(frame); };
    requestAnimationFrame((t) => { last = t; requestAnimationFrame(frame); });
    const times = [];
    (async () => {
      await new Promise((r) => setTimeout(r, 300));
      for (let k = 0; k < accepts; k++) {
        const id = 'q' + (queued - 1 - k);
        const card = document.querySelector('[data-request-id="' + id + '"]');
        const button = [...card.querySelectorAll('button')].find((b) => b.textContent === 'ACEPTAR DIRECTAMENTE');
        const t0 = performance.now();
        button.click();
        while (document.querySelector('#kavel-v15-weigh-queue [data-request-id="' + id + '"]')) await new Promise((r) => setTimeout(r, 1));
        times.push(performance.now() - t0);
        await new Promise((r) => setTimeout(r, 50));
      }
      on = false;
      times.sort((a, b) => a - b);
      done({ median: times[times.length >> 1], max: times[times.length - 1], gap, stored: (window.DB_ATLETAS || []).filter((a) => a.nombre.indexOf('COLA') !== -1).length });
    })();
  `, queued, ACCEPTS);
}

const app = await startOnTournamentPage();
try {
  await accept(app, 10, 'W'); // warm-up
  const short = await accept(app, 10, 'C');
  const full = await accept(app, 500, 'L');
  const f = (v) => v.toFixed(1);
  console.log(`ACEPTAR (WebKit): 10 en cola mediana ${f(short.median)} ms (máx ${f(short.max)}, mayor pausa de cuadro ${f(short.gap)} ms); ` +
    `500 en cola mediana ${f(full.median)} ms (máx ${f(full.max)}, mayor pausa de cuadro ${f(full.gap)} ms); ` +
    `razón ${(full.median / short.median).toFixed(2)}; inscriptos ${short.stored}/${full.stored} · carga ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
} finally {
  await app.stop();
}
