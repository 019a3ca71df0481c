// End-to-end harness: the real program under Xvfb, driven by WebKitWebDriver.
// Each profile is a fresh HOME with its own XDG folders and LOCALAPPDATA, so no run sees another's data.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after } from 'node:test';
import webdriver from 'selenium-webdriver';
import { scaled } from '../../support/deadline.mjs';
import { killTree } from '../../support/process_tree.mjs';
import http from 'selenium-webdriver/http/index.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
export const binary = process.env.KAVEL_BINARY || path.join(repoRoot, 'build/src/lib/kavel-dorun');
export const { By, until } = webdriver;

export function makeProfile() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kavel-e2e-'));
  const p = {
    root,
    home: path.join(root, 'home'),
    data: path.join(root, 'home/.local/share'),
    config: path.join(root, 'home/.config'),
    cache: path.join(root, 'home/.cache'),
    state: path.join(root, 'home/.local/state'),
    localAppData: path.join(root, 'localappdata'),
    downloads: path.join(root, 'home/Descargas'),
  };
  for (const d of [p.data, p.config, p.cache, p.state, p.localAppData, p.downloads]) fs.mkdirSync(d, { recursive: true });
  fs.writeFileSync(path.join(p.config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${p.downloads}"\n`);
  p.appData = path.join(p.data, 'app.kaveldorun.console');
  p.startupLog = path.join(p.localAppData, 'KAVEL DORUN', 'kavel-startup.log');
  return p;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits for what must come: the bound is scaled for the machine.
async function waitUntil(fn, timeoutMs, what) {
  const end = Date.now() + scaled(timeoutMs);
  for (;;) {
    let v;
    try {
      v = await fn();
    } catch (e) {
      // A page that is going away has no frame for a script: ask again on the next page.
      if (e?.name !== 'NoSuchFrameError') throw e;
    }
    if (v) return v;
    if (Date.now() > end) throw new Error(`tiempo agotado esperando ${what}`);
    await sleep(50);
  }
}

// A WebDriver call that gets no answer fails after REQUEST_MS (an async script after its own
// time-out plus that margin), with backtraces of the program and its web processes on stderr.
const REQUEST_MS = Number(process.env.KAVEL_E2E_REQUEST_MS) || scaled(30000);

function backtraces(runDir) {
  let pid;
  try { pid = Number(fs.readFileSync(path.join(runDir, 'pid'), 'utf8')); } catch { return 'sin pid del programa'; }
  const exeOf = (p) => { try { return fs.readlinkSync(`/proc/${p}/exe`); } catch { return ''; } };
  if (exeOf(pid) !== fs.realpathSync(binary)) return `el proceso ${pid} no es el programa`;
  const children = fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((d) => {
    try { return fs.readFileSync(`/proc/${d}/stat`, 'utf8').replace(/^.*\) /, '').split(' ')[1] === String(pid); } catch { return false; }
  }).filter((d) => /WebKitWebProcess$/.test(exeOf(d)));
  return [pid, ...children].map((p) => {
    let out;
    try {
      out = execFileSync('gdb', ['-p', String(p), '-batch', '-ex', 'thread apply all bt 25'],
        { encoding: 'utf8', timeout: 60000, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 64 << 20 });
    } catch (e) { out = `${e.stdout || ''}${e.message}`; }
    return `=== ${p} ${exeOf(p)} ===\n${out}`;
  }).join('\n');
}

class TimedClient extends http.HttpClient {
  constructor(url, runDir) {
    super(url);
    this.runDir = runDir;
    this.scriptMs = 30000;
    this.stalls = 0;
  }

  send(request) {
    if (request.path.endsWith('/timeouts') && request.data && request.data.script) this.scriptMs = request.data.script;
    const limit = REQUEST_MS + (request.path.endsWith('/execute/async') ? this.scriptMs : 0);
    let timer;
    const stalled = new Promise((_, reject) => {
      timer = setTimeout(() => {
        const what = `${request.method} ${request.path}`;
        if (this.stalls++ < 2) process.stderr.write(`# WebDriver: ${what} sin respuesta en ${limit} ms\n${backtraces(this.runDir)}\n`);
        reject(new Error(`WebDriver: ${what} sin respuesta en ${limit} ms`));
      }, limit);
    });
    return Promise.race([super.send(request), stalled]).finally(() => clearTimeout(timer));
  }
}

// Ends what WebKitWebDriver started (the launcher, the program and its web processes), then
// the driver itself.
function endDriverTree(wd) {
  if (wd.exitCode === null && wd.signalCode === null) killTree(wd.pid);
}

// The drivers started here and not stopped yet. A test that fails before its own stop leaves
// one running: it holds no handle of this process, so the file still ends after its last test
// and its own after hooks, and it is ended with its program as the process exits.
const running = new Set();
process.on('exit', () => { for (const wd of running) endDriverTree(wd); });
function drivenBy(wd) {
  running.add(wd);
  wd.once('exit', () => running.delete(wd));
  wd.unref();
}

// A process a test spawned by itself (a bare start of the program): killed after the file's
// last test should the test have left it running.
const bare = new Set();
if (/\.test\.mjs$/.test(process.argv[1] || '')) {
  after(() => { for (const child of bare) child.kill('SIGKILL'); });
}
export function endAfterFile(child) {
  bare.add(child);
  child.once('exit', () => bare.delete(child));
  return child;
}

// Starts the program on a profile (a new one unless given). Options: env (extra variables),
// updaterArgs (the test build's updater settings; by default a closed loopback port, since the
// lobby checks for updates by itself and no test may reach the real service), args (more
// command-line arguments for the program, e.g. a test build's "--cloud-ca=").
// A start that fails (no driver, no session) ends the driver and the program before it throws.
export async function startApp({ profile = makeProfile(), env = {}, updaterArgs = null, args = [] } = {}) {
  // The updater's settings, then the other arguments.
  const updater = (updaterArgs || [`--update-endpoint=https://127.0.0.1:${await freePort()}/updates/public/latest.json`]).concat(args);
  const runDir = fs.mkdtempSync(path.join(profile.root, 'run-'));
  const port = await freePort();
  const childEnv = {
    ...process.env,
    HOME: profile.home,
    XDG_DATA_HOME: profile.data,
    XDG_CONFIG_HOME: profile.config,
    XDG_CACHE_HOME: profile.cache,
    XDG_STATE_HOME: profile.state,
    LOCALAPPDATA: profile.localAppData,
    KAVEL_BINARY: binary,
    KAVEL_RUN_DIR: runDir,
    ...env,
  };
  const wd = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: childEnv,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  drivenBy(wd);
  wd.stderr.unref();
  let wdLog = '';
  wd.stderr.on('data', (d) => { wdLog += d; });
  wd.on('error', (e) => { wdLog += `${e.message}\n`; });
  const programPid = () => Number(fs.readFileSync(path.join(runDir, 'pid'), 'utf8'));
  const endProgram = () => { try { process.kill(programPid(), 'SIGKILL'); } catch { /* not started or gone */ } };
  let driver;
  try {
    const url = `http://127.0.0.1:${port}`;
    await waitUntil(async () => {
      if (wd.exitCode !== null || wd.signalCode !== null) throw new Error(`WebKitWebDriver terminó (${wd.exitCode ?? wd.signalCode})`);
      try { return (await fetch(`${url}/status`)).ok; } catch { return false; }
    }, 10000, 'WebKitWebDriver');
    const caps = new webdriver.Capabilities();
    caps.set('webkitgtk:browserOptions', { binary: path.join(here, 'launch.sh'), args: ['--automation', ...updater] });
    const executor = new http.Executor(new TimedClient(url, runDir));
    driver = await webdriver.WebDriver.createSession(executor, caps);
    await driver.manage().setTimeouts({ script: scaled(30000) });
  } catch (e) {
    endProgram();
    endDriverTree(wd);
    if (wdLog.trim()) e.message += ` (WebKitWebDriver: ${wdLog.trim().slice(-2000)})`;
    throw e;
  }
  const app = {
    profile, driver, runDir, wd,
    pid: programPid,
    exitCode: () => {
      try { return Number(fs.readFileSync(path.join(runDir, 'exit'), 'utf8')); } catch { return null; }
    },
    waitExit: (timeoutMs = 10000) => waitUntil(() => app.exitCode() !== null, timeoutMs, 'el fin del programa').then(() => app.exitCode()),
    startupLog: () => { try { return fs.readFileSync(profile.startupLog, 'utf8'); } catch { return ''; } },
    // Calls a command through the page bridge; resolves {ok, value} or {ok: false, error}.
    invoke: (cmd, args = {}) => driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const shell = window.__KAVEL_SHELL__;
      if (!shell) { done({ ok: false, error: 'sin puente' }); return; }
      shell.core.invoke(arguments[0], arguments[1]).then(v => done({ ok: true, value: v }), e => done({ ok: false, error: String(e) }));
    `, cmd, args),
    // Starts recording a backend event in the page (window.__kavelEvents[name]).
    record: (event) => driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__kavelEvents = window.__kavelEvents || {};
      const list = window.__kavelEvents[arguments[0]] = window.__kavelEvents[arguments[0]] || [];
      window.__KAVEL_SHELL__.event.listen(arguments[0], e => list.push({ at: performance.now(), payload: e.payload })).then(() => done(true));
    `, event),
    recorded: (event) => driver.executeScript('return (window.__kavelEvents || {})[arguments[0]] || []', event),
    waitFor: (fn, timeoutMs = 10000, what = 'la condición') => waitUntil(fn, timeoutMs, what),
    async stop() {
      try { await driver.quit(); } catch { /* the program may be gone already */ }
      endProgram();
      endDriverTree(wd);
      await sleep(100);
    },
    wdLog: () => wdLog,
  };
  return app;
}

