// Assigning a bracket fight to a tatami station from the main PC: the button, the picker
// of approved stations, the service's answers and the binding kept for the result.
import test from "node:test";
import assert from "node:assert/strict";
import { click } from "./lib/page_loader.mjs";
import { cloudBackend, cloudTorneo, fail, ok, STATIONS, CODE, KEY } from "./cloud_fixture.mjs";

const BINDINGS = "kavel_tatami_assignment_bindings_v249";

async function openPicker(page) {
  const btn = page.$$(".nodo-match .btn-asignar-tatami")[0];
  assert.ok(btn, "a ready fight offers ASIGNAR TATAMI");
  click(page, btn);
  await page.settle();
  return page.$("#kavel-cloud-assign-modal");
}

test("the picker offers only approved tatami stations, free ones enabled", async () => {
  const b = cloudBackend();
  b.stations.push({ stationId: "st-off", name: "TATAMI 3", role: "TATAMI", online: false, assignment: null });
  b.stations.push({ stationId: "st-busy", name: "TATAMI 4", role: "TATAMI", online: true, assignment: { assignmentId: "a9", matchId: "r1_m2", status: "RESULT_SUBMITTED" } });
  const roles = { [CODE]: { "st-tatami": "TATAMI", "st-off": "TATAMI", "st-busy": "TATAMI", "st-reg": "REGISTRATION" } };
  const page = await cloudTorneo(b, { local: { kavel_cloud_station_roles_v250: JSON.stringify(roles) } });
  const modal = await openPicker(page);
  assert.equal(page.text("#kavel-cloud-assign-modal h3"), "MULTI-TATAMI · ASIGNAR COMBATE");
  assert.equal(page.text("#kavel-cloud-assign-modal .kavel-cloud-assign-head"), "ATLETA 1 VS ATLETA 2");
  const choices = [...modal.querySelectorAll(".kavel-cloud-assign-station")].map((x) => [x.getAttribute("data-station-id"), x.textContent, x.disabled]);
  assert.deepEqual(choices, [
    ["st-tatami", "TATAMI 1 · ● ONLINE · DISPONIBLE", false],
    ["st-off", "TATAMI 3 · OFFLINE · DISPONIBLE", true],
    ["st-busy", "TATAMI 4 · ● ONLINE · OCUPADO: r1_m2", true],
  ]);
});

test("without an approved tatami station the picker says how to get one", async () => {
  const b = cloudBackend();
  const page = await cloudTorneo(b, { local: { kavel_cloud_station_roles_v250: "{}" } });
  await openPicker(page);
  assert.equal(page.text("#kavel-cloud-assign-modal .kavel-cloud-empty"), "No hay estaciones con rol TATAMI conectadas.");
  assert.equal(page.$$("#kavel-cloud-assign-modal .kavel-cloud-assign-station").length, 0);
});

