// The tatami station page: the access text, joining through the backend,
// the heartbeat, the station view with the assigned fight, and opening it.
import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, FakeShell, plain, click } from "./lib/page_loader.mjs";
import { ASSIGNMENT, CERTIFICATE_ERROR, CODE, STATION, TOKEN, answer, certificateError, netError, refusedKey, stationService } from "./tatami_station_fixture.mjs";

const RECORD = "kavel_multipc_station_v160";
const OUTBOX = "kavel_tatami_result_outbox_v170";

async function station({ svc = stationService(), local = {}, session = {} } = {}) {
  const shell = new FakeShell({ commands: svc.commands });
  const page = await loadPage("multi-pc.html", { shell, clock: true, local, session });
  await page.window.KavelMultiPC.ready;
  await page.tick(1);
  const M = page.window.KavelMultiPC;
  const type = (sel, value) => {
    const el = page.$(sel);
    el.value = value;
    el.dispatchEvent(new page.window.Event("input", { bubbles: true }));
  };
  return { page, svc, shell, M, T: M.TEXTS, type, stored: () => plain(JSON.parse(page.window.localStorage.getItem(RECORD) || "null")) };
}

test("the access text is read with its pattern", async () => {
  const { page, M } = await station();
  const hex = "0123456789abcdef".repeat(4);
  const rows = [
    ["KAVELPC:EVT123:" + hex, { code: "EVT123", token: hex }],
    ["kavelpc:evt9:" + hex.slice(0, 32).toUpperCase(), { code: "EVT9", token: hex.slice(0, 32).toUpperCase() }],
    ["  KavelPC:A1:" + hex + "\n", { code: "A1", token: hex }],
    ["KAVELPC:EVT123:" + hex.slice(0, 31), null],
    ["KAVELPC:EVT123:" + hex.slice(0, 40) + "g", null],
    ["KAVELPC:EVT-12:" + hex, null],
    ["KAVELPC::" + hex, null],
    ["KAVELPC:" + "A".repeat(17) + ":" + hex, null],
    ["EVT123:" + hex, null],
    ["KAVELPC:EVT123:" + hex + " otra cosa", null],
    ["", null],
  ];
  for (const [text, want] of rows) assert.deepEqual(plain(M.parseAccessText(text)), want, JSON.stringify(text));
  page.close();
});

test("the join form: a wrong text leaves the fields, a good one fills them, the code is cleaned", async () => {
  const { page, type, shell, T } = await station();
  type("#mpc-code", "evt-1 2");
  assert.equal(page.$("#mpc-code").value, "EVT12");
  type("#mpc-key", "typed");
  type("#mpc-access", "KAVELPC:OTRO:1234");
  assert.equal(page.$("#mpc-code").value, "EVT12");
  assert.equal(page.$("#mpc-key").value, "typed");
  type("#mpc-access", "KAVELPC:" + CODE + ":" + TOKEN);
  assert.equal(page.$("#mpc-code").value, CODE);
  assert.equal(page.$("#mpc-key").value, TOKEN);
  assert.equal(page.$("#mpc-key").type, "password");
  assert.equal(page.$("#mpc-name").value, "TATAMI 1");
  assert.equal(page.$("#mpc-base").value, "https://multitatami.kaveldorun.app");
  assert.deepEqual(page.$$("#mpc-role option").map((o) => [o.value, o.textContent]), [["TATAMI", "TATAMI / COMBATE"]]);

  for (const [code, key] of [["", TOKEN], [CODE, ""]]) {
    type("#mpc-code", code);
    type("#mpc-key", key);
    click(page, ".mpc-connect");
    await page.tick(1);
    assert.equal(page.text("#mpc-join-msg"), T.missing);
  }
  assert.equal(shell.callsOf("kavel_station_join").length, 0);
  assert.equal(page.window.document.title, "KAVEL DORUN · Estación Multi-Tatami 4");
  page.close();
});

