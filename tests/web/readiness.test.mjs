import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, FakeShell, FakeClock, click, plain, settle } from "./lib/page_loader.mjs";

const NOW = Date.UTC(2026, 5, 1, 12);
const DAY = 86400000;
const judges = (a, b) => ({ judges: [{ judge: 0, active: a }, { judge: 1, active: b }], required: 2, configuredRequired: 2, effectiveRequired: 2, degradedRound: false, operatorFallback: false });
const input = (c0, c1) => ({
  backend: "SDL3", backendReady: true, devices: [{ name: "Pad" }],
  assignments: [{ judge: 0, stableId: c0 ? "a" : null, connected: c0, deviceName: c0 ? "Pad <b>1</b>" : "" }, { judge: 1, stableId: c1 ? "b" : null, connected: c1, deviceName: "" }],
});

function backend(over = {}) {
  return {
    kavel_server_info: { port: 5500, listening: true, clientCount: 3, hosts: ["192.168.1.20", "10.0.0.5"] },
    kavel_input_status: input(true, true),
    kavel_mobile_judges_status: judges(false, false),
    kavel_get_state: { matchId: "m", sequence: 7, phase: "pelea", running: false, rules: { coincidencesRequired: 2 } },
    kavel_window_status: { open: true },
    kavel_persistence_status: { ok: true, what: "save", error: "", pending: 0 },
    kavel_save_generated_file: (args) => ({ ok: true, filePath: "/home/u/Descargas/" + args.fileName }),
    ...over,
  };
}

async function check({ commands, shell = true, local = {}, backupAt, clock } = {}) {
  const fake = shell ? new FakeShell({ commands: commands || backend(), version: "1.0.0" }) : null;
  const downloads = [];
  const page = await loadPage("diagnostico.html", {
    shell: fake,
    clock: clock || new FakeClock(NOW),
    local: backupAt === undefined ? local : { ...local, kavel_ultimo_backup_timestamp: String(backupAt) },
    beforeScripts: (w) => {
      w.URL.createObjectURL = () => "blob:kavel";
      w.URL.revokeObjectURL = () => {};
      w.HTMLAnchorElement.prototype.click = function () { downloads.push(this.download); };
    },
  });
  const result = await page.window.KavelEventReadiness.run();
  const card = (k) => ({ state: page.$(`[data-card=${k}]`).getAttribute("data-state"), title: page.text(`[data-card=${k}] h3`), text: page.text(`[data-card=${k}] p`) });
  return { page, result, card, downloads, summary: page.text(".kavel-er-summary strong") };
}

