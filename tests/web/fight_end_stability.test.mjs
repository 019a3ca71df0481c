// The combat page's protection of a fight: undo through the engine, history
// and autosave, the judge safety monitor, identity, clean-up, round
// statistics, restart and rematch, and the canvas fit.
import test from "node:test";
import assert from "node:assert/strict";
import { click, plain } from "./lib/page_loader.mjs";
import { BRACKET, FREE, backend, combat, side } from "./fight_end_fixture.mjs";

const undoButton = (page) => page.$("#kavel-v14-undo");

test("DESHACER sends the inverse of the newest change, so page and engine agree", async () => {
  const b = backend(BRACKET);
  const page = await combat(BRACKET, { backend: b });
  await page.window.cambiarPuntosDirecto("rojo", 2, "peto");
  await page.window.cambiarPuntosDirecto("rojo", 2, "peto");
  await page.window.cambiarFalta("azul", 1);
  await page.window.modificarTiempo(-3);
  assert.equal(page.text("#pts-rojo"), "4");
  assert.equal(undoButton(page).disabled, false);
  for (let i = 0; i < 4; i++) { click(page, undoButton(page)); await page.tick(10); }
  const undone = b.shell.calls.slice(-4).map((c) => [c.cmd, plain(c.args)]);
  assert.deepEqual(undone, [
    ["kavel_adjust_time", { deltaMs: 3000 }],
    ["kavel_gamjeom", { side: "azul", delta: -1, reason: null }],
    ["kavel_score", { side: "rojo", points: -2, action: "peto", source: "operator" }],
    ["kavel_score", { side: "rojo", points: -2, action: "peto", source: "operator" }],
  ]);
  assert.equal(b.live.rojo.score, 0);
  assert.equal(b.live.rojo.breakdown.peto, 0);
  assert.equal(page.text("#pts-rojo"), "0");
  assert.equal(page.text("#flt-azul"), "0");
  assert.equal(undoButton(page).disabled, true);

  // A refused action leaves nothing to undo.
  b.set({ phase: "descanso" });
  b.shell.emit("kavel:match-state", b.live);
  await page.window.cambiarPuntosDirecto("azul", 3, "casco");
  assert.equal(undoButton(page).disabled, true);
  page.close();
});

test("DESHACER with a running clock pauses it first; a round decision is not undone from the history", async () => {
  const b = backend(BRACKET);
  const page = await combat(BRACKET, { backend: b });
  await page.window.controlarTiempo();
  await page.window.cambiarPuntosDirecto("azul", 1, "punio");
  await page.window.kavelV14Undo();
  assert.deepEqual(b.shell.calls.slice(-2).map((c) => c.cmd), ["kavel_pause_timer", "kavel_score"]);
  assert.equal(b.live.running, false);
  assert.equal(b.live.azul.score, 0);
  await page.window.cambiarPuntosDirecto("azul", 2, "peto");
  page.window.asignarGanadorPorDecreto("rojo", "Ganador por detención referí (RSC)");
  await page.tick(10);
  const before = b.shell.calls.length;
  await page.window.kavelV14Undo();
  assert.equal(b.shell.calls.length, before, "no command for a decree");
  assert.match(page.text("#kavel-v14-alert"), /DESHACER NO DISPONIBLE/);
  page.close();
});

test("without the backend DESHACER restores the page snapshots; the history keeps 40 and merges equal states", async () => {
  const page = await combat(FREE);
  const w = page.window;
  w.cambiarPuntosDirecto("rojo", 2, "peto");
  w.cambiarPuntosDirecto("rojo", 2, "peto");
  assert.equal(page.text("#pts-rojo"), "4");
  w.kavelV14Undo();
  w.kavelV14Undo();
  assert.equal(page.text("#pts-rojo"), "0");
  assert.equal(w.corriendo, false);

  for (let i = 0; i < 41; i++) w.cambiarPuntosDirecto(i % 2 ? "rojo" : "azul", 1, "punio");
  const entries = w.KavelCombatStability.history();
  assert.equal(entries.length, 40, "the 41st action drops the oldest");
  assert.equal(entries[0].combate.azul.puntos, 1);
  const storedCount = () => JSON.parse(w.localStorage.getItem("kavel_combat_history_v14")).entries.length;
  assert.equal(storedCount(), 0, "written 220 ms after the last change");
  await page.tick(219);
  assert.equal(storedCount(), 0);
  await page.tick(2);
  assert.equal(storedCount(), 40);

  const n = entries.length;
  w.avanzarSiguientePaso();
  w.avanzarSiguientePaso();
  assert.equal(w.KavelCombatStability.history().length, n, "two equal states: one entry (the oldest dropped)");
  page.close();
});

