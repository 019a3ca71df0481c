// The combat page's copy of the judge step over the case table the C++ runtime reads too:
// a change to either copy fails one of the two tests.
import test from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { loadScripts } from "./lib/page_loader.mjs";

const TABLE = JSON.parse(readFileSync(new URL("../support/judge_step_cases.json", import.meta.url), "utf8"));

test("the page's judge step answers every case of the shared table", async () => {
  const page = await loadScripts(["js/core/kavel_storage_keys.js", "js/core/kavel_core.js", "js/combat/combate_helpers.js", "js/combat/combate_stability.js"]);
  const step = page.window.KavelCombatStability.judgeStep;
  assert.ok(TABLE.cases.length > 0);
  for (const c of TABLE.cases) assert.equal(step({ ...c.view }), c.step, c.name);
  page.close();
});