test("the service's answer to an assignment becomes the operator's message", async () => {
  const cases = [
    ["assigned", ok({ assignment: { status: "ASSIGNED" } }), "COMBATE match_1 ASIGNADO A TATAMI", true],
    ["station busy", fail(409, "TATAMI_STATION_BUSY"), "Ese Tatami ya tiene un combate activo. Cancelalo o esperá el resultado.", false],
    ["fight taken", fail(409, "TATAMI_MATCH_ALREADY_ASSIGNED"), "Ese cruce ya está asignado a otro Tatami.", false],
    ["unknown station", fail(404, "STATION_NOT_FOUND"), "STATION_NOT_FOUND", false],
    ["server error", fail(500, "HTTP 500"), "HTTP 500", false],
    ["no connection", fail(0, "Sin conexión con el servicio: refused"), "Sin conexión con el servicio: refused", false],
  ];
  for (const [label, answer, message, bound] of cases) {
    const b = cloudBackend({ answers: { assign: answer } });
    const page = await cloudTorneo(b);
    await openPicker(page);
    click(page, '#kavel-cloud-assign-modal [data-station-id="st-tatami"]');
    await page.settle();
    assert.deepEqual(page.said, [message], label);
    const sent = b.assigns[0];
    assert.equal(sent.stationId, "st-tatami", label);
    assert.match(sent.assignmentId, /^[0-9a-f-]{36}$|^tatami-\d+-[0-9a-z]+$/, label);
    assert.deepEqual([sent.match.matchId, sent.match.keyLlave, sent.match.idRojo, sent.match.idAzul, "bracketSlots" in sent.match],
      ["match_1", KEY, "atleta_1", "atleta_2", false], label);
    const bindings = JSON.parse(page.window.localStorage.getItem(BINDINGS) || "{}");
    if (bound) {
      assert.deepEqual(bindings[sent.assignmentId], { tournamentId: page.window.KavelTournamentStore.getActiveId(), eventCode: CODE, matchId: "match_1",
        keyLlave: KEY, redId: "atleta_1", blueId: "atleta_2", stationId: "st-tatami" }, label);
      assert.equal(page.$("#kavel-cloud-assign-modal"), null, label + ": the picker closes");
    } else {
      assert.deepEqual(bindings, {}, label);
      const again = page.$('#kavel-cloud-assign-modal [data-station-id="st-tatami"]');
      assert.deepEqual([again.disabled, again.textContent], [false, "TATAMI 1 · ● ONLINE · DISPONIBLE"], label + ": the choice is offered again");
    }
    page.close();
  }
});

test("a fight that cannot go to a tatami says why", async () => {
  const unlinked = cloudBackend({ status: { linked: false, defaultBaseUrl: "https://x" } });
  let page = await cloudTorneo(unlinked);
  await page.window.kavelAsignarMatchATatami("match_1", "atleta_1", "atleta_2");
  await page.window.kavelAsignarMatchATatami("match_1", "atleta_1", "nadie");
  await page.window.KavelCloud.assignTatamiMatch({ matchId: "match_1", keyLlave: KEY, idRojo: "atleta_1" });
  page.window.kavelGetAthleteById("atleta_2").pesajeEstado = "PENDIENTE_PESAJE";
  await page.window.kavelAsignarMatchATatami("match_1", "atleta_1", "atleta_2");
  assert.deepEqual(page.said.slice(0, 3), [
    "Primero creá un evento KAVEL CLOUD desde esta PC principal.",
    "Este combate todavía no tiene dos competidores listos.",
    "No se pudo preparar el combate para Multi-Tatami.",
  ]);
  assert.match(page.said[3], /^No se puede iniciar este combate hasta que ambos competidores tengan pesaje APTO[\s\S]*ATLETA 2: PESAJE PENDIENTE/);
  page.close();

  page = await cloudTorneo(cloudBackend(), { exclude: ["js/cloud/kavel_cloud.js"] });
  assert.equal(page.$$(".btn-asignar-tatami").length, 0, "no button without the client");
  assert.ok(page.$$(".btn-lanzar-match").length > 0);
  page.window.kavelAsignarMatchATatami("match_1", "atleta_1", "atleta_2");
  assert.deepEqual(page.said, ["Iniciá MULTI-TATAMI 4 en la PC principal antes de asignar el combate."]);
});

test("a busy tatami station can be cancelled from the card", async () => {
  const b = cloudBackend();
  b.stations[0].assignment = { assignmentId: "asg-7", matchId: "match_2", status: "ASSIGNED" };
  const page = await cloudTorneo(b);
  await page.window.KavelCloud.loadStations();
  const row = page.$('.kavel-cloud-station[data-station-id="st-tatami"]');
  assert.match(row.textContent, /match_2 · ASSIGNED/);
  click(page, row.querySelector(".kavel-cloud-cancel"));
  await page.settle();
  assert.deepEqual(b.decisions, [{ stationId: "st-tatami", assignmentId: "asg-7", status: "CANCELLED", message: "Asignación cancelada desde la PC principal." }]);
});
