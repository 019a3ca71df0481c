// After a bracket fight: which fight comes next, the record it opens with, and
// where the winner is written, by fight kind.
import test from "node:test";
import assert from "node:assert/strict";
import { plain } from "./lib/page_loader.mjs";
import { KEY, BRACKET, FREE, athlete, combat, backend } from "./fight_end_fixture.mjs";

const names = ["ANA PAZ", "EVA SOL", "LIA MAR", "SOL RÍO", "UMA LUZ", "ADA GIL", "IRA VAL"];
const roster = (n, extra = {}) => names.slice(0, n).map((nm, i) => athlete("a" + (i + 1), nm, extra[i] || {}));

async function nextOf({ athletes, progress = {}, record = {} }) {
  const page = await combat({ ...BRACKET, ...record }, {
    local: { kavel_atletas: JSON.stringify(athletes), kavel_progreso_llaves: JSON.stringify({ [KEY]: progress }) },
  });
  const next = page.window.KavelPostFight.resolveNextFight();
  const out = next ? { id: next.matchId, red: next.rojo.id, blue: next.azul.id, record: plain(page.window.KavelPostFight.nextFightRecord(next)) } : null;
  page.close();
  return out;
}

test("the next fight follows the bracket builder: walk-overs, drops, fitness and the fights that offer none", async () => {
  const rows = [
    ["two athletes: the only fight is the final", { athletes: roster(2), record: { matchId: "match_final" } }, null],
    ["four, none decided", { athletes: roster(4) }, ["match_1", "a1", "a4"]],
    ["four, match_1 decided", { athletes: roster(4), progress: { match_1: "a1" } }, ["match_2", "a2", "a3"]],
    ["four, both semifinals decided", { athletes: roster(4), progress: { match_1: "a1", match_2: "a3" } }, ["match_final", "a1", "a3"]],
    ["three in four: the first passes round 1 alone", { athletes: roster(3), progress: { match_2: "a2" } }, ["match_final", "a1", "a2"]],
    ["five in eight, r1_m2 decided", { athletes: roster(5), record: { bracketSlots: 8, matchId: "r1_m2" }, progress: { r1_m2: "a4" } }, ["r2_m1", "a1", "a4"]],
    ["five in eight, a semifinal decided", { athletes: roster(5), record: { bracketSlots: 8 }, progress: { r1_m2: "a4", r2_m1: "a1" } }, ["r2_m2", "a2", "a3"]],
    ["a size below the count is not used", { athletes: roster(5), record: { bracketSlots: 4 }, progress: { r1_m2: "a4" } }, ["r2_m1", "a1", "a4"]],
    ["the places kept with the record", { athletes: roster(5), record: { bracketLayouts: { [KEY]: { slots: 4, ids: ["a1", "a2", "a3", "a4"] } } } }, ["match_1", "a1", "a2"]],
    ["a dropped athlete's place is empty", { athletes: roster(4, { 3: { bracketDrops: { [KEY]: { reason: "LESIÓN" } } } }) }, ["match_2", "a2", "a3"]],
    ["an athlete not fit to fight", { athletes: roster(4, { 2: { pesajeEstado: "PENDIENTE_PESAJE" } }), progress: { match_1: "a1" } }, null],
    ["an athlete absent is left out", { athletes: roster(4, { 3: { estadoEvento: "AUSENTE" } }), progress: { match_2: "a3" } }, ["match_final", "a1", "a3"]],
    ["other categories do not count", { athletes: [...roster(3), athlete("x1", "OTRA", { peso: "SENIOR F -49 Kg" })], progress: { match_2: "a3" } }, ["match_final", "a1", "a3"]],
    ["a free fight", { athletes: roster(4), record: FREE }, null],
    ["a rematch", { athletes: roster(4), record: { isRematch: true } }, null],
    ["suppressed progress", { athletes: roster(4), record: { suppressBracketProgress: true } }, null],
    ["a remote tatami fight", { athletes: roster(4), record: { multiTatamiRemote: true } }, null],
  ];
  for (const [what, input, want] of rows) {
    const got = await nextOf(input);
    assert.deepEqual(got && [got.id, got.red, got.blue], want, what);
  }
});

