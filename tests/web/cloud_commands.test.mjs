// The main PC's command poll: who may do what, each sequence applied once (within a
// load and across reloads), and the order in which a station's result is refused.
import test from "node:test";
import assert from "node:assert/strict";
import { cloudBackend, cloudTorneo, standinBackend, stationSource, storageOf, athleteOf, fail, STATIONS, ROLES, CODE, KEY } from "./cloud_fixture.mjs";
import { startMultiTatamiService } from "../multi_tatami_standin/standin.mjs";

// Past one batch the poll gives the page a turn on a timer: the fake clock is moved on
// until the poll has ended. `page.applied` counts the commands the polls applied.
async function poll(page) {
  let ended = false;
  const run = page.window.KavelCloud.pollControlCommands().then((n) => { ended = true; page.applied = (page.applied || 0) + n; });
  await page.settle();
  while (!ended) await page.tick(1);
  await run;
  await page.window.KavelCloud.answersSent();
  await page.settle();
}
// Every answer the service received, one line per distinct [seq, ok, message].
const answersOf = (b) => [...new Set(b.results.map((r) => JSON.stringify([r.seq, r.ok, r.message])))].map((x) => JSON.parse(x));

const BELT = "Negro (Danes)";
const CAT = "SENIOR F -46 Kg";

test("each source and role may send only its actions; the answer says what happened", async () => {
  const b = cloudBackend();
  const page = await cloudTorneo(b);
  const T = page.window.KavelCloud.TEXT;
  const row = { assignmentId: "asg-x", matchId: "match_1", keyLlave: KEY, redId: "atleta_1", blueId: "atleta_2", winnerId: "atleta_1" };
  const cases = [
    // label, source station (null: the control link), action, payload, answer, effect on the roll
    ["control marks attendance", null, "SET_STATUS", { competitorId: "atleta_1", status: "LISTO" }, "applied",
      () => assert.equal(athleteOf(page, "atleta_1").estadoEvento, "LISTO")],
    ["control records a weight, rounded", null, "SET_WEIGHT", { competitorId: "atleta_2", weightKg: 45.26 }, "applied",
      () => assert.deepEqual([athleteOf(page, "atleta_2").pesoOficialKg, athleteOf(page, "atleta_2").pesajeOrigen], [45.3, "MULTI_PC_WEIGHIN"])],
    ["control opens a category", null, "OPEN_CATEGORY", { belt: BELT, category: CAT }, "applied",
      () => assert.equal(page.window.filtroPesoActual, CAT)],
    ["control may not add athletes", null, "ADD_COMPETITOR", { name: "CTRL", club: "C", belt: BELT, category: CAT }, "notAllowed",
      () => assert.ok(!page.window.DB_ATLETAS.some((a) => a.nombre === "CTRL"))],
    ["control may not send results", null, "TATAMI_RESULT", row, "notAllowed", null],
    ["control with an unknown action", null, "DELETE_ALL", {}, "notAllowed", null],
    ["control on an unknown athlete", null, "SET_STATUS", { competitorId: "nadie", status: "LISTO" }, "refused", null],
    ["control with a bad weight", null, "SET_WEIGHT", { competitorId: "atleta_2", weightKg: 300 }, "refused", null],
    ["anyone may ask for a sync", STATIONS.monitor, "REQUEST_SYNC", {}, "syncSent", null],
    ["tatami may not mark attendance", STATIONS.tatami, "SET_STATUS", { competitorId: "atleta_3", status: "AUSENTE" }, "tatamiOnly",
      () => assert.equal(athleteOf(page, "atleta_3").estadoEvento, "PRESENTE")],
    ["registration marks attendance", STATIONS.registration, "SET_STATUS", { competitorId: "atleta_4", status: "LISTO" }, "applied",
      () => assert.equal(athleteOf(page, "atleta_4").estadoEvento, "LISTO")],
    ["registration adds an athlete", STATIONS.registration, "ADD_COMPETITOR", { name: "nueva atleta", club: "club norte", belt: BELT, category: CAT }, "applied",
      () => assert.equal(page.window.DB_ATLETAS.find((a) => a.nombre === "NUEVA ATLETA").origenRegistro, "MULTI_PC_REGISTRATION")],
    ["registration may not weigh", STATIONS.registration, "SET_WEIGHT", { competitorId: "atleta_3", weightKg: 44 }, "noPermission",
      () => assert.equal(athleteOf(page, "atleta_3").pesoOficialKg, 45.5)],
    ["weigh-in weighs", STATIONS.weighin, "SET_WEIGHT", { competitorId: "atleta_1", weightKg: 44.9 }, "applied",
      () => assert.equal(athleteOf(page, "atleta_1").pesoOficialKg, 44.9)],
    ["weigh-in may not add athletes", STATIONS.weighin, "ADD_COMPETITOR", { name: "PESO", club: "C", belt: BELT, category: CAT }, "noPermission", null],
    ["monitor may change nothing", STATIONS.monitor, "SET_STATUS", { competitorId: "atleta_3", status: "LISTO" }, "noPermission", null],
    ["a station without an approved role", STATIONS.stranger, "TATAMI_RESULT", row, "noPermission", null],
  ];
  const seqs = cases.map(([, st, action, payload]) => b.push(action, payload, st ? stationSource(st) : undefined));
  const publishedBefore = b.published.length;
  await poll(page);
  cases.forEach(([label, , , , answer, effect], i) => {
    const results = b.resultOf(seqs[i]);
    assert.equal(results.length, 1, label);
    assert.deepEqual({ ok: results[0].ok, message: results[0].message }, { ok: ["applied", "syncSent"].includes(answer), message: T[answer] }, label);
    if (effect) effect();
  });
  assert.deepEqual(b.results.map((r) => r.seq), seqs, "applied in order");
  assert.ok(b.published.length > publishedBefore, "an applied change publishes the tournament");
});