// Waits until the current page of the session has loaded its document.
export async function waitForPage(app, name, timeoutMs = 15000) {
  await app.waitFor(async () => {
    try {
      const u = await app.driver.getCurrentUrl();
      if (!u.endsWith('/' + name) && !u.includes('/' + name + '?') && !u.includes('/' + name + '#')) return false;
      return (await app.driver.executeScript('return document.readyState')) === 'complete';
    } catch { return false; }
  }, timeoutMs, `la página ${name}`);
}

// WebKit answers a screenshot with the page's next frame, and a page with nothing
// changing draws none: a dot that flickers unseen keeps frames coming meanwhile.
const FLICKER_ON = `if (!window.__kavelShotDot) {
  const d = document.createElement('div');
  d.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.01;pointer-events:none;z-index:2147483647';
  document.documentElement.appendChild(d);
  let n = 0;
  window.__kavelShotDot = { d, t: setInterval(() => { d.style.opacity = (n++ % 2) ? '0.01' : '0.02'; }, 40) };
}`;
const FLICKER_OFF = `const s = window.__kavelShotDot; if (s) { clearInterval(s.t); s.d.remove(); delete window.__kavelShotDot; }`;

export async function screenshot(app, file) {
  await app.driver.executeScript(FLICKER_ON).catch(() => {});
  let data;
  try {
    data = await app.driver.takeScreenshot();
  } finally {
    await app.driver.executeScript(FLICKER_OFF).catch(() => {});
  }
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, Buffer.from(data, 'base64'));
}

