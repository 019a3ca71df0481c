import test from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./lib/page_loader.mjs";

const SCRIPTS = ["js/core/kavel_storage_keys.js", "js/core/kavel_core.js", "js/core/kavel_country_catalog.js", "js/core/kavel_categories_wt2026.js", "js/core/kavel_rules.js"];

let page;
test.before(async () => {
  page = await loadScripts(SCRIPTS);
});

const norm = (r) => plain(page.window.kavelNormalizeMatchRules(r));

test("techniques and the two WT 2026 rulesets", () => {
  const w = page.window;
  assert.deepEqual(
    Object.entries(plain(w.KAVEL_TECHNIQUES)).map(([k, t]) => [k, t.label, t.points, t.icon]),
    [
      ["punio", "PUÑO", 1, "icon-punio"],
      ["peto", "PETO", 2, "icon-peto"],
      ["casco", "CABEZA", 3, "icon-casco"],
      ["petogiro", "PETO GIRO", 4, "icon-petogiro"],
      ["cascogiro", "CABEZA GIRO", 6, "icon-cascogiro"],
    ]
  );
  assert.equal(w.kavelGetTechniquePoints("cascogiro"), 6);
  assert.equal(w.kavelGetTechniquePoints("patada", 9), 9);
  assert.equal(w.kavelGetTechniquePoints("patada"), 0);
  assert.equal(w.kavelGetTechnique("toString"), null);
  const best = plain(w.kavelGetRuleset("WT_2026_BEST_OF_THREE"));
  const trad = plain(w.kavelGetRuleset("WT_2026_TRADITIONAL"));
  assert.equal(best.label, "WT 2026 - Mejor de 3");
  assert.equal(trad.label, "WT 2026 - Acumulativo");
  const differing = Object.keys(best).filter((k) => JSON.stringify(best[k]) !== JSON.stringify(trad[k]));
  assert.deepEqual(differing, ["label", "sistema", "goldenRound", "pointGap", "gamjeomLimit"]);
  assert.deepEqual(
    [best.sistema, best.goldenRound, best.pointGap, best.gamjeomLimit, trad.sistema, trad.goldenRound, trad.pointGap, trad.gamjeomLimit],
    ["best3", false, 15, 5, "tradicional", true, 20, 10]
  );
  assert.deepEqual(
    [best.rulePackId, best.effectiveDate, best.source, best.judges, best.rounds, best.roundSeconds, best.restSeconds, best.medicalSeconds, best.goldenSeconds, best.gamjeomMatchLimit],
    ["WT-KYORUGI-2026-06-01", "2026-06-01", "World Taekwondo Competition Rules & Interpretation", "2_2", 3, 120, 60, 60, 60, 10]
  );
  assert.equal(w.kavelGetRuleset("CUSTOM"), null);
});

test("rules built from a ruleset", () => {
  const w = page.window;
  const defaults = plain(w.KAVEL_DEFAULT_MATCH_RULES);
  const trad = plain(w.kavelBuildRulesFromRuleset("WT_2026_TRADITIONAL"));
  assert.deepEqual(trad, {
    ...defaults,
    rulesProfileId: "WT_2026_TRADITIONAL",
    sistema: "tradicional",
    pointGapPuntos: 20,
    gamJeomMax: 10,
  });
  assert.deepEqual(plain(w.kavelBuildRulesFromRuleset("WT_2026_BEST_OF_THREE")), defaults);
  const unknown = w.kavelBuildRulesFromRuleset("NADA");
  assert.deepEqual(plain(unknown), defaults);
  unknown.tiempoRound = 1;
  assert.equal(w.KAVEL_DEFAULT_MATCH_RULES.tiempoRound, 120, "a copy, never the defaults themselves");
});

