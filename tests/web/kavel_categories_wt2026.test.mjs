import test from "node:test";
import assert from "node:assert/strict";
import { loadScripts, loadPage, FakeClock, plain } from "./lib/page_loader.mjs";

const REGISTRY = "js/core/kavel_categories_wt2026.js";
const TODAY = Date.UTC(2026, 5, 1, 12, 0, 0);

let page;
let W;
test.before(async () => {
  page = await loadScripts([REGISTRY], { clock: new FakeClock(TODAY) });
  W = page.window.KavelWT2026;
});

const labels = (profileId, sex) =>
  plain(W.profiles.find((p) => p.id === profileId).divisions.filter((d) => !sex || d.sex === sex).map((d) => d.label));

test("profiles in registry order with their divisions", () => {
  assert.deepEqual(
    plain(W.profiles.map((p) => [p.id, p.label, p.ageDivision, p.divisions.length])),
    [
      ["WT_SENIOR_8", "WT 2026 · Adultos · Senior · 8 divisiones", "senior", 16],
      ["WT_SENIOR_6", "WT 2026 · Adultos · Senior · 6 divisiones", "senior", 12],
      ["WT_OLYMPIC_SENIOR_4", "WT 2026 · Adultos · Senior Olímpico · 4 divisiones", "senior", 8],
      ["WT_JUNIOR_10", "WT 2026 · Juvenil (WT Junior) · 10 divisiones", "junior", 20],
      ["WT_OLYMPIC_YOUTH_5", "WT 2026 · Olímpico Juvenil · 5 divisiones", "olympic_youth", 10],
      ["WT_CADET_10", "WT 2026 · Cadete · 10 divisiones", "cadet", 20],
      ["WT_CADET_HEIGHT", "WT 2026 · Cadete por altura", "cadet", 20],
      ["LOCAL_CUSTOM", "LOCAL / PERSONALIZADO", "open", 5],
    ]
  );
  assert.equal(page.window.KAVEL_WT2026_CATEGORY_PROFILES, W.profiles);
  assert.equal(W.profiles[4].requiresEventBulletinAge, true);
  assert.equal(W.profiles[7].official, false);
  assert.deepEqual(labels("WT_SENIOR_8", "M"), [
    "SENIOR M -54 Kg", "SENIOR M 54-58 Kg", "SENIOR M 58-63 Kg", "SENIOR M 63-68 Kg",
    "SENIOR M 68-74 Kg", "SENIOR M 74-80 Kg", "SENIOR M 80-87 Kg", "SENIOR M +87 Kg",
  ]);
  assert.deepEqual(labels("WT_SENIOR_6", "M").slice(0, 2), ["SENIOR 6 M -54 Kg", "SENIOR 6 M 54-60 Kg"]);
  assert.deepEqual(labels("WT_CADET_10", "F").slice(0, 2), ["CADETE F -29 Kg", "CADETE F 29-33 Kg"]);
  assert.deepEqual(labels("WT_OLYMPIC_SENIOR_4", "F"), [
    "OLÍMPICO SENIOR F -49 Kg", "OLÍMPICO SENIOR F 49-57 Kg", "OLÍMPICO SENIOR F 57-67 Kg", "OLÍMPICO SENIOR F +67 Kg",
  ]);
  const open = W.profiles[0].divisions.find((d) => d.label === "SENIOR M +87 Kg");
  assert.deepEqual(plain(open), {
    profileId: "WT_SENIOR_8", ageDivision: "senior", sex: "M", code: "M87P", label: "SENIOR M +87 Kg",
    value: "SENIOR M +87 Kg", minExclusive: 87, maxInclusive: null, official: true,
  });
  assert.equal(W.profiles[0].divisions[0].code, "M54");
  assert.equal(W.profiles[0].divisions[8].code, "F46");
  assert.deepEqual(labels("WT_CADET_HEIGHT", "M").filter((_, i) => [0, 1, 9].includes(i)), [
    "CADETE ALTURA M ≤148 cm · 33-45 Kg", "CADETE ALTURA M >148 a 152 cm · 35-48 Kg", "CADETE ALTURA M >180 cm · 52-80 Kg",
  ]);
  assert.deepEqual(
    plain(W.profiles[7].divisions.map((d) => [d.code, d.sex, d.label, d.value, d.minExclusive, d.maxInclusive])),
    [
      ["I25", "X", "LOCAL INFANTIL Hasta 25 Kg", "LOCAL INFANTIL Hasta 25 Kg", null, 25],
      ["I35", "X", "LOCAL INFANTIL 25-35 Kg", "LOCAL INFANTIL Hasta 35 Kg", 25, 35],
      ["I45", "X", "LOCAL INFANTIL 35-45 Kg", "LOCAL INFANTIL Hasta 45 Kg", 35, 45],
      ["I55", "X", "LOCAL INFANTIL 45-55 Kg", "LOCAL INFANTIL Hasta 55 Kg", 45, 55],
      ["I55P", "X", "LOCAL INFANTIL +55 Kg", "LOCAL INFANTIL Más de 55 Kg", 55, null],
    ]
  );
  assert.deepEqual(plain(W.teamLimits.junior), {
    pairMale: 150, pairFemale: 125, teamMale4: 280, teamMale3: 225, teamFemale4: 240, teamFemale3: 185, mixedFemale2: 125, mixedMale2: 150,
  });
  assert.equal(page.window.kavelWt2026FindDivision, W.findDivision);
  assert.equal(page.window.kavelWt2026UpdateTournamentValidation, W.updateTournamentValidation);
});