test("readiness summary by situation", async (t) => {
  const cases = [
    { name: "no native shell", opts: { shell: false }, motor: ["bad", "Motor KAVEL", "Abrí esta pantalla desde la aplicación instalada."], summary: "REVISAR ANTES DE COMPETIR", failures: 3 },
    { name: "all ready, recent backup", opts: { backupAt: NOW - DAY }, judges: ["ok", "2 jueces listos", "Mandos físicos y/o celulares detectados."], summary: "LISTO PARA COMPETIR", failures: 0, warnings: 0 },
    { name: "J1 on a controller, J2 on a phone", opts: { backupAt: NOW - DAY, commands: backend({ kavel_input_status: input(true, false), kavel_mobile_judges_status: judges(false, true) }) }, judges: ["ok", "2 jueces listos", "Mandos físicos y/o celulares detectados."], summary: "LISTO PARA COMPETIR" },
    { name: "display closed, backup of yesterday", opts: { backupAt: NOW - DAY, commands: backend({ kavel_window_status: { open: false } }) }, tv: ["warn", "Pantalla pública", "Cerrada · es opcional antes de empezar."], summary: "LISTO PARA COMPETIR CON AVISOS", failures: 0, warnings: 1 },
    { name: "backup 8 days old", opts: { backupAt: NOW - 8 * DAY }, backup: ["warn", "Backup recomendado", "Pasaron más de 7 días."], warnings: 1 },
    { name: "no backup at all", opts: {}, backup: ["warn", "Backup recomendado", "Todavía no se registró un backup."] },
    { name: "manual operator mode, no judges", opts: { backupAt: NOW, local: { kavel_combat_control_mode_v14: '"manual"' }, commands: backend({ kavel_input_status: input(false, false) }) }, judges: ["ok", "Modo Operador", "No requiere jueces externos."], failures: 0 },
    { name: "both judges missing", opts: { backupAt: NOW, commands: backend({ kavel_input_status: input(false, false) }) }, judges: ["bad", "Jueces requeridos", "Falta J1 / J2."], summary: "REVISAR ANTES DE COMPETIR", failures: 1 },
    { name: "one judge stored by the setup", opts: { backupAt: NOW, local: { kavel_required_judges_fix24: "1" }, commands: backend({ kavel_input_status: input(true, false) }) }, judges: ["ok", "1 juez listo", "Mandos físicos y/o celulares detectados."], failures: 0 },
    { name: "one judge in the live match, the same count as the strip", opts: { backupAt: NOW, commands: backend({ kavel_input_status: input(true, false), kavel_get_state: { sequence: 1, rules: { coincidencesRequired: 1 } } }) }, judges: ["ok", "1 juez listo", "Mandos físicos y/o celulares detectados."], failures: 0 },
    { name: "a failing save", opts: { backupAt: NOW, commands: backend({ kavel_persistence_status: { ok: false, what: "save", error: "database is locked", pending: 2 } }) }, motor: ["bad", "Motor y guardado", "Falló el guardado local: database is locked"], failures: 1 },
    { name: "save state not reported", opts: { backupAt: NOW, commands: (() => { const c = backend(); delete c.kavel_persistence_status; return c; })() }, motor: ["bad", "Motor y guardado", "El núcleo no informó el estado del guardado."], failures: 1 },
    { name: "LAN server down", opts: { backupAt: NOW, commands: backend({ kavel_server_info: { port: 5500, listening: false, hosts: ["127.0.0.1"] } }) }, lan: ["bad", "Red local", "El servidor LAN no está escuchando."], failures: 1 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const r = await check(c.opts);
      for (const k of ["motor", "lan", "judges", "tv", "backup"]) if (c[k]) assert.deepEqual(Object.values(r.card(k)), c[k], k);
      if (c.summary) assert.equal(r.summary, c.summary);
      if (c.failures !== undefined) assert.equal(r.result.failures, c.failures);
      if (c.warnings !== undefined) assert.equal(r.result.warnings, c.warnings);
      const launcher = r.page.text(".kavel-er-launcher-status");
      assert.equal(launcher, r.result.failures ? `${r.result.failures} REVISAR` : r.summary);
      assert.deepEqual(r.page.errors, []);
    });
  }
});