test("the access text handed by the main PC fills the form once", async () => {
  const { page } = await station({ session: { kavel_multipc_prefill_v160: "KAVELPC:" + CODE + ":" + TOKEN } });
  assert.equal(page.$("#mpc-code").value, CODE);
  assert.equal(page.$("#mpc-key").value, TOKEN);
  assert.equal(page.window.sessionStorage.getItem("kavel_multipc_prefill_v160"), null);
  page.close();
});

test("joining goes through the backend; the page keeps no key; a heartbeat every 2500 ms", async () => {
  const { page, type, shell, svc, T, stored } = await station();
  type("#mpc-code", CODE);
  type("#mpc-key", "cd".repeat(32));
  type("#mpc-name", "  ");
  type("#mpc-base", "https://multitatami.test/");
  click(page, ".mpc-connect");
  await page.tick(10);
  assert.equal(page.$("#mpc-join").hidden, false, "a refused key keeps the form");
  assert.equal(page.text("#mpc-notice"), "No se pudo sincronizar: " + refusedKey().error);
  assert.equal(page.text("#mpc-badge"), T.faults.refused[0]);
  await page.tick(2600);
  assert.equal(page.text("#mpc-notice"), "");
  assert.equal(stored(), null);

  type("#mpc-key", TOKEN);
  click(page, ".mpc-connect");
  await page.tick(10);
  const [, join] = shell.callsOf("kavel_station_join");
  assert.deepEqual(join.args, { baseUrl: "https://multitatami.test", code: CODE, token: TOKEN, stationId: join.args.stationId, name: "TATAMI", role: "TATAMI" });
  assert.match(join.args.stationId, /^[0-9a-f-]{36}$/);
  assert.equal(page.window.localStorage.getItem("kavel_multipc_station_id_v160"), join.args.stationId);
  assert.deepEqual(stored(), { version: 3, code: CODE, base: "https://multitatami.test", name: "TATAMI", role: "TATAMI", stationId: join.args.stationId });
  const everything = [page.window.localStorage, page.window.sessionStorage].map((s) => Object.values({ ...s }).join("\n")).join("\n");
  assert.ok(!everything.includes(TOKEN), "no key in page storage");
  assert.equal(page.$("#mpc-key").value, "");
  assert.equal(page.$("#mpc-join").hidden, true);
  assert.equal(page.text("#mpc-badge"), T.connected);
  assert.equal(page.text(".mpc-event"), "COPA KAVEL");
  assert.equal(page.text(".mpc-station-line"), "TATAMI · TATAMI / COMBATE");
  assert.deepEqual(page.$$(".mpc-counter strong").map((x) => x.textContent), ["12", "9", "7", "2", "3"]);
  assert.equal(page.text(".mpc-main .mpc-line-value"), T.mainOnline);
  assert.equal(page.text(".mpc-current .mpc-line-value"), T.noFight);
  assert.equal(page.text(".mpc-queued .mpc-line-value"), "0 PENDIENTES");

  const beats = () => shell.callsOf("kavel_station_heartbeat").length;
  await page.tick(2500);
  assert.equal(beats(), 1);
  await page.tick(5000);
  assert.equal(beats(), 3);

  svc.mainOnline = false;
  svc.state = { event: {}, tournament: { currentMatch: { hong: "ANA PAZ", chong: "EVA SOL", category: "SENIOR F -46" } }, combat: null };
  await page.tick(2500);
  assert.equal(page.text(".mpc-main .mpc-line-value"), T.mainOffline);
  assert.equal(page.text(".mpc-event"), "EVENTO " + CODE);
  assert.equal(page.text(".mpc-current .mpc-line-value"), "ANA PAZ vs EVA SOL · SENIOR F -46");

  svc.heartbeatAnswer = netError;
  await page.tick(2500);
  assert.equal(page.text("#mpc-badge"), T.disconnected);
  assert.equal(page.text(".mpc-offline"), T.offlineCopy);
  assert.equal(page.text("#mpc-notice"), "", "a timed heartbeat fails quietly");
  assert.equal(page.text(".mpc-event"), "EVENTO " + CODE, "the last copy stays");
  click(page, ".mpc-sync");
  await page.tick(10);
  assert.equal(page.text("#mpc-notice"), "No se pudo sincronizar: Sin conexión con el servicio: Connection refused");
  page.close();
});

