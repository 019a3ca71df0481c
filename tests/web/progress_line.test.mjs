// The progress line of a long job on the history and tournament pages: hidden under a second,
// then the job's step as the bridge tells its pieces, hidden at the end whether the job went
// well or not, with the outcome told as before.
import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, FakeShell, plain } from "./lib/page_loader.mjs";
import { loadFilesPage, pageFile } from "./torneo_files_fixture.mjs";

const row = (id) => ({ matchId: id, finishedUtc: "2026-06-01T12:30:00+00:00", winner: "rojo", reason: "Ganador por Puntos", audit: [],
  state: { matchId: id, rules: { sistema: "best3" }, rojo: { name: "ANA" }, azul: { name: "EVA" } } });
const backup = (history) => ({ schema: 22, product: "KAVEL DORUN", version: "2.4.9", type: "manual", history,
  tournament: { activeTournamentId: "copa", tournaments: { copa: { name: "COPA", workspace: { atletas: [], maestros: [], precompetitivos: [] } } } } });
const backupFile = JSON.stringify(backup([row("a"), row("b")]));

function history(commands) {
  return loadPage("historial.html", { clock: true, shell: new FakeShell({ commands: { kavel_history_list: [row("x")], ...commands } }) });
}
function tournament(commands) {
  return loadFilesPage({ shell: new FakeShell({ commands }) });
}
// The page's JSON import of backupFile, through the file input's handler.
function importFile(p) {
  const input = p.$("#input-importar-json");
  Object.defineProperty(input, "files", { value: [pageFile(p, "b.json", backupFile)], configurable: true });
  return p.window.importarBaseAtletas({ target: input });
}
const storeText = (p) => p.window.localStorage.getItem("kavel_tournaments_v14");

