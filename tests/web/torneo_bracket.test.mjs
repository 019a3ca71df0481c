import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { plain, click } from "./lib/page_loader.mjs";
import { loadTorneo, json, roll, athlete, KEY } from "./torneo_fixture.mjs";

const FILTERS = { kavel_config: json({}) };
async function bracketPage(athletes, progress = {}, config = {}) {
  const page = await loadTorneo({ local: { ...FILTERS, kavel_atletas: json(athletes), kavel_progreso_llaves: json(progress), kavel_config: json(config) } });
  const w = page.window;
  page.document.getElementById("filtro-cinturon").value = "Negro (Danes)";
  page.document.getElementById("filtro-peso").value = "SENIOR F -46 Kg";
  w.renderizarLlaveAutomatica();
  return page;
}
// "id: red-blue>winner" of every match, round by round.
function layout(model) {
  return model.rounds.map((r) => r.matches.map((m) => `${m.id}:${m.rojo.atleta ? m.rojo.atleta.id.replace("atleta_", "") : "-"}-${m.azul.atleta ? m.azul.atleta.id.replace("atleta_", "") : "-"}>${m.ganador ? m.ganador.id.replace("atleta_", "") : ""}`).join(" "));
}

test("bracket builder edge cases", async () => {
  const page = await loadTorneo();
  const build = page.window.kavelBuildTournamentBracket;
  const cases = [
    { what: "3 with auto: the first of the roll has the bye", n: 3, opts: { tamano: "auto" }, slots: 4,
      layout: ["match_1:1-->1 match_2:2-3>", "match_final:1-->"] },
    { what: "5 in 8: byes in round 1 only", n: 5, opts: { tamano: "8" }, slots: 8,
      layout: ["r1_m1:1-->1 r1_m2:4-5> r1_m3:2-->2 r1_m4:3-->3", "r2_m1:1--> r2_m2:2-3>", "match_final:--->"] },
    { what: "a stale stored winner is ignored", n: 3, progress: { match_2: "atleta_9", match_1: "atleta_2" }, opts: {}, slots: 4,
      layout: ["match_1:1-->1 match_2:2-3>", "match_final:1-->"] },
    { what: "a stored winner counts", n: 3, progress: { match_2: "atleta_3", match_final: "atleta_3" }, opts: {}, slots: 4,
      layout: ["match_1:1-->1 match_2:2-3>3", "match_final:1-3>3"], champion: "atleta_3" },
    { what: "kept places: a newcomer waits, a removed athlete leaves an empty place", n: 5, progress: { match_2: "atleta_3" },
      opts: { layout: { slots: 4, ids: ["atleta_1", "atleta_9", "atleta_2", "atleta_3"] } }, slots: 4,
      layout: ["match_1:1-->1 match_2:2-3>3", "match_final:1-3>"], unplaced: ["atleta_4", "atleta_5"] },
    { what: "fixed size below the count", n: 5, opts: { tamano: "4" }, slots: 8 },
    { what: "2 stored", n: 2, opts: { tamano: "2" }, slots: 2, layout: ["match_final:1-2>"] },
    { what: "one athlete", n: 1, opts: {}, slots: 2, layout: ["match_final:1-->1"], champion: "atleta_1" },
    { what: "40 give 64", n: 40, opts: {}, slots: 64 },
    { what: "a cap leaves the rest out", n: 40, opts: { cap: 32 }, slots: 32, overflow: 8 },
    { what: "no automatic advance", n: 3, opts: { autoAdvance: false }, slots: 4, layout: ["match_1:1--> match_2:2-3>", "match_final:--->"] },
  ];
  for (const c of cases) {
    const model = build(roll(c.n), c.progress || {}, c.opts);
    assert.equal(model.slots, c.slots, c.what);
    if (c.layout) assert.deepEqual(plain(layout(model)), c.layout, c.what);
    if (c.champion) assert.equal(model.champion.id, c.champion, c.what);
    if (c.overflow) assert.equal(model.overflow, c.overflow, c.what);
    if (c.unplaced) assert.deepEqual(plain(model.unplaced.map((a) => a.id)), c.unplaced, c.what);
  }
  // ids and round labels for 2 to 32 positions
  const labels = {
    2: [["FINAL", "match_final"]],
    4: [["SEMIFINALES", "match_1,match_2"], ["FINAL", "match_final"]],
    8: [["CUARTOS", "r1_m1,r1_m2,r1_m3,r1_m4"], ["SEMIFINALES", "r2_m1,r2_m2"], ["FINAL", "match_final"]],
    16: [["OCTAVOS", 8], ["CUARTOS", 4], ["SEMIFINALES", 2], ["FINAL", 1]],
    32: [["16AVOS", 16], ["OCTAVOS", 8], ["CUARTOS", 4], ["SEMIFINALES", 2], ["FINAL", 1]],
  };
  for (const [slots, rounds] of Object.entries(labels)) {
    const model = build(roll(Number(slots)), {}, { tamano: String(slots) });
    assert.deepEqual(plain(model.rounds.map((r) => r.label)), rounds.map((r) => r[0]), `labels ${slots}`);
    rounds.forEach(([, ids], i) => {
      const got = model.rounds[i].matches.map((m) => m.id);
      if (typeof ids === "number") assert.equal(got.length, ids);
      else assert.equal(got.join(","), ids, `ids ${slots}`);
    });
    assert.equal(model.rounds.at(-1).matches[0].label, `R${model.rounds.length} - M1`);
  }
  assert.equal(page.window.KavelBracketModel.roundLabel(1, 7), "RONDA 1");
  assert.equal(build(roll(64), {}, {}).rounds[1].matches[0].id, "r2_m1");
  page.close();
});

test("one builder: the size taken from the record or a cap gives the same ids and pairs", async () => {
  const page = await loadTorneo();
  const { build } = page.window.KavelBracketModel;
  for (const n of [2, 3, 5, 9, 17]) {
    const athletes = roll(n);
    const progress = { [n > 4 ? "r1_m1" : "match_1"]: "atleta_2" };
    const drawn = build(athletes, progress, { tamano: "auto" });
    const fromRecord = build(athletes, progress, { slots: drawn.slots });
    const capped = build(athletes, progress, { tamano: "auto", cap: 256 });
    assert.deepEqual(plain(layout(fromRecord)), plain(layout(drawn)), `record ${n}`);
    assert.deepEqual(plain(layout(capped)), plain(layout(drawn)), `cap ${n}`);
  }
  page.close();
});

