import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, click, plain } from "./lib/page_loader.mjs";

async function setup(opts = {}) {
  const page = await loadPage("setup.html", { clock: true, search: "?modo=libre", ...opts });
  await page.tick(400); // saved settings at 120 ms, lock at 260 ms
  return page;
}

const val = (page, id) => page.document.getElementById(id).value;
function plusMinus(page, tipo, cambio) {
  click(page, page.$(`[data-hud-tipo="${tipo}"][data-hud-cambio="${cambio}"]`));
}

test("time and count controls stay within the engine's ranges", async () => {
  const page = await setup();
  const w = page.window;
  const cases = [
    // [group, seconds asked, seconds kept]
    ["round", 5, 10], ["round", 10, 10], ["round", 900, 600], ["round", 90, 90],
    ["descanso", 0, 5], ["descanso", 400, 300],
    ["medico", 1, 5], ["medico", 150, 120],
    ["golden", 9, 10], ["golden", 301, 300],
  ];
  for (const [group, asked, kept] of cases) {
    assert.equal(w.kavelSetupClampSeconds(group, asked), kept, `${group} ${asked}`);
  }
  for (const [group, asked, kept] of [["gj", 0, 1], ["gj", 25, 20], ["pg", -3, 1], ["pg", 150, 99], ["pg", "x", 15]]) {
    assert.equal(w.kavelSetupClampCount(group, asked, 15), kept, `${group} ${asked}`);
  }
  // seconds carry into minutes; the round never drops below 0:10 nor passes 10:00
  w.kavelSetupWriteTimeSeconds("round", 55);
  plusMinus(page, "seg", 5);
  assert.deepEqual([val(page, "lbl-min"), val(page, "lbl-seg")], ["01", "00"]);
  w.kavelSetupWriteTimeSeconds("round", 10);
  plusMinus(page, "seg", -5);
  assert.deepEqual([val(page, "lbl-min"), val(page, "lbl-seg")], ["00", "10"]);
  w.kavelSetupWriteTimeSeconds("round", 600);
  plusMinus(page, "min", 1);
  assert.deepEqual([val(page, "lbl-min"), val(page, "lbl-seg")], ["10", "00"]);
  assert.equal(w.CONFIG_HUD.tiempoRound, 600);
  // typed values: 15:00 becomes 10:00, seconds above 59 become 59
  page.document.getElementById("lbl-min").value = "15";
  page.document.getElementById("lbl-min").dispatchEvent(new w.Event("change"));
  assert.equal(w.CONFIG_HUD.tiempoRound, 600);
  page.document.getElementById("lbl-desc-min").value = "0";
  page.document.getElementById("lbl-desc-seg").value = "75";
  page.document.getElementById("lbl-desc-seg").dispatchEvent(new w.Event("blur"));
  assert.equal(w.CONFIG_HUD.tiempoDescanso, 59);
  page.document.getElementById("lbl-pg-pts").value = "1";
  plusMinus(page, "pg", -1);
  assert.equal(val(page, "lbl-pg-pts"), "1");
  page.close();
});

test("the quick set-up takes names and clubs as long as the tournament form does", async () => {
  const torneo = await loadPage("torneo.html", { clock: true });
  const bound = torneo.document.getElementById("torn-nombre").maxLength;
  assert.equal(torneo.document.getElementById("torn-club").maxLength, bound);
  torneo.close();
  const page = await setup();
  const long = { nombreRojo: "María de los Ángeles ".repeat(6).slice(0, bound), subtextoRojo: "Asociación Deportiva ".repeat(6).slice(0, bound) };
  for (const id of ["cfg-nombre-rojo", "cfg-subtexto-rojo", "cfg-nombre-azul", "cfg-subtexto-azul"]) assert.equal(page.document.getElementById(id).maxLength, bound, id);
  page.document.getElementById("cfg-nombre-rojo").value = long.nombreRojo;
  page.document.getElementById("cfg-subtexto-rojo").value = long.subtextoRojo;
  click(page, "[data-action=iniciar]");
  await page.tick(200);
  const rec = plain(page.window.KavelMatchHandoff.read());
  assert.equal(rec.nombreRojo, long.nombreRojo.trim());
  assert.equal(rec.clubRojo, long.subtextoRojo.trim());
  page.close();
});

