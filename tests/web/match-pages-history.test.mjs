import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, click, FakeShell, plain } from "./lib/page_loader.mjs";

function row(id, over = {}) {
  return {
    matchId: id, finishedUtc: "2026-06-01T12:30:00+00:00", winner: "rojo", reason: "Ganador por Puntos", auditHead: "ab", audit: [],
    state: { currentRound: 2, rules: { rulesProfileId: "WT_2026_BEST_OF_THREE", sistema: "best3", coincidencesRequired: 2 },
      rojo: { name: "ANA PAZ", club: "HALCONES", score: 9, roundsWon: 2, gamjeoms: 1 }, azul: { name: "EVA SOL", club: "TIGRES", score: 4, roundsWon: 0, gamjeoms: 3 } },
    ...over,
  };
}

async function history(rows, commands = {}) {
  const db = { rows: rows.slice() };
  const shell = new FakeShell({
    commands: {
      kavel_history_list: () => db.rows,
      // The backend writes the file; the page gives its name and time.
      kavel_history_export: (a) => ({ ok: true, filePath: "/home/u/Descargas/" + a.fileName,
        exported: db.rows.filter((r) => r.winner).length, omitted: db.rows.filter((r) => !r.winner).length }),
      kavel_history_delete: (a) => { db.rows = db.rows.filter((r) => r.matchId !== a.matchId); return { matchId: a.matchId, ok: true }; },
      kavel_save_generated_file: (a) => ({ ok: true, filePath: "/home/u/Descargas/" + a.fileName }),
      kavel_history_import: (a) => ({ imported: a.rows.length }),
      ...commands,
    },
  });
  const page = await loadPage("historial.html", { clock: true, shell });
  await page.tick(10);
  return { page, shell, db };
}

test("the list draws cards, counters and the empty state; outside texts stay text", async () => {
  const { page, shell } = await history([
    row("b", { winner: "Azul", reason: "<img src=x onerror=alert(1)>", finishedUtc: "2026-06-01T12:40:00+00:00" }),
    row("a"),
    row("c", { state: null, winner: "", reason: "", finishedUtc: "no es fecha" }),
  ]);
  assert.equal(page.$$(".hist-card").length, 3);
  assert.deepEqual(shell.callsOf("kavel_history_list")[0].args, { audit: false }, "the list comes without audit logs");
  assert.equal(page.text("#hist-total"), "3");
  assert.equal(page.text("#hist-hoy"), "2");
  assert.equal(page.text("#hist-ultimo"), "01/06/2026");
  const first = page.$$(".hist-card")[0];
  assert.equal(first.querySelector(".hist-badge").textContent, "CHONG GANADOR", "winner text in another case still counts");
  assert.equal(first.querySelector(".hist-motivo").textContent, "<img src=x onerror=alert(1)>");
  assert.equal(page.$$(".hist-card img").length, 0);
  const nullState = page.$$(".hist-card")[2];
  // No rules read as the engine reads them: best of three, rounds won first.
  assert.equal(nullState.textContent.replace(/\s+/g, ""), "----ROUND1HONG0—0ROUNDSGANADOS·ÚLTIMOROUND0—0CHONGFINALIZADOResultadofinal");
  assert.equal(page.$("#hist-vacio").style.display, "none");

  page.$("#hist-buscar").value = "  tigres ";
  page.$("#hist-buscar").dispatchEvent(new page.window.Event("input"));
  assert.equal(page.$$(".hist-card").length, 2, "a club search finds either side");
  page.$("#hist-filtro").value = "azul";
  page.$("#hist-filtro").dispatchEvent(new page.window.Event("change"));
  assert.equal(page.$$(".hist-card").length, 1);
  page.$("#hist-buscar").value = "nadie";
  page.$("#hist-buscar").dispatchEvent(new page.window.Event("input"));
  assert.equal(page.$$(".hist-card").length, 0);
  assert.equal(page.$("#hist-vacio").style.display, "");
  assert.equal(page.text("#hist-total"), "3", "the filter leaves the counters alone");
  page.close();
});

