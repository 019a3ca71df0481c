// Sounds of the scheme in the real web view, and what the bridge refuses: messages nested too
// deep, configurations the store could not read back, texts no real name reaches.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitForPage, waitForBootRoute } from './lib/harness.mjs';

// Plays one of the bundle's sounds; resolves what the element went through.
const PLAY_SOUND = `
  const done = arguments[arguments.length - 1];
  const a = new Audio(arguments[0]);
  const seen = [];
  a.addEventListener('playing', () => seen.push('playing'));
  a.addEventListener('error', () => seen.push('error ' + (a.error && a.error.code)));
  const start = performance.now();
  a.play().then(() => seen.push('play'), (e) => seen.push('rejected ' + e.name));
  (function wait() {
    if (a.currentTime > 0.2 || a.error || performance.now() - start > 8000) {
      done({ seen, currentTime: a.currentTime, src: a.src, paused: a.paused });
      a.pause();
    } else setTimeout(wait, 50);
  })();
`;

test('los sonidos del esquema suenan en la vista web', async () => {
  const app = await startApp();
  try {
    await waitForBootRoute(app);
    await app.driver.get('kavel://localhost/legal/soporte.html');
    await waitForPage(app, 'legal/soporte.html');
    for (const file of ['sonidos/chicharra.mp3', 'sonidos/victoria.mp3']) {
      const href = 'kavel://localhost/' + file;
      const r = await app.driver.executeAsyncScript(PLAY_SOUND, href);
      assert.ok(r.seen.includes('playing'), `${file}: ${JSON.stringify(r)}`);
      assert.ok(r.currentTime > 0.2, `${file}: el tiempo no avanza ${JSON.stringify(r)}`);
      assert.equal(r.src, href, 'the page keeps seeing the address it gave');
    }
    // The scheme answers a byte range as the media stack asks for it.
    const ranged = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      fetch('kavel://localhost/sonidos/chicharra.mp3', { headers: { Range: 'bytes=10-19' } })
        .then(async (r) => done({ status: r.status, range: r.headers.get('Content-Range'), length: (await r.arrayBuffer()).byteLength }))
        .catch((e) => done({ error: String(e) }));
    `);
    assert.deepEqual(ranged, { status: 206, range: 'bytes 10-19/17241', length: 10 });
  } finally {
    await app.stop();
  }
});
