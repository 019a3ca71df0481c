// A day of fights through the pages with the real program under Xvfb (run through xvfb-run,
// in a network namespace of its own): KAVEL_SOAK_FIGHTS fights (20) back to back as an
// operator fights them, lobby → set-up (names, a short round) → combat page (the clock by
// Enter, points and a gam-jeom by the keys, two rounds run out, the rest ended) → the result
// and its MENÚ back to the lobby, with the public window open and four LAN viewers on /ws.
// After each fight one line: the web view's stored files (its local storage with -wal and
// -shm), the database and its -wal, the Rss and Pss of the program and of each web process,
// the viewers' messages and the load average. At the end the growth per fight between the
// second fight and the last; a process's memory is judged by what it keeps (the floors it falls
// back to after its collector, fitted over the fights) beside a fit over every reading, and the
// main window's web process also by its highest reading over its lowest: what it keeps over the
// fights and 20 MiB more. Each figure is printed once measured.
// KAVEL_SOAK_ROUND_S (10) is the round's time in seconds; KAVEL_SOAK_WRITES=1 also counts the
// pages' local-storage writes by key each fight (from each page's load on: a write while a
// page loads is missed). KAVEL_SOAK_QUICK=1 fights quick fights instead (a few seconds each: the
// clock started, a few scoring keys, a KO by the decree panel, the result's MENÚ); after the
// last fight KAVEL_SOAK_IDLE_S (60 with quick fights, else 0) seconds in the lobby and a
// reading again: what the collector gives back at rest. KAVEL_SOAK_MENU=1 fights the operator's
// other road instead: the public window opened from the first set-up (not before the fights),
// the round as the set-up gives it, the clock by Enter, twelve scoring and gam-jeom keys, Space,
// a KO by "GANADOR POR KO / ABANDONO", the result closed by its × and the board's "⌂ VOLVER AL
// MENÚ" back to the lobby.
import fs from 'node:fs';
import path from 'node:path';
import webdriver from 'selenium-webdriver';
import { startApp, waitForPage, waitForBootRoute, sleep, By } from '../../tests/e2e/lib/harness.mjs';
import { backendState, openPublicWindow, pageText, pressKey, shown, stopApp } from '../../tests/e2e/lib/combat_flow.mjs';
import { clickCss } from '../../tests/e2e/lib/fight_steps.mjs';
import { connect, lanServerInfo } from '../../tests/e2e/lib/lan_client.mjs';
import { processTree, loadAverage as load } from '../lib/processes.mjs';

const { Key } = webdriver;
const FIGHTS = Math.max(3, Number(process.env.KAVEL_SOAK_FIGHTS || 20));
const ROUND_S = Number(process.env.KAVEL_SOAK_ROUND_S || 10);
const MENU = process.env.KAVEL_SOAK_MENU === '1';
const QUICK = process.env.KAVEL_SOAK_QUICK === '1' && !MENU;
const IDLE_S = Number(process.env.KAVEL_SOAK_IDLE_S || (QUICK || MENU ? 60 : 0));
// The menu road's keys after the clock starts: points for both sides and a gam-jeom each.
const MENU_KEYS = ['w', '1', 'q', 'e', '2', 'a', '3', 'r', 'l', '4', 't', '6'];
const STORED_KB_PER_FIGHT = 100;
const WEB_MIB_PER_FIGHT = 0.5;
// Above what it keeps, what the main window's web process may hold for a while: a few pages'
// documents not yet collected.
const WEB_SWING_MIB = 20;
const NAMES = ['Lucía Gómez', 'Eva Sol', 'Ana Ruiz', 'Sofía Paz', 'Marta Díaz', 'Inés Vidal'];

const kb = (bytes) => Math.round(bytes / 1024);
const exeOf = (pid) => { try { return path.basename(fs.readlinkSync(`/proc/${pid}/exe`)); } catch { return ''; } };

// Rss and Pss in MiB from smaps_rollup (0 for a process that is gone).
function memory(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const mib = (k) => Math.round(Number((new RegExp(`^${k}:\\s+(\\d+)`, 'm').exec(text) || [])[1] || 0) / 102.4) / 10;
    return { rss: mib('Rss'), pss: mib('Pss') };
  } catch { return { rss: 0, pss: 0 }; }
}

