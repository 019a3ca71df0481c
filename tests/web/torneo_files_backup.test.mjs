import test from "node:test";
import assert from "node:assert/strict";
import { plain, click, FakeShell } from "./lib/page_loader.mjs";
import { json, athlete } from "./torneo_fixture.mjs";
import { loadFilesPage, pageFile, stubDownloads } from "./torneo_files_fixture.mjs";

const eq = (a, b, m) => assert.deepEqual(plain(a), plain(b), m);
const row = (id, over = {}) => ({ matchId: id, state: { matchId: id, winner: "rojo" }, audit: [], ...over });

function backendShell({ history = [], omitted = 0, importFails = null, exportAnswer = null } = {}) {
  const imported = [];
  const saved = [];
  const shell = new FakeShell({ commands: {
    kavel_history_export: () => (exportAnswer ? exportAnswer() : { matches: history, omitted }),
    kavel_history_import: ({ rows }) => { if (importFails) throw new Error(importFails); imported.push(...rows); return { imported: rows.length }; },
    kavel_save_generated_file: (a) => { saved.push(a); return { ok: true, filePath: "/home/u/Descargas/" + a.fileName }; },
  } });
  return { shell, imported, saved };
}
function storeRecord(tournaments, active) {
  return { schema: 14, version: "1.4.1", activeTournamentId: active, updatedAt: "2026-01-01T00:00:00.000Z", tournaments };
}
function entry(id, name, atletas = [], extra = {}) {
  return { id, name, createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z", archived: false,
    workspace: { atletas, maestros: [], precompetitivos: [], progresoLlaves: {}, config: {}, ...extra } };
}
function backupOf(tournament, history = []) {
  return { schema: 22, product: "KAVEL DORUN", version: "2.4.9", type: "manual", createdUtc: "2026-06-01T12:00:00.000Z", history, tournament,
    summary: { archivedMatches: history.length, tournaments: 1, athletes: 0 } };
}
async function page(options = {}) {
  const p = await loadFilesPage(options);
  await p.tick(10);
  return p;
}
async function confirmAll(p) {
  for (let i = 0; i < 3; i++) {
    await p.tick(20);
    const b = [...p.$$(".kd-overlay button")].find((x) => /RECUPERAR|ACEPTAR|CONFIRMAR/.test(x.textContent));
    if (b) click(p, b);
  }
  await p.tick(20);
}

test("full backup: file, history without unreadable rows, summary, event, busy guard", async () => {
  const { shell, saved } = backendShell({ history: [row("a"), row("b")], omitted: 1 });
  const p = await page({ shell, local: { kavel_atletas: json([athlete(1), athlete(2)]) } });
  const w = p.window;
  const events = [];
  w.addEventListener("kavel:backup-created", (e) => events.push(plain(e.detail)));
  const first = w.KavelBackup.crear("manual", true);
  eq(await w.KavelBackup.crear("manual", true), { ok: false, error: "busy" });
  const r = plain(await first);
  assert.equal(r.ok, true);
  assert.equal(saved.length, 1);
  assert.match(saved[0].fileName, /^KAVEL_DORUN_BACKUP_MANUAL_2026-06-01T12-00-00-\d{3}Z\.json$/);
  const file = JSON.parse(saved[0].content);
  eq(Object.keys(file), ["schema", "product", "version", "type", "createdUtc", "history", "tournament", "summary"]);
  assert.equal(saved[0].content.split("\n")[1], '  "schema": 22,');
  eq([file.version, file.type, file.history.length], ["2.4.9", "manual", 2]);
  eq(file.summary, { archivedMatches: 2, tournaments: 1, athletes: 2, omittedMatches: 1 });
  assert.equal(file.tournament.schema, 14);
  eq(events.map((e) => [e.type, e.filePath, e.summary.archivedMatches]), [["manual", "/home/u/Descargas/" + saved[0].fileName, 2]]);
  assert.match(p.text("#kavel-v22-backup-toast"), /BACKUP CREADO.*2 combates archivados · 2 competidores en torneo activo\./);
  const st = plain(w.KavelBackup.estado());
  eq([st.matchesSinceBackup, st.lastBackupPath, st.nextAutomaticIn, st.stale], [0, "/home/u/Descargas/" + saved[0].fileName, 5, false]);
  await p.tick(5000);
  assert.equal(p.$("#kavel-v22-backup-toast"), null);
  p.close();

  // Without the backend: a browser download and an empty history.
  const plainPage = await page({ local: { kavel_ultimo_backup_timestamp: String(Date.UTC(2026, 4, 1)) } });
  await plainPage.tick(1200);
  assert.match(plainPage.text("#kavel-v22-backup-toast"), /BACKUP RECOMENDADO/);
  const downloads = stubDownloads(plainPage);
  const r2 = plain(await plainPage.window.KavelBackup.crear("manual", false));
  eq([r2.ok, r2.fallback, r2.payload.history.length], [true, true, 0]);
  assert.match(downloads[0].name, /^KAVEL_DORUN_BACKUP_MANUAL_/);
  plainPage.close();
});

