// No key rewrites a fight: a question that restarts, reopens, discards or deletes
// answers its keeping choice on Enter and Escape; the change takes its own click.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { loadPage, loadScripts, click, key, FakeShell, WEB_ROOT } from "./lib/page_loader.mjs";
import { BRACKET, backend, combat, side, state } from "./fight_end_fixture.mjs";
import { loadTorneo, roll, json } from "./torneo_fixture.mjs";

const overlays = (page) => page.$$("#kavel-dialog-root .kd-overlay");
const openTitle = (page) => page.text("#kavel-dialog-root .kd-title") || null;

test("the dialog layer: a question marked as changing a fight is never confirmed by Enter", async () => {
  const page = await loadScripts(["js/core/kavel_storage_keys.js", "js/native/kavel_shell_bridge.js", "js/core/kavel_dialogs.js"], { clock: true });
  const D = page.window.KavelDialog;
  const cases = [
    // [options, key, with the confirm button focused, answer]
    [{ changesFight: true }, "Enter", false, false],
    [{ changesFight: true }, "Enter", true, false],
    [{ changesFight: true, danger: true }, "Escape", true, false],
    [{}, "Enter", false, true],
    [{}, "Escape", false, false],
  ];
  for (const [opts, k, okFocused, answer] of cases) {
    const asked = D.confirm("¿Seguro?", opts);
    await page.tick(30);
    const card = page.$$("#kavel-dialog-root .kd-card").at(-1);
    if (opts.changesFight) {
      assert.equal(page.document.activeElement.textContent, "CANCELAR", "the keeping choice has the focus");
      assert.ok(card.querySelector(".kd-cancel").classList.contains("kd-default"));
    }
    if (okFocused) card.querySelector(".kd-ok").focus();
    key(page, k);
    assert.equal(await asked, answer, JSON.stringify([opts, k, okFocused]));
    assert.equal(overlays(page).length, 0);
  }
  const clicked = D.confirm("¿Seguro?", { changesFight: true });
  click(page, page.$(".kd-ok"));
  assert.equal(await clicked, true, "the change takes its own click");
  page.close();
});

// Every question of the pages: a call of KavelDialog's confirm either marks the question
// as one that changes a fight or is listed here as one that changes none.
const CHANGES_NO_FIGHT = [
  ["js/tournament/torneo_import_export.js", "TEXT.fullAsk"], // a restore that keeps the current tournaments
  ["js/tournament/maestros_ui.js", "TEXT.renumberAsk"],
  ["js/tournament/maestros_ui.js", "TEXT.detected("],
  ["js/tournament/kavel_attendance_flow_v248.js", "TEXT.allAsk("], // marks the unmarked ones as present
  ["js/cloud/kavel_cloud.js", "TEXT.unlinkAsk"],
  ["js/cloud/kavel_cloud.js", "TEXT.rotateAsk"],
];
// Wrappers that hand the question on, by file: their callers are the questions.
const WRAPPERS = {
  "js/combat/combate_cleanup.js": "confirm",
  "js/tournament/maestros_ui.js": "confirmMsg",
  "js/cloud/kavel_cloud.js": "ask",
};

function jsFiles(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return e.name === "vendor" ? [] : jsFiles(p);
    return e.name.endsWith(".js") ? [p] : [];
  });
}

// The argument texts of the calls `name(` in the source whose preceding text matches `lead`.
function calls(src, name, lead) {
  const out = [];
  for (let i = src.indexOf(name + "("); i >= 0; i = src.indexOf(name + "(", i + 1)) {
    if (!lead.test(src.slice(Math.max(0, i - 12), i))) continue;
    let depth = 0;
    let j = i + name.length;
    for (; j < src.length; j++) {
      if (src[j] === "(") depth++;
      else if (src[j] === ")" && --depth === 0) break;
    }
    out.push({ at: src.slice(0, i).split("\n").length, lead: src.slice(Math.max(0, i - 9), i), text: src.slice(i + name.length + 1, j) });
  }
  return out;
}

test("every question of the pages is marked as changing a fight or listed as changing none", () => {
  const unmarked = [];
  const listed = new Set();
  for (const file of jsFiles(path.join(WEB_ROOT, "js"))) {
    const rel = path.relative(WEB_ROOT, file);
    if (rel === "js/core/kavel_dialogs.js") continue;
    const src = fs.readFileSync(file, "utf8");
    const wrapper = WRAPPERS[rel];
    // The dialog layer's confirm (the browser's own is only a fallback without it), and a wrapper's callers.
    const questions = calls(src, "confirm", /\.$/).filter((c) => !/(global|window)\.$/.test(c.lead))
      .filter((c) => !wrapper || !/changesFight: !!changesFight|^message, opts$/.test(c.text));
    if (wrapper) questions.push(...calls(src, wrapper, /[^\w.$]$/).filter((c) => !/function $/.test(c.lead)));
    for (const c of questions) {
      const no = CHANGES_NO_FIGHT.find(([f, t]) => f === rel && c.text.includes(t));
      if (no) { listed.add(no); continue; }
      if (!/changesFight:\s*true|,\s*true\s*$/.test(c.text)) unmarked.push(`${rel}:${c.at} (${c.text.slice(0, 70)}`);
    }
  }
  assert.deepEqual(unmarked, []);
  assert.equal(listed.size, CHANGES_NO_FIGHT.length, "each listed question still exists");
});