test("drawing: buttons, texts as text, counter and excluded athletes", async () => {
  const athletes = [athlete(1, { nombre: "<img src=x onerror=alert(1)>" }), athlete(2, { pesajeEstado: "PENDIENTE_PESAJE" }), athlete(3),
    athlete(4, { participacionEstado: "BAJA_PESAJE", pesajeEstado: "NO_DIO_PESO" })];
  const page = await bracketPage(athletes);
  assert.equal(page.$$("#contenedor-llave img").length, 0);
  assert.equal(page.$(".nodo-match .nombre-llave").textContent, "<img src=x onerror=alert(1)>");
  assert.equal(page.text("#contador-inscriptos"), "Atletas: 3 activos · 1 baja por pesaje");
  assert.deepEqual(page.$$(".btn-lanzar-match").map((b) => b.textContent), ["PASA DIRECTO", "PESAJE PENDIENTE", "ESPERANDO RIVAL"]);
  assert.ok(page.$(".nodo-match").classList.contains("nodo-ronda-base"));
  assert.ok(page.$(".nodo-final"));
  assert.ok(page.$("#contenedor-llave").classList.contains("llave-size-4"));
  click(page, ".nodo-match[data-match-id=match_2] .btn-lanzar-match");
  await page.tick(30);
  assert.match(page.text("#kavel-dialog-root"), /COMPETIDOR NO HABILITADO.*ATLETA 2: PESAJE PENDIENTE · ASISTENCIA: ● PRESENTE · 45.5 kg · SENIOR F -46 Kg/);
  page.close();

  const none = await bracketPage([athlete(1, { estadoEvento: "AUSENTE" })]);
  assert.equal(none.text("#contenedor-llave"), "NO HAY COMPETIDORES HABILITADOS EN ESTA CATEGORÍA.");
  none.close();
});

test("drop, undo and their cascades", async () => {
  const page = await bracketPage(roll(4), { [KEY]: { match_1: "atleta_1" } });
  const w = page.window;
  const progress = () => plain(w.PROGRESO_LLAVES[KEY] || {});
  // Drop red of the undecided match_2: blue is stored as its winner.
  w.abrirModalBorrarMatch(KEY, "match_2", "atleta_3", "atleta_4");
  assert.match(page.text("#modal-borrar-match"), /BAJA ROJO · ATLETA 3 · CLUB 3/);
  page.$("#drop-reason-select").value = "DESISTE";
  page.$("#drop-reason-select").dispatchEvent(new w.Event("change"));
  await w.ejecutarBorradoMatch();
  assert.deepEqual(progress(), { match_1: "atleta_1", match_2: "atleta_4" });
  assert.deepEqual(plain(w.kavelGetAthleteById("atleta_3").bracketDrops[KEY]).reason, "DESISTE");
  assert.match(page.text(".nodo-r1:nth-child(2)"), /ATLETA 3DESISTIÓ/);
  w.PROGRESO_LLAVES[KEY].match_final = "atleta_4";
  w.kavelSaveProgresoLlaves();
  // Undoing match_2 brings atleta 3 back and takes the final with it.
  assert.equal(await w.revertirResultadoMatch(KEY, "match_2"), true);
  assert.deepEqual(progress(), { match_1: "atleta_1" });
  assert.equal(w.kavelGetAthleteById("atleta_3").bracketDrops, undefined);
  assert.equal(await w.revertirResultadoMatch(KEY, "match_2"), false, "nothing stored: nothing to undo");
  // Name correction, upper case, drawn as text.
  w.abrirModalEdicion(KEY, "match_1", "atleta_1", "atleta_2");
  page.$("#edit-nombre-rojo").value = "ana <b>uno</b>";
  page.$("#edit-club-azul").value = "club nuevo";
  click(page, "#btn-guardar-edicion");
  assert.equal(w.kavelGetAthleteById("atleta_1").nombre, "ANA <B>UNO</B>");
  assert.equal(w.kavelGetAthleteById("atleta_2").club, "CLUB NUEVO");
  assert.equal(page.text(".nodo-match[data-match-id=match_1] .b-rojo .nombre-llave"), "ANA <B>UNO</B>");
  // The store holds what the page saved.
  assert.deepEqual(plain(w.KavelTournamentStore.getProgressForTournament(""))[KEY], { match_1: "atleta_1" });
  page.close();

  // Undoing a first-round result deletes the later results round by round, and no others.
  const p8 = { r1_m1: "atleta_1", r1_m2: "atleta_3", r1_m3: "atleta_5", r1_m4: "atleta_7", r2_m1: "atleta_3", r2_m2: "atleta_5", match_final: "atleta_3" };
  const big = await bracketPage(roll(8), { [KEY]: p8 });
  big.window.revertirResultadoMatch(KEY, "r1_m2");
  assert.deepEqual(plain(big.window.PROGRESO_LLAVES[KEY]), { r1_m1: "atleta_1", r1_m3: "atleta_5", r1_m4: "atleta_7", r2_m2: "atleta_5" });
  big.close();
});

test("remove both drops that match's results and keeps the others; reset and purge", async () => {
  const SEED = { bracketPlacement: "seed" };
  const eight = await bracketPage(roll(8), { [KEY]: { r1_m1: "atleta_1", r1_m2: "atleta_4", r2_m1: "atleta_1", r1_m3: "atleta_2" } }, SEED);
  const e = eight.window;
  e.abrirModalBorrarMatch(KEY, "r1_m2", "atleta_4", "atleta_5");
  e.kavelSeleccionarModoBajaMatch("REMOVE_BOTH");
  assert.equal(eight.$(".drop-reason").style.display, "none");
  const removed = e.ejecutarBorradoMatch();
  await eight.tick(30);
  assert.match(eight.text("#kavel-dialog-root"), /ATLETA 4 y ATLETA 5.*los demás resultados de la llave .* se conservan/);
  click(eight, "#kavel-dialog-root .kd-ok");
  assert.equal(await removed, true);
  assert.equal(e.DB_ATLETAS.length, 6);
  assert.deepEqual(plain(e.PROGRESO_LLAVES[KEY]), { r1_m1: "atleta_1", r1_m3: "atleta_2" }, "the fed semifinal goes, the other results stay");
  assert.equal(eight.text(".nodo-match[data-match-id=r1_m1] .ganador-rojo .nombre-llave"), "ATLETA 1", "places kept");
  assert.equal(eight.text(".nodo-match[data-match-id=r1_m3] .ganador-rojo .nombre-llave"), "ATLETA 2");
  eight.close();

  // With no result left the places are laid out afresh.
  const page = await bracketPage(roll(4), { [KEY]: { match_1: "atleta_1" } }, SEED);
  const w = page.window;
  w.abrirModalBorrarMatch(KEY, "match_1", "atleta_1", "atleta_4");
  w.kavelSeleccionarModoBajaMatch("REMOVE_BOTH");
  const done = w.ejecutarBorradoMatch();
  await page.tick(30);
  click(page, "#kavel-dialog-root .kd-ok");
  assert.equal(await done, true);
  assert.deepEqual(plain(w.DB_ATLETAS.map((a) => a.id)), ["atleta_2", "atleta_3"]);
  assert.equal(w.PROGRESO_LLAVES[KEY], undefined);
  assert.equal(w.CONFIG_HUD.bracketLayouts[KEY], undefined);
  assert.deepEqual(page.$$(".nodo-match").map((n) => n.getAttribute("data-match-id")), ["match_final"]);
  w.DB_ATLETAS = roll(5);
  w.kavelSaveAtletas();

  w.PROGRESO_LLAVES[KEY] = { match_1: "atleta_3" };
  w.kavelSetAthleteDropInfo("atleta_5", KEY, "otro", { matchId: "match_2" });
  assert.equal(await w.resetearLlaveActual(), true);
  assert.equal(w.PROGRESO_LLAVES[KEY], undefined);
  assert.equal(w.kavelGetAthleteById("atleta_5").bracketDrops, undefined);
  assert.equal(await w.resetearLlaveActual(), false);

  w.abrirModalBorrado();
  click(page, "#btn-reset-absoluto");
  assert.deepEqual(plain(w.DB_ATLETAS), []);
  for (const k of ["kavel_atletas", "orlem_base_atletas", "kavel_progreso_llaves", "orlem_progreso_llaves"]) assert.equal(w.localStorage.getItem(k), null);
  assert.notEqual(w.localStorage.getItem("kavel_config"), null, "configuration stays");
  await page.tick(2100);
  assert.deepEqual(plain(w.KavelTournamentStore.getActiveTournament().workspace.atletas), [], "the sync empties the tournament");
  page.close();
});