test("a quick match from the lobby clears old fights and starts with a fresh record", async () => {
  const page = await setup({
    session: { kavel_active_match_rules: '{"matchId":"match_1","keyLlave":"NEGRO_-54"}', kavel_bracket_fight_payload: "{}" },
    local: { kavel_last_bracket_match: "{}", kavel_active_match: "{}" },
  });
  const w = page.window;
  assert.equal(w.sessionStorage.getItem("kavel_bracket_fight_payload"), null);
  assert.equal(w.localStorage.getItem("kavel_last_bracket_match"), null);
  assert.equal(val(page, "cfg-nombre-rojo"), "HONG");
  assert.equal(val(page, "cfg-nombre-azul"), "CHONG");
  page.document.getElementById("cfg-nombre-rojo").value = "  Lucía Gómez ";
  const before = w.Date.now();
  click(page, "[data-action=iniciar]");
  await page.tick(200);
  const rec = plain(w.KavelMatchHandoff.read());
  assert.equal(rec.matchId, "combate_libre_" + before);
  assert.equal(rec.keyLlave, "libre");
  assert.equal(rec.idRojo, null);
  assert.equal(rec.nombreRojo, "Lucía Gómez");
  assert.equal(rec.categoria, "Negro (Danes) | SENIOR M -54 Kg");
  assert.equal(rec.tiempoMedicoMax, 120);
  assert.deepEqual([rec.mandosActivos, rec.coincidenciasRequeridas, rec.ageDivision, rec.competitionStage], [2, 2, "senior", "preliminary"]);
  assert.ok(page.$("#grupo-jueces [data-opcion='2_2']").classList.contains("activo"));
  for (const key of ["orlem_active_match_rules", "activeMatchRules"]) assert.equal(JSON.parse(w.sessionStorage.getItem(key)).matchId, rec.matchId);
  assert.equal(w.sessionStorage.getItem("kavel_modo_setup"), "libre");
  assert.equal(JSON.parse(w.localStorage.getItem("kavel_last_free_setup")).cinturonManual, "Negro (Danes)");
  assert.equal(page.navigations.length, 1);
  assert.match(page.navigations[0].url, /combate\.html\?from=setup&matchId=combate_libre_\d+&t=\d+$/);
  page.close();
});

test("the age division follows the category chosen, not the last fight", async () => {
  const cases = [["CADETE F 29-33 Kg", "cadet"], ["JUNIOR M -45 Kg", "junior"], ["LOCAL INFANTIL Hasta 25 Kg", "open"]];
  for (const [category, age] of cases) {
    const page = await setup({ local: { kavel_last_free_setup: JSON.stringify({ savedAt: 1, ageDivision: "senior", competitionStage: "final", mandosActivos: 2 }) } });
    const select = page.document.getElementById("cfg-categoria-combate");
    select.value = category;
    assert.equal(select.value, category);
    click(page, "[data-action=iniciar]");
    await page.tick(200);
    const rec = plain(page.window.KavelMatchHandoff.read());
    assert.deepEqual([rec.ageDivision, rec.competitionStage], [age, "preliminary"], category);
    page.close();
  }
});

test("a changed round time makes the fight custom and comes back on the next quick match", async () => {
  const page = await setup();
  const w = page.window;
  plusMinus(page, "min", -1); // 2:00 -> 1:00
  for (let i = 0; i < 6; i++) plusMinus(page, "seg", 5); // 1:30
  await page.tick(100);
  const draft = JSON.parse(w.localStorage.getItem("kavel_setup_draft_v26:libre"));
  assert.equal(draft.tiempoRound, 90);
  assert.equal(draft.rulesProfileId, "CUSTOM");
  assert.equal(JSON.parse(w.localStorage.getItem("kavel_custom_rules_template_v29")).tiempoRound, 90);
  assert.equal(w.localStorage.getItem("kavel_rules_profile_choice_v29"), "CUSTOM");
  const local = {};
  for (let i = 0; i < w.localStorage.length; i++) local[w.localStorage.key(i)] = w.localStorage.getItem(w.localStorage.key(i));
  page.close();
  const again = await setup({ local });
  assert.deepEqual([val(again, "lbl-min"), val(again, "lbl-seg")], ["01", "30"]);
  assert.equal(again.window.CONFIG_HUD.rulesProfileId, "CUSTOM");
  again.close();
});

// Local-storage writes that change a value, by key (a write of the same text changes nothing).
function changingWrites(w) {
  const keys = [];
  const setItem = w.Storage.prototype.setItem;
  w.Storage.prototype.setItem = function (k, v) {
    if (this === w.localStorage && this.getItem(k) !== String(v)) keys.push(k);
    return setItem.call(this, k, v);
  };
  return keys;
}