test("the report's shape and the saved file", async () => {
  const clock = new FakeClock(Date.parse("2026-09-16T18:05:07.123Z"));
  const r = await check({ clock, backupAt: Date.parse("2026-09-15T10:00:00Z") });
  const report = plain(r.result.report);
  assert.deepEqual(Object.keys(report), ["product", "version", "checkedUtc", "runtime", "network", "input", "judges", "publicDisplay", "backup", "storage", "note"]);
  assert.deepEqual(report.runtime, { native: true, recoveryPersistence: true, matchSequence: 7, phase: "pelea", running: false, save: { ok: true, what: "save", error: "", pending: 0 } });
  assert.deepEqual(report.network, { listening: true, port: 5500, clientCount: 3, hostsCount: 2 });
  assert.deepEqual(report.input, { backend: "SDL3", backendReady: true, devices: 1, assignments: [{ judge: 0, connected: true, deviceName: "Pad <b>1</b>" }, { judge: 1, connected: true, deviceName: "" }] });
  assert.deepEqual(report.judges, { required: 2, manualOperatorMode: false, mobile: [{ judge: 0, active: false }, { judge: 1, active: false }] });
  assert.deepEqual(report.publicDisplay, { open: true });
  assert.equal(report.backup.lastBackupAt, Date.parse("2026-09-15T10:00:00Z"));
  assert.equal(report.product, "KAVEL DORUN");
  assert.equal(report.version, "1.0.0");
  assert.equal(r.page.text(".kavel-er-meta"), "KAVEL 1.0.0 · SDL3 · LAN activa");
  assert.equal(r.page.text(".kavel-er-head"), "KAVEL DORUN 1.0.0 · PRE-EVENTO");

  const saved = await r.page.window.KavelEventReadiness.saveReport();
  assert.equal(saved.filePath, "/home/u/Descargas/KAVEL_DORUN_DIAGNOSTICO_2026-09-16T18-05-07-123Z.json");
  const call = r.page.shell.callsOf("kavel_save_generated_file")[0].args;
  assert.equal(call.fileName, "KAVEL_DORUN_DIAGNOSTICO_2026-09-16T18-05-07-123Z.json");
  assert.equal(call.content, JSON.stringify(report, null, 2));
  const btn = [...r.page.$$(".kavel-er-btn")].find((b) => b.classList.contains("kavel-er-btn-primary"));
  assert.equal(btn.textContent, "INFORME GUARDADO");
  await r.page.tick(1800);
  assert.equal(btn.textContent, "GENERAR INFORME DE SOPORTE");
});

test("without the shell the report downloads; a failing save is an answer, not a throw", async () => {
  const plainCheck = await check({ shell: false });
  const res = await plainCheck.page.window.KavelEventReadiness.saveReport();
  assert.equal(res.ok, true);
  assert.equal(plainCheck.downloads.length, 1);
  assert.match(plainCheck.downloads[0], /^KAVEL_DORUN_DIAGNOSTICO_.*Z\.json$/);

  const failing = await check({ commands: backend({ kavel_save_generated_file: () => { throw new Error("disco lleno"); } }) });
  const bad = await failing.page.window.KavelEventReadiness.saveReport();
  assert.deepEqual(plain(bad), { ok: false, error: "disco lleno" });
  assert.ok(failing.page.consoleText("error").some((l) => l.includes("Informe de soporte")));
});

test("schedule, launcher and dialog", async () => {
  const shell = new FakeShell({ commands: backend() });
  const page = await loadPage("diagnostico.html", { shell, clock: new FakeClock(NOW) });
  const events = [];
  page.window.addEventListener("kavel:event-readiness", (e) => events.push(e.detail.failures));
  assert.equal(page.text(".kavel-er-launcher-status"), "COMPROBANDO…");
  assert.equal(page.$("#kavel-event-readiness").hidden, true);
  await page.tick(120);
  assert.equal(events.length, 1, "run 120 ms after the UX layer is ready");
  await page.tick(230);
  assert.equal(events.length, 2, "and 350 ms after the page is ready");
  page.window.dispatchEvent(new page.window.CustomEvent("kavel:backup-created", { detail: {} }));
  await page.tick(120);
  assert.equal(events.length, 3);
  click(page, "#kavel-event-readiness-launcher");
  await settle();
  assert.equal(page.$("#kavel-event-readiness").hidden, false);
  assert.equal(events.length, 4);
  page.document.dispatchEvent(new page.window.KeyboardEvent("keydown", { key: "Escape" }));
  assert.equal(page.$("#kavel-event-readiness").hidden, true);
  assert.deepEqual(page.$$(".kavel-er-card h3").map((h) => h.textContent).length, 5);
});

test("the check does nothing on other pages", async () => {
  const page = await loadPage("index.html", { clock: true, extraScripts: ["js/diagnostico/event_readiness_v22.js"] });
  assert.equal(page.window.KavelEventReadiness, undefined);
  assert.equal(page.$(".kavel-er-launcher"), null);
});

