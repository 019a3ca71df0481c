// The LAN server end to end: phones on loopback announce judge presence and vote; paired
// votes reach the match, unpaired or foreign ones change nothing; a taken port leaves the
// program running without the LAN.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startApp, waitForBridge, sleep } from './lib/harness.mjs';
import { connect, type } from './lib/lan_client.mjs';

const LAN = 'http://127.0.0.1:5500';
const WS = 'ws://127.0.0.1:5500/ws';

async function ok(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  assert.ok(r.ok, `${cmd}: ${r.error}`);
  return r.value;
}

const hello = (judge, id) => ({ comandoAccion: 'CLIENT_HELLO', role: 'judge_mobile', judgeIndex: judge, clientInstanceId: id,
  page: '/mando-mobile.html', deviceName: 'prueba' });
let sent = 0;
const vote = (judge, tipo = 'peto', cantidad = 2) => ({ comandoAccion: 'VOTO_MOBILE', juez: judge, bando: 'rojo', cantidad, tipo,
  __kavelMsgId: `mobile_${Date.now()}_${judge}_${++sent}`, __source: 'KAVEL_PAD' });

// Holds a port on loopback (a program of an earlier test may still be letting it go).
async function takePort(port) {
  for (let tries = 0; ; tries++) {
    const server = net.createServer();
    try {
      await new Promise((res, rej) => { server.once('error', rej); server.listen(port, '127.0.0.1', res); });
      return server;
    } catch (e) {
      if (tries >= 50) throw e;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

async function score(app) {
  return (await ok(app, 'kavel_get_state')).rojo.score;
}

test('teléfonos emparejados votan; los no emparejados y los ajenos no cambian nada', { timeout: scaled(180000) }, async () => {
  const app = await startApp();
  const clients = [];
  try {
    await waitForBridge(app);
    await app.record('kavel:match-state');
    const info = await app.waitFor(async () => {
      const i = await ok(app, 'kavel_server_info');
      return i.listening ? i : null;
    }, 10000, 'el servidor LAN');
    assert.equal(info.port, 5500);
    const key = new URL(info.mobileUrl).hash.replace('#k=', '');
    assert.match(key, /^[A-Za-z0-9_-]{13}$/);
    const weighKey = new URL(info.weighInUrl).hash.replace('#k=', '');
    assert.match(weighKey, /^[A-Za-z0-9_-]{13}$/);
    assert.notEqual(weighKey, key, 'one key per role');
    const page = await fetch(`${LAN}/index.html`);
    assert.equal(page.status, 200);
    assert.equal(page.headers.get('content-type'), 'text/html');

    const fresh = await ok(app, 'kavel_new_match', { config: { nombreRojo: 'Ana' } });
    const phoneOrigin = 'http://127.0.0.1:5500';
    const j1 = await connect(`${WS}?k=${key}`, phoneOrigin);
    const j2 = await connect(`${WS}?k=${key}`, phoneOrigin);
    const stranger = await connect(WS, phoneOrigin);
    clients.push(j1, j2, stranger);
    for (const c of [j1, j2, stranger]) await c.take(type('SERVER_WELCOME'));
    j1.send(hello(0, 'pad-j1'));
    j2.send(hello(1, 'pad-j2'));
    await j1.take((m) => type('MOBILE_JUDGE_ACK')(m) && m.clientInstanceId === 'pad-j1');
    await j2.take((m) => type('MOBILE_JUDGE_ACK')(m) && m.clientInstanceId === 'pad-j2');
    await ok(app, 'kavel_toggle_timer');

    // A page of another site is refused at the door, key or not.
    const foreign = await connect(`${WS}?k=${key}`, 'https://evil.example');
    assert.equal(foreign.refused, 403);
    // An unpaired client: its presence and requests reach this PC's windows only and its votes
    // are dropped.
    stranger.send(hello(0, 'intruso-1'));
    stranger.send(hello(1, 'intruso-2'));
    stranger.send(vote(0));
    stranger.send(vote(1));
    await sleep(scaled(1000));
    assert.equal(stranger.messages.filter(type('MOBILE_JUDGE_ACK')).filter((m) => m.clientInstanceId.startsWith('intruso')).length, 0);
    assert.equal(await score(app), 0);

    // The paired judges agree: the point reaches the desktop page.
    j1.send(vote(0));
    j2.send(vote(1));
    await app.waitFor(async () => {
      const states = (await app.recorded('kavel:match-state')).map((e) => e.payload);
      return states.some((s) => s.matchId === fresh.matchId && s.rojo.score === 2);
    }, 10000, 'el punto en kavel:match-state');
    const shown = await stranger.take((m) => type('ESTADO_COMBATE_PUBLICO')(m) && m.ptsRojo === 2);
    assert.equal(shown.nativeMatchId, fresh.matchId);
    assert.equal(await score(app), 2);

    // Both judges agree on votes whose points are not their technique's: refused at the hub.
    // The well-formed turning head kick behind them counts 6.
    for (const [tipo, cantidad] of [['punio', 6], ['casco', 1], ['peto', 3], ['cascogiro', 6]]) {
      j1.send(vote(0, tipo, cantidad));
      j2.send(vote(1, tipo, cantidad));
    }
    await app.waitFor(async () => (await score(app)) >= 8, 10000, 'el giro a la cabeza');
    const after = await ok(app, 'kavel_get_state');
    assert.equal(after.rojo.score, 8);
    assert.deepEqual([after.rojo.breakdown.punio, after.rojo.breakdown.casco, after.rojo.breakdown.peto, after.rojo.breakdown.cascogiro],
      [0, 0, 1, 1]);
  } finally {
    for (const c of clients) c.close();
    await app.stop();
  }
});

test('con el puerto 5500 ocupado el programa sigue sin la LAN', { timeout: scaled(120000) }, async () => {
  const squatter = await takePort(5500);
  const app = await startApp();
  try {
    await waitForBridge(app);
    const info = await ok(app, 'kavel_server_info');
    assert.equal(info.listening, false);
    assert.equal(info.clientCount, 0);
    const fresh = await ok(app, 'kavel_new_match', { config: {} });
    assert.equal(fresh.sequence, 0);
    assert.equal((await ok(app, 'kavel_toggle_timer')).running, true);
  } finally {
    await app.stop();
    await new Promise((res) => squatter.close(res));
  }
});