test("full backup: a history the backend cannot give fails the backup, and nothing is written", async () => {
  const cases = [
    { what: "the read fails", answer: () => { throw new Error("disco lleno"); }, reason: /No se pudo leer el historial de combates: disco lleno/ },
    { what: "the answer has no rows", answer: () => ({ omitted: 0 }), reason: /No se pudo leer el historial de combates: El backup no se guardó\./ },
  ];
  for (const c of cases) {
    const { shell, saved } = backendShell({ exportAnswer: c.answer });
    const p = await page({ shell, local: { kavel_atletas: json([athlete(1)]), kavel_ultimo_backup_timestamp: "123" } });
    const r = plain(await p.window.KavelBackup.crear("manual", true));
    assert.equal(r.ok, false, c.what);
    assert.match(r.error, c.reason, c.what);
    assert.equal(saved.length, 0, c.what);
    assert.match(p.text("#kavel-v22-backup-toast"), /NO SE PUDO CREAR EL BACKUP/, c.what);
    assert.equal(p.window.localStorage.getItem("kavel_ultimo_backup_timestamp"), "123", c.what);
    p.close();
  }
});

test("import branches", async () => {
  const cases = [
    { what: "a full backup asks first", data: backupOf(storeRecord({ t1: entry("t1", "COPA") }, "t1")), branch: "full", cancel: true },
    { what: "a phone export", data: { schema: "kavel-dorun-mobile-weighin-v1", entries: [{ requestId: "r1", nombre: "X" }] }, branch: "mobile" },
    { what: "an object with an empty entries list falls through to the athletes", data: { entries: [], atletas: [athlete(5)] }, branch: "athletes", added: 1 },
    { what: "a plain athlete list", data: [athlete(5), athlete(6)], branch: "athletes", added: 2 },
    { what: "a tournament backup", data: { schema: "kavel-dorun-backup-v13", atletas: [athlete(1, { club: "NUEVO" })], progreso_llaves: { K: { match_final: "atleta_1" } }, configuracion: { tiempoRound: 90 } },
      branch: "athletes", updated: 1, check: (w) => { eq(w.PROGRESO_LLAVES, { K: { match_final: "atleta_1" } }); assert.equal(w.CONFIG_HUD.tiempoRound, 90); assert.equal(w.CONFIG_HUD.tiempoDescanso, 60); assert.equal(w.DB_ATLETAS[0].club, "NUEVO"); } },
    { what: "a registry only", data: { maestros: [{ nombre: "ANA", escuela: "SUR" }] }, branch: "athletes", check: (w) => assert.equal(w.DB_MAESTROS.length, 1) },
    { what: "something else", data: { hola: 1 }, branch: "athletes", message: /El archivo JSON no tiene un formato válido\./ },
  ];
  for (const c of cases) {
    const p = await page({ local: { kavel_atletas: json([athlete(1)]) } });
    const w = p.window;
    const done = w.kavelImportarDatosJson(JSON.parse(JSON.stringify(c.data)));
    if (c.cancel) {
      await p.tick(20);
      assert.match(p.text(".kd-overlay"), /Se recuperarán los torneos del backup/);
      click(p, [...p.$$(".kd-overlay button")].find((b) => b.textContent === "CANCELAR"));
    }
    const r = plain(await done);
    assert.equal(r.branch, c.branch, c.what);
    if (c.added !== undefined) assert.equal(r.result.added, c.added, c.what);
    if (c.updated !== undefined) assert.equal(r.result.updated, c.updated, c.what);
    if (c.message) assert.match(p.text(".kd-overlay"), c.message, c.what);
    if (c.check) c.check(w);
    p.close();
  }
});

