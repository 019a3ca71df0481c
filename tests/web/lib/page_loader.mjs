// Loads a page of web/ into a jsdom window the way the desktop shell would:
// its classic scripts run in document order (external files inlined, deferred
// ones after the body), with fakes for the shell global, BroadcastChannel and
// WebSocket installed before the first script, an optional fake clock, and
// every navigation recorded instead of performed.
import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";
import { afterEach } from "node:test";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const require = createRequire(import.meta.url);

export const WEB_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../web");
export const PAGE_ORIGIN = "http://localhost";

const NAVIGATIONS = Symbol.for("kavel.test.navigations");

// jsdom does not navigate between documents; record the target instead. The
// patch must be in place before jsdom's Location implementation is loaded.
(function patchNavigation() {
  const jsdomLib = path.dirname(require.resolve("jsdom"));
  const nav = require(path.join(jsdomLib, "jsdom/living/window/navigation.js"));
  const whatwgURL = require(require.resolve("whatwg-url", { paths: [jsdomLib] }));
  const original = nav.navigate;
  nav.navigate = (window, newURL, flags = {}) => {
    const log = window && window[NAVIGATIONS];
    if (!log || newURL.scheme === "javascript") return original(window, newURL, flags);
    const href = whatwgURL.serializeURL(newURL);
    const current = String(window.location.href);
    if (!flags.reloadTriggered && href.split("#")[0] === current.split("#")[0]) return original(window, newURL, flags);
    log.push({ url: href, replace: !!flags.replacement, reload: !!flags.reloadTriggered });
    return undefined;
  };
})();

const { JSDOM, VirtualConsole } = require("jsdom");

// ---------------------------------------------------------------- storage keys

// Every key of the key table, the one file that names the pages' storage keys.
export const KEY_TABLE = "js/core/kavel_storage_keys.js";
export function tableKeys() {
  const window = {};
  vm.runInNewContext(fs.readFileSync(path.join(WEB_ROOT, KEY_TABLE), "utf8"), { window }, { filename: KEY_TABLE });
  const { storage = {}, legacyStorage = {} } = window.KAVEL_APP || {};
  return new Set([storage, legacyStorage, window.KAVEL_STORAGE_KEYS || {}].flatMap((set) => Object.values(set)));
}
const KEYS = tableKeys();

// A key of the table, or one of a table key's family: the key, a colon and what the page adds
// (the set-up's drafts, one a fight).
const inTable = (key, own) => KEYS.has(key) || own.has(key) || (key.includes(":") && KEYS.has(key.slice(0, key.indexOf(":"))));

// What a page's scripts did to storage keys the table does not have: "getItem(\"k\") from
// js/x.js:3:7". Each test of a test file that loads pages fails when one is added while it runs
// (or before its first test, at the file's top level), so every page test guards the scripts
// its pages run, inline ones and web/data included.
export const strayKeys = [];
if (/\.test\.mjs$/.test(process.argv[1] || "")) {
  afterEach(() => {
    if (!strayKeys.length) return;
    const found = strayKeys.splice(0);
    throw new Error(`page scripts touched storage keys that ${KEY_TABLE} does not have:\n${[...new Set(found)].join("\n")}`);
  });
}

// The script that called into the storage from a page, as "file:line:column", or null when
// the caller is not page code (a test, or this loader setting up the page).
function pageCaller(skip) {
  const holder = {};
  Error.captureStackTrace(holder, skip);
  const first = holder.stack.split("\n").slice(1).map((l) => l.trim()).find((l) => l.startsWith("at "));
  if (!first) return null;
  const where = (/\((.*)\)$/.exec(first) || [null, first.slice(3)])[1];
  return /^(\/|file:|node:|native|<anonymous>)/.test(where) ? null : where;
}

// Wraps the page's Storage methods that take or give a key, recording a key the table does
// not have when page code uses it; `own` are keys the test itself hands to the page's helpers.
function watchStorageKeys(window, own) {
  const proto = window.Storage.prototype;
  for (const name of ["getItem", "setItem", "removeItem"]) {
    const original = proto[name];
    proto[name] = function storageCall(key, ...rest) {
      if (!inTable(String(key), own)) {
        const from = pageCaller(storageCall);
        if (from) strayKeys.push(`${name}(${JSON.stringify(String(key))}) from ${from}`);
      }
      return original.call(this, key, ...rest);
    };
  }
  const originalKey = proto.key;
  proto.key = function storageKey(index) {
    const key = originalKey.call(this, index);
    if (key !== null && !inTable(key, own)) {
      const from = pageCaller(storageKey);
      if (from) strayKeys.push(`key(${index}) = ${JSON.stringify(key)} from ${from}`);
    }
    return key;
  };
}

