// The page's copy of the round criterion: the superiority order and its texts from the
// case table the engine's test reads too, and the rounds cut short.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { loadScripts, plain } from "./lib/page_loader.mjs";

const TABLE = JSON.parse(fs.readFileSync(new URL("../support/superiority_cases.json", import.meta.url), "utf8"));

function breakdown(c = {}) {
  return { punio: 0, peto: 0, casco: 0, petogiro: 0, cascogiro: 0, gamjeomPoints: 0, pssImpacts: 0, ...c };
}

// A round snapshot as the engine keeps it: this round's counts of each side.
function snapshot(red, blue, over = {}) {
  return {
    rules: { sistema: "best3", pointGapEnabled: true, pointGapPoints: 15, gamjeomLimitEnabled: true, gamjeomMax: 5 }, remainingMs: 0,
    rojo: { score: red.score ?? 0, gamjeoms: red.gamjeoms ?? 0, breakdown: breakdown(red.now) },
    azul: { score: blue.score ?? 0, gamjeoms: blue.gamjeoms ?? 0, breakdown: breakdown(blue.now) },
    roundStartBreakdownRojo: breakdown(red.atStart), roundStartBreakdownAzul: breakdown(blue.atStart), ...over,
  };
}

async function criterion() {
  const page = await loadScripts(["js/core/kavel_storage_keys.js", "js/core/kavel_core.js", "js/core/kavel_rules.js", "js/combat/kavel_round_criterion.js"]);
  return { page, api: page.window.KavelRoundCriterion };
}

test("a round ended on time is decided in the engine's order, with the engine's texts", async () => {
  const { page, api } = await criterion();
  assert.ok(TABLE.cases.length >= 10);
  for (const c of TABLE.cases) {
    const snap = snapshot(c.red, c.blue);
    const expected = c.winner === null ? null : [c.winner, c.reason];
    assert.deepEqual(plain(api.decide(snap)), expected, c.what);
    // The criterion the state names for the side that won the round, none for the other.
    const state = { rules: { sistema: "best3" }, resolutionSnapshot: snap };
    assert.equal(api.of(state, "rojo"), c.winner === "rojo" ? c.reason : null, c.what);
    assert.equal(api.of(state, "azul"), c.winner === "azul" ? c.reason : null, c.what);
  }
  page.close();
});

test("a round cut short names the gam-jeom limit or the point gap", async () => {
  const { page, api } = await criterion();
  const rows = [
    ["gam-jeom limit, cut short", snapshot({ score: 20, gamjeoms: 0 }, { score: 1, gamjeoms: 5 }, { remainingMs: 30000 }), "rojo",
      "Round ganado – 5 Gam-Jeom del oponente"],
    ["point gap, cut short", snapshot({ score: 1 }, { score: 16 }, { remainingMs: 30000 }), "azul", "PTG – 15 puntos de diferencia en el round"],
    // A gam-jeom asked in the last seconds and decided at 0:00: the engine awards by the gap or the limit.
    ["point gap reached at 0:00", snapshot({ score: 17 }, { score: 2 }), "rojo", "PTG – 15 puntos de diferencia en el round"],
    ["gam-jeom limit reached at 0:00", snapshot({ score: 3, gamjeoms: 5 }, { score: 9 }), "azul", "Round ganado – 5 Gam-Jeom del oponente"],
    ["gap at 0:00 with the point gap off", snapshot({ score: 17 }, { score: 2 }, { rules: { sistema: "best3", pointGapEnabled: false, pointGapPoints: 15 } }),
      "rojo", "PTF – Puntuación del round"],
    ["gap at 0:00 in a senior final, exempt", snapshot({ score: 17 }, { score: 2 }, { rules: { sistema: "best3", pointGapEnabled: true, pointGapPoints: 15,
      pointGapSeniorMedalRoundExempt: true, ageDivision: "mayores", competitionStage: "gran_final" } }), "rojo", "PTF – Puntuación del round"],
    ["gap cut short in a senior quarter-final, not exempt", snapshot({ score: 17 }, { score: 2 }, { remainingMs: 30000, rules: { sistema: "best3",
      pointGapEnabled: true, pointGapPoints: 15, pointGapSeniorMedalRoundExempt: true, ageDivision: "mayores", competitionStage: "cuartos de final" } }),
      "rojo", "PTG – 15 puntos de diferencia en el round"],
  ];
  for (const [name, snap, side, text] of rows) assert.deepEqual(plain(api.decide(snap)), [side, text], name);
  page.close();
});
