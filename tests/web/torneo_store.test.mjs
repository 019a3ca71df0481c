import test from "node:test";
import assert from "node:assert/strict";
import { plain } from "./lib/page_loader.mjs";
import { loadTorneo, json, roll } from "./torneo_fixture.mjs";

const STORE = "kavel_tournaments_v14";
const ACTIVE = "kavel_active_tournament_v14";
const stored = (page) => JSON.parse(page.window.localStorage.getItem(STORE));
const flat = (page, key) => JSON.parse(page.window.localStorage.getItem(key));

test("store normalisation at page load", async () => {
  const twoStored = {
    schema: 14, version: "1.4.1", activeTournamentId: "torneo_b",
    tournaments: {
      torneo_a: { id: "torneo_a", name: "COPA A", updatedAt: "2026-01-02T00:00:00.000Z", workspace: { atletas: roll(2) } },
      torneo_b: { id: "torneo_b", name: "COPA B", updatedAt: "2026-01-01T00:00:00.000Z", workspace: { atletas: roll(1) } },
    },
  };
  const cases = [
    { what: "empty storage", local: {}, names: ["TORNEO PRINCIPAL"], athletes: 0, existed: false },
    { what: "legacy keys only", local: { orlem_base_atletas: json(roll(3)), orlem_progreso_llaves: json({ k: { match_1: "atleta_1" } }), orlem_saved_config: json({ tiempoRound: 90 }) },
      names: ["TORNEO PRINCIPAL"], athletes: 3, progress: { k: { match_1: "atleta_1" } }, round: 90, existed: true },
    { what: "unknown active id falls back to the first", local: { [STORE]: json(twoStored), [ACTIVE]: "torneo_zz" }, names: ["COPA A", "COPA B"], athletes: 2, active: "torneo_a", existed: true },
    { what: "the active key wins over the record", local: { [STORE]: json(twoStored), [ACTIVE]: "torneo_b" }, names: ["COPA A", "COPA B"], athletes: 1, active: "torneo_b", existed: true },
    { what: "unreadable store counts as missing", local: { [STORE]: "{nope" }, names: ["TORNEO PRINCIPAL"], athletes: 0, existed: true, warn: "[KAVEL V14] JSON inválido" },
  ];
  for (const c of cases) {
    const page = await loadTorneo({ local: c.local });
    const w = page.window;
    const s = w.KavelTournamentStore;
    assert.deepEqual(plain(s.listTournaments().map((t) => t.name)), c.names, c.what);
    assert.equal(w.DB_ATLETAS.length, c.athletes, c.what);
    assert.equal(flat(page, "kavel_atletas").length, c.athletes, c.what);
    assert.equal(w.__kavelTournamentStorageExistedOnLoad, c.existed, c.what);
    assert.equal(w.localStorage.getItem(ACTIVE), s.getActiveId(), c.what);
    if (c.active) assert.equal(s.getActiveId(), c.active, c.what);
    if (c.progress) assert.deepEqual(plain(w.PROGRESO_LLAVES), c.progress, c.what);
    if (c.round) assert.equal(w.CONFIG_HUD.tiempoRound, c.round, c.what);
    if (c.warn) assert.ok(page.consoleText("warn").some((t) => t.startsWith(c.warn)), c.what);
    assert.equal(stored(page).schema, 14);
    assert.equal(w.KAVEL_APP.version, "1.4.1");
    page.close();
  }
});

test("tournament manager operations", async () => {
  const page = await loadTorneo({ local: { kavel_atletas: json(roll(2)), kavel_config: json({ tiempoRound: 90, pointGapActivo: false }) } });
  const s = page.window.KavelTournamentStore;
  const first = s.getActiveId();
  // Point gap reset once per profile; later choices stay.
  assert.equal(page.window.CONFIG_HUD.pointGapActivo, true);
  assert.equal(page.window.localStorage.getItem("kavel_point_gap_default_off_migrated"), "true");

  assert.equal(s.deleteTournament(first), false, "the only tournament cannot be deleted");
  const created = s.createTournament("   ");
  assert.equal(created.name, "TORNEO PRINCIPAL");
  assert.deepEqual(plain(created.workspace.atletas), []);
  assert.equal(created.workspace.config.tiempoRound, 90, "a new tournament copies the configuration");
  assert.equal(s.getActiveId(), created.id);
  assert.deepEqual(flat(page, "kavel_atletas"), []);

  assert.equal(s.renameTournament(created.id, "  copa ñandú 2026 "), true);
  assert.equal(s.getActiveTournament().name, "COPA ÑANDÚ 2026");
  assert.equal(s.renameTournament(created.id, "   "), true);
  assert.equal(s.getActiveTournament().name, "COPA ÑANDÚ 2026", "a blank rename keeps the name");
  assert.equal(s.renameTournament("torneo_x", "X"), false);
  assert.equal(s.switchTournament("torneo_x"), false);

  // Progress for a tournament that is not active stays out of the flat keys.
  assert.equal(s.saveProgressForTournament(first, { k: { match_final: "atleta_1" } }), true);
  assert.deepEqual(flat(page, "kavel_progreso_llaves"), {});
  assert.deepEqual(plain(s.getProgressForTournament(first)), { k: { match_final: "atleta_1" } });
  assert.deepEqual(plain(s.getProgressForTournament("torneo_x")), {});

  // Deleting the active one of two makes the other active with its data in the flat keys.
  assert.equal(s.deleteTournament(created.id), true);
  assert.equal(s.getActiveId(), first);
  assert.equal(flat(page, "kavel_atletas").length, 2);
  assert.deepEqual(flat(page, "kavel_progreso_llaves"), { k: { match_final: "atleta_1" } });
  for (const twin of ["orlem_base_atletas", "orlem_progreso_llaves", "orlem_saved_config"]) assert.equal(page.window.localStorage.getItem(twin), null, twin);
  page.close();
});