test("kavelNormalizeMatchRules as a table", async (t) => {
  const cases = [
    ["empty record", {}, { rulesProfileId: "WT_2026_BEST_OF_THREE", sistema: "best3", mandosActivos: 2, coincidenciasRequeridas: 2, pointGapPts: 15, gamjeomMax: 5, gamjeomMatchMax: 10,
      ageDivision: "open", competitionStage: "preliminary" }],
    ["null", null, { rulesProfileId: "WT_2026_BEST_OF_THREE", tiempoRound: 120 }],
    ["a round of 90 s is custom", { tiempoRound: 90 }, { rulesProfileId: "CUSTOM", tiempoRound: 90 }],
    ["an own profile stays", { tiempoRound: 90, rulesProfileId: "WT_2026_BEST_OF_THREE" }, { rulesProfileId: "WT_2026_BEST_OF_THREE", tiempoRound: 90 }],
    ["snake-case profile key", { rules_profile_id: "WT_2026_TRADITIONAL" }, { rulesProfileId: "WT_2026_TRADITIONAL" }],
    ["coincidences above the judges", { jueces: "2_2", coincidenciasRequeridas: 3 }, { mandosActivos: 2, coincidenciasRequeridas: 2 }],
    ["one judge from the judges text", { jueces: "1_1" }, { mandosActivos: 1, coincidenciasRequeridas: 1, rulesProfileId: "CUSTOM" }],
    ["judges given as a number", { mandosActivos: 5, coincidenciasRequeridas: 0 }, { mandosActivos: 2, coincidenciasRequeridas: 1 }],
    ["traditional by system", { sistema: "tradicional" }, { rulesProfileId: "WT_2026_TRADITIONAL", sistema: "tradicional", pointGapPts: 20, pointGapPuntos: 20, gamjeomMax: 10, gamJeomMax: 10 }],
    ["a capital T is not traditional", { sistema: "Tradicional" }, { sistema: "best3", rulesProfileId: "WT_2026_BEST_OF_THREE" }],
    ["official times from English keys", { roundSeconds: 120, restSeconds: 60, medicalSeconds: 60 }, { rulesProfileId: "WT_2026_BEST_OF_THREE" }],
    ["rest from the English key", { restSeconds: 30 }, { tiempoDescanso: 30, rulesProfileId: "CUSTOM" }],
    ["Spanish key before English", { tiempoMedico: 45, medicalSeconds: 90 }, { tiempoMedico: 45 }],
    ["0 takes the default", { tiempoRound: 0, tiempoGolden: "x" }, { tiempoRound: 120, tiempoGolden: 60, rulesProfileId: "WT_2026_BEST_OF_THREE" }],
    ["times clamped to their ranges", { tiempoRound: 5, tiempoDescanso: 900, tiempoMedico: 500, tiempoMedicoMax: 30, tiempoGolden: 1000 },
      { tiempoRound: 10, tiempoDescanso: 600, tiempoMedico: 120, tiempoMedicoMax: 60, tiempoGolden: 600 }],
    ["a numeric text counts", { tiempoRound: "120" }, { tiempoRound: 120, rulesProfileId: "WT_2026_BEST_OF_THREE" }],
    ["point gap off", { pointGapActivo: false }, { pointGapActivo: false }],
    ["point gap as text", { pointGapActivo: "true" }, { pointGapActivo: true }],
    ["point gap from the English flag", { pointGapActivo: "no", pointGapActive: true }, { pointGapActivo: true }],
    ["point gap text false is off", { pointGapActivo: "false" }, { pointGapActivo: false }],
    ["point gap points: first key wins, at least 1", { pointGapPts: 0, pointGapPuntos: 30 }, { pointGapPts: 1, pointGapPuntos: 1 }],
    ["point gap from the ruleset key", { pointGap: 12 }, { pointGapPts: 12, pointGapPuntos: 12 }],
    ["gam-jeom off by either key", { gamJeomActivo: "false" }, { gamjeomLimiteActivo: false, gamJeomActivo: false }],
    ["gam-jeom counts", { gamJeomMax: 0, gamjeomMatchMax: -3 }, { gamjeomMax: 1, gamJeomMax: 1, gamjeomMatchMax: 1, gamJeomMatchMax: 1 }],
    ["gam-jeom from the ruleset key", { gamjeomLimit: 7 }, { gamjeomMax: 7 }],
    ["stage and age lower-cased", { competitionStage: " Final ", divisionEdad: "JUNIOR" }, { competitionStage: "final", ageDivision: "junior" }],
    ["stage from the Spanish key", { etapaCompetencia: "SEMIFINAL" }, { competitionStage: "semifinal" }],
    ["pack texts default when empty", { rulePackId: " ", rulePackSource: "" }, { rulePackId: "WT-KYORUGI-2026-06-01", rulePackSource: "World Taekwondo Competition Rules & Interpretation" }],
    ["passivity and exemption true unless false", { passiveLast10DoublePoint: "false", pointGapSeniorMedalRoundExempt: false },
      { passiveLast10DoublePoint: true, pointGapSeniorMedalRoundExempt: false }],
    ["other keys pass through", { nombreRojo: "Ana", categoria: "CADETE F -29 Kg" }, { nombreRojo: "Ana", categoria: "CADETE F -29 Kg", paisRojo: "ar" }],
    ["division and stage from the category", { categoria: "NEGRO | SENIOR M -54 Kg - SEMIFINAL 1" }, { ageDivision: "senior", competitionStage: "semifinal" }],
    ["a cadet category is no senior", { categoria: "CADETE F -29 Kg" }, { ageDivision: "cadet", competitionStage: "preliminary" }],
    ["an own division and stage win over the category", { categoria: "SENIOR M -54 Kg · FINAL", ageDivision: "Junior", competitionStage: "preliminary" },
      { ageDivision: "junior", competitionStage: "preliminary" }],
  ];
  for (const [name, input, expected] of cases) {
    await t.test(name, () => {
      const out = norm(input);
      for (const [k, v] of Object.entries(expected)) assert.deepEqual(out[k], v, k);
    });
  }
  await t.test("normalising twice changes nothing", () => {
    for (const [, input] of cases) {
      const once = norm(input);
      assert.deepEqual(norm(once), once);
    }
  });
});

