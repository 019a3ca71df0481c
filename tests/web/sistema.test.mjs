// The page core's one reading of the system name, against the table the engine's test reads.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { loadScripts } from "./lib/page_loader.mjs";

const TABLE = JSON.parse(fs.readFileSync(new URL("../support/sistema_cases.json", import.meta.url), "utf8")).cases;

test("a system name reads as the engine reads it", async () => {
  const page = await loadScripts(["js/core/kavel_storage_keys.js", "js/core/kavel_core.js"]);
  const w = page.window;
  for (const c of [...TABLE, { given: undefined, sistema: "best3" }, { given: null, sistema: "best3" }]) {
    assert.equal(w.kavelNormalizeSistema(c.given), c.sistema, JSON.stringify(c.given));
    assert.equal(w.kavelIsTraditional(c.given), c.sistema === "tradicional", JSON.stringify(c.given));
  }
  page.close();
});