test("without the roll module a change is refused as not ready", async () => {
  const b = cloudBackend();
  const page = await cloudTorneo(b, { exclude: ["js/mobile/evento_mobile_bridge.js"] });
  const seq = b.push("SET_STATUS", { competitorId: "atleta_1", status: "AUSENTE" });
  await poll(page);
  assert.deepEqual(b.resultOf(seq).map((r) => [r.ok, r.message]), [[false, page.window.KavelCloud.TEXT.notReady]]);
});

test("no sequence is applied twice, within a load or after a reload", async () => {
  const b = cloudBackend({ filterAfter: false }); // the service answers its whole queue every time
  const first = await cloudTorneo(b);
  const absent = b.push("SET_STATUS", { competitorId: "atleta_1", status: "AUSENTE" });
  const weight = b.push("SET_WEIGHT", { competitorId: "atleta_2", weightKg: 45.1 });
  await poll(first);
  await poll(first);
  assert.deepEqual(b.results.map((r) => r.seq), [absent, weight]);
  // the operator brings the athlete back; a reload must not mark her absent again
  await first.window.KavelAttendanceFlow.setStatus("atleta_1", "PRESENTE", { skipConfirm: true });
  const local = storageOf(first);
  assert.deepEqual(JSON.parse(local.kavel_cloud_command_cursor_v250), { [CODE]: weight });
  first.close();

  const second = await cloudTorneo(b, { local });
  await poll(second);
  assert.deepEqual(b.results.map((r) => r.seq), [absent, weight]);
  assert.equal(athleteOf(second, "atleta_1").estadoEvento, "PRESENTE");
  assert.equal(b.polls.at(-1), weight, "the poll asks only after the cursor");

  // an empty answer moves the cursor to the service's last sequence
  b.commands = [];
  b.lastSeq = 9;
  await poll(second);
  await poll(second);
  assert.deepEqual(b.polls.slice(-2), [weight, 9]);
});