test("detail, delete of the last row and the empty counters", async () => {
  const { page, shell } = await history([row("m-1")]);
  page.window.KavelDialog = { confirm: (msg, opts) => { page.window.__asked = [msg, opts.title, opts.danger, opts.okText]; return Promise.resolve(true); }, alert: () => Promise.resolve(true) };
  click(page, ".hist-card");
  assert.ok(page.$("#hist-detalle").classList.contains("activo"));
  assert.equal(page.$$(".hist-detalle-score-label")[0].textContent, "PUNTOS DEL ÚLTIMO ROUND", "a best-of-three score says it is the last round's");
  assert.match(page.text("#hist-detalle-cuerpo"), /^01\/06\/2026 · \d\d:30HONG GANADOR.*Rounds: 2 · GJ: 1.*MOTIVO: Ganador por PuntosPERFIL: WT_2026_BEST_OF_THREESISTEMA: best3JUECES: 2ID: m-1/);
  click(page, "#hist-eliminar");
  await page.tick(10);
  assert.deepEqual(plain(page.window.__asked), ["¿Eliminar este combate del historial local?", "ELIMINAR REGISTRO", true, "ELIMINAR"]);
  assert.deepEqual(shell.callsOf("kavel_history_delete")[0].args, { matchId: "m-1" });
  assert.equal(page.$("#hist-detalle").classList.contains("activo"), false);
  assert.deepEqual([page.text("#hist-total"), page.text("#hist-hoy"), page.text("#hist-ultimo")], ["0", "0", "--"]);
  assert.equal(page.$("#hist-vacio").style.display, "");
  page.close();
});

