// Every storage key has one named constant in the key table (KAVEL_APP.storage,
// KAVEL_APP.legacyStorage, KAVEL_STORAGE_KEYS), which every page loads first, and the scripts
// use it: a key literal in any other page script fails, printed as file:line:literal, and so
// does any "kavel_…" literal given to a storage call, a key the table does not have yet.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { JSDOM } from "jsdom";
import { loadScripts, plain, WEB_ROOT } from "./lib/page_loader.mjs";

const TABLE = "js/core/kavel_storage_keys.js";

async function keyTable() {
  const page = await loadScripts([TABLE]);
  const w = page.window;
  const sets = { "KAVEL_APP.storage": plain(w.KAVEL_APP.storage), "KAVEL_APP.legacyStorage": plain(w.KAVEL_APP.legacyStorage),
    KAVEL_STORAGE_KEYS: plain(w.KAVEL_STORAGE_KEYS) };
  assert.ok(Object.isFrozen(w.KAVEL_STORAGE_KEYS));
  page.close();
  return sets;
}

function files(dir, ext) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return e.name === "vendor" ? [] : files(p, ext);
    return p.endsWith(ext) ? [path.relative(WEB_ROOT, p)] : [];
  });
}

// A page's script files, relative to web/, in the order they run (classic, then deferred).
function runOrder(page) {
  const dom = new JSDOM(fs.readFileSync(path.join(WEB_ROOT, page), "utf8"));
  const tags = [...dom.window.document.querySelectorAll("script[src]")];
  const order = [...tags.filter((t) => !t.hasAttribute("defer")), ...tags.filter((t) => t.hasAttribute("defer"))]
    .map((t) => path.posix.normalize(path.posix.join(path.posix.dirname(page), t.getAttribute("src"))));
  dom.window.close();
  return order;
}

export function keyLiterals(files, keys, read) {
  const found = [];
  for (const f of files) {
    read(f).split("\n").forEach((line, i) => {
      const t = line.trim();
      if (t.startsWith("//") || t.startsWith("*") || t.startsWith("/*")) return;
      for (const m of line.matchAll(/(['"])([A-Za-z0-9_]+)\1/g)) if (keys.has(m[2])) found.push(`${f}:${i + 1}:${m[2]}`);
    });
  }
  return found;
}

// A storage call: the Storage methods, KavelStorage's and the page helpers named for the
// storage they reach (kavelReadStorage, readLocal, kavelSessionWrite, …).
const STORAGE_CALL = /(KavelStorage\s*\.\s*)?([A-Za-z_$][\w$]*)\s*\(/g;
const storageCallee = (object, name) => !!object || /^(getItem|setItem|removeItem)$/.test(name) || /storage|local|session/i.test(name);

export function storageCallLiterals(files, read) {
  const found = [];
  for (const f of files) {
    const text = read(f);
    const lineOf = (at) => text.slice(0, at).split("\n").length;
    const commented = (at) => { const t = text.split("\n")[lineOf(at) - 1].trim(); return t.startsWith("//") || t.startsWith("*") || t.startsWith("/*"); };
    for (const call of text.matchAll(STORAGE_CALL)) {
      if (!storageCallee(call[1], call[2]) || commented(call.index)) continue;
      let depth = 1, end = call.index + call[0].length;
      while (end < text.length && depth > 0) { const c = text[end++]; if (c === "(") depth++; else if (c === ")") depth--; }
      const args = text.slice(call.index + call[0].length, end - 1);
      for (const m of args.matchAll(/(['"`])(kavel_[A-Za-z0-9_]+)\1/g))
        found.push(`${f}:${lineOf(call.index + call[0].length + m.index)}:${m[2]}`);
    }
  }
  return found;
}

test("each storage key has one constant, and no page script writes the key by hand", async () => {
  const sets = await keyTable();
  const owner = new Map();
  for (const [set, entries] of Object.entries(sets)) {
    for (const [name, key] of Object.entries(entries)) {
      assert.ok(!owner.has(key), `${key}: ${owner.get(key)} and ${set}.${name}`);
      owner.set(key, `${set}.${name}`);
    }
  }
  assert.ok(owner.size >= 90);
  const scripts = files(path.join(WEB_ROOT, "js"), ".js").filter((f) => f !== TABLE);
  const found = keyLiterals(scripts, new Set(owner.keys()), (f) => fs.readFileSync(path.join(WEB_ROOT, f), "utf8"));
  assert.deepEqual(found, [], `key literals outside the key table (use the constant):\n${found.map((l) => `${l} -> ${owner.get(l.split(":")[2])}`).join("\n")}`);
  const unnamed = storageCallLiterals(scripts, (f) => fs.readFileSync(path.join(WEB_ROOT, f), "utf8"));
  assert.deepEqual(unnamed, [], `storage keys written by hand (add them to ${TABLE}):\n${unnamed.join("\n")}`);
});

test("every page, desktop and phone, runs the key table before any other script", () => {
  const pages = files(WEB_ROOT, ".html").filter((p) => !p.startsWith("js/"));
  assert.ok(pages.length >= 16);
  for (const page of pages) {
    const order = runOrder(page);
    if (order.length) assert.equal(order[0], TABLE, page);
  }
});

test("a planted key literal is reported as file:line:literal", () => {
  const files = { "js/a.js": "var k = KAVEL_STORAGE_KEYS.matchActual;\n// 'kavel_match_actual' in a comment\nlocalStorage.getItem('kavel_match_actual');" };
  assert.deepEqual(keyLiterals(Object.keys(files), new Set(["kavel_match_actual"]), (f) => files[f]), ["js/a.js:3:kavel_match_actual"]);
});

test("a kavel_ literal given to a storage call is reported, a command name is not", () => {
  const files = {
    "js/b.js": [
      "localStorage.setItem('kavel_nueva_clave', '1');",
      "global.KavelStorage.text('local', \"kavel_otra\");",
      "kavelSessionWrite(",
      "  'kavel_en_otra_linea', { a: f(1) });",
      "// readLocal('kavel_comentada')",
      "N.invoke('kavel_get_state');",
      "readLocal(KAVEL_STORAGE_KEYS.matchActual);",
    ].join("\n"),
  };
  assert.deepEqual(storageCallLiterals(Object.keys(files), (f) => files[f]),
    ["js/b.js:1:kavel_nueva_clave", "js/b.js:2:kavel_otra", "js/b.js:4:kavel_en_otra_linea"]);
});