// Every file under `dir` whose name passes `pick`, with its size.
function filesUnder(dir, pick, out = [], depth = 0) {
  let entries = [];
  try { entries = fs.readdirSync(dir, { withFileTypes: true }); } catch { return out; }
  for (const e of entries) {
    const p = path.join(dir, e.name);
    if (e.isDirectory() && depth < 8) filesUnder(p, pick, out, depth + 1);
    else if (e.isFile() && pick(e.name, p)) out.push({ file: p, bytes: fs.statSync(p).size });
  }
  return out;
}

function stored(profile) {
  const web = path.join(profile.appData, 'webview');
  const local = filesUnder(web, (name, p) => /localstorage/i.test(p));
  const db = filesUnder(profile.appData, (name) => /^kavel-dorun\.db(-wal|-shm)?$/.test(name));
  const sum = (list, re) => list.filter((f) => re.test(f.file)).reduce((a, f) => a + f.bytes, 0);
  return {
    local: { main: sum(local, /(?<!-wal|-shm)$/), wal: sum(local, /-wal$/), shm: sum(local, /-shm$/) },
    db: { main: sum(db, /\.db$/), wal: sum(db, /-wal$/) },
    localFiles: local.map((f) => path.relative(web, f.file)),
  };
}
// Rss in KiB of a process by what is mapped: the heap, anonymous memory, memfd and shared
// memory, the files (by name).
function mappedRss(pid) {
  const out = {};
  let name = '';
  try {
    for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
      if (head) { name = head[1] ? (head[1].startsWith('/memfd:') ? '/memfd:' + head[1].slice(7).split(' ')[0] : head[1]) : '[anon]'; continue; }
      const rss = /^Rss:\s+(\d+)/.exec(line);
      if (rss) out[name] = (out[name] || 0) + Number(rss[1]);
    }
  } catch { /* gone */ }
  return out;
}
// What grew most between two readings of mappedRss, in KiB.
function grown(a, b, top = 6) {
  return Object.keys(b).map((k) => [k, b[k] - (a[k] || 0)]).filter(([, d]) => d).sort((x, y) => Math.abs(y[1]) - Math.abs(x[1])).slice(0, top);
}

// Least-squares slope of y over x, per unit of x.
function slope(points) {
  const n = points.length;
  if (n < 2) return 0;
  const mx = points.reduce((a, p) => a + p.x, 0) / n, my = points.reduce((a, p) => a + p.y, 0) / n;
  const sxx = points.reduce((a, p) => a + (p.x - mx) ** 2, 0);
  return sxx ? points.reduce((a, p) => a + (p.x - mx) * (p.y - my), 0) / sxx : 0;
}
// What a process keeps, per fight: the floors (the lowest reading of each run of fights, what
// it falls back to after its collector) fitted over the fights, and a fit over every reading.
function kept(points) {
  const width = Math.max(3, Math.round(points.length / 10));
  const floors = [];
  for (let i = 0; i < points.length; i += width) {
    const run = points.slice(i, i + width);
    if (run.length < width && floors.length >= 2) break;  // a short last run would weigh one reading
    floors.push(run.reduce((a, p) => (p.y < a.y ? p : a)));
  }
  return { floors: floors.length >= 2 ? slope(floors) : slope(points), all: slope(points), floorPoints: floors };
}

// What the files hold in all, the -shm (a fixed index) left out.
const storedBytes = (s) => s.local.main + s.local.wal + s.db.main + s.db.wal;

const COUNT_WRITES = process.env.KAVEL_SOAK_WRITES === '1';
// Each local-storage write that changes a value and each removal of a stored key ("-key"),
// counted by key in the session storage, which outlives the page.
const WRITE_COUNTER = `if (!window.__soakCounter) {
  window.__soakCounter = true;
  const set = Storage.prototype.setItem, remove = Storage.prototype.removeItem;
  const count = (k, bytes) => {
    const t = JSON.parse(sessionStorage.getItem('soak_writes') || '{}');
    const e = t[k] || (t[k] = [0, 0]);
    e[0]++; e[1] += bytes;
    set.call(sessionStorage, 'soak_writes', JSON.stringify(t));
  };
  Storage.prototype.setItem = function (k, v) {
    if (this === window.localStorage && this.getItem(k) !== String(v)) count(k, String(v).length * 2);
    return set.call(this, k, v);
  };
  Storage.prototype.removeItem = function (k) {
    if (this === window.localStorage && this.getItem(k) !== null) count('-' + k, 0);
    return remove.call(this, k);
  };
}`;
async function takeWrites(app) {
  return app.driver.executeScript("const t = sessionStorage.getItem('soak_writes') || '{}'; sessionStorage.removeItem('soak_writes'); return JSON.parse(t);");
}