test("autosave is debounced 180 ms and skipped when nothing changed", async () => {
  const page = await combat(FREE);
  const w = page.window;
  const saved = () => JSON.parse(w.localStorage.getItem("kavel_combat_autosave_v14"));
  assert.equal(saved().reason, "INICIO DEL COMBATE");
  assert.equal(saved().schema, 14);
  w.cambiarPuntosDirecto("azul", 3, "casco");
  await page.tick(179);
  assert.equal(saved().reason, "INICIO DEL COMBATE");
  await page.tick(2);
  assert.equal(saved().reason, "AZUL +3 casco");
  assert.equal(saved().combate.azul.puntos, 3);
  w.modificarTiempo(0);
  await page.tick(200);
  assert.equal(saved().reason, "AZUL +3 casco", "an equal state is not written again");
  w.dispatchEvent(new w.Event("beforeunload"));
  assert.equal(saved().reason, "AZUL +3 casco");
  w.cambiarFalta("rojo", 1);
  w.dispatchEvent(new w.Event("beforeunload"));
  assert.equal(saved().reason, "CIERRE O RECARGA", "an unload writes at once");
  page.close();
});

test("a reload of a page-only fight offers the saved state back", async () => {
  const first = await combat(FREE);
  first.window.cambiarPuntosDirecto("rojo", 3, "casco");
  first.window.dispatchEvent(new first.window.Event("beforeunload"));
  const local = { kavel_combat_autosave_v14: first.window.localStorage.getItem("kavel_combat_autosave_v14") };
  first.close();
  const page = await combat(FREE, { local });
  assert.ok(page.$("#kavel-recovery-dialog").classList.contains("activo"));
  const lines = [...page.$$("#kavel-recovery-overview div")].map((d) => d.textContent);
  assert.equal(lines[0], "ANA PAZ 3 - 0 EVA SOL");
  assert.equal(lines[1], "Round 1 · pelea · 02:00");
  assert.match(lines[2], /^Guardado: 1\/6\/2026/, "day/month/year whatever the machine's language");
  click(page, "#kavel-recovery-continue");
  assert.equal(page.text("#pts-rojo"), "3");
  page.close();
});

// The backend's judge report (kavel_mobile_judges_status), which the system strip
// reads and the monitor takes from it; no phones: the backend has not reported.
function reportJudges(b, phones, effective) {
  if (!phones) return;
  b.shell.commands.kavel_mobile_judges_status = {
    judges: phones.map((active, judge) => ({ judge, active })), ...(effective === undefined ? {} : { effectiveRequired: effective }),
  };
}

// configured judges, phone judges the backend reports, its effective count, phase, running, mode -> what the monitor does.
const MONITOR = [
  [2, [false, false], undefined, "pelea", true, "judges", "pause"],
  [2, [true, false], undefined, "pelea", true, "judges", "none"],
  [2, [true, false], 2, "pelea", true, "judges", "refresh"],
  [2, [true, false], 2, "kyeshi", true, "judges", "pause"],
  [2, [false, false], 0, "pelea", true, "judges", "none"],
  [2, [false, false], 1, "pelea", true, "judges", "pause"],
  [2, [false, true], 1, "pelea", true, "judges", "none"],
  [2, [true, true], 2, "pelea", true, "judges", "none"],
  [1, [false, false], undefined, "pelea", true, "judges", "pause"],
  [1, [true, false], undefined, "pelea", true, "judges", "none"],
  [2, [false, false], undefined, "pelea", false, "judges", "none"],
  [2, [false, false], undefined, "pelea", true, "manual", "none"],
  [2, null, undefined, "pelea", true, "judges", "none"],
];