test("an answer that is not the service's keeps the cached copy, the assignment and the queue, and says so", async () => {
  const pendingRow = { action: "TATAMI_RESULT", eventCode: CODE, assignmentId: "asg-1", actionId: "p1", winnerSide: "rojo", cloudStatus: "LOCAL_QUEUE" };
  const svc = stationService({ joined: true });
  svc.actions = [netError()];
  const { page, T } = await station({ svc, local: { [RECORD]: JSON.stringify(STATION), [OUTBOX]: JSON.stringify([pendingRow]) } });
  const kept = () => [page.window.localStorage.getItem("kavel_multipc_cache_v160"), page.window.localStorage.getItem(OUTBOX)];
  const before = kept();
  assert.match(before[0], /asg-1/);
  // As the backend answers a portal's page and a heartbeat answer without its fields.
  const portal = "El servicio respondió algo que no es una respuesta válida (¿portal de acceso a Internet?).";
  const malformed = "El servicio respondió de forma incorrecta: faltan los datos del evento o de la asignación.";
  const failures = [() => ({ ok: false, status: 200, error: portal, body: null }), () => ({ ok: false, status: 200, error: malformed, body: null }),
    () => answer("<html>no soy JSON {{{"), () => answer(null)];
  for (const bad of failures) {
    svc.heartbeatAnswer = bad;
    click(page, ".mpc-sync");
    await page.tick(10);
    assert.deepEqual(kept(), before);
    assert.equal(page.text("#mpc-badge"), T.faults.malformed[0]);
    assert.equal(page.text(".mpc-offline"), T.faults.malformed[1]);
    assert.notEqual(page.text(".mpc-offline"), T.offlineCopy, "not said to be offline");
    assert.match(page.text("#mpc-notice"), /^No se pudo sincronizar: ./);
    assert.equal(page.text(".mpc-event"), "COPA KAVEL");
    assert.equal(page.text(".mpc-combat-title"), "COMBATE ASIGNADO · match_1");
    assert.equal(page.text(".mpc-queued .mpc-line-value"), "1 PENDIENTE");
    await page.tick(2600);
  }
  page.close();
});