// Keys changed since the last page without a counted write: written while a page loaded or left.
let lastStore = null;
const unseen = [];
async function waitShown(app, page) {
  await waitForPage(app, page);
  if (COUNT_WRITES) {
    const counted = await app.driver.executeScript(`${WRITE_COUNTER}; return JSON.parse(sessionStorage.getItem('soak_writes') || '{}')`);
    const store = await app.driver.executeScript('const o = {}; for (let i = 0; i < localStorage.length; i++) { const k = localStorage.key(i); o[k] = localStorage.getItem(k); } return o;');
    if (lastStore) {
      for (const k of new Set([...Object.keys(store), ...Object.keys(lastStore)])) {
        if (store[k] !== lastStore[k] && !counted[k] && !counted['-' + k]) unseen.push(`${page}:${store[k] === undefined ? '-' : ''}${k}`);
      }
    }
    lastStore = store;
  }
  await shown(app);
}

async function startClock(app) {
  await pressKey(app, Key.ENTER);
  // Without a judge's input the supervisor may pause the first start: the operator starts again.
  await app.waitFor(async () => {
    const s = await backendState(app);
    if (s.running) return true;
    if (s.safetyPauseReason) await pressKey(app, Key.ENTER);
    return false;
  }, 5000, 'el reloj en marcha');
}

// A gam-jeom by its key; in the last seconds of a round the page asks which one.
async function gamjeom(app, key) {
  await pressKey(app, key);
  const end = Date.now() + 1500;
  while (Date.now() < end) {
    if ((await app.driver.findElements(By.css('#kavel-gj-dialog [data-value=normal]'))).length) {
      await clickCss(app, '#kavel-gj-dialog [data-value=normal]');
      return;
    }
    await sleep(100);
  }
}

// The operator's road back to the lobby after a KO: the result closed by its ×, then the board's
// menu button.
async function menuRoad(app) {
  await startClock(app);
  for (const key of MENU_KEYS) {
    if (key === 'a' || key === 'l') await gamjeom(app, key);
    else await pressKey(app, key);
  }
  await pressKey(app, Key.SPACE);
  await app.waitFor(async () => !(await backendState(app)).running, 5000, 'el reloj en pausa');
  await clickCss(app, '#btn-decretar-fin');
  let ko = null;
  await app.waitFor(async () => {
    for (const b of await app.driver.findElements(By.css('#contenedor-voto-manual button'))) {
      if ((await b.getText()).trim() === '🔴 HONG POR KO' && await b.isDisplayed()) { ko = b; return true; }
    }
    return false;
  }, 5000, 'el botón del KO');
  await ko.click();
  await app.waitFor(async () => (await backendState(app)).winner === 'rojo', 10000, 'el ganador');
  await app.waitFor(async () => (await app.driver.findElements(By.css('#modal-round.activo .v25-result-close'))).length === 1, 5000, 'el resultado');
  await sleep(500);
  await clickCss(app, '#modal-round .v25-result-close');
  await app.waitFor(async () => (await app.driver.findElements(By.css('#modal-round.activo'))).length === 0, 5000, 'el resultado cerrado');
  await clickCss(app, '[data-call=kavelVolverAlMenuDesdeCombate]');
}