test("the safety monitor's decision table, every 750 ms after the backend's first period, with the alert as the pause reason", async () => {
  for (const [configured, phones, effective, phase, running, mode, want] of MONITOR) {
    const record = { ...BRACKET, mandosActivos: configured, coincidenciasRequeridas: configured };
    const b = backend(record);
    reportJudges(b, phones, effective);
    const page = await combat(record, { backend: b, local: { kavel_combat_control_mode_v14: JSON.stringify(mode) } });
    let refreshed = 0;
    const strip = page.window.KavelV15;
    const refresh = strip.refreshSystem;
    strip.refreshSystem = () => { refreshed += 1; return refresh(); };
    b.emit({ phase, running });
    // The first period after a start is the backend's own judge check.
    await page.tick(760);
    assert.deepEqual(b.pauses, []);
    await page.tick(750);
    const row = `${configured} ${JSON.stringify(phones)} ${effective} ${phase} ${running} ${mode}`;
    const got = b.pauses.length ? "pause" : refreshed ? "refresh" : "none";
    assert.equal(got, want, row);
    if (want === "pause") {
      assert.deepEqual(b.pauses, ["0 JUECES · RELOJ PAUSADO · TECLADO / MOUSE DISPONIBLE"], row);
      assert.equal(page.text("#kavel-v14-alert"), "0 JUECES · RELOJ PAUSADO · TECLADO / MOUSE DISPONIBLE");
      assert.equal(page.$("#kavel-v14-alert").getAttribute("data-tone"), "danger");
    }
    page.close();
  }
});

test("controllers the backend has assigned count as judges for the monitor", async () => {
  const b = backend(BRACKET);
  reportJudges(b, [false, false], 2);
  const pads = (connected) => ({ assignments: [0, 1].map((judge) => ({ judge, stableId: "pad" + judge, connected })) });
  b.shell.commands.kavel_input_status = pads(true);
  const page = await combat(BRACKET, { backend: b });
  b.emit({ phase: "pelea", running: true });
  await page.tick(1510);
  assert.deepEqual(b.pauses, []);
  b.shell.commands.kavel_input_status = pads(false);
  // The backend tells the change as it happens, then the monitor's next period.
  b.shell.emit("kavel:input-status", pads(false));
  await page.tick(800);
  assert.deepEqual(b.pauses, ["0 JUECES · RELOJ PAUSADO · TECLADO / MOUSE DISPONIBLE"]);
  page.close();
});

