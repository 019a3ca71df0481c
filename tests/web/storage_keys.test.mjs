// Every storage key has one named constant in the key table (KAVEL_APP.storage,
// KAVEL_APP.legacyStorage, KAVEL_STORAGE_KEYS), which every page loads first, and the scripts
// use it: a key literal in any other page script fails, printed as file:line:literal, and so
// does any other "kavel_…" text (quoted or a template) that is not a command of the program:
// a key the table does not have yet, however it reaches the storage (a wrapper, a constant,
// an index, a template).
import test from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { JSDOM } from "jsdom";
import { loadPage, loadScripts, plain, strayKeys, WEB_ROOT } from "./lib/page_loader.mjs";
import { scaled } from "../support/deadline.mjs";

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

// The program's commands: the names of its command table's rows (src/commands).
const COMMANDS_DIR = path.resolve(WEB_ROOT, "../src/commands");
export function commandNames(dir = COMMANDS_DIR) {
  const names = new Set();
  for (const f of fs.readdirSync(dir).filter((n) => n.endsWith(".cpp")))
    for (const m of fs.readFileSync(path.join(dir, f), "utf8").matchAll(/\{\s*"(kavel_[a-z0-9_]+)"\s*,\s*Thread::/g)) names.add(m[1]);
  return names;
}

// "kavel_…" texts that are neither keys nor commands.
const NOT_KEYS = new Map([
  ["kavel_", "the prefix the tournament adapter tests keys by"],
  ["kavel_transmision", "the pages' BroadcastChannel"],
  ["kavel_export.html", "the default name of a saved file"],
]);

// Every quoted "kavel_…" text and every template that begins with kavel_, outside comments,
// that is not a command (or a command's phase) nor one of NOT_KEYS: file:line:text.
export function handWrittenKeys(files, read, commands) {
  const found = [];
  for (const f of files) {
    const text = read(f);
    const lineOf = (at) => text.slice(0, at).split("\n").length;
    const commented = (at) => { const t = text.split("\n")[lineOf(at) - 1].trim(); return t.startsWith("//") || t.startsWith("*") || t.startsWith("/*"); };
    for (const m of text.matchAll(/(['"])(kavel_(?:[^'"\\\n]|\\.)*)\1|`(kavel_[^`]*)`/g)) {
      const literal = m[2] ?? m[3];
      if (commented(m.index)) continue;
      // A command, or one of its phases ("kavel_history_import:envio", a progress line's step).
      if (m[2] !== undefined && (commands.has(literal.split(":")[0]) || NOT_KEYS.has(literal))) continue;
      found.push(`${f}:${lineOf(m.index)}:${literal}`);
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
  const commands = commandNames();
  assert.ok(commands.size >= 60 && commands.has("kavel_get_state"));
  const unnamed = handWrittenKeys(scripts, (f) => fs.readFileSync(path.join(WEB_ROOT, f), "utf8"), commands);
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

test("a kavel_ text that is not a command is reported, however it reaches the storage", () => {
  const files = {
    "js/b.js": [
      "localStorage.setItem('kavel_nueva_clave', '1');",
      "global.KavelStorage.text('local', \"kavel_otra\");",
      "kavelSessionWrite(",
      "  'kavel_en_otra_linea', { a: f(1) });",
      "// readLocal('kavel_comentada')",
      "N.invoke('kavel_get_state'); line.start(1, { 'kavel_get_state:envio': 'x' });",
      "readLocal(KAVEL_STORAGE_KEYS.matchActual);",
      "function setText(key, v) { global.KavelStorage.setText('local', key, v); }",
      "setText('kavel_por_envoltura', '1'); var x = readJson(local(), 'kavel_por_json', {});",
      "const KEY = 'kavel_constante'; localStorage.getItem(KEY);",
      "var KEYS = { hints: \"kavel_en_tabla\" };",
      "localStorage['kavel_indice'] = '1'; sessionStorage[\"kavel_indice_2\"];",
      "localStorage.getItem(`kavel_plantilla`); localStorage.getItem(`kavel_borrador_${id}`);",
      "if (k.indexOf('kavel_') !== 0) return; new BroadcastChannel('kavel_transmision');",
      "localStorage.setItem('kavel_borrador:libre', '1');",
    ].join("\n"),
  };
  assert.deepEqual(handWrittenKeys(Object.keys(files), (f) => files[f], new Set(["kavel_get_state"])), [
    "js/b.js:1:kavel_nueva_clave", "js/b.js:2:kavel_otra", "js/b.js:4:kavel_en_otra_linea",
    "js/b.js:9:kavel_por_envoltura", "js/b.js:9:kavel_por_json", "js/b.js:10:kavel_constante", "js/b.js:11:kavel_en_tabla",
    "js/b.js:12:kavel_indice", "js/b.js:12:kavel_indice_2", "js/b.js:13:kavel_plantilla", "js/b.js:13:kavel_borrador_${id}",
    "js/b.js:15:kavel_borrador:libre",
  ]);
});

test("the command names are read from the command table's rows", () => {
  const names = commandNames();
  for (const name of ["kavel_get_state", "kavel_score", "kavel_renew_pairing_keys", "kavel_history_export"]) assert.ok(names.has(name), name);
});

// What reaches the storage, however the key is spelt: a page whose scripts (a file, an inline
// script, web/data) touch a key the table does not have is caught by the page loader.
test("a page that touches a key outside the key table is caught by what reaches the storage", async () => {
  const page = (body) => loadPage("planted.html", {
    html: `<!doctype html><html><head><script src="js/core/kavel_storage_keys.js"></script></head><body><script>${body}</script></body></html>`,
  });
  // [what, the page's script, what is recorded]
  const cases = [
    ["a key built by joining", 'var name = "nueva"; localStorage.setItem("kavel_" + name, "1");', ['setItem("kavel_nueva") from planted.html#inline:']],
    ["a key joined from a list", 'localStorage.getItem(["kavel", "lista"].join("_"));', ['getItem("kavel_lista") from planted.html#inline:']],
    ["a key on a line that begins with a block comment", '/* x */ sessionStorage.removeItem("kavel_tras_comentario");', ['removeItem("kavel_tras_comentario") from planted.html#inline:']],
    ["a key without the prefix", 'localStorage.setItem("sinPrefijo", "1");', ['setItem("sinPrefijo") from planted.html#inline:']],
    ["a stray key read through key()", 'localStorage.setItem("ajena", "1"); localStorage.key(0);', ['setItem("ajena") from planted.html#inline:', 'key(0) = "ajena" from planted.html#inline:']],
    ["a key of the table, one of its family and a legacy key", 'localStorage.setItem(KAVEL_STORAGE_KEYS.matchActual, "1"); localStorage.getItem(KAVEL_STORAGE_KEYS.setupDraftV26 + ":libre"); sessionStorage.getItem(KAVEL_APP.legacyStorage.activeMatchRules);', []],
  ];
  for (const [what, script, recorded] of cases) {
    const p = await page(script);
    assert.deepEqual(p.errors.map(String), [], what);
    const found = strayKeys.splice(0);
    assert.equal(found.length, recorded.length, `${what}: ${found.join("; ")}`);
    recorded.forEach((r, i) => assert.ok(found[i].startsWith(r), `${what}: ${found[i]} is not ${r}…`));
    // The test's own calls are not the page's.
    p.window.localStorage.setItem("de_la_prueba", "1");
    assert.deepEqual(strayKeys, [], what);
    p.close();
  }
  // A web/data script runs watched like the others; code the page evaluates is the page's.
  const data = await loadPage("planted-data.html", {
    html: '<!doctype html><html><head><script src="js/core/kavel_storage_keys.js"></script></head><body><script src="data/maestros_precompetitivos_migracion_v13.js"></script></body></html>',
  });
  assert.deepEqual([data.missing, strayKeys.splice(0)], [[], []]);
  data.window.eval('localStorage.getItem("kavel_desde_eval")');
  assert.equal(strayKeys.splice(0).length, 1);
  data.close();
});

test("a test whose page touched a stray key fails with the key and where it was touched; the others pass", { timeout: scaled(60000) }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kavel-stray-"));
  try {
    const file = path.join(dir, "stray.test.mjs");
    fs.writeFileSync(file, `import test from "node:test";
import { loadPage } from ${JSON.stringify(pathToFileURL(path.join(WEB_ROOT, "../tests/web/lib/page_loader.mjs")).href)};
const html = (s) => \`<!doctype html><html><head><script src="js/core/kavel_storage_keys.js"></script></head><body><script>\${s}</script></body></html>\`;
test("pagina con clave ajena", async () => { (await loadPage("a.html", { html: html('localStorage.setItem("kavel_" + "ajena", "1")') })).close(); });
test("pagina con clave de la tabla", async () => { (await loadPage("b.html", { html: html("localStorage.setItem(KAVEL_STORAGE_KEYS.matchActual, '1')") })).close(); });
`);
    const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith("NODE_TEST")));
    const { code, out } = await new Promise((resolve) => execFile(process.execPath, ["--test", "--test-reporter=tap", file], { env, timeout: scaled(50000) },
      (err, stdout, stderr) => resolve({ code: err ? err.code : 0, out: stdout + stderr })));
    assert.notEqual(code, 0, out);
    assert.match(out, /not ok \d+ - pagina con clave ajena[\s\S]*does not have:\s+setItem\("kavel_ajena"\) from a\.html#inline:1:/, out);
    assert.match(out, /\nok \d+ - pagina con clave de la tabla/, out);
    assert.match(out, /# pass 1\n[\s\S]*# fail 1\n/, out);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