test("a typed name is saved once the typing pauses or the page is left; settings saved again unchanged write nothing", async () => {
  const page = await setup();
  const w = page.window;
  const written = changingWrites(w);
  const type = async (id, text) => {
    const field = page.document.getElementById(id);
    field.value = "";
    for (const ch of text) {
      field.value += ch;
      field.dispatchEvent(new w.Event("input", { bubbles: true }));
      await page.tick(200); // an operator's pace
    }
  };
  await type("cfg-nombre-rojo", "LUCÍA GÓMEZ");
  assert.deepEqual(written, [], "nothing written while the typing goes on");
  await page.tick(700);
  assert.equal(JSON.parse(w.localStorage.getItem("kavel_setup_draft_v26:libre")).nombreRojo, "LUCÍA GÓMEZ");
  assert.equal(JSON.parse(w.localStorage.getItem("kavel_last_free_setup")).nombreRojo, "LUCÍA GÓMEZ");
  assert.ok(written.length > 0 && new Set(written).size === written.length, `each key once: ${written}`);

  written.length = 0;
  w.kavelSetupPersistV26();
  await page.tick(100);
  assert.deepEqual(written, [], "the same settings, only a later time: nothing rewritten");

  await type("cfg-nombre-azul", "EVA SOL");
  w.dispatchEvent(new w.Event("pagehide"));
  assert.equal(JSON.parse(w.localStorage.getItem("kavel_setup_draft_v26:libre")).nombreAzul, "EVA SOL");
  page.close();
});

test("the start writes each key once: the last free fight is the started record, with the typed names", async () => {
  const page = await setup();
  const w = page.window;
  const written = changingWrites(w);
  page.document.getElementById("cfg-nombre-rojo").value = "SOFÍA PAZ";
  page.document.getElementById("cfg-nombre-azul").value = "INÉS VIDAL";
  click(page, "[data-action=iniciar]");
  await page.tick(200);
  assert.equal(page.navigations.length, 1);
  assert.ok(written.includes("kavel_last_free_setup") && written.includes("kavel_setup_draft_v26:libre"), `${written}`);
  assert.deepEqual(written.filter((k, i) => written.indexOf(k) !== i), [], `each key once: ${written}`);
  const last = JSON.parse(w.localStorage.getItem("kavel_last_free_setup"));
  const rec = plain(w.KavelMatchHandoff.read());
  assert.deepEqual([last.matchId, last.nombreRojo, last.nombreAzul, last.tiempoRound], [rec.matchId, "SOFÍA PAZ", "INÉS VIDAL", rec.tiempoRound]);
  assert.equal(JSON.parse(w.localStorage.getItem("kavel_setup_draft_v26:libre")).nombreAzul, "INÉS VIDAL");
  page.close();
});

test("bracket fights of the same match id keep separate saved settings", async () => {
  const page = await setup({ search: "?modo=llave" });
  const key = page.window.kavelSetupDraftKey;
  const a = key({ tournamentId: "t1", keyLlave: "NEGRO_-54", matchId: "match_1", idRojo: "a 1", idAzul: "b", bracketLaunchToken: "123-abc" }, "llave");
  const b = key({ tournamentId: "t2", keyLlave: "NEGRO_-54", matchId: "match_1", idRojo: "a 1", idAzul: "b", bracketLaunchToken: "124-abc" }, "llave");
  assert.notEqual(a, b);
  assert.equal(a, "kavel_setup_draft_v26:t1:NEGRO_-54:match_1:a%201:b:123-abc::");
  assert.equal(key({}, "llave"), "kavel_setup_draft_v26:torneo:llave:match:::::");
  page.close();
});

