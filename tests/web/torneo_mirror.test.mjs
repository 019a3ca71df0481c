import test from "node:test";
import assert from "node:assert/strict";
import { plain } from "./lib/page_loader.mjs";
import { loadTorneo, json, roll, FakeShell, register, SENIOR } from "./torneo_fixture.mjs";

function shellWith({ stored = null, failSaves = 0 } = {}) {
  const saves = [];
  let failing = failSaves;
  const shell = new FakeShell({
    commands: {
      kavel_save_tournament_document: (args) => {
        saves.push(args);
        if (failing > 0) { failing -= 1; throw new Error("database is locked"); }
        return { ok: true };
      },
      kavel_load_tournament_document: () => stored,
    },
  });
  return { shell, saves };
}

test("debounce, key filter and the document saved", async () => {
  const { shell, saves } = shellWith();
  const page = await loadTorneo({ shell, local: { kavel_atletas: json(roll(1)) } });
  const w = page.window;
  await page.tick(300);
  assert.equal(saves.length, 1, "the first save of a page load");
  const first = saves[0];
  assert.equal(first.tournamentId, "kavel-tournament-main");
  assert.equal(first.name, "KAVEL DORUN · Torneo principal");
  assert.equal(first.payload.schema, 2);
  assert.match(first.payload.savedUtc, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(Object.keys(first.payload.data), Object.keys(first.payload.data).slice().sort());
  assert.equal(first.payload.data.kavel_atletas, w.localStorage.getItem("kavel_atletas"), "values are the stored texts");

  // 20 writes within the window give one save, 220 ms after the last.
  for (let i = 0; i < 20; i++) {
    w.localStorage.setItem("kavel_v15_tournament_tab", String(i));
    await page.tick(50);
  }
  assert.equal(saves.length, 1);
  await page.tick(169);
  assert.equal(saves.length, 1);
  await page.tick(2);
  assert.equal(saves.length, 2);
  assert.equal(saves[1].payload.data.kavel_v15_tournament_tab, "19");

  // Twins and unrelated keys schedule nothing; the next save takes every mirrored key.
  w.localStorage.setItem("orlem_base_atletas", "[]");
  w.localStorage.setItem("kavel_combat_control_mode_v14", "x");
  w.localStorage.setItem("kavel_cloud_event_v230", "x");
  await page.tick(1000);
  assert.equal(saves.length, 2);
  w.localStorage.setItem("kavel_last_bracket_match", "{}");
  await page.tick(230);
  const data = saves[2].payload.data;
  assert.equal(data.kavel_last_bracket_match, "{}");
  for (const k of ["orlem_base_atletas", "kavel_combat_control_mode_v14", "kavel_cloud_event_v230"]) assert.equal(k in data, false, k);
  assert.ok("kavel_tournaments_v14" in data && "kavel_config" in data && "kavel_active_tournament_v14" in data);

  // Unchanged data is not saved again.
  await w.KavelNativeTournament.backup();
  assert.equal(saves.length, 3);
  // A cleared storage never replaces the copy: it has no store while the copy has one.
  w.localStorage.clear();
  w.localStorage.setItem("kavel_atletas", "[]");
  await page.tick(2300);
  assert.equal(saves.length, 3);
  assert.ok(page.consoleText("warn").some((t) => t.startsWith("[KAVEL Native] El almacenamiento local tiene menos datos")));
  page.close();
});

test("a failing database gets a new attempt every 2 s", async () => {
  const { shell, saves } = shellWith({ failSaves: 2 });
  const page = await loadTorneo({ shell });
  await page.tick(230);
  assert.equal(saves.length, 1);
  assert.ok(page.consoleText("warn").includes("[KAVEL Native] No se pudo respaldar el torneo en SQLite database is locked"));
  await page.tick(1900); // the first attempt ran at 220 ms
  assert.equal(saves.length, 1);
  await page.tick(60);
  assert.equal(saves.length, 2);
  await page.tick(2010);
  assert.equal(saves.length, 3, "the third attempt succeeds");
  await page.tick(6000);
  assert.equal(saves.length, 3, "no retry once saved");
  page.close();
});

test("the one-time restore after the storage was lost", async () => {
  const doc = { schema: 2, savedUtc: "2026-06-01T10:00:00.000Z", data: {
    kavel_atletas: json(roll(2)), orlem_base_atletas: json(roll(3)), kavel_combat_control_mode_v14: "x", kavel_config: { not: "a string" },
    kavel_progreso_llaves: "{}" } };
  const { shell, saves } = shellWith({ stored: doc });
  const page = await loadTorneo({ shell });
  const w = page.window;
  assert.equal(page.navigations.filter((n) => n.reload).length, 1, "one reload");
  assert.equal(w.localStorage.getItem("kavel_atletas"), doc.data.kavel_atletas);
  assert.equal(w.localStorage.getItem("kavel_progreso_llaves"), "{}");
  assert.notEqual(w.localStorage.getItem("orlem_base_atletas"), doc.data.orlem_base_atletas, "only mirrored keys are written back");
  assert.equal(w.localStorage.getItem("kavel_combat_control_mode_v14"), null);
  assert.notEqual(w.localStorage.getItem("kavel_config"), "[object Object]");
  await page.tick(3000);
  assert.equal(saves.length, 0, "no save before the reload");
  page.close();

  // Existing storage, an empty document or a failing load: nothing is written back.
  for (const [what, opts, local] of [
    ["existing storage", { stored: doc }, { kavel_atletas: "[]" }],
    ["empty document", { stored: { schema: 2, data: {} } }, {}],
    ["no document", { stored: null }, {}],
  ]) {
    const s = shellWith(opts);
    const p = await loadTorneo({ shell: s.shell, local });
    assert.equal(p.navigations.filter((n) => n.reload).length, 0, what);
    assert.equal(s.shell.callsOf("kavel_load_tournament_document").length, 1, what);
    await p.tick(300);
    assert.equal(s.saves.length, 1, `${what}: the mirror saves normally`);
    p.close();
  }
  // A store another page made from an empty storage still gets the copy back, once.
  const fresh = shellWith({ stored: doc });
  const made = await loadTorneo({ shell: fresh.shell, local: { kavel_tournaments_v14: json({ tournaments: {} }), kavel_tournament_store_fresh: "1" } });
  assert.equal(made.navigations.filter((n) => n.reload).length, 1, "restored after another page made an empty store");
  assert.equal(made.window.localStorage.getItem("kavel_atletas"), doc.data.kavel_atletas);
  assert.equal(made.window.localStorage.getItem("kavel_tournament_store_fresh"), null, "the reloaded page does not restore again");
  made.close();
  const restored = shellWith({ stored: doc });
  const again = await loadTorneo({ shell: restored.shell, local: { kavel_atletas: doc.data.kavel_atletas } });
  assert.equal(again.window.localStorage.getItem("kavel_tournament_store_fresh"), null);
  assert.equal(again.navigations.filter((n) => n.reload).length, 0);
  again.close();
  const broken = new FakeShell({ commands: { kavel_save_tournament_document: { ok: true } } });
  const p = await loadTorneo({ shell: broken });
  assert.ok(p.consoleText("warn").some((t) => t.startsWith("[KAVEL Native] Recuperación de torneo no disponible")));
  p.close();
});

// The database copy read with the storage lost too: a copy whose own text does not read has
// nothing to take back, so the page goes on and its saves replace it; a database that does
// not answer is asked again, and nothing is saved over the copy meanwhile.
test("a copy that does not read is replaced by the page's saves; a database that does not answer is read again", async () => {
  const unreadable = "la copia del torneo en la base de datos no se puede leer: invalid unicode code point at line 1 column 29041";
  for (const [what, failures, error, reads] of [
    ["the copy does not read", Infinity, unreadable, 1],
    ["the database is busy", 2, "database is locked", 3],
    ["the disk does not answer", 2, "disk I/O error", 3],
  ]) {
    const saves = [];
    let failing = failures;
    const shell = new FakeShell({ commands: {
      kavel_save_tournament_document: (args) => { saves.push(args); return { ok: true }; },
      kavel_load_tournament_document: () => {
        if (failing > 0) { failing -= 1; throw new Error(error); }
        return null;
      },
    } });
    const page = await loadTorneo({ shell });
    await page.tick(300);
    assert.equal(saves.length, reads === 1 ? 1 : 0, `${what}: saved over the copy only when it does not read`);
    await page.tick(4100);
    assert.equal(shell.callsOf("kavel_load_tournament_document").length, reads, what);
    assert.equal(saves.length, 1, `${what}: the page saves once the read is settled`);
    const { saved } = await register(page, SENIOR);
    assert.ok(saved, what);
    await page.tick(300);
    assert.ok(JSON.parse(saves.at(-1).payload.data.kavel_atletas).some((a) => a.id === saved.id), `${what}: the athlete added is saved`);
    await page.tick(6000);
    assert.equal(shell.callsOf("kavel_load_tournament_document").length, reads, `${what}: no read after that`);
    if (reads === 1) assert.ok(page.consoleText("warn").some((t) => t.startsWith("[KAVEL Native] La copia del torneo en la base de datos no se puede leer")), what);
    page.close();
  }
});

test("audit maps athletes to the bracket command", async () => {
  const shell = new FakeShell({ commands: { kavel_generate_bracket: (args) => args } });
  const page = await loadTorneo({ shell });
  const r = await page.window.KavelNativeTournament.audit([{ nombre: "ANA", escuela: "E", country: "kr", seed: "2" }, { dni: 7, name: "B", seed: null }, {}], 0);
  assert.deepEqual(plain(r), { request: { requestedSlots: null, competitors: [
    { id: "ANA", name: "ANA", club: "E", country: "kr", seed: 2 },
    { id: "7", name: "B", club: "", country: "", seed: 2 },
    { id: "athlete-3", name: "Atleta 3", club: "", country: "", seed: 3 }] } });
  page.close();
});

test("a store behind the database copy takes it back; a newer or another confirmed one is kept", async () => {
  const record = (revision, atletas) => json({ schema: 14, version: "1.4.1", lineage: "store_L", revision, activeTournamentId: "t1", updatedAt: "x",
    tournaments: { t1: { id: "t1", name: "COPA", workspaceInFlatKeys: true } } });
  const doc = { schema: 2, savedUtc: "x", data: { kavel_tournaments_v14: record(10), kavel_active_tournament_v14: "t1", kavel_atletas: json(roll(3)) } };
  for (const [what, local, reloads] of [
    ["behind the copy", { kavel_tournaments_v14: record(4), kavel_active_tournament_v14: "t1", kavel_atletas: json(roll(1)) }, 1],
    ["newer than the copy", { kavel_tournaments_v14: record(12), kavel_active_tournament_v14: "t1", kavel_atletas: json(roll(1)) }, 0],
  ]) {
    const { shell, saves } = shellWith({ stored: doc });
    const page = await loadTorneo({ shell, local });
    assert.equal(page.navigations.filter((n) => n.reload).length, reloads, what);
    assert.equal(JSON.parse(page.window.localStorage.getItem("kavel_atletas")).length, reloads ? 3 : 1, what);
    await page.tick(300);
    assert.equal(saves.length, reloads ? 0 : 1, what);
    page.close();
  }
});