test("a service that numbers again, lags or runs ahead never has a command applied twice; a new one after its restart is applied once", async () => {
  const b = cloudBackend();
  const page = await cloudTorneo(b);
  const T = page.window.KavelCloud.TEXT;
  const active = page.window.KavelTournamentStore.getActiveId();
  page.window.localStorage.setItem("kavel_tatami_assignment_bindings_v249", JSON.stringify({
    "asg-1": { tournamentId: active, eventCode: CODE, matchId: "match_1", keyLlave: KEY, redId: "atleta_1", blueId: "atleta_2", stationId: "st-tatami" },
  }));
  const result = { action: "TATAMI_RESULT", eventCode: CODE, tournamentId: active, assignmentId: "asg-1", matchId: "match_1", keyLlave: KEY,
    redId: "atleta_1", blueId: "atleta_2", winnerId: "atleta_1", winnerSide: "rojo" };
  const cursor = () => JSON.parse(page.window.localStorage.getItem("kavel_cloud_command_cursor_v250"))[CODE];
  const pending = () => JSON.parse(page.window.localStorage.getItem("kavel_tatami_pending_results_v170") || "[]").map((p) => [p.id, p.status]);
  const restartLine = () => page.text(".kavel-cloud-restart");
  // applied once; a repeat is answered again, as it was the first time
  let firstAnswers;
  const once = (label) => {
    assert.equal(page.applied, 3, label);
    assert.deepEqual(answersOf(b), firstAnswers, label);
    assert.ok(b.results.length > 3, "the repeats are answered too");
  };
  const answer = (body) => { b.answers.commands = { ok: true, status: 200, error: "", body }; };
  b.push("TATAMI_RESULT", result, stationSource(STATIONS.tatami, "act-1"));
  b.push("SET_STATUS", { competitorId: "atleta_1", status: "AUSENTE" });
  b.push("SET_WEIGHT", { competitorId: "atleta_1", weightKg: 45.1 });
  await poll(page);
  assert.equal(cursor(), 3);
  firstAnswers = answersOf(b);
  assert.equal(firstAnswers.length, 3);
  await page.window.KavelAttendanceFlow.setStatus("atleta_1", "PRESENTE", { skipConfirm: true });

  // A lagging replica: the cursor goes back and the commands are read again, none applied.
  answer({ commands: [], lastSeq: 2 });
  await poll(page);
  assert.equal(cursor(), 0, "back, and not straight to the service's last sequence");
  assert.match(restartLine(), /^☁ EL SERVICIO REINICIÓ SU NUMERACIÓN DE COMANDOS \(\d\d:\d\d:\d\d\) · SE RELEEN SUS COMANDOS$/);
  delete b.answers.commands;
  await poll(page);
  assert.equal(cursor(), 3);
  once("nothing applied again");
  assert.equal(athleteOf(page, "atleta_1").estadoEvento, "PRESENTE");
  await poll(page);
  assert.equal(restartLine(), "", "cleared once the service answers normally");

  // A last sequence as text that is not digits is ignored; one far ahead, then the genuine one.
  answer({ commands: [], lastSeq: "1e3" });
  await poll(page);
  assert.equal(cursor(), 3);
  answer({ commands: [], lastSeq: 1e3 });
  await poll(page);
  assert.equal(cursor(), 1e3);
  delete b.answers.commands;
  await poll(page);
  await poll(page);
  once("nothing applied again after a cursor far ahead");

  // The service starts over and keeps the station's result; then a new change is numbered 2.
  const kept = b.commands[0];
  b.commands = [];
  b.commands.push({ seq: 1, action: "TATAMI_RESULT", payload: result, source: stationSource(STATIONS.tatami, "act-1"), createdAt: kept.createdAt });
  b.commands.push({ seq: 2, action: "SET_STATUS", payload: { competitorId: "atleta_3", status: "LISTO" }, source: { kind: "control", role: "CONTROL" }, createdAt: "2026-06-01T11:30:00.000Z" });
  const answered = b.results.length;
  await poll(page);
  await poll(page);
  await poll(page);
  assert.equal(page.applied, 4, "only the new command applied");
  assert.deepEqual(b.results.slice(answered).map((r) => [r.seq, r.ok, r.message]),
    [[1, true, T.received], [2, true, T.applied]], "the kept result answered again, as the first time");
  assert.deepEqual(pending(), [["act-1", "PENDING"]], "the same result once");
  assert.equal(athleteOf(page, "atleta_3").estadoEvento, "LISTO");
  assert.equal(athleteOf(page, "atleta_1").estadoEvento, "PRESENTE");

  // Answers the cursor cannot take (not whole, beyond exact numbers) leave it where it is.
  for (const lastSeq of [2.5, 1e300, "9x", " ", -3]) {
    answer({ commands: [], lastSeq });
    await poll(page);
    assert.equal(cursor(), 2, String(lastSeq));
  }
  delete b.answers.commands;

  // A reload remembers what was applied: a restored service's old commands stay applied once.
  const local = storageOf(page);
  page.close();
  const again = await cloudTorneo(b, { local: { ...local, kavel_cloud_command_cursor_v250: JSON.stringify({ [CODE]: 9 }) } });
  const told = b.results.length;
  await poll(again);
  await poll(again);
  assert.equal(again.applied, 0, "nothing applied again after a reload");
  assert.deepEqual(b.results.slice(told).map((r) => [r.seq, r.ok, r.message]), [[1, true, T.received], [2, true, T.applied]],
    "and each answered as it was");
});