test("the next-fight record: this fight's rules, the new athletes, category suffix and stage", async () => {
  const rows = [
    [{ athletes: roster(4), progress: { match_1: "a1", match_2: "a3" } }, "NEGRO (DANES) | SENIOR F -46 KG - GRAN FINAL", "final"],
    [{ athletes: roster(4), progress: { match_1: "a1" } }, "NEGRO (DANES) | SENIOR F -46 KG - SEMIFINAL 2", "semifinal"],
    [{ athletes: roster(5), record: { bracketSlots: 8 }, progress: { r1_m1: "a1" } }, "NEGRO (DANES) | SENIOR F -46 KG - CUARTOS 2", "quarterfinal"],
    [{ athletes: roster(5), record: { bracketSlots: 8 }, progress: { r1_m2: "a4" } }, "NEGRO (DANES) | SENIOR F -46 KG - SEMIFINALES 1", "semifinal"],
    [{ athletes: roster(7), record: { bracketSlots: 16, matchId: "r1_m1" }, progress: {} }, "NEGRO (DANES) | SENIOR F -46 KG - CUARTOS 2", "quarterfinal"],
  ];
  for (const [input, categoria, stage] of rows) {
    const { record } = await nextOf(input);
    assert.equal(record.categoria, categoria);
    assert.equal(record.competitionStage, stage, categoria);
  }
  const { record } = await nextOf({ athletes: roster(4), progress: { match_1: "a1" } });
  assert.equal(record.nombreRojo, "EVA SOL");
  assert.equal(record.idAzul, "a3");
  assert.equal(record.paisRojo, "ar");
  assert.equal(record.rankAzul, "CONTENDER");
  assert.equal(record.pesoOficialRojo, 45.5);
  assert.equal(record.tiempoRound, 120, "the rules of this fight stay");
  assert.equal(record.keyLlave, KEY);
  assert.equal(record.fromBracket, true);
  assert.match(record.bracketLaunchToken, /^\d+-[0-9a-z]{6}$/);
  assert.notEqual(record.bracketLaunchToken, BRACKET.bracketLaunchToken);
});

test("stage words are whole words", async () => {
  const page = await combat(BRACKET);
  const { stageOf } = page.window.KavelPostFight;
  for (const [label, stage] of [["SEMIFINAL 1", "semifinal"], ["CUARTOS DE FINAL", "quarterfinal"], ["GRAN FINAL", "final"], ["FINAL", "final"],
    ["FINALISTAS", "preliminary"], ["OCTAVOS 2", "preliminary"]]) assert.equal(stageOf(label), stage, label);
  page.close();
});

test("the winner is written into the bracket progress only for a bracket fight", async () => {
  const rows = [
    ["bracket fight", {}, { written: true, kind: "bracket" }, { [KEY]: { match_1: "a2" } }],
    ["rematch", { isRematch: true }, { written: false, kind: "rematch" }, {}],
    ["suppressed", { suppressBracketProgress: true }, { written: false, kind: "rematch" }, {}],
    ["free fight", FREE, { written: false, kind: "free" }, {}],
    ["remote tatami without its station", { multiTatamiRemote: true }, { written: false, kind: "station" }, {}],
  ];
  for (const [what, record, result, progress] of rows) {
    const page = await combat({ ...BRACKET, ...record });
    const got = plain(page.window.guardarProgresoLlave("azul"));
    assert.deepEqual({ written: got.written, kind: got.kind }, result, what);
    if (result.kind === "station") assert.match(got.error, /no se envió/);
    const stored = page.window.localStorage.getItem("kavel_progreso_llaves");
    assert.deepEqual(stored && JSON.parse(stored), progress, what);
    assert.equal(page.window.localStorage.getItem("orlem_progreso_llaves"), null, "the legacy twin is not kept");
    page.close();
  }
});

test("a tournament fight writes its progress through the store of its tournament", async () => {
  const first = await combat(BRACKET);
  const id = first.window.KavelTournamentStore.getActiveId();
  const local = {};
  for (let i = 0; i < first.window.localStorage.length; i++) local[first.window.localStorage.key(i)] = first.window.localStorage.getItem(first.window.localStorage.key(i));
  first.close();
  const page = await combat({ ...BRACKET, tournamentId: id }, { local });
  page.window.guardarProgresoLlave("rojo");
  assert.deepEqual(plain(page.window.KavelTournamentStore.getProgressForTournament(id)), { [KEY]: { match_1: "a1" } });
  page.close();
});

