// Phones that load a page as a browser does: the page on one connection, then every file it
// names at once over six keep-alive connections, all from the phone's own address; and a
// crowd of them loading at once.
import http from 'node:http';
import WebSocket from 'ws';

const BROWSER_CONNECTIONS = 6;

// One answer on `agent`: its status and whether its body came whole.
function get(host, port, path, from, agent, timeoutMs) {
  return new Promise((resolve) => {
    const req = http.get({ host, port, path, localAddress: from, agent, timeout: timeoutMs }, (res) => {
      let n = 0;
      res.on('data', (d) => { n += d.length; });
      res.on('end', () => resolve({ path, status: res.statusCode, whole: n === Number(res.headers['content-length']) }));
      res.on('error', (e) => resolve({ path, status: 0, error: e.code || e.message }));
    });
    req.on('timeout', () => req.destroy(new Error('sin respuesta a tiempo')));
    req.on('error', (e) => resolve({ path, status: 0, error: e.code || e.message }));
  });
}

// The page and the files it names (scripts, styles, images; then what its styles name), as
// paths on the server: read once from `from`.
export async function pageFiles(host, port, page, from) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const text = async (path) => new Promise((resolve, reject) => {
    http.get({ host, port, path, localAddress: from, agent }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve(res.statusCode === 200 ? body : ''));
    }).on('error', reject);
  });
  const local = (ref, base) => {
    if (/^(?:[a-z]+:|\/\/|#)/i.test(ref)) return null;
    const u = new URL(ref, `http://x${base}`);
    return u.pathname;
  };
  const files = new Set([page]);
  const html = await text(page);
  for (const [, ref] of html.matchAll(/(?:src|href)="([^"]+)"/g)) { const p = local(ref, page); if (p) files.add(p); }
  for (const css of [...files].filter((p) => p.endsWith('.css'))) {
    for (const [, ref] of (await text(css)).matchAll(/url\(\s*['"]?([^'")]+)['"]?\s*\)/g)) { const p = local(ref, css); if (p) files.add(p); }
  }
  agent.destroy();
  return [...files];
}

// One phone from `from`: the page, then the rest at once over six keep-alive connections.
// Resolves the answers that were not a whole 200, and the time it took.
export async function loadAsBrowser({ host, port, from, files, timeoutMs }) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: BROWSER_CONNECTIONS });
  const t0 = Date.now();
  const [page, ...rest] = files;
  const answers = [await get(host, port, page, from, agent, timeoutMs)];
  answers.push(...await Promise.all(rest.map((p) => get(host, port, p, from, agent, timeoutMs))));
  const ms = Date.now() - t0;
  agent.destroy();
  return { from, ms, lost: answers.filter((a) => a.status !== 200 || !a.whole) };
}

// Every phone of `addresses` at once: each one's result, and the time until the last was done.
export async function crowdLoads({ host, port, addresses, files, timeoutMs }) {
  const t0 = Date.now();
  const phones = await Promise.all(addresses.map((from) => loadAsBrowser({ host, port, from, files, timeoutMs })));
  return { phones, ms: Date.now() - t0 };
}

// `n` test addresses of a /16 of their own, from its .1.1 on.
export function phoneAddresses(prefix, n) {
  return Array.from({ length: n }, (_, i) => `${prefix}.${1 + Math.floor(i / 250)}.${1 + (i % 250)}`);
}

// A keyless viewer of the hub at `host` from `from`, as a board: reads all, greets every 3 s.
// `serverClosed` holds the server's close (code and reason) unless `ending` was set first.
export function boardViewer(host, port, from, id) {
  return new Promise((resolve) => {
    const ws = new WebSocket(`ws://${host}:${port}/ws`, { localAddress: from });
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
