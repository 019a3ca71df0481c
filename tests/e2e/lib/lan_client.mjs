// A WebSocket client of the LAN hub for the end-to-end tests.
import WebSocket from 'ws';
import { scaled } from '../../support/deadline.mjs';

// A WebSocket client that keeps what it receives; `refused` holds the status of a refused upgrade.
// `localAddress` binds the client to one of this machine's addresses.
export function connect(url, origin, localAddress) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url, { ...(origin ? { origin } : {}), ...(localAddress ? { localAddress } : {}) });
    const client = {
      ws, messages: [], waiters: [],
      send: (m) => ws.send(JSON.stringify(m)),
      // The next message (from those not yet taken) that passes `pred`.
      take(pred, timeoutMs = 10000) {
        return new Promise((res, rej) => {
          const i = client.messages.findIndex(pred);
          if (i >= 0) { res(client.messages.splice(i, 1)[0]); return; }
          const w = { pred, res };
          client.waiters.push(w);
          setTimeout(() => {
            client.waiters = client.waiters.filter((x) => x !== w);
            rej(new Error('sin mensaje a tiempo'));
          }, scaled(timeoutMs)).unref();
        });
      },
      close: () => ws.close(),
    };
    ws.on('message', (data, binary) => {
      if (binary) return;
      const m = JSON.parse(String(data));
      const w = client.waiters.find((x) => x.pred(m));
      if (w) { client.waiters = client.waiters.filter((x) => x !== w); w.res(m); } else client.messages.push(m);
    });
    ws.on('open', () => resolve(client));
    ws.on('unexpected-response', (_req, res) => resolve({ refused: res.statusCode }));
    ws.on('error', reject);
  });
}

export const type = (t) => (m) => m && m.comandoAccion === t;

// The running program's server info, once its LAN server listens.
export function lanServerInfo(app) {
  return app.waitFor(async () => {
    const r = await app.invoke('kavel_server_info', {});
    const v = r.ok ? (typeof r.value === 'string' ? JSON.parse(r.value) : r.value) : null;
    return v && v.listening ? v : null;
  }, 10000, 'el servidor LAN de este programa (¿puerto tomado por otro?)');
}

// Fills the phone weigh-in form (a Chromium page) with one athlete, sends it and waits for
// the console's acknowledgement.
export async function sendPhoneWeighIn(form, { name = 'Ana Paz', club = 'Halcones' } = {}) {
  await form.waitForFunction(() => document.getElementById('ws-status').textContent === 'PC CONECTADA · ENVÍO DIRECTO DISPONIBLE', null, { timeout: scaled(10000) });
  await form.fill('#mw-name', name);
  await form.fill('#mw-club', club);
  await form.selectOption('#mw-sex', 'F');
  await form.fill('#mw-birth', '2000-04-02');
  await form.fill('#mw-weight', '45.4');
  await form.click('#mw-send');
  await form.waitForFunction(() => document.getElementById('mw-message').textContent === '✓ Recibido por la PC. El operador puede aceptarlo o revisarlo.', null, { timeout: scaled(10000) });
}

// A Chromium pad on `link` serving judge `judge`, acknowledged; its sockets kept reachable
// (`window.__padSockets`) so that a test can cut them.
export async function openPad(browser, link, judge, withinMs = 15000) {
  const pad = await browser.newPage({ viewport: { width: 390, height: 780 } });
  await pad.addInitScript(() => {
    const Real = window.WebSocket;
    window.__padSockets = [];
    window.WebSocket = function (url) { const s = new Real(url); window.__padSockets.push(s); return s; };
    window.WebSocket.prototype = Real.prototype;
  });
  await pad.goto(link);
  await pad.click(judge === 0 ? '#btn-juez-1' : '#btn-juez-2');
  const ack = judge === 0 ? 'JUEZ 1 ASIGNADO EN PC · ONLINE' : 'JUEZ 2 ASIGNADO EN PC · ONLINE';
  await pad.waitForFunction((t) => document.getElementById('estado-conexion').textContent === t, ack, { timeout: scaled(withinMs) })
    .catch(async (e) => { throw new Error(`${link}: ${await pad.textContent('#estado-conexion')} (${e.message})`); });
  return pad;
}
