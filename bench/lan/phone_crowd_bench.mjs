// 1 000 phones on 1 000 addresses load the public board's files as browsers do (six keep-alive
// connections each) all at once during a running fight, beside two Chromium pads and two
// Chromium boards; then each follows the state as a board. Prints the time the crowd took,
// the answers lost, the pads' pairing and the point on the boards, and the descriptors and
// memory the program holds with every phone connected. Runs in a network namespace of its own
// (the addresses go on its loopback), the program at this session's descriptor limit:
//   unshare -n sh -c 'ip link set lo up && xvfb-run -a -s "-screen 0 1600x1000x24" node bench/lan/phone_crowd_bench.mjs'
// KAVEL_BENCH_PHONES (1000); KAVEL_NOFILE sets the program's limit (a Debian 12 desktop session
// allows 524288; raising it past this session's hard limit needs the privilege to).
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import { startApp, makeProfile, sleep } from '../../tests/e2e/lib/harness.mjs';
import { openPreparedFight, backendState, startClockByCommand, stopApp } from '../../tests/e2e/lib/combat_flow.mjs';
import { lanServerInfo, openPad } from '../../tests/e2e/lib/lan_client.mjs';
import { boardViewer, crowdLoads, pageFiles, phoneAddresses } from '../../tests/e2e/lib/phone_crowd.mjs';

const PHONES = phoneAddresses('100.66', Number(process.env.KAVEL_BENCH_PHONES) || 1000);
const LAN = '10.0.0.5';
const PADS = ['192.168.8.1', '192.168.8.2'];
const BOARDS = ['192.168.7.1', '192.168.7.2'];
const CHROMIUM = process.env.KAVEL_CHROMIUM || '/usr/bin/chromium';

const own = execFileSync('ip', ['-o', 'link', 'show'], { encoding: 'utf8' }).trim().split('\n').every((l) => /^\d+: lo:/.test(l));
if (!own) {
  console.error('corré el banco en un espacio de red propio: unshare -n sh -c \'ip link set lo up && …\'');
  process.exit(2);
}
for (const a of [LAN, ...PADS, ...BOARDS, ...PHONES]) execFileSync('ip', ['addr', 'replace', `${a}/32`, 'dev', 'lo']);

const descriptors = (pid) => fs.readdirSync(`/proc/${pid}/fd`).length;
const rssMiB = (pid) => Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/)[1]) / 1024;
const onHost = (link, host) => { const u = new URL(link); u.hostname = host; return u.toString(); };
const board = async (browser, host, port, points) => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  await page.goto(`http://${host}:${port}/vista-publico.html`);
  await page.waitForFunction((n) => document.getElementById('pub-pts-azul').textContent === String(n), points, { timeout: 30000 });
  return page;
};
const app = await startApp({ profile: makeProfile() });
const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
const viewers = [];
try {
  await openPreparedFight(app);
  const info = await lanServerInfo(app);
  const pid = app.pid();
  const boards = [];
  for (const from of BOARDS) boards.push(await board(browser, from, info.port, 0));
  await startClockByCommand(app);
  const files = await pageFiles(LAN, info.port, '/vista-publico.html', PADS[0]);
  const quiet = { fds: descriptors(pid), rss: rssMiB(pid) };
  let mostFds = 0;
  let sampling = true;
  const sampler = (async () => { while (sampling) { mostFds = Math.max(mostFds, descriptors(pid)); await sleep(100); } })();
  const opened = Date.now();
  const [crowd, pads] = await Promise.all([
    crowdLoads({ host: LAN, port: info.port, addresses: PHONES, files, timeoutMs: 120000 }),
    Promise.all(PADS.map((from, judge) => openPad(browser, onHost(info.mobileUrl, from), judge, 60000).then((p) => ({ p, ms: Date.now() - opened })))),
  ]);
  sampling = false;
  await sampler;
  const lost = crowd.phones.flatMap((ph) => ph.lost);
  const times = crowd.phones.map((ph) => ph.ms).sort((a, b) => a - b);
  console.log(`${PHONES.length} celulares × ${files.length} archivos: todo en ${crowd.ms} ms (por celular mediana ${times[times.length >> 1]} ms, máximo ${times.at(-1)} ms); respuestas perdidas ${lost.length} ${JSON.stringify(lost.slice(0, 5))}`);
  console.log(`límite de descriptores del programa ${fs.readFileSync(`/proc/${pid}/limits`, 'utf8').match(/Max open files\s+(\d+)/)[1]}; mandos emparejados en ${pads.map((x) => x.ms).join(', ')} ms; descriptores del programa: ${quiet.fds} antes, ${mostFds} a lo sumo durante la carga`);
  const t1 = Date.now();
  viewers.push(...await Promise.all(PHONES.map((from, i) => boardViewer(LAN, info.port, from, `celular-${i}`))));
  const inside = viewers.filter((v) => v.welcomed && !v.serverClosed).length;
  console.log(`${inside}/${PHONES.length} celulares siguen el marcador (conectados en ${Date.now() - t1} ms); rechazados ${JSON.stringify(viewers.filter((v) => v.serverClosed).slice(0, 2).map((v) => v.serverClosed))}`);
  for (let i = 0; i < 3 && !(await backendState(app)).running; i++) { await startClockByCommand(app); await sleep(1500); }
  const before = viewers.map((v) => v.states);
  const voted = Date.now();
  await Promise.all(pads.map(({ p }) => p.click('[data-bando="azul"][data-puntos="1"]')));
  const shown = await Promise.all(boards.map((b) => b.waitForFunction(() => document.getElementById('pub-pts-azul').textContent === '1', null, { timeout: 30000 }).then(() => Date.now() - voted, () => null)));
  await sleep(5000);
  const followed = viewers.filter((v, i) => v.states > before[i]).length;
  console.log(`el punto en los marcadores Chromium en ${shown.join(', ')} ms; ${followed}/${PHONES.length} celulares recibieron estados después`);
  console.log(`con ${inside} celulares conectados: el programa tiene ${descriptors(pid)} descriptores abiertos (${quiet.fds} sin ellos) y ${rssMiB(pid).toFixed(1)} MiB residentes (${quiet.rss.toFixed(1)} sin ellos)`);
} finally {
  for (const v of viewers) { v.ending = true; v.ws.terminate(); }
  await browser.close().catch(() => {});
  await stopApp(app);
}
