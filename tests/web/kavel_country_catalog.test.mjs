import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { loadScripts, plain } from "./lib/page_loader.mjs";

let page;
test.before(async () => {
  page = await loadScripts(["js/core/kavel_country_catalog.js"]);
});

test("254 entries in order of the Spanish name, each with its code, label and flag", () => {
  const catalog = plain(page.window.KAVEL_COUNTRY_CATALOG);
  assert.equal(catalog.length, 254);
  const coll = new Intl.Collator("es", { sensitivity: "base" });
  for (let i = 1; i < catalog.length; i++) assert.ok(coll.compare(catalog[i - 1].name, catalog[i].name) <= 0, catalog[i].name);
  assert.equal(new Set(catalog.map((c) => c.code)).size, 254);
  for (const c of catalog) {
    assert.match(c.code, /^([a-z]{2}|gb-(eng|sct|wls|nir))$/);
    assert.match(c.label, /^[A-Z]{3}$/);
    assert.equal(c.flag, `banderas/${c.code}.png`);
  }
  const by = plain(page.window.KAVEL_COUNTRY_BY_CODE);
  const picks = [["ar", "Argentina", "ARG"], ["kr", "Corea del Sur", "KOR"], ["gb-sct", "Escocia", "SCO"], ["gb-eng", "Inglaterra", "ENG"],
    ["gb-wls", "Gales", "WAL"], ["gb-nir", "Irlanda del Norte", "NIR"], ["xk", "Kosovo", "XKX"], ["cl", "Chile", "CHL"], ["de", "Alemania", "DEU"]];
  for (const [code, name, label] of picks) assert.deepEqual([by[code].name, by[code].label], [name, label], code);
  assert.deepEqual(plain(page.window.KAVEL_COUNTRY_FAVORITES), ["ar", "pa", "br", "kr", "us", "mx", "cl", "co", "pe", "ec", "do", "es"]);
  for (const f of page.window.KAVEL_COUNTRY_FAVORITES) assert.ok(by[f], f);
});

test("flag-icons has a flag for every code", (t) => {
  const require = createRequire(import.meta.url);
  let dir;
  try {
    dir = path.join(path.dirname(require.resolve("flag-icons/package.json")), "flags/4x3");
  } catch (_) {
    t.skip("flag-icons is not installed");
    return;
  }
  const missing = page.window.KAVEL_COUNTRY_CATALOG.map((c) => c.code).filter((c) => !fs.existsSync(path.join(dir, `${c}.svg`)));
  assert.deepEqual(plain(missing), []);
});