// ---------------------------------------------------------------- fake clock

export class FakeClock {
  constructor(start = Date.UTC(2026, 5, 1, 12, 0, 0)) {
    this.now = start;
    this.perfBase = start;
    this.wallStep = 0;  // what the wall clock was stepped by: Date's time only, timers and performance.now() keep theirs
    this.timers = new Map();
    this.nextId = 1;
  }

  install(window) {
    const clock = this;
    window.setTimeout = (fn, ms = 0, ...args) => clock._add(fn, ms, args, false);
    window.setInterval = (fn, ms = 0, ...args) => clock._add(fn, ms, args, true);
    window.clearTimeout = (id) => clock.timers.delete(id);
    window.clearInterval = (id) => clock.timers.delete(id);
    window.requestAnimationFrame = (fn) => clock._add(() => fn(clock.now - clock.perfBase), 16, [], false);
    window.cancelAnimationFrame = (id) => clock.timers.delete(id);
    const RealDate = window.Date;
    class FakeDate extends RealDate {
      constructor(...a) {
        if (a.length === 0) super(clock.now + clock.wallStep);
        else super(...a);
      }
      static now() {
        return clock.now + clock.wallStep;
      }
    }
    window.Date = FakeDate;
    try {
      Object.defineProperty(window.performance, "now", { value: () => clock.now - clock.perfBase, configurable: true });
    } catch (_) {
      /* keep jsdom's own */
    }
  }

  _add(fn, ms, args, repeat) {
    const id = this.nextId++;
    const delay = Math.max(0, Number(ms) || 0);
    this.timers.set(id, { fn, at: this.now + delay, delay, args, repeat, seq: id });
    return id;
  }

  // Steps the wall clock (the system time set by hand or by a time service) by ms, either way.
  stepWall(ms) {
    this.wallStep += ms;
  }

  pending() {
    return this.timers.size;
  }

  // Advances the clock by ms, running every timer that falls due in order,
  // with the page's promise jobs settled after each.
  async tick(ms) {
    const end = this.now + ms;
    await settle();
    for (;;) {
      let next = null;
      for (const [id, t] of this.timers) {
        if (t.at <= end && (!next || t.at < next[1].at || (t.at === next[1].at && t.seq < next[1].seq))) next = [id, t];
      }
      if (!next) break;
      const [id, t] = next;
      this.now = Math.max(this.now, t.at);
      if (t.repeat) {
        t.at = this.now + Math.max(1, t.delay);
        t.seq = this.nextId++;
      } else {
        this.timers.delete(id);
      }
      t.fn(...t.args);
      await settle();
    }
    this.now = end;
    await settle();
  }
}

// A value from a page's realm as plain data of this realm (for deepEqual).
export function plain(v) {
  return v === undefined ? undefined : JSON.parse(JSON.stringify(v));
}

// Lets pending promise jobs and hub deliveries run.
export async function settle(rounds = 3) {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setImmediate(r));
}

// ---------------------------------------------------------------- fake shell

// The page-side global of the desktop shell. `commands` maps a command name to
// a function (args, shell) → value, a value, or a thrown error / rejected
// promise; a missing name answers like the backend does.
export class FakeShell {
  constructor({ commands = {}, version = "2.4.9", label = "main" } = {}) {
    this.commands = { ...commands };
    this.calls = [];
    this.listeners = new Map();
    this.unlistened = [];
    this.closed = 0;
    this.version = version;
    this.label = label;
  }

