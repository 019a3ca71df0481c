// The multi-tatami stand-in over real HTTPS with its CA: tokens, assignment states, the command
// log, idempotent station actions and the fault modes the clients are tested against.
import test, { before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import https from "node:https";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import { startMultiTatamiService } from "../multi_tatami_standin/standin.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
let t = Date.parse("2026-12-16T10:00:00Z");
let svc;
let ca;

before(async () => {
  svc = await startMultiTatamiService({ now: () => t });
  ca = fs.readFileSync(svc.caFile);
});
after(() => svc?.close());

// One call (HTTPS with the CA unless the service is plain HTTP); answers {status, body}
// ({status, text} when the body is not JSON) or rejects on a network failure.
function call(method, p, { token, body, trust = true, contentType = "application/json", service = svc } = {}) {
  const text = body === undefined ? "" : typeof body === "string" ? body : JSON.stringify(body);
  const headers = { "cache-control": "no-cache", "content-length": Buffer.byteLength(text) };
  if (token !== undefined) headers.authorization = `Bearer ${token}`;
  if (text) headers["content-type"] = contentType;
  return new Promise((resolve, reject) => {
    const secure = service.url.startsWith("https:");
    const req = (secure ? https : http).request(`${service.url}${p}`, { method, headers, agent: false, ...(trust && secure ? { ca } : {}) }, (res) => {
      let data = "";
      res.setEncoding("utf8");
      res.on("data", (c) => (data += c));
      res.on("end", () => {
        let parsed;
        try { parsed = data ? JSON.parse(data) : null; } catch { return resolve({ status: res.statusCode, text: data }); }
        resolve({ status: res.statusCode, body: parsed });
      });
      res.on("error", reject);
    });
    req.on("error", reject);
    req.end(text);
  });
}
const api = (method, p, opts) => call(method, `/api/v1/events${p}`, opts);
const error = (status, text) => ({ status, body: { error: text } });

const FIGHT = {
  matchId: "match_1", keyLlave: "NEGRO|-58KG", tournamentId: "T1", categoria: "NEGRO | -58KG - SEMIFINAL 1",
  bracketLaunchToken: "1765879200000-abc123", bracketSlots: 4,
  idRojo: "r1", nombreRojo: "ANA", clubRojo: "CLUB A", paisRojo: "ar", pesoRojo: "-58KG", pesoOficialRojo: 57.4, cinturonRojo: "NEGRO",
  idAzul: "b1", nombreAzul: "BEA", clubAzul: "CLUB B", paisAzul: "uy", pesoAzul: "-58KG", pesoOficialAzul: null, cinturonAzul: "NEGRO",
  tiempoRound: 90, sistema: "best3", gamjeomMax: 5, pointGapActivo: false, rulesProfileId: "WT_2026_BEST_OF_THREE", competitionStage: "semifinal",
  appName: "KAVEL DORUN",
};
const resultRow = (actionId, extra = {}) => ({
  action: "TATAMI_RESULT", actionId, stationId: "S1", stationName: "TATAMI 1", role: "TATAMI",
  assignmentId: "A1", matchId: "match_1", keyLlave: "NEGRO|-58KG", tournamentId: "T1", redId: "r1", blueId: "b1",
  winnerId: "r1", winnerSide: "rojo", reason: "PTF", scoreRed: 7, scoreBlue: 3, ...extra,
});

async function newEvent(name = "COPA") {
  const made = await api("POST", "", { token: svc.creationKey, body: { name } });
  assert.equal(made.status, 201);
  return made.body;
}

test("the service flow: keys, stations, assignments, results and the command log", async () => {
  svc.reset();
  await assert.rejects(call("POST", "/api/v1/events", { body: { name: "X" }, trust: false }), /self.signed|certificate/i);

  assert.deepEqual(await api("POST", "", { token: "f".repeat(64), body: { name: "COPA" } }), error(401, "CREATION_KEY_INVALID"));
  assert.deepEqual(await api("POST", "", { body: { name: "COPA" } }), error(401, "CREATION_KEY_INVALID"));
  assert.deepEqual(await api("POST", "", { token: svc.creationKey, body: { nombre: "COPA" } }), error(400, "BAD_REQUEST"));
  assert.deepEqual(await api("POST", "", { token: svc.creationKey, body: '{"name":"COPA"', contentType: "application/json" }), error(400, "BAD_REQUEST"));
  assert.deepEqual(await api("POST", "", { token: svc.creationKey, body: { name: "COPA" }, contentType: "text/plain" }), error(400, "BAD_REQUEST"));
  const ev = await newEvent("COPA");
  assert.match(ev.code, /^[A-Z0-9]{6}$/);
  assert.match(ev.publisherToken, /^[0-9a-f]{64}$/);
  assert.match(ev.controlToken, /^[0-9a-f]{64}$/);
  assert.notEqual(ev.publisherToken, ev.controlToken);
  assert.equal(ev.stationKeyVersion, 0);
  assert.equal("stationToken" in ev, false);
  assert.equal(ev.publicUrl, `${svc.url}/e/${ev.code}`);
  assert.equal(ev.controlUrl, `${svc.url}/c/${ev.code}#token=${ev.controlToken}`);
  assert.equal(ev.apiUrl, `${svc.url}/api/v1/events/${ev.code}`);
  const c = `/${ev.code}`;
  const pub = { token: ev.publisherToken };

  // Tokens: unknown event first, then the token of the endpoint's kind only.
  assert.deepEqual(await api("GET", "/ZZZZZZ/stations", pub), error(404, "EVENT_NOT_FOUND"));
  for (const token of [undefined, ev.controlToken, ev.publisherToken.slice(0, 63), ev.publisherToken.toUpperCase()]) {
    assert.deepEqual(await api("GET", `${c}/stations`, { token }), error(401, "UNAUTHORIZED"), String(token));
  }
  assert.deepEqual(await api("PUT", c, { ...pub, body: { tournament: 5 } }), error(400, "BAD_REQUEST"));
  assert.deepEqual(await api("PUT", c, { ...pub, body: { event: { name: "COPA 2026" }, tournament: { summary: { competitors: 2 } } } }),
    { status: 200, body: { ok: true } });

  // Station key: none until the first rotation; a rotation retires the previous key.
  const hb = (token, body = { stationId: "S1", name: "TATAMI 1", role: "TATAMI" }) => api("POST", `${c}/station-heartbeat`, { token, body });
  assert.deepEqual(await hb(ev.publisherToken), error(401, "UNAUTHORIZED"));
  const k1 = await api("POST", `${c}/station-key`, pub);
  assert.equal(k1.status, 200);
  assert.match(k1.body.stationToken, /^[0-9a-f]{64}$/);
  assert.equal(k1.body.stationKeyVersion, 1);
  const k2 = await api("POST", `${c}/station-key`, pub);
  assert.equal(k2.body.stationKeyVersion, 2);
  assert.deepEqual(await hb(k1.body.stationToken), error(401, "UNAUTHORIZED"));
  const st = { token: k2.body.stationToken };
  assert.deepEqual(await api("GET", `${c}/stations`, st), error(401, "UNAUTHORIZED"));
  assert.deepEqual(await hb(st.token, { stationId: "S1", name: "TATAMI 1" }), error(400, "BAD_REQUEST"));

  // Heartbeat registers; online within 7 s of it; the main PC online within 6 s of a poll.
  assert.deepEqual((await hb(st.token)).body, {
    state: { event: { code: ev.code, name: "COPA 2026" }, tournament: { summary: { competitors: 2 } }, combat: null },
    assignment: null, mainOnline: false,
  });
  const stations = async () => (await api("GET", `${c}/stations`, pub)).body.stations;
  assert.deepEqual(await stations(), [{ stationId: "S1", name: "TATAMI 1", role: "TATAMI", online: true, assignment: null }]);
  t += 7001;
  assert.equal((await stations())[0].online, false);
  assert.deepEqual(await api("GET", `${c}/commands?after=x`, pub), error(400, "BAD_REQUEST"));
  assert.deepEqual(await api("GET", `${c}/commands`, pub), error(400, "BAD_REQUEST"));
  assert.deepEqual((await api("GET", `${c}/commands?after=0`, pub)).body, { commands: [], lastSeq: 0 });
  assert.equal((await hb(st.token)).body.mainOnline, true);
  assert.equal((await stations())[0].online, true);
  t += 6001;
  assert.equal((await hb(st.token)).body.mainOnline, false);
  await hb(st.token, { stationId: "S2", name: "TATAMI 2", role: "TATAMI" });

  // Assignment: translated from the fight record, idempotent, the two 409s.
  const assign = (body) => api("POST", `${c}/tatami-assignment`, { ...pub, body });
  assert.deepEqual(await assign({ stationId: "S9", assignmentId: "A0", match: FIGHT }), error(404, "STATION_NOT_FOUND"));
  assert.deepEqual(await assign({ stationId: "S1", assignmentId: "A0", match: { keyLlave: "K" } }), error(400, "BAD_REQUEST"));
  const first = await assign({ stationId: "S1", assignmentId: "A1", match: FIGHT });
  assert.equal(first.status, 200);
  const a = first.body.assignment;
  assert.deepEqual(a.rojo, { id: "r1", name: "ANA", club: "CLUB A", country: "ar", peso: "-58KG", pesoOficialKg: 57.4, cinturon: "NEGRO" });
  assert.deepEqual(a.azul, { id: "b1", name: "BEA", club: "CLUB B", country: "uy", peso: "-58KG", pesoOficialKg: null, cinturon: "NEGRO" });
  assert.deepEqual(
    [a.assignmentId, a.matchId, a.status, a.statusMessage, a.category, a.tournamentId, a.keyLlave, a.bracketSlots, a.bracketLaunchToken],
    ["A1", "match_1", "ASSIGNED", "", "NEGRO | -58KG - SEMIFINAL 1", "T1", "NEGRO|-58KG", 4, "1765879200000-abc123"]);
  assert.deepEqual([a.pesoOficialRojo, a.cinturonAzul, a.tiempoRound, a.sistema, a.gamjeomMax, a.pointGapActivo, a.rulesProfileId, a.competitionStage],
    [57.4, "NEGRO", 90, "best3", 5, false, "WT_2026_BEST_OF_THREE", "semifinal"]);
  assert.equal("appName" in a, false);
  assert.deepEqual(await assign({ stationId: "S1", assignmentId: "A1", match: FIGHT }), first);
  assert.deepEqual(await assign({ stationId: "S1", assignmentId: "A2", match: { ...FIGHT, matchId: "match_2" } }), error(409, "TATAMI_STATION_BUSY"));
  assert.deepEqual(await assign({ stationId: "S2", assignmentId: "A2", match: FIGHT }), error(409, "TATAMI_MATCH_ALREADY_ASSIGNED"));
  assert.deepEqual((await hb(st.token)).body.assignment, a);
  assert.deepEqual((await stations())[0].assignment, { assignmentId: "A1", matchId: "match_1", status: "ASSIGNED" });

  // Results: one command per actionId, the main PC's answer kept for it.
  const act = (row, token = st.token) => api("POST", `${c}/station-action`, { token, body: row });
  const commands = async (after = 0) => (await api("GET", `${c}/commands?after=${after}`, pub)).body;
  assert.deepEqual(await act({ ...resultRow("X1"), actionId: undefined }), error(400, "BAD_REQUEST"));
  assert.deepEqual(await act(resultRow("X1", { stationId: "S2" })), error(404, "ASSIGNMENT_NOT_FOUND"));
  assert.deepEqual(await act(resultRow("R1"), ev.publisherToken), error(401, "UNAUTHORIZED"));
  assert.deepEqual(await act(resultRow("R1")), { status: 200, body: { queued: true, seq: 1 } });
  assert.deepEqual(await act(resultRow("R1")), { status: 200, body: { queued: true } });
  const log = await commands();
  assert.equal(log.lastSeq, 1);
  assert.equal(log.commands.length, 1);
  assert.deepEqual(log.commands[0].source, { kind: "station", role: "TATAMI", stationId: "S1", stationName: "TATAMI 1", actionId: "R1" });
  assert.deepEqual([log.commands[0].seq, log.commands[0].action, log.commands[0].payload.winnerId, log.commands[0].createdAt],
    [1, "TATAMI_RESULT", "r1", new Date(t).toISOString()]);
  assert.equal((await hb(st.token)).body.assignment.status, "RESULT_SUBMITTED");
  assert.deepEqual(await api("POST", `${c}/command-result`, { ...pub, body: { seq: 9, ok: true, message: "" } }), error(400, "BAD_REQUEST"));
  assert.deepEqual(await api("POST", `${c}/command-result`, { ...pub, body: { seq: 1, ok: true, message: "Recibido." } }),
    { status: 200, body: { ok: true } });
  assert.deepEqual(await act(resultRow("R1")), { status: 200, body: { result: { ok: true, message: "Recibido." } } });
  assert.deepEqual(await act(resultRow("R2", { winnerId: "b1" })), error(409, "RESULT_ALREADY_SUBMITTED"));

  // Decisions: REJECTED lets a new result in; ACCEPTED and CANCELLED are final.
  const decide = (status, message = "") => api("POST", `${c}/tatami-assignment-status`, { ...pub, body: { stationId: "S1", assignmentId: "A1", status, message } });
  assert.deepEqual(await decide("DONE"), error(400, "BAD_REQUEST"));
  assert.deepEqual(await decide("REJECTED", "x".repeat(181)), error(400, "BAD_REQUEST"));
  assert.deepEqual(await api("POST", `${c}/tatami-assignment-status`, { ...pub, body: { stationId: "S2", assignmentId: "A1", status: "REJECTED" } }),
    error(404, "ASSIGNMENT_NOT_FOUND"));
  const rejected = await decide("REJECTED", "Revisar resultado en Tatami");
  assert.deepEqual([rejected.status, rejected.body.assignment.status, rejected.body.assignment.statusMessage], [200, "REJECTED", "Revisar resultado en Tatami"]);
  assert.deepEqual(await assign({ stationId: "S1", assignmentId: "A3", match: { ...FIGHT, matchId: "match_2" } }), error(409, "TATAMI_STATION_BUSY"));
  assert.deepEqual(await act(resultRow("R2", { winnerId: "b1" })), { status: 200, body: { queued: true, seq: 2 } });
  assert.equal((await decide("ACCEPTED", "Aprobado: BEA")).body.assignment.status, "ACCEPTED");
  assert.equal((await decide("ACCEPTED", "Aprobado: BEA")).status, 200);
  assert.deepEqual(await decide("CANCELLED"), error(409, "ASSIGNMENT_CLOSED"));
  assert.deepEqual(await act(resultRow("R3")), error(409, "ASSIGNMENT_CLOSED"));
  assert.deepEqual(await act(resultRow("R1")), { status: 200, body: { result: { ok: true, message: "Recibido." } } });
  assert.deepEqual(await act(resultRow("R2")), { status: 200, body: { queued: true } });
  assert.equal((await assign({ stationId: "S1", assignmentId: "A3", match: { ...FIGHT, matchId: "match_2" } })).status, 200);

  // Control link: its own token, its source; the log from a cursor.
  assert.deepEqual(await api("POST", `${c}/control-command`, { ...pub, body: { action: "SET_STATUS", payload: {} } }), error(401, "UNAUTHORIZED"));
  assert.deepEqual(await api("POST", `${c}/control-command`, { token: ev.controlToken, body: { action: "SET_STATUS", payload: { competitorId: "r1", status: "PRESENTE" } } }),
    { status: 200, body: { seq: 3 } });
  assert.deepEqual(svc.controlCommand(ev.code, "OPEN_CATEGORY", { belt: "NEGRO", category: "-58KG" }), { seq: 4 });
  const tail = await commands(2);
  assert.deepEqual(tail.commands.map((x) => [x.seq, x.action, x.source]), [
    [3, "SET_STATUS", { kind: "control", role: "CONTROL" }], [4, "OPEN_CATEGORY", { kind: "control", role: "CONTROL" }]]);
  assert.equal(tail.lastSeq, 4);
  assert.deepEqual(await commands(4), { commands: [], lastSeq: 4 });

  const s = svc.state();
  assert.deepEqual(s.assignments.map((x) => [x.assignmentId, x.status]), [["A1", "ACCEPTED"], ["A3", "ASSIGNED"]]);
  assert.deepEqual(s.commands.map((x) => x.result), [{ ok: true, message: "Recibido." }, null, null, null]);
  assert.equal(s.events[0].stationToken, st.token);
  svc.reset();
  assert.deepEqual(await api("GET", `${c}/stations`, pub), error(404, "EVENT_NOT_FOUND"));
});

test("faults: drop-after applies unanswered, drop-before and 500 apply nothing, delay answers late", async () => {
  svc.reset();
  const ev = await newEvent();
  const send = () => api("POST", `/${ev.code}/control-command`, { token: ev.controlToken, body: { action: "REQUEST_SYNC", payload: {} } });
  const applied = () => svc.state().commands.length;
  const cases = [
    { mode: "drop-after", answer: "network", applied: 1 },
    { mode: "drop-before", answer: "network", applied: 0 },
    { mode: "status500", answer: 500, applied: 0 },
    { mode: "delay", ms: 150, answer: 200, applied: 1 },
    { mode: "drop-before", count: 2, answer: "network", applied: 0 },
    { mode: "status500", endpoint: "*", answer: 500, applied: 0 },
    { mode: "status500", endpoint: "station-action", answer: 200, applied: 1 },
    { mode: "html200", answer: 200, applied: 0, body: "<html>no soy JSON {{{" },
    { mode: "json200", json: { state: 5, assignment: "x" }, answer: 200, applied: 0 },
  ];
  for (const k of cases) {
    const what = JSON.stringify(k);
    svc.inject({ endpoint: k.endpoint ?? "control-command", mode: k.mode, ms: k.ms, count: k.count, body: k.json });
    for (let i = 0; i < (k.count ?? 1); i++) {
      const before = applied();
      const started = Date.now();
      const answer = await send().then((r) => {
        if (k.body) assert.equal(r.text, k.body, what);
        if (k.json) assert.deepEqual(r.body, k.json, what);
        return r.status;
      }, (e) => (assert.match(e.code, /ECONNRESET|EPIPE/, what), "network"));
      assert.equal(answer, k.answer, what);
      assert.equal(applied() - before, k.applied, what);
      if (k.ms) assert.ok(Date.now() - started >= k.ms, what);
    }
    const before = applied();
    if (k.endpoint !== "station-action") assert.equal((await send()).status, 200, `${what}: only ${k.count ?? 1}`);
    assert.equal(applied() - before, k.endpoint === "station-action" ? 0 : 1, what);
    svc.clearFaults();
  }
  assert.throws(() => svc.inject({ endpoint: "nowhere", mode: "status500" }), /endpoint/);
  assert.throws(() => svc.inject({ endpoint: "commands", mode: "slow" }), /mode/);
});

test("the hooks under /__test/, the process entry and plain HTTP", async () => {
  svc.reset();
  const ev = await newEvent();
  const hook = async (name, body) => (await call("POST", `/__test/${name}`, { body })).body;
  assert.deepEqual(await hook("control-command", { code: ev.code, action: "REQUEST_SYNC", payload: {} }), { seq: 1 });
  await hook("inject", { endpoint: "commands", mode: "status500", count: 1 });
  assert.equal((await api("GET", `/${ev.code}/commands?after=0`, { token: ev.publisherToken })).status, 500);
  assert.deepEqual((await api("GET", `/${ev.code}/commands?after=0`, { token: ev.publisherToken })).body.commands.map((x) => x.seq), [1]);
  const before = (await hook("state")).now;
  assert.equal((await hook("advance", { ms: 6001 })).now, before + 6001);
  const state = await hook("state");
  assert.deepEqual([state.events[0].code, state.events[0].mainOnline, state.commands.length], [ev.code, false, 1]);
  assert.ok(state.requests.some((r) => r.endpoint === "commands" && r.status === 500));
  assert.equal((await call("POST", "/__test/inject", { body: { endpoint: "x", mode: "delay" } })).status, 400);
  await hook("reset");
  assert.deepEqual((await hook("state")).events, []);

  const child = spawn(process.execPath, [path.join(here, "../multi_tatami_standin/main.mjs"), "--creation-key=clave"], { stdio: ["pipe", "pipe", "inherit"] });
  const ended = new Promise((resolve) => child.once("exit", resolve));
  try {
    const line = await new Promise((resolve, reject) => {
      const lines = readline.createInterface({ input: child.stdout });
      lines.once("line", resolve);
      lines.once("close", () => reject(new Error("el stand-in terminó sin describirse")));
    });
    const info = JSON.parse(line);
    assert.match(info.url, /^https:\/\/127\.0\.0\.1:\d+$/);
    assert.equal(info.creationKey, "clave");
    assert.ok(fs.existsSync(info.caFile));
    child.stdin.end();
    assert.equal(await ended, 0);
  } finally {
    // A failed check above leaves it running: it must not keep this file open.
    child.kill("SIGKILL");
  }

  const plain = await startMultiTatamiService({ https: false, creationKey: "clave" });
  try {
    assert.match(plain.url, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.equal(plain.caFile, null);
    assert.equal((await call("POST", "/api/v1/events", { token: "clave", body: { name: "COPA" }, service: plain })).status, 201);
  } finally {
    await plain.close();
  }
});
