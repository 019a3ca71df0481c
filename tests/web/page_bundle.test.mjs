// Every script and style sheet a page of the bundle loads is in the bundle:
// a file of web/, or a file the build stages from node_modules.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { JSDOM } from "jsdom";
import { WEB_ROOT } from "./lib/page_loader.mjs";

const REPO = path.resolve(WEB_ROOT, "..");

function pages(dir = WEB_ROOT) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return pages(full);
    return e.name.endsWith(".html") ? [full] : [];
  });
}

// Files the staging copies into the bundle from node_modules: {bundle path: source}.
function stagedFiles() {
  const cmake = fs.readFileSync(path.join(REPO, "cmake/stage_bundle.cmake"), "utf8");
  const vars = Object.fromEntries([...cmake.matchAll(/set\((\w+) \$\{KAVEL_NODE_MODULES\}\/(\S+)\)/g)].map((m) => [m[1], m[2]]));
  const out = {};
  for (const m of cmake.matchAll(/file\(COPY \$\{(\w+)\} DESTINATION \$\{KAVEL_STAGE_DIR\}\/(\S+)\)/g)) {
    const source = vars[m[1]];
    if (source) out[`${m[2]}/${path.basename(source)}`] = path.join(REPO, "node_modules", source);
  }
  return out;
}

test("every script and style sheet of every page is in the bundle", () => {
  const staged = stagedFiles();
  const found = [];
  const missing = [];
  for (const file of pages()) {
    const doc = new JSDOM(fs.readFileSync(file, "utf8")).window.document;
    const refs = [
      ...[...doc.querySelectorAll("script[src]")].map((n) => n.getAttribute("src")),
      ...[...doc.querySelectorAll("link[rel~=stylesheet][href]")].map((n) => n.getAttribute("href")),
    ];
    for (const ref of refs) {
      if (/^[a-z][a-z0-9+.-]*:/i.test(ref) || ref.startsWith("//")) continue; // public content networks
      const rel = path.relative(WEB_ROOT, path.resolve(path.dirname(file), ref.split(/[?#]/)[0]));
      const page = path.relative(WEB_ROOT, file);
      found.push(rel);
      const inWeb = !rel.startsWith("..") && fs.existsSync(path.join(WEB_ROOT, rel));
      const fromBuild = staged[rel] && fs.existsSync(staged[rel]);
      if (!inWeb && !fromBuild) missing.push(`${page} → ${ref}`);
    }
  }
  assert.ok(found.length > 20, "the pages were read");
  assert.deepEqual(missing, []);
});
