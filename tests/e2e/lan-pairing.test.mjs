// Pairing on the LAN end to end, in a network namespace with a second loopback address
// (10.0.0.5) that plays a machine of the LAN: a client from there with the desktop's Origin
// and no key changes nothing, while the desktop pages on 127.0.0.1 work; the phone links of
// the lobby, the setup dock and the tournament page, read from their QR images, pair.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';
import { startApp, makeProfile, waitForPage, waitForBootRoute, sleep } from './lib/harness.mjs';
import { openPreparedFight, pageText, backendState, startClockByCommand, stopApp } from './lib/combat_flow.mjs';
import { connect, type, lanServerInfo, sendPhoneWeighIn } from './lib/lan_client.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';

const jsQR = createRequire(import.meta.url)('jsqr');
const CHROMIUM = process.env.KAVEL_CHROMIUM || '/usr/bin/chromium';
const FOREIGN = '10.0.0.5';
const SECOND_PHONE = '172.16.0.6';  // one judge slot per address: the second pad is another device (listed after 10.0.0.5)
const DESK_ORIGIN = 'kavel://localhost';

inOwnNetwork(import.meta.url, [FOREIGN, SECOND_PHONE], defineTests, 900000);

async function toPage(app, name) {
  await app.driver.get('kavel://localhost/' + name);
  await waitForPage(app, name.split('?')[0]);
  await app.waitFor(() => app.driver.executeScript('return document.documentElement.dataset.kavelUxReady === "1"'), 10000, `la capa UX de ${name}`);
}

// The text of the QR drawn in the box matched by css: its SVG squares painted into pixels
// and read by jsQR (the page's link text plays no part).
async function readQr(app, css) {
  const svg = await app.waitFor(() => app.driver.executeScript(`
    const s = document.querySelector(arguments[0] + ' svg');
    return s ? { size: Number(s.getAttribute('width')), d: s.querySelector('path').getAttribute('d') } : null;`, css), 10000, `el QR de ${css}`);
  const n = svg.size;
  const pixels = new Uint8ClampedArray(n * n * 4).fill(255);
  for (const [, x, y, s] of svg.d.matchAll(/M(\d+) (\d+)h(\d+)v\d+h-\d+z/g)) {
    for (let row = Number(y); row < Number(y) + Number(s); row++)
      for (let col = Number(x); col < Number(x) + Number(s); col++) pixels.fill(0, (row * n + col) * 4, (row * n + col) * 4 + 3);
  }
  const read = jsQR(pixels, n, n, { inversionAttempts: 'dontInvert' });
  assert.ok(read, `sin lectura del QR de ${css}`);
  return read.data;
}

// A time on the page's clock when the element's text next changes.
const watchText = (app, css) => app.driver.executeScript(`
  const el = document.querySelector(arguments[0]);
  window.__kavelChangedAt = null;
  new MutationObserver((_, o) => { window.__kavelChangedAt = Date.now(); o.disconnect(); }).observe(el, { childList: true, characterData: true, subtree: true });`, css);
const changedAt = (app) => app.waitFor(() => app.driver.executeScript('return window.__kavelChangedAt'), 10000, 'el cambio en la consola');