test("while the fight clock runs the strip asks only the phone judges', the LAN server's and the TV window's reports; phones gone still show and pause", async () => {
  const b = backend(BRACKET);
  reportJudges(b, [true, true], 2);
  b.shell.commands.kavel_server_info = { listening: true, port: 5500, hosts: [], clientCount: 0 };
  b.shell.commands.kavel_window_status = { ok: true, label: "public-display", open: true };
  const page = await combat(BRACKET, { backend: b });
  await page.tick(1300);
  const followed = ["kavel_mobile_judges_status", "kavel_server_info", "kavel_window_status"];
  const asked = () => Object.fromEntries(["kavel_get_state", "kavel_persistence_status", "kavel_input_status", ...followed]
    .map((c) => [c, b.shell.callsOf(c).length]));
  let redrawn = 0;
  page.window.KavelV15.onRedraw(() => { redrawn += 1; });
  b.emit({ phase: "pelea", running: true });
  const before = asked();
  await page.tick(6100);
  const during = asked();
  for (const c of Object.keys(before)) {
    if (followed.includes(c)) assert.ok(during[c] - before[c] >= 4, `${c}: ${during[c] - before[c]}`);
    else assert.equal(during[c], before[c], c);
  }
  assert.equal(redrawn, 0, "an unchanged report draws nothing");
  // The TV window closed and the LAN server stopped during the fight: their chips follow within a tick.
  assert.equal(page.text("#kavel-v15-chip-tv"), "TV ABIERTA");
  assert.match(page.text("#kavel-v15-chip-lan"), /5500/);
  b.shell.commands.kavel_window_status = { ok: true, label: "public-display", open: false };
  b.shell.commands.kavel_server_info = { listening: false, port: 5500, hosts: [], clientCount: 0 };
  await page.tick(1300);
  assert.equal(page.text("#kavel-v15-chip-tv"), "TV CERRADA");
  assert.equal(page.text("#kavel-v15-chip-lan"), "RED LOCAL OFF");
  b.shell.commands.kavel_window_status = { ok: true, label: "public-display", open: true };
  b.shell.commands.kavel_server_info = { listening: true, port: 5500, hosts: [], clientCount: 0 };
  await page.tick(1300);
  assert.equal(page.text("#kavel-v15-chip-tv"), "TV ABIERTA");
  assert.match(page.text("#kavel-v15-chip-lan"), /5500/);
  assert.match(page.text("#kavel-v15-chip-j2"), /J2/);
  const j2 = page.text("#kavel-v15-chip-j2");
  reportJudges(b, [false, false]);
  await page.tick(1300);
  assert.notEqual(page.text("#kavel-v15-chip-j2"), j2, "the phones gone show on their chips");
  await page.tick(800);
  assert.deepEqual(b.pauses, ["0 JUECES · RELOJ PAUSADO · TECLADO / MOUSE DISPONIBLE"], "the monitor pauses the fight");
  // The clock stopped: the whole refresh again.
  const stopped = asked();
  await page.tick(1300);
  assert.ok(asked().kavel_server_info > stopped.kavel_server_info);
  page.close();
});

test("page-side judge votes are taken only with the judges the fight needs", async () => {
  const rows = [
    // phones, effective, running, phase, mode, role -> accepted, paused
    [[true, true], 2, true, "pelea", "judges", 0, true, false],
    [[true, false], 2, true, "pelea", "judges", 0, false, true],
    [[true, false], 1, true, "pelea", "judges", 0, true, false],
    [[true, false], 1, true, "pelea", "judges", 1, false, false],
    [[true, true], 2, false, "pelea", "judges", 0, false, false],
    [[true, true], 2, true, "descanso", "judges", 0, false, false],
    [[true, true], 2, true, "pelea", "manual", 0, false, false],
  ];
  for (const [phones, effective, running, phase, mode, role, accepted, paused] of rows) {
    const b = backend(BRACKET);
    reportJudges(b, phones, effective);
    const page = await combat(BRACKET, { backend: b, local: { kavel_combat_control_mode_v14: JSON.stringify(mode) } });
    b.emit({ phase, running });
    await page.tick(5);
    const row = `${JSON.stringify(phones)} ${effective} ${running} ${phase} ${mode} J${role + 1}`;
    assert.equal(page.window.kavelCanAcceptJudgeVote(role), accepted, row);
    await page.tick(5);
    assert.deepEqual(b.pauses, paused ? ["COMBATE PAUSADO: FALTA UN JUEZ REQUERIDO"] : [], row);
    page.close();
  }
});

