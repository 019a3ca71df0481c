// The roll actions that stations and the control link reach on the main PC, and the
// station texts drawn on the card (always as text).
import test from "node:test";
import assert from "node:assert/strict";
import { cloudBackend, cloudTorneo, athleteOf, roll, CODE, KEY } from "./cloud_fixture.mjs";

const BELT = "Negro (Danes)";
const CAT = "SENIOR F -46 Kg";

test("ADD_COMPETITOR refuses incomplete, out-of-range and repeated athletes", async () => {
  const page = await cloudTorneo(cloudBackend(), { athletes: roll(2) });
  const add = (p) => page.window.KavelEventMobile.applyAction("ADD_COMPETITOR", p).then((r) => JSON.parse(JSON.stringify(r)));
  const full = { name: "Sara Gil", club: "Norte", belt: BELT, category: CAT };
  const refused = [
    ["no name", { ...full, name: "  " }],
    ["no club", { ...full, club: "" }],
    ["no belt", { ...full, belt: "" }],
    ["no category", { ...full, category: undefined }],
    ["weight 0", { ...full, weightKg: 0 }],
    ["weight 300", { ...full, weightKg: 300 }],
    ["weight not a number", { ...full, weightKg: "mucho" }],
    ["the same name and club in other case", { ...full, name: "atleta 1", club: "club 1" }],
  ];
  for (const [label, p] of refused) assert.equal((await add(p)).ok, false, label);
  assert.equal(page.window.DB_ATLETAS.length, 2, "nothing was added");
});

test("ADD_COMPETITOR fills profile and weigh-in state from the category and the weight", async () => {
  const twin = roll(1, { perfilCategoria: "WT_SENIOR_8", sexo: "F", anoEvento: 2025 });
  const local = { id: "loc1", nombre: "LOCAL", club: "L", cinturon: "Blanco (10° Gup)", peso: "MI CATEGORIA", perfilCategoria: "LOCAL_CUSTOM", sexo: "M",
    anoEvento: 2026, estadoEvento: "PRESENTE", pesajeEstado: "APROBADO_LOCAL", pesoOficialKg: 30 };
  const cases = [
    // label, payload, profile, sex, year, weigh-in state
    ["a twin in the category, no weight", { belt: BELT, category: CAT }, "WT_SENIOR_8", "F", 2025, "PENDIENTE_PESAJE"],
    ["a twin, a weight over the division", { belt: BELT, category: CAT, weightKg: 60 }, "WT_SENIOR_8", "F", 2025, "NO_APTO_PESAJE"],
    ["a twin, a fitting weight but no birth date", { belt: BELT, category: CAT, weightKg: 45 }, "WT_SENIOR_8", "F", 2025, "PENDIENTE_REVISION_REMOTA"],
    ["no twin: the registry's division", { belt: BELT, category: "CADETE M -33 Kg" }, "WT_CADET_10", "M", new Date().getFullYear(), "PENDIENTE_PESAJE"],
    ["a local category", { belt: "Blanco (10° Gup)", category: "MI CATEGORIA", weightKg: 31.04 }, "LOCAL_CUSTOM", "M", 2026, "APROBADO_LOCAL"],
    ["an unknown category", { belt: BELT, category: "OTRA" }, "LOCAL_CUSTOM", "M", new Date().getFullYear(), "PENDIENTE_LOCAL"],
  ];
  const page = await cloudTorneo(cloudBackend(), { athletes: [...twin, local] });
  let n = 0;
  for (const [label, p, profile, sex, year, weighIn] of cases) {
    n += 1;
    const r = await page.window.KavelEventMobile.applyAction("ADD_COMPETITOR", { name: "Nueva " + n, club: "Club Sur", ...p });
    assert.equal(r.ok, true, label);
    const a = athleteOf(page, r.id);
    assert.deepEqual([a.nombre, a.club, a.perfilCategoria, a.sexo, a.anoEvento, a.pesajeEstado], ["NUEVA " + n, "CLUB SUR", profile, sex, year, weighIn], label);
    assert.deepEqual([a.maestroId, a.participacionEstado, a.estadoEvento, a.compensacion100g, a.origenRegistro],
      ["", "ACTIVO", "SIN_MARCAR", false, "MULTI_PC_REGISTRATION"], label);
    assert.ok(Array.isArray(a.wt2026Warnings) && a.wt2026Warnings.length > 0, label);
    assert.match(a.id, /^atleta_/, label);
  }
  assert.equal(athleteOf(page, page.window.DB_ATLETAS.at(-2).id).pesoOficialKg, 31, "the weight is rounded to 0.1");
  const saved = JSON.parse(page.window.localStorage.getItem("kavel_atletas"));
  assert.equal(saved.length, 2 + cases.length, "the roll is saved");
});

test("names and texts from stations are drawn as text", async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const b = cloudBackend();
  b.stations = [{ stationId: "st-x", name: evil, role: evil, online: true, assignment: { assignmentId: "a", matchId: evil, status: "ASSIGNED" } }];
  const page = await cloudTorneo(b, { local: { kavel_cloud_station_roles_v250: JSON.stringify({ [CODE]: { "st-x": "TATAMI" } }) } });
  page.window.localStorage.setItem("kavel_tatami_pending_results_v170", JSON.stringify([{
    id: "p1", tournamentId: null, eventCode: CODE, assignmentId: "a", stationId: "st-x", stationName: evil, matchId: evil, keyLlave: KEY,
    category: evil, winnerId: "atleta_1", winnerSide: "rojo", redId: "atleta_1", blueId: "atleta_2", redName: evil, blueName: evil,
    scoreRed: 1, scoreBlue: 0, roundsRed: 1, roundsBlue: 0, reason: evil, receivedAt: "2026-06-01T11:00:00.000Z", status: "PENDING",
  }]));
  await page.window.KavelCloud.loadStations();
  await page.settle();
  const card = page.$(".kavel-cloud-card");
  assert.equal(card.querySelectorAll("img").length, 0);
  assert.ok(card.textContent.includes(evil));
  assert.ok(page.$(".kavel-cloud-station-name").textContent === evil);
  assert.ok(page.$(".kavel-cloud-proposal-winner").textContent.endsWith(evil));
  assert.equal(page.window.__pwned, undefined);
});