test("legacy labels and division lookup", () => {
  const cases = [
    ["JUVENIL M -55 Kg", "JUNIOR M 51-55 Kg", "junior"],
    ["ADULTO F +73 Kg", "SENIOR F +73 Kg", "senior"],
    ["INFANTIL Más de 55 Kg", "LOCAL INFANTIL +55 Kg", "open"],
    ["juvenil F -42 Kg", "JUNIOR F -42 Kg", "junior"],
    ["SENIOR M -58 Kg", "SENIOR M 54-58 Kg", "senior"],
    ["CADETE F -33 Kg", "CADETE F 29-33 Kg", "cadet"],
    ["  SENIOR M -54 Kg ", "SENIOR M -54 Kg", "senior"],
    ["LOCAL INFANTIL Hasta 35 Kg", "LOCAL INFANTIL 25-35 Kg", "open"],
    ["SENIOR 6 M -60 Kg", null, "senior"],
    ["OLÍMPICO JUVENIL M -48 Kg", "OLÍMPICO JUVENIL M -48 Kg", "olympic_youth"],
  ];
  for (const [text, label, age] of cases) {
    const d = W.findDivision(text);
    assert.equal(d ? d.label : null, label, text);
    assert.equal(W.inferAgeDivision(text), age, text);
  }
  assert.equal(W.findDivision("INFANTIL Más de 55 Kg").code, "I55P");
  assert.equal(W.migrateLegacyCategory("CADETE F -33 Kg"), "CADETE F 29-33 Kg");
  assert.equal(W.findDivision(""), null);
  const inferred = [
    ["Mayores libre", "senior"], ["categoría adulto", "senior"], ["JUNIOR OPEN", "junior"], ["cadete A", "cadet"],
    ["Olimpico Juvenil", "olympic_youth"], ["Infantil", "open"], [null, "open"],
  ];
  for (const [text, age] of inferred) assert.equal(W.inferAgeDivision(text), age, String(text));
});