test("a failing service, a failing certificate and a refused key are named; a refused key asks for the new access text, also after a reload", async () => {
  const pendingRow = { action: "TATAMI_RESULT", eventCode: CODE, assignmentId: "asg-1", actionId: "p1", winnerSide: "rojo", cloudStatus: "LOCAL_QUEUE" };
  const svc = stationService({ joined: true });
  svc.actions = [netError()];
  const local = { [RECORD]: JSON.stringify(STATION), [OUTBOX]: JSON.stringify([pendingRow]) };
  const first = await station({ svc, local });
  svc.heartbeatAnswer = () => ({ ok: false, status: 500, error: "El servicio Multi-Tatami falló: HTTP 500", body: null });
  click(first.page, ".mpc-sync");
  await first.page.tick(10);
  assert.equal(first.page.text("#mpc-badge"), first.T.faults.failed[0]);
  assert.equal(first.page.text(".mpc-offline"), first.T.faults.failed[1]);
  assert.equal(first.page.$("#mpc-join").hidden, true);

  // The backend's own text, drawn as text, and not a lost connection.
  svc.heartbeatAnswer = certificateError;
  click(first.page, ".mpc-sync");
  await first.page.tick(10);
  assert.equal(first.page.text("#mpc-badge"), first.T.faults.certificate[0]);
  assert.equal(first.page.$("#mpc-badge").getAttribute("data-state"), "fault");
  assert.equal(first.page.text(".mpc-offline"), CERTIFICATE_ERROR);
  assert.equal(first.page.$(".mpc-offline b"), null, "no markup from the error");
  assert.equal(first.page.text("#mpc-notice"), "No se pudo sincronizar: " + CERTIFICATE_ERROR);
  assert.equal(first.page.$("#mpc-join").hidden, true);

  // The main PC rotated the key: every heartbeat is refused.
  svc.heartbeatAnswer = refusedKey;
  await first.page.tick(2500);
  const asked = (p, T) => {
    assert.equal(p.text("#mpc-badge"), T.faults.refused[0]);
    assert.equal(p.text(".mpc-offline"), T.faults.refused[1]);
    assert.equal(p.$("#mpc-join").hidden, false, "the join form beside the station");
    assert.equal(p.text("#mpc-join-msg"), T.newAccess);
    assert.deepEqual([p.$("#mpc-code").value, p.$("#mpc-name").value, p.$("#mpc-base").value, p.$("#mpc-key").value], [CODE, STATION.name, STATION.base, ""]);
    assert.equal(p.text(".mpc-combat-title"), "COMBATE ASIGNADO · match_1", "the copy stays");
  };
  asked(first.page, first.T);
  // Typing is not undone by the next refused heartbeat.
  first.type("#mpc-name", "TATAMI 9");
  await first.page.tick(2500);
  assert.equal(first.page.$("#mpc-name").value, "TATAMI 9");
  const kept = { ...local, kavel_multipc_cache_v160: first.page.window.localStorage.getItem("kavel_multipc_cache_v160") };
  first.page.close();

  const again = await station({ svc, local: kept });
  asked(again.page, again.T);
  svc.heartbeatAnswer = null;
  again.type("#mpc-access", "KAVELPC:" + CODE + ":" + TOKEN);
  click(again.page, ".mpc-connect");
  await again.page.tick(10);
  const [join] = again.shell.callsOf("kavel_station_join");
  assert.equal(join.args.stationId, STATION.stationId, "the same station");
  assert.equal(again.page.$("#mpc-join").hidden, true);
  assert.equal(again.page.text("#mpc-badge"), again.T.connected);
  assert.deepEqual(JSON.parse(again.page.window.localStorage.getItem(OUTBOX)).map((r) => [r.actionId, r.delivered === true]), [["p1", false]],
    "the queued result stays, and is tried again");
  again.page.close();
});

test("at load the backend's station record decides", async () => {
  const joined = await station({ svc: stationService({ joined: true }), local: { [RECORD]: JSON.stringify({ ...STATION, name: "VIEJO" }) } });
  assert.equal(joined.page.$("#mpc-join").hidden, true);
  assert.equal(joined.shell.callsOf("kavel_station_heartbeat").length, 1, "it reconnects");
  assert.equal(joined.stored().name, "TATAMI 2");
  assert.equal(joined.page.text("#mpc-badge"), joined.T.connected);
  joined.page.close();

  const gone = await station({ local: { [RECORD]: JSON.stringify(STATION) } });
  assert.equal(gone.page.$("#mpc-join").hidden, false);
  assert.equal(gone.stored(), null);
  assert.equal(gone.shell.callsOf("kavel_station_heartbeat").length, 0);
  gone.page.close();
});

