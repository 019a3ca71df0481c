// A crowd on the venue network, in a network namespace of test addresses: strangers on 48
// addresses each holding its 32 HTTP connections busy, while another device loads pages,
// pads come back with their key and two paired pads vote; then 256 viewers that follow the
// state, 100 newcomers and a churn of new sessions. One program for all of it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import http from 'node:http';
import WebSocket from 'ws';
import { chromium } from 'playwright-core';
import { startApp, makeProfile, sleep } from './lib/harness.mjs';
import { openPreparedFight, backendState, startClockByCommand, stopApp } from './lib/combat_flow.mjs';
import { connect, type, lanServerInfo, openPad } from './lib/lan_client.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { scaled } from '../support/deadline.mjs';

const CHROMIUM = process.env.KAVEL_CHROMIUM || '/usr/bin/chromium';
const LAN = '10.0.0.5';        // the PC's LAN address; pad J1 and the scoreboard come from it
const PAD_2 = '172.16.0.7';    // pad J2's device
const DEVICE = '100.64.2.1';   // another device: page loads and keyed upgrades
const range = (n, f) => Array.from({ length: n }, (_, i) => f(i));
const STRANGERS = range(48, (i) => `100.64.1.${i + 1}`);
const VIEWERS = range(8, (i) => `100.64.3.${i + 1}`);      // 32 viewers each
const NEWCOMERS = range(100, (i) => `100.64.4.${i + 1}`);
const CHURN = range(50, (i) => `100.64.5.${i + 1}`);
const FULL_REASON = 'Pantallas completas en esta PC: intente más tarde';

inOwnNetwork(import.meta.url, [LAN, PAD_2, DEVICE, ...STRANGERS, ...VIEWERS, ...NEWCOMERS, ...CHURN], defineTests);

const onHost = (link, host) => { const u = new URL(link); u.hostname = host; return u.toString(); };

// 32 keep-alive connections an address, a tiny GET on each every 0.5 s; a closed one is opened again.
function httpStrangers(port) {
  const counts = { answers: 0, closed: 0 };
  let on = true;
  const sockets = new Set();
  const open = (from) => {
    if (!on) return;
    const s = net.connect({ host: LAN, port, localAddress: from });
    sockets.add(s);
    const timer = setInterval(() => s.write('GET /x HTTP/1.1\r\nHost: x\r\n\r\n'), 500);
    s.on('connect', () => s.write('GET /x HTTP/1.1\r\nHost: x\r\n\r\n'));
    s.on('data', (d) => { counts.answers += (String(d).match(/HTTP\/1\.1 /g) || []).length; });
    s.on('error', () => {});
    s.on('close', () => { clearInterval(timer); sockets.delete(s); counts.closed += 1; setTimeout(() => open(from), 1000); });
  };
  for (const from of STRANGERS) for (let i = 0; i < 32; i++) open(from);
  return { counts, stop: () => { on = false; for (const s of sockets) s.destroy(); } };
}

// One page from `from` on a connection of its own: true when it came whole with status 200.
function pageLoad(port, from, path) {
  return new Promise((resolve) => {
    const req = http.get({ host: LAN, port, path, localAddress: from, agent: false, timeout: 10000 }, (res) => {
      let n = 0;
      res.on('data', (d) => { n += d.length; });
      res.on('end', () => resolve(res.statusCode === 200 && n > 1000));
      res.on('error', () => resolve(false));
    });
    req.on('timeout', () => { req.destroy(); resolve(false); });
    req.on('error', () => resolve(false));
  });
}

// A keyless viewer that follows the state: reads all, greets every 3 s; `closedBy` says whether the server closed it.
function viewer(port, from, id) {
  return new Promise((resolve) => {
    const ws = new WebSocket(`ws://${LAN}:${port}/ws`, { localAddress: from });
    const v = { ws, welcomed: false, states: 0, serverClosed: null, ending: false };
    let timer = null;
    ws.on('message', (data) => {
      const m = JSON.parse(String(data));
      if (m.comandoAccion === 'SERVER_WELCOME') { v.welcomed = true; resolve(v); }
      if (m.comandoAccion === 'ESTADO_COMBATE_PUBLICO') v.states += 1;
    });
    ws.on('open', () => {
      const hello = () => ws.send(JSON.stringify({ comandoAccion: 'CLIENT_HELLO', role: 'public_display', clientInstanceId: id, page: '/vista-publico.html' }));
      hello();
      timer = setInterval(hello, 3000);
    });
    ws.on('close', (code, reason) => { clearInterval(timer); if (!v.ending) v.serverClosed = { code, reason: String(reason) }; resolve(v); });
    ws.on('error', () => {});
  });
}