test("CREAR BACKUP AHORA writes the backup file and the card shows it", async () => {
  const r = await check({ commands: backend({ kavel_history_export: { matches: [], omitted: 0 } }) });
  assert.deepEqual(Object.values(r.card("backup")), ["warn", "Backup recomendado", "Todavía no se registró un backup."]);
  const btn = [...r.page.$$(".kavel-er-btn")].find((b) => b.textContent === "CREAR BACKUP AHORA");
  click(r.page, btn);
  await settle(10);
  await r.page.tick(400);
  await settle(10);
  const saves = r.page.shell.callsOf("kavel_save_generated_file");
  assert.equal(saves.length, 1);
  assert.match(saves[0].args.fileName, /\.json$/);
  assert.equal(JSON.parse(saves[0].args.content).summary.archivedMatches, 0);
  assert.deepEqual(Object.values(r.card("backup")).slice(0, 2), ["ok", "Backup reciente"]);
  assert.equal(r.page.window.localStorage.getItem("kavel_ultimo_backup_path"), "/home/u/Descargas/" + saves[0].args.fileName);
});

test("a failed CREAR BACKUP AHORA shows its failure on the card until a backup is made", async () => {
  let fail = true;
  const r = await check({ backupAt: NOW - DAY, commands: backend({ kavel_history_export: { matches: [], omitted: 0 },
    kavel_save_generated_file: (args) => (fail ? { ok: false, error: "No queda espacio en el disco <b>" } : { ok: true, filePath: "/home/u/Descargas/" + args.fileName }) }) });
  const btn = [...r.page.$$(".kavel-er-btn")].find((b) => b.textContent === "CREAR BACKUP AHORA");
  const press = async () => { click(r.page, btn); await settle(10); await r.page.tick(400); await settle(10); };
  await press();
  assert.deepEqual(Object.values(r.card("backup")), ["bad", "Backup fallido", "No se pudo crear el backup: No queda espacio en el disco <b>"]);
  assert.equal(r.page.$("[data-card=backup] p b"), null, "the error is text");
  assert.equal(r.page.text(".kavel-er-summary strong"), "REVISAR ANTES DE COMPETIR");
  await r.page.window.KavelEventReadiness.run();
  assert.equal(r.card("backup").state, "bad", "a later check keeps the failure");
  fail = false;
  await press();
  assert.deepEqual(Object.values(r.card("backup")).slice(0, 2), ["ok", "Backup reciente"]);
});

test("a backup the backend could not write is the backup's failure: no download, nothing stored, the next one with room succeeds", async () => {
  let full = true;
  const r = await check({ commands: backend({ kavel_history_export: { matches: [], omitted: 0 },
    kavel_save_generated_file: (args) => { if (full) throw new Error("No space left on device"); return { ok: true, filePath: "/home/u/Descargas/" + args.fileName }; } }) });
  const downloads = [];
  r.page.window.URL.createObjectURL = () => { downloads.push(1); return "blob:x"; };
  const btn = [...r.page.$$(".kavel-er-btn")].find((b) => b.textContent === "CREAR BACKUP AHORA");
  const press = async () => { click(r.page, btn); await settle(10); await r.page.tick(400); await settle(10); };
  await press();
  assert.deepEqual(Object.values(r.card("backup")), ["bad", "Backup fallido", "No se pudo crear el backup: No space left on device"]);
  assert.deepEqual(downloads, []);
  for (const key of ["kavel_ultimo_backup_timestamp", "kavel_ultimo_backup_path"]) assert.equal(r.page.window.localStorage.getItem(key), null, key);
  assert.match(r.page.text("#kavel-v22-backup-toast"), /NO SE PUDO CREAR EL BACKUP.*No space left on device/);
  // The automatic backups take the same road.
  const auto = plain(await r.page.window.KavelBackup.crear("automatico", false));
  assert.deepEqual([auto.ok, auto.error], [false, "No space left on device"]);
  full = false;
  await press();
  assert.deepEqual(Object.values(r.card("backup")).slice(0, 2), ["ok", "Backup reciente"]);
  assert.match(r.page.window.localStorage.getItem("kavel_ultimo_backup_path"), /^\/home\/u\/Descargas\/KAVEL_DORUN_BACKUP_MANUAL_/);
});