test("the station fight record from an assignment: defaults and the assignment's values", async () => {
  const { page, M } = await station();
  const st = STATION;
  const base = plain(M.fightRecord(ASSIGNMENT, st));
  assert.deepEqual(base, {
    tiempoRound: 120, tiempoDescanso: 60, tiempoMedico: 60, tiempoMedicoMax: 120, tiempoGolden: 60, sistema: "best3", mandosActivos: 2,
    coincidenciasRequeridas: 2, gamjeomLimiteActivo: true, gamjeomMax: 5, gamjeomMatchMax: 10, pointGapActivo: true, pointGapPts: 15,
    nombreRojo: "ANA PAZ", clubRojo: "HALCONES", idRojo: "a1", paisRojo: "ar", pesoRojo: "SENIOR F -46 Kg", pesoOficialRojo: 45.5, cinturonRojo: "Negro (Danes)", rankRojo: "CONTENDER",
    nombreAzul: "EVA SOL", clubAzul: "TIGRES", idAzul: "a2", paisAzul: "br", pesoAzul: "SENIOR F -46 Kg", pesoOficialAzul: 45.1, cinturonAzul: "Negro (Danes)", rankAzul: "CONTENDER",
    categoria: ASSIGNMENT.category, ageDivision: "open", competitionStage: "preliminary", rulesProfileId: "WT_2026_BEST_OF_THREE",
    pointGapSeniorMedalRoundExempt: true, matchId: "match_1", keyLlave: ASSIGNMENT.keyLlave, tournamentId: "t-1", bracketSlots: 4,
    bracketLaunchToken: "asg-1", fromBracket: true, multiTatamiRemote: true, suppressBracketProgress: true,
    tatamiAssignmentId: "asg-1", tatamiStationId: "st-1", tatamiEventCode: CODE, tatamiStationName: "TATAMI 2",
  });
  const rows = [
    [{ tiempoRound: 90, tiempoGolden: 45, gamjeomMax: 10, pointGapPts: 20, mandosActivos: 1, coincidenciasRequeridas: 1, gamjeomLimiteActivo: false },
      { tiempoRound: 90, tiempoGolden: 45, gamjeomMax: 10, pointGapPts: 20, mandosActivos: 1, coincidenciasRequeridas: 1, gamjeomLimiteActivo: false }],
    [{ sistema: "tradicional" }, { sistema: "tradicional", rulesProfileId: "WT_2026_TRADITIONAL" }],
    [{ sistema: "tradicional", rulesProfileId: "CUSTOM" }, { rulesProfileId: "CUSTOM" }],
    [{ ageDivision: "senior", competitionStage: "final", pointGapSeniorMedalRoundExempt: false }, { ageDivision: "senior", competitionStage: "final", pointGapSeniorMedalRoundExempt: false }],
    [{ bracketLaunchToken: "17-abcdef" }, { bracketLaunchToken: "17-abcdef" }],
    [{ rojo: { name: "", id: "a1" }, azul: null, pesoRojo: "SENIOR F -49 Kg", pesoOficialRojo: 48.2, cinturonAzul: "Rojo" },
      { nombreRojo: "HONG", nombreAzul: "CHONG", pesoRojo: "SENIOR F -49 Kg", pesoOficialRojo: 48.2, cinturonAzul: "Rojo", idAzul: null, clubRojo: "" }],
    [{ tournamentId: undefined, bracketSlots: null, keyLlave: undefined }, { tournamentId: null, bracketSlots: null, keyLlave: null }],
  ];
  for (const [over, want] of rows) {
    const got = plain(M.fightRecord({ ...ASSIGNMENT, ...over }, st));
    for (const [k, v] of Object.entries(want)) assert.deepEqual(got[k], v, `${JSON.stringify(over)}: ${k}`);
  }
  page.close();
});

async function joinedWith(assignment, local = {}) {
  const svc = stationService({ joined: true, assignment });
  return station({ svc, local });
}

