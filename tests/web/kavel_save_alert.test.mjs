import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { loadScripts, FakeShell, WEB_ROOT, click, settle } from "./lib/page_loader.mjs";

const SCRIPTS = ["js/core/kavel_storage_keys.js", "js/native/kavel_shell_bridge.js", "js/core/kavel_save_alert.js"];
const EVENT = "kavel:persistence-status";
const FULL = { ok: false, what: "save", error: "database or disk is full <b>x</b>", pending: 1 };

async function page(status = { ok: true }, opts = {}) {
  const shell = new FakeShell({ commands: { kavel_persistence_status: () => status } });
  return { shell, page: await loadScripts(SCRIPTS, { shell, ...opts }) };
}

function banner(p) {
  const el = p.$("#kavel-save-alert");
  return el ? [...el.children].map((c) => c.textContent) : null;
}

test("a failed save shows a banner that stays until a save succeeds again", async () => {
  const { shell, page: p } = await page();
  assert.equal(banner(p), null);
  shell.emit(EVENT, FULL);
  assert.deepEqual(banner(p), [
    "No se pudo guardar el combate: database or disk is full <b>x</b>",
    "Se reintenta cada segundo. No cierre KAVEL DORUN hasta que este aviso desaparezca.",
    "1 escritura pendiente.",
  ]);
  assert.equal(p.$("#kavel-save-alert b"), null, "the error is drawn as text");
  shell.emit(EVENT, { ok: false, what: "archive", error: "disk I/O error", pending: 2 });
  assert.equal(p.$$("#kavel-save-alert").length, 1);
  assert.deepEqual(banner(p).filter((_, i) => i !== 1), [
    "No se pudo archivar el combate terminado: disk I/O error",
    "2 escrituras pendientes.",
  ]);
  shell.emit(EVENT, { ok: true });
  assert.equal(banner(p), null);
  assert.deepEqual(p.errors, []);
});

test("a data folder deleted or moved tells what to do instead of a retry that cannot help", async () => {
  const { shell, page: p } = await page();
  shell.emit(EVENT, { ok: false, what: "save", error: "la base de datos ya no está en su carpeta", pending: 1, folderGone: true });
  const [, note] = banner(p);
  assert.match(note, /^Se borró o se movió la carpeta de datos de KAVEL DORUN: desde ahora NADA queda guardado/);
  assert.match(note, /Guardá ya un respaldo \(EXPORTAR JSON en Historial y en Torneo\).*reiniciá KAVEL DORUN/);
  assert.doesNotMatch(note, /Se reintenta/);
});

test("a page opened after the failure asks and shows it; a newer event wins over the answer", async () => {
  const { shell, page: p } = await page(FULL);
  assert.equal(shell.callsOf("kavel_persistence_status").length, 1);
  assert.match(banner(p)[0], /^No se pudo guardar el combate: database or disk is full/);

  let answer;
  const late = new FakeShell({ commands: { kavel_persistence_status: () => new Promise((r) => (answer = r)) } });
  const q = await loadScripts(SCRIPTS, { shell: late });
  late.emit(EVENT, { ok: true });
  answer(FULL);
  await settle();
  assert.equal(banner(q), null, "the stale answer does not bring the banner back");
});

test("the start-up notice shows until it is acknowledged, once per session", async () => {
  const notice = "La base de datos estaba dañada (file is not a database); se guardó aparte como <i>k.db</i>";
  const { shell, page: p } = await page({ ok: true, notice });
  assert.equal(p.text("#kavel-startup-notice .ksn-text"), notice);
  assert.equal(p.$("#kavel-startup-notice i"), null);
  assert.equal(shell.callsOf("kavel_dismiss_startup_notice").length, 0);
  click(p, "#kavel-startup-notice button");
  assert.equal(p.$("#kavel-startup-notice"), null);
  assert.equal(shell.callsOf("kavel_dismiss_startup_notice").length, 1, "the backend forgets it only when confirmed");
  const session = { kavel_startup_notice_seen: p.window.sessionStorage.getItem("kavel_startup_notice_seen") };
  const { page: again } = await page({ ok: true, notice }, { session });
  assert.equal(again.$("#kavel-startup-notice"), null);
  const { page: other } = await page({ ok: true, notice: notice + " (otro inicio)" }, { session });
  assert.ok(other.$("#kavel-startup-notice"));
});

test("the alert and the notice stay above every overlay of the pages", async () => {
  const { page: p } = await page({ ok: false, what: "save", error: "x", pending: 1, notice: "aviso" });
  const css = p.$("#kavel-save-alert-style").textContent;
  const own = Number(/z-index:(\d+)/.exec(css)[1]);
  let highest = 0;
  for (const dir of ["css", "js"]) {
    for (const f of fs.readdirSync(path.join(WEB_ROOT, dir), { recursive: true })) {
      if (!/\.(css|js)$/.test(f) || f.endsWith("kavel_save_alert.js")) continue;
      for (const m of fs.readFileSync(path.join(WEB_ROOT, dir, f), "utf8").matchAll(/z-index\s*:\s*(\d+)/g)) highest = Math.max(highest, Number(m[1]));
    }
  }
  assert.ok(own >= highest && own === 2147483647, `${own} vs ${highest}`);
});

test("without the native shell the script does nothing", async () => {
  const p = await loadScripts(SCRIPTS);
  assert.equal(p.$("#kavel-save-alert-style"), null);
  assert.deepEqual(p.errors, []);
});

test("every page that loads the bridge loads the alert right after it", () => {
  const pages = fs.readdirSync(WEB_ROOT).filter((f) => f.endsWith(".html"));
  let withBridge = 0;
  for (const name of pages) {
    const srcs = [...fs.readFileSync(path.join(WEB_ROOT, name), "utf8").matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)].map((m) => m[1]);
    const ix = srcs.indexOf("js/native/kavel_shell_bridge.js");
    if (ix === -1) continue;
    withBridge += 1;
    assert.equal(srcs[ix + 1], "js/core/kavel_save_alert.js", name);
  }
  assert.ok(withBridge >= 6);
});
