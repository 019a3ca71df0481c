// Approving or rejecting a station's result on the main PC: the bracket is rebuilt as this
// PC has it, the winner goes into the progress only when the fight still stands, and the
// decision reaches the service (again, after a failed delivery).
import test from "node:test";
import assert from "node:assert/strict";
import { cloudBackend, cloudTorneo, roll, fail, ok, CODE, KEY, PAIRED } from "./cloud_fixture.mjs";

const PROPOSALS = "kavel_tatami_pending_results_v170";

function proposal(page, over = {}) {
  return {
    id: "act-1", tournamentId: page.window.KavelTournamentStore.getActiveId(), eventCode: CODE, assignmentId: "asg-1", stationId: "st-tatami",
    stationName: "TATAMI 1", actionId: "act-1", matchId: "match_1", keyLlave: KEY, category: "", bracketSlots: null, winnerId: "atleta_1",
    winnerSide: "rojo", redId: "atleta_1", blueId: "atleta_2", redName: "ATLETA 1", blueName: "ATLETA 2", scoreRed: 8, scoreBlue: 2,
    roundsRed: 2, roundsBlue: 0, gamjeomRed: 0, gamjeomBlue: 1, reason: "PTS", finishedAt: "", receivedAt: "2026-06-01T11:00:00.000Z",
    status: "PENDING", decisionMessage: "", decidedAt: "", decisionSyncPending: false, decisionSyncedAt: "", ...over,
  };
}
const stored = (page) => JSON.parse(page.window.localStorage.getItem(PROPOSALS))[0];
const progress = (page) => JSON.parse(JSON.stringify(page.window.PROGRESO_LLAVES[KEY] || {}));

test("approval checks the fight against the bracket of this PC", async () => {
  const T = (page) => page.window.KavelCloud.TEXT;
  const cases = [
    // label, roll, stored progress and sizes, proposal changes, refusal (null: approved), progress after
    ["a standing fight is approved", PAIRED, {}, {}, null, { match_1: "atleta_1" }],
    ["a fixed-size bracket uses its stored size", [roll(3)[1], roll(3)[0], roll(3)[2]], { sizes: { [KEY]: "8" } },
      { matchId: "r2_m2", blueId: "atleta_3", blueName: "ATLETA 3" }, null, { r2_m2: "atleta_1" }],
    ["another tournament", PAIRED, {}, { tournamentId: "torneo_otro" }, "approveOtherEvent", {}],
    ["another event", PAIRED, {}, { eventCode: "ZZZ999" }, "approveOtherEvent", {}],
    ["a winner not in the roll", PAIRED, {}, { winnerId: "atleta_9", redId: "atleta_9" }, "noWinner", {}],
    ["a match no longer in the bracket", PAIRED, {}, { matchId: "r1_m3" }, "matchGone", {}],
    ["the corners changed", [roll(4)[0], roll(4)[2], roll(4)[1], roll(4)[3]], {}, {}, "athletesChanged", {}],
    ["another winner already stored", PAIRED, { progress: { match_1: "atleta_2" } }, {}, "otherWinner", { match_1: "atleta_2" }],
  ];
  for (const [label, athletes, { sizes, progress: prior }, over, refusal, after] of cases) {
    const b = cloudBackend();
    const local = {};
    if (sizes) local.kavel_config = JSON.stringify({ bracketPlacement: "seed", bracketSizes: sizes });
    if (prior) local.kavel_progreso_llaves = JSON.stringify({ [KEY]: prior });
    const page = await cloudTorneo(b, { athletes, local });
    page.window.localStorage.setItem(PROPOSALS, JSON.stringify([proposal(page, over)]));
    const published = b.published.length;
    const r = await page.window.KavelCloud.approveResult("act-1");
    await page.settle();
    assert.deepEqual(progress(page), after, label);
    if (refusal) {
      const text = T(page)[refusal];
      assert.equal(r.ok, false, label);
      assert.deepEqual(page.said, [text], label);
      assert.equal(page.text(".kavel-cloud-status"), T(page).approveFailed(text), label);
      assert.equal(stored(page).status, "PENDING", label);
      assert.deepEqual(b.decisions, [], label);
    } else {
      assert.equal(r.ok, true, label);
      assert.deepEqual(JSON.parse(page.window.localStorage.getItem("kavel_progreso_llaves"))[KEY], after, label);
      assert.deepEqual([stored(page).status, stored(page).decisionMessage, stored(page).decisionSyncPending], ["ACCEPTED", "Aprobado: ATLETA 1", false], label);
      assert.deepEqual(b.decisions, [{ stationId: "st-tatami", assignmentId: "asg-1", status: "ACCEPTED", message: "Aprobado: ATLETA 1" }], label);
      assert.equal(page.text(".kavel-cloud-status"), T(page).approvedStatus("ATLETA 1"), label);
      assert.ok(b.published.length > published, label + ": the tournament is published");
      assert.ok(page.$$(".nodo-match .ganador-rojo").length >= 1, label + ": the bracket is redrawn");
    }
    page.close();
  }
});

test("rejecting keeps the bracket and tells the station why", async () => {
  const cases = [
    ["a typed reason", "Video revisado", "Video revisado"],
    ["an empty reason", "  ", "Resultado rechazado por la PC principal."],
    ["cancelled", null, null],
  ];
  for (const [label, answer, message] of cases) {
    const b = cloudBackend();
    const page = await cloudTorneo(b);
    page.window.localStorage.setItem(PROPOSALS, JSON.stringify([proposal(page)]));
    page.promptAnswer = answer;
    await page.window.KavelCloud.rejectResult("act-1");
    await page.settle();
    assert.deepEqual(progress(page), {}, label);
    if (message === null) {
      assert.equal(stored(page).status, "PENDING", label);
      assert.deepEqual(b.decisions, [], label);
    } else {
      assert.deepEqual([stored(page).status, stored(page).decisionMessage], ["REJECTED", message], label);
      assert.deepEqual(b.decisions.map((d) => [d.status, d.message]), [["REJECTED", message]], label);
      assert.equal(page.text(".kavel-cloud-status"), page.window.KavelCloud.TEXT.rejectedStatus, label);
    }
    page.close();
  }
});

test("a decision that did not reach the service is sent again after the next station load", async () => {
  const b = cloudBackend({ answers: { assignmentStatus: fail(0, "Sin conexión con el servicio: timeout") } });
  const page = await cloudTorneo(b);
  page.window.localStorage.setItem(PROPOSALS, JSON.stringify([proposal(page)]));
  page.window.KavelCloud.renderTatamiResults();
  assert.equal(page.$$(".kavel-cloud-approve").length, 1);
  await page.window.KavelCloud.approveResult("act-1");
  await page.settle();
  assert.equal(stored(page).decisionSyncPending, true);
  assert.match(page.text(".kavel-cloud-proposal-state"), /CLOUD PENDIENTE/);
  assert.equal(page.$$(".kavel-cloud-approve").length, 0, "a decided result has no buttons");

  b.answers.assignmentStatus = ok({ assignment: { status: "ACCEPTED" } });
  await page.window.KavelCloud.loadStations();
  await page.settle();
  assert.deepEqual(b.decisions.map((d) => d.status), ["ACCEPTED", "ACCEPTED"]);
  assert.equal(stored(page).decisionSyncPending, false);
  assert.doesNotMatch(page.text(".kavel-cloud-proposal-state"), /CLOUD PENDIENTE/);
  await page.window.KavelCloud.loadStations();
  await page.settle();
  assert.equal(b.decisions.length, 2, "a delivered decision is not sent again");
});
