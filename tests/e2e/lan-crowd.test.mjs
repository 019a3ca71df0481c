// A crowd on the venue network, in a network namespace of test addresses. A program whose
// descriptor limit gives strangers 256 viewer places and 256 HTTP connections: strangers on 64
// addresses and on one shared address, each holding its 32 HTTP connections and asking on
// them, reopening each closed one after 100 ms, while another device loads pages, pads come
// back with their key, Chromium pads from new addresses and from the shared one pair and vote
// and two Chromium boards follow; then 256 viewers that follow the state on 8 addresses, 100
// newcomers and a churn of new sessions; then 256 idle viewer sockets of one stranger and
// boards from a new address and this PC. Then a program at this machine's own limit: 300 phones
// on 300 addresses load the board's files as browsers do and follow the state, all at once,
// during a fight, beside Chromium pads and boards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import http from 'node:http';
import WebSocket from 'ws';
import { chromium } from 'playwright-core';
import { startApp, makeProfile, sleep } from './lib/harness.mjs';
import { openPreparedFight, backendState, startClockByCommand, runningWithJudges, stopApp } from './lib/combat_flow.mjs';
import { connect, type, lanServerInfo, openPad } from './lib/lan_client.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { boardViewer, crowdLoads, pageFiles, phoneAddresses } from './lib/phone_crowd.mjs';
import { scaled } from '../support/deadline.mjs';

const CHROMIUM = process.env.KAVEL_CHROMIUM || '/usr/bin/chromium';
const LAN = '10.0.0.5';        // the PC's LAN address; pad J1 and the scoreboard come from it
const PAD_2 = '172.16.0.7';    // pad J2's device
const DEVICE = '100.64.2.1';   // another device: page loads and keyed upgrades
const range = (n, f) => Array.from({ length: n }, (_, i) => f(i));
// Pages in a browser are let open their socket from private addresses only.
const SHARED = '192.168.6.1';  // a stranger and a judge's phone behind one address
const STRANGERS = range(64, (i) => `100.64.1.${i + 1}`);
const PADS = range(10, (i) => `192.168.8.${i + 1}`);
const BOARDS = ['192.168.7.1', '192.168.7.2'];
const IDLE = range(8, (i) => `100.64.9.${i + 1}`);       // one stranger's 256 idle viewer sockets
const LATE_BOARD = '192.168.10.1';
const VIEWERS = range(8, (i) => `100.64.3.${i + 1}`);      // 32 viewers each
const NEWCOMERS = range(100, (i) => `100.64.4.${i + 1}`);
const CHURN = range(50, (i) => `100.64.5.${i + 1}`);
const PHONES = phoneAddresses('100.66', 300);              // spectators' phones, one each
const FULL_REASON = 'Pantallas completas en esta PC: intente más tarde';
// The descriptor limit that gives strangers 256 viewers and 256 HTTP connections.
const SMALL_LIMIT = { KAVEL_NOFILE: '1824' };

inOwnNetwork(import.meta.url, [LAN, PAD_2, DEVICE, SHARED, ...STRANGERS, ...PADS, ...BOARDS, ...VIEWERS, ...NEWCOMERS, ...CHURN, ...IDLE, LATE_BOARD, ...PHONES], defineTests);

const onHost = (link, host) => { const u = new URL(link); u.hostname = host; return u.toString(); };

// 32 keep-alive connections an address, a tiny GET on each every 0.5 s; a closed one is opened again after `reopenMs`.
function httpStrangers(port, reopenMs) {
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
    s.on('close', () => { clearInterval(timer); sockets.delete(s); counts.closed += 1; setTimeout(() => open(from), reopenMs); });
  };
  for (const from of [...STRANGERS, SHARED]) for (let i = 0; i < 32; i++) open(from);
  return { counts, stop: () => { on = false; for (const s of sockets) s.destroy(); } };
}

// One page from `from` on a connection of its own: true when it came whole with status 200,
// else what happened (kept in `pageFailures`).
const pageFailures = [];
function pageLoad(port, from, path) {
  const failed = (why) => { pageFailures.push(why); return false; };
  return new Promise((resolve) => {
    const req = http.get({ host: LAN, port, path, localAddress: from, agent: false, timeout: scaled(10000) }, (res) => {
      let n = 0;
      res.on('data', (d) => { n += d.length; });
      res.on('end', () => resolve(res.statusCode === 200 && n > 1000 ? true : failed(`${res.statusCode}, ${n} B`)));
      res.on('error', (e) => resolve(failed(e.code || e.message)));
    });
    req.on('timeout', () => { req.destroy(); resolve(failed('sin respuesta a tiempo')); });
    req.on('error', (e) => resolve(failed(e.code || e.message)));
  });
}

