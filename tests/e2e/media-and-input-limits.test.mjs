// Sounds of the scheme in the real web view, and what the bridge refuses: messages nested too
// deep, configurations the store could not read back, texts no real name reaches.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import { startApp, waitForPage, waitForBootRoute } from './lib/harness.mjs';

// A static page of the bundle, so the boot page's routing does not move the page under the test.
async function toStaticPage(app) {
  await waitForBootRoute(app);
  await app.driver.get('kavel://localhost/legal/soporte.html');
  await waitForPage(app, 'legal/soporte.html');
}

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
    await toStaticPage(app);
    for (const file of ['sonidos/chicharra.mp3', 'sonidos/victoria.mp3']) {
      const href = 'kavel://localhost/' + file;
      const r = await app.driver.executeAsyncScript(PLAY_SOUND, href);
      assert.ok(r.seen.includes('playing'), `${file}: ${JSON.stringify(r)}`);
      assert.ok(r.currentTime > 0.2, `${file}: el tiempo no avanza ${JSON.stringify(r)}`);
      assert.equal(r.src, href, 'the page keeps seeing the address it gave');
    }
    // A pause while the bytes are still on their way keeps the sound from starting.
    const paused = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const a = new Audio('kavel://localhost/sonidos/victoria.mp3?otra');
      let outcome = 'pending';
      a.play().then(() => { outcome = 'played'; }, (e) => { outcome = e.name; });
      a.pause();
      setTimeout(() => done({ outcome, paused: a.paused, currentTime: a.currentTime }), 1500);
    `);
    assert.deepEqual(paused, { outcome: 'AbortError', paused: true, currentTime: 0 });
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

// A page that goes away while its sounds are still opening: the web view goes on answering
// (WebKit's blob pipeline hung the page here, now and then, on a reload or a navigation).
test('recargar la página mientras sus sonidos se abren no la cuelga', { timeout: scaled(240000) }, async () => {
  const app = await startApp();
  try {
    await toStaticPage(app);
    for (let i = 0; i < 30; i++) {
      await app.driver.executeScript(`
        for (let k = 0; k < 6; k++) {
          const a = new Audio('kavel://localhost/sonidos/' + (k % 2 ? 'victoria' : 'chicharra') + '.mp3');
          a.volume = 0;
          a.play().catch(() => {});
        }`);
      await new Promise((r) => setTimeout(r, (i * 37) % 250));
      await app.driver.navigate().refresh();
      await waitForPage(app, 'legal/soporte.html');
    }
  } finally {
    await app.stop();
  }
});

const TOO_DEEP = 'Mensaje del puente de órdenes rechazado: anida listas u objetos a más de 128 niveles.';

// Calls a command from the page with arguments the page builds itself (too deep or too large
// to travel through WebDriver); `build` is the body of a function returning the arguments.
function invokeBuilt(app, cmd, build) {
  return app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = (new Function(arguments[1]))();
    window.__KAVEL_SHELL__.core.invoke(arguments[0], args).then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, error: String(e) }));
  `, cmd, build);
}

const nested = (levels) => `let c = {}; for (let i = 1; i < ${levels}; i++) c = { a: c }; return c;`;