  // The global as seen by one page; answers and payloads are copied into
  // that page's realm.
  global(window) {
    const shell = this;
    const copy = (v) => (v === undefined || v === null ? null : window.JSON.parse(JSON.stringify(v)));
    return {
      core: {
        invoke(cmd, pageArgs) {
          const args = pageArgs === undefined ? undefined : JSON.parse(JSON.stringify(pageArgs));
          shell.calls.push({ cmd, args });
          if (!Object.prototype.hasOwnProperty.call(shell.commands, cmd)) {
            return Promise.reject(`Command ${cmd} not found`);
          }
          try {
            const h = shell.commands[cmd];
            const value = typeof h === "function" ? h(args, shell) : h;
            return value && typeof value.then === "function" ? value.then(copy, (e) => Promise.reject(e instanceof Error ? e.message : e)) : Promise.resolve(copy(value));
          } catch (e) {
            return Promise.reject(e instanceof Error ? e.message : e);
          }
        },
      },
      event: {
        listen(name, handler) {
          handler.__kavelCopy = copy;
          if (!shell.listeners.has(name)) shell.listeners.set(name, new Set());
          shell.listeners.get(name).add(handler);
          return Promise.resolve(() => {
            shell.unlistened.push(name);
            shell.listeners.get(name)?.delete(handler);
          });
        },
      },
      window: {
        getCurrent() {
          return {
            label: shell.label,
            close() {
              shell.closed += 1;
              return Promise.resolve();
            },
          };
        },
      },
      app: {
        getVersion() {
          return Promise.resolve(shell.version);
        },
      },
    };
  }

  // Delivers a backend event to every listener of `name`.
  emit(name, payload) {
    for (const h of [...(this.listeners.get(name) || [])]) {
      const p = payload === undefined ? null : JSON.parse(JSON.stringify(payload));
      h({ event: name, payload: h.__kavelCopy ? h.__kavelCopy(p) : p });
    }
  }

  listenerCount(name) {
    return this.listeners.get(name)?.size || 0;
  }

  callsOf(cmd) {
    return this.calls.filter((c) => c.cmd === cmd);
  }
}

// ---------------------------------------------------------------- broadcast channels

// One hub per "browser profile": channels of the same name on pages that share
// a hub hear each other (never themselves), like BroadcastChannel.
export class BroadcastHub {
  constructor() {
    this.channels = new Set();
    this.messages = [];
  }

  classFor(window) {
    const hub = this;
    return class FakeBroadcastChannel {
      constructor(name) {
        this.name = String(name);
        this.onmessage = null;
        this._listeners = new Set();
        this._closed = false;
        this._window = window;
        hub.channels.add(this);
      }
      postMessage(data) {
        if (this._closed) throw new window.DOMException("closed", "InvalidStateError");
        hub.messages.push({ name: this.name, data: structuredClone(data) });
        for (const ch of hub.channels) {
          if (ch === this || ch._closed || ch.name !== this.name) continue;
          const copy = structuredClone(data);
          setImmediate(() => ch._deliver(copy));
        }
      }
      _deliver(data) {
        if (this._closed) return;
        const ev = { data, type: "message", target: this };
        if (typeof this.onmessage === "function") this.onmessage(ev);
        for (const l of this._listeners) l(ev);
      }
      addEventListener(type, fn) {
        if (type === "message") this._listeners.add(fn);
      }
      removeEventListener(type, fn) {
        if (type === "message") this._listeners.delete(fn);
      }
      close() {
        this._closed = true;
        hub.channels.delete(this);
      }
    };
  }

  sent(name) {
    return this.messages.filter((m) => !name || m.name === name).map((m) => m.data);
  }
}

// ---------------------------------------------------------------- fake WebSocket