test("competition stage from a fight name", () => {
  const cases = [
    ["SEMIFINAL 2", "semifinal"], ["GRAN FINAL", "final"], ["Final", "final"], ["final - tatami 1", "final"],
    ["CUARTOS DE FINAL", "quarterfinal"], ["Cuartos de final", "quarterfinal"], ["CUARTOS 3", "quarterfinal"], ["SEMIFINAL 1", "semifinal"],
    ["SEMI FINAL", "semifinal"], ["Octavos de final", "preliminary"], ["FINALISTA", "preliminary"], ["SENIOR M -54 Kg · Final", "final"], ["", "preliminary"],
  ];
  for (const [text, stage] of cases) assert.equal(W.inferCompetitionStage(text), stage, text);
});

test("scale rounding and classification", () => {
  const cases = [
    ["WT_SENIOR_8", "M", 54.04, null, "SENIOR M -54 Kg"],
    ["WT_SENIOR_8", "M", 54.05, null, "SENIOR M 54-58 Kg"],
    ["WT_SENIOR_8", "m", 120, null, "SENIOR M +87 Kg"],
    ["WT_SENIOR_8", "F", 73, null, "SENIOR F 67-73 Kg"],
    ["WT_SENIOR_8", "F", 73.1, null, "SENIOR F +73 Kg"],
    ["WT_SENIOR_8", "", 60, null, null],
    ["WT_CADET_HEIGHT", "F", 36, 150, "CADETE ALTURA F >148 a 152 cm · 35-48 Kg"],
    ["WT_CADET_HEIGHT", "F", 34, 150, null],
    ["WT_CADET_HEIGHT", "M", 60, 190, "CADETE ALTURA M >180 cm · 52-80 Kg"],
    ["WT_CADET_HEIGHT", "M", 40, null, null],
    ["LOCAL_CUSTOM", "", 25, null, "LOCAL INFANTIL Hasta 25 Kg"],
    ["LOCAL_CUSTOM", "M", 25.01, null, "LOCAL INFANTIL Hasta 25 Kg"],
    ["LOCAL_CUSTOM", "F", 60, null, "LOCAL INFANTIL +55 Kg"],
    ["NADA", "M", 60, null, null],
  ];
  for (const [profile, sex, kg, cm, label] of cases) {
    const d = W.classify(profile, sex, kg, cm);
    assert.equal(d ? d.label : null, label, `${profile} ${sex} ${kg} ${cm}`);
  }
  assert.equal(W.roundScaleKg(54.05), 54.1);
  assert.equal(W.roundScaleKg(54.04), 54);
  assert.equal(W.roundScaleKg(55.08), 55.1);
});

test("age eligibility", () => {
  const cases = [[11, []], [12, ["cadet"]], [14, ["cadet"]], [15, ["junior"]], [17, ["junior", "senior"]], [18, ["senior"]], [40, ["senior"]], [null, []]];
  for (const [age, divs] of cases) assert.deepEqual(plain(W.eligibleAgeDivisions(age)), divs, String(age));
  const dates = [
    ["2009-05-10", 2026, 17], ["2009-02-30", 2026, null], ["2009-5-10", 2026, null], ["2026-06-02", 2026, null],
    ["2026-06-01", 2026, 0], ["1899-12-31", 2026, null], ["2010-01-01", 2009, null], ["2010-01-01", 2026.5, null],
  ];
  for (const [date, year, age] of dates) assert.equal(W.ageInEventYear(date, year), age, `${date} ${year}`);
});