test("size change refused with results; seeding keeps or clears results", async () => {
  const page = await bracketPage(roll(4), { [KEY]: { match_1: "atleta_1" } });
  const w = page.window;
  const size = page.$("#tamano-llave");
  size.value = "8";
  size.dispatchEvent(new w.Event("change"));
  await page.tick(30);
  assert.equal(size.value, "auto");
  assert.match(page.text("#kavel-dialog-root"), /La llave ya tiene resultados\. Reiniciá esta categoría/);
  click(page, "#kavel-dialog-root .kd-ok");
  w.resetearLlaveActual();
  size.value = "8";
  size.dispatchEvent(new w.Event("change"));
  assert.equal(w.CONFIG_HUD.bracketSizes[KEY], "8");
  assert.equal(page.$$(".nodo-r1").length, 4);

  w.PROGRESO_LLAVES[KEY] = { r1_m1: "atleta_1" };
  w.abrirModalOrdenar();
  assert.equal(page.text("#btn-ordenar"), "EDITANDO ORDEN");
  assert.equal(page.$$(".seed-pair").length, 4, "4 athletes in 8 places: every pair has a bye");
  assert.equal(page.text(".seed-pair"), "CRUCE 1HONG#1ATLETA 1CLUB 1CHONGPASA DIRECTO");
  w.guardarOrdenAtletas();
  assert.deepEqual(plain(w.PROGRESO_LLAVES[KEY]), { r1_m1: "atleta_1" }, "applying without a move keeps results");
  w.abrirModalOrdenar();
  w.moverAtletaOrden(0, 1);
  w.kavelColocarEnOrden(3, 0, false);
  w.guardarOrdenAtletas();
  assert.deepEqual(plain(w.DB_ATLETAS.map((a) => a.id)), ["atleta_4", "atleta_2", "atleta_1", "atleta_3"]);
  assert.equal(w.PROGRESO_LLAVES[KEY], undefined);
  assert.equal(page.text("#btn-ordenar"), "REORDENAR CRUCES");
  page.close();
});

test("launch into the setup page", async () => {
  const page = await bracketPage([athlete(1, { pais: "KR" }), athlete(2, { pais: "zz" }), athlete(3)], {}, { tiempoRound: 90, bracketSizes: {} });
  const w = page.window;
  // A missing athlete is reported before any fitness check.
  w.lanzarConsolaPelea("match_1", { id: "atleta_1" }, { id: "atleta_9" }, KEY, "semifinal");
  await page.tick(30);
  assert.equal(page.text("#kavel-dialog-root .kd-text"), "Este combate todavia no tiene dos competidores listos.");
  click(page, "#kavel-dialog-root .kd-ok");
  const record = w.lanzarConsolaPelea("match_1", { id: "atleta_1" }, { id: "atleta_2" }, KEY, "semifinal");
  assert.match(page.navigations.at(-1).url, /\/setup\.html\?modo=llave&matchId=match_1&t=\d+$/);
  const session = JSON.parse(w.sessionStorage.getItem("kavel_active_match_rules"));
  for (const k of ["kavel_last_bracket_match", "kavel_match_actual", "kavel_torneo_match_actual", "kavel_bracket_fight_payload"]) {
    assert.equal(JSON.parse(w.localStorage.getItem(k)).bracketLaunchToken, session.bracketLaunchToken, k);
  }
  assert.equal(w.sessionStorage.getItem("kavel_modo_setup"), "llave");
  assert.deepEqual(JSON.parse(w.sessionStorage.getItem("orlem_active_match_rules")), session);
  assert.equal(session.categoria, "NEGRO (DANES) | SENIOR F -46 KG - SEMIFINAL 1");
  assert.deepEqual([session.paisRojo, session.paisAzul, session.idRojo, session.idAzul], ["kr", "", "atleta_1", "atleta_2"]);
  assert.deepEqual([session.tiempoRound, session.competitionStage, session.ageDivision, session.bracketSlots], [90, "semifinal", "senior", 4]);
  assert.equal(session.tournamentId, w.KavelTournamentStore.getActiveId());
  assert.equal(session.fromBracket, true);
  assert.equal(session.kavelVersion, "1.4.1");
  assert.match(session.bracketLaunchToken, /^\d+-[0-9a-z]{6}$/);
  assert.equal(record.matchId, "match_1");
  assert.equal(w.idToCategoryLabel("match_final"), "NEGRO (DANES) | SENIOR F -46 KG - GRAN FINAL");
  assert.equal(w.idToCategoryLabel("x"), "NEGRO (DANES) | SENIOR F -46 KG - X");
  page.close();
});

test("category finder and the category wizard", async () => {
  const athletes = [...roll(3), athlete(4, { peso: "SENIOR M -54 Kg", sexo: "M" }), athlete(5, { peso: "SENIOR M 54-58 Kg", sexo: "M", pesajeEstado: "NO_DIO_PESO" }),
    athlete(6, { peso: "SENIOR M 54-58 Kg", sexo: "M" }), athlete(7, { peso: "SENIOR M 54-58 Kg", sexo: "M" })];
  const page = await bracketPage(athletes, { [KEY]: { match_1: "atleta_1" } });
  const w = page.window;
  assert.match(page.text("#categorias-activas-bar"), /LLAVE ACTUALNegro \(Danes\) \| SENIOR F -46 Kg3 categorías1 listas1 con 1 atleta/);
  w.abrirModalCategorias();
  const rows = () => page.$$("#finder-lista .finder-row").map((r) => r.textContent);
  assert.deepEqual(rows(), [
    "Negro (Danes) | SENIOR M 54-58 Kg2 atl.Lista1 baja(s) por pesaje · llave recalculadaABRIR",
    "Negro (Danes) | SENIOR F -46 Kg3 atl.En cursoLista para abrirABRIR",
    "Negro (Danes) | SENIOR M -54 Kg1 atl.Falta rivalSe puede dejar esperando rivalABRIR",
  ]);
  page.$("#finder-dos").checked = true;
  page.$("#finder-dos").dispatchEvent(new w.Event("change"));
  page.$("#finder-texto").value = "senior m";
  page.$("#finder-texto").dispatchEvent(new w.Event("input"));
  assert.equal(rows().length, 1);
  page.$("#finder-estado").value = "Finalizada";
  page.$("#finder-estado").dispatchEvent(new w.Event("change"));
  assert.equal(page.text("#finder-lista"), "No hay llaves que coincidan con el filtro.");
  page.$("#finder-estado").value = "";
  page.$("#finder-estado").dispatchEvent(new w.Event("change"));
  click(page, "#finder-lista .finder-open");
  assert.equal(page.$("#modal-categorias"), null);
  assert.equal(w.filtroPesoActual, "SENIOR M 54-58 Kg");
  assert.equal(page.text("#kavel-llave-actual"), "LLAVE ACTUALSENIOR M 54-58 KgNegro (Danes)2 atletas activos · 1 baja por pesaje");

  // Wizard: category, branch, division.
  assert.equal(page.$("#filtro-peso").style.display, "none");
  assert.match(page.text("#btn-wizard-categoria"), /^SENIOR M 54-58 KgWT 2026 · Adultos · Senior · 8 divisiones · Masculino$/);
  click(page, "#btn-wizard-categoria");
  assert.match(page.text("#modal-wizard-categoria"), /PASO 1 DE 3.*TODAS LAS CATEGORÍAS.*CATEGORÍAS PRINCIPALES.*PERFILES ALTERNATIVOS/);
  click(page, [...page.$$(".wizard-option")].find((b) => b.textContent === "ADULTOS · SENIOR"));
  assert.match(page.text("#modal-wizard-categoria"), /PASO 2 DE 3/);
  click(page, [...page.$$(".wizard-option")].find((b) => b.textContent === "FEMENINA"));
  assert.equal(page.$$(".wizard-option").length, 8);
  click(page, [...page.$$(".wizard-option")].find((b) => b.textContent === "SENIOR F -46 Kg"));
  assert.equal(page.$("#modal-wizard-categoria"), null);
  assert.equal(w.filtroPesoActual, "SENIOR F -46 Kg");
  assert.equal(page.$$(".nodo-r1").length, 2);
  click(page, "#btn-wizard-categoria");
  click(page, [...page.$$(".wizard-option")].find((b) => b.textContent === "ADULTOS · MASTER"));
  assert.match(page.text("#modal-wizard-categoria"), /PASO 3 DE 3/, "a single-sex entry skips the branch");
  page.close();
});