async function fight(app, n, first, onSetup) {
  await waitShown(app, 'index.html');
  await clickCss(app, '#btn-crear-combate');
  await waitShown(app, 'setup.html');
  // The saved settings come back 120 ms after the load and the pinned rules at 260 ms: typed after them.
  await app.waitFor(() => app.driver.executeScript("return typeof window.kavelSetupBeforeStart === 'function'"), 5000, 'el setup restaurado');
  await sleep(300);
  const red = NAMES[n % NAMES.length] + ' ' + n, blue = NAMES[(n + 3) % NAMES.length] + ' ' + n;
  // The operator selects the last fight's name and types over it.
  for (const [id, name] of [['cfg-nombre-rojo', red], ['cfg-nombre-azul', blue]]) {
    const field = await app.driver.findElement(By.id(id));
    await app.driver.executeScript('arguments[0].focus(); arguments[0].select();', field);
    await field.sendKeys(name);
  }
  if (onSetup) await onSetup();
  if (!MENU) await app.driver.executeScript(`
    const set = (id, v) => { const n = document.getElementById(id); n.value = v; n.dispatchEvent(new Event('input', { bubbles: true })); n.dispatchEvent(new Event('change', { bubbles: true })); };
    set('lbl-min', '00'); set('lbl-seg', arguments[0]); set('lbl-desc-min', '00'); set('lbl-desc-seg', '05');`, String(ROUND_S).padStart(2, '0'));
  await sleep(300);
  await clickCss(app, '[data-action=iniciar]');
  await waitShown(app, 'combate.html');
  await app.waitFor(async () => (await backendState(app)).rojo.name === red && /ROUND 1/.test((await pageText(app, '#estado-combate')) || ''), 10000, `el combate de ${red}`);
  if (first && !MENU) {
    const s = await backendState(app);
    if (s.remainingMs > ROUND_S * 1000) throw new Error(`the set-up's round of ${ROUND_S} s reached the engine as ${s.remainingMs} ms`);
  }
  if (MENU) {
    await menuRoad(app);
    await waitShown(app, 'index.html');
    return;
  }
  if (QUICK) {
    await startClock(app);
    for (const key of ['w', '1', 'q', 'e']) await pressKey(app, key);
    await clickCss(app, '#btn-decretar-fin');
    await app.waitFor(() => app.driver.executeScript(`const b = [...document.querySelectorAll('#contenedor-voto-manual button')].find((n) => n.textContent.trim() === '🔴 HONG POR KO');
      if (b) b.click(); return !!b;`), 5000, 'el KO');
  } else for (let round = 1; round <= 2; round++) {
    await startClock(app);
    for (const key of round === 1 ? ['w', '1', 'q'] : ['e', '2']) await pressKey(app, key);
    await gamjeom(app, round === 1 ? 'l' : 'a');
    if (round === 1) {
      await app.waitFor(async () => (await backendState(app)).phase === 'descanso', ROUND_S * 1000 + 10000, 'el round 1 decidido');
      await app.waitFor(async () => (await pageText(app, '#modal-r-titulo')) === 'ROUND 1 TERMINADO', 5000, 'el diálogo del round');
      await clickCss(app, '#btn-modal-accion');
      await clickCss(app, '#btn-finalizar-descanso');
      await app.waitFor(async () => (await backendState(app)).currentRound === 2, 5000, 'el round 2');
    }
  }
  await app.waitFor(async () => (await backendState(app)).winner === 'rojo', ROUND_S * 1000 + 10000, 'el ganador');
  await app.waitFor(async () => (await app.driver.findElements(By.css('#modal-round.activo .kavel-pf-menu'))).length === 1, 5000, 'el resultado con su barra');
  await sleep(500);
  await clickCss(app, '#modal-round .kavel-pf-menu');
  await waitShown(app, 'index.html');
}

