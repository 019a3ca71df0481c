import test from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./lib/page_loader.mjs";

const HANDOFF = "js/combat/kavel_match_handoff.js";

async function handoff(opts = {}) {
  const page = await loadScripts(["js/core/kavel_storage_keys.js", "js/core/kavel_core.js", HANDOFF], opts);
  return { page, H: page.window.KavelMatchHandoff };
}

test("the fight record is written under its key and both twins, and read back", async () => {
  const { page, H } = await handoff();
  const record = { matchId: "combate_libre_1", keyLlave: "libre", nombreRojo: "Ana", tiempoRound: 90 };
  assert.equal(H.write(record), true);
  const s = page.window.sessionStorage;
  for (const key of ["kavel_active_match_rules", "orlem_active_match_rules", "activeMatchRules"]) {
    assert.deepEqual(JSON.parse(s.getItem(key)), record, key);
  }
  assert.deepEqual(plain(H.read()), record);
  H.write({ matchId: "m2" }, { alias: false });
  assert.equal(JSON.parse(s.getItem("activeMatchRules")).matchId, "combate_libre_1", "alias left as it was");
  H.clear();
  assert.equal(H.read(), null);
  assert.equal(s.getItem("activeMatchRules"), null);
});

test("reading falls back to the legacy twin and ignores unreadable or non-object text", async () => {
  const cases = [
    [{ orlem_active_match_rules: '{"matchId":"old"}' }, "old"],
    [{ kavel_active_match_rules: "{not json", orlem_active_match_rules: '{"matchId":"twin"}' }, "twin"],
    [{ kavel_active_match_rules: "[1,2]" }, null],
    [{ kavel_active_match_rules: '"text"' }, null],
    [{ kavel_active_match_rules: '{"matchId":"new"}', orlem_active_match_rules: '{"matchId":"old"}' }, "new"],
    [{}, null],
  ];
  for (const [session, expected] of cases) {
    const { H } = await handoff({ session });
    const rec = H.read();
    assert.equal(rec ? rec.matchId : null, expected, JSON.stringify(session));
  }
});

test("same-fight comparison follows the engine's JSON value rule", async () => {
  const { page, H } = await handoff();
  const w = page.window;
  const base = { matchId: "combate_libre_5", keyLlave: "libre", nombreRojo: "ANA", tiempoRound: 120, pointGapActivo: true };
  const cases = [
    ["identical", base, { ...base }, true],
    ["key order differs", base, { tiempoRound: 120, pointGapActivo: true, nombreRojo: "ANA", keyLlave: "libre", matchId: "combate_libre_5" }, true],
    ["keys outside the 32 ignored", base, { ...base, coincidenciasRequeridas: 1, savedAt: 99 }, true],
    ["integer vs string", base, { ...base, tiempoRound: "120" }, false],
    ["integer vs fraction", base, { ...base, tiempoRound: 120.5 }, false],
    ["negative vs non-negative integer", { ...base, pesoRojo: -0 + 3 }, { ...base, pesoRojo: 3 }, true],
    ["null vs empty text", { ...base, idRojo: null }, { ...base, idRojo: "" }, false],
    ["null on both", { ...base, idRojo: null }, { ...base, idRojo: null }, true],
    ["present in one only (null)", { ...base, pesoOficialRojo: null }, base, false],
    ["undefined counts as absent", { ...base, tatamiId: undefined }, base, true],
    ["golden time differs", { ...base, tiempoGolden: 60 }, { ...base, tiempoGolden: 90 }, false],
    ["bool vs string", base, { ...base, pointGapActivo: "true" }, false],
    ["strings byte for byte", base, { ...base, nombreRojo: "ANA " }, false],
    ["nested objects in other key order", { ...base, categoria: { division: "SENIOR", peso: { max: 58, min: 54 } } },
      { ...base, categoria: { peso: { min: 54, max: 58 }, division: "SENIOR" } }, true],
    ["nested object with one member more", { ...base, categoria: { division: "SENIOR" } }, { ...base, categoria: { division: "SENIOR", x: 1 } }, false],
    ["arrays element by element", { ...base, bracketLaunchToken: [1, "a", null] }, { ...base, bracketLaunchToken: [1, "a", null] }, true],
    ["arrays in another order", { ...base, bracketLaunchToken: [1, 2] }, { ...base, bracketLaunchToken: [2, 1] }, false],
    ["empty records", {}, {}, true],
    ["context is not an object", null, base, false],
    ["record is an array", base, [base], false],
  ];
  for (const [name, ctx, rec, expected] of cases) {
    const a = ctx === null ? null : w.JSON.parse(JSON.stringify(ctx, (k, v) => (v === undefined ? undefined : v)));
    const b = w.JSON.parse(JSON.stringify(rec));
    if (ctx && "tatamiId" in ctx && ctx.tatamiId === undefined) a.tatamiId = undefined;
    assert.equal(H.sameFight(a, b), expected, name);
  }
  assert.equal(H.SAME_FIGHT_KEYS.length, 32);
});

test("JSON kinds separate the three number kinds", async () => {
  const { H } = await handoff();
  const table = [[0, "uint"], [7, "uint"], [-7, "int"], [1.5, "float"], ["1", "string"], [null, "null"], [true, "bool"], [[], "array"], [{}, "object"]];
  for (const [v, kind] of table) assert.equal(H.jsonKind(v), kind, JSON.stringify(v));
});