// Sockets never connect by themselves: a test opens them, feeds frames and
// reads what the page sent.
export function makeFakeWebSocket(registry) {
  return class FakeWebSocket {
    static CONNECTING = 0;
    static OPEN = 1;
    static CLOSING = 2;
    static CLOSED = 3;
    constructor(url, protocols) {
      this.url = String(url);
      this.protocols = protocols;
      this.readyState = 0;
      this.sent = [];
      this.onopen = this.onmessage = this.onclose = this.onerror = null;
      this._listeners = {};
      registry.push(this);
    }
    get CONNECTING() {
      return 0;
    }
    get OPEN() {
      return 1;
    }
    get CLOSING() {
      return 2;
    }
    get CLOSED() {
      return 3;
    }
    send(data) {
      if (this.readyState !== 1) throw new Error("InvalidStateError: socket not open");
      this.sent.push(data);
    }
    close(code = 1000, reason = "") {
      if (this.readyState === 3) return;
      this.readyState = 3;
      this._fire("close", { code, reason, wasClean: true });
    }
    addEventListener(type, fn) {
      (this._listeners[type] ||= new Set()).add(fn);
    }
    removeEventListener(type, fn) {
      this._listeners[type]?.delete(fn);
    }
    _fire(type, ev) {
      const e = { type, target: this, ...ev };
      if (typeof this["on" + type] === "function") this["on" + type](e);
      for (const l of this._listeners[type] || []) l(e);
    }
    // test controls
    serverOpen() {
      this.readyState = 1;
      this._fire("open", {});
    }
    serverSend(obj) {
      this._fire("message", { data: typeof obj === "string" ? obj : JSON.stringify(obj) });
    }
    serverError() {
      this._fire("error", {});
    }
    serverClose(code = 1006) {
      this.readyState = 3;
      this._fire("close", { code, reason: "", wasClean: false });
    }
    sentJson() {
      return this.sent.map((s) => JSON.parse(s));
    }
  };
}

// ---------------------------------------------------------------- page loading

function readWebFile(rel) {
  const clean = path.normalize(rel).replace(/^(\.\.(\/|\\|$))+/, "");
  const full = path.join(WEB_ROOT, clean);
  if (!full.startsWith(WEB_ROOT + path.sep)) return null;
  try {
    return fs.readFileSync(full, "utf8");
  } catch (_) {
    return null;
  }
}

function resolveScriptPath(src, pagePath) {
  const u = new URL(src, PAGE_ORIGIN + "/" + pagePath);
  if (u.origin !== PAGE_ORIGIN) return null;
  return decodeURIComponent(u.pathname.replace(/^\/+/, ""));
}

// Turns the page's markup into one whose scripts are all inline, keeping their
// order; deferred scripts move to the end of the body.
function inlineScripts(html, pagePath, { exclude = [], missing = [], extraScripts = [] }) {
  const probe = new JSDOM(html);
  const doc = probe.window.document;
  const deferred = [];
  for (const el of [...doc.querySelectorAll("script")]) {
    const type = (el.getAttribute("type") || "").trim().toLowerCase();
    if (type && !["text/javascript", "application/javascript", "module"].includes(type)) continue;
    const src = el.getAttribute("src");
    let code = el.textContent;
    let name = `${pagePath}#inline`;
    if (src) {
      const rel = resolveScriptPath(src, pagePath);
      name = rel || src;
      const skip = rel === null || exclude.includes(rel);
      const text = skip ? null : readWebFile(rel);
      if (!skip && text === null) missing.push(rel);
      code = text === null ? "" : text;
    }
    const repl = doc.createElement("script");
    repl.textContent = `${code.replace(/<\/script/gi, "<\\/script")}\n//# sourceURL=${name}\n`;
    repl.setAttribute("data-test-src", name);
    if (el.hasAttribute("defer") && src) {
      deferred.push(repl);
      el.remove();
    } else {
      el.replaceWith(repl);
    }
  }
  for (const rel of extraScripts) {
    const text = readWebFile(rel);
    if (text === null) {
      missing.push(rel);
      continue;
    }
    const s = doc.createElement("script");
    s.textContent = `${text}\n//# sourceURL=${rel}\n`;
    deferred.push(s);
  }
  for (const s of deferred) doc.body.appendChild(s);
  const out = probe.serialize();
  probe.window.close();
  return out;
}