const app = await startApp();
const viewers = [];
try {
  const route = await waitForBootRoute(app);
  if (route.startsWith('legal.html')) {
    const r = await app.invoke('kavel_accept_legal', {});
    if (!r.ok) throw new Error(r.error);
  }
  await app.driver.get('kavel://localhost/index.html');
  await waitShown(app, 'index.html');
  // The operator holds control (no judge has an input here); the welcome is past.
  await app.driver.executeScript('localStorage.setItem("kavel_combat_control_mode_v14", JSON.stringify("manual"))');
  if ((await app.driver.findElements(By.css('#kavel-v15-welcome'))).length) {
    for (const b of await app.driver.findElements(By.css('#kavel-v15-welcome button'))) if ((await b.getText()).trim() === 'COMENZAR') { await b.click(); break; }
  }
  const program = app.pid();
  const webProcesses = () => processTree(program).slice(1).filter((p) => /^WebKit/.test(exeOf(p)));
  const before = new Set(webProcesses());
  const main = await app.driver.getWindowHandle();
  const role = new Map();
  let tv = null;
  const openTv = async (open) => {
    await open();
    await app.waitFor(async () => { tv = (await app.driver.getAllWindowHandles()).find((h) => h !== main); return !!tv; }, 10000, 'la ventana pública');
    await app.driver.switchTo().window(main);
    await sleep(1000);
    // The web processes by what they serve: the public window's came with it.
    for (const p of webProcesses()) {
      const exe = exeOf(p);
      role.set(p, /Network/.test(exe) ? 'network' : before.has(p) ? 'main' : 'public');
    }
    console.log(`web processes ${JSON.stringify(Object.fromEntries([...role].map(([p, r]) => [p, r])))}`);
  };
  // On the menu road the operator opens it from the first set-up, with its button.
  const tvFromSetup = () => openTv(() => clickCss(app, '.setup-actions [data-action=tv]'));
  if (!MENU) await openTv(() => openPublicWindow(app));
  const info = await lanServerInfo(app);
  for (let i = 0; i < 4; i++) {
    const v = await connect(`ws://127.0.0.1:${info.port}/ws`);
    if (v.refused) throw new Error(`a LAN viewer was refused: ${v.refused}`);
    v.count = 0;
    v.ws.on('message', () => { v.count++; v.messages.length = 0; });
    viewers.push(v);
  }
  const kind = MENU ? 'fights by the menu road (a KO each, the result closed, ⌂ VOLVER AL MENÚ)' : QUICK ? 'quick fights (a KO each)' : `fights, rounds of ${ROUND_S} s`;
  console.log(`load average ${load()}; ${FIGHTS} ${kind}`);

  const rows = [];
  // The public window's document (it never navigates): its element count and the audio
  // elements its scripts made since the start.
  const publicElements = async () => {
    await app.driver.switchTo().window(tv);
    try {
      return await app.driver.executeScript(`if (window.__soakAudio === undefined) {
          const A = window.Audio; window.__soakAudio = 0;
          window.Audio = function (src) { window.__soakAudio++; return new A(src); };
        }
        return document.getElementsByTagName('*').length + ', audio elements made ' + window.__soakAudio;`);
    } finally { await app.driver.switchTo().window(main); }
  };
  const measure = (n, secs, elements) => {
    const s = stored(app.profile);
    const mem = { program: memory(program) };
    for (const p of webProcesses()) {
      if (!role.has(p)) role.set(p, `new-${exeOf(p)}`);
      mem[`${role.get(p)}:${p}`] = memory(p);
    }
    const mainPid = [...role].find(([, r]) => r === 'main');
    const row = { n, s, mem, bytes: storedBytes(s), mapped: mainPid ? mappedRss(mainPid[0]) : {} };
    rows.push(row);
    const memText = Object.entries(mem).map(([k, m]) => `${k} ${m.rss}/${m.pss}`).join(', ');
    console.log(`fight ${n}${secs ? ` (${secs} s)` : ''}: localstorage ${kb(s.local.main)} KB, -wal ${kb(s.local.wal)} KB, -shm ${kb(s.local.shm)} KB; ` +
      `kavel-dorun.db ${kb(s.db.main)} KB, -wal ${kb(s.db.wal)} KB; MiB Rss/Pss ${memText}; ` +
      `viewers' messages ${viewers.map((v) => v.count).join(' ')}; public window elements ${elements} [load ${load()}]`);
    return row;
  };
  if (!MENU) console.log(`local storage files: ${JSON.stringify(measure(0, 0, await publicElements()).s.localFiles)}`);
  for (let n = 1; n <= FIGHTS; n++) {
    const t0 = Date.now();
    await fight(app, n, n === 1, MENU && n === 1 ? tvFromSetup : null);
    await sleep(1500);
    const secs = Math.round((Date.now() - t0) / 1000);
    measure(n, secs, await publicElements());
    if (COUNT_WRITES) {
      const w = Object.entries(await takeWrites(app)).sort((a, b) => b[1][1] - a[1][1]);
      console.log(`fight ${n}: local-storage writes [count, UTF-16 bytes] ${JSON.stringify(Object.fromEntries(w))}; changed while a page loaded or left ${JSON.stringify(unseen.splice(0))}`);
    }
  }

  if (IDLE_S > 0) {
    // At rest in the lobby: what the collector gives back (not part of the fits).
    const atEnd = rows[rows.length - 1];
    await sleep(IDLE_S * 1000);
    const idle = measure(`${atEnd.n} + ${IDLE_S} s idle`, 0, await publicElements());
    rows.pop();
    console.log(`after ${IDLE_S} s idle, MiB Rss/Pss: ${Object.keys(idle.mem).map((k) => `${k} ${atEnd.mem[k] ? `${atEnd.mem[k].rss}/${atEnd.mem[k].pss}` : '?'} → ${idle.mem[k].rss}/${idle.mem[k].pss}`).join(', ')}`);
  }
  const second = rows.find((r) => r.n === 2), last = rows[rows.length - 1];
  const per = (a, b) => (b - a) / (last.n - second.n);
  const storedKb = per(second.bytes, last.bytes) / 1024;
  const key = [...Object.keys(last.mem)].find((k) => k.startsWith('main:'));
  const each = Object.keys(last.mem).filter((k) => second.mem[k]).map((k) => `${k} Rss ${per(second.mem[k].rss, last.mem[k].rss).toFixed(2)} Pss ${per(second.mem[k].pss, last.mem[k].pss).toFixed(2)}`).join(', ');
  console.log(`per fight from fight 2 to fight ${last.n} [load ${load()}]: stored files ${storedKb.toFixed(1)} KB ` +
    `(local storage ${(per(second.s.local.main + second.s.local.wal, last.s.local.main + last.s.local.wal) / 1024).toFixed(1)} KB, database ${(per(second.s.db.main + second.s.db.wal, last.s.db.main + last.s.db.wal) / 1024).toFixed(1)} KB); end points, MiB ${each}`);
  // What each process keeps, from fight 2 on: the fit of its floors and the fit of every reading.
  const from2 = rows.filter((r) => r.n >= 2);
  const keeps = {};
  for (const k of Object.keys(last.mem)) {
    const series = (m) => from2.filter((r) => r.mem[k]).map((r) => ({ x: r.n, y: r.mem[k][m] }));
    keeps[k] = { rss: kept(series('rss')), pss: kept(series('pss')) };
  }
  console.log(`kept per fight from fight 2 to fight ${last.n}, MiB (floors fitted / every reading fitted): ` +
    Object.entries(keeps).map(([k, v]) => `${k} Rss ${v.rss.floors.toFixed(2)} / ${v.rss.all.toFixed(2)}, Pss ${v.pss.floors.toFixed(2)} / ${v.pss.all.toFixed(2)}`).join('; '));
  // The main window's web process from fight 2 on: its highest reading over its lowest, beside
  // what it may keep over those fights and hold for a while above that.
  const mainRss = key ? from2.filter((r) => r.mem[key]).map((r) => ({ n: r.n, y: r.mem[key].rss })) : [];
  const high = mainRss.reduce((a, p) => (p.y > a.y ? p : a), { n: 0, y: -Infinity });
  const range = mainRss.length ? high.y - Math.min(...mainRss.map((p) => p.y)) : Infinity;
  const rangeAllowed = WEB_MIB_PER_FIGHT * (last.n - second.n) + WEB_SWING_MIB;
  if (key) console.log(`the main window's web process, its floors (fight: Rss MiB): ${keeps[key].rss.floorPoints.map((p) => `${p.x}: ${p.y}`).join(', ')}; its highest reading ${high.y} at fight ${high.n}`);
  console.log(`what grew in the main window's web process from fight 2 to fight ${last.n}, KiB of Rss: ${JSON.stringify(grown(second.mapped, last.mapped))}`);
  const mainKept = key ? keeps[key].rss : null;
  const storedOk = storedKb < STORED_KB_PER_FIGHT;
  const memOk = !!mainKept && mainKept.floors < WEB_MIB_PER_FIGHT && range <= rangeAllowed;
  console.log(`stored files under ${STORED_KB_PER_FIGHT} KB a fight: ${storedOk ? 'pass' : 'FAIL'}; the main window's web process keeps under ${WEB_MIB_PER_FIGHT} MiB a fight ` +
    `and holds no more than ${WEB_SWING_MIB} MiB above that (Rss floors ${mainKept ? mainKept.floors.toFixed(2) : '?'}, every reading ${mainKept ? mainKept.all.toFixed(2) : '?'}; ` +
    `highest over lowest ${range.toFixed(1)} MiB, allowed ${rangeAllowed.toFixed(1)}): ${memOk ? 'pass' : 'FAIL'}`);
  if (!storedOk || !memOk) process.exitCode = 1;
} finally {
  for (const v of viewers) v.close();
  await stopApp(app);
}