test("a bracket fight takes the athletes' names, read-only, and keeps its identity at start", async () => {
  const fight = { matchId: "match_1", keyLlave: "Negro_-54", fromBracket: true, bracketLaunchToken: "1-abcdef", idRojo: "a1", idAzul: "a2",
    nombreRojo: "x", nombreAzul: "y", categoria: "NEGRO | SENIOR M -54 Kg - SEMIFINAL 1" };
  const athletes = [{ id: "a1", nombre: "ANA PAZ", club: "HALCONES", pais: "AR" }, { id: "a2", nombre: "EVA SOL", academia: "TIGRES", pais: "cl" }];
  const page = await setup({ search: "?modo=llave", session: { kavel_bracket_fight_payload: JSON.stringify(fight) }, local: { kavel_atletas: JSON.stringify(athletes) } });
  const w = page.window;
  assert.equal(val(page, "cfg-nombre-rojo"), "ANA PAZ");
  assert.equal(val(page, "cfg-subtexto-azul"), "TIGRES");
  assert.equal(page.document.getElementById("cfg-nombre-rojo").readOnly, true);
  assert.equal(val(page, "cfg-categoria-torneo-fija"), fight.categoria);
  click(page, "[data-action=iniciar]");
  await page.tick(200);
  const rec = plain(w.KavelMatchHandoff.read());
  assert.deepEqual([rec.matchId, rec.keyLlave, rec.idRojo, rec.idAzul, rec.bracketLaunchToken, rec.paisRojo, rec.paisAzul],
    ["match_1", "Negro_-54", "a1", "a2", "1-abcdef", "ar", "cl"]);
  assert.equal(rec.categoria, fight.categoria);
  assert.deepEqual([rec.ageDivision, rec.competitionStage], ["senior", "semifinal"]);
  assert.equal(w.sessionStorage.getItem("kavel_modo_setup"), "llave");
  page.close();
});

test("returning from combat shows exactly the returning fight, even with the pin on", async () => {
  const match = { matchId: "combate_libre_9", keyLlave: "libre", nombreRojo: "RUTH", nombreAzul: "OLGA", clubRojo: "A", clubAzul: "B",
    tiempoRound: 90, tiempoDescanso: 30, tiempoMedico: 60, tiempoGolden: 60, sistema: "best3", mandosActivos: 2, gamjeomMax: 5, pointGapPts: 15 };
  const page = await setup({
    search: "?modo=libre&retorno=combate",
    local: {
      kavel_return_setup_v220: JSON.stringify({ v: 220, savedAt: 1, mode: "libre", match }),
      kavel_setup_lock_enabled_v220: "1",
      kavel_setup_pinned_config_v220: JSON.stringify({ v: 220, tiempoRound: 180, tiempoDescanso: 60, tiempoMedico: 60, tiempoGolden: 60 }),
    },
  });
  const w = page.window;
  assert.equal(val(page, "cfg-nombre-rojo"), "RUTH");
  assert.deepEqual([val(page, "lbl-min"), val(page, "lbl-seg")], ["01", "30"]);
  assert.deepEqual([val(page, "lbl-desc-min"), val(page, "lbl-desc-seg")], ["00", "30"]);
  assert.equal(w.localStorage.getItem("kavel_return_setup_v220"), null);
  assert.equal(w.KavelMatchHandoff.read().matchId, "combate_libre_9");
  assert.ok(page.$("#grupo-jueces [data-opcion='2_2']").classList.contains("activo"));
  page.close();
});

test("a return from an unfinished match keeps the fight id at start; a finished or untouched one gets a new id", async () => {
  const match = { matchId: "combate_libre_9", keyLlave: "libre", nombreRojo: "RUTH", nombreAzul: "OLGA", clubRojo: "A", clubAzul: "B",
    tiempoRound: 90, tiempoDescanso: 30, tiempoMedico: 60, tiempoGolden: 60, sistema: "best3", mandosActivos: 2, gamjeomMax: 5, pointGapPts: 15 };
  for (const [unfinished, kept] of [[true, true], [false, false], [undefined, false]]) {
    const page = await setup({
      search: "?modo=libre&retorno=combate",
      local: { kavel_return_setup_v220: JSON.stringify({ v: 220, savedAt: 1, mode: "libre", match, unfinished }) },
    });
    const before = page.window.Date.now();
    click(page, "[data-action=iniciar]");
    await page.tick(200);
    const id = page.window.KavelMatchHandoff.read().matchId;
    assert.equal(id, kept ? "combate_libre_9" : "combate_libre_" + before, String(unfinished));
    assert.match(page.navigations.at(-1).url, new RegExp("matchId=" + id + "&"));
    page.close();
  }
  // A quick match from the lobby afterwards never reuses the kept id.
  const fresh = await setup({ session: { kavel_setup_unfinished_match_id: '"combate_libre_9"', kavel_active_match_rules: JSON.stringify(match) } });
  const before = fresh.window.Date.now();
  click(fresh, "[data-action=iniciar]");
  await fresh.tick(200);
  assert.equal(fresh.window.KavelMatchHandoff.read().matchId, "combate_libre_" + before);
  fresh.close();
});