test("a station's result is refused in a fixed order, then kept as a proposal", async () => {
  const b = cloudBackend();
  const roles = { [CODE]: { ...ROLES[CODE], "st-tatami-2": "TATAMI" } };
  const page = await cloudTorneo(b, { local: { kavel_cloud_station_roles_v250: JSON.stringify(roles) } });
  const T = page.window.KavelCloud.TEXT;
  const active = page.window.KavelTournamentStore.getActiveId();
  const binding = { tournamentId: active, eventCode: CODE, matchId: "match_1", keyLlave: KEY, redId: "atleta_1", blueId: "atleta_2", stationId: "st-tatami" };
  // Bindings of fights this PC assigned for another tournament and another event.
  const bound = { "asg-1": binding, "asg-old": { ...binding, tournamentId: "otro" }, "asg-gone": { ...binding, eventCode: "ZZZ999" } };
  page.window.localStorage.setItem("kavel_tatami_assignment_bindings_v249", JSON.stringify(bound));
  const base = {
    action: "TATAMI_RESULT", eventCode: CODE, tournamentId: active, assignmentId: "asg-1", matchId: "match_1", keyLlave: KEY,
    redId: "atleta_1", blueId: "atleta_2", redName: "ATLETA 1", blueName: "ATLETA 2", winnerId: "atleta_1", winnerSide: "rojo",
    scoreRed: 7, scoreBlue: 3, roundsRed: 2, roundsBlue: 0, reason: "PTS", category: "NEGRO | SENIOR F -46", bracketSlots: 4,
  };
  const other = { ...STATIONS.tatami, stationId: "st-tatami-2", name: "TATAMI 2" };
  const send = async (rows) => {
    const seqs = rows.map(([, over, st, actionId]) => b.push("TATAMI_RESULT", { ...base, ...over }, stationSource(st || STATIONS.tatami, actionId)));
    await poll(page);
    return seqs.map((s) => b.resultOf(s)[0]);
  };
  const check = (rows, results) => rows.forEach(([label, , , , want, ok = false], i) => {
    assert.deepEqual([results[i].ok, results[i].message], [ok, T[want]], label);
  });

  // each row breaks its own rule and every later one
  const refusals = [
    ["no assignment id", { assignmentId: "", winnerId: "nadie", tournamentId: "otro" }, null, null, "incomplete"],
    ["no match id", { matchId: "" }, null, null, "incomplete"],
    ["no bracket key", { keyLlave: "" }, null, null, "incomplete"],
    ["no winner", { winnerId: "" }, null, null, "incomplete"],
    ["a winner outside the fight", { winnerId: "atleta_9", matchId: "match_2", tournamentId: "otro" }, null, null, "foreignWinner"],
    ["another match than assigned", { matchId: "match_2", tournamentId: "otro" }, null, null, "mismatch"],
    ["the corners swapped", { redId: "atleta_2", blueId: "atleta_1" }, null, null, "mismatch"],
    ["another tournament than assigned", { tournamentId: "otro" }, null, null, "mismatch"],
    ["another station than assigned", {}, other, null, "mismatch"],
    ["an assignment this PC never made", { assignmentId: "asg-free" }, null, null, "mismatch"],
    ["never made, and another tournament", { assignmentId: "asg-free", tournamentId: "otro" }, null, null, "mismatch"],
    ["assigned for another tournament", { assignmentId: "asg-old", tournamentId: "otro" }, null, null, "otherEvent"],
    ["assigned for another event", { assignmentId: "asg-gone", eventCode: "ZZZ999" }, null, null, "otherEvent"],
  ];
  check(refusals, await send(refusals));
  assert.deepEqual(JSON.parse(page.window.localStorage.getItem("kavel_tatami_pending_results_v170") || "[]"), []);

  const accepted = [
    ["the assigned station's result", {}, null, "act-1", "received", true],
    ["a newer result of the same assignment replaces the pending one", { scoreRed: 9 }, null, "act-2", "received", true],
  ];
  check(accepted, await send(accepted));
  let stored = JSON.parse(page.window.localStorage.getItem("kavel_tatami_pending_results_v170"));
  assert.deepEqual(stored.map((p) => [p.id, p.status, p.scoreRed, p.stationId, p.winnerSide]), [["act-2", "PENDING", 9, "st-tatami", "rojo"]]);
  assert.equal(page.text(".kavel-cloud-status"), T.receivedStatus("TATAMI 1"));

  await page.window.KavelCloud.approveResult("act-2");
  const decided = [
    ["decided, the same winner again", {}, null, "act-3", "decided", true],
    ["decided, another winner", { winnerId: "atleta_2", winnerSide: "azul" }, null, "act-4", "decided", false],
  ];
  check(decided, await send(decided));

  // a rejected result is replaced by the next one of its assignment, not by a repeat of itself
  const binding2 = { ...binding, matchId: "match_2", redId: "atleta_3", blueId: "atleta_4" };
  page.window.localStorage.setItem("kavel_tatami_assignment_bindings_v249", JSON.stringify({ ...bound, "asg-2": binding2 }));
  const second = { assignmentId: "asg-2", matchId: "match_2", redId: "atleta_3", blueId: "atleta_4", winnerId: "atleta_3" };
  check([["first result of the second fight", second, null, "act-5", "received", true]], await send([[0, second, null, "act-5"]]));
  await page.window.KavelCloud.rejectResult("act-5");
  const again = [
    ["the rejected result itself again", second, null, "act-5", "decided", true],
    ["a new result after the rejection", { ...second, winnerId: "atleta_4" }, null, "act-6", "received", true],
  ];
  check(again, await send(again));
  stored = JSON.parse(page.window.localStorage.getItem("kavel_tatami_pending_results_v170"));
  assert.deepEqual(stored.map((p) => [p.id, p.status]), [["act-2", "ACCEPTED"], ["act-6", "PENDING"]]);
});