// Waits until the boot page has routed the window "main" (to the consent page or the lobby).
export async function waitForBootRoute(app, timeoutMs = 15000) {
  let url = '';
  await app.waitFor(async () => {
    try {
      url = await app.driver.getCurrentUrl();
      if (!url.startsWith('kavel://localhost/') || url.endsWith('/boot.html')) return false;
      return (await app.driver.executeScript('return document.readyState')) === 'complete';
    } catch { return false; }
  }, timeoutMs, 'la salida de boot.html');
  return url.replace('kavel://localhost/', '');
}

// The boot page moves on to the consent page or the lobby at once: waits for the page it
// leads to, with the bridge in place.
export async function waitForBridge(app) {
  await app.waitFor(async () => {
    try {
      return await app.driver.executeScript(
        "return location.protocol === 'kavel:' && !location.pathname.endsWith('boot.html') && " +
        "document.readyState === 'complete' && !!window.__KAVEL_SHELL__");
    } catch { return false; }
  }, 20000, 'una página con el puente');
}

// WebKitGTK's own browser (the engine of iPhones' browsers) on `url`, driven through
// WebKitWebDriver: `text(selector)` reads an element's text; `stop()` closes it. A start that
// fails ends the driver and the browser; one a test leaves open ends with its file.
const MINIBROWSER = process.env.KAVEL_MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
export async function openWebKitPage(url) {
  const port = await freePort();
  const wd = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { stdio: ['ignore', 'ignore', 'ignore'] });
  drivenBy(wd);
  const address = `http://127.0.0.1:${port}`;
  try {
    await waitUntil(async () => {
      try { return (await fetch(`${address}/status`)).ok; } catch { return false; }
    }, 10000, 'WebKitWebDriver');
    const caps = new webdriver.Capabilities();
    caps.set('webkitgtk:browserOptions', { binary: MINIBROWSER, args: ['--automation'] });
    const driver = await webdriver.WebDriver.createSession(new http.Executor(new http.HttpClient(address)), caps);
    await driver.get(url);
    const text = (selector) => driver.executeScript('const el = document.querySelector(arguments[0]); return el ? el.textContent : null', selector);
    return {
      driver,
      text,
      waitText: (selector, want, timeoutMs = 15000) => waitUntil(async () => (await text(selector)) === want, timeoutMs, `«${want}» en ${selector}`),
      async stop() {
        try { await driver.quit(); } catch { /* gone */ }
        endDriverTree(wd);
      },
    };
  } catch (e) {
    endDriverTree(wd);  // the browser it started too
    throw e;
  }
}