test("manager dialogs: refusals and names; the new tournament is shown without a reload", async () => {
  const page = await loadTorneo();
  const w = page.window;
  const dialog = () => page.$(".kavel-tm-card");
  const ok = () => page.$(".kavel-tm-ok").dispatchEvent(new w.MouseEvent("click", { bubbles: true }));
  let done = w.kavelTournamentDelete();
  await page.tick(10);
  assert.equal(dialog().querySelector(".kavel-tm-title").textContent, "NO SE PUEDE ELIMINAR");
  assert.equal(dialog().querySelector(".kavel-tm-text").textContent, "Debe quedar al menos un torneo.");
  assert.equal(page.$(".kavel-tm-cancel"), null);
  ok();
  assert.equal(await done, false);
  await page.tick(200);
  assert.equal(dialog(), null, "the dialog is removed 120 ms after closing");

  done = w.kavelTournamentCreate();
  await page.tick(30);
  const input = page.$(".kavel-tm-input");
  assert.equal(input.value, "NUEVO TORNEO");
  assert.equal(input.maxLength, 80);
  input.value = "  ";
  ok();
  assert.equal(page.$(".kavel-tm-error").textContent, "Escribí un nombre para continuar.");
  input.value = "copa <b>sur</b>";
  ok();
  assert.equal(await done, true);
  assert.equal(page.navigations.length, 0, "the page stays");
  assert.deepEqual(plain(w.KavelTournamentStore.listTournaments().map((t) => t.name).sort()), ["COPA <B>SUR</B>", "TORNEO PRINCIPAL"]);
  assert.equal(page.$("#kavel-tournament-name").textContent, "COPA <B>SUR</B>");
  assert.equal(page.$("#kavel-tournament-select").value, w.KavelTournamentStore.getActiveId());
  assert.equal(page.$("#kavel-tournament-name").children.length, 0, "names are drawn as text");
  page.close();
});

test("a switch shows the other tournament in place: its roll, bracket and masters; the one left keeps its data", async () => {
  const page = await loadTorneo({ local: { kavel_atletas: json(roll(3)), kavel_maestros: json([{ id: "m1", numero: 1, nombre: "MAESTRO UNO" }]) } });
  const w = page.window;
  const s = w.KavelTournamentStore;
  const first = s.getActiveId();
  const rows = () => page.$$("#v15-athlete-list [data-athlete-id]").map((r) => r.getAttribute("data-athlete-id"));
  assert.deepEqual(rows(), ["atleta_3", "atleta_2", "atleta_1"], "newest first");
  const masters = () => page.$$("#torn-maestro option").map((o) => o.value);
  assert.deepEqual(masters(), ["", "m1"]);
  const peso = page.$("#filtro-peso");
  peso.value = "SENIOR F -46 Kg";
  peso.dispatchEvent(new w.Event("change", { bubbles: true }));
  assert.ok(page.$("#contenedor-llave .nodo-match"));
  w.cancelarEdicionAtleta();
  await w.editarAtletaDesdeAptos("atleta_2");
  assert.equal(page.$("#torn-nombre").value, "ATLETA 2");

  const created = w.kavelTournamentCreate();
  await page.tick(30);
  page.$(".kavel-tm-input").value = "COPA DOS";
  page.$(".kavel-tm-ok").dispatchEvent(new w.MouseEvent("click", { bubbles: true }));
  assert.equal(await created, true);
  await page.tick(50);
  const second = s.getActiveId();
  assert.notEqual(second, first);
  assert.equal(w.DB_ATLETAS.length, 0);
  assert.deepEqual(rows(), []);
  assert.equal(page.text("#v15-athlete-list .athlete-empty"), "Todavía no hay competidores cargados.");
  assert.deepEqual(masters(), [""]);
  assert.equal(page.$("#contenedor-llave .nodo-match"), null);
  assert.equal(page.$("#torn-nombre").value, "", "the edit in progress was dropped with its tournament");
  assert.equal(page.$("#kavel-tournament-name").textContent, "COPA DOS");

  // What is registered here stays here.
  w.DB_ATLETAS.push({ ...roll(4)[3], id: "atleta_nuevo" });
  assert.equal(w.kavelSaveAtletas(), true);
  assert.equal(await w.kavelTournamentSwitch(first), true);
  await page.tick(50);
  assert.equal(page.navigations.length, 0, "no reload");
  assert.deepEqual(rows(), ["atleta_3", "atleta_2", "atleta_1"]);
  assert.deepEqual(masters(), ["", "m1"]);
  assert.equal(page.$("#kavel-tournament-select").value, first);
  assert.ok(page.$("#contenedor-llave .nodo-match"), "the bracket of the category is drawn");
  assert.deepEqual(plain(stored(page).tournaments[second].workspace.atletas.map((a) => a.id)), ["atleta_nuevo"]);
  // The periodic sync now writes into the tournament shown.
  w.DB_ATLETAS[0].club = "CLUB CAMBIADO";
  await page.tick(1100);
  assert.equal(flat(page, "kavel_atletas")[0].club, "CLUB CAMBIADO");
  assert.equal(stored(page).tournaments[second].workspace.atletas.length, 1);
  // With the seeding editor open the page reloads on the other tournament instead.
  w.KavelInlineSeeding.active = true;
  assert.equal(await w.kavelTournamentSwitch(second), true);
  assert.equal(page.navigations.at(-1).reload, true);
  assert.equal(s.getActiveId(), second);
  page.close();
});

