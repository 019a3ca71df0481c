// What the public window adds to resident memory, with the real program under Xvfb (run
// through xvfb-run): Rss and Pss of the program and of its web processes with the main
// window only, then 5 s after the public window "public-display" opened.
import { startApp, waitForBootRoute, sleep } from '../../tests/e2e/lib/harness.mjs';
import { openPublicWindow } from '../../tests/e2e/lib/combat_flow.mjs';
import { treeMemory as measure, loadAverage } from '../lib/processes.mjs';

const app = await startApp();
try {
  await waitForBootRoute(app);
  await sleep(5000);
  const before = measure(app.pid());
  await openPublicWindow(app);
  await sleep(5000);
  const after = measure(app.pid());
  console.log(`load average ${loadAverage()}`);
  console.log('main window only (MiB):', JSON.stringify(before));
  console.log('with the public window (MiB):', JSON.stringify(after));
  console.log(`the public window adds: program Rss ${Math.round((after.program.rss - before.program.rss) * 10) / 10} MiB, whole tree Pss ${Math.round((after.all.pss - before.all.pss) * 10) / 10} MiB`);
} finally {
  await app.stop();
}