// steps: [a kavel:call-progress {cmd, part, done, total}, a shell event {event, payload},
// "answer" (the oldest held call answers) or milliseconds to wait, then the line's text: a key of the page's text table and its percentage, or null
// for a hidden line].
const cases = [
  {
    what: "history import",
    open: (held) => history({ kavel_history_import: held((a) => ({ imported: a.rows.length })) }),
    line: "#hist-progreso", texts: (w) => w.KavelHistorial.texts,
    run: (p) => p.window.KavelHistorial.importText(JSON.stringify({ matches: [row("y"), row("z")] })),
    first: ["progressSending", 0],
    steps: [[["kavel_history_import", "envio", 1, 4], "progressSending", 25],
      [["kavel_history_import", "envio", 4, 4], "progressImporting"],
      [["kavel_save_generated_file", "envio", 1, 4], "progressImporting"]],
    async told(p, said, t) {
      assert.deepEqual(said, [t.imported.replace("{n}", "2")]);
      // A quick import never shows it; an unreadable file neither, and says so.
      await p.window.KavelHistorial.importText("{no");
      await p.tick(1500);
      assert.equal(p.$("#hist-progreso").hidden, true);
      assert.equal(said[1], t.importInvalid);
    },
  },
  {
    what: "history export",
    open: (held) => history({ kavel_history_export: held((a) => ({ ok: true, filePath: "/d/" + a.fileName, exported: 1, omitted: 0 })) }),
    line: "#hist-progreso", texts: (w) => w.KavelHistorial.texts,
    run: (p) => p.window.KavelHistorial.exportAll(),
    first: ["progressSaving", 0],
    // The backend tells how far it has written the file.
    steps: [[{ event: "kavel:history-export-progress", payload: { done: 1, total: 4 } }, "progressSaving", 25],
      [["kavel_history_export", "respuesta", 1, 2], "progressSaving", 25],
      [{ event: "kavel:history-export-progress", payload: { done: 3, total: 4 } }, "progressSaving", 75]],
    told: (p, said) => assert.match(said[0], /^Historial exportado en:\n\/d\/kavel-historial-\d+\.json$/),
  },
  {
    what: "full restore",
    open: (held) => tournament({ kavel_history_import: held((a) => ({ imported: a.rows.length })) }),
    line: "#kavel-progreso", texts: (w) => w.KAVEL_IMPORT_TEXTS,
    run: (p) => p.window.kavelImportFullBackupV22(JSON.parse(backupFile)),
    first: ["progressSending", 0],
    steps: [[["kavel_history_import", "envio", 1, 4], "progressSending", 25],
      [["kavel_history_import", "envio", 4, 4], "progressImporting"]],
    told: (p, said, t, result) => assert.deepEqual(plain(result), { tournaments: 1, history: 2, historyOmitted: 0, athletesDropped: 0 }),
  },
  {
    what: "a slow file read; no line under the question; the restore starts its own second",
    open: (held) => tournament({ kavel_history_import: held((a) => ({ imported: a.rows.length })) }),
    before: (p, held) => {
      p.window.KavelImportFields.readFile = held(() => backupFile);
      p.window.KavelDialog.confirm = held(() => true);
    },
    line: "#kavel-progreso", texts: (w) => w.KAVEL_IMPORT_TEXTS,
    run: importFile,
    first: ["progressReading"],
    steps: [["answer", null], [1500, null], ["answer", null]],
    told: (p, said, t) => {
      assert.match(said[0], /^Backup recuperado\.\nTorneos recuperados: 1\nCombates del historial: 2$/);
      assert.ok(p.navigations.some((n) => n.reload), "the page reloads");
    },
  },
  {
    what: "a restore the backend refuses",
    open: (held) => tournament({ kavel_history_import: held(() => { throw new Error("El historial incluye un combate sin ganador."); }) }),
    line: "#kavel-progreso", texts: (w) => w.KAVEL_IMPORT_TEXTS,
    run: (p) => { p.kept = storeText(p); return importFile(p); },
    first: ["progressSending", 0],
    steps: [[["kavel_history_import", "envio", 4, 4], "progressImporting"]],
    told: (p, said, t) => {
      assert.deepEqual(said, [t.failed + "El historial incluye un combate sin ganador."]);
      assert.equal(storeText(p), p.kept, "the store is as it was");
    },
  },
  {
    what: "an unreadable file: told, never a line",
    open: () => tournament({}),
    before: (p) => { p.window.KavelImportFields.readFile = () => Promise.resolve("{no json"); },
    line: "#kavel-progreso", texts: (w) => w.KAVEL_IMPORT_TEXTS,
    run: importFile,
    first: [null],
    steps: [],
    told: (p, said, t) => assert.deepEqual(said.map((m) => m.startsWith(t.failed) && m !== t.failed), [true]),
  },
  {
    what: "a refused restore called by itself",
    open: (held) => tournament({ kavel_history_import: held(() => { throw new Error("El historial incluye un combate sin ganador."); }) }),
    line: "#kavel-progreso", texts: (w) => w.KAVEL_IMPORT_TEXTS,
    run: (p) => p.window.kavelImportFullBackupV22(JSON.parse(backupFile)).then(() => null, (e) => e.message),
    first: ["progressSending", 0],
    steps: [],
    told: (p, said, t, result) => assert.equal(result, "El historial incluye un combate sin ganador."),
  },
  {
    what: "manual full backup",
    open: (held) => tournament({ kavel_history_export: held(() => ({ matches: [row("a")], omitted: 0 })),
      kavel_save_generated_file: held((a) => ({ ok: true, filePath: "/d/" + a.fileName })) }),
    line: "#kavel-progreso", texts: (w) => w.KAVEL_BACKUP_TEXTS,
    run: (p) => p.window.KavelBackup.hacerBackup(),
    first: ["progressPreparing", 0],
    steps: [[["kavel_history_export", "respuesta", 1, 2], "progressPreparing", 50],
      ["answer", "progressSaving", 0],
      [["kavel_save_generated_file", "envio", 1, 4], "progressSaving", 25]],
    told: (p, said, t, result) => {
      assert.equal(result.ok, true);
      assert.match(p.text("#kavel-v22-backup-toast"), /^BACKUP CREADO1 combates archivados/);
    },
  },
  {
    what: "a full backup whose file is not written",
    open: (held) => tournament({ kavel_history_export: { matches: [row("a")], omitted: 0 },
      kavel_save_generated_file: held(() => { throw new Error("disco lleno"); }) }),
    line: "#kavel-progreso", texts: (w) => w.KAVEL_BACKUP_TEXTS,
    run: (p) => p.window.KavelBackup.hacerBackup(),
    first: ["progressSaving", 0],
    steps: [],
    told: (p, said, t, result) => {
      assert.deepEqual(plain(result), { ok: false, error: "disco lleno" });
      assert.equal(p.text("#kavel-v22-backup-toast"), t.failTitle + "disco lleno");
    },
  },
];

test("a long job shows its progress line after a second, step by step, and hides it at the end, done or failed", async () => {
  for (const c of cases) {
    const pending = [];
    // A command (or page function) that answers only when the case says so.
    const held = (fn) => (args) => new Promise((resolve, reject) => pending.push(() => { try { resolve(fn(args)); } catch (e) { reject(e); } }));
    const p = await c.open(held);
    await p.tick(10);
    const w = p.window;
    const said = [];
    const tell = (m) => { said.push(m); return Promise.resolve(true); };
    w.KavelDialog = { alert: tell, success: tell, confirm: () => Promise.resolve(true) };
    if (c.before) c.before(p, held);
    const t = c.texts(w);
    const line = p.$(c.line);
    const shows = (key, pct = 0) => assert.deepEqual([line.hidden, line.textContent],
      key ? [false, t[key].replace("{p}", String(pct))] : [true, ""], c.what);

    const done = c.run(p);
    for (let i = 0; i < 50 && !pending.length; i++) await p.settle();
    await p.tick(900);
    shows(null);
    await p.tick(200);
    shows(...c.first);
    for (const [act, key, pct] of c.steps) {
      if (act === "answer") { pending.shift()(); await p.tick(10); }
      else if (typeof act === "number") await p.tick(act);
      else if (act.event) p.shell.emit(act.event, act.payload);
      else w.dispatchEvent(new w.CustomEvent("kavel:call-progress", { detail: { cmd: act[0], part: act[1], done: act[2], total: act[3] } }));
      shows(key, pct);
    }
    while (pending.length) { pending.shift()(); await p.tick(10); }
    const result = await done;
    shows(null);
    await c.told(p, said, t, result);
    p.close();
  }
});