test("athlete list import: merge, normaliser, coach file, prototype pollution", async () => {
  const p = await page({ local: { kavel_atletas: json([athlete(1)]) } });
  const w = p.window;
  const norm = w.kavelNormalizarAtletaImportado;
  assert.equal(norm({ nombre: "A", club: "B", cinturon: "C" }), null);
  assert.equal(norm("text"), null);
  const n = plain(norm({ nombre: "  ana  ", club: " sur ", cinturon: " Negro (Danes) ", peso: "SENIOR F -46 Kg", maestro_id: " m1 ", advertenciasWT: ["ojo", 3] }));
  eq([n.nombre, n.club, n.cinturon, n.maestroId, n.wt2026Warnings, "advertenciasWT" in n, "maestro_id" in n], ["ANA", "SUR", "Negro (Danes)", "m1", ["ojo", "3"], false, false]);
  assert.match(n.id, /^atleta_/);
  // an approved state that no longer validates is put back
  eq(norm(athlete(7, { pesoOficialKg: 80 })).pesajeEstado, "NO_APTO_PESAJE");
  eq(norm(athlete(7, { pesoOficialKg: null })).pesajeEstado, "PENDIENTE_PESAJE");
  eq(norm(athlete(7)).pesajeEstado, "APROBADO_WT");

  const file = JSON.parse(`{"schema":"kavel-dorun-athletes-v2","atletas":[
    {"nombre":"Eva","club":"Norte","cinturon":"Negro (Danes)","peso":"SENIOR F -46 Kg","advertenciasWT":["edad"],"__proto__":{"polluted":1}},
    {"id":"atleta_1","nombre":"ATLETA 1","club":"CLUB 1","cinturon":"Negro (Danes)","peso":"SENIOR F -46 Kg","pais":"uy","constructor":{"prototype":{"polluted":2}}},
    {"nombre":"ATLETA 1","club":"CLUB 1","cinturon":"Negro (Danes)","peso":"SENIOR F -46 Kg"},
    {"nombre":"","club":"X","cinturon":"Y","peso":"Z"}],
    "configuracion":{"__proto__":{"polluted":3},"tiempoRound":100}}`);
  const r = plain(await w.kavelImportarDatosJson(file));
  eq([r.result.added, r.result.updated, r.result.dropped], [1, 1, 1]);
  assert.match(p.text(".kd-overlay"), /Importación completa\.\s*Atletas agregados: 1\s*Atletas actualizados: 1\s*Atletas descartados por datos incompletos: 1/);
  assert.equal(w.DB_ATLETAS.length, 2);
  eq(w.DB_ATLETAS[1].wt2026Warnings, ["edad"]);
  assert.equal(w.DB_ATLETAS[0].pais, "uy");
  for (const o of [w.Object.prototype, Object.prototype, w.CONFIG_HUD]) assert.equal(o.polluted, undefined);
  assert.equal(w.CONFIG_HUD.tiempoRound, 100);
  // the same file again adds nothing
  const again = plain(await w.kavelImportarDatosJson(JSON.parse(JSON.stringify(file))));
  eq([again.result.added, again.result.updated], [0, 1]);
  assert.equal(w.DB_ATLETAS.length, 2);

  // the file input is cleared whatever happens
  const input = p.$("#input-importar-json");
  Object.defineProperty(input, "files", { value: [pageFile(p, "x.json", "{no json")], configurable: true });
  input.value = "";
  await w.importarBaseAtletas({ target: input });
  assert.match(p.$$(".kd-overlay").at(-1).textContent, /No se pudo importar el archivo\. /);
  p.close();
});