test("point-gap and gam-jeom limit checks", () => {
  const w = page.window;
  const cases = [
    [() => w.kavelRulesPointGapReached({}, 20, 5), true],
    [() => w.kavelRulesPointGapReached({}, 19, 5), false],
    [() => w.kavelRulesPointGapReached({ sistema: "tradicional" }, 19, 0), false],
    [() => w.kavelRulesPointGapReached({ sistema: "tradicional" }, 0, 20), true],
    [() => w.kavelRulesPointGapReached({ pointGapActivo: false }, 40, 0), false],
    [() => w.kavelRulesGamjeomLimitReached({}, 5), true],
    [() => w.kavelRulesGamjeomLimitReached({}, 4), false],
    [() => w.kavelRulesGamjeomLimitReached({ sistema: "tradicional" }, 9), false],
    [() => w.kavelRulesGamjeomLimitReached({ gamJeomActivo: false }, 50), false],
  ];
  cases.forEach(([f, expected], i) => assert.equal(f(), expected, `case ${i}`));
});

test("countries of the rules data", () => {
  const w = page.window;
  const c = plain(w.KAVEL_COUNTRIES);
  assert.deepEqual(c.cl, { label: "CHL", name: "Chile", flag: "banderas/cl.png", emoji: "🇨🇱" }, "the catalogue overwrites the fixed entries");
  assert.equal(c.kr.label, "KOR");
  assert.equal(Object.keys(c).length, 254);
  assert.equal(w.kavelGetCountry("KR").name, "Corea del Sur");
  assert.equal(w.kavelGetCountry("zz"), null);
  assert.equal(w.kavelGetCountryFlag(""), "");
  assert.equal(w.kavelGetCountryFlag(null), "");
  assert.equal(w.kavelGetCountryFlag("gb-sct"), "banderas/gb-sct.png");
  assert.equal(w.kavelGetCountryFlag("zz"), "banderas/zz.png");
});

test("without the catalogue the five fixed countries remain", async () => {
  const p = await loadScripts(["js/core/kavel_storage_keys.js", "js/core/kavel_core.js", "js/core/kavel_rules.js"]);
  assert.deepEqual(Object.keys(p.window.KAVEL_COUNTRIES), ["ar", "br", "cl", "us", "kr"]);
  assert.equal(p.window.KAVEL_COUNTRIES.cl.label, "CHI");
});