function defineTests() {
  test('desde otra dirección, el origen del escritorio sin clave no cambia nada; el escritorio sigue', { timeout: scaled(300000) }, async () => {
    const app = await startApp({ profile: makeProfile() });
    const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
    const clients = [];
    try {
      await openPreparedFight(app);
      const info = await lanServerInfo(app);
      assert.ok(info.hosts.includes(FOREIGN), JSON.stringify(info.hosts));
      const state = await backendState(app);
      await startClockByCommand(app);

      const tv = await browser.newPage({ viewport: { width: 1280, height: 720 } });
      await tv.goto(`http://${FOREIGN}:${info.port}/vista-publico.html`);
      await tv.waitForFunction(() => document.getElementById('pub-pts-rojo').textContent === '0', null, { timeout: scaled(10000) });

      const stranger = await connect(`ws://${FOREIGN}:${info.port}/ws`, DESK_ORIGIN, FOREIGN);
      const desk = await connect(`ws://127.0.0.1:${info.port}/ws`, DESK_ORIGIN);
      clients.push(stranger, desk);
      assert.equal((await stranger.take(type('SERVER_WELCOME'))).paired, false);
      assert.equal((await desk.take(type('SERVER_WELCOME'))).paired, true);

      const hello = (judge, id) => ({ comandoAccion: 'CLIENT_HELLO', role: 'judge_mobile', judgeIndex: judge, clientInstanceId: id });
      const vote = (judge) => ({ comandoAccion: 'VOTO_MOBILE', juez: judge, bando: 'rojo', cantidad: 2, tipo: 'peto', __kavelMsgId: `mobile_${Date.now()}_${judge}` });
      stranger.send(hello(0, 'intruso-j1'));
      stranger.send(hello(1, 'intruso-j2'));
      stranger.send(vote(0));
      stranger.send(vote(1));
      stranger.send({ comandoAccion: 'ESTADO_COMBATE_PUBLICO', nativeMatchId: state.matchId, sequence: 1e12, updatedUtc: '2099-01-01T00:00:00.000Z',
        ptsRojo: 0, ptsAzul: 99, fltRojo: 0, fltAzul: 0, cronometro: '00:01', roundActual: 1, nombreRojo: 'FALSO', nombreAzul: 'FALSO' });
      for (let i = 0; i < 600; i++) stranger.send({ comandoAccion: 'PESAJE_MOBILE', requestId: `falso-${i}`, nombre: 'FALSO' });
      // Frames are handled in order: once a later request comes back, all of the above was.
      await sleep(1500);
      stranger.send({ comandoAccion: 'PUBLIC_STATE_REQUEST', clientInstanceId: 'intruso-fin' });
      await desk.take((m) => type('PUBLIC_STATE_REQUEST')(m) && m.clientInstanceId === 'intruso-fin');
      await sleep(500);
      assert.deepEqual(desk.messages.filter((m) => type('MOBILE_JUDGE_ACK')(m) || type('PESAJE_RECIBIDO')(m) || (type('ESTADO_COMBATE_PUBLICO')(m) && m.ptsAzul === 99)), []);
      const after = await backendState(app);
      assert.deepEqual([after.rojo.score, after.azul.score], [0, 0]);
      assert.equal(await tv.textContent('#pub-pts-azul'), '0');
      const queue = await app.driver.executeScript("return localStorage.getItem('kavel_v15_mobile_weighin_queue') || '[]'");
      assert.ok(!queue.includes('falso-'), queue.slice(0, 200));

      // The console on this PC scores, and the scoreboard follows it.
      assert.equal((await app.invoke('kavel_score', { side: 'rojo', points: 3, action: 'casco' })).ok, true);
      await tv.waitForFunction(() => document.getElementById('pub-pts-rojo').textContent === '3', null, { timeout: scaled(10000) });
      await app.waitFor(async () => (await pageText(app, '#pts-rojo')) === '3', 5000, 'el punto en la consola');

      // A flood of 20 000 hellos from there: the next point still reaches the console and
      // the scoreboard within a second.
      const flood = [];
      for (let i = 0; i < 20000; i++) flood.push(JSON.stringify({ comandoAccion: 'CLIENT_HELLO', role: 'screen', clientInstanceId: `inundacion-${i}`, page: '/x', deviceName: 'x'.repeat(40) }));
      for (const m of flood) stranger.ws.send(m);
      await watchText(app, '#pts-azul');
      const t0 = Date.now();
      assert.equal((await app.invoke('kavel_score', { side: 'azul', points: 1, action: 'punio' })).ok, true);
      await tv.waitForFunction(() => document.getElementById('pub-pts-azul').textContent === '1', null, { timeout: scaled(10000) });
      const tvMs = Date.now() - t0;
      const consoleMs = (await changedAt(app)) - t0;
      console.log(`# después de 20 000 hellos: consola ${consoleMs} ms, marcador Chromium ${tvMs} ms`);
      assert.ok(consoleMs < 1000, `consola ${consoleMs} ms`);
      assert.ok(tvMs < 1000, `marcador ${tvMs} ms`);
    } finally {
      for (const c of clients) c.close();
      await browser.close().catch(() => {});
      await stopApp(app);
    }
  });

  test('los QR del lobby, del dock y del torneo emparejan mandos y el pesaje', { timeout: scaled(300000) }, async () => {
    const app = await startApp({ profile: makeProfile() });
    const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
    try {
      const route = await waitForBootRoute(app);
      if (route.startsWith('legal.html')) assert.equal((await app.invoke('kavel_accept_legal', {})).ok, true);
      const info = await lanServerInfo(app);
      const key = new URL(info.mobileUrl).hash;
      assert.match(key, /^#k=[A-Za-z0-9_-]{13}$/);

      // The lobby's pad dialog: its QR opens a pad that pairs as J2.
      await toPage(app, 'index.html');
      await app.driver.executeScript("localStorage.setItem('kavel_v15_onboarding_done', '1'); document.getElementById('kavel-v15-welcome')?.remove(); window.KavelV15.openMobileControllerQr()");
      const lobbyLink = await readQr(app, '#kavel-v15-pad-qr [data-v15-qr]');
      assert.equal(lobbyLink, `http://${FOREIGN}:${info.port}/mando-mobile.html${key}`);
      const padJ2 = await browser.newPage({ viewport: { width: 390, height: 780 } });
      await padJ2.goto(lobbyLink);
      await padJ2.waitForFunction(() => document.getElementById('estado-conexion').textContent === 'JUEZ 2 ASIGNADO EN PC · ONLINE', null, { timeout: scaled(10000) });

      // The setup dock's button: the same dialog, read again; that pad serves J1.
      await toPage(app, 'setup.html?modo=libre');
      await app.waitFor(() => app.driver.executeScript("return [...document.querySelectorAll('#kavel-v15-dock button')].some(b => b.textContent === '📱 QR MANDO')"), 8000, 'el dock del setup');
      await app.driver.executeScript("[...document.querySelectorAll('#kavel-v15-dock button')].find(b => b.textContent === '📱 QR MANDO').click()");
      const dockLink = await readQr(app, '#kavel-v15-pad-qr [data-v15-qr]');
      assert.equal(dockLink, lobbyLink);
      const padJ1 = await browser.newPage({ viewport: { width: 390, height: 780 } });
      await padJ1.goto(dockLink.replace(FOREIGN, SECOND_PHONE));
      await padJ1.click('#btn-juez-1');
      await padJ1.waitForFunction(() => document.getElementById('estado-conexion').textContent === 'JUEZ 1 ASIGNADO EN PC · ONLINE', null, { timeout: scaled(10000) });

      // Both phones agree on a point of the prepared fight.
      await openPreparedFight(app);
      await startClockByCommand(app);
      await padJ1.click('[data-bando="azul"][data-puntos="3"]');
      await padJ2.click('[data-bando="azul"][data-puntos="3"]');
      await app.waitFor(async () => (await backendState(app)).azul.score === 3, 5000, 'el punto de los dos mandos');
      assert.equal(await padJ2.textContent('#pulso-envio'), 'AZUL +3 / J2 / RED');

      // The tournament page's weigh-in QR: the form's record is acknowledged.
      await toPage(app, 'torneo.html');
      await app.driver.executeScript("document.getElementById('kavel-v15-phone')?.scrollIntoView()");
      const weighLink = await readQr(app, '#kavel-v15-phone [data-v15-qr]');
      assert.equal(weighLink, `http://${FOREIGN}:${info.port}/pesaje-mobile.html${new URL(info.weighInUrl).hash}`);
      assert.notEqual(new URL(info.weighInUrl).hash, key);
      const form = await browser.newPage({ viewport: { width: 390, height: 900 } });
      await form.goto(weighLink);
      await sendPhoneWeighIn(form);
    } finally {
      await browser.close().catch(() => {});
      await stopApp(app);
    }
  });
}