test("export has the backend write the file under the page's name and time, never the rows through the page; import sends an export's rows", async () => {
  const rows = [row("x"), row("y")];
  const { page, shell } = await history(rows);
  page.window.KavelDialog = { success: () => Promise.resolve(true), alert: () => Promise.resolve(true) };
  click(page, "#hist-exportar");
  await page.tick(10);
  const call = shell.callsOf("kavel_history_export")[0].args;
  assert.deepEqual(Object.keys(call).sort(), ["exportedAt", "fileName"]);
  assert.match(call.fileName, /^kavel-historial-\d+\.json$/);
  assert.match(call.exportedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(call.fileName, "kavel-historial-" + Date.parse(call.exportedAt) + ".json");
  assert.equal(shell.callsOf("kavel_save_generated_file").length, 0);
  assert.deepEqual(shell.unlistened, ["kavel:history-export-progress"], "the page stops following the export once it is written");
  const file = JSON.stringify({ product: "KAVEL DORUN", exportedAt: call.exportedAt, matches: rows }, null, 2);
  await page.window.KavelHistorial.importText(file);
  assert.deepEqual(shell.callsOf("kavel_history_import")[0].args.rows, rows);
  page.close();
});

test("export tells where the file went and how many rows the backend left out, or that it failed", async () => {
  const kept = row("x"), undecided = row("y", { winner: "" });
  const cases = [
    { rows: [kept, undecided], omitted: 1 },
    { rows: [kept, undecided, row("z", { winner: "" })], omitted: 2 },
    { rows: [kept], failed: "disco lleno", said: "exportFailed", why: "disco lleno" },
    { rows: [kept], answer: { ok: true }, said: "exportFailed" },
  ];
  for (const c of cases) {
    const messages = [];
    const commands = c.failed ? { kavel_history_export: () => { throw c.failed; } } : c.answer ? { kavel_history_export: () => c.answer } : {};
    const { page, shell } = await history(c.rows, commands);
    const tell = (m) => { messages.push(m); return Promise.resolve(true); };
    page.window.KavelDialog = { success: tell, alert: tell };
    const errors = [];
    page.window.console.error = (...a) => errors.push(a.join(" "));
    click(page, "#hist-exportar");
    await page.tick(10);
    const t = page.window.KavelHistorial.texts;
    if (c.said) {
      assert.deepEqual(messages, [t[c.said] + (c.why ? "\n" + c.why : "")], JSON.stringify(c));
      if (c.failed) assert.match(errors.join("\n"), /disco lleno/);
    } else {
      const call = shell.callsOf("kavel_history_export")[0].args;
      const left = c.omitted === 1 ? t.omittedOne : t.omitted.replace("{n}", String(c.omitted));
      assert.deepEqual(messages, [t.exported.replace("{path}", "/home/u/Descargas/" + call.fileName) + "\n" + left]);
    }
    page.close();
  }
});

test("a long list is drawn whole, and a new drawing stops one under way", async () => {
  const rows = Array.from({ length: 300 }, (_, i) => row("m-" + i));
  let { page } = await history(rows);
  await page.tick(2000);
  assert.equal(page.$$(".hist-card").length, 300);
  page.close();
  ({ page } = await history(rows));
  page.$("#hist-buscar").value = "nadie";
  page.$("#hist-buscar").dispatchEvent(new page.window.Event("input"));
  await page.tick(2000);
  assert.equal(page.$$(".hist-card").length, 0);
  page.close();
});

test("without rows or without the backend the page says so", async () => {
  for (const shell of [true, false]) {
    const messages = [];
    const { page } = shell ? await history([]) : { page: await loadPage("historial.html", { clock: true }) };
    await page.tick(10);
    page.window.KavelDialog = { alert: (m) => { messages.push(m); return Promise.resolve(true); } };
    click(page, "#hist-exportar");
    await page.tick(10);
    assert.deepEqual(messages, ["Todavía no hay combates finalizados."]);
    assert.equal(page.$("#hist-vacio").style.display, "");
    assert.equal(page.$("#hist-error").style.display, "none");
    assert.equal(page.text("#hist-total"), "0");
    page.close();
  }
});

// A list the backend could not read (the data folder gone, a damaged page) is a failure with
// its reason, never "no matches"; the export still asks the backend, which may read it.
test("a failed read shows as a failure with its reason, and the export still asks the backend", async () => {
  const cases = [
    { name: "the export reads it", export: undefined, said: (t, call) => t.exported.replace("{path}", "/home/u/Descargas/" + call.fileName) },
    { name: "the export fails too", export: () => { throw "database disk image is malformed"; },
      said: (t) => t.exportFailed + "\ndatabase disk image is malformed" },
  ];
  for (const c of cases) {
    const messages = [];
    const { page, shell } = await history([row("a")], {
      kavel_history_list: () => { throw "database disk image is malformed"; },
      ...(c.export ? { kavel_history_export: c.export } : {}),
    });
    page.window.console.error = () => {};
    const tell = (m) => { messages.push(m); return Promise.resolve(true); };
    page.window.KavelDialog = { success: tell, alert: tell };
    assert.equal(page.$("#hist-error").style.display, "", c.name);
    assert.equal(page.text("#hist-error strong"), "NO SE PUDO LEER EL HISTORIAL");
    assert.equal(page.text("#hist-error-motivo"), "database disk image is malformed");
    assert.equal(page.$("#hist-vacio").style.display, "none", "not the empty state");
    assert.deepEqual([page.text("#hist-total"), page.text("#hist-hoy"), page.text("#hist-ultimo")], ["--", "--", "--"]);
    assert.equal(page.window.KavelHistorial.loadError(), "database disk image is malformed");
    click(page, "#hist-exportar");
    await page.tick(10);
    const calls = shell.callsOf("kavel_history_export");
    assert.equal(calls.length, 1, c.name);
    assert.deepEqual(messages, [c.said(page.window.KavelHistorial.texts, calls[0].args)], c.name);
    page.close();
  }
  // Read again, the list replaces the failure.
  let fail = true;
  const { page } = await history([row("a"), row("b")], { kavel_history_list: () => { if (fail) throw "disk I/O error"; return [row("a"), row("b")]; } });
  page.window.console.error = () => {};
  assert.equal(page.text("#hist-error-motivo"), "disk I/O error");
  fail = false;
  await page.window.KavelHistorial.load();
  assert.equal(page.$("#hist-error").style.display, "none");
  assert.equal(page.$$(".hist-card").length, 2);
  assert.equal(page.text("#hist-total"), "2");
  page.close();
});

test("a card shows the result as the engine holds it: rounds won in best of three, points in the cumulative system", async () => {
  const twoOne = row("b3", { state: { currentRound: 3, rules: { sistema: "best3" },
    rojo: { name: "ANA PAZ", score: 2, roundsWon: 2 }, azul: { name: "EVA SOL", score: 2, roundsWon: 1 } } });
  const cumulative = row("tr", { state: { currentRound: 3, rules: { sistema: "tradicional" },
    rojo: { name: "ANA PAZ", score: 21, roundsWon: 2 }, azul: { name: "EVA SOL", score: 14, roundsWon: 1 } } });
  const { page } = await history([twoOne, cumulative]);
  const [a, b] = page.$$(".hist-card");
  assert.equal(a.querySelector(".hist-marcador").textContent, "2 — 1");
  assert.equal(a.querySelector(".hist-marcador-nota").textContent, "ROUNDS GANADOS · ÚLTIMO ROUND 2 — 2");
  assert.equal(b.querySelector(".hist-marcador").textContent, "21 — 14");
  assert.equal(b.querySelector(".hist-marcador-nota"), null);
  page.close();
});
