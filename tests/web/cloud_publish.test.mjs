// Publishing to the event service: nothing without a publisher token, the minimum
// interval postpones (the newest call replacing an older one), an identical body is
// skipped, and the combat page publishes every state it gets.
import test from "node:test";
import assert from "node:assert/strict";
import { cloudBackend, cloudAlone, cloudTorneo, fail } from "./cloud_fixture.mjs";
import { backend as combatBackend, combat, BRACKET } from "./fight_end_fixture.mjs";

const fight = (score) => ({ matchId: "m-1", sequence: score, phase: "pelea", currentRound: 1, remainingMs: 90000, running: true,
  rojo: { name: "ANA", club: "A", country: "ar", score, gamjeoms: 0, roundsWon: 0 }, azul: { name: "EVA", club: "B", country: "br", score: 0, gamjeoms: 0, roundsWon: 0 } });
const scores = (b) => b.published.map((p) => p.combat.rojo.score);

test("nothing is sent without a linked event and its publisher token", async () => {
  const cases = [
    ["not linked", { linked: false, defaultBaseUrl: "https://x" }],
    ["linked without a publisher token", { linked: true, code: "ABC123", baseUrl: "https://x", hasPublisherToken: false }],
  ];
  for (const [label, status] of cases) {
    const b = cloudBackend({ status });
    const page = await cloudAlone(b);
    const C = page.window.KavelCloud;
    await C.publishTournament(true);
    await C.publishCombat(fight(1), true);
    await C.pollControlCommands();
    await C.loadStations();
    await page.tick(20000);
    assert.deepEqual([b.published.length, b.polls.length], [0, 0], label);
    assert.deepEqual(page.shell.calls.map((c) => c.cmd).filter((c) => c.startsWith("kavel_cloud")), ["kavel_cloud_status"], label);
    page.close();
  }
});

test("within the minimum interval a call waits out the rest of it and the newest one wins", async () => {
  const b = cloudBackend();
  const page = await cloudAlone(b);
  const C = page.window.KavelCloud;
  await C.publishCombat(fight(1));
  assert.deepEqual(scores(b), [1], "the first call goes at once");
  await page.tick(300);
  await C.publishCombat(fight(2));
  await page.tick(100);
  await C.publishCombat(fight(3));
  await page.tick(449);
  assert.deepEqual(scores(b), [1], "still inside the 850 ms");
  await page.tick(1);
  assert.deepEqual(scores(b), [1, 3], "sent when the interval ends; the older waiting call is dropped");
  await page.tick(5000);
  assert.deepEqual(scores(b), [1, 3]);
  await C.publishCombat(fight(4), true);
  assert.deepEqual(scores(b), [1, 3, 4], "a forced call never waits");
});

test("an identical body is skipped for 12 s, whatever its snapshot time", async () => {
  const b = cloudBackend();
  const page = await cloudAlone(b);
  const C = page.window.KavelCloud;
  await C.publishTournament(false);
  await page.tick(2000);
  await C.publishTournament(false);
  assert.equal(b.published.length, 1);
  await page.tick(10001);
  await C.publishTournament(false);
  assert.equal(b.published.length, 2, "sent again once 12 s passed");
  assert.notEqual(b.published[0].tournament.generatedAt, b.published[1].tournament.generatedAt);
  page.window.localStorage.setItem("kavel_atletas", JSON.stringify([{ id: "a1", nombre: "NUEVA", club: "C", cinturon: "Negro (Danes)", peso: "X" }]));
  await page.tick(1300);
  await C.publishTournament(false);
  assert.equal(b.published.length, 3, "a changed body goes at once after the interval");
  assert.deepEqual(b.published[2].tournament.summary, { competitors: 1, present: 0, ready: 0, absent: 0, categories: 1 });
  assert.deepEqual(b.published[2].event, { name: "COPA TEST" });
});

test("each publish tells the page whether the service took it", async () => {
  const cases = [
    ["taken", undefined, { online: true, code: "ABC123" }],
    ["refused by the service", fail(401, "UNAUTHORIZED"), { online: false, error: "UNAUTHORIZED" }],
    ["no connection", fail(0, "Sin conexión con el servicio: timeout"), { online: false, error: "Sin conexión con el servicio: timeout" }],
  ];
  for (const [label, answer, detail] of cases) {
    const page = await cloudAlone(cloudBackend({ answers: { publish: answer } }));
    const seen = [];
    page.window.addEventListener("kavel:cloud-sync", (ev) => seen.push(JSON.parse(JSON.stringify(ev.detail))));
    await page.window.KavelCloud.publishTournament(true);
    assert.deepEqual(seen, [detail], label);
    page.close();
  }
});

test("the tournament page's status line shows what the publish met", async () => {
  const cases = [
    ["taken", undefined, /^☁ SINCRONIZADO · \d\d:\d\d:\d\d$/],
    // As the backend words a refused token and a failing service.
    ["refused", fail(401, "El servicio rechazó la clave de acceso de esta PC.", null), /^☁ El servicio rechazó la clave de acceso de esta PC\.$/],
    ["service failed", fail(500, "El servicio Multi-Tatami falló: HTTP 500", null), /^☁ El servicio Multi-Tatami falló: HTTP 500$/],
    ["no connection", fail(0, "Sin conexión con el servicio: timeout"), /^SIN INTERNET · KAVEL LOCAL\/LAN SIGUE ACTIVO$/],
    ["certificate for another name", { ...fail(0, "El certificado del servicio no es válido para esta dirección o no es de confianza: SSL: <b>x</b>"), certificate: true },
      /^☁ El certificado del servicio no es válido para esta dirección o no es de confianza: SSL: <b>x<\/b>$/],
  ];
  for (const [label, answer, line] of cases) {
    const b = cloudBackend({ answers: { publish: answer } });
    const page = await cloudTorneo(b);
    await page.tick(200);
    assert.match(page.text(".kavel-cloud-status"), line, label);
    page.close();
  }
});

test("the combat page publishes the state it starts with and every state after", async () => {
  const cb = combatBackend(BRACKET);
  const b = cloudBackend();
  Object.assign(cb.shell.commands, b.commandsTable);
  const page = await combat(BRACKET, { backend: cb });
  await page.tick(100);
  const combats = () => b.published.filter((p) => p.combat).map((p) => p.combat);
  assert.ok(combats().length >= 1, "forced from kavel_get_state");
  const first = combats().length;
  await page.tick(1000);
  cb.emit({ rojo: { ...cb.live.rojo, score: 4 } });
  await page.tick(10);
  const last = combats().at(-1);
  assert.equal(combats().length, first + 1);
  assert.deepEqual([last.rojo.score, last.rojo.name, last.phase, last.sequence], [4, "ANA PAZ", cb.live.phase, cb.live.sequence]);
  assert.deepEqual(Object.keys(last).sort(), ["azul", "currentRound", "finishReason", "matchId", "phase", "remainingMs", "rojo", "running", "sequence", "updatedUtc", "winner"]);
  assert.ok(b.published.every((p) => !p.tournament), "the combat page publishes no tournament");
});