test("with the backend the history is written once when the page is left and the page's save never; the control mode goes to the backend", async () => {
  const b = backend(BRACKET);
  reportJudges(b, [true, true], 2);
  const page = await combat(BRACKET, { backend: b });
  const w = page.window;
  const written = [];
  const setItem = w.Storage.prototype.setItem;
  w.Storage.prototype.setItem = function (k, v) { written.push(k); return setItem.call(this, k, v); };
  b.emit({ running: true });
  await w.cambiarPuntosDirecto("rojo", 2, "peto");
  await w.cambiarFalta("azul", 1);
  await page.tick(4100);
  b.emit({ remainingMs: 110000 });
  await page.tick(4800);
  const fightKeys = ["kavel_combat_autosave_v14", "kavel_combat_history_v14"];
  assert.deepEqual(written.filter((k) => fightKeys.includes(k)), [], "the engine saves the match: nothing written at each action or clock step");
  // The leave's own save, then the unload.
  w.KavelCombatStability.beforeLeave();
  w.dispatchEvent(new w.Event("beforeunload"));
  w.Storage.prototype.setItem = setItem;
  assert.deepEqual(written.filter((k) => fightKeys.includes(k)), ["kavel_combat_history_v14"], "nothing reads the page's save: the engine keeps the match");
  const stored = JSON.parse(w.localStorage.getItem("kavel_combat_history_v14"));
  assert.deepEqual(stored.entries.map((e) => [e.reason, e.action.kind]), [["ROJO +2 peto", "score"], ["AZUL + GAM-JEOM", "gamjeom"]]);
  assert.ok(JSON.stringify(stored).length < 2000, "an entry holds what its undo reads, not the whole page");
  assert.deepEqual(plain(b.shell.callsOf("kavel_set_manual_operator_mode").map((c) => c.args)), [{ enabled: false }]);
  page.window.kavelV14SetControlMode("manual");
  assert.equal(page.window.localStorage.getItem("kavel_combat_control_mode_v14"), '"manual"');
  assert.equal(page.text("#kavel-precombat-button"), "🖱 MODO OPERADOR");
  assert.equal(page.text("#kavel-v14-alert"), "MODO OPERADOR ACTIVO: USE PC / MOUSE / TECLADO");
  assert.equal(page.$("#kavel-v14-alert").getAttribute("data-tone"), "ok");
  assert.deepEqual(plain(b.shell.callsOf("kavel_set_manual_operator_mode").at(-1).args), { enabled: true });
  assert.equal(page.window.kavelV14IsManualMode(), true);
  page.close();
});

test("with the backend a decided match's history is not written when the page is left", async () => {
  const b = backend(BRACKET);
  const page = await combat(BRACKET, { backend: b });
  const w = page.window;
  await w.cambiarPuntosDirecto("rojo", 2, "peto");
  b.emit({ winner: "rojo", phase: "finished", finishReason: "x" });
  await page.tick(5);
  const written = [];
  const setItem = w.Storage.prototype.setItem;
  w.Storage.prototype.setItem = function (k, v) { written.push(k); return setItem.call(this, k, v); };
  w.KavelCombatStability.beforeLeave();
  w.dispatchEvent(new w.Event("beforeunload"));
  w.Storage.prototype.setItem = setItem;
  assert.deepEqual(written.filter((k) => k === "kavel_combat_history_v14"), [], "its result stands: nothing to undo");
  page.close();
});

test("the fight fingerprint: free fights by names and clubs, bracket fights by place and athletes", async () => {
  const page = await combat(FREE);
  const { fingerprint, isFreeMatch } = page.window.KavelCombatRecoveryIdentity;
  const rows = [
    [{ keyLlave: "LIBRE", nombreRojo: " ana   paz ", clubRojo: "halcones", nombreAzul: "eva", categoria: "senior -46" },
      "LIBRE|ANA PAZ|HALCONES|EVA||SENIOR -46||||"],
    [{ matchSource: "armar_pelea", subtextoRojo: "norte" }, "LIBRE|HONG|NORTE|CHONG||||||"],
    [{ tournamentId: "t1", keyLlave: "k", matchId: "match_2", idRojo: "a1", idAzul: "a2", bracketLaunchToken: "9-x", paisRojo: "ar",
      categoria: { belt: "negro", weight: "-46", age: "senior", gender: "f" } }, "T1|K|MATCH_2|A1|A2|9-X|||AR||NEGRO|-46|SENIOR|F"],
    [{ keyLlave: "k", nombreRojo: "ana", categoria: { division: "f46" } },
      `${page.window.KavelTournamentStore.getActiveId().toUpperCase()}|K|SIN_MATCH|ANA|CHONG||||||F46`],
  ];
  for (const [rec, want] of rows) assert.equal(fingerprint(rec), want, JSON.stringify(rec));
  assert.equal(isFreeMatch({ matchId: "combate_libre_1", keyLlave: "x" }), true);
  assert.equal(isFreeMatch({ keyLlave: "k" }), false);
  page.close();
});

