// The history's EXPORTAR JSON (the first after the start and a second one) and IMPORTAR JSON
// of an archive of 100 matches (19 MB) keep the window thread free: a kavel_get_state sent
// from the public window every 10 ms answers and the public window's counter goes on
// meanwhile. The bench bench/history/import_export.mjs does the same with 1 000 matches.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { exportHistory, filledProfile, giveFileText, importHistory, openWatched } from './lib/history_files.mjs';

const MATCHES = 100;
// Far under the seconds the window thread was held before, with room for a loaded machine
// (stretched for the load at the moment of the check). The export never carries the archive
// through the window thread, so its bound is the tighter one.
const HELD_MS = { export: 150, again: 150, import: 250 }, FRAME_GAP_MS = 500;

test('exportar e importar el historial sin detener la ventana', { timeout: scaled(240000) }, async () => {
  const w = await openWatched(filledProfile(MATCHES, 300));
  try {
    await w.app.waitFor(async () => (await w.app.driver.executeScript('return window.KavelHistorial.rows().length')) === MATCHES, 60000, 'la lista');
    const out = await exportHistory(w);
    const file = JSON.parse(fs.readFileSync(out.value, 'utf8'));
    assert.equal(file.product, 'KAVEL DORUN');
    assert.equal(file.matches.length, MATCHES);
    assert.equal(file.matches[0].audit.length, 300);
    console.log(`# export: ${out.ms} ms, ${JSON.stringify(out.seen)}`);
    const again = await exportHistory(w);
    assert.notEqual(again.value, out.value);
    assert.equal(fs.readFileSync(again.value, 'utf8').replace(/"exportedAt": "[^"]*"/, ''),
      fs.readFileSync(out.value, 'utf8').replace(/"exportedAt": "[^"]*"/, ''), 'the same archive exports the same file');
    console.log(`# export again: ${again.ms} ms, ${JSON.stringify(again.seen)}`);

    // Emptied, then the file imported back through the page.
    for (const row of file.matches) assert.ok((await w.app.invoke('kavel_history_delete', { matchId: row.matchId })).ok);
    await giveFileText(w, out.value);
    const back = await importHistory(w);
    console.log(`# import: ${back.ms} ms, ${JSON.stringify(back.seen)}`);
    assert.equal(back.value.message, `Combates importados: ${MATCHES}.`);
    assert.equal(back.value.listed, MATCHES);
    const rows = (await w.app.invoke('kavel_history_list', {})).value;
    assert.deepEqual(rows.map((r) => r.matchId).sort(), file.matches.map((r) => r.matchId).sort());
    assert.equal(rows[0].audit.length, 300);

    for (const [step, r] of [['export', out], ['again', again], ['import', back]]) {
      assert.ok(r.seen.getState.n > 0, `${step}: no kavel_get_state answered meanwhile`);
      assert.ok(r.seen.getState.maxMs < scaled(HELD_MS[step]), `${step}: the window thread was held ${r.seen.getState.maxMs} ms`);
      assert.ok(r.seen.longestFrameGapMs < scaled(FRAME_GAP_MS), `${step}: the public window stopped ${r.seen.longestFrameGapMs} ms`);
    }
  } finally {
    await w.app.stop();
  }
});
