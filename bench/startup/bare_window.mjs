// The bare WebKitGTK window (build/bench/startup/kavel_bare_webkit_window) as the yardstick of
// the start-up, memory and clock-CPU rows. Run under Xvfb (xvfb-run -a node ...): time to the
// window shown, Rss and Pss of its process tree 5 s after, then with a clock text changed ten
// times a second the CPU of the tree over 30 s (KAVEL_CPU_SECONDS).
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { CLK_TCK, processTree, cpuTicks, treeMemory, loadAverage as load } from '../lib/processes.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const binary = process.env.KAVEL_BARE_BINARY || path.join(root, 'build/bench/startup/kavel_bare_webkit_window');
const SECONDS = Number(process.env.KAVEL_CPU_SECONDS || 30);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function shown() {
  try { return execFileSync('xwininfo', ['-root', '-tree']).toString().includes('"BARE WEBKIT"'); } catch { return false; }
}

async function run(args) {
  const t0 = Date.now();
  const child = spawn(binary, args, { stdio: 'ignore' });
  try {
    while (!shown()) {
      if (child.exitCode !== null) throw new Error('the bare window ended before it was shown');
      await sleep(5);
    }
    const startMs = Date.now() - t0;
    await sleep(5000);
    const pids = processTree(child.pid);
    const memory = treeMemory(child.pid);
    let cpu = null;
    if (args.includes('--clock')) {
      const sum = () => pids.reduce((a, p) => a + cpuTicks(p), 0);
      const c0 = sum(), w0 = Date.now();
      await sleep(SECONDS * 1000);
      cpu = Math.round(((sum() - c0) / CLK_TCK / ((Date.now() - w0) / 1000)) * 1000) / 10;
    }
    return { startMs, memory, cpu };
  } finally {
    child.kill();
  }
}

const line = await run([]);
console.log(`bare window, one line of HTML (load ${load()}): shown in ${line.startMs} ms; MiB ${JSON.stringify(line.memory)}`);
const clock = await run(['--clock']);
console.log(`bare window, clock text changed ten times a second (load ${load()}): CPU of its processes over ${SECONDS} s ${clock.cpu} % of one core`);