test("the preserving and the full clean-up remove exactly their keys", async () => {
  const session = ["kavel_combate_en_progreso", "kavel_recovery_data", "kavel_round_stats_v137", "kavel_bracket_fight_payload", "activeMatchRules", "orlem_active_match_rules"];
  const local = ["kavel_combat_autosave_v14", "kavel_match_actual", "kavel_active_match", "orlem_active_match"];
  const rows = [
    [BRACKET, "llave", true, ["kavel_active_match_rules", "kavel_bracket_fight_payload", "activeMatchRules", "orlem_active_match_rules", "kavel_modo_setup"], ["kavel_match_actual", "kavel_active_match", "orlem_active_match"]],
    [BRACKET, "llave", false, [], ["kavel_combat_autosave_v14", "kavel_match_actual"]],
    [FREE, "libre", true, ["kavel_active_match_rules", "kavel_bracket_fight_payload", "activeMatchRules", "orlem_active_match_rules", "kavel_modo_setup"], []],
    [FREE, "libre", false, [], ["kavel_combat_autosave_v14"]],
  ];
  for (const [record, mode, preserving, sessionLeft, localLeft] of rows) {
    const page = await combat(record, {
      session: { ...Object.fromEntries(session.map((k) => [k, "{}"])), kavel_modo_setup: mode },
      local: Object.fromEntries(local.map((k) => [k, "{}"])),
    });
    page.window.kavelCleanupCombatState({ preservarSetup: preserving });
    const keys = (s) => Array.from({ length: s.length }, (_, i) => s.key(i));
    const known = [...session, "kavel_active_match_rules", "kavel_modo_setup"];
    assert.deepEqual(keys(page.window.sessionStorage).filter((k) => known.includes(k)).sort(), sessionLeft.sort(), `${mode} ${preserving}`);
    assert.deepEqual(local.filter((k) => page.window.localStorage.getItem(k) !== null).sort(), localLeft.sort(), `${mode} ${preserving}`);
    page.close();
  }
});

test("a reload keeps the fight record: no clean-up runs on unload", async () => {
  const page = await combat(BRACKET, { backend: backend(BRACKET) });
  page.window.dispatchEvent(new page.window.Event("beforeunload"));
  page.window.dispatchEvent(new page.window.Event("pagehide"));
  page.window.dispatchEvent(new page.window.Event("unload"));
  assert.ok(page.window.sessionStorage.getItem("kavel_active_match_rules"));
  page.close();
});

const ROUND_END = (b, patch) => { b.emit(patch); };

