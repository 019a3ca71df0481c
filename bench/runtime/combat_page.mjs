// The combat screen with the real program under Xvfb (run through xvfb-run): CPU of the
// program and its web processes over 30 s of running clock, and the longest gap between two
// frames of the screen while 10 000 scoring commands are queued at once.
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import { startApp, waitForPage, waitForBootRoute, sleep } from '../../tests/e2e/lib/harness.mjs';

const SECONDS = Number(process.env.KAVEL_CPU_SECONDS || 30);
const FLOOD = Number(process.env.KAVEL_FLOOD || 10000);
const ticks = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

function tree(pid) {
  const out = [pid];
  for (let i = 0; i < out.length; i++) {
    try {
      const kids = execFileSync('pgrep', ['-P', String(out[i])]).toString().trim().split('\n').filter(Boolean).map(Number);
      out.push(...kids);
    } catch { /* no children */ }
  }
  return out;
}
function cpuTicks(pid) {
  try {
    const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const rest = f.slice(f.lastIndexOf(')') + 2).split(' ');
    return Number(rest[11]) + Number(rest[12]);  // utime + stime
  } catch { return 0; }
}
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

async function state(app) {
  const r = await app.invoke('kavel_get_state', {});
  return (typeof r.value === 'string' ? JSON.parse(r.value) : r.value) || {};
}
const running = async (app) => !!(await state(app)).running;

// Without judges' inputs the judge check pauses the first start for the operator, who
// starts the clock again (as at the mat).
async function startClock(app) {
  await app.invoke('kavel_toggle_timer', {});
  for (let i = 0; i < 30; i++) {
    await sleep(100);
    const s = await state(app);
    if (!s.running && s.safetyPauseReason) {
      await app.invoke('kavel_toggle_timer', {});
      break;
    }
  }
  await sleep(500);
  if (!(await running(app))) throw new Error('the clock does not run');
}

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
  {
    const s0 = sum(pids), w = Date.now();
    await sleep(5000);
    console.log(`CPU over 5 s with the clock stopped: program and web processes ${pct(sum(pids) - s0, (Date.now() - w) / 1000)} % of one core`);
  }
  await startClock(app);
  const p0 = cpuTicks(program), t0 = sum(pids), w0 = Date.now();
  await sleep(SECONDS * 1000);
  const p1 = cpuTicks(program), t1 = sum(pids), w1 = Date.now();
  const still = await running(app);
  await app.invoke('kavel_toggle_timer', {});
  const wall = (w1 - w0) / 1000;
  console.log(`CPU over ${SECONDS} s of running clock: program ${pct(p1 - p0, wall)} %, program and web processes ${pct(t1 - t0, wall)} % of one core${still ? '' : ' (the clock stopped on the way: figure not valid)'}`);

  const flood = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const shell = window.__KAVEL_SHELL__;
    let last = performance.now(), worst = 0, frames = 0, running = true;
    const frame = (t) => { worst = Math.max(worst, t - last); last = t; frames++; if (running) requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    const t0 = performance.now();
    const calls = [];
    for (let i = 0; i < ${FLOOD}; i++) calls.push(shell.core.invoke('kavel_score', { side: 'rojo', points: 1, action: 'punio' }).catch(() => null));
    Promise.all(calls).then(() => setTimeout(() => {
      running = false;
      done({ worstFrameGapMs: Math.round(worst), frames, totalMs: Math.round(performance.now() - t0),
             shown: (document.getElementById('pts-rojo') || {}).textContent });
    }, 300));
  `);
  console.log('10000 scoring commands queued at once:', JSON.stringify(flood));
} finally {
  await app.stop();
}