test("the periodic sync never writes into a tournament another window made active", async () => {
  const page = await loadTorneo({ local: { kavel_atletas: json(roll(1)) } });
  const w = page.window;
  const s = w.KavelTournamentStore;
  const mine = s.getActiveId();
  // Another window creates and switches to a second tournament (same storage).
  const other = s.createTournament("OTRO");
  w.DB_ATLETAS.push(roll(2)[1]);
  await page.tick(2100);
  assert.equal(flat(page, "kavel_atletas").length, 0, "the stale page wrote nothing into the other tournament");
  assert.equal(stored(page).tournaments[mine].workspace.atletas.length, 1);
  assert.equal(w.kavelTournamentSyncNow(true), false);
  // Back on its own tournament, the sync writes the page's data within a second.
  assert.equal(s.switchTournament(mine), true);
  assert.equal(stored(page).tournaments[other.id].workspace.atletas.length, 0);
  await page.tick(1100);
  assert.equal(flat(page, "kavel_atletas").length, 2);
  page.close();
});

test("bracket keys", async () => {
  const page = await loadTorneo();
  const cases = [
    ["Negro (Danes)", "JUVENIL M 51-55 Kg", "Negro__Danes__JUVENIL_M_51_55_Kg"],
    ["Rojo (3°-1° Gup)", "ADULTO F -46 Kg", "Rojo__3__1__Gup__ADULTO_F__46_Kg"],
    ["Verde (6°-4° Gup)", "CADETE ALTURA M ≤148 cm · 33-45 Kg", "Verde__6__4__Gup__CADETE_ALTURA_M__148_cm___33_45_Kg"],
    ["Negro (Danes)", "TODOS", "Negro__Danes__TODOS"],
  ];
  for (const [belt, cat, key] of cases) assert.equal(page.window.kavelCategoryKey(belt, cat), key);
  page.close();
});

test("each roll is stored once; a full storage is told at once and an import that did not fit is not reported as done", async () => {
  const page = await loadTorneo({ local: { orlem_base_atletas: json(roll(2)) } });
  const w = page.window;
  assert.equal(flat(page, "kavel_atletas").length, 2);
  assert.equal(w.localStorage.getItem("orlem_base_atletas"), null, "the legacy twin is dropped once the roll is in its key");
  const active = stored(page).tournaments[w.KavelTournamentStore.getActiveId()];
  assert.equal("workspace" in active, false, "the active roll is not copied into the store record");
  assert.equal(w.KavelTournamentStore.getActiveTournament().workspace.atletas.length, 2);

  // A storage that takes no more than a few athletes.
  const setItem = w.Storage.prototype.setItem;
  w.Storage.prototype.setItem = function (k, v) {
    if (k === "kavel_atletas" && String(v).length > 6000) throw new w.DOMException("The quota has been exceeded.", "QuotaExceededError");
    return setItem.call(this, k, v);
  };
  w.kavelImportarDatosJson({ atletas: roll(40).map((a, i) => ({ ...a, id: `nuevo_${i}` })) });
  await page.tick(20);
  assert.match(page.text("#kavel-storage-alert"), /No se pudo guardar en este equipo.*\(QuotaExceededError\)\..*Sin guardar: kavel_atletas/);
  assert.match(page.text(".kd-overlay"), /IMPORTACIÓN NO GUARDADA.*No se agregó ni se cambió ningún competidor\./);
  assert.doesNotMatch(page.text(".kd-overlay"), /Importación completa/);
  assert.equal(w.DB_ATLETAS.length, 2, "the page shows what is stored");
  assert.equal(flat(page, "kavel_atletas").length, 2);
  // Once the roll is written again the banner goes.
  w.Storage.prototype.setItem = setItem;
  w.DB_ATLETAS.push(roll(3)[2]);
  assert.equal(w.kavelSaveAtletas(), true);
  assert.equal(page.$("#kavel-storage-alert"), null);
  page.close();
});