test("round statistics: best of three captures each round; traditional takes differences; reopening drops the round", async () => {
  const b = backend(BRACKET);
  const page = await combat(BRACKET, { backend: b });
  const S = page.window.KavelRoundStats;
  const bd = (o) => ({ punio: 0, peto: 0, casco: 0, petogiro: 0, cascogiro: 0, gamjeomPoints: 0, ...o });
  b.emit({ remainingMs: 30000, rojo: side("ANA PAZ", 5, { breakdown: bd({ peto: 1, casco: 1 }) }), azul: side("EVA SOL", 2, { breakdown: bd({ peto: 1 }) }) });
  ROUND_END(b, { phase: "descanso", remainingMs: 60000, rojo: { ...b.live.rojo, roundsWon: 1 } });
  b.emit({ phase: "pelea", currentRound: 2, remainingMs: 120000, rojo: side("ANA PAZ", 0, { roundsWon: 1, breakdown: bd({ peto: 1, casco: 1 }) }), azul: side("EVA SOL", 0, { breakdown: bd({ peto: 1 }) }) });
  b.emit({ remainingMs: 0, rojo: side("ANA PAZ", 3, { roundsWon: 1, breakdown: bd({ peto: 1, casco: 2 }) }) });
  ROUND_END(b, { winner: "rojo", finishReason: "Puntos Netos.", phase: "finished", rojo: { ...b.live.rojo, roundsWon: 2 } });
  await page.tick(50);
  const rounds = plain(S.read().rounds);
  assert.deepEqual(rounds.map((e) => [e.round, e.ganador, e.rojo.puntos, e.azul.puntos, e.rojo.casco, e.duracionMs, e.finalizado]), [
    [1, "rojo", 5, 2, 1, 90000, true],
    [2, "rojo", 3, 0, 1, 120000, true],
  ]);
  assert.equal(rounds[1].motivo, "Puntos Netos.");
  assert.ok(page.$("#modal-round").classList.contains("kavel-final-clean"));
  assert.equal(page.$("#contenedor-estadisticas").style.display, "none", "the final dialog shows the action bar, not the table");
  S.reopenRound(2);
  assert.deepEqual(plain(S.read().rounds).map((e) => e.round), [1]);
  assert.equal(plain(S.read().lastTotals).rojo.score, 5);
  page.close();

  const trad = { ...FREE, sistema: "tradicional" };
  const t = backend(trad);
  const p2 = await combat(trad, { backend: t });
  t.set({ rules: { ...t.live.rules, sistema: "tradicional" } });
  t.emit({ rojo: side("ANA PAZ", 4, { breakdown: bd({ peto: 2 }) }) });
  t.emit({ currentRound: 3, rojo: side("ANA PAZ", 6, { breakdown: bd({ peto: 3 }) }), azul: side("EVA SOL", 6, { breakdown: bd({ casco: 2 }) }) });
  t.emit({ currentRound: 4, remainingMs: 60000 });
  t.emit({ remainingMs: 20000, azul: side("EVA SOL", 7, { breakdown: bd({ casco: 2, punio: 1 }) }) });
  t.emit({ winner: "azul", finishReason: "Punto de oro", phase: "finished", azul: { ...t.live.azul, roundsWon: 1 } });
  await p2.tick(50);
  const r2 = plain(p2.window.KavelRoundStats.read().rounds);
  assert.deepEqual(r2.map((e) => [e.round, e.label, e.ganador, e.rojo.puntos, e.azul.puntos, e.azul.punio, e.duracionMs]), [
    [3, "ROUND 3", null, 6, 6, 0, 0],
    [4, "PUNTO DE ORO", "azul", 6, 7, 1, 40000],
  ]);
  p2.close();
});

test("the statistics dialog: one tab per round, the live round, names as text", async () => {
  const b = backend({ ...BRACKET, nombreRojo: "<b>ANA</b>" });
  const page = await combat({ ...BRACKET, nombreRojo: "<b>ANA</b>" }, { backend: b });
  click(page, '[data-call="kavelMostrarEstadisticasRounds"]');
  assert.equal(page.text(".kavel-rs-head h2"), "ESTADÍSTICAS DEL COMBATE");
  assert.equal(page.text(".kavel-rs-rojo"), "<b>ANA</b>");
  assert.equal(page.$$(".kavel-rs-rojo b").length, 0);
  assert.equal(page.text(".kavel-rs-winner"), "EN CURSO");
  assert.equal(page.text(".kavel-rs-pos"), "1 / 1");
  click(page, ".kavel-rs-done");
  assert.equal(page.$("#kavel-round-stats"), null);
  b.emit({ phase: "descanso", remainingMs: 60000, rojo: side("<b>ANA</b>", 4, { roundsWon: 1 }) });
  b.emit({ phase: "pelea", currentRound: 2, remainingMs: 100000, rojo: side("<b>ANA</b>", 1, { roundsWon: 1 }) });
  page.window.kavelMostrarEstadisticasRounds();
  assert.deepEqual(page.$$(".kavel-rs-tab").map((t) => t.textContent), ["ROUND 1 4 - 0", "ROUND 2 1 - 0"]);
  assert.equal(page.text(".kavel-rs-pos"), "2 / 2");
  assert.equal(page.text(".kavel-rs-middle small"), "MARCADOR DE ROUNDS");
  assert.equal(page.text(".kavel-rs-totals"), "5 - 0 pts · 0 técnicas");
  click(page, ".kavel-rs-prev");
  assert.equal(page.text(".kavel-rs-winner"), "GANADOR · HONG");
  assert.equal(page.text(".kavel-rs-time"), "00:00 jugado");
  assert.equal(page.$$(".kavel-rs-table .fila-estadistica").length, 10);
  click(page, "#kavel-round-stats");
  assert.equal(page.$("#kavel-round-stats"), null, "a click on the backdrop closes");
  page.close();
});

