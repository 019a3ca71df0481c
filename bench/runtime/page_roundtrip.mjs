// From a scoring command's call in the page to its kavel:match-state event in the same page,
// over 1000 commands, with the real program under Xvfb (run through xvfb-run).
import { startApp } from '../../tests/e2e/lib/harness.mjs';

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
      for (let i = 0; i < 1000; i++) {
        const state = await shell.core.invoke('kavel_get_state', {});
        const next = state.sequence + 1;
        const seen = new Promise((res) => waiting.set(next, res));
        const t0 = performance.now();
        shell.core.invoke('kavel_score', { side: i % 2 ? 'azul' : 'rojo', points: 1, action: 'punio' });
        times.push((await seen) - t0);
      }
      times.sort((a, b) => a - b);
      done({ median: times[500], p99: times[989], max: times[999] });
    })().catch((e) => done({ error: String(e) }));
  `);
  console.log('score call in the page -> kavel:match-state in the page:', JSON.stringify(r));
} finally {
  await app.stop();
}
