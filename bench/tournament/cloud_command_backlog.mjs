// A control command made while the main PC works through a page of 2 100 service commands,
// against the same command alone, in one run: the page under jsdom, the event service's local
// stand-in over HTTP on 127.0.0.1. Prints the time until the command is applied on the page
// and until its answer reaches the service, with the ratio to the command alone.
import os from 'node:os';
import { performance } from 'node:perf_hooks';
import { cloudTorneo, standinBackend, athleteOf } from '../../tests/web/cloud_fixture.mjs';
import { startMultiTatamiService } from '../../tests/multi_tatami_standin/standin.mjs';

const BACKLOG = Number(process.env.KAVEL_BENCH_BACKLOG || 2100);

async function run(backlog) {
  const svc = await startMultiTatamiService({ https: false });
  try {
    const b = await standinBackend(svc);
    const page = await cloudTorneo(b);
    for (let i = 0; i < backlog; i++) svc.controlCommand(b.code, 'REQUEST_SYNC', { n: i });
    const polling = page.window.KavelCloud.pollControlCommands();
    await page.settle();
    const t0 = performance.now();
    const { seq } = svc.controlCommand(b.code, 'SET_STATUS', { competitorId: 'atleta_2', status: 'AUSENTE' });
    let applied = null;
    let answered = null;
    let poll = polling;
    while (answered === null) {
      await page.tick(50);
      if (applied === null && athleteOf(page, 'atleta_2').estadoEvento === 'AUSENTE') applied = performance.now() - t0;
      if (b.logged()[seq - 1].result) answered = performance.now() - t0;
      // the page's own pace: the next poll once the last has ended
      await Promise.race([poll.then(() => { poll = page.window.KavelCloud.pollControlCommands(); }), Promise.resolve()]);
    }
    page.close();
    return { applied, answered };
  } finally {
    await svc.close();
  }
}

await run(0);
const alone = await run(0);
const behind = await run(BACKLOG);
const f = (v) => v.toFixed(0);
console.log(`comando solo: aplicado ${f(alone.applied)} ms, respondido ${f(alone.answered)} ms`);
console.log(`tras ${BACKLOG} comandos: aplicado ${f(behind.applied)} ms (×${(behind.applied / alone.applied).toFixed(1)}), ` +
  `respondido ${f(behind.answered)} ms (×${(behind.answered / alone.answered).toFixed(1)}) · carga ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
process.exit(0);
