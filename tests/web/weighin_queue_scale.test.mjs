// ACEPTAR with a full phone weigh-in queue against a short one, in one run: the work of one
// acceptance must not grow with the queue. Judged by the ratio of the medians (the machine
// is shared, its wall time is not the measure); the figures are printed.
import test from "node:test";
import assert from "node:assert/strict";
import os from "node:os";
import { performance } from "node:perf_hooks";
import { loadTorneo, json, athlete } from "./torneo_fixture.mjs";

const QKEY = "kavel_v15_mobile_weighin_queue";
const ACCEPTS = 10;
const entry = (i) => ({ requestId: `q${i}`, nombre: `Atleta Cola ${i}`, club: `Club ${i % 7}`, cinturon: "Negro (Danes)", peso: "SENIOR F -46 Kg",
  categoriaPrincipal: "ADULTOS", sexo: "F", fechaNacimiento: "2000-05-01", perfilCategoria: "WT_SENIOR_8", receivedAt: 1 });
const median = (t) => { const s = [...t].sort((a, b) => a - b); return s[s.length >> 1]; };

// Accepts the newest entries one by one; answers each acceptance's time (its synchronous
// part, then the turns until it settles) and the longest synchronous part.
async function acceptAll(queued) {
  const page = await loadTorneo({ local: { kavel_atletas: json([athlete(1)]), [QKEY]: json(Array.from({ length: queued }, (_, i) => entry(i))) } });
  const w = page.window;
  assert.equal(page.$$(".kavel-v15-weigh-card").length, queued);
  const times = [];
  let stall = 0;
  for (let k = 0; k < ACCEPTS; k++) {
    const id = `q${queued - 1 - k}`;
    const button = [...page.$$(`[data-request-id="${id}"] button`)].find((b) => b.textContent === "ACEPTAR DIRECTAMENTE");
    const t0 = performance.now();
    const done = w.KavelV15.directAcceptWeigh(id, button);
    stall = Math.max(stall, performance.now() - t0);
    assert.equal(await done, true);
    // the page's own follow-ups: the tray's count, the periodic redraws
    const t1 = performance.now();
    w.kavelV27RenderBandeja();
    w.KavelV15.renderAthletes();
    stall = Math.max(stall, performance.now() - t1);
    times.push(performance.now() - t0);
  }
  assert.equal(page.$$(".kavel-v15-weigh-card").length, queued - ACCEPTS);
  assert.equal(JSON.parse(w.localStorage.getItem(QKEY)).length, queued - ACCEPTS);
  page.close();
  return { times, stall };
}

test("ACEPTAR with 500 weigh-ins queued costs about what it costs with 10", async () => {
  await acceptAll(10); // warm-up: the first page load compiles the scripts
  // interleaved, so a busy spell of the machine falls on both
  const runs = { 10: [], 500: [] };
  for (let round = 0; round < 2; round++) for (const n of [10, 500]) runs[n].push(await acceptAll(n));
  const of = (n) => ({ median: median(runs[n].flatMap((r) => r.times)), stall: Math.max(...runs[n].map((r) => r.stall)) });
  const short = of(10);
  const full = of(500);
  const ratio = full.median / short.median;
  const fixed = (v) => v.toFixed(1);
  console.log(`ACEPTAR 10 en cola: mediana ${fixed(short.median)} ms · 500 en cola: mediana ${fixed(full.median)} ms · ` +
    `razón ${ratio.toFixed(2)} · mayor bloqueo ${fixed(full.stall)} ms (10: ${fixed(short.stall)} ms) · carga ${os.loadavg().map((l) => l.toFixed(1)).join(" ")}`);
  assert.ok(ratio < 3, `one acceptance grows with the queue: ×${ratio.toFixed(2)}`);
});