function defineTests() {
  test('una multitud en la red: nadie deja afuera a otro equipo ni a los jueces; los espectadores no se cortan y al que no entra se le dice', { timeout: scaled(400000) }, async () => {
    const app = await startApp({ profile: makeProfile() });
    const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
    let strangers = null;
    const viewers = [];
    try {
      await openPreparedFight(app);
      const info = await lanServerInfo(app);
      const key = new URL(info.mobileUrl).hash.slice(3);

      // Strangers on 48 addresses at their HTTP bound, more than the server holds in all.
      strangers = httpStrangers(info.port);
      await app.waitFor(() => strangers.counts.answers > 48 * 32 && strangers.counts.closed > 0, 30000, 'los extraños en su cota');
      let pages = 0, upgrades = 0;
      for (let i = 0; i < 20; i++) pages += await pageLoad(info.port, DEVICE, '/mando-mobile.html');
      for (let i = 0; i < 20; i++) {
        const c = await connect(`ws://${LAN}:${info.port}/ws?k=${key}`, null, DEVICE).catch(() => null);
        if (c && !c.refused && (await c.take(type('SERVER_WELCOME'), 10000).catch(() => ({}))).paired === true) upgrades += 1;
        if (c && c.close) c.close();
      }
      const pad1 = await openPad(browser, onHost(info.mobileUrl, LAN), 0);
      const pad2 = await openPad(browser, onHost(info.mobileUrl, PAD_2), 1);
      await startClockByCommand(app);
      const lags = [];
      for (let round = 1; round <= 6; round++) {
        await app.driver.executeScript(`
          const el = document.querySelector('#pts-azul'); window.__kavelChangedAt = null;
          new MutationObserver((_, o) => { window.__kavelChangedAt = Date.now(); o.disconnect(); }).observe(el, { childList: true, characterData: true, subtree: true });`);
        const sent = Date.now();
        await Promise.all([pad1.click('[data-bando="azul"][data-puntos="1"]'), pad2.click('[data-bando="azul"][data-puntos="1"]')]);
        const at = await app.waitFor(() => app.driver.executeScript('return window.__kavelChangedAt'), 10000, 'el punto en la consola');
        lags.push(at - sent);
        await sleep(Math.max(0, 1500 - (Date.now() - sent)));
      }
      console.log(`# 48 direcciones × 32: ${strangers.counts.answers} respuestas, ${strangers.counts.closed} cierres; páginas ${pages}/20, llaves ${upgrades}/20; voto → consola ms ${JSON.stringify(lags)}`);
      assert.ok(pages >= 19, `${pages} de 20 páginas`);
      assert.ok(upgrades >= 19, `${upgrades} de 20 mandos con su clave`);
      for (const ms of lags) assert.ok(ms < 1000, `voto a la consola en ${ms} ms`);
      assert.equal((await backendState(app)).azul.score, 6);
      strangers.stop();
      strangers = null;
      await pad1.close();
      await pad2.close();

      // 256 viewers that follow the state fill the console; newcomers are told, nobody is cut.
      for (const [a, from] of VIEWERS.entries())
        viewers.push(...await Promise.all(range(32, (i) => viewer(info.port, from, `espectador-${a}-${i}`))));
      assert.equal(viewers.filter((v) => v.welcomed).length, 256);
      const refusals = await Promise.all(NEWCOMERS.map((from, i) => viewer(info.port, from, `nuevo-${i}`)));
      let churned = 0, churnTold = 0;
      let churning = true;
      const churn = (async () => {
        while (churning) {
          const batch = await Promise.all(CHURN.map((from, i) => viewer(info.port, from, `ronda-${i}`)));
          churned += batch.length;
          churnTold += batch.filter((v) => v.serverClosed && v.serverClosed.code === 1013).length;
          for (const v of batch) if (v.welcomed) { v.ending = true; v.ws.close(); }
          await sleep(200);
        }
      })();
      const tv = await browser.newPage({ viewport: { width: 1280, height: 720 } });
      await tv.goto(`http://${LAN}:${info.port}/vista-publico.html`);
      await tv.waitForFunction(() => (document.getElementById('pub-enlace') || {}).textContent === (window.KAVEL_PUBLIC_LINK_TEXTS.fullTitle + window.KAVEL_PUBLIC_LINK_TEXTS.fullBody), null, { timeout: scaled(15000) });
      await sleep(Math.max(0, 30000 - 2000));
      churning = false;
      await churn;
      // Each still follows: the next point reaches every one.
      const before = viewers.map((v) => v.states);
      assert.equal((await app.invoke('kavel_score', { side: 'rojo', points: 2, action: 'peto' })).ok, true);
      await app.waitFor(() => viewers.every((v, i) => v.states > before[i]), 15000, 'el punto en cada espectador').catch(() => {});
      const stale = viewers.filter((v, i) => v.states <= before[i]);
      const cut = viewers.filter((v) => v.serverClosed);
      console.log(`# 256 espectadores: ${cut.length} cortados, ${stale.length} sin el punto; ${refusals.length} nuevos, ${churned} en la ronda (${churnTold} avisados)`);
      assert.equal(cut.length, 0, `cortados: ${JSON.stringify(cut.slice(0, 3).map((v) => v.serverClosed))}`);
      assert.equal(stale.length, 0, 'cada espectador sigue el estado');
      for (const r of refusals) assert.deepEqual(r.serverClosed, { code: 1013, reason: FULL_REASON });
      assert.ok(churned >= 500, `${churned} sesiones nuevas`);
      assert.equal(churnTold, churned);
      assert.equal(await tv.isVisible('#pub-enlace'), true);
    } finally {
      if (strangers) strangers.stop();
      for (const v of viewers) { v.ending = true; v.ws.terminate(); }
      await browser.close().catch(() => {});
      await stopApp(app);
    }
  });
}
