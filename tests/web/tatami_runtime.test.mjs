// The station fight runtime: which results it accepts, the outbox and what
// each service answer does to a row, and the post-fight panel on the combat page.
import test from "node:test";
import assert from "node:assert/strict";
import { loadScripts, FakeShell, plain, click } from "./lib/page_loader.mjs";
import { BRACKET, backend, combat } from "./fight_end_fixture.mjs";
import { ASSIGNMENT, CERTIFICATE_ERROR, CODE, STATION, answer, certificateError, netError, stationService } from "./tatami_station_fixture.mjs";

const OUTBOX = "kavel_tatami_result_outbox_v170";
const CONTEXT = { assignment: ASSIGNMENT, eventCode: CODE, stationId: STATION.stationId, openedAt: "2026-06-01T12:00:00.000Z" };
const FIGHT = {
  ...BRACKET, tournamentId: "t-1", matchId: "match_1", categoria: ASSIGNMENT.category, multiTatamiRemote: true, suppressBracketProgress: true,
  tatamiAssignmentId: "asg-1", tatamiEventCode: CODE, tatamiStationId: "st-1", tatamiStationName: "TATAMI 2", bracketLaunchToken: "asg-1",
};
const storage = (over = {}) => ({ kavel_multipc_station_v160: JSON.stringify(STATION), kavel_tatami_assignment_context_v170: JSON.stringify(CONTEXT), ...over });

async function runtime({ local = storage(), record = FIGHT, svc = stationService({ joined: true }) } = {}) {
  const shell = new FakeShell({ commands: svc.commands });
  const page = await loadScripts(["js/core/kavel_storage_keys.js", "js/native/kavel_shell_bridge.js", "js/core/kavel_core.js", "js/cloud/kavel_tatami_runtime.js"], { shell, clock: true, local });
  page.window.r = page.window.JSON.parse(JSON.stringify(record));
  page.window.combate = { rojo: { puntos: 7, roundsGanados: 2, gamjeoms: 1 }, azul: { puntos: -2, roundsGanados: 0, gamjeoms: 3 } };
  return { page, svc, shell, T: page.window.KavelTatami, rows: () => plain(JSON.parse(page.window.localStorage.getItem(OUTBOX) || "[]")) };
}

test("a result is queued only for the station fight opened from this station", async () => {
  const rows = [
    ["no station record", { local: storage({ kavel_multipc_station_v160: "" }) }, "rojo", "notStation"],
    ["a station of another role", { local: storage({ kavel_multipc_station_v160: JSON.stringify({ ...STATION, role: "PESAJE" }) }) }, "rojo", "notStation"],
    ["no context", { local: storage({ kavel_tatami_assignment_context_v170: "" }) }, "rojo", "noContext"],
    ["a bad side", {}, "verde", "badSide"],
    ["a fight of another event", { record: { ...FIGHT, tatamiEventCode: "OTRO1" } }, "rojo", "otherFight"],
    ["a fight of another assignment", { record: { ...FIGHT, tatamiAssignmentId: "asg-9" } }, "azul", "otherFight"],
    ["the context of another event", { local: storage({ kavel_tatami_assignment_context_v170: JSON.stringify({ ...CONTEXT, eventCode: "OTRO1" }) }) }, "rojo", "otherFight"],
  ];
  for (const [what, opts, side, text] of rows) {
    const { page, T, rows: stored, shell } = await runtime(opts);
    const got = T.submitResult(side, { reason: "PTF" });
    await page.tick(10);
    assert.deepEqual(plain(got), { ok: false, error: T.TEXTS[text] }, what);
    assert.deepEqual(stored(), [], what);
    assert.equal(shell.callsOf("kavel_station_action").length, 0, what);
    page.close();
  }
});