// The command's first rounds, written by the C++ test of the bracket command.
const COMMAND_TABLE = JSON.parse(fs.readFileSync(new URL("../support/bracket_first_rounds.json", import.meta.url), "utf8"));
// Bouts each athlete fights before the final when every fight is fought: a place meets the
// other half of its block unless that half is empty.
function roads(model) {
  const ids = model.layout.ids;
  const out = {};
  ids.forEach((id, i) => {
    if (!id) return;
    let bouts = 0;
    for (let size = 1; size < ids.length / 2; size *= 2) {
      const start = Math.floor(i / size) % 2 === 0 ? Math.floor(i / size) * size + size : Math.floor(i / size) * size - size;
      if (ids.slice(start, start + size).some(Boolean)) bouts++;
    }
    out[id] = bouts;
  });
  return Object.values(out);
}

test("the pages place as the command for 2 to 33 athletes: byes in round 1 only, roads within one bout", async () => {
  const page = await loadTorneo();
  const { build } = page.window.KavelBracketModel;
  assert.deepEqual(Object.keys(COMMAND_TABLE).map(Number), Array.from({ length: 32 }, (_, i) => i + 2));
  for (const [n, bouts] of Object.entries(COMMAND_TABLE)) {
    const model = build(roll(Number(n)), {}, { tamano: "auto", layout: null });
    const pairs = model.rounds[0].matches.map((m) => [m.rojo.atleta ? m.rojo.atleta.id : null, m.azul.atleta ? m.azul.atleta.id : null]);
    assert.deepEqual(plain(pairs), bouts, `${n}: the command's pairs`);
    // Every fight fought by its red athlete: no match after round 1 waits on an empty place.
    const progress = {};
    let filled = build(roll(Number(n)), progress, { tamano: "auto", layout: null });
    for (let r = 0; r < filled.rounds.length; r++) {
      for (const m of filled.rounds[r].matches) if (m.listoParaPelear) progress[m.id] = m.rojo.atleta.id;
      filled = build(roll(Number(n)), progress, { tamano: "auto", layout: null });
    }
    filled.rounds.slice(1).forEach((round) => round.matches.forEach((m) => {
      assert.ok(m.rojo.atleta && m.azul.atleta, `${n}: ${m.id} has both athletes`);
    }));
    assert.ok(filled.champion, `${n}: a champion`);
    for (const tamano of ["auto", "16", "32"]) {
      const r = roads(build(roll(Number(n)), {}, { tamano, layout: null }));
      assert.equal(r.length, Number(n));
      assert.ok(Math.max(...r) - Math.min(...r) <= 1, `${n} in ${tamano}: roads ${r}`);
    }
  }
  page.close();
});

test("undo follows through a match without a result; roll-order results keep their places", async () => {
  // Results stored on roll-order places (6 athletes in 8): r2_m2 was passed with no fight.
  const p = { r1_m1: "atleta_1", r1_m2: "atleta_3", r1_m3: "atleta_5", r2_m1: "atleta_1", match_final: "atleta_5" };
  const page = await bracketPage(roll(6), { [KEY]: p });
  const w = page.window;
  assert.equal(page.text(".nodo-match[data-match-id=r2_m2] .btn-lanzar-match"), "PASA DIRECTO");
  assert.equal(page.text(".nodo-match[data-match-id=match_final] .btn-lanzar-match"), "COMBATE CERRADO");
  // RESULTADOS lists the fought bouts only.
  w.KavelV15SetTournamentTab("results");
  await page.tick(60);
  assert.equal(page.window.kavelAthleteListPending(), false, "the list is drawn whole");
  assert.deepEqual(page.$$("#kavel-v15-results-list .kavel-v15-fight-label").map((n) => n.textContent), ["R1 - M1", "R1 - M2", "R1 - M3", "R2 - M1", "FINAL"]);
  assert.equal(await w.revertirResultadoMatch(KEY, "r1_m3"), true);
  assert.deepEqual(plain(w.PROGRESO_LLAVES[KEY]), { r1_m1: "atleta_1", r1_m2: "atleta_3", r2_m1: "atleta_1" });
  w.PROGRESO_LLAVES[KEY].r1_m3 = "atleta_5";
  w.renderizarLlaveAutomatica();
  assert.equal(page.text(".nodo-match[data-match-id=match_final] .btn-lanzar-match"), "FIGHT MATCH", "the final is fought again");
  // A newcomer waits outside the kept places, and is told.
  w.DB_ATLETAS.push(athlete(7));
  w.renderizarLlaveAutomatica();
  assert.match(page.text(".llave-aviso-sin-lugar"), /^1 competidor inscripto después de los primeros resultados no tiene lugar en la llave/);
  assert.equal(page.text(".nodo-match[data-match-id=r1_m3] .b-azul .nombre-llave"), "ATLETA 6");
  // The editor shows the kept places while the order is unchanged, the newcomer outside them.
  w.abrirModalOrdenar();
  assert.deepEqual(editorPairs(page), ["1:ATLETA 1/ATLETA 2", "2:ATLETA 3/ATLETA 4", "3:ATLETA 5/ATLETA 6"]);
  assert.equal(page.text(".seed-fuera-llave"), "FUERA DE LA LLAVE—ATLETA 7CLUB 7");
  w.cerrarModalOrdenar();
  // A reset releases the places: the seed order lays out the seven.
  w.resetearLlaveActual();
  assert.equal(w.CONFIG_HUD.bracketLayouts[KEY], undefined);
  assert.equal(page.$(".llave-aviso-sin-lugar"), null);
  assert.equal(page.text(".nodo-match[data-match-id=r1_m1] .btn-lanzar-match"), "PASA DIRECTO");
  // A launch keeps the places and hands them to the combat page.
  const record = w.lanzarConsolaPelea("r1_m2", { id: "atleta_4" }, { id: "atleta_5" }, KEY, "quarterfinal");
  assert.deepEqual(plain(Object.keys(record.bracketLayouts)), [KEY]);
  assert.deepEqual(plain(record.bracketLayouts[KEY].ids), ["atleta_1", null, "atleta_4", "atleta_5", "atleta_2", "atleta_7", "atleta_3", "atleta_6"]);
  page.close();
});

