// The combat screen with the real program under Xvfb (run through xvfb-run): CPU of the
// program and its web processes over 30 s of running clock, and the longest gap between two
// frames of the screen while 10 000 scoring commands are queued at once: how long the queuing
// itself held the page, how many match states reached it and its time drawing them. Beside the
// running clock, in the same run, the bare window's clock page over the same time and the
// ratio of the two; and what the combat page changes in its document each clock step (the
// mutations by element, over 5 s). The load average is noted with each figure, and each
// figure is printed once measured, before anything later can fail.
import fs from 'node:fs';
import { startApp, waitForPage, waitForBootRoute, sleep } from '../../tests/e2e/lib/harness.mjs';
import { backendState, startClockByCommand } from '../../tests/e2e/lib/combat_flow.mjs';
import { CLK_TCK as ticks, processTree as tree, cpuTicks, loadAverage as load } from '../lib/processes.mjs';
import { runBareWindow } from '../lib/bare_window.mjs';
import { scaled } from '../../tests/support/deadline.mjs';

const SECONDS = Number(process.env.KAVEL_CPU_SECONDS || 30);
const FLOOD = Number(process.env.KAVEL_FLOOD || 10000);

const sum = (pids) => pids.reduce((a, p) => a + cpuTicks(p), 0);

// Whether the program itself listens on the LAN port: when another instance on the machine
// holds it, the page talks to that instance's pages and the figures measure their traffic too.
function ownsLanPort(pid) {
  const inodes = new Set();
  try {
    for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
      const m = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (m) inodes.add(m[1]);
    }
  } catch { return false; }
  return ['tcp', 'tcp6'].some((f) => {
    try {
      return fs.readFileSync(`/proc/net/${f}`, 'utf8').split('\n').some((l) => {
        const c = l.trim().split(/\s+/);
        return c[1] && c[1].endsWith(':157C') && c[3] === '0A' && inodes.has(c[9]);
      });
    } catch { return false; }
  });
}

const running = async (app) => !!(await backendState(app)).running;

// Every change to the combat page's document over 5 s, counted by the element it touches.
const CENSUS = `
  const done = arguments[arguments.length - 1];
  const name = (n) => {
    const e = n.nodeType === 1 ? n : n.parentElement;
    if (!e) return '?';
    const id = e.id ? '#' + e.id : '';
    const cls = typeof e.className === 'string' && e.className ? '.' + e.className.trim().split(/\\s+/).slice(0, 2).join('.') : '';
    return e.tagName.toLowerCase() + id + (id ? '' : cls);
  };
  const counts = new Map();
  const seen = new MutationObserver((list) => {
    for (const m of list) {
      const key = m.type + (m.attributeName ? '[' + m.attributeName + ']' : '') + ' ' + name(m.target);
      counts.set(key, (counts.get(key) || 0) + 1);
    }
  });
  seen.observe(document.documentElement, { subtree: true, childList: true, characterData: true, attributes: true });
  let states = 0;
  window.KavelNative.listen('kavel:match-state', () => { states++; });
  setTimeout(() => {
    seen.disconnect();
    const top = [...counts].sort((a, b) => b[1] - a[1]).slice(0, 20).map(([k, n]) => [k, +(n / 5).toFixed(1)]);
    done({ seconds: 5, states, top });
  }, 5000);`;

