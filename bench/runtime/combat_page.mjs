// The combat screen with the real program under Xvfb (run through xvfb-run): CPU of the
// program and its web processes over 30 s of running clock, and the longest gap between two
// frames of the screen while 10 000 scoring commands are queued at once: how long the queuing
// itself held the page, how many match states reached it and its time drawing them. The load
// average is noted before each part.
import fs from 'node:fs';
import { startApp, waitForPage, waitForBootRoute, sleep } from '../../tests/e2e/lib/harness.mjs';
import { backendState, startClockByCommand } from '../../tests/e2e/lib/combat_flow.mjs';
import { CLK_TCK as ticks, processTree as tree, cpuTicks, loadAverage as load } from '../lib/processes.mjs';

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
    console.log(`CPU over 5 s with the clock stopped: program and web processes ${pct(sum(pids) - s0, (Date.now() - w) / 1000)} % of one core`);
  }
  await startClockByCommand(app);
  const p0 = cpuTicks(program), t0 = sum(pids), w0 = Date.now();
  await sleep(SECONDS * 1000);
  const p1 = cpuTicks(program), t1 = sum(pids), w1 = Date.now();
  const still = await running(app);
  await app.invoke('kavel_toggle_timer', {});
  const wall = (w1 - w0) / 1000;
  console.log(`CPU over ${SECONDS} s of running clock: program ${pct(p1 - p0, wall)} %, program and web processes ${pct(t1 - t0, wall)} % of one core${still ? '' : ' (the clock stopped on the way: figure not valid)'}`);

  console.log(`load average ${load()}`);
  const flood = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const shell = window.__KAVEL_SHELL__;
    let last = performance.now(), worst = 0, frames = 0, running = true;
    const frame = (t) => { worst = Math.max(worst, t - last); last = t; frames++; if (running) requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    let states = 0, drawMs = 0;
    window.KavelNative.listen('kavel:match-state', () => { states++; });
    const draw = window.actualizarPantallaCombate;
    window.actualizarPantallaCombate = function () {
      const t = performance.now();
      try { return draw.apply(this, arguments); } finally { drawMs += performance.now() - t; }
    };
    const t0 = performance.now();
    const calls = [];
    for (let i = 0; i < ${FLOOD}; i++) calls.push(shell.core.invoke('kavel_score', { side: 'rojo', points: 1, action: 'punio' }).catch(() => null));
    const queuingMs = performance.now() - t0;
    Promise.all(calls).then(() => setTimeout(() => {
      running = false;
      window.actualizarPantallaCombate = draw;
      done({ worstFrameGapMs: Math.round(worst), frames, totalMs: Math.round(performance.now() - t0),
             queuingMs: Math.round(queuingMs), states, drawMs: Math.round(drawMs),
             shown: (document.getElementById('pts-rojo') || {}).textContent });
    }, 300));
  `);
  console.log('10000 scoring commands queued at once:', JSON.stringify(flood));
} finally {
  await app.stop();
}
