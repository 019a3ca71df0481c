// From a scoring command in the console to the new score drawn (the frame after the
// change) in the public window, with the real program under Xvfb (run through xvfb-run).
// Optional: KAVEL_BENCH_CHROMIUM=1 also measures a Chromium scoreboard served by the LAN server;
// KAVEL_BENCH_IMPACT=1 sends after each command the point's floating text, as an operator's press does.
// Also: the public window's frame gaps over the run, and the load average before and after.
// Its waits are scaled for the machine (tests/support/deadline.mjs): a busy machine slows it,
// it does not stop it.
import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { openPreparedFight, openPublicWindow } from '../../tests/e2e/lib/combat_flow.mjs';
import { loadAverage as load } from '../lib/processes.mjs';
import { scaled } from '../../tests/support/deadline.mjs';


const COUNT = Number(process.env.KAVEL_BENCH_COUNT || 200);
const GAP_MS = 120;
const IMPACT = process.env.KAVEL_BENCH_IMPACT === '1';

function stats(list) {
  const s = [...list].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { n: s.length, median: +at(0.5).toFixed(1), p99: +at(0.99).toFixed(1), max: +s[s.length - 1].toFixed(1) };
}

// Records, in a scoreboard page, the shared-clock time of the frame after each red score change.
export const WATCH = `
  window.__drawn = {};
  const node = document.getElementById('pub-pts-rojo');
  new MutationObserver(() => {
    const v = node.textContent.trim();
    requestAnimationFrame(() => { if (!(v in window.__drawn)) window.__drawn[v] = performance.timeOrigin + performance.now(); });
  }).observe(node, { childList: true, characterData: true, subtree: true });
  window.__gaps = [];
  let last = performance.now();
  const frame = (t) => { window.__gaps.push(t - last); last = t; requestAnimationFrame(frame); };
  requestAnimationFrame(frame);`;

const chromiumWanted = process.env.KAVEL_BENCH_CHROMIUM === '1';
const app = await startApp();
let browser = null;
try {
  await app.driver.manage().setTimeouts({ script: scaled(180000) });
  await openPreparedFight(app);
  const { main, tv } = await openPublicWindow(app);
  await app.driver.switchTo().window(tv);
  await app.waitFor(async () => (await app.driver.executeScript('return !!window.__kavelLastPublicSnapshot')), 10000, 'el primer estado');
  await app.driver.executeScript(WATCH);
  let tvPage = null;
  if (chromiumWanted) {
    const { chromium } = await import('playwright-core');
    browser = await chromium.launch({ executablePath: process.env.KAVEL_CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
    const info = await app.invoke('kavel_server_info', {});
    if (!info.ok || !info.value.listening) throw new Error('the LAN server does not listen: ' + JSON.stringify(info));
    tvPage = await browser.newPage({ viewport: { width: 1600, height: 900 } });
    await tvPage.goto(`http://127.0.0.1:${info.value.port}/vista-publico.html`);
    await tvPage.waitForFunction(() => !!window.__kavelLastPublicSnapshot, null, { timeout: scaled(10000) });
    await tvPage.evaluate(WATCH);
  }
  await app.driver.switchTo().window(main);
  const loadBefore = load();
  const sent = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const [count, gap, impact] = [arguments[0], arguments[1], arguments[2]];
    const shell = window.__KAVEL_SHELL__;
    (async () => {
      const base = Number((await shell.core.invoke('kavel_get_state', {})).rojo.score) || 0;
      const at = {};
      for (let i = 1; i <= count; i++) {
        at[base + i] = performance.timeOrigin + performance.now();
        await shell.core.invoke('kavel_score', { side: 'rojo', points: 1, action: 'punio' });
        if (impact) window.emitirTransmision({ comandoAccion: 'MOSTRAR_IMPACTO_PUNTO', bando: 'rojo', tipo: 'punio', cantidad: 1 });
        await new Promise((r) => setTimeout(r, gap));
      }
      done(at);
    })().catch((e) => done({ error: String(e) }));`, COUNT, GAP_MS, IMPACT);
  if (sent.error) throw new Error(sent.error);
  await app.driver.switchTo().window(tv);
  const drawn = await app.driver.executeScript('return window.__drawn');
  const gaps = (await app.driver.executeScript('return window.__gaps')).slice(1);
  const lat = Object.keys(sent).filter((k) => k in drawn).map((k) => drawn[k] - sent[k]);
  console.log(`load average ${loadBefore} before, ${load()} after${IMPACT ? '; with the floating text of each point' : ''}`);
  console.log(`score command in the console -> drawn in the public window (${lat.length}/${COUNT} seen):`, JSON.stringify(stats(lat)));
  console.log(`public window frames: ${gaps.length}, gaps over 25 ms ${gaps.filter((g) => g > 25).length}, over 50 ms ${gaps.filter((g) => g > 50).length}, longest ${Math.round(Math.max(...gaps))} ms`);
  if (tvPage) {
    const far = await tvPage.evaluate(() => window.__drawn);
    const latC = Object.keys(sent).filter((k) => k in far).map((k) => far[k] - sent[k]);
    console.log(`score command in the console -> drawn in a Chromium scoreboard over the LAN (${latC.length}/${COUNT} seen):`, JSON.stringify(stats(latC)));
  }
} finally {
  if (browser) await browser.close().catch(() => {});
  await app.stop();
}