test("restart and rematch keep the record, start empty statistics and differ only in the rematch marks", async () => {
  for (const rematch of [false, true]) {
    const b = backend(BRACKET);
    const page = await combat(BRACKET, { backend: b, session: { kavel_round_stats_v137: "{}" }, local: { kavel_combat_autosave_v14: "{}" } });
    page.window.KavelDialog = { confirm: () => Promise.resolve(true) };
    if (rematch) b.emit({ winner: "rojo", phase: "finished", finishReason: "x" });
    await page.tick(40);
    await (rematch ? page.window.kavelRevancha() : page.window.kavelReiniciarCombate());
    await page.tick(10);
    const stored = JSON.parse(page.window.sessionStorage.getItem("kavel_active_match_rules"));
    for (const k of ["orlem_active_match_rules", "activeMatchRules"]) assert.equal(page.window.sessionStorage.getItem(k), JSON.stringify(stored));
    assert.equal(page.window.localStorage.getItem("kavel_match_actual"), JSON.stringify(stored));
    assert.equal(page.window.localStorage.getItem("kavel_active_match"), JSON.stringify(stored));
    assert.equal(stored.matchId, "match_1");
    assert.equal(typeof stored.kavelRunId, "number");
    assert.equal(stored.isRematch, rematch ? true : undefined);
    assert.equal(stored.suppressBracketProgress, rematch ? true : undefined);
    assert.equal(stored.rematchOf, rematch ? "match_1" : undefined);
    assert.equal(page.window.sessionStorage.getItem("kavel_round_stats_v137"), null);
    assert.equal(page.window.localStorage.getItem("kavel_combat_autosave_v14"), null);
    assert.deepEqual(plain(b.shell.callsOf("kavel_new_match").at(-1).args.config), stored);
    assert.match(page.navigations.at(-1).url, rematch ? /combate\.html\?from=rematch&t=\d+$/ : /combate\.html\?from=restart&t=\d+$/);
    page.close();
  }
});

test("the board canvas fits its stage", async () => {
  const page = await combat(FREE);
  const stage = page.$("#kavel-canvas-stage");
  for (const [w, h, scale, fit] of [[1920, 1080, 1, "width"], [1280, 720, 1280 / 1920, "width"], [2560, 900, 900 / 930, "height"]]) {
    Object.defineProperty(stage, "clientWidth", { value: w, configurable: true });
    Object.defineProperty(stage, "clientHeight", { value: h, configurable: true });
    page.window.dispatchEvent(new page.window.Event("resize"));
    await page.tick(20);
    assert.equal(Number(stage.style.getPropertyValue("--kavel-canvas-scale")), scale, `${w}×${h}`);
    assert.equal(stage.getAttribute("data-fit"), fit, `${w}×${h}`);
  }
  page.close();
});

test("the page is revealed after load, and the guard style goes 180 ms later", async () => {
  const page = await combat(FREE);
  await page.tick(1300);
  const root = page.window.document.documentElement;
  assert.equal(root.classList.contains("kavel-ui-loading"), false);
  assert.equal(root.classList.contains("kavel-v22-ux-booting"), false);
  assert.equal(page.$("#kavel-ui-loading-guard"), null);
  page.close();
});

