// The bare WebKitGTK window (build/bench/startup/kavel_bare_webkit_window) the benches compare
// the program with: started, waited for until shown under Xvfb, measured, then ended.
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { CLK_TCK, processTree, cpuTicks, treeMemory } from './processes.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const bareBinary = process.env.KAVEL_BARE_BINARY || path.join(root, 'build/bench/startup/kavel_bare_webkit_window');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function shown() {
  try { return execFileSync('xwininfo', ['-root', '-tree']).toString().includes('"BARE WEBKIT"'); } catch { return false; }
}

// Time to the window shown, the memory of its tree 5 s after and, with --clock, the CPU of
// its tree over `seconds` (% of one core).
export async function runBareWindow(args, seconds) {
  const t0 = Date.now();
  const child = spawn(bareBinary, args, { stdio: 'ignore' });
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
      await sleep(seconds * 1000);
      cpu = Math.round(((sum() - c0) / CLK_TCK / ((Date.now() - w0) / 1000)) * 1000) / 10;
    }
    return { startMs, memory, cpu };
  } finally {
    child.kill();
  }
}