test("a failed poll tells the page; a poll still running makes the next one wait its turn", async () => {
  const b = cloudBackend({ answers: { commands: fail(500, "HTTP 500") } });
  const page = await cloudTorneo(b);
  const seen = [];
  page.window.addEventListener("kavel:cloud-control", (ev) => seen.push(JSON.parse(JSON.stringify(ev.detail))));
  await poll(page);
  assert.deepEqual(seen, [{ online: false, error: "HTTP 500" }]);

  let release;
  page.shell.commands.kavel_cloud_commands = (a) => { b.polls.push(a.after); return new Promise((r) => (release = r)); };
  const first = page.window.KavelCloud.pollControlCommands();
  await page.settle();
  await page.window.KavelCloud.pollControlCommands();
  assert.equal(b.polls.length, 2, "the second poll is skipped while the first runs");
  release({ ok: true, status: 200, error: "", body: { commands: [], lastSeq: 0 } });
  await first;
  page.shell.commands.kavel_cloud_commands = b.commandsTable.kavel_cloud_commands;
  await poll(page);
  assert.equal(b.polls.length, 3);
});

test("a refused key on the command and station polls shows on the card until they are answered again", async () => {
  const b = cloudBackend();
  const page = await cloudTorneo(b);
  await page.window.KavelCloud.publishTournament(true);
  await page.settle();
  assert.match(page.text(".kavel-cloud-status"), /^☁ SINCRONIZADO · /);
  const refused = fail(401, "El servicio rechazó la clave de acceso de esta PC.", null);
  for (const name of ["commands", "stations"]) {
    b.answers[name] = refused;
    await (name === "commands" ? page.window.KavelCloud.pollControlCommands() : page.window.KavelCloud.loadStations());
    await page.settle();
    assert.equal(page.text(".kavel-cloud-status"), "☁ El servicio rechazó la clave de acceso de esta PC.", name);
    delete b.answers[name];
    await (name === "commands" ? page.window.KavelCloud.pollControlCommands() : page.window.KavelCloud.loadStations());
    await page.settle();
    assert.equal(page.text(".kavel-cloud-status"), page.window.KavelCloud.TEXT.linked, name);
  }
});