const app = await startApp();
try {
  await waitForBootRoute(app);
  await app.driver.get('kavel://localhost/combate.html');
  await waitForPage(app, 'combate.html');
  await sleep(3000);
  const program = app.pid();
  const pids = tree(program);
  if (!ownsLanPort(program)) console.log('warning: another program holds port 5500; run in a network namespace of its own (unshare -n)');
  const pct = (d, wall) => Math.round((d / ticks / wall) * 1000) / 10;
  console.log(`load average ${load()}`);
  {
    const s0 = sum(pids), w = Date.now();
    await sleep(5000);
    console.log(`CPU over 5 s with the clock stopped [load ${load()}]: program and web processes ${pct(sum(pids) - s0, (Date.now() - w) / 1000)} % of one core`);
  }
  await startClockByCommand(app);
  // The bare window's clock has run 5 s when it is measured: so has this one.
  await sleep(5000);
  const p0 = cpuTicks(program), t0 = sum(pids), w0 = Date.now();
  await sleep(SECONDS * 1000);
  const p1 = cpuTicks(program), t1 = sum(pids), w1 = Date.now();
  const still = await running(app);
  await app.invoke('kavel_toggle_timer', {});
  const wall = (w1 - w0) / 1000;
  const combatCpu = pct(t1 - t0, wall);
  console.log(`CPU over ${SECONDS} s of running clock [load ${load()}]: program ${pct(p1 - p0, wall)} %, program and web processes ${combatCpu} % of one core${still ? '' : ' (the clock stopped on the way: figure not valid)'}`);
  await startClockByCommand(app);
  const census = await app.driver.executeAsyncScript(CENSUS);
  await app.invoke('kavel_toggle_timer', {});
  console.log(`what the combat page changes while the clock runs, mutations a second by element (${census.seconds} s, ${census.states} states) [load ${load()}]:`, JSON.stringify(census.top));
  const bare = await runBareWindow(['--clock'], SECONDS);
  console.log(`bare window's clock page over ${SECONDS} s [load ${load()}]: ${bare.cpu} % of one core; running clock / bare clock: ${(combatCpu / bare.cpu).toFixed(2)}`);

  console.log(`load average ${load()}`);
  // Queued from one short call; its figures are read back a second at a time, so what was
  // measured is printed even when the page never finishes.
  await app.driver.executeScript(`
    const shell = window.__KAVEL_SHELL__;
    const t0 = performance.now();
    let last = performance.now(), worst = 0, frames = 0, running = true, states = 0, drawMs = 0, answered = 0;
    const gaps = [];
    const frame = (t) => { gaps.push([t - last, last - t0, states]); worst = Math.max(worst, t - last); last = t; frames++; if (running) requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    window.KavelNative.listen('kavel:match-state', () => { states++; });
    const draw = window.actualizarPantallaCombate;
    window.actualizarPantallaCombate = function () {
      const t = performance.now();
      try { return draw.apply(this, arguments); } finally { drawMs += performance.now() - t; }
    };
    const flood = window.__benchFlood = { done: false };
    flood.figures = () => ({ done: flood.done, answered, worstFrameGapMs: Math.round(worst), frames, totalMs: Math.round(performance.now() - t0),
      queuingMs: Math.round(queuingMs), states, drawMs: Math.round(drawMs),
      // the longest gaps: [gap, its start from the first call, states seen by then]
      longest: [...gaps].sort((a, b) => b[0] - a[0]).slice(0, 4).map((g) => g.map(Math.round)),
      shown: (document.getElementById('pts-rojo') || {}).textContent });
    const calls = [];
    for (let i = 0; i < ${FLOOD}; i++) calls.push(shell.core.invoke('kavel_score', { side: 'rojo', points: 1, action: 'punio' }).catch(() => null).then(() => { answered++; }));
    const queuingMs = performance.now() - t0;
    Promise.all(calls).then(() => setTimeout(() => {
      running = false;
      window.actualizarPantallaCombate = draw;
      flood.done = true;
    }, 300));
  `);
  const limit = Date.now() + scaled(120000);
  let figures = null;
  for (;;) {
    await sleep(1000);
    try {
      figures = await app.driver.executeScript('return window.__benchFlood.figures()');
    } catch (e) {
      console.log(`${FLOOD} scoring commands queued at once: the page did not answer (${e.message}); last figures [load ${load()}]:`, JSON.stringify(figures));
      throw e;
    }
    if (figures.done) break;
    if (Date.now() > limit) {
      console.log(`${FLOOD} scoring commands queued at once: not all answered in time [load ${load()}]:`, JSON.stringify(figures));
      throw new Error('the flood did not finish');
    }
  }
  console.log(`${FLOOD} scoring commands queued at once [load ${load()}]:`, JSON.stringify(figures));
} finally {
  await app.stop();
}