// The editor's pairs as "number:red/blue" with bye for an empty place; the drawn bracket's round 1 alike.
function editorPairs(page) {
  return page.$$(".seed-pair[data-match-index]").map((p) => `${p.getAttribute("data-match-index")}:` +
    [...p.children].slice(1).map((c) => (c.classList.contains("seed-bye") ? "bye" : c.querySelector(".seed-name").textContent)).join("/"));
}
function builderPairs(w) {
  return plain(w.kavelModeloLlaveActual().rounds[0].matches).filter((m) => m.rojo.atleta || m.azul.atleta)
    .map((m) => `${m.matchIndex}:${m.rojo.atleta ? m.rojo.atleta.nombre : "bye"}/${m.azul.atleta ? m.azul.atleta.nombre : "bye"}`);
}

test("seeding editor shows the bracket's round-1 pairs and a reorder gives the pairs shown", async () => {
  const cases = [
    { n: 4, tip: "ARRASTRÁ Y SOLTÁ · SEED #1 VS #4 · SEED #2 VS #3", first: ["1:ATLETA 1/ATLETA 4", "2:ATLETA 2/ATLETA 3"] },
    { n: 5, tip: "ARRASTRÁ Y SOLTÁ · SEED #1 PASA DIRECTO · SEED #2 PASA DIRECTO · Y ASÍ SUCESIVAMENTE",
      first: ["1:ATLETA 1/bye", "2:ATLETA 4/ATLETA 5", "3:ATLETA 2/bye", "4:ATLETA 3/bye"] },
    { n: 8, tip: "ARRASTRÁ Y SOLTÁ · SEED #1 VS #8 · SEED #2 VS #7 · Y ASÍ SUCESIVAMENTE" },
    { n: 11 },
    { n: 6, absent: 2, out: "FUERA DE LA LLAVE—ATLETA 2CLUB 2", first: ["1:ATLETA 1/bye", "2:ATLETA 5/ATLETA 6", "3:ATLETA 3/bye", "4:ATLETA 4/bye"] },
  ];
  for (const c of cases) {
    const athletes = roll(c.n).map((a, i) => (i + 1 === c.absent ? { ...a, estadoEvento: "AUSENTE" } : a));
    const page = await bracketPage(athletes);
    const w = page.window;
    const drawn = builderPairs(w);
    w.abrirModalOrdenar();
    assert.deepEqual(editorPairs(page), drawn, `${c.n}: the editor shows the drawn pairs`);
    if (c.first) assert.deepEqual(editorPairs(page), c.first, `${c.n}: seed order`);
    if (c.tip) assert.equal(page.text(".seed-tip"), c.tip, `${c.n}: tip`);
    assert.equal(page.text(".seed-fuera-llave"), c.out || "", `${c.n}: left out`);
    // Seeds 1 and 2 swapped, then the last of the roll dragged before the first.
    w.moverAtletaOrden(0, 1);
    w.kavelColocarEnOrden(c.n - 1, 0, false);
    const shown = editorPairs(page);
    assert.notDeepEqual(shown, drawn, `${c.n}: the reorder moved the pairs`);
    w.guardarOrdenAtletas();
    assert.deepEqual(builderPairs(w), shown, `${c.n}: applying places the pairs shown`);
    page.close();
  }
});

test("a withdrawal never rewrites rounds already fought", async () => {
  // Nine in sixteen: atleta 1 has a bye in r1_m1, wins the quarter-final and the semi-final and loses the final.
  const fought = { r1_m2: "atleta_8", r2_m1: "atleta_1", r2_m2: "atleta_4", r3_m1: "atleta_1", r2_m3: "atleta_2", r2_m4: "atleta_3", r3_m2: "atleta_2", match_final: "atleta_2" };
  const page = await bracketPage(roll(9), { [KEY]: fought }, { bracketPlacement: "seed" });
  const w = page.window;
  const dropChoice = () => page.$('#modal-borrar-match .drop-choice[data-mode="DROP_RED"]');
  const cases = [
    ["r1_m1", "atleta_1", "a bye whose athlete fought on to the final"],
    ["r1_m3", "atleta_4", "a bye whose athlete won the next round"],
    ["r1_m4", "atleta_5", "a bye whose athlete lost the next round"],
  ];
  for (const [id, red, what] of cases) {
    w.abrirModalBorrarMatch(KEY, id, red, null);
    assert.equal(dropChoice().disabled, true, what);
    assert.match(dropChoice().textContent, /YA COMPITIÓ EN RONDAS SIGUIENTES/, what);
    assert.equal(w.matchABorrar.mode, "REMOVE_BOTH", `${what}: no drop chosen by default`);
    w.cerrarModalBorrarMatch();
  }
  assert.ok(!page.$(".nodo-match[data-match-id=r1_m2] .btn-drop-match"), "a fought match offers its undo instead");
  assert.equal(page.text(".podio-campeon .campeon-nombre"), "ATLETA 2");
  // Forced anyway (a stale dialog): refused, nothing changes.
  w.abrirModalBorrarMatch(KEY, "r1_m1", "atleta_1", null);
  w.kavelSeleccionarModoBajaMatch("DROP_RED");
  w.matchABorrar.reason = "DESISTE";
  const refused = w.ejecutarBorradoMatch();
  await page.tick(30);
  assert.match(page.text("#kavel-dialog-root"), /ATLETA 1 ya tiene combates cargados en rondas siguientes/);
  click(page, "#kavel-dialog-root .kd-ok");
  assert.equal(await refused, false);
  assert.deepEqual(plain(w.PROGRESO_LLAVES[KEY]), fought);
  assert.equal(w.kavelGetAthleteById("atleta_1").bracketDrops, undefined);
  assert.equal(page.text(".podio-campeon .campeon-nombre"), "ATLETA 2");
  page.close();

  // Before the athlete fights on, the bye's withdrawal is offered and the next opponent passes.
  const early = await bracketPage(roll(9), { [KEY]: { r1_m2: "atleta_8" } }, { bracketPlacement: "seed" });
  click(early, ".nodo-match[data-match-id=r1_m1] .btn-drop-match");
  assert.equal(early.$('#modal-borrar-match .drop-choice[data-mode="DROP_RED"]').disabled, false);
  assert.equal(early.window.matchABorrar.mode, "DROP_RED");
  assert.equal(await early.window.ejecutarBorradoMatch(), true);
  assert.equal(early.text(".nodo-match[data-match-id=r2_m1] .btn-lanzar-match"), "PASA DIRECTO");
  assert.deepEqual(plain(early.window.PROGRESO_LLAVES[KEY]), { r1_m2: "atleta_8" });
  early.close();
});

