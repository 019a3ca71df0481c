// Strangers on the LAN cannot slow the judges, in a network namespace of test addresses:
// 1 500 keyless sockets from two addresses, each within its rate, while two paired Chromium
// pads vote every 3 s; a paired client sending a scoreboard state; the weigh-in key and a
// renewal of the keys; a pad whose socket is cut. One program for all of it. Then, on another,
// WebKit's own browser (iPhones' engine) as a pad and as a form of a console whose pads and
// forms are all taken: each says so.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { chromium } from 'playwright-core';
import { startApp, makeProfile, sleep, openWebKitPage } from './lib/harness.mjs';
import { openPreparedFight, pageText, backendState, startClockByCommand, stopApp } from './lib/combat_flow.mjs';
import { connect, type, lanServerInfo, openPad } from './lib/lan_client.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';

const CHROMIUM = process.env.KAVEL_CHROMIUM || '/usr/bin/chromium';
const LAN = '10.0.0.5';          // the PC's LAN address: the scoreboard and pad J1 come from it
const PHONE_2 = '172.16.0.7';    // pad J2's device (after 10.0.0.5 among the PC's links)
const STRANGERS = ['100.64.0.2', '100.64.0.3'];  // raw clients: outside the private ranges, never among the PC's links
const OTHER = '100.64.0.8';      // raw clients with keys
const SOCKETS = 1500;
const range = (n, f) => Array.from({ length: n }, (_, i) => f(i));
const PAD_HOLDERS = range(16, (i) => `100.64.6.${i + 1}`);   // the pads' places in all, one an address
const FORM_HOLDERS = range(32, (i) => `100.64.7.${i + 1}`);  // the forms' places in all
const WEBKIT_PAD = '192.168.30.1';
const WEBKIT_FORM = '192.168.30.2';

inOwnNetwork(import.meta.url, [LAN, PHONE_2, OTHER, ...STRANGERS, ...PAD_HOLDERS, ...FORM_HOLDERS, WEBKIT_PAD, WEBKIT_FORM], defineTests);

const onHost = (link, host) => { const u = new URL(link); u.hostname = host; return u.toString(); };

// Keyless sockets opened as fast as the machine takes them, half from each address, each
// greeting every 2 s (its own rate well within the hub's 5 a second).
function flood(port) {
  const sockets = [];
  const counts = { opened: 0, closed: 0 };
  const hello = (i) => JSON.stringify({ comandoAccion: 'CLIENT_HELLO', role: 'public_display', clientInstanceId: `extrano-${i}`, page: '/vista-publico.html', deviceName: 'x'.repeat(40) });
  for (let i = 0; i < SOCKETS; i++) {
    const ws = new WebSocket(`ws://${LAN}:${port}/ws`, { localAddress: STRANGERS[i % 2] });
    let timer = null;
    ws.on('open', () => {
      counts.opened += 1;
      ws.send(hello(i));
      timer = setInterval(() => { if (ws.readyState === 1) ws.send(hello(i)); }, 2000);
    });
    ws.on('message', () => {});
    ws.on('error', () => {});
    ws.on('close', () => { counts.closed += 1; clearInterval(timer); });
    sockets.push(ws);
  }
  return { counts, stop: () => sockets.forEach((ws) => ws.terminate()) };
}

