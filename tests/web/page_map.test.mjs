// The README's map of the pages is true to the pages' <script> tags: every folder of web/js has
// its row, every numbered script file its row, and each row's "loaded by" names exactly the
// pages that load a file of that folder (or that file).
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { JSDOM } from "jsdom";
import { WEB_ROOT } from "./lib/page_loader.mjs";

const README = path.resolve(WEB_ROOT, "../README.md");
const NUMBERED = /(^|_)v\d+[a-z]?(_|\.js$)/;

// page name (its path under web/ without .html) → the scripts it loads, as paths under web/.
function pageScripts(root = WEB_ROOT) {
  const pages = new Map();
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) { if (path.relative(root, p) !== "js") walk(p); continue; }
      if (!e.name.endsWith(".html")) continue;
      const page = path.relative(root, p).replace(/\.html$/, "");
      const dom = new JSDOM(fs.readFileSync(p, "utf8"));
      pages.set(page, [...dom.window.document.querySelectorAll("script[src]")]
        .map((t) => path.posix.normalize(path.posix.join(path.posix.dirname(page), t.getAttribute("src")))));
      dom.window.close();
    }
  };
  walk(root);
  return pages;
}

// The rows of the two tables of the README's "Map of the pages": { names, loadedBy, line }.
export function mapRows(readme) {
  const lines = readme.split("\n");
  const start = lines.findIndex((l) => l.trim() === "### Map of the pages");
  assert.ok(start >= 0, "the README has no map of the pages");
  const end = lines.findIndex((l, i) => i > start && l.startsWith("### "));
  const rows = [];
  for (let i = start + 1; i < (end < 0 ? lines.length : end); i++) {
    const cells = lines[i].trim().replace(/^\||\|$/g, "").split("|").map((c) => c.trim());
    if (!lines[i].trim().startsWith("|") || cells.length < 3 || /^-+$/.test(cells[0]) || /^(folder|file)$/.test(cells[0])) continue;
    rows.push({ names: [...cells[0].matchAll(/`([^`]+)`/g)].map((m) => m[1]), loadedBy: cells[cells.length - 1], line: i + 1 });
  }
  return rows;
}

// "every page", or page names separated by commas, semicolons and "and", notes in brackets aside.
export function pagesNamed(text, allPages) {
  if (/^every page\b/.test(text)) return new Set(allPages);
  return new Set(text.replace(/\([^)]*\)/g, "").split(/[,;]|\band\b/).map((s) => s.trim()).filter(Boolean));
}

// What in the map is not true to the pages: one text per fault.
export function mapFaults(readme, pages, jsFolders, numberedFiles) {
  const faults = [];
  const loaders = (match) => new Set([...pages].filter(([, scripts]) => scripts.some(match)).map(([p]) => p));
  const same = (a, b) => a.size === b.size && [...a].every((x) => b.has(x));
  const show = (s) => [...s].sort().join(", ") || "(ninguna)";
  const rowed = new Set();
  for (const row of mapRows(readme)) {
    const files = row.names.filter((n) => n.endsWith(".js")).map((n) => path.posix.normalize(path.posix.join("js", n)));
    const folders = row.names.filter((n) => !n.endsWith(".js"));
    const named = pagesNamed(row.loadedBy, pages.keys());
    for (const p of named) if (!pages.has(p)) faults.push(`README:${row.line}: ${p} is not a page`);
    const actual = files.length
      ? loaders((s) => files.includes(s))
      : loaders((s) => folders.some((f) => s.startsWith(`js/${f}/`)));
    if (!same(named, actual)) faults.push(`README:${row.line}: ${row.names.join(", ")} is loaded by ${show(actual)}, the map says ${show(named)}`);
    for (const n of [...files, ...folders.map((f) => `js/${f}`)]) rowed.add(n);
  }
  for (const f of jsFolders) if (!rowed.has(`js/${f}`)) faults.push(`web/js/${f} has no row in the map of the pages`);
  for (const f of numberedFiles) if (!rowed.has(f)) faults.push(`web/${f} has no row among the numbered files`);
  return faults;
}

function tree() {
  const jsFolders = fs.readdirSync(path.join(WEB_ROOT, "js"), { withFileTypes: true }).filter((e) => e.isDirectory()).map((e) => e.name);
  const numbered = [];
  for (const top of ["js", "data"]) {
    const walk = (dir) => fs.readdirSync(dir, { withFileTypes: true }).forEach((e) => {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (NUMBERED.test(e.name) && e.name.endsWith(".js")) numbered.push(path.relative(WEB_ROOT, p));
    });
    if (fs.existsSync(path.join(WEB_ROOT, top))) walk(path.join(WEB_ROOT, top));
  }
  return { readme: fs.readFileSync(README, "utf8"), pages: pageScripts(), jsFolders, numbered };
}

test("the README's map of the pages names the pages that load each folder and each numbered file", () => {
  const { readme, pages, jsFolders, numbered } = tree();
  assert.ok(pages.size >= 13 && jsFolders.length >= 10 && numbered.length >= 20);
  assert.deepEqual(mapFaults(readme, pages, jsFolders, numbered), []);
});

test("a map that no longer matches the script tags is reported", () => {
  const { readme, pages, jsFolders, numbered } = tree();
  const planted = new Map(pages);
  planted.set("historial", [...pages.get("historial"), "js/setup/setup_match_flow.js"]);  // a page loads another folder
  planted.set("setup", pages.get("setup").filter((s) => s !== "js/setup/setup_rules_compact_v29.js"));  // a file no longer loaded
  const text = readme
    .replace(/^(\| `cloud` \|.*\| )combate, multi-pc, torneo \|$/m, "$1multi-pc, torneo |")  // a loader left out
    .replace(/^\| `ux\/v15_hold\.js` \|.*\n/m, "");  // a numbered file without its row
  const faults = mapFaults(text, planted, [...jsFolders, "nueva"], numbered);
  const expect = [/`?setup`?.*is loaded by .*historial/, /setup\/setup_rules_compact_v29\.js is loaded by \(ninguna\)/,
    /cloud is loaded by combate, multi-pc, torneo, the map says multi-pc, torneo/, /web\/js\/nueva has no row/,
    /web\/js\/ux\/v15_hold\.js has no row among the numbered files/];
  for (const e of expect) assert.ok(faults.some((f) => e.test(f)), `not reported: ${e}\n${faults.join("\n")}`);
  assert.equal(faults.length, expect.length, faults.join("\n"));
});