test("the ✕ of a bye whose athlete went on to win the final is refused, and the final stays", async () => {
  // Three: atleta 1 has the bye in match_1, atleta 2 beats atleta 3, atleta 1 wins the final.
  const fought = { match_2: "atleta_2", match_final: "atleta_1" };
  const page = await bracketPage(roll(3), { [KEY]: fought }, { bracketPlacement: "seed" });
  const w = page.window;
  click(page, ".nodo-match[data-match-id=match_1] .btn-drop-match");
  const remove = page.$('#modal-borrar-match .drop-choice[data-mode="REMOVE_BOTH"]');
  assert.equal(remove.disabled, true);
  assert.match(remove.textContent, /^ELIMINAR AMBOS DEL CRUCE · YA COMPITIÓ EN RONDAS SIGUIENTES$/);
  // Confirmed anyway: refused with the withdrawal's note; nothing changes.
  w.kavelSeleccionarModoBajaMatch("REMOVE_BOTH");
  const refused = w.ejecutarBorradoMatch();
  await page.tick(30);
  assert.match(page.text("#kavel-dialog-root"), /ATLETA 1 ya tiene combates cargados en rondas siguientes: la baja no se aplica aquí\. Deshacé esos resultados primero\./);
  click(page, "#kavel-dialog-root .kd-ok");
  assert.equal(await refused, false);
  assert.deepEqual(plain(w.PROGRESO_LLAVES[KEY]), fought);
  assert.equal(w.DB_ATLETAS.length, 3);
  assert.equal(page.text(".podio-campeon .campeon-nombre"), "ATLETA 1");
  page.close();
});

test("results tab: the final by its name, a walkover listed; a nameless athlete drawn as SIN NOMBRE", async () => {
  const athletes = roll(4).map((a) => (a.id === "atleta_4" ? { ...a, nombre: "  " } : a));
  const page = await bracketPage(athletes, { [KEY]: { match_1: "atleta_1" } }, { bracketPlacement: "seed" });
  const w = page.window;
  assert.equal(page.text(".nodo-match[data-match-id=match_1] .b-azul .nombre-llave"), "SIN NOMBRE");
  w.abrirModalBorrarMatch(KEY, "match_2", "atleta_2", "atleta_3");
  assert.equal(await w.ejecutarBorradoMatch(), true);
  w.PROGRESO_LLAVES[KEY].match_final = "atleta_3";
  w.kavelSaveProgresoLlaves();
  w.renderizarLlaveAutomatica();
  w.KavelV15SetTournamentTab("results");
  await page.tick(60);
  const rows = page.$$("#kavel-v15-results-list .kavel-v15-fight").map((r) => [r.querySelector(".kavel-v15-fight-label").textContent, r.querySelector(".kavel-v15-fight-winner").textContent]);
  assert.deepEqual(rows, [["R1 - M1", "GANADOR · ATLETA 1"], ["R1 - M2", "GANADOR · ATLETA 3"], ["FINAL", "GANADOR · ATLETA 3"]]);
  page.close();
});

test("the bracket audit sends the roll's places as seeds: the command places as the page does", async () => {
  const { FakeShell } = await import("./lib/page_loader.mjs");
  const shell = new FakeShell({ commands: { kavel_generate_bracket: (args) => args } });
  const page = await loadTorneo({ shell });
  const sent = await page.window.KavelNativeTournament.audit([athlete(3), athlete(1, { seed: 7 }), athlete(2)], 0);
  assert.deepEqual(plain(sent.request.competitors.map((c) => c.seed)), [1, 7, 3]);
  page.close();
});

// A storage that refuses writes of `keys` (full); the returned function gives the room back.
function refuseWrites(w, keys) {
  const setItem = w.Storage.prototype.setItem;
  w.Storage.prototype.setItem = function (k, v) {
    if (keys.includes(k)) throw new w.DOMException("The quota has been exceeded.", "QuotaExceededError");
    return setItem.call(this, k, v);
  };
  return () => { w.Storage.prototype.setItem = setItem; };
}
// The roll and the progress as the storage holds them.
function storedBracket(w) {
  return plain({ roll: JSON.parse(w.localStorage.getItem("kavel_atletas")), progress: w.KavelTournamentStore.getProgressForTournament("") });
}

test("a withdrawal the storage refused leaves the stored bracket and the screen as they were and says so; with room it is kept", async () => {
  // The roll refused, or the roll taken and the progress refused (the roll is put back).
  for (const key of ["kavel_atletas", "kavel_progreso_llaves"]) {
    const page = await bracketPage(roll(4), { [KEY]: { match_1: "atleta_1" } });
    const w = page.window;
    const before = storedBracket(w);
    const screen = page.text("#contenedor-llave");
    const room = refuseWrites(w, [key]);
    w.abrirModalBorrarMatch(KEY, "match_2", "atleta_3", "atleta_4");
    w.matchABorrar.reason = "DESISTE";
    const refused = w.ejecutarBorradoMatch();
    await page.tick(30);
    assert.match(page.text("#kavel-dialog-root"), /LLAVE NO GUARDADANo se guardó la baja de ATLETA 3 en MATCH_2: el almacenamiento de este equipo está lleno o no responde\. La lista y la llave siguen como estaban guardadas\./, key);
    click(page, "#kavel-dialog-root .kd-ok");
    assert.equal(await refused, false, key);
    assert.deepEqual(storedBracket(w), before, `${key}: the stored roll and progress are as they were`);
    assert.deepEqual(plain(w.PROGRESO_LLAVES[KEY]), { match_1: "atleta_1" }, key);
    assert.equal(w.kavelGetAthleteById("atleta_3").bracketDrops, undefined, key);
    assert.equal(page.text("#contenedor-llave"), screen, `${key}: the bracket is drawn as stored`);
    assert.doesNotMatch(page.text("#contenedor-llave"), /DESISTIÓ/, key);
    assert.match(page.text("#kavel-storage-alert"), new RegExp(`NO quedó guardado: la baja de ATLETA 3 en MATCH_2\\..*Sin guardar: ${key}`), key);
    assert.equal(page.text("#kavel-llave-estado"), "NO quedó guardado: la baja de ATLETA 3 en MATCH_2.", key);

    // With room the same withdrawal is kept and told.
    room();
    w.abrirModalBorrarMatch(KEY, "match_2", "atleta_3", "atleta_4");
    w.matchABorrar.reason = "DESISTE";
    assert.equal(await w.ejecutarBorradoMatch(), true, key);
    const kept = storedBracket(w);
    assert.deepEqual(kept.progress[KEY], { match_1: "atleta_1", match_2: "atleta_4" }, key);
    assert.equal(kept.roll.find((a) => a.id === "atleta_3").bracketDrops[KEY].reason, "DESISTE", key);
    assert.match(page.text(".nodo-r1:nth-child(2)"), /ATLETA 3DESISTIÓ/, key);
    assert.equal(page.text("#kavel-llave-estado"), "Quedó guardado: la baja de ATLETA 3 en MATCH_2.", key);
    assert.equal(page.$("#kavel-storage-alert"), null, key);
    page.close();
  }
});