function defineTests() {
  test('extraños de la LAN no frenan a los jueces; un móvil solo hace de móvil; claves por rol y renovables', { timeout: scaled(300000) }, async () => {
    const app = await startApp({ profile: makeProfile() });
    const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
    const clients = [];
    let strangers = null;
    const t0 = Date.now();
    try {
      await openPreparedFight(app);
      const info = await lanServerInfo(app);
      const tv = await browser.newPage({ viewport: { width: 1280, height: 720 } });
      await tv.goto(`http://${LAN}:${info.port}/vista-publico.html`);
      await tv.waitForFunction(() => document.getElementById('pub-pts-rojo').textContent === '0', null, { timeout: scaled(10000) });
      const pad1 = await openPad(browser, onHost(info.mobileUrl, LAN), 0);
      const pad2 = await openPad(browser, onHost(info.mobileUrl, PHONE_2), 1);
      await startClockByCommand(app);

      // A second tab of pad J1's device is refused as a judge and says why.
      const tab = await browser.newPage({ viewport: { width: 390, height: 780 } });
      await tab.goto(onHost(info.mobileUrl, LAN));
      await tab.click('#btn-juez-2');
      await tab.waitForFunction(() => document.getElementById('estado-conexion').textContent === 'OTRO MANDO DE ESTE EQUIPO YA ES JUEZ · UNO POR EQUIPO', null, { timeout: scaled(10000) });
      await tab.close();

      // The flood, then the judges vote every 3 s.
      strangers = flood(info.port);
      await sleep(2000);
      const paused = [];
      let sampling = true;
      const sampler = (async () => {
        while (sampling) {
          const s = await backendState(app);
          if (!s.running || s.safetyPauseReason) paused.push(s.safetyPauseReason || 'parado');
          await sleep(400);
        }
      })();
      const lags = [];
      for (let round = 1; round <= 5; round++) {
        await app.driver.executeScript(`
          const el = document.querySelector('#pts-azul'); window.__kavelChangedAt = null;
          new MutationObserver((_, o) => { window.__kavelChangedAt = Date.now(); o.disconnect(); }).observe(el, { childList: true, characterData: true, subtree: true });`);
        const sent = Date.now();
        await Promise.all([pad1.click('[data-bando="azul"][data-puntos="1"]'), pad2.click('[data-bando="azul"][data-puntos="1"]')]);
        await tv.waitForFunction((n) => document.getElementById('pub-pts-azul').textContent === String(n), round, { timeout: scaled(10000) });
        const tvMs = Date.now() - sent;
        const consoleAt = await app.waitFor(() => app.driver.executeScript('return window.__kavelChangedAt'), 10000, 'el punto en la consola');
        lags.push([consoleAt - sent, tvMs]);
        await sleep(Math.max(0, 3000 - (Date.now() - sent)));
      }
      sampling = false;
      await sampler;
      console.log(`# ${SOCKETS} sockets (${strangers.counts.opened} abiertos, ${strangers.counts.closed} cerrados por el hub): consola/marcador ms ${JSON.stringify(lags)}`);
      // The door holds 32 waiting connections an address: of a burst of 750, at least those.
      assert.ok(strangers.counts.opened >= 2 * 32, `${strangers.counts.opened} sockets abiertos`);
      for (const [c, t] of lags) {
        assert.ok(c < 1000, `voto a la consola en ${c} ms`);
        assert.ok(t < 1000, `punto en el marcador en ${t} ms`);
      }
      assert.deepEqual(paused, [], 'el reloj nunca se pausa');
      assert.equal((await backendState(app)).azul.score, 5);
      strangers.stop();
      strangers = null;

      // A paired raw client sends a scoreboard state: nothing changes, the board follows the engine.
      const judgeKey = new URL(info.mobileUrl).hash.slice(3);
      const weighKey = new URL(info.weighInUrl).hash.slice(3);
      assert.notEqual(judgeKey, weighKey);
      const fake = await connect(`ws://${LAN}:${info.port}/ws?k=${judgeKey}`, null, OTHER);
      clients.push(fake);
      const state = await backendState(app);
      fake.send({ comandoAccion: 'ESTADO_COMBATE_PUBLICO', nativeMatchId: state.matchId, nativeCore: true, sequence: 1e12, updatedUtc: new Date().toISOString(),
        ptsRojo: 0, ptsAzul: 50, fltRojo: 0, fltAzul: 0, cronometro: '00:01', roundActual: 1, nombreRojo: 'FALSO', nombreAzul: 'FALSO' });
      // A phone's requests reach this PC's windows only: no echo to wait for.
      await sleep(scaled(1000));
      assert.equal(await tv.textContent('#pub-pts-azul'), '5');
      assert.equal((await app.invoke('kavel_score', { side: 'rojo', points: 2, action: 'peto' })).ok, true);
      await tv.waitForFunction(() => document.getElementById('pub-pts-rojo').textContent === '2', null, { timeout: scaled(5000) });
      assert.equal(await tv.textContent('#pub-pts-azul'), '5');

      // The weigh-in link's key cannot announce a judge.
      const form = await connect(`ws://${LAN}:${info.port}/ws?k=${weighKey}`, null, OTHER);
      clients.push(form);
      form.send({ comandoAccion: 'CLIENT_HELLO', role: 'judge_mobile', judgeIndex: 0, clientInstanceId: 'pesaje-como-juez' });
      await sleep(scaled(1000));
      assert.deepEqual(form.messages.filter((m) => type('MOBILE_JUDGE_ACK')(m) && m.clientInstanceId === 'pesaje-como-juez'), []);

      // A renewal: the old keys' sessions end at once, silent as they are; the new QR pairs.
      const closed = new Promise((res) => fake.ws.once('close', res));
      const renewed = await app.invoke('kavel_renew_pairing_keys', {});
      assert.equal(renewed.ok, true, renewed.error);
      const fresh = await lanServerInfo(app);
      assert.notEqual(new URL(fresh.mobileUrl).hash, `#k=${judgeKey}`);
      assert.notEqual(new URL(fresh.weighInUrl).hash, `#k=${weighKey}`);
      await closed;
      const stale = await connect(`ws://${LAN}:${info.port}/ws?k=${judgeKey}`, null, OTHER);
      clients.push(stale);
      assert.equal((await stale.take(type('SERVER_WELCOME'))).paired, false);
      await pad1.waitForFunction(() => document.getElementById('estado-conexion').textContent === 'MANDO SIN EMPAREJAR · ABRÍ EL QR DE LA PC', null, { timeout: scaled(10000) });
      await pad1.click('[data-bando="rojo"][data-puntos="3"]');
      assert.equal(await pad1.textContent('#pulso-envio'), 'VOTO NO ENVIADO · MANDO SIN EMPAREJAR');
      await pad2.close();
      const padNew = await openPad(browser, onHost(fresh.mobileUrl, PHONE_2), 1);

      // Its socket cut, the pad flashes a refusal, not a vote.
      await padNew.evaluate(() => window.__padSockets.at(-1).close());
      await padNew.waitForFunction(() => document.getElementById('estado-conexion').textContent === 'RECONECTANDO / CANAL LOCAL', null, { timeout: scaled(5000) });
      await padNew.click('[data-bando="rojo"][data-puntos="3"]');
      assert.equal(await padNew.textContent('#pulso-envio'), 'VOTO NO ENVIADO · SIN CONEXIÓN CON LA PC');
      const flash = await padNew.evaluate(() => { const r = document.getElementById('pulso-envio').getBoundingClientRect(); return [r.left, r.right, window.innerWidth]; });
      assert.ok(flash[0] >= 0 && flash[1] <= flash[2], `el aviso a 390 px: ${JSON.stringify(flash)}`);
      assert.equal(await pageText(app, '#pts-rojo'), '2');
      console.log(`# duración ${Date.now() - t0} ms`);
    } finally {
      if (strangers) strangers.stop();
      for (const c of clients) c.close();
      await browser.close().catch(() => {});
      await stopApp(app);
    }
  });

  test('en WebKit, un mando y un formulario de una PC llena dicen que está llena', { timeout: scaled(180000) }, async () => {
    const app = await startApp({ profile: makeProfile() });
    const holders = [];
    const pages = [];
    try {
      const info = await lanServerInfo(app);
      const key = (link) => new URL(link).hash.slice(3);
      for (const [addresses, link] of [[PAD_HOLDERS, info.mobileUrl], [FORM_HOLDERS, info.weighInUrl]])
        for (const from of addresses) {
          const c = await connect(`ws://${LAN}:${info.port}/ws?k=${key(link)}`, null, from);
          holders.push(c);
          assert.equal((await c.take(type('SERVER_WELCOME'))).paired, true, from);
        }
      const pad = await openWebKitPage(onHost(info.mobileUrl, WEBKIT_PAD));
      pages.push(pad);
      await pad.waitText('#estado-conexion', 'MANDOS COMPLETOS EN LA PC · REINTENTANDO');
      const form = await openWebKitPage(onHost(info.weighInUrl, WEBKIT_FORM));
      pages.push(form);
      await form.waitText('#ws-status', 'FORMULARIOS COMPLETOS EN LA PC · REINTENTANDO · LOS DATOS QUEDAN EN ESTE CELULAR');
      // A place freed, the form gets in at its next attempt.
      holders.at(-1).close();
      await form.waitText('#ws-status', 'PC CONECTADA · ENVÍO DIRECTO DISPONIBLE');
    } finally {
      for (const p of pages) await p.stop();
      for (const c of holders) c.close();
      await stopApp(app);
    }
  });
}