test("past two thousand commands a renumbering, reordered keys or another spelling of the time apply nothing again; publishes come once a batch", async () => {
  const b = cloudBackend();
  const page = await cloudTorneo(b);
  const absent = b.push("SET_STATUS", { competitorId: "atleta_1", status: "AUSENTE" });
  // The rest ask for a publish: cheap to apply, and each one must still run once.
  for (let i = 1; i < 2100; i++) b.push("REQUEST_SYNC", { n: i, at: { tatami: i % 4, list: [i, "x"] } });
  await poll(page);
  assert.equal(b.results.length, 2100);
  assert.equal(b.resultOf(absent).length, 1);
  assert.ok(b.published.length <= Math.ceil(2100 / 50) + 2, `one publish a batch, not one a command (${b.published.length})`);
  await page.window.KavelAttendanceFlow.setStatus("atleta_1", "PRESENTE", { skipConfirm: true });

  const served = b.commands;
  const answered = new Map(b.results.map((r) => [r.seq, [r.ok, r.message]]));
  // Served again, reshaped; `restart`: the service first answers a last sequence below the cursor.
  const again = async (label, reshape, restart) => {
    b.commands = served.map(reshape);
    if (restart) {
      b.answers.commands = { ok: true, status: 200, error: "", body: { commands: [], lastSeq: 5 } };
      await poll(page); // numbered again below the cursor
      delete b.answers.commands;
    }
    const told = b.results.length;
    const applied = page.applied;
    await poll(page);
    assert.equal(page.applied, applied, label + ": nothing applied again");
    assert.equal(athleteOf(page, "atleta_1").estadoEvento, "PRESENTE", label);
    const repeats = b.results.slice(told);
    assert.equal(repeats.length, 2100, label + ": each repeat answered");
    repeats.forEach((r, i) => assert.deepEqual([r.ok, r.message], answered.get(served[i].seq), label + ": as it was answered"));
  };
  await again("numbered again from one", (c) => ({ ...c }), true);
  await again("numbered on past the cursor", (c) => ({ ...c, seq: c.seq + 5000 }), false);
  const reorder = (v) => (v && typeof v === "object" && !Array.isArray(v)
    ? Object.fromEntries(Object.keys(v).reverse().map((k) => [k, reorder(v[k])])) : v);
  await again("keys reordered, time with an offset, new sequences", (c) => reorder({
    ...c, seq: c.seq + 3, payload: reorder(c.payload), source: reorder(c.source), createdAt: c.createdAt.replace(".000Z", "+00:00"),
  }), true);

  // A command new to the event is still applied once.
  const late = b.push("SET_STATUS", { competitorId: "atleta_3", status: "LISTO" });
  await poll(page);
  assert.equal(b.resultOf(late).length, 1);
  assert.equal(athleteOf(page, "atleta_3").estadoEvento, "LISTO");
});

test("commands made in one millisecond are each applied in order and each answered to the service", async () => {
  const svc = await startMultiTatamiService({ https: false, now: () => Date.parse("2026-12-16T10:00:00.000Z") });
  try {
    const b = await standinBackend(svc);
    const page = await cloudTorneo(b);
    const T = page.window.KavelCloud.TEXT;
    const statuses = ["PRESENTE", "AUSENTE", "PRESENTE"];
    const seqs = statuses.map((status) => svc.controlCommand(b.code, "SET_STATUS", { competitorId: "atleta_1", status }).seq);
    assert.equal(new Set(b.logged().map((c) => c.createdAt)).size, 1, "the service stamped all three alike");
    await page.window.KavelAttendanceFlow.setStatus("atleta_1", "LISTO", { skipConfirm: true });
    await poll(page);
    assert.equal(page.applied, 3);
    assert.equal(athleteOf(page, "atleta_1").estadoEvento, "PRESENTE");
    assert.deepEqual(b.logged().map((c) => [c.seq, c.result]), seqs.map((seq) => [seq, { ok: true, message: T.applied }]));
    // Polled again: the service serves nothing new, nothing is applied again.
    await poll(page);
    assert.equal(page.applied, 3, "an answer with nothing new applies nothing");
  } finally {
    await svc.close();
  }
});