test("removing both from a match the storage refused leaves the stored bracket, its places and the screen as they were; with room it is kept", async () => {
  for (const key of ["kavel_atletas", "kavel_progreso_llaves"]) {
    const p8 = { r1_m1: "atleta_1", r1_m2: "atleta_4", r2_m1: "atleta_1", r1_m3: "atleta_2" };
    const page = await bracketPage(roll(8), { [KEY]: p8 }, { bracketPlacement: "seed" });
    const w = page.window;
    const before = storedBracket(w);
    const screen = page.text("#contenedor-llave");
    const list = () => page.$$("#v15-athlete-list [data-athlete-id]").map((r) => r.getAttribute("data-athlete-id")).sort();
    await page.tick(1300);
    const listed = list();
    const room = refuseWrites(w, [key]);
    w.abrirModalBorrarMatch(KEY, "r1_m2", "atleta_4", "atleta_5");
    w.kavelSeleccionarModoBajaMatch("REMOVE_BOTH");
    const refused = w.ejecutarBorradoMatch();
    await page.tick(30);
    click(page, "#kavel-dialog-root .kd-ok");
    await page.tick(30);
    assert.match(page.text("#kavel-dialog-root"), /LLAVE NO GUARDADANo se guardó la eliminación de ATLETA 4 y ATLETA 5 del cruce R1_M2: el almacenamiento de este equipo está lleno/, key);
    click(page, "#kavel-dialog-root .kd-ok");
    assert.equal(await refused, false, key);
    assert.deepEqual(storedBracket(w), before, `${key}: the stored roll and progress are as they were`);
    assert.equal(w.DB_ATLETAS.length, 8, key);
    assert.deepEqual(plain(w.PROGRESO_LLAVES[KEY]), p8, key);
    assert.equal(page.text("#contenedor-llave"), screen, `${key}: the bracket is drawn as stored`);
    await page.tick(1300);
    assert.deepEqual(list(), listed, `${key}: the list shows the stored roll`);
    assert.match(page.text("#kavel-storage-alert"), /NO quedó guardado: la eliminación de ATLETA 4 y ATLETA 5 del cruce R1_M2\./, key);
    assert.equal(page.text("#kavel-llave-estado"), "NO quedó guardado: la eliminación de ATLETA 4 y ATLETA 5 del cruce R1_M2.", key);

    room();
    w.abrirModalBorrarMatch(KEY, "r1_m2", "atleta_4", "atleta_5");
    w.kavelSeleccionarModoBajaMatch("REMOVE_BOTH");
    const done = w.ejecutarBorradoMatch();
    await page.tick(30);
    click(page, "#kavel-dialog-root .kd-ok");
    assert.equal(await done, true, key);
    const kept = storedBracket(w);
    assert.deepEqual(kept.progress[KEY], { r1_m1: "atleta_1", r1_m3: "atleta_2" }, key);
    assert.equal(kept.roll.length, 6, key);
    assert.equal(page.text("#kavel-llave-estado"), "Quedó guardado: la eliminación de ATLETA 4 y ATLETA 5 del cruce R1_M2.", key);
    assert.equal(page.$("#kavel-storage-alert"), null, key);
    page.close();
  }

  // The last result removed: the places are released only once the removal is kept.
  const page = await bracketPage(roll(4), { [KEY]: { match_1: "atleta_1" } }, { bracketPlacement: "seed", bracketLayouts: { [KEY]: { slots: 4, ids: ["atleta_1", "atleta_4", "atleta_2", "atleta_3"] } } });
  const w = page.window;
  const room = refuseWrites(w, ["kavel_atletas"]);
  w.abrirModalBorrarMatch(KEY, "match_1", "atleta_1", "atleta_4");
  w.kavelSeleccionarModoBajaMatch("REMOVE_BOTH");
  const refused = w.ejecutarBorradoMatch();
  await page.tick(30);
  click(page, "#kavel-dialog-root .kd-ok");
  await page.tick(30);
  click(page, "#kavel-dialog-root .kd-ok");
  assert.equal(await refused, false);
  assert.deepEqual(plain(w.CONFIG_HUD.bracketLayouts[KEY].ids), ["atleta_1", "atleta_4", "atleta_2", "atleta_3"], "the places stay");
  assert.deepEqual(plain(JSON.parse(w.localStorage.getItem("kavel_config")).bracketLayouts[KEY].ids), ["atleta_1", "atleta_4", "atleta_2", "atleta_3"]);
  room();
  page.close();
});

