// The history's EXPORTAR JSON and IMPORTAR JSON with the real program under Xvfb (run through
// xvfb-run, in a network namespace of its own): an archive of 1 000 decided matches of 300
// audit events each is exported from the history page, the file imported into a fresh
// profile and exported again there (the first profile exports twice: the first export after
// the start and a later one), while the public window changes a counter at every frame
// and sends a kavel_get_state every 10 ms. Prints each step's time, the slowest kavel_get_state
// (how long the window thread was held), the public window's longest frame gap, the progress
// line's texts and the load average.
// KAVEL_BENCH_MATCHES (1000) and KAVEL_BENCH_EVENTS (300) choose the archive.
import fs from 'node:fs';
import os from 'node:os';
import { makeProfile } from '../../tests/e2e/lib/harness.mjs';
import { exportHistory, filledProfile, giveFileText, importHistory, openWatched } from '../../tests/e2e/lib/history_files.mjs';

const MATCHES = Number(process.env.KAVEL_BENCH_MATCHES || 1000);
const EVENTS = Number(process.env.KAVEL_BENCH_EVENTS || 300);
const load = () => os.loadavg().map((x) => x.toFixed(1)).join(' ');

// The local time of day, as the window thread's sampler prints it.
const clock = (ms) => new Date(ms).toTimeString().slice(0, 8) + '.' + String(ms % 1000).padStart(3, '0');

function report(step, r, extra = {}) {
  console.log(`${step} [load ${load()}]: ${r.ms} ms (${clock(r.at)}–${clock(r.at + r.ms)}); kavel_get_state from the public window ${JSON.stringify(r.seen.getState)}; ` +
    `public window ${r.seen.frames} frames, longest gap ${r.seen.longestFrameGapMs} ms, ${r.seen.gapsOver100} over 100 ms; ` +
    `progress ${JSON.stringify(r.progress)} ${Object.keys(extra).length ? JSON.stringify(extra) : ''}`);
}

let file;
{
  const w = await openWatched(filledProfile(MATCHES, EVENTS));
  try {
    await w.app.waitFor(async () => (await w.app.driver.executeScript('return window.KavelHistorial.rows().length')) === MATCHES, 120000, 'la lista');
    const r = await exportHistory(w);
    file = r.value;
    report(`export of ${MATCHES} archived matches, the first after the start`, r, { mb: +(fs.statSync(file).size / 1e6).toFixed(1) });
    const again = await exportHistory(w);
    report(`export of ${MATCHES} archived matches again`, again, { mb: +(fs.statSync(again.value).size / 1e6).toFixed(1) });
  } finally {
    await w.app.stop();
  }
}
{
  const w = await openWatched(makeProfile());
  try {
    await giveFileText(w, file);
    const r = await importHistory(w);
    report(`import of the ${MATCHES} matches into a fresh profile`, r, r.value);
    if (r.value.listed !== MATCHES) throw new Error(`the history lists ${r.value.listed} matches, not ${MATCHES}`);
    const again = await exportHistory(w);
    report('export of the imported matches', again, { mb: +(fs.statSync(again.value).size / 1e6).toFixed(1) });
  } finally {
    await w.app.stop();
  }
}
