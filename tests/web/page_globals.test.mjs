// Every page's scripts, in the page's order: a window function that two of its files
// define (the load order, or a typeof guard, picks one) fails, naming both files.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { JSDOM } from "jsdom";
import { WEB_ROOT } from "./lib/page_loader.mjs";

const PAGES = fs.readdirSync(WEB_ROOT).filter((f) => f.endsWith(".html")).sort();

// The window functions a script file defines: `global.x = function`, `window.x = function`,
// `global.x = name` of a function of the file (declared or a function expression), and top-level function declarations.
function definitions(text) {
  const local = new Set([...text.matchAll(/\bfunction\s+([A-Za-z_$][\w$]*)\s*\(/g),
    ...text.matchAll(/\b(?:var|let|const)\s+([A-Za-z_$][\w$]*)\s*=\s*function\b/g)].map((m) => m[1]));
  const out = new Set();
  for (const m of text.matchAll(/(?:^|[^\w.$])(?:global|window)\.([A-Za-z_$][\w$]*)\s*=(?!=)\s*(function\b|[A-Za-z_$][\w$]*\s*;)/g)) {
    const value = m[2].replace(/\s*;$/, "");
    if (value === "function" || local.has(value)) out.add(m[1]);
  }
  for (const m of text.matchAll(/^function\s+([A-Za-z_$][\w$]*)\s*\(/gm)) out.add(m[1]);
  return out;
}

// The page's script files in the order they run: classic ones, then deferred ones.
function scriptOrder(html) {
  const dom = new JSDOM(html);
  const tags = [...dom.window.document.querySelectorAll("script[src]")];
  const order = [...tags.filter((t) => !t.hasAttribute("defer")), ...tags.filter((t) => t.hasAttribute("defer"))]
    .map((t) => t.getAttribute("src"));
  dom.window.close();
  return order;
}

export function doubles(html, read) {
  const owner = new Map();
  const found = [];
  for (const src of scriptOrder(html)) {
    const text = read(src);
    if (text === null) continue;
    for (const name of definitions(text)) {
      if (owner.has(name) && owner.get(name) !== src) found.push(`${name}: ${owner.get(name)} and ${src}`);
      else owner.set(name, src);
    }
  }
  return found;
}

function readWeb(src) {
  try { return fs.readFileSync(`${WEB_ROOT}/${src.replace(/^\.?\//, "")}`, "utf8"); } catch { return null; }
}

test("no page defines a window function in two files", () => {
  assert.ok(PAGES.length >= 10);
  const found = [];
  for (const page of PAGES) {
    for (const d of doubles(fs.readFileSync(`${WEB_ROOT}/${page}`, "utf8"), readWeb)) found.push(`${page}: ${d}`);
  }
  assert.deepEqual(found, []);
});

test("a planted second definition fails, guarded or not, naming both files", () => {
  const page = '<!doctype html><html><head><script src="js/a.js"></script></head><body><script defer src="js/c.js"></script><script src="js/b.js"></script></body></html>';
  const files = (b, c = "") => (src) => ({ "js/a.js": "(function (global) { global.kavelUno = function () {}; })(window);", "js/b.js": b, "js/c.js": c })[src] ?? null;
  assert.deepEqual(doubles(page, files("function otra() {}")), []);
  assert.deepEqual(doubles(page, files("if (typeof window.kavelUno !== 'function') { window.kavelUno = function () {}; }")),
    ["kavelUno: js/a.js and js/b.js"]);
  assert.deepEqual(doubles(page, files("var base = window.kavelUno; var wrapped = function () { base(); }; window.kavelUno = wrapped;")),
    ["kavelUno: js/a.js and js/b.js"]);
  assert.deepEqual(doubles(page, files("function kavelDos() {}", "(function (g) { function kavelDos() {} global.kavelDos = kavelDos; })(window);")),
    ["kavelDos: js/b.js and js/c.js"]);
});