// The roll, the progress and the configuration as the storage holds them.
function storedAll(w) {
  return { ...storedBracket(w), config: plain(JSON.parse(w.localStorage.getItem("kavel_config"))) };
}
// What the page shows of the tournament once the list's slices are drawn.
async function drawn(page) {
  await page.tick(60);
  return ["#contenedor-llave", "#v15-athlete-list", "#kavel-attendance-panel"].map((s) => page.text(s));
}
const withDrop = () => roll(4).map((a) => (a.id === "atleta_3" ? { ...a, bracketDrops: { [KEY]: { reason: "DESISTE", matchId: "match_2" } } } : a));
const noWeight = () => roll(4).map((a) => (a.id === "atleta_2" ? { ...a, pesajeEstado: "NO_DIO_PESO", participacionEstado: "BAJA_PESAJE" } : a));
// A refused change answers false, none marked or {ok: false}.
const refusedAnswer = (r) => r === false || r === 0 || (!!r && r.ok === false);
const athleteIn = (s, id) => s.roll.find((a) => a.id === id);
const LAYOUT = { slots: 4, ids: ["atleta_1", "atleta_4", "atleta_2", "atleta_3"] };
// Each change of the tournament page: its set-up, the action (`asks`: a question answered
// yes first), what it names when refused and in whose words, and the stored result once kept.
// `touches`: the keys it writes (a refusal of another key does not stop it).
const CHANGES = [
  { name: "undo of a result", roll: withDrop(), progress: { match_1: "atleta_1", match_2: "atleta_4" }, line: true,
    act: (w) => w.revertirResultadoMatch(KEY, "match_2"), what: (w) => w.KAVEL_ACTIONS_TEXTS.undoWhat("match_2"),
    kept: (s) => { assert.deepEqual(s.progress[KEY], { match_1: "atleta_1" }); assert.equal(athleteIn(s, "atleta_3").bracketDrops, undefined); } },
  { name: "REINICIAR LLAVE", roll: withDrop(), progress: { match_1: "atleta_1", match_2: "atleta_4" }, line: true,
    act: (w) => w.resetearLlaveActual(), what: (w) => w.KAVEL_ACTIONS_TEXTS.resetWhat("Negro (Danes)", "SENIOR F -46 Kg"),
    kept: (s) => { assert.equal(s.progress[KEY], undefined); assert.equal(athleteIn(s, "atleta_3").bracketDrops, undefined); } },
  { name: "name correction", roll: roll(4), progress: { match_1: "atleta_1" }, line: true, touches: ["kavel_atletas"],
    act: (w) => {
      w.abrirModalEdicion(KEY, "match_2", "atleta_3", "atleta_4");
      w.document.getElementById("edit-nombre-rojo").value = "nueva tres";
      return w.guardarEdicionMatch();
    },
    what: (w) => w.KAVEL_ACTIONS_TEXTS.editWhat("match_2"), kept: (s) => assert.equal(athleteIn(s, "atleta_3").nombre, "NUEVA TRES") },
  { name: "ELIMINAR AMBOS with the places released", roll: roll(4), progress: { match_1: "atleta_1" }, line: true, asks: true,
    config: { bracketPlacement: "seed", bracketLayouts: { [KEY]: LAYOUT } }, touches: ["kavel_atletas", "kavel_progreso_llaves", "kavel_config"],
    act: (w) => { w.abrirModalBorrarMatch(KEY, "match_1", "atleta_1", "atleta_4"); w.kavelSeleccionarModoBajaMatch("REMOVE_BOTH"); return w.ejecutarBorradoMatch(); },
    what: (w) => w.KAVEL_ACTIONS_TEXTS.removeWhat("ATLETA 1 y ATLETA 4", "match_1"),
    kept: (s) => { assert.equal(s.roll.length, 2); assert.equal(s.progress[KEY], undefined); assert.equal(s.config.bracketLayouts[KEY], undefined); } },
  { name: "weight fit after NO DIO EL PESO", roll: noWeight(), progress: { match_1: "atleta_1" }, title: (w) => w.KavelWeighInFlow.TEXT.notSavedTitle,
    act: (w) => w.KavelWeighInFlow.approve("atleta_2", 45.5, null, false), what: (w) => w.KavelWeighInFlow.TEXT.weighWhat("ATLETA 2"),
    kept: (s) => { assert.equal(athleteIn(s, "atleta_2").pesajeEstado, "APROBADO_WT"); assert.equal(s.progress[KEY], undefined); } },
  { name: "reweigh after NO DIO EL PESO", roll: noWeight(), progress: { match_1: "atleta_1" }, title: (w) => w.KavelWeighInFlow.TEXT.notSavedTitle,
    act: (w) => w.KavelWeighInFlow.markReweigh("atleta_2", 47, null, false), what: (w) => w.KavelWeighInFlow.TEXT.reweighWhat("ATLETA 2"),
    kept: (s) => { assert.equal(athleteIn(s, "atleta_2").pesajeEstado, "PENDIENTE_REPESAJE"); assert.equal(s.progress[KEY], undefined); } },
  { name: "NO DIO EL PESO", roll: roll(4), progress: { match_1: "atleta_1" }, asks: true, title: (w) => w.KavelWeighInFlow.TEXT.notSavedTitle,
    act: (w) => w.KavelWeighInFlow.markNoWeight("atleta_2", 47.2, null, false), what: (w) => w.KavelWeighInFlow.TEXT.noWeightWhat("ATLETA 2"),
    kept: (s) => { assert.equal(athleteIn(s, "atleta_2").pesajeEstado, "NO_DIO_PESO"); assert.equal(s.progress[KEY], undefined); } },
  { name: "a phone's weight (told in the answer)", roll: roll(4, { pesajeEstado: "PENDIENTE_PESAJE" }), progress: { match_1: "atleta_1" }, answered: true, touches: ["kavel_atletas"],
    act: (w) => w.KavelWeighInFlow.recordMeasurement("atleta_2", 45.5, null, false, { source: "MOBILE_WEIGH_IN" }), what: (w) => w.KavelWeighInFlow.TEXT.weighWhat("ATLETA 2"),
    kept: (s) => assert.equal(athleteIn(s, "atleta_2").pesajeEstado, "APROBADO_WT") },
  { name: "AUSENTE", roll: roll(4), progress: { match_1: "atleta_1" }, asks: true, title: (w) => w.KavelAttendanceFlow.TEXT.notSavedTitle,
    act: (w) => w.KavelAttendanceFlow.setStatus("atleta_2", "AUSENTE"), what: (w) => w.KavelAttendanceFlow.TEXT.statusWhat("ATLETA 2", "AUSENTE"),
    kept: (s) => { assert.equal(athleteIn(s, "atleta_2").estadoEvento, "AUSENTE"); assert.equal(s.progress[KEY], undefined); } },
  { name: "back from AUSENTE as PRESENTE", roll: roll(4).map((a) => (a.id === "atleta_2" ? { ...a, estadoEvento: "AUSENTE" } : a)), progress: { match_1: "atleta_1" }, asks: true,
    title: (w) => w.KavelAttendanceFlow.TEXT.notSavedTitle,
    act: (w) => w.KavelAttendanceFlow.setStatus("atleta_2", "PRESENTE"), what: (w) => w.KavelAttendanceFlow.TEXT.statusWhat("ATLETA 2", "PRESENTE"),
    kept: (s) => { assert.equal(athleteIn(s, "atleta_2").estadoEvento, "PRESENTE"); assert.equal(s.progress[KEY], undefined); } },
  { name: "everyone unmarked PRESENTE", roll: roll(4, { estadoEvento: undefined }), progress: { match_1: "atleta_1" }, asks: true, touches: ["kavel_atletas"],
    title: (w) => w.KavelAttendanceFlow.TEXT.notSavedTitle,
    act: (w) => w.KavelAttendanceFlow.markAllPresent(), what: (w) => w.KavelAttendanceFlow.TEXT.allWhat(4),
    kept: (s) => assert.deepEqual(s.roll.map((a) => a.estadoEvento), ["PRESENTE", "PRESENTE", "PRESENTE", "PRESENTE"]) },
];

test("each change of the tournament page the storage refused leaves what is stored and drawn as it was and says so; with room it is kept", async () => {
  for (const c of CHANGES) {
    for (const key of c.touches || ["kavel_atletas", "kavel_progreso_llaves"]) {
      const label = `${c.name} · ${key}`;
      const page = await bracketPage(c.roll, { [KEY]: c.progress }, c.config);
      const w = page.window;
      const T = w.KAVEL_ACTIONS_TEXTS;
      const what = c.what(w);
      const events = [];
      for (const name of ["kavel:bracket-rebuilt-after-weighin", "kavel:bracket-rebuilt-after-attendance"]) w.addEventListener(name, () => events.push(name));
      // The action with its question answered: { answer } (the answer may wait on a dialog).
      const run = async () => {
        const answer = Promise.resolve(c.act(w));
        await page.tick(30);
        if (c.asks) { click(page, "#kavel-dialog-root .kd-ok"); await page.tick(30); }
        return { answer };
      };
      const before = storedAll(w);
      const screen = await drawn(page);
      const room = refuseWrites(w, [key]);
      const { answer } = await run();
      if (c.answered) assert.equal((await answer).message, w.KavelWeighInFlow.TEXT.notSavedText(what), label);
      else {
        const title = c.title ? c.title(w) : T.bracketNotSavedTitle;
        assert.equal(page.text("#kavel-dialog-root .kd-title"), title, label);
        assert.match(page.text("#kavel-dialog-root"), new RegExp(`No se guardó ${what.replace(/[()|]/g, "\\$&")}: el almacenamiento de este equipo está lleno o no responde\\. La lista y la llave siguen como estaban guardadas\\.`), label);
        click(page, "#kavel-dialog-root .kd-ok");
        assert.ok(refusedAnswer(await answer), label);
      }
      assert.deepEqual(storedAll(w), before, `${label}: stored as it was`);
      assert.deepEqual(await drawn(page), screen, `${label}: drawn as stored`);
      assert.ok(page.text("#kavel-storage-alert").includes(`NO quedó guardado: ${what}.`), label);
      if (c.line) assert.equal(page.text("#kavel-llave-estado"), T.bracketNotKept(what), label);
      assert.deepEqual(events, [], `${label}: no rebuild told`);

      room();
      assert.ok(!refusedAnswer(await (await run()).answer), label);
      c.kept(storedAll(w));
      assert.equal(page.$("#kavel-storage-alert"), null, label);
      assert.equal(page.$("#kavel-dialog-root .kd-title"), null, `${label}: nothing to tell`);
      if (c.line) assert.equal(page.text("#kavel-llave-estado"), T.bracketKept(what), label);
      page.close();
    }
  }
});