test("the combat tab follows the assignment and the local result", async () => {
  const pendingRow = { action: "TATAMI_RESULT", eventCode: CODE, assignmentId: "asg-1", actionId: "p1", winnerSide: "rojo", cloudStatus: "LOCAL_QUEUE" };
  const rows = [
    [null, "ESPERANDO COMBATE", null, null],
    [ASSIGNMENT, "LISTO PARA CARGAR", "CARGAR COMBATE EN ESTE TATAMI", true],
    [{ ...ASSIGNMENT, status: "RESULT_SUBMITTED" }, "RESULTADO ENVIADO · ESPERANDO APROBACIÓN", "CARGAR COMBATE EN ESTE TATAMI", false],
    [{ ...ASSIGNMENT, status: "ACCEPTED", statusMessage: "Aprobado: ANA PAZ" }, "RESULTADO APROBADO POR PC PRINCIPAL", "CARGAR COMBATE EN ESTE TATAMI", false],
    [{ ...ASSIGNMENT, status: "REJECTED" }, "RESULTADO RECHAZADO · REVISAR", "REABRIR COMBATE", true],
    [{ ...ASSIGNMENT, status: "CANCELLED" }, "ASIGNACIÓN CANCELADA", "CARGAR COMBATE EN ESTE TATAMI", false],
  ];
  for (const [assignment, state, open, enabled] of rows) {
    const { page, T } = await joinedWith(assignment);
    if (!assignment) {
      assert.equal(page.text(".mpc-combat-title"), T.waitingTitle);
      assert.equal(page.text(".mpc-combat-text"), T.waitingText);
    } else {
      assert.equal(page.text(".mpc-combat-title"), "COMBATE ASIGNADO · match_1");
      assert.equal(page.text(".mpc-combat-state"), state);
      assert.equal(page.text(".mpc-open"), open);
      assert.equal(page.$(".mpc-open").disabled, !enabled, state);
      assert.deepEqual(page.$$(".mpc-side").map((x) => x.textContent), ["HONGANA PAZHALCONES", "CHONGEVA SOLTIGRES"]);
      assert.equal(page.text(".mpc-combat-message"), assignment.statusMessage);
      assert.equal(page.text(".mpc-refresh"), T.refresh);
    }
    page.close();
  }

  // A result that did not reach the service: the station action fails on each flush.
  const svc = stationService({ joined: true });
  svc.actions = [netError()];
  const { page, T, shell } = await station({ svc, local: { [RECORD]: JSON.stringify(STATION), [OUTBOX]: JSON.stringify([pendingRow]) } });
  assert.equal(shell.callsOf("kavel_station_action").length, 1, "the heartbeat flushes the outbox");
  assert.equal(shell.callsOf("kavel_station_heartbeat").length, 1, "no second heartbeat from the flush");
  assert.equal(page.text(".mpc-combat-state"), T.localResult);
  assert.equal(page.$(".mpc-open").disabled, true);
  assert.equal(page.text(".mpc-queued .mpc-line-value"), "1 PENDIENTE");
  click(page, '.mpc-tab[data-tab="system"]');
  assert.match(page.text("#mpc-system"), /CÓDIGOEVT123.*ACCIONES EN COLA1 PENDIENTE.*ASIGNACIÓNasg-1 · ASSIGNED/);
  assert.equal(page.text(".mpc-security"), T.securityNote);
  page.close();
});

test("opening the fight writes the station fight record and goes to the set-up", async () => {
  const { page, M } = await joinedWith(ASSIGNMENT, { kavel_combat_autosave_v14: "{}" });
  page.window.sessionStorage.setItem("kavel_recovery_data", "{}");
  click(page, ".mpc-open");
  const record = M.fightRecord(ASSIGNMENT, STATION);
  const json = JSON.stringify(record);
  const s = page.window.sessionStorage;
  const l = page.window.localStorage;
  for (const k of ["kavel_active_match_rules", "orlem_active_match_rules", "kavel_bracket_fight_payload"]) assert.equal(s.getItem(k), json, k);
  for (const k of ["kavel_last_bracket_match", "kavel_match_actual", "kavel_torneo_match_actual", "kavel_bracket_fight_payload"]) assert.equal(l.getItem(k), json, k);
  assert.equal(s.getItem("kavel_modo_setup"), "llave");
  assert.equal(l.getItem("kavel_combat_autosave_v14"), null);
  assert.equal(s.getItem("kavel_recovery_data"), null);
  const ctx = JSON.parse(l.getItem("kavel_tatami_assignment_context_v170"));
  assert.deepEqual([ctx.assignment.assignmentId, ctx.eventCode, ctx.stationId], ["asg-1", CODE, "st-1"]);
  assert.match(page.navigations.at(-1).url, /\/setup\.html\?modo=llave&tatami=1&matchId=match_1&t=\d+$/);
  page.close();

  const old = { action: "TATAMI_RESULT", eventCode: CODE, assignmentId: "asg-1", actionId: "old", winnerSide: "rojo", cloudStatus: "REJECTED_MAIN", terminal: true };
  const keep = { ...old, assignmentId: "asg-0", actionId: "keep" };
  const rejected = await joinedWith({ ...ASSIGNMENT, status: "REJECTED" }, { [OUTBOX]: JSON.stringify([keep, old]) });
  click(rejected.page, ".mpc-open");
  assert.deepEqual(JSON.parse(rejected.page.window.localStorage.getItem(OUTBOX)).map((x) => x.actionId), ["keep"], "reopening drops the old result");
  assert.match(rejected.page.navigations.at(-1).url, /setup\.html\?modo=llave&tatami=1/);
  rejected.page.close();
});

