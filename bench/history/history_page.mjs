// The history of decided matches of 300 audit events each, with the real program under Xvfb
// (run through xvfb-run, in a network namespace of its own): for 300 and 1 000 matches, once
// written by the archive step (a store filled before the start) and once imported with
// kavel_history_import, the list as the history page receives it, a kavel_get_state sent every
// 10 ms meanwhile (its slowest answer: how long the window thread was held), the web process's
// memory after it, the history page from its navigation to its last card, and the longest gap
// between two frames of that page while it loads the list again.
// KAVEL_BENCH_MATCHES=300,1000 and KAVEL_BENCH_KINDS=archived,imported choose the runs;
// KAVEL_BENCH_FULL=1 also times the whole list with the audit logs (what the page received before).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { makeProfile, repoRoot, startApp, waitForBootRoute, waitForPage } from '../../tests/e2e/lib/harness.mjs';
import { processTree } from '../lib/processes.mjs';

const EVENTS = 300;
const SIZES = (process.env.KAVEL_BENCH_MATCHES || '300,1000').split(',').map(Number);
const KINDS = (process.env.KAVEL_BENCH_KINDS || 'archived,imported').split(',');
const FULL = process.env.KAVEL_BENCH_FULL === '1';
const fill = path.join(repoRoot, 'build/bench/persistence/kavel_history_fill');
const hex = (n, w) => n.toString(16).padStart(w, '0');
const uuid = (n) => `${hex(n, 8)}-0000-4000-8000-${hex(n, 12)}`;
const load = () => os.loadavg().map((x) => x.toFixed(1)).join(' ');

// Proportional set size of the program's web processes, in MiB (the largest one and their sum).
function webMemory(pid) {
  const sizes = processTree(pid).filter((p) => {
    try { return /WebKitWebProcess$/.test(fs.readlinkSync(`/proc/${p}/exe`)); } catch { return false; }
  }).map((p) => {
    try { return Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))[1]) / 1024; } catch { return 0; }
  });
  return { largestMiB: Math.round(Math.max(0, ...sizes)), sumMiB: Math.round(sizes.reduce((a, b) => a + b, 0)) };
}

async function importRows(app, matches) {
  const state = (await app.invoke('kavel_get_state', {})).value;
  for (let batch = 0; batch < matches / 25; batch++) {
    const rows = [];
    for (let k = 0; k < 25; k++) {
      const m = batch * 25 + k + 1;
      const id = uuid(m);
      const audit = [];
      for (let s = 1; s <= EVENTS; s++) {
        audit.push({ eventId: uuid(m * 1000 + s), matchId: id, sequence: s, round: 1, kind: 'score_changed',
          detail: `rojo +1 punio (total ${s})`, actor: 'operator', rulePackId: state.rules.rulePackId,
          previousHash: hex(s - 1, 64), eventHash: hex(s, 64), monotonicNs: s * 1000000, utc: '2026-06-01T10:00:00+00:00' });
      }
      const finished = new Date(Date.UTC(2026, 5, 1, 10, 0, 0, m)).toISOString();
      rows.push({ state: { ...state, matchId: id, winner: 'rojo', finishReason: 'Puntos', updatedUtc: finished, sequence: EVENTS }, audit });
    }
    const r = await app.invoke('kavel_history_import', { rows });
    if (!r.ok) throw new Error(r.error);
  }
}

// Three lists as the page receives them, each with kavel_get_state sent every 10 ms until it arrives.
const LIST = `
  const done = arguments[arguments.length - 1];
  const args = arguments[0];
  (async () => {
    const core = window.__KAVEL_SHELL__.core;
    const times = [], probes = [];
    let rows = 0, bytes = 0;
    for (let i = 0; i < 3; i++) {
      let listed = false;
      const t0 = performance.now();
      const list = core.invoke('kavel_history_list', args).then((l) => { listed = true; return l; });
      while (!listed) {
        const p0 = performance.now();
        await core.invoke('kavel_get_state', {});
        probes.push(performance.now() - p0);
        await new Promise((r) => setTimeout(r, 10));
      }
      const l = await list;
      times.push(performance.now() - t0);
      rows = l.length;
      if (i === 0) bytes = JSON.stringify(l).length;
    }
    times.sort((a, b) => a - b);
    probes.sort((a, b) => a - b);
    done({ rows, mb: +(bytes / 1e6).toFixed(1), median: Math.round(times[1]), max: Math.round(times[2]),
           getState: { n: probes.length, median: +(probes[probes.length >> 1] || 0).toFixed(1), max: +(probes[probes.length - 1] || 0).toFixed(1) } });
  })().catch((e) => done({ error: String(e) }));`;

async function run(matches, kind) {
  const profile = makeProfile();
  if (kind === 'archived') execFileSync(fill, [profile.appData, String(matches), String(EVENTS)]);
  const app = await startApp({ profile });
  try {
    await app.driver.manage().setTimeouts({ script: 600000 });
    // A fresh profile boots to the consent page: accepted first, then the lobby.
    if ((await waitForBootRoute(app, 60000)).startsWith('legal.html')) {
      const accepted = await app.invoke('kavel_accept_legal', {});
      if (!accepted.ok) throw new Error(accepted.error);
      await app.driver.get('kavel://localhost/index.html');
    }
    await waitForPage(app, 'index.html', 60000);
    if (kind === 'imported') {
      await importRows(app, matches);
      // A fresh page: the one that sent the rows still holds their arguments in its heap.
      await app.driver.navigate().refresh();
      await waitForPage(app, 'index.html', 60000);
    }
    const tag = `${matches} ${kind}`;
    const light = await app.driver.executeAsyncScript(LIST, { audit: false });
    console.log(`${tag}: the page's list (no audit logs) as it receives it, ms [load ${load()}]:`, JSON.stringify(light));
    console.log(`${tag}: web processes after the list, Pss:`, JSON.stringify(webMemory(app.pid())));
    if (FULL) {
      const full = await app.driver.executeAsyncScript(LIST, {});
      console.log(`${tag}: the whole list with audit logs, ms [load ${load()}]:`, JSON.stringify(full));
      console.log(`${tag}: web processes after it, Pss:`, JSON.stringify(webMemory(app.pid())));
    }

    await app.driver.get('kavel://localhost/historial.html');
    let shownAt = null;
    const t0 = Date.now();
    while (Date.now() - t0 < 60000 && shownAt === null) {
      shownAt = await app.driver.executeScript(
        `return document.querySelectorAll('.hist-card').length >= ${matches} ? performance.now() : null`);
    }
    console.log(`${tag}: historial.html from navigation to its last card, ms [load ${load()}]:`, Math.round(shownAt));

    const gap = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      let last = performance.now(), worst = 0, running = true;
      const frame = (t) => { worst = Math.max(worst, t - last); last = t; if (running) requestAnimationFrame(frame); };
      requestAnimationFrame(frame);
      const t0 = performance.now();
      window.KavelHistorial.load().then(() => {
        const wait = () => document.querySelectorAll('.hist-card').length >= ${matches} && performance.now() - t0 > 200
          ? (running = false, done({ worstFrameGapMs: Math.round(worst), loadMs: Math.round(performance.now() - t0) }))
          : setTimeout(wait, 5);
        wait();
      });
    `);
    console.log(`${tag}: history page reloading the list [load ${load()}]:`, JSON.stringify(gap));
    console.log(`${tag}: web processes after the page, Pss:`, JSON.stringify(webMemory(app.pid())));
  } finally {
    await app.stop();
  }
}

for (const matches of SIZES) for (const kind of KINDS) await run(matches, kind);
