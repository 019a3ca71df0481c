// 200 WebSocket clients on the real program (under Xvfb) with the match clock running, so
// the 50 ms publisher sends ESTADO_COMBATE_PUBLICO to every one of them: the program's
// CPU and memory without clients, then with them. Traffic only to 127.0.0.1; about 40 s.
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/lan/clients_bench.mjs
import fs from 'node:fs';
import WebSocket from 'ws';
import { startApp, sleep } from '../../tests/e2e/lib/harness.mjs';
import { startClockByCommand } from '../../tests/e2e/lib/combat_flow.mjs';
import { CLK_TCK as TICK, cpuTicks } from '../lib/processes.mjs';

const CLIENTS = 200;
const SAMPLE_MS = 10000;

function rssMiB(pid) {
  const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/);
  return Number(m[1]) / 1024;
}
async function sample(pid, ms) {
  const t0 = cpuTicks(pid);
  const start = Date.now();
  await sleep(ms);
  const cpu = ((cpuTicks(pid) - t0) / TICK) / ((Date.now() - start) / 1000) * 100;
  return { cpu, rss: rssMiB(pid) };
}

const app = await startApp();
const clients = [];
try {
  await app.waitFor(async () => {
    try {
      return await app.driver.executeScript(
        "return location.protocol === 'kavel:' && !location.pathname.endsWith('boot.html') && !!window.__KAVEL_SHELL__");
    } catch { return false; }
  }, 20000, 'una página con el puente');
  await app.waitFor(async () => (await app.invoke('kavel_server_info')).value?.listening, 10000, 'el servidor LAN');
  await app.invoke('kavel_new_match', { config: {} });
  await startClockByCommand(app);
  const pid = app.pid();
  await sleep(2000);
  const idle = await sample(pid, SAMPLE_MS);

  const counts = [];
  const kinds = {};  // what the first client receives, by type
  const opened = Date.now();
  await Promise.all(Array.from({ length: CLIENTS }, (_, i) => new Promise((resolve, reject) => {
    const ws = new WebSocket('ws://127.0.0.1:5500/ws');
    counts[i] = 0;
    ws.on('message', (data) => {
      counts[i]++;
      if (i === 0) {
        const t = JSON.parse(String(data)).comandoAccion;
        kinds[t] = (kinds[t] || 0) + 1;
      }
    });
    ws.on('open', resolve);
    ws.on('error', reject);
    clients.push(ws);
  })));
  const openMs = Date.now() - opened;
  const info = (await app.invoke('kavel_server_info')).value;
  await sleep(2000);
  counts.fill(0);
  for (const k of Object.keys(kinds)) delete kinds[k];
  const busy = await sample(pid, SAMPLE_MS);
  const perSecond = counts.map((c) => c / (SAMPLE_MS / 1000));
  console.log(`program without LAN clients: CPU ${idle.cpu.toFixed(1)} %  RSS ${idle.rss.toFixed(1)} MiB`);
  console.log(`${CLIENTS} clients connected in ${openMs} ms (clientCount ${info.clientCount})`);
  console.log(`program with ${CLIENTS} clients: CPU ${busy.cpu.toFixed(1)} %  RSS ${busy.rss.toFixed(1)} MiB`);
  console.log(`messages per client per second: min ${Math.min(...perSecond).toFixed(1)}  max ${Math.max(...perSecond).toFixed(1)}`);
  console.log(`by type (first client, ${SAMPLE_MS / 1000} s): ${JSON.stringify(kinds)}`);
} finally {
  for (const ws of clients) ws.terminate();
  await app.stop();
}