test("athlete validation as a table", async (t) => {
  const base = { profileId: "WT_JUNIOR_10", sex: "M", birthDate: "2010-03-03", eventYear: 2026 };
  const cases = [
    ["unknown profile", { profileId: "X" }, ["Perfil de categoría no reconocido."]],
    ["junior 55.08 kg with compensation fits", { ...base, categoryValue: "JUNIOR M 51-55 Kg", weightKg: 55.08, allowClothingCompensation: true }, [], { effectiveWeightKg: 55, scaleWeightKg: 55.1 }],
    ["junior 55.08 kg without compensation", { ...base, categoryValue: "JUNIOR M 51-55 Kg", weightKg: 55.08 }, ["No puede exceder 55.0 kg."], { effectiveWeightKg: 55.1 }],
    ["too light for the division", { ...base, categoryValue: "JUNIOR M 51-55 Kg", weightKg: 50.96 }, ["Debe pesar más de 51.0 kg."]],
    ["compensation does not apply to seniors", { ...base, profileId: "WT_SENIOR_8", birthDate: "2000-01-01", categoryValue: "SENIOR M -54 Kg", weightKg: 54.08, allowClothingCompensation: true }, ["No puede exceder 54.0 kg."]],
    ["classified without a division given", { ...base, weightKg: 60 }, [], { division: "JUNIOR M 59-63 Kg" }],
    ["cadet profile at 17 years", { profileId: "WT_CADET_10", sex: "M", birthDate: "2009-05-10", eventYear: 2026, weightKg: 50 }, ["Edad reglamentaria incompatible: 17 años en 2026."]],
    ["17 years fits junior", { ...base, birthDate: "2009-05-10", weightKg: 50 }, []],
    ["17 years fits senior", { ...base, profileId: "WT_SENIOR_8", birthDate: "2009-05-10", weightKg: 50 }, []],
    ["missing data in an official profile", { profileId: "WT_SENIOR_8" }, ["Seleccioná división masculina o femenina.", "Ingresá el peso oficial del atleta.", "Ingresá la fecha de nacimiento.", "La categoría de inscripción no corresponde al perfil seleccionado."]],
    ["invalid birth date", { ...base, birthDate: "2010-13-01", weightKg: 50 }, ["Fecha de nacimiento inválida."]],
    ["division of another profile", { ...base, categoryValue: "SENIOR M -54 Kg", weightKg: 53 }, ["La categoría de inscripción no corresponde al perfil seleccionado."]],
    ["division of the other sex", { ...base, categoryValue: "JUNIOR F 46-49 Kg", weightKg: 48 }, ["La categoría de inscripción no corresponde al sexo seleccionado."]],
    ["legacy label migrated", { ...base, categoryValue: "JUVENIL M -55 Kg", weightKg: 53 }, [], { division: "JUNIOR M 51-55 Kg" }],
    ["cadet girl 150 cm 36 kg", { profileId: "WT_CADET_HEIGHT", sex: "F", birthDate: "2013-01-01", eventYear: 2026, weightKg: 36, heightCm: 150, categoryValue: "CADETE ALTURA F >148 a 152 cm · 35-48 Kg" }, []],
    ["cadet girl 150 cm 34 kg", { profileId: "WT_CADET_HEIGHT", sex: "F", birthDate: "2013-01-01", eventYear: 2026, weightKg: 34, heightCm: 150, categoryValue: "CADETE ALTURA F >148 a 152 cm · 35-48 Kg" }, ["Para esa altura el peso permitido es 35-48 kg."]],
    ["height division without height", { profileId: "WT_CADET_HEIGHT", sex: "F", birthDate: "2013-01-01", eventYear: 2026, weightKg: 36, categoryValue: "CADETE ALTURA F >148 a 152 cm · 35-48 Kg" }, ["La categoría Cadete por altura requiere altura oficial."]],
    ["too short for the band", { profileId: "WT_CADET_HEIGHT", sex: "F", birthDate: "2013-01-01", eventYear: 2026, weightKg: 36, heightCm: 148, categoryValue: "CADETE ALTURA F >148 a 152 cm · 35-48 Kg" }, ["La altura debe ser mayor a 148 cm."]],
    ["too tall for the band", { profileId: "WT_CADET_HEIGHT", sex: "F", birthDate: "2013-01-01", eventYear: 2026, weightKg: 36, heightCm: 152.5, categoryValue: "CADETE ALTURA F >148 a 152 cm · 35-48 Kg" }, ["La altura no puede exceder 152 cm."]],
    ["local profile needs nothing", { profileId: "LOCAL_CUSTOM" }, []],
    ["local profile still checks the weight", { profileId: "LOCAL_CUSTOM", categoryValue: "LOCAL INFANTIL Hasta 25 Kg", weightKg: 26 }, ["No puede exceder 25.0 kg."]],
  ];
  for (const [name, input, errors, extra = {}] of cases) {
    await t.test(name, () => {
      const r = W.validateAthlete(input);
      assert.deepEqual(plain(r.errors), errors);
      assert.equal(r.ok, errors.length === 0);
      if ("effectiveWeightKg" in extra) assert.equal(r.effectiveWeightKg, extra.effectiveWeightKg);
      if ("scaleWeightKg" in extra) assert.equal(r.scaleWeightKg, extra.scaleWeightKg);
      if ("division" in extra) assert.equal(r.division.label, extra.division);
    });
  }
  await t.test("olympic youth warns about the bulletin and skips the age check", () => {
    const r = W.validateAthlete({ profileId: "WT_OLYMPIC_YOUTH_5", sex: "F", birthDate: "2000-01-01", eventYear: 2026, weightKg: 48 });
    assert.deepEqual(plain(r.errors), []);
    assert.deepEqual(plain(r.warnings), ["La edad de Olímpico Juvenil depende del esquema/decisión del evento; verificar boletín oficial."]);
  });
  await t.test("the event year defaults to the current year", () => {
    assert.equal(W.validateAthlete({ profileId: "LOCAL_CUSTOM" }).eventYear, 2026);
  });
});