// Loads web/<pagePath> (or `options.html` as if it were that page).
// options:
//   shell: FakeShell | null       the desktop shell global (absent: plain browser)
//   clock: FakeClock | true       fake timers and time (true: a new one)
//   search, hash                  added to the page address
//   local, session                storage entries set before any script runs
//   ownKeys: [keys]               keys the test hands to the page's storage helpers itself; any
//                                 other key outside the key table fails the test (strayKeys)
//   broadcastHub                  shared BroadcastHub (default: a new one)
//   exclude: [paths]              scripts not to run
//   extraScripts: [paths]         scripts run after the page's own
//   beforeScripts(window)         hook after the fakes, before parsing (no document element yet)
//   html                          markup to use instead of the file
export async function loadPage(pagePath, options = {}) {
  const html = options.html ?? readWebFile(pagePath);
  if (html === null || html === undefined) throw new Error(`page not found: ${pagePath}`);
  const missing = [];
  const prepared = inlineScripts(html, pagePath, {
    exclude: options.exclude || [],
    missing,
    extraScripts: options.extraScripts || [],
  });
  const consoleLog = [];
  const errors = [];
  const navigations = [];
  const sockets = [];
  const clock = options.clock === true ? new FakeClock() : options.clock || null;
  const hub = options.broadcastHub || new BroadcastHub();
  const vc = new VirtualConsole();
  for (const level of ["log", "info", "warn", "error", "debug"]) {
    vc.on(level, (...args) => consoleLog.push({ level, text: args.map(String).join(" "), args }));
  }
  vc.on("jsdomError", (e) => {
    const msg = String(e && e.message);
    if (/Not implemented: (navigation|HTMLCanvas|window\.scrollTo|window\.print)/.test(msg)) return;
    if (/Could not parse CSS stylesheet/.test(msg)) return;
    errors.push(e);
  });
  const url = `${PAGE_ORIGIN}/${pagePath}${options.search || ""}${options.hash || ""}`;
  let loaded;
  const loadedPromise = new Promise((r) => (loaded = r));
  const dom = new JSDOM(prepared, {
    url,
    runScripts: "dangerously",
    pretendToBeVisual: true,
    virtualConsole: vc,
    beforeParse(window) {
      window[NAVIGATIONS] = navigations;
      if (clock) clock.install(window);
      if (options.shell) window.__KAVEL_SHELL__ = options.shell.global(window);
      window.BroadcastChannel = hub.classFor(window);
      window.WebSocket = makeFakeWebSocket(sockets);
      for (const [k, v] of Object.entries(options.local || {})) window.localStorage.setItem(k, v);
      for (const [k, v] of Object.entries(options.session || {})) window.sessionStorage.setItem(k, v);
      watchStorageKeys(window, new Set(options.ownKeys || []));
      window.addEventListener("error", (ev) => errors.push(ev.error || ev.message));
      window.addEventListener("load", () => loaded());
      if (options.beforeScripts) options.beforeScripts(window);
    },
  });
  const { window } = dom;
  if (window.document.readyState === "complete") loaded();
  await Promise.race([loadedPromise, settle(20)]);
  await settle();
  return {
    dom,
    window,
    document: window.document,
    shell: options.shell || null,
    clock,
    hub,
    sockets,
    navigations,
    console: consoleLog,
    errors,
    missing,
    $: (sel) => window.document.querySelector(sel),
    $$: (sel) => [...window.document.querySelectorAll(sel)],
    text: (sel) => (window.document.querySelector(sel)?.textContent || "").replace(/\s+/g, " ").trim(),
    consoleText(level) {
      return consoleLog.filter((c) => !level || c.level === level).map((c) => c.text);
    },
    async tick(ms) {
      if (!clock) throw new Error("page loaded without a fake clock");
      await clock.tick(ms);
    },
    settle,
    close() {
      window.close();
    },
  };
}

// A blank page that runs the given scripts in order (for pure page logic).
export async function loadScripts(scripts, options = {}) {
  const body = options.body || "";
  const tags = scripts.map((s) => `<script src="${s}"></script>`).join("\n");
  const html = `<!doctype html><html lang="es"><head><meta charset="utf-8">${options.head || ""}</head><body>${body}\n${tags}</body></html>`;
  return loadPage(options.pagePath || "test.html", { ...options, html });
}

// Clicks an element the way a user would (a real MouseEvent).
export function click(page, target) {
  const el = typeof target === "string" ? page.$(target) : target;
  if (!el) throw new Error(`nothing to click: ${target}`);
  el.dispatchEvent(new page.window.MouseEvent("click", { bubbles: true, cancelable: true }));
  return el;
}

export function key(page, keyName, target, init = {}) {
  const el = target ? (typeof target === "string" ? page.$(target) : target) : page.document;
  const ev = new page.window.KeyboardEvent("keydown", { key: keyName, bubbles: true, cancelable: true, ...init });
  el.dispatchEvent(ev);
  return ev;
}