// The page's storage refuses the bracket progress; the backend's inbox answers as told.
function refuseProgress(w) {
  const setItem = w.Storage.prototype.setItem;
  w.Storage.prototype.setItem = function (k, v) {
    if (k === "kavel_progreso_llaves" || k === "kavel_tournaments_v14") throw new w.DOMException("The quota has been exceeded.", "QuotaExceededError");
    return setItem.call(this, k, v);
  };
  return () => { w.Storage.prototype.setItem = setItem; };
}

test("a bracket result the storage refused is kept by the backend or told as not saved, never as kept", async (t) => {
  const rows = [
    ["the backend keeps it", () => ({ ok: true }), /quedó guardado en la base de datos de KAVEL DORUN y la llave lo tomará/],
    ["the backend fails too", () => { throw new Error("database or disk is full"); }, /^La llave NO se actualizó: no se pudo guardar el resultado \(database or disk is full\)\./],
  ];
  for (const [what, keep, status] of rows) {
    await t.test(what, async () => {
      const b = backend(BRACKET);
      b.shell.commands.kavel_keep_bracket_result = keep;
      const page = await combat(BRACKET, { backend: b, local: { kavel_atletas: JSON.stringify(roster(4)) } });
      refuseProgress(page.window);
      b.emit({ winner: "azul", phase: "finished", finishReason: "Ganador por K.O. (Knockout)" });
      await page.tick(50);
      assert.deepEqual(plain(b.shell.callsOf("kavel_keep_bracket_result").map((c) => c.args)),
        [{ tournamentId: "", keyLlave: KEY, matchId: "match_1", winnerId: "a2" }]);
      const line = page.text(".kavel-postfight-status");
      assert.match(line, status);
      assert.doesNotMatch(line, /ya quedó guardado/);
      assert.match(page.text("#kavel-storage-alert"), /Sin guardar: .*kavel_progreso_llaves/);
      // Kept: the page reads this fight as won (the next fight is chosen from it); not kept: nothing claims it.
      assert.deepEqual(plain(page.window.kavelGetProgress()), what === "the backend keeps it" ? { [KEY]: { match_1: "a2" } } : {});
      page.close();
    });
  }
});

test("the store takes the kept bracket results into their tournament once it can store them", async () => {
  const inbox = [{ id: "\n" + KEY + "\nmatch_final", payload: { tournamentId: "", keyLlave: KEY, matchId: "match_final", winnerId: "a2" } }];
  const b = backend(FREE);
  b.shell.commands.kavel_tournament_inbox = (a) => (a.kind === "bracket_result" ? inbox : []);
  b.shell.commands.kavel_take_tournament_inbox = (a) => { a.ids.forEach((id) => inbox.splice(inbox.findIndex((e) => e.id === id), 1)); return { ok: true }; };
  let allow;
  const full = await combat(FREE, { backend: b, beforeScripts: (w) => { allow = refuseProgress(w); } });
  await full.tick(20);
  const S = full.window.KavelTournamentStore;
  assert.equal(inbox.length, 1, "still full: the backend keeps it");
  assert.deepEqual(plain(S.getProgressForTournament("")), { [KEY]: { match_final: "a2" } }, "and the page reads it with the progress");
  allow();
  await S.takeBracketResults();
  assert.deepEqual(inbox, []);
  assert.deepEqual(JSON.parse(full.window.localStorage.getItem("kavel_progreso_llaves")), { [KEY]: { match_final: "a2" } });
  full.close();
});

test("IR A LA LLAVE opens the fight's tournament", async () => {
  const first = await combat(BRACKET);
  const S = first.window.KavelTournamentStore;
  const fights = S.getActiveId();
  S.createTournament("OTRO TORNEO");
  const local = {};
  for (let i = 0; i < first.window.localStorage.length; i++) local[first.window.localStorage.key(i)] = first.window.localStorage.getItem(first.window.localStorage.key(i));
  first.close();
  for (const [what, record, active] of [["another tournament's fight", { ...BRACKET, tournamentId: fights }, fights], ["an unknown tournament", { ...BRACKET, tournamentId: "torneo_x" }, null]]) {
    const page = await combat(record, { local });
    const before = page.window.KavelTournamentStore.getActiveId();
    assert.notEqual(before, fights);
    page.window.volverALaLlave();
    await page.tick(400);
    assert.ok(page.navigations.some((n) => /torneo\.html/.test(n.url || n)), what);
    assert.equal(page.window.KavelTournamentStore.getActiveId(), active || before, what);
    page.close();
  }
});