test("tournament backup export", async () => {
  const p = await page({ local: { kavel_atletas: json([athlete(1, { maestroId: "m1" }), athlete(2)]), kavel_maestros: json([{ id: "m1", numero: 1, nombre: "A", escuela: "B" }]) } });
  const downloads = stubDownloads(p);
  p.window.exportarBaseAtletas();
  assert.equal(downloads[0].name, "BACKUP_KAVEL_DORUN_COMPLETO.json");
  const f = JSON.parse(await downloads.text(0));
  eq(Object.keys(f), ["sistema", "version_sistema", "schema", "fecha_respaldo", "atletas", "maestros", "precompetitivos", "asociaciones_atletas", "progreso_llaves", "configuracion"]);
  eq([f.sistema, f.version_sistema, f.schema, f.asociaciones_atletas], ["KAVEL DORUN", "1.4.1", "kavel-dorun-backup-v13", [{ atletaId: "atleta_1", maestroId: "m1" }]]);
  p.close();
  const empty = await page();
  empty.window.exportarBaseAtletas();
  await empty.tick(10);
  assert.match(empty.text(".kd-overlay"), /No hay datos para exportar\./);
  empty.close();
});

test("full restore cases", async () => {
  // onto the PC that made it: copies with new ids, history first; no copy of the old store is
  // kept aside (its tournaments are all in the new record)
  {
    const { shell, imported } = backendShell();
    const p = await page({ shell, local: { kavel_atletas: json([athlete(1)]) } });
    const w = p.window;
    const before = plain(w.KavelTournamentStore.getStore());
    const activeId = before.activeTournamentId;
    const bk = backupOf(plain(before), [row("a"), row("b", { state: null }), row("c")]);
    bk.tournament.tournaments[activeId].workspace.atletas.push({ nombre: "SIN CLUB" });
    const r = plain(await w.kavelImportFullBackupV22(bk));
    eq(r, { tournaments: 1, history: 2, historyOmitted: 1, athletesDropped: 1 });
    eq(imported.map((x) => x.matchId), ["a", "c"], "the null-state row is left out, the rest restorable");
    const after = plain(w.KavelTournamentStore.getStore());
    const ids = Object.keys(after.tournaments);
    assert.equal(ids.length, 2);
    const copy = after.tournaments[after.activeTournamentId];
    assert.match(after.activeTournamentId, /^torneo_recuperado_/);
    assert.equal(copy.name, "TORNEO PRINCIPAL · RECUPERADO");
    assert.equal(copy.workspace.atletas.length, 1);
    eq(after.tournaments[activeId], before.tournaments[activeId], "the existing tournament is untouched");
    assert.equal(w.localStorage.getItem("kavel_before_full_restore_v249"), null);
    assert.equal(w.localStorage.getItem("kavel_atletas"), JSON.stringify(copy.workspace.atletas), "the active roll is in the flat keys");
    assert.equal(w.localStorage.getItem("kavel_active_tournament_v14"), after.activeTournamentId);
    p.close();
  }
  // refusals leave the store as it was
  const refusals = [
    { what: "not a backup", data: { schema: 22, product: "OTRO", tournament: {} }, error: "Backup completo inválido." },
    { what: "no tournaments", data: backupOf(storeRecord({}, "x")), error: "El backup no contiene torneos." },
    { what: "bad workspace", data: backupOf(storeRecord({ t: { id: "t", name: "X", workspace: { atletas: {} } } }, "t")), error: "Estructura de torneo inválida." },
    { what: "history refused", data: backupOf(storeRecord({ t9: entry("t9", "X") }, "t9"), [row("z")]), importFails: "El historial incluye un combate sin ganador.", error: "El historial incluye un combate sin ganador." },
    { what: "history without the desktop", data: backupOf(storeRecord({ t9: entry("t9", "X") }, "t9"), [row("z")]), noShell: true, error: "Para recuperar también el historial nativo, abrí este backup desde la aplicación de escritorio." },
  ];
  for (const c of refusals) {
    const { shell } = backendShell({ importFails: c.importFails });
    const p = await page(c.noShell ? {} : { shell });
    const w = p.window;
    const raw = w.localStorage.getItem("kavel_tournaments_v14");
    await assert.rejects(w.kavelImportFullBackupV22(c.data), { message: c.error }, c.what);
    assert.equal(w.localStorage.getItem("kavel_tournaments_v14"), raw, c.what);
    assert.equal(w.localStorage.getItem("kavel_before_full_restore_v249"), null, c.what);
    p.close();
  }
  // a flat snapshot becomes one recovered tournament; unsafe ids are skipped
  {
    const p = await page();
    const w = p.window;
    const flat = backupOf({ activeTournamentId: null, atletas: [athlete(3)], maestros: [], precompetitivos: [], progresoLlaves: { K: { match_final: "atleta_3" } }, config: {} });
    eq(plain(await w.kavelImportFullBackupV22(flat)).tournaments, 1);
    const rec = JSON.parse(w.localStorage.getItem("kavel_tournaments_v14"));
    eq([rec.tournaments.backup.name, rec.activeTournamentId], ["TORNEO RECUPERADO", "backup"]);
    eq(JSON.parse(w.localStorage.getItem("kavel_progreso_llaves")), { K: { match_final: "atleta_3" } });
    const hostile = backupOf(JSON.parse('{"activeTournamentId":"t1","tournaments":{"__proto__":{"polluted":1},"t1":{"name":"OK","workspace":{"atletas":[],"maestros":[],"precompetitivos":[]}}}}'));
    eq(plain(await w.kavelImportFullBackupV22(hostile)).tournaments, 1);
    assert.equal(w.Object.prototype.polluted, undefined);
    p.close();
  }
  // a store that cannot be written after the history went in says so
  {
    const { shell, imported } = backendShell();
    const p = await page({ shell });
    const w = p.window;
    const proto = Object.getPrototypeOf(w.localStorage);
    const setItem = proto.setItem;
    proto.setItem = function (k, v) { if (k === "kavel_tournaments_v14") throw new w.DOMException("quota", "QuotaExceededError"); return setItem.call(this, k, v); };
    await assert.rejects(w.kavelImportFullBackupV22(backupOf(storeRecord({ tz: entry("tz", "Z") }, "tz"), [row("q")])),
      { message: /^El historial se recuperó \(1 combates\), pero no se pudo guardar el almacén de torneos: / });
    proto.setItem = setItem;
    assert.equal(imported.length, 1);
    p.close();
  }
});