test("the result row comes from the fight record and the counters; a second winner asks for a correction", async () => {
  const { page, T, rows, svc } = await runtime();
  assert.equal(T.version, "1.7.0-beta.1");
  assert.equal(T.active(), true);
  assert.equal(T.submitResult("rojo", { reason: "Ganador por Puntos (PTF)" }).ok, true);
  await page.tick(10);
  const [row] = rows();
  const { actionId, finishedAt, queuedAt, lastAttemptAt, ...rest } = row;
  assert.match(actionId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.match(finishedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(rest, {
    action: "TATAMI_RESULT", eventCode: CODE, tournamentId: "t-1", redId: "a1", blueId: "a2", redName: "ANA PAZ", blueName: "EVA SOL",
    category: ASSIGNMENT.category, bracketSlots: 4, stationId: "st-1", stationName: "TATAMI 2", role: "TATAMI", assignmentId: "asg-1",
    matchId: "match_1", keyLlave: BRACKET.keyLlave, winnerId: "a1", winnerSide: "rojo", reason: "Ganador por Puntos (PTF)",
    scoreRed: 7, scoreBlue: 0, roundsRed: 2, roundsBlue: 0, gamjeomRed: 1, gamjeomBlue: 3,
    delivered: false, commandAccepted: true, cloudStatus: "CLOUD_QUEUED", lastError: "", mainMessage: "", assignmentStatus: "ASSIGNED",
    assignmentMessage: "", terminal: false,
  });
  assert.deepEqual(Object.keys(svc.sent[0]).filter((k) => ["queuedAt", "delivered", "cloudStatus", "terminal", "lastError"].includes(k)), [], "local fields stay local");

  assert.equal(T.submitResult("rojo", "").ok, true, "the same winner only flushes");
  await page.tick(10);
  assert.equal(rows().length, 1);
  assert.equal(svc.sent.length, 2);
  assert.equal(svc.sent[1].actionId, actionId);

  const corrected = T.submitResult("azul", "");
  await page.tick(10);
  assert.equal(corrected.correction, true);
  assert.equal(rows().length, 1, "the first proposal is kept");
  assert.equal(rows()[0].winnerSide, "rojo");
  assert.equal(rows()[0].cloudStatus, "CORRECTION_REQUIRED");
  assert.equal(T.stateText(rows()[0]), T.TEXTS.correction);
  await T.flush();
  assert.equal(svc.sent.length, 2, "a row to correct is not sent");
  page.close();
});

test("each service answer moves the row to its state; the round stops at the first failure", async () => {
  const cases = [
    ["main PC applied it", answer({ result: { ok: true, message: "Resultado Tatami recibido." } }), { cloudStatus: "RECEIVED_MAIN", delivered: true, terminal: false, mainMessage: "Resultado Tatami recibido." }, false, true],
    ["main PC refused it", answer({ result: { ok: false, message: "El resultado no coincide con la asignación original." } }), { cloudStatus: "REJECTED_MAIN", delivered: false, terminal: true, mainMessage: "El resultado no coincide con la asignación original." }, false, true],
    ["queued in the service", answer({ queued: true }), { cloudStatus: "CLOUD_QUEUED", delivered: false, terminal: false, commandAccepted: true }, true, true],
    ["assignment closed", answer({ error: "ASSIGNMENT_CLOSED" }, 409), { terminal: true, lastError: "ASSIGNMENT_CLOSED", delivered: false }, false, true],
    ["another result first", answer({ error: "RESULT_ALREADY_SUBMITTED" }, 409), { terminal: true, lastError: "RESULT_ALREADY_SUBMITTED" }, false, true],
    ["a 409 of another kind", answer({ error: "TATAMI_STATION_BUSY" }, 409), { cloudStatus: "LOCAL_QUEUE", terminal: false, lastError: "TATAMI_STATION_BUSY", lastFault: "failed" }, true, false],
    ["server error", { ok: false, status: 500, error: "", body: null }, { cloudStatus: "LOCAL_QUEUE", terminal: false, lastError: "HTTP 500", lastFault: "failed" }, true, false],
    ["a redirect, not followed", { ok: false, status: 307, error: "El servicio quiso redirigir la llamada a otra dirección y no se siguió: HTTP 307", body: null },
      { cloudStatus: "LOCAL_QUEUE", terminal: false, lastFault: "redirect" }, true, false],
    ["the key refused", { ok: false, status: 401, error: "El servicio rechazó la clave de acceso de esta PC.", body: null },
      { cloudStatus: "LOCAL_QUEUE", terminal: false, lastFault: "refused" }, true, false],
    ["no network", netError(), { cloudStatus: "LOCAL_QUEUE", terminal: false, lastError: "Sin conexión con el servicio: Connection refused", lastFault: "offline" }, true, false],
    ["a certificate for another name", certificateError(), { cloudStatus: "LOCAL_QUEUE", terminal: false, lastError: CERTIFICATE_ERROR, lastFault: "certificate" }, true, false],
    ["the command failed", new Error("Esta PC no está conectada como estación Multi-Tatami."), { cloudStatus: "LOCAL_QUEUE", lastError: "Esta PC no está conectada como estación Multi-Tatami." }, true, false],
  ];
  const older = { action: "TATAMI_RESULT", eventCode: CODE, assignmentId: "asg-0", actionId: "old-1", winnerSide: "azul", delivered: false, terminal: false, cloudStatus: "LOCAL_QUEUE" };
  const otherEvent = { ...older, eventCode: "OTRO1", actionId: "other-1" };
  for (const [what, first, want, again, roundGoesOn] of cases) {
    const svc = stationService({ joined: true });
    svc.actions = [first, answer({ queued: true })];
    const { page, T, rows, shell } = await runtime({ svc, local: storage({ [OUTBOX]: JSON.stringify([otherEvent, older]) }) });
    const res = await T.flush();
    const row = rows().find((x) => x.actionId === "old-1");
    for (const [k, v] of Object.entries(want)) assert.deepEqual(row[k], v, `${what}: ${k}`);
    assert.deepEqual(svc.sent.map((x) => x.actionId), ["old-1"], `${what}: other events are not sent`);
    assert.equal(res.stopped, !roundGoesOn, what);
    assert.equal(shell.callsOf("kavel_station_heartbeat").length, 1, `${what}: a heartbeat after the row`);
    await T.flush({ heartbeat: false });
    assert.equal(svc.sent.filter((x) => x.actionId === "old-1").length, again ? 2 : 1, `${what}: sent again`);
    page.close();
  }

  const svc = stationService({ joined: true });
  svc.actions = [answer({ error: "" }, 500), answer({ queued: true })];
  const two = [{ ...older, actionId: "r1" }, { ...older, actionId: "r2", assignmentId: "asg-2" }];
  const { page, T } = await runtime({ svc, local: storage({ [OUTBOX]: JSON.stringify(two) }) });
  await T.flush();
  assert.deepEqual(svc.sent.map((x) => x.actionId), ["r1"], "after a failure the next row waits");
  await T.flush();
  assert.deepEqual(svc.sent.map((x) => x.actionId), ["r1", "r1", "r2"]);
  page.close();
});

test("a flush skips while one runs; the heartbeat keeps the assignment's state on its rows", async () => {
  const svc = stationService({ joined: true });
  let release;
  svc.actions = [() => new Promise((r) => (release = () => r(answer({ queued: true }))))];
  svc.assignment = { ...ASSIGNMENT, status: "REJECTED", statusMessage: "Revisar resultado en Tatami" };
  const { page, T, rows } = await runtime({ svc });
  T.submitResult("azul", "");
  await page.tick(1);
  assert.equal((await T.flush()).skipped, true);
  release();
  await page.tick(10);
  assert.equal(svc.sent.length, 1);
  assert.equal(rows()[0].assignmentStatus, "REJECTED");
  assert.equal(rows()[0].assignmentMessage, "Revisar resultado en Tatami");
  assert.equal(T.currentRow().actionId, rows()[0].actionId);
  page.close();
});

test("a correction asked for while the first send is on its way is not undone by its answer", async () => {
  const svc = stationService({ joined: true });
  let release;
  svc.actions = [() => new Promise((r) => (release = () => r(answer({ queued: true }))))];
  const { page, T, rows } = await runtime({ svc });
  T.submitResult("rojo", "");
  await page.tick(1);
  assert.equal(T.submitResult("azul", "").correction, true);
  release();
  await page.tick(10);
  assert.equal(rows()[0].cloudStatus, "CORRECTION_REQUIRED");
  assert.equal(rows()[0].commandAccepted, true, "what the answer says of the send is kept");
  assert.equal(T.stateText(rows()[0]), T.TEXTS.correction);
  page.close();
});

test("the outbox keeps the last 20 rows", async () => {
  const old = Array.from({ length: 20 }, (_, i) => ({ eventCode: CODE, assignmentId: "old-" + i, actionId: "a" + i, delivered: true }));
  const { page, T, rows } = await runtime({ local: storage({ [OUTBOX]: JSON.stringify(old) }) });
  T.submitResult("rojo", "");
  await page.tick(10);
  const ids = rows().map((x) => x.assignmentId);
  assert.equal(ids.length, 20);
  assert.equal(ids[0], "old-1");
  assert.equal(ids[19], "asg-1");
  page.close();
});

test("the post-fight panel states", async () => {
  const { page, T } = await runtime();
  const rows = [
    [null, "sending"],
    [{ cloudStatus: "QUEUED" }, "sending"],
    [{ cloudStatus: "LOCAL_QUEUE", lastError: "Sin conexión con el servicio: Connection refused" }, "localQueue"],
    [{ cloudStatus: "LOCAL_QUEUE", lastFault: "offline" }, "localQueue"],
    [{ cloudStatus: "LOCAL_QUEUE", lastFault: "failed" }, "failedQueue"],
    [{ cloudStatus: "LOCAL_QUEUE", lastFault: "malformed" }, "failedQueue"],
    [{ cloudStatus: "LOCAL_QUEUE", lastFault: "refused" }, "refusedQueue"],
    [{ cloudStatus: "LOCAL_QUEUE", lastFault: "certificate" }, "certificateQueue"],
    [{ cloudStatus: "LOCAL_QUEUE", lastFault: "redirect" }, "redirectQueue"],
    [{ cloudStatus: "CLOUD_QUEUED" }, "cloudQueued"],
    [{ cloudStatus: "RECEIVED_MAIN", delivered: true }, "received"],
    [{ cloudStatus: "RECEIVED_MAIN", assignmentStatus: "ACCEPTED" }, "accepted"],
    [{ cloudStatus: "RECEIVED_MAIN", assignmentStatus: "REJECTED" }, "rejected"],
    [{ cloudStatus: "REJECTED_MAIN", terminal: true }, "rejected"],
    [{ cloudStatus: "CLOUD_QUEUED", assignmentStatus: "CANCELLED" }, "cancelled"],
    [{ cloudStatus: "CORRECTION_REQUIRED", assignmentStatus: "RESULT_SUBMITTED" }, "correction"],
  ];
  for (const [row, key] of rows) assert.equal(T.stateText(row), T.TEXTS[key], JSON.stringify(row));
  assert.equal(T.stateText({ terminal: true, lastError: "ASSIGNMENT_CLOSED" }), "ASSIGNMENT_CLOSED", "a closed row shows the service's error");
  page.close();
});

// The combat page of a station fight, with the engine and the station commands.
async function stationCombat(svc) {
  const b = backend(FIGHT);
  Object.assign(b.shell.commands, svc.commands);
  const page = await combat(FIGHT, { backend: b, local: storage() });
  return { page, b };
}

test("on the combat page a won station fight is sent and the dialog shows the station panel", async () => {
  const svc = stationService({ joined: true });
  svc.actions = [netError(), answer({ result: { ok: true, message: "Resultado Tatami recibido. Pendiente de aprobación en la PC principal." } })];
  const { page, b } = await stationCombat(svc);
  b.emit({ phase: "pelea", running: true });
  b.emit({ winner: "azul", finishReason: "Ganador por Puntos (PTF)", phase: "finished", running: false, azul: { ...b.live.azul, score: 9, roundsWon: 2 } });
  await page.tick(50);
  assert.equal(svc.sent.length, 1);
  assert.equal(svc.sent[0].winnerSide, "azul");
  assert.equal(svc.sent[0].reason, "Ganador por Puntos (PTF)", "an empty reason takes the engine's");
  assert.equal(svc.sent[0].scoreBlue, 9);
  assert.equal(page.$("#kavel-postfight-actions:not(.kavel-tatami-postfight)"), null, "the dialog's own actions are replaced");
  assert.equal(page.$("#btn-modal-accion").style.display, "none");
  const T = page.window.KavelTatami;
  assert.equal(page.text(".kavel-tatami-state"), T.TEXTS.localQueue);
  assert.equal(page.text(".kavel-tatami-note"), T.TEXTS.note);
  assert.equal(page.text(".kavel-tatami-message"), "Sin conexión con el servicio: Connection refused");
  assert.deepEqual(page.$$(".kavel-tatami-postfight button").map((x) => x.textContent), [T.TEXTS.back, T.TEXTS.retry]);

  await page.tick(4000);
  assert.equal(svc.sent.length, 2, "the combat page flushes every 4 s");
  assert.equal(svc.sent[1].actionId, svc.sent[0].actionId);
  assert.equal(page.text(".kavel-tatami-state"), T.TEXTS.received);

  svc.assignment = { ...ASSIGNMENT, status: "ACCEPTED", statusMessage: "Aprobado: EVA SOL" };
  click(page, ".kavel-tatami-retry");
  await page.tick(10);
  assert.equal(page.text(".kavel-tatami-state"), T.TEXTS.accepted, "a flush with nothing to send still reads the assignment");
  assert.equal(page.text(".kavel-tatami-message"), "Aprobado: EVA SOL");
  assert.equal(svc.sent.length, 2);
  assert.equal(JSON.parse(page.window.localStorage.getItem("kavel_progreso_llaves") || "{}")[BRACKET.keyLlave], undefined, "no bracket progress on a station");

  click(page, ".kavel-tatami-back");
  await page.tick(200);
  assert.match(page.navigations.at(-1).url, /\/multi-pc\.html\?from=tatami&t=\d+$/);
  assert.equal(page.window.sessionStorage.getItem("kavel_active_match_rules"), null, "the combat state is cleared");
  page.close();
});

test("the combat page flushes 1200 ms after load and when the network returns", async () => {
  const pending = [{ action: "TATAMI_RESULT", eventCode: CODE, assignmentId: "asg-1", actionId: "p1", winnerSide: "rojo", cloudStatus: "LOCAL_QUEUE" }];
  const svc = stationService({ joined: true });
  const b = backend(FIGHT);
  Object.assign(b.shell.commands, svc.commands);
  const page = await combat(FIGHT, { backend: b, local: storage({ [OUTBOX]: JSON.stringify(pending) }) });
  await page.tick(1100);
  assert.equal(svc.sent.length, 0);
  await page.tick(100);
  assert.equal(svc.sent.length, 1);
  svc.actions = [netError()];
  await page.tick(4000);
  assert.equal(svc.sent.length, 2);
  page.window.dispatchEvent(new page.window.Event("online"));
  await page.tick(10);
  assert.equal(svc.sent.length, 3);
  page.close();
});
