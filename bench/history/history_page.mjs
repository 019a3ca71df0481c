// The history of 300 decided matches of 300 audit events each, with the real program under
// Xvfb (run through xvfb-run): kavel_history_list as the page receives it, the history page
// from its navigation to its 300th card, and the longest gap between two frames of that page
// while it loads the list again.
import { startApp, waitForPage } from '../../tests/e2e/lib/harness.mjs';

const MATCHES = 300, EVENTS = 300;
const app = await startApp();
const hex = (n, w) => n.toString(16).padStart(w, '0');
const uuid = (n) => `${hex(n, 8)}-0000-4000-8000-${hex(n, 12)}`;
try {
  await waitForPage(app, 'index.html', 20000).catch(() => {});
  const state = (await app.invoke('kavel_get_state', {})).value;
  for (let batch = 0; batch < MATCHES / 30; batch++) {
    const rows = [];
    for (let k = 0; k < 30; k++) {
      const m = batch * 30 + k + 1;
      const id = uuid(m);
      const audit = [];
      for (let s = 1; s <= EVENTS; s++) {
        audit.push({ eventId: uuid(m * 1000 + s), matchId: id, sequence: s, round: 1, kind: 'score_changed',
          detail: `rojo +1 punio (total ${s})`, actor: 'operator', rulePackId: state.rules.rulePackId,
          previousHash: hex(s - 1, 64), eventHash: hex(s, 64), monotonicNs: s * 1000000, utc: '2026-06-01T10:00:00+00:00' });
      }
      const finished = new Date(Date.UTC(2026, 5, 1, 10, 0, m)).toISOString().replace('Z', '+00:00');
      rows.push({ state: { ...state, matchId: id, winner: 'rojo', finishReason: 'Puntos', updatedUtc: finished, sequence: EVENTS }, audit });
    }
    const r = await app.invoke('kavel_history_import', { rows });
    if (!r.ok) throw new Error(r.error);
  }
  const received = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const times = [];
      let rows = 0;
      for (let i = 0; i < 3; i++) {
        const t0 = performance.now();
        const list = await window.__KAVEL_SHELL__.core.invoke('kavel_history_list', {});
        times.push(performance.now() - t0);
        rows = list.length;
      }
      times.sort((a, b) => a - b);
      done({ rows, median: Math.round(times[1]), max: Math.round(times[2]) });
    })().catch((e) => done({ error: String(e) }));
  `);
  console.log('kavel_history_list as the page receives it (ms):', JSON.stringify(received));

  await app.driver.get('kavel://localhost/historial.html');
  let shownAt = null;
  const t0 = Date.now();
  while (Date.now() - t0 < 30000 && shownAt === null) {
    shownAt = await app.driver.executeScript(
      `return document.querySelectorAll('.hist-card').length >= ${MATCHES} ? performance.now() : null`);
  }
  console.log('historial.html from navigation to its 300th card (ms):', Math.round(shownAt));

  const gap = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    let last = performance.now(), worst = 0, running = true;
    const frame = (t) => { worst = Math.max(worst, t - last); last = t; if (running) requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    const t0 = performance.now();
    window.KavelHistorial.load().then(() => {
      const wait = () => document.querySelectorAll('.hist-card').length >= ${MATCHES} && performance.now() - t0 > 200
        ? (running = false, done({ worstFrameGapMs: Math.round(worst), loadMs: Math.round(performance.now() - t0) }))
        : setTimeout(wait, 5);
      wait();
    });
  `);
  console.log('history page reloading the list:', JSON.stringify(gap));
} finally {
  await app.stop();
}
