// What the public window adds to resident memory, with the real program under Xvfb (run
// through xvfb-run): Rss and Pss of the program and of its web processes with the main
// window only, then 5 s after the public window "public-display" opened.
import fs from 'node:fs';
import { startApp, waitForBootRoute, sleep } from '../../tests/e2e/lib/harness.mjs';
import { openPublicWindow } from '../../tests/e2e/lib/combat_flow.mjs';
import { processTree } from '../lib/processes.mjs';

function rollup(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kb = (k) => Number((new RegExp(`^${k}:\\s+(\\d+)`, 'm').exec(text) || [])[1] || 0);
    return { rss: kb('Rss'), pss: kb('Pss') };
  } catch { return { rss: 0, pss: 0 }; }
}
function measure(program) {
  const pids = processTree(program);
  const all = pids.map(rollup);
  const mib = (kb) => Math.round(kb / 102.4) / 10;
  return {
    processes: pids.length,
    program: { rss: mib(all[0].rss), pss: mib(all[0].pss) },
    all: { rss: mib(all.reduce((a, r) => a + r.rss, 0)), pss: mib(all.reduce((a, r) => a + r.pss, 0)) },
  };
}

const app = await startApp();
try {
  await waitForBootRoute(app);
  await sleep(5000);
  const before = measure(app.pid());
  await openPublicWindow(app);
  await sleep(5000);
  const after = measure(app.pid());
  console.log('main window only (MiB):', JSON.stringify(before));
  console.log('with the public window (MiB):', JSON.stringify(after));
  console.log(`the public window adds: program Rss ${Math.round((after.program.rss - before.program.rss) * 10) / 10} MiB, whole tree Pss ${Math.round((after.all.pss - before.all.pss) * 10) / 10} MiB`);
} finally {
  await app.stop();
}