test("random weigh-in rules and limits", () => {
  const cases = [[40, "percentage", 20, "20% del total"], [33, "percentage", 20, "20% del total"], [32, "fixed", 6, "6 atletas"], [17, "fixed", 6, "6 atletas"],
    [16, "fixed", 4, "4 atletas"], [9, "fixed", 4, "4 atletas"], [8, "fixed", 2, "2 atletas"], [4, "fixed", 2, "2 atletas"], [3, "fixed", 0, "Sin pesaje aleatorio"], [0, "fixed", 0, "Sin pesaje aleatorio"]];
  for (const [n, type, value, label] of cases) assert.deepEqual(plain(W.randomWeighInRule(n)), { type, value, label }, String(n));
  assert.equal(W.randomWeighInUpperLimit("SENIOR M -54 Kg"), 56.7);
  assert.equal(W.randomWeighInUpperLimit("JUNIOR F 46-49 Kg"), 51.45);
  assert.equal(W.randomWeighInUpperLimit("SENIOR M +87 Kg"), null);
  assert.equal(W.randomWeighInUpperLimit("nada"), null);
});

test("category selectors", async () => {
  const p = await loadScripts([REGISTRY], {
    body: `<select id="cfg-categoria-combate"><option value="SENIOR M -58 Kg" selected>x</option></select>
      <select id="filtro-peso"></select><select id="reg-peso"><option value="MI CATEGORÍA" selected>y</option></select>
      <select id="perfiles"></select><select id="sel"></select>`,
  });
  const d = p.document;
  const setup = d.getElementById("cfg-categoria-combate");
  assert.equal(setup.value, "SENIOR M 54-58 Kg", "an old label is migrated and kept selected");
  assert.deepEqual([...setup.querySelectorAll("optgroup")].map((g) => g.label), plain(W.profiles.map((x) => x.label)));
  const filter = d.getElementById("filtro-peso");
  assert.deepEqual([filter.options[0].value, filter.options[0].textContent], ["TODOS", "TODOS / LIBRE"]);
  const reg = d.getElementById("reg-peso");
  assert.equal(reg.value, "MI CATEGORÍA");
  assert.equal(reg.options[reg.selectedIndex].textContent, "MI CATEGORÍA · LEGADO/PERSONALIZADO");
  const sel = d.getElementById("sel");
  p.window.KavelWT2026.populateCategorySelect(sel, { profileId: "LOCAL_CUSTOM", sex: "F" });
  assert.equal(sel.querySelectorAll("option").length, 5, "free divisions always");
  p.window.KavelWT2026.populateCategorySelect(sel, { profileId: "WT_JUNIOR_10", sex: "F", selected: "JUNIOR F 46-49 Kg" });
  assert.equal(sel.querySelectorAll("option").length, 10);
  assert.equal(sel.value, "JUNIOR F 46-49 Kg");
  const prof = d.getElementById("perfiles");
  p.window.KavelWT2026.populateProfileSelect(prof);
  assert.equal(prof.value, "WT_SENIOR_8");
  assert.deepEqual([...prof.options].map((o) => o.value), plain(W.profiles.map((x) => x.id)));
  p.window.KavelWT2026.populateProfileSelect(prof, "WT_CADET_HEIGHT");
  assert.equal(prof.value, "WT_CADET_HEIGHT");
});