test("answers go apart from the poll: a page served again never holds back a new command or its answer", async () => {
  const b = cloudBackend();
  const page = await cloudTorneo(b);
  for (let i = 0; i < 120; i++) b.push("REQUEST_SYNC", { n: i });
  await poll(page);
  // The service answers each result only when released, one at a time.
  const held = [];
  page.shell.commands.kavel_cloud_command_result = (a) => new Promise((r) => held.push(() => { b.results.push(a); r({ ok: true, status: 200, error: "", body: { ok: true } }); }));
  const pollOnly = async () => {
    let ended = false;
    const run = page.window.KavelCloud.pollControlCommands().then((n) => { ended = true; return n; });
    await page.settle();
    while (!ended) await page.tick(1);
    return run;
  };
  b.commands = b.commands.map((c) => ({ ...c, seq: c.seq + 500 })); // numbered on, served again
  assert.equal(await pollOnly(), 0, "the repeats are not applied; the poll ends with their answers still to send");
  assert.equal(held.length, 1, "one answer at a time");
  const operator = b.push("SET_STATUS", { competitorId: "atleta_2", status: "AUSENTE" });
  assert.equal(await pollOnly(), 1);
  assert.equal(athleteOf(page, "atleta_2").estadoEvento, "AUSENTE", "applied without waiting for the repeats' answers");
  const told = b.results.length;
  held.shift()();
  await page.settle();
  held.shift()();
  await page.settle();
  assert.deepEqual(b.results.slice(told).map((r) => r.seq), [501, operator], "the new command's answer before the other repeats");
  while (held.length) { held.shift()(); await page.settle(); }
  await page.window.KavelCloud.answersSent();
  assert.equal(b.results.length, told + 121, "every repeat answered in the end");
});

test("a change the page's storage refuses is answered as not applied and leaves nothing half kept", async () => {
  const b = cloudBackend();
  const page = await cloudTorneo(b);
  const w = page.window;
  const T = w.KavelCloud.TEXT;
  const active = w.KavelTournamentStore.getActiveId();
  w.localStorage.setItem("kavel_tatami_assignment_bindings_v249", JSON.stringify({
    "asg-1": { tournamentId: active, eventCode: CODE, matchId: "match_1", keyLlave: KEY, redId: "atleta_1", blueId: "atleta_2", stationId: "st-tatami" },
  }));
  const result = { action: "TATAMI_RESULT", eventCode: CODE, tournamentId: active, assignmentId: "asg-1", matchId: "match_1", keyLlave: KEY,
    redId: "atleta_1", blueId: "atleta_2", winnerId: "atleta_1", winnerSide: "rojo" };
  const cases = [
    // label, refused storage keys, action, payload, source, what must not be kept
    ["a station's new athlete", ["kavel_atletas", "kavel_tournaments_v14"], "ADD_COMPETITOR",
      { name: "sin lugar", club: "club sur", belt: "Negro (Danes)", category: "SENIOR F -46 Kg" }, stationSource(STATIONS.registration),
      () => assert.ok(!w.DB_ATLETAS.some((a) => a.nombre === "SIN LUGAR"))],
    ["a tatami result", ["kavel_tatami_pending_results_v170"], "TATAMI_RESULT", result, stationSource(STATIONS.tatami, "act-full"),
      () => assert.equal(w.localStorage.getItem("kavel_tatami_pending_results_v170"), null)],
  ];
  for (const [label, keys, action, payload, source, nothingKept] of cases) {
    const setItem = w.Storage.prototype.setItem;
    w.Storage.prototype.setItem = function (k, v) {
      if (keys.includes(k)) throw new w.DOMException("The quota has been exceeded.", "QuotaExceededError");
      return setItem.call(this, k, v);
    };
    const seq = b.push(action, payload, source);
    await poll(page);
    w.Storage.prototype.setItem = setItem;
    assert.deepEqual(b.resultOf(seq).map((r) => [r.ok, r.message]), [[false, T.refused]], label);
    nothingKept();
  }
});