// A keyless viewer that follows the state (see boardViewer).
const viewer = (port, from, id) => boardViewer(LAN, port, from, id);

// The console's LAN chip text.
const lanChip = (app) => app.driver.executeScript("const el = document.querySelector('#kavel-v15-chip-lan .kavel-v15-chip-text'); return el ? el.textContent : null");
// A scoreboard page from `host` showing azul's `points`: the time it took, or null.
async function boardShows(browser, host, port, points, timeoutMs) {
  const board = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  const t0 = Date.now();
  await board.goto(`http://${host}:${port}/vista-publico.html`);
  const ok = await board.waitForFunction((n) => document.getElementById('pub-pts-azul').textContent === String(n), points, { timeout: timeoutMs }).then(() => true, () => false);
  return { board, ms: ok ? Date.now() - t0 : null };
}
// Chromium pads two at a time (J1 and J2) from each pair of `rounds`: each pairs (the time
// it took kept), both vote and the point reaches the console within `voteBound` and every
// board (azul has `given` points before). Returns each address's { paired, lag, pairMs }, the
// boards that missed a point and azul's points after.
async function padRounds(app, browser, info, rounds, boards, voteBound, given = 0) {
  const outcome = new Map();  // address → { paired, lag, pairMs }
  const unfollowed = [];
  let azul = given;
  for (const pair of rounds) {
    const opened = Date.now();
    const pairMs = [null, null];
    const pads = await Promise.all(pair.map((from, judge) => openPad(browser, onHost(info.mobileUrl, from), judge)
      .then((p) => { pairMs[judge] = Date.now() - opened; return p; })
      .catch((e) => { console.log(`# ${e.message.split('\n')[0]}`); return null; })));
    let lag = null;
    if (pads.every(Boolean)) {
      // The judges changed: the clock runs again once the console has taken the new pads.
      for (let i = 0; i < 3; i++) {
        if (!(await backendState(app)).running) await startClockByCommand(app);
        await sleep(1500);
        if ((await backendState(app)).running) break;
      }
      await app.driver.executeScript(`
        const el = document.querySelector('#pts-azul'); window.__kavelChangedAt = null;
        new MutationObserver((_, o) => { window.__kavelChangedAt = Date.now(); o.disconnect(); }).observe(el, { childList: true, characterData: true, subtree: true });`);
      const sent = Date.now();
      await Promise.all(pads.map((p) => p.click('[data-bando="azul"][data-puntos="1"]')));
      const at = await app.waitFor(() => app.driver.executeScript('return window.__kavelChangedAt'), 10000, 'el punto en la consola').catch(() => null);
      if (!at || at - sent >= voteBound) {
        const st = await backendState(app);
        console.log(`# ${pair}: ${at ? at - sent : '-'} ms; reloj ${st.running}, pausa ${st.safetyPauseReason}, azul ${st.azul.score}`);
      }
      if (at) {
        lag = at - sent;
        azul += 1;
        for (const [i, b] of boards.entries()) {
          const ok = await b.waitForFunction((n) => document.getElementById('pub-pts-azul').textContent === String(n), azul, { timeout: scaled(5000) }).then(() => true, () => false);
          if (!ok) unfollowed.push(`${BOARDS[i]} en el punto ${azul}`);
        }
      }
    }
    pair.forEach((from, i) => outcome.set(from, { paired: !!pads[i], lag, pairMs: pairMs[i] }));
    for (const p of pads) if (p) await p.close();
  }
  return { outcome, unfollowed, azul };
}