const TOURNAMENT_FORM = `
  <select id="torn-perfil-categoria"><option value="WT_JUNIOR_10" selected>j</option></select>
  <select id="torn-sexo"><option value="M" selected>M</option><option value="F">F</option></select>
  <select id="torn-peso"></select>
  <input id="torn-peso-oficial" value=""><input id="torn-altura" value="">
  <input id="torn-ano-evento" value="2026"><input id="torn-fecha-nacimiento" value="2010-03-03">
  <input type="checkbox" id="torn-compensacion-100g"><div id="torn-wt-validacion"></div>`;

test("tournament validation box", async () => {
  const p = await loadPage("torneo.html", { html: `<!doctype html><html><body>${TOURNAMENT_FORM}<script src="${REGISTRY}"></script></body></html>`, clock: new FakeClock(TODAY) });
  const d = p.document;
  const box = d.getElementById("torn-wt-validacion");
  const peso = d.getElementById("torn-peso");
  const fire = (id, type = "change") => d.getElementById(id).dispatchEvent(new p.window.Event(type, { bubbles: true }));
  assert.equal(d.getElementById("torn-perfil-categoria").value, "WT_JUNIOR_10");
  assert.equal(peso.value, "JUNIOR M -45 Kg");
  assert.equal(peso.querySelectorAll("option").length, 10, "only the chosen sex");
  assert.equal(box.textContent, "⏳ PENDIENTE DE PESAJE · La categoría de inscripción queda fija hasta que el organizador la cambie.");
  assert.equal(box.getAttribute("data-state"), "pending");

  peso.value = "JUNIOR M 51-55 Kg";
  d.getElementById("torn-peso-oficial").value = "55.08";
  fire("torn-peso-oficial", "input");
  assert.equal(box.textContent, "✕ NO APTO · No puede exceder 55.0 kg.");
  d.getElementById("torn-compensacion-100g").checked = true;
  fire("torn-compensacion-100g");
  assert.equal(box.textContent, "✓ APTO PARA JUNIOR M 51-55 Kg");
  assert.equal(box.getAttribute("data-state"), "ok");

  d.getElementById("torn-sexo").value = "F";
  fire("torn-sexo");
  assert.equal(peso.value, "JUNIOR F -42 Kg", "a division of the other sex gives way to the first of this one");
  assert.equal(box.textContent, "✕ NO APTO · No puede exceder 42.0 kg.");

  d.getElementById("torn-peso-oficial").value = "";
  d.getElementById("torn-fecha-nacimiento").value = "2030-01-01";
  fire("torn-fecha-nacimiento");
  assert.equal(box.textContent, "⚠ Fecha de nacimiento inválida.");
  const r = p.window.KavelWT2026.updateTournamentValidation();
  assert.equal(r.state, "warning");
  assert.equal(r.ok, false);
});