test('mensajes y argumentos desmedidos: errores claros y el programa sigue igual', async () => {
  const app = await startApp();
  try {
    await toStaticPage(app);
    const before = (await app.invoke('kavel_get_state')).value;

    // 150 000 levels straight into the message handler.
    const deep = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const n = 150000;
      const text = '{"cmd":"kavel_get_state","args":{"x":' + '['.repeat(n) + ']'.repeat(n) + '}}';
      window.webkit.messageHandlers.kavel.postMessage(text).then((r) => done(JSON.parse(r)), (e) => done({ thrown: String(e) }));
    `);
    assert.deepEqual(deep, { ok: false, error: TOO_DEEP });

    const cases = [
      ['kavel_new_match', `return { config: (() => { ${nested(130)} })() };`, TOO_DEEP],
      ['kavel_bootstrap_match', `return { config: (() => { ${nested(126)} })() };`,
        'invalid args `config` for command `kavel_bootstrap_match`: recursion limit exceeded: nested more than 125 levels deep'],
      ['kavel_bootstrap_match', `return { config: { activeMatch: { nombreRojo: 'x'.repeat(4000000), nombreAzul: 'Eva' } } };`,
        'invalid args `config` for command `kavel_bootstrap_match`: invalid length 4000000 at `activeMatch.nombreRojo`, expected a text of at most 200 characters'],
      ['kavel_score', `return { side: 'rojo', points: 1, action: 't'.repeat(1000000) };`,
        'invalid args `action` for command `kavel_score`: invalid length 1000000, expected a text of at most 200 characters'],
    ];
    for (const [cmd, build, error] of cases) {
      const r = await invokeBuilt(app, cmd, build);
      assert.equal(r.ok, false, cmd);
      assert.ok(r.error.startsWith(error), `${cmd}: ${r.error}`);
    }

    const after = await app.invoke('kavel_get_state');
    assert.equal(after.ok, true);
    assert.equal(after.value.matchId, before.matchId);
    assert.equal(after.value.sequence, before.sequence);
  } finally {
    await app.stop();
  }
});

test('solo las ventanas de los permisos usan el puente; la página de combate recorta sus textos y suena', async () => {
  const app = await startApp();
  try {
    await waitForBootRoute(app);
    const main = await app.driver.getWindowHandle();
    for (const label of ['tv', 'public-display']) {
      assert.equal((await app.invoke('kavel_open_window', { label, url: 'legal/soporte.html' })).ok, true);
    }
    const byLabel = {};
    for (const h of await app.driver.getAllWindowHandles()) {
      if (h === main) continue;
      await app.driver.switchTo().window(h);
      await waitForPage(app, 'legal/soporte.html');
      // The window's own label is what the backend answers for it.
      const status = await app.invoke('kavel_get_window_mode');
      byLabel[status.ok ? 'public-display' : 'tv'] = status;
    }
    assert.equal(byLabel['public-display'].ok, true);
    assert.equal(byLabel.tv.error, 'La ventana "tv" no tiene permiso para usar el puente de órdenes (kavel_get_window_mode).');
    await app.driver.switchTo().window(main);
    assert.equal((await app.invoke('kavel_get_state')).ok, true);
    for (const label of ['tv', 'public-display']) await app.invoke('kavel_close_window', { label });

    // A fight record with a name beyond the bound still starts its match, with the name cut.
    await toStaticPage(app);
    await app.driver.executeScript(`
      const record = { matchId: 'combate_libre_1', keyLlave: 'libre', nombreRojo: 'Ñ'.repeat(5000), nombreAzul: 'Eva Sol',
        clubRojo: 'Club '.repeat(100), tiempoRound: 60, tiempoDescanso: 30, sistema: 'best3', mandosActivos: 1, coincidenciasRequeridas: 1 };
      sessionStorage.setItem('kavel_active_match_rules', JSON.stringify(record));
      sessionStorage.setItem('orlem_active_match_rules', JSON.stringify(record));`);
    await app.driver.get('kavel://localhost/combate.html');
    await waitForPage(app, 'combate.html');
    let state = null;
    await app.waitFor(async () => {
      state = (await app.invoke('kavel_get_state')).value;
      return state && state.rojo.name.length > 0 && state.azul.name === 'Eva Sol';
    }, 15000, 'el combate del registro');
    assert.equal(state.rojo.name, 'Ñ'.repeat(200));
    assert.equal(state.sourceContext.nombreRojo, 'Ñ'.repeat(200));
    assert.ok(state.rojo.club.length <= 200);
    // The combat page's own gong plays, without a click first.
    const gong = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.kavelReproducirAudioLocal('chicharra').then(done, (e) => done(String(e)));
    `);
    assert.equal(gong, true);
  } finally {
    await app.stop();
  }
});