function defineTests() {
  test('una multitud en la red: nadie deja afuera a otro equipo ni a los jueces; los espectadores de más ceden su lugar y al que no entra se le dice', { timeout: scaled(500000) }, async () => {
    const app = await startApp({ profile: makeProfile(), env: SMALL_LIMIT });
    const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
    let strangers = null;
    const viewers = [];
    try {
      await openPreparedFight(app);
      const info = await lanServerInfo(app);
      const key = new URL(info.mobileUrl).hash.slice(3);
      // A vote reaches the console within a second on a quiet machine, stretched for a busy one.
      const voteBound = scaled(1000);

      // Strangers on 64 addresses and on the shared one at their HTTP bound, more than the server holds in all.
      strangers = httpStrangers(info.port, 1000);
      await app.waitFor(() => strangers.counts.answers > 65 * 32 && strangers.counts.closed > 0, 30000, 'los extraños en su cota');
      let pages = 0, upgrades = 0;
      for (let i = 0; i < 20; i++) pages += await pageLoad(info.port, DEVICE, '/mando-mobile.html');
      for (let i = 0; i < 20; i++) {
        const c = await connect(`ws://${LAN}:${info.port}/ws?k=${key}`, null, DEVICE).catch(() => null);
        if (c && !c.refused && (await c.take(type('SERVER_WELCOME'), 10000).catch(() => ({}))).paired === true) upgrades += 1;
        if (c && c.close) c.close();
      }
      // Two Chromium boards, then Chromium pads from new addresses two at a time (J1 and J2),
      // then one behind the shared address: each pairs and its vote reaches the console within 1 s.
      const boards = [];
      for (const from of BOARDS) boards.push((await boardShows(browser, from, info.port, 0, scaled(15000))).board);
      await startClockByCommand(app);
      const rounds = [...range(5, (r) => [PADS[2 * r], PADS[2 * r + 1]]), [SHARED, PAD_2]];
      const { outcome, unfollowed, azul } = await padRounds(app, browser, info, rounds, boards, voteBound);
      const good = (from) => outcome.get(from).paired && outcome.get(from).lag !== null && outcome.get(from).lag < voteBound;
      console.log(`# 64 direcciones × 32 y una compartida: ${strangers.counts.answers} respuestas, ${strangers.counts.closed} cierres; páginas ${pages}/20 ${JSON.stringify(pageFailures)}, llaves ${upgrades}/20; mandos nuevos ${PADS.filter(good).length}/10; por mando ${JSON.stringify([...outcome])}`);
      assert.ok(pages >= 19, `${pages} de 20 páginas`);
      assert.ok(upgrades >= 19, `${upgrades} de 20 mandos con su clave`);
      assert.ok(PADS.filter(good).length >= 9, `${PADS.filter(good).length} de 10 mandos emparejados con su voto a tiempo`);
      assert.ok(good(SHARED), `el mando tras la dirección compartida: ${JSON.stringify(outcome.get(SHARED))}`);
      assert.deepEqual(unfollowed, [], 'los marcadores siguen cada punto');
      assert.equal((await backendState(app)).azul.score, azul);
      strangers.stop();
      strangers = null;
      for (const b of boards) await b.close();

      // 256 viewers that follow the state, 32 on each of 8 addresses, fill the console, and its LAN chip says so.
      for (const [a, from] of VIEWERS.entries())
        viewers.push(...await Promise.all(range(32, (i) => viewer(info.port, from, `espectador-${a}-${i}`))));
      assert.equal(viewers.filter((v) => v.welcomed).length, 256);
      // One more from one of those addresses, past its own bound, is told why.
      assert.deepEqual((await viewer(info.port, VIEWERS[0], 'de-mas')).serverClosed, { code: 4013, reason: FULL_REASON });
      const fullChip = `LOCAL :${info.port} · PANTALLAS COMPLETAS`;
      await app.waitFor(async () => (await lanChip(app)) === fullChip, 15000, 'la red local llena en la consola');
      // Newcomers, one on each address, take places of those 8; so does a churn of new sessions.
      const newcomers = await Promise.all(NEWCOMERS.map((from, i) => viewer(info.port, from, `nuevo-${i}`)));
      let churned = 0, churnIn = 0;
      let churning = true;
      const churn = (async () => {
        while (churning) {
          const batch = await Promise.all(CHURN.map((from, i) => viewer(info.port, from, `ronda-${i}`)));
          churned += batch.length;
          churnIn += batch.filter((v) => v.welcomed).length;
          for (const v of batch) if (v.welcomed) { v.ending = true; v.ws.close(); }
          await sleep(200);
        }
      })();
      // A Chromium board from the PC's LAN address, a new one here, gets in too.
      const tv = await boardShows(browser, LAN, info.port, azul, scaled(15000));
      await sleep(Math.max(0, 30000 - 2000));
      churning = false;
      await churn;
      // Each still held follows: the next point reaches every one.
      const held = [...viewers, ...newcomers].filter((v) => !v.serverClosed);
      const before = held.map((v) => v.states);
      assert.equal((await app.invoke('kavel_score', { side: 'rojo', points: 2, action: 'peto' })).ok, true);
      await app.waitFor(() => held.every((v, i) => v.states > before[i]), 15000, 'el punto en cada espectador').catch(() => {});
      const stale = held.filter((v, i) => v.states <= before[i]);
      const cut = viewers.filter((v) => v.serverClosed);
      const left = VIEWERS.map((_, a) => viewers.filter((v, i) => Math.floor(i / 32) === a && !v.serverClosed).length);
      console.log(`# 256 espectadores: ${cut.length} cedieron su lugar (quedan ${JSON.stringify(left)}), ${stale.length} sin el punto; ${newcomers.filter((v) => v.welcomed).length}/${newcomers.length} nuevos dentro, ${churnIn}/${churned} en la ronda; marcador de la PC por la LAN en ${tv.ms} ms`);
      assert.deepEqual(newcomers.filter((v) => !v.welcomed || v.serverClosed).map((v) => v.serverClosed), [], 'cada nuevo entra y nadie lo corta');
      assert.ok(cut.length >= NEWCOMERS.length, `${cut.length} cedieron`);
      // Only the addresses holding the most give way: the 8 stay level, each above one a address.
      assert.ok(Math.max(...left) - Math.min(...left) <= 1, JSON.stringify(left));
      assert.ok(Math.min(...left) >= 1, JSON.stringify(left));
      assert.equal(stale.length, 0, 'cada espectador sigue el estado');
      assert.ok(churned >= 500, `${churned} sesiones nuevas`);
      assert.equal(churnIn, churned);
      assert.ok(tv.ms !== null, 'el marcador entra');
      await tv.board.close();
      for (const v of [...viewers, ...newcomers]) { v.ending = true; v.ws.terminate(); }
      await app.waitFor(async () => (await lanChip(app)) === `LOCAL :${info.port}`, 15000, 'la red local con lugar en la consola');

      // One stranger holds 256 idle viewer sockets: a board from a new address gets in within
      // 15 s, one on this PC is never refused.
      const idle = [];
      for (const from of IDLE)
        idle.push(...await Promise.all(range(32, () => new Promise((resolve) => {
          const ws = new WebSocket(`ws://${LAN}:${info.port}/ws`, { localAddress: from });
          const v = { ws, welcomed: false };
          ws.on('message', (d) => { if (JSON.parse(String(d)).comandoAccion === 'SERVER_WELCOME') { v.welcomed = true; resolve(v); } });
          ws.on('close', () => resolve(v));
          ws.on('error', () => {});
        }))));
      viewers.push(...idle.map((v) => ({ ...v, ending: false })));
      assert.equal(idle.filter((v) => v.welcomed).length, 256);
      await app.waitFor(async () => (await lanChip(app)) === fullChip, 15000, 'la red local llena en la consola');
      const late = await boardShows(browser, LATE_BOARD, info.port, azul, scaled(15000));
      const local = await boardShows(browser, '127.0.0.1', info.port, azul, scaled(15000));
      await sleep(3000);
      const localFull = await local.board.evaluate(() => (document.getElementById('pub-enlace') || { className: '' }).className.includes('pub-enlace-lleno'));
      console.log(`# 256 conexiones ociosas de un extraño: marcador nuevo en ${late.ms} ms, marcador de esta PC en ${local.ms} ms`);
      assert.ok(late.ms !== null && late.ms < 15000, `marcador desde una dirección nueva: ${late.ms} ms`);
      assert.ok(local.ms !== null && !localFull, 'el marcador de esta PC entra');
    } finally {
      if (strangers) strangers.stop();
      for (const v of viewers) { v.ending = true; v.ws.terminate(); }
      await browser.close().catch(() => {});
      await stopApp(app);
    }
  });

  test('300 celulares cargan el marcador a la vez durante un combate: cada archivo llega, los mandos emparejan y puntúan, los marcadores siguen; extraños que reabren no frenan a los mandos', { timeout: scaled(400000) }, async () => {
    const app = await startApp({ profile: makeProfile() });
    const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
    const viewers = [];
    let strangers = null;
    try {
      await openPreparedFight(app);
      const info = await lanServerInfo(app);
      const boards = [];
      for (const from of BOARDS) boards.push((await boardShows(browser, from, info.port, 0, scaled(15000))).board);
      await startClockByCommand(app);
      const files = await pageFiles(LAN, info.port, '/vista-publico.html', DEVICE);
      assert.ok(files.length > 20, JSON.stringify(files));
      // The crowd loads, each phone on its own address, while two Chromium pads pair.
      const opened = Date.now();
      const [crowd, pads] = await Promise.all([
        crowdLoads({ host: LAN, port: info.port, addresses: PHONES, files, timeoutMs: scaled(60000) }),
        Promise.all([PADS[0], PADS[1]].map((from, judge) => openPad(browser, onHost(info.mobileUrl, from), judge)
          .then((p) => ({ p, ms: Date.now() - opened })))),
      ]);
      const lost = crowd.phones.filter((ph) => ph.lost.length);
      const slowest = Math.max(...crowd.phones.map((ph) => ph.ms));
      console.log(`# ${PHONES.length} celulares × ${files.length} archivos en ${crowd.ms} ms (el más lento ${slowest} ms); mandos en ${pads.map((x) => x.ms)} ms; ${lost.length} con pérdidas ${JSON.stringify(lost.slice(0, 3))}`);
      assert.deepEqual(lost, [], 'cada archivo de cada celular, 200 y entero');
      // Each phone's board follows the state: every one let in.
      viewers.push(...await Promise.all(PHONES.map((from, i) => viewer(info.port, from, `celular-${i}`))));
      assert.deepEqual(viewers.filter((v) => !v.welcomed || v.serverClosed).map((v) => v.serverClosed), [], 'cada celular entra como pantalla');
      await runningWithJudges(app);
      const before = viewers.map((v) => v.states);
      await Promise.all(pads.map(({ p }) => p.click('[data-bando="azul"][data-puntos="1"]')));
      await app.waitFor(async () => (await backendState(app)).azul.score === 1, 10000, 'el punto de los mandos en la consola')
        .catch(async (e) => { const st = await backendState(app); throw new Error(`${e.message}: running ${st.running}, pausa ${st.safetyPauseReason ?? 'ninguna'}, azul ${st.azul.score}`); });
      for (const b of boards) await b.waitForFunction(() => document.getElementById('pub-pts-azul').textContent === '1', null, { timeout: scaled(10000) });
      await app.waitFor(() => viewers.every((v, i) => v.states > before[i]), 15000, 'el punto en cada celular').catch(() => {});
      assert.deepEqual(viewers.filter((v, i) => v.states <= before[i]).length, 0, 'cada celular recibe el estado');
      for (const { p } of pads) await p.close();

      // Strangers on 64 addresses and the shared one at their share, reopening each closed
      // connection after 100 ms, hold a small part of this console: new pads pair within 8 s
      // (stretched for a busy machine) and their votes reach the console within 1 s.
      strangers = httpStrangers(info.port, 100);
      await app.waitFor(() => strangers.counts.answers > 65 * 32, 30000, 'los extraños en su cota');
      const voteBound = scaled(1000);
      const rounds = range(5, (r) => [PADS[2 * r], PADS[2 * r + 1]]);
      const { outcome, unfollowed } = await padRounds(app, browser, info, rounds, boards, voteBound, 1);
      const good = (from) => outcome.get(from).paired && outcome.get(from).pairMs < scaled(8000) && outcome.get(from).lag !== null && outcome.get(from).lag < voteBound;
      console.log(`# extraños que reabren a los 100 ms: ${strangers.counts.answers} respuestas, ${strangers.counts.closed} cierres; mandos ${PADS.filter(good).length}/10; ${JSON.stringify([...outcome])}`);
      assert.ok(PADS.filter(good).length >= 9, `${PADS.filter(good).length} de 10 mandos emparejados en 8 s con su voto a tiempo`);
      assert.deepEqual(unfollowed, [], 'los marcadores siguen cada punto');
      for (const b of boards) await b.close();
    } finally {
      if (strangers) strangers.stop();
      for (const v of viewers) { v.ending = true; v.ws.terminate(); }
      await browser.close().catch(() => {});
      await stopApp(app);
    }
  });
}