// The walk: each question the combat and history pages ask, opened on the page itself,
// answered with Enter and then Escape; the fight is as it was.
async function fightAt52() {
  const b = backend(BRACKET);
  const page = await combat(BRACKET, { backend: b });
  b.emit({ phase: "pelea", rojo: side(BRACKET.nombreRojo, 5), azul: side(BRACKET.nombreAzul, 2), remainingMs: 90000 });
  await page.tick(20);
  return { page, b };
}

async function restAfterRound1() {
  const b = backend(BRACKET);
  b.shell.commands.kavel_reopen_last_round = () => b.live;
  const page = await combat(BRACKET, { backend: b });
  b.emit({ phase: "pelea", rojo: side(BRACKET.nombreRojo, 5), azul: side(BRACKET.nombreAzul, 2), remainingMs: 3000 });
  await page.tick(20);
  b.emit({ phase: "descanso", running: true, remainingMs: 55000, rojo: side(BRACKET.nombreRojo, 5, { roundsWon: 1 }), azul: side(BRACKET.nombreAzul, 2) });
  await page.tick(20);
  return { page, b };
}

const QUESTIONS = [
  { title: "REINICIAR COMBATE", load: fightAt52, open: (p) => p.window.kavelReiniciarCombate(), command: "kavel_new_match" },
  { title: "CORREGIR ÚLTIMO ROUND", load: restAfterRound1, open: (p) => p.window.kavelReabrirUltimoRound(), command: "kavel_reopen_last_round" },
  { title: "SALIR DEL COMBATE", load: fightAt52, open: (p) => p.window.kavelVolverAMatchSetup(), command: "kavel_pause_timer" },
  { title: "SALIR DEL COMBATE", load: fightAt52, open: (p) => p.window.kavelVolverAlMenuDesdeCombate(), command: "kavel_pause_timer" },
  { title: "SALIR DEL COMBATE", load: fightAt52, open: (p) => p.window.volverALaLlave(), command: "kavel_pause_timer" },
  {
    title: "COMBATE SIN TERMINAR", load: fightAt52, command: "kavel_bootstrap_match",
    open: (p) => p.window.KavelMatchRecovery.ask(state(BRACKET, { matchId: "m-9", rojo: side("OTRA", 3) })),
    answer: "continue",
  },
  {
    title: "ELIMINAR REGISTRO", command: "kavel_history_delete",
    load: async () => {
      const row = { matchId: "m-1", finishedUtc: "2026-06-01T12:30:00+00:00", winner: "rojo", reason: "Ganador por Puntos", audit: [],
        state: { currentRound: 2, rules: { sistema: "best3" }, rojo: { name: "ANA", score: 9 }, azul: { name: "EVA", score: 4 } } };
      const shell = new FakeShell({ commands: { kavel_history_list: () => [row], kavel_history_delete: () => ({ ok: true }) } });
      const page = await loadPage("historial.html", { clock: true, shell });
      await page.tick(10);
      click(page, ".hist-card");
      return { page, b: { shell } };
    },
    open: (p) => { click(p, "#hist-eliminar"); return null; },
  },
];

// The tournament's questions: the roll, attendance and weigh-in as they stood.
async function tournament() {
  const page = await loadTorneo({ local: { kavel_atletas: json(roll(3)), kavel_progreso_llaves: json({}) } });
  return { page, b: { shell: { calls: [] } } };
}
const roster = (p) => JSON.stringify([...p.window.DB_ATLETAS].map((a) => [a.id, a.estadoEvento, a.pesajeEstado]));
for (const [title, open] of [
  ["ELIMINAR COMPETIDOR", (p) => p.window.kavelEliminarCompetidor("atleta_1")],
  ["LIMPIAR COMPETIDORES", (p) => p.window.kavelLimpiarCompetidores()],
  [null, (p) => p.window.KavelAttendanceFlow.setStatus("atleta_2", "AUSENTE")],
  [null, (p) => p.window.KavelWeighInFlow.markNoWeight("atleta_3", 47.2, null, false)],
]) QUESTIONS.push({ title, load: tournament, open, same: roster });

test("each question that changes a fight keeps it on Enter and on Escape", async () => {
  for (const q of QUESTIONS) {
    for (const k of ["Enter", "Escape"]) {
      const { page, b } = await q.load();
      const before = b.shell.calls.length;
      const navigations = page.navigations.length;
      const kept = q.same ? q.same(page) : null;
      const answer = q.open(page);
      await page.tick(30);
      if (q.title) assert.equal(openTitle(page), q.title, q.title);
      else assert.ok(openTitle(page), "a question is open");
      assert.equal(overlays(page)[0].getAttribute("data-changes-fight"), "true", q.title);
      page.$("#kavel-dialog-root .kd-ok").focus();
      key(page, k);
      await page.tick(200);
      assert.equal(overlays(page).length, 0, `${q.title} · ${k}: answered`);
      if (q.answer !== undefined) assert.equal(await answer, q.answer, `${q.title} · ${k}`);
      const sent = b.shell.calls.slice(before).map((c) => c.cmd);
      if (q.command) assert.ok(!sent.includes(q.command), `${q.title} · ${k}: sent ${sent}`);
      if (q.same) assert.equal(q.same(page), kept, `${openTitle(page)} · ${k}: as it stood`);
      assert.equal(page.navigations.length, navigations, `${q.title} · ${k}: no navigation`);
      page.close();
    }
  }
});