test("full restore through the page's file input reloads with the recovered tournament", async () => {
  const { shell } = backendShell();
  const p = await page({ shell });
  const w = p.window;
  const input = p.$("#input-importar-json");
  const bk = backupOf(storeRecord({ copa: entry("copa", "COPA NORTE", [athlete(1)]) }, "copa"), [row("m1")]);
  Object.defineProperty(input, "files", { value: [pageFile(p, "b.json", JSON.stringify(bk))], configurable: true });
  input.dispatchEvent(new w.Event("change"));
  await confirmAll(p);
  assert.ok(p.navigations.some((n) => n.reload), "the page reloads");
  const rec = JSON.parse(w.localStorage.getItem("kavel_tournaments_v14"));
  eq([rec.activeTournamentId, rec.tournaments.copa.name], ["copa", "COPA NORTE"]);
  eq(JSON.parse(w.localStorage.getItem("kavel_atletas")).map((a) => a.id), ["atleta_1"]);
  p.close();
});

test("a full restore into a fresh profile: its unused first tournament gives way, a used one of the same name stays apart", async () => {
  for (const [what, local, names] of [
    ["fresh profile", {}, ["COPA", "TORNEO PRINCIPAL"]],
    ["a used tournament of the same name", { kavel_atletas: json([athlete(9)]) }, ["COPA", "TORNEO PRINCIPAL", "TORNEO PRINCIPAL · RECUPERADO"]],
  ]) {
    const { shell } = backendShell();
    const p = await page({ shell, local });
    const w = p.window;
    const bk = backupOf(storeRecord({ t1: entry("t1", "TORNEO PRINCIPAL", [athlete(1)]), t2: entry("t2", "COPA") }, "t1"));
    await w.kavelImportFullBackupV22(bk);
    eq(w.KavelTournamentStore.listTournaments().map((t) => t.name).sort(), names, what);
    assert.equal(w.KavelTournamentStore.getActiveId(), "t1", what);
    p.close();
  }
});