test("DESCONECTAR asks when something is queued, then forgets the station; ← MENÚ opens the lobby", async () => {
  const pending = [{ action: "TATAMI_RESULT", eventCode: CODE, assignmentId: "asg-1", actionId: "p1", winnerSide: "rojo", cloudStatus: "LOCAL_QUEUE" }];
  const svc = stationService({ joined: true });
  svc.actions = [netError()];
  const { page, T, shell, stored } = await station({ svc, local: { [RECORD]: JSON.stringify(STATION), [OUTBOX]: JSON.stringify(pending) } });
  const asked = [];
  let reply = false;
  page.window.KavelDialog.confirm = (msg) => { asked.push(msg); return Promise.resolve(reply); };
  click(page, ".mpc-leave");
  await page.tick(10);
  assert.deepEqual(asked, [T.leaveAsk]);
  assert.equal(shell.callsOf("kavel_station_leave").length, 0);
  assert.equal(page.$("#mpc-join").hidden, true);
  reply = true;
  click(page, ".mpc-leave");
  await page.tick(10);
  assert.equal(shell.callsOf("kavel_station_leave").length, 1);
  assert.equal(stored(), null);
  assert.equal(page.$("#mpc-join").hidden, false);
  const beats = shell.callsOf("kavel_station_heartbeat").length;
  await page.tick(5000);
  assert.equal(shell.callsOf("kavel_station_heartbeat").length, beats, "no heartbeat after leaving");
  click(page, ".mpc-menu");
  await page.tick(10);
  assert.match(page.navigations.at(-1).url, /\/index\.html$/);
  page.close();
});

test("the opened fight starts from the set-up page as a station fight", async () => {
  const { page } = await joinedWith(ASSIGNMENT);
  click(page, ".mpc-open");
  const dump = (s) => Object.fromEntries(Object.keys({ ...s }).map((k) => [k, s.getItem(k)]));
  const local = dump(page.window.localStorage);
  const session = dump(page.window.sessionStorage);
  const url = new URL(page.navigations.at(-1).url);
  page.close();
  const setup = await loadPage("setup.html", { clock: true, search: url.search, local, session });
  await setup.tick(400);
  assert.equal(setup.$("#cfg-nombre-rojo").value, "ANA PAZ");
  click(setup, "[data-action=iniciar]");
  await setup.tick(200);
  const rec = plain(setup.window.KavelMatchHandoff.read());
  assert.deepEqual(
    [rec.multiTatamiRemote, rec.suppressBracketProgress, rec.tatamiAssignmentId, rec.tatamiEventCode, rec.tatamiStationId, rec.matchId, rec.keyLlave, rec.idRojo, rec.idAzul],
    [true, true, "asg-1", CODE, "st-1", "match_1", ASSIGNMENT.keyLlave, "a1", "a2"]);
  assert.match(setup.navigations.at(-1).url, /combate\.html/);
  setup.close();
});
