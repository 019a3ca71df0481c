// From a scoring command's call in the page to its kavel:match-state event in the same page,
// over 1000 commands, with the real program under Xvfb (run through xvfb-run); beside it in the
// same run, the bare WebKitGTK window's page -> native -> page round trip (a message answered
// at once and a script run in the page after it), and the ratio of the two p99.
import { execFileSync } from 'node:child_process';
import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { loadAverage as load } from '../lib/processes.mjs';
import { bareBinary } from '../lib/bare_window.mjs';

const COUNT = 1000;
const bare = bareBinary;
const stats = (list) => {
  const t = list.slice().sort((a, b) => a - b);
  const at = (q) => +t[Math.min(t.length - 1, Math.floor(q * t.length))].toFixed(2);
  return { median: at(0.5), p99: at(0.99), max: +t[t.length - 1].toFixed(2) };
};

const loadBefore = load();
const bareTimes = JSON.parse(execFileSync(bare, ['--roundtrip', String(COUNT)], { timeout: 120000 }).toString().trim());
const bareStats = stats(bareTimes);
console.log(`bare window, message -> native -> script in the page [load ${loadBefore}]:`, JSON.stringify(bareStats));

const app = await startApp();
try {
  // The boot page moves on at once: wait for the page it leads to.
  await app.waitFor(async () => {
    try {
      return await app.driver.executeScript(
        "return !location.pathname.endsWith('boot.html') && document.readyState === 'complete' && !!window.__KAVEL_SHELL__");
    } catch { return false; }
  }, 20000, 'una página con el puente');
  const r = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const shell = window.__KAVEL_SHELL__;
    (async () => {
      const waiting = new Map();
      await shell.event.listen('kavel:match-state', (e) => {
        const w = waiting.get(e.payload.sequence);
        if (w) { waiting.delete(e.payload.sequence); w(performance.now()); }
      });
      await shell.core.invoke('kavel_new_match', { config: { pointGapActivo: false } });
      const times = [];
      for (let i = 0; i < ${COUNT}; i++) {
        const state = await shell.core.invoke('kavel_get_state', {});
        const next = state.sequence + 1;
        const seen = new Promise((res) => waiting.set(next, res));
        const t0 = performance.now();
        shell.core.invoke('kavel_score', { side: i % 2 ? 'azul' : 'rojo', points: 1, action: 'punio' });
        times.push((await seen) - t0);
      }
      done(times);
    })().catch((e) => done({ error: String(e) }));
  `);
  if (r.error) throw new Error(r.error);
  const program = stats(r);
  console.log(`score call in the page -> kavel:match-state in the page [load ${load()}]:`, JSON.stringify(program));
  console.log(`p99 ratio, program / bare window: ${(program.p99 / bareStats.p99).toFixed(2)}`);
} finally {
  await app.stop();
}
