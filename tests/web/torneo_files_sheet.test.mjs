import test from "node:test";
import assert from "node:assert/strict";
import { plain, click, key, FakeShell } from "./lib/page_loader.mjs";
import { json, roll, athlete } from "./torneo_fixture.mjs";
import { loadFilesPage, stubDownloads } from "./torneo_files_fixture.mjs";

const eq = (a, b, m) => assert.deepEqual(plain(a), plain(b), m);
async function sheetPage(athletes = [], progress = {}, extra = {}) {
  const page = await loadFilesPage({ ...extra, local: { kavel_atletas: json(athletes), kavel_progreso_llaves: json(progress), ...(extra.local || {}) } });
  page.$("#filtro-cinturon").value = "Negro (Danes)";
  page.window.kavelSelectOption(page.$("#filtro-peso"), "SENIOR F -46 Kg");
  page.window.renderizarLlaveAutomatica();
  return page;
}
const KEY = "Negro__Danes__SENIOR_F__46_Kg";
function cells(sheet) {
  return sheet.matches.map((r) => r.map((m) => `${m.id}:${m.rojo ? m.rojo.id.replace("atleta_", "") : "_"}-${m.azul ? m.azul.id.replace("atleta_", "") : "_"}${m.ganador ? ">" + m.ganador.id.replace("atleta_", "") : ""}${m.cargado ? "*" : ""}`).join(" "));
}

test("sheet slots and labels", async () => {
  const page = await sheetPage();
  const { build } = page.window.KavelBracketSheet;
  const cases = [
    { n: 3, boxes: 8, slots: 8, first: "r1_m1:1-_ r1_m2:2-3 r1_m3:_-_ r1_m4:_-_" },
    { n: 40, boxes: 8, slots: 32, drawn: 32 },
    { n: 33, boxes: 32, slots: 32, drawn: 32 },
    { n: 5, boxes: 2, slots: 8 },
    { n: 0, boxes: 8, slots: 8 },
    { n: 1, boxes: 2, slots: 2, first: "match_final:1-_" },
    { n: 3, boxes: "7", slots: 8 },
    { n: 9, boxes: 4, slots: 16 },
  ];
  for (const c of cases) {
    const s = build(roll(c.n), {}, { boxes: c.boxes });
    assert.equal(s.slots, c.slots, `${c.n} in ${c.boxes}`);
    assert.equal(s.rounds, Math.log2(c.slots));
    if (c.first) assert.equal(cells(s)[0], c.first);
    const drawn = s.matches[0].flatMap((m) => [m.rojo, m.azul]).filter(Boolean).map((a) => a.id);
    if (c.drawn) assert.equal(drawn.length, c.drawn);
    // Every athlete is on the sheet or named as left off, never both.
    assert.deepEqual([...drawn, ...s.leftOut.map((a) => a.id)].sort(), roll(c.n).map((a) => a.id).sort(), `${c.n}: on it or left off`);
    assert.equal(s.matches.at(-1)[0].label, "FINAL");
    if (s.rounds > 1) assert.equal(s.matches[0][1].label, "R1 · M2");
  }
  page.close();
});

test("the sheet is the page's bracket: its pairs and results by place; an automatic advance is not a result; later boxes stay blank", async () => {
  const page = await sheetPage();
  const { build } = page.window.KavelBracketSheet;
  const eight = { r1_m1: "atleta_1", r1_m2: "atleta_4", r1_m3: "atleta_2", r1_m4: "atleta_3", r2_m1: "atleta_1", r2_m2: "atleta_2", match_final: "atleta_1" };
  const cases = [
    { what: "3 athletes, 4 boxes: the bye is not drawn as a win", n: 3, boxes: 4, progress: { match_2: "atleta_3", match_final: "atleta_3" },
      rounds: ["match_1:1-_ match_2:2-3>3*", "match_final:1-3>3*"], champion: "atleta_3" },
    { what: "4 athletes, 4 boxes", n: 4, boxes: 4, progress: { match_1: "atleta_1", match_2: "atleta_3", match_final: "atleta_3" },
      rounds: ["match_1:1-4>1* match_2:2-3>3*", "match_final:1-3>3*"], champion: "atleta_3" },
    { what: "result pending: the athlete with the bye waits unwritten", n: 3, boxes: 4, progress: { match_2: "atleta_2" },
      rounds: ["match_1:1-_ match_2:2-3>2*", "match_final:_-2"], champion: null },
    { what: "5 athletes fought to the final, stored size 8", n: 5, boxes: 8, tamano: "8",
      progress: { r1_m2: "atleta_4", r2_m1: "atleta_1", r2_m2: "atleta_3", match_final: "atleta_3" },
      rounds: ["r1_m1:1-_ r1_m2:4-5>4* r1_m3:2-_ r1_m4:3-_", "r2_m1:1-4>1* r2_m2:2-3>3*", "match_final:1-3>3*"], champion: "atleta_3" },
    { what: "16 boxes for a bracket of 8: the page's bracket on top, blank boxes below", n: 8, boxes: 16, progress: eight,
      rounds: ["r1_m1:1-8>1* r1_m2:4-5>4* r1_m3:2-7>2* r1_m4:3-6>3* r1_m5:_-_ r1_m6:_-_ r1_m7:_-_ r1_m8:_-_", "r2_m1:1-4>1* r2_m2:2-3>2* r2_m3:_-_ r2_m4:_-_",
        "r3_m1:1-2>1* r3_m2:_-_", "match_final:_-_"], champion: null },
    { what: "8 boxes for the same bracket: every result in its box", n: 8, boxes: 8, progress: eight,
      rounds: ["r1_m1:1-8>1* r1_m2:4-5>4* r1_m3:2-7>2* r1_m4:3-6>3*", "r2_m1:1-4>1* r2_m2:2-3>2*", "match_final:1-2>1*"], champion: "atleta_1" },
    { what: "stale ids of another size are not drawn", n: 5, boxes: 8, progress: { match_1: "atleta_1" },
      rounds: ["r1_m1:1-_ r1_m2:4-5 r1_m3:2-_ r1_m4:3-_", "r2_m1:_-_ r2_m2:_-_", "match_final:_-_"], champion: null },
  ];
  for (const c of cases) {
    const s = build(roll(c.n), c.progress, { boxes: c.boxes, tamano: c.tamano || "auto", keyLlave: KEY });
    eq(cells(s), c.rounds, c.what);
    assert.equal(s.champion ? s.champion.id : null, c.champion, c.what);
  }
  // A walkover (the other athlete dropped) is a result: loaded, its winner carried on.
  const drop = { reason: "NO_SE_PRESENTA", at: "2026-06-01T12:00:00.000Z", matchId: "match_1", autoAdvancedOpponentId: "atleta_1" };
  const dropped = [...roll(3), athlete(4, { bracketDrops: { [KEY]: drop } })];
  eq(cells(build(dropped, { match_1: "atleta_1" }, { boxes: 4, keyLlave: KEY })), ["match_1:1-4>1* match_2:2-3", "match_final:1-_"], "walkover");
  // Print-all draws the page's automatic advances, never a winner.
  const blank = build(roll(5), { r1_m2: "atleta_4" }, { boxes: 8, keyLlave: KEY, blank: true });
  eq(cells(blank).slice(0, 2), ["r1_m1:1-_ r1_m2:4-5 r1_m3:2-_ r1_m4:3-_", "r2_m1:1-_ r2_m2:2-3"]);
  // The drawn sheet of the page: podium with the champion's name and club.
  page.close();
  const drawn = await sheetPage(roll(5), { [KEY]: { r1_m2: "atleta_4", r2_m1: "atleta_1", r2_m2: "atleta_3", match_final: "atleta_3" } },
    { local: { kavel_config: json({ bracketPlacement: "seed" }) } });
  const made = drawn.window.KavelBracketSheet.current();
  const svg = new drawn.window.DOMParser().parseFromString(made.svg, "image/svg+xml");
  assert.equal(svg.querySelector(".campeon").textContent, "ATLETA 3");
  assert.equal(svg.querySelector(".campeon-club").textContent, "CLUB 3");
  assert.equal(svg.querySelectorAll(".card").length, 7);
  eq([...svg.querySelectorAll(".ganador")].map((n) => n.textContent), ["ATLETA 4", "ATLETA 1", "ATLETA 3", "ATLETA 3"]);
  assert.doesNotMatch(made.svg, /BYE|PASA DIRECTO/);
  assert.match(made.svg, /Atletas: 5 · Boxes: 8 · Llave: 3 rondas/);
  drawn.close();
});

test("a walkover in round 1 and one in round 2 are loaded results, and the dropped athlete is drawn dropped", async () => {
  const rowOf = (svg, id, side) => svg.querySelector(`.card[data-match="${id}"] .fila-${side}`);
  const look = (row) => ({ baja: row.classList.contains("baja"), name: [...row.querySelectorAll(".nombre")].map((t) => t.textContent).join(" "),
    struck: [...row.querySelectorAll(".nombre")].every((t) => t.getAttribute("text-decoration") === "line-through"),
    note: (row.querySelector(".baja-motivo") || row.querySelector(".club")).textContent });
  // Five in eight: atleta 1 has the bye of r1_m1 and is withdrawn there before round 2; atleta 4 beat atleta 5.
  // Withdrawn through the bracket's ✕, or stored so with the walkover in round 2's box.
  const withdrawn = { reason: "NO_SE_PRESENTA", at: "2026-06-01T12:00:00.000Z", matchId: "r1_m1", autoAdvancedOpponentId: null };
  const stored = roll(5).map((a) => (a.id === "atleta_1" ? { ...a, bracketDrops: { [KEY]: withdrawn } } : a));
  for (const [what, athletes, progress] of [["withdrawn on the page", roll(5), { r1_m2: "atleta_4" }], ["the walkover stored in round 2", stored, { r1_m2: "atleta_4", r2_m1: "atleta_4" }]]) {
    const page = await sheetPage(athletes, { [KEY]: progress }, { local: { kavel_config: json({ bracketPlacement: "seed" }) } });
    const w = page.window;
    if (athletes !== stored) {
      w.abrirModalBorrarMatch(KEY, "r1_m1", "atleta_1", null);
      assert.equal(w.matchABorrar.mode, "DROP_RED");
      assert.equal(await w.ejecutarBorradoMatch(), true);
    }
    const made = w.KavelBracketSheet.current();
    eq(cells(made.sheet).slice(0, 2), ["r1_m1:1-_ r1_m2:4-5>4* r1_m3:2-_ r1_m4:3-_", "r2_m1:1-4>4* r2_m2:_-_"], what);
    const svg = new w.DOMParser().parseFromString(made.svg, "image/svg+xml");
    const r2 = svg.querySelector('.card[data-match="r2_m1"]');
    assert.ok([...r2.querySelectorAll("text")].some((t) => t.textContent === "CARGADO"), `${what}: CARGADO`);
    assert.equal(r2.querySelector(".ganador").textContent, "ATLETA 4", what);
    for (const id of ["r1_m1", "r2_m1"]) eq(look(rowOf(svg, id, "rojo")), { baja: true, name: "ATLETA 1", struck: true, note: "BAJA · NO SE PRESENTÓ" }, `${what}: ${id}`);
    eq(look(rowOf(svg, "r2_m1", "azul")), { baja: false, name: "ATLETA 4", struck: false, note: "CLUB 4" }, what);
    assert.equal(svg.querySelectorAll(".baja").length, 2, `${what}: nobody else looks dropped`);
    page.close();
  }
  // Round 1: the dropped athlete of a walkover looks dropped; its winner is loaded.
  const page = await sheetPage();
  const { build, render } = page.window.KavelBracketSheet;
  const drop = { reason: "DESISTE", at: "2026-06-01T12:00:00.000Z", matchId: "match_1", autoAdvancedOpponentId: "atleta_1" };
  const sheet = build([...roll(3), athlete(4, { bracketDrops: { [KEY]: drop } })], { match_1: "atleta_1" }, { boxes: 4, keyLlave: KEY });
  const svg = new page.window.DOMParser().parseFromString(render(sheet, { category: "X", lines: [] }, false), "image/svg+xml");
  eq(look(rowOf(svg, "match_1", "azul")), { baja: true, name: "ATLETA 4", struck: true, note: "BAJA · DESISTIÓ" });
  assert.equal(svg.querySelector('.card[data-match="match_1"] .ganador').textContent, "ATLETA 1");
  page.close();
});

test("sheet geometry", async () => {
  const page = await sheetPage();
  const { build, layout } = page.window.KavelBracketSheet;
  const table = [
    // slots, height, gap, column width, card height, first-round step
    [2, 900, 28, 742, 122, 0],
    [4, 900, 28, 485, 122, 202],
    [8, 900, 28, 357, 122, 584 / 3],
    [16, 1264, 20, 286, 122, 948 / 7],
    [32, 2288, 20, 235, 112, 1982 / 15],
  ];
  for (const [slots, H, gap, colW, cardH, step] of table) {
    const g = layout(build(roll(slots), {}, { boxes: slots }), false);
    eq([g.H, g.gap, g.colW, g.cardH], [H, gap, colW, cardH], `slots ${slots}`);
    assert.ok(Math.abs(g.step - step) < 1e-9, `step ${slots}: ${g.step}`);
    const first = g.centres[0];
    assert.ok(first[0] - cardH / 2 >= g.top - 1e-9 && first.at(-1) + cardH / 2 <= g.bottom + 1e-9, `inside the body ${slots}`);
    assert.ok(Math.abs((first[0] + first.at(-1)) / 2 - (g.top + g.bottom) / 2) < 1e-9, `centred ${slots}`);
    for (let r = 1; r < g.centres.length; r++) {
      g.centres[r].forEach((c, k) => assert.equal(c, (g.centres[r - 1][2 * k] + g.centres[r - 1][2 * k + 1]) / 2));
    }
    assert.equal(g.podiumC, g.centres.at(-1)[0]);
  }
  const all = layout(build(roll(8), {}, { boxes: 8 }), true);
  eq([all.H, all.cardH], [900, 138], "print-all sheets");
  eq(layout(build(roll(32), {}, { boxes: 32 }), true).H, 250 + 155 * 16);
  page.close();
});

test("names, escaping and file names", async () => {
  const page = await sheetPage();
  const { wrapName, nameFont, escape, fileName, safeFileName, build, render } = page.window.KavelBracketSheet;
  const wraps = [
    ["ANA", ["ANA"]],
    ["MARIA FERNANDA GONZALEZ", ["MARIA FERNANDA GONZALEZ"]],
    ["MARIA FERNANDA GONZALEZ RODRIGUEZ", ["MARIA FERNANDA GONZALEZ", "RODRIGUEZ"]],
    ["MARIA FERNANDA GONZALEZ RODRIGUEZ DE LA SANTISIMA TRINIDAD", ["MARIA FERNANDA GONZALEZ", "RODRIGUEZ DE LA…"]],
    ["ABCDEFGHIJKLMNOPQRSTUVWXYZ", ["ABCDEFGHIJKLMNOPQRSTUVW…"]],
    ["", []],
  ];
  for (const [name, lines] of wraps) eq(wrapName(name), lines, name);
  for (const [len, size] of [[26, 16], [27, 15], [34, 15], [35, 13], [42, 13], [43, 12]]) assert.equal(nameFont("X".repeat(len)), size, `font ${len}`);
  // On the narrowest cards (32 places) a long name is drawn whole, smaller; a long winner is shortened.
  const long = "MARIA DE LOS ANGELES FERNANDEZ GUTIERREZ";
  const wide = new page.window.DOMParser().parseFromString(render(build([athlete(1, { nombre: long }), ...roll(32).slice(1)], { r1_m1: "atleta_1" }, { boxes: 32 }),
    { category: "X", lines: [] }, false), "image/svg+xml");
  const card1 = wide.querySelector('.card[data-match="r1_m1"]');
  eq([...card1.querySelectorAll(".fila-rojo .nombre")].map((t) => t.textContent).join(" "), long);
  assert.match(card1.querySelector(".ganador").textContent, /^MARIA DE .*…$/);
  // Names of 27+ characters break between words where a line would not fit the card: two
  // whole lines, never a surname cut, on every size of sheet; the podium's champion too.
  const longNames = ["AGUSTINA BELÉN DOMÍNGUEZ WALKER", "SOFÍA MARTINA RODRÍGUEZ IBÁÑEZ", "VALENTINA GUADALUPE RODRÍGUEZ", "JUAN MANUEL GONZÁLEZ MONTENEGRO"];
  eq(wrapName(longNames[0], 181), ["AGUSTINA BELÉN", "DOMÍNGUEZ WALKER"]);
  eq(wrapName(longNames[0]), ["AGUSTINA BELÉN DOMÍNGUEZ", "WALKER"], "without a room, lines of 24 characters");
  for (const boxes of [4, 8, 16, 32]) {
    const list = [...longNames.map((n, i) => athlete(i + 1, { nombre: n })), ...roll(boxes).slice(longNames.length)];
    const progress = boxes === 4 ? { match_1: "atleta_1", match_2: "atleta_2", match_final: "atleta_1" } : {};
    const doc = new page.window.DOMParser().parseFromString(render(build(list, progress, { boxes }), { category: "X", lines: [] }, false), "image/svg+xml");
    const rows = [...doc.querySelectorAll(".fila-rojo, .fila-azul")].map((r) => [...r.querySelectorAll(".nombre")].map((t) => t.textContent));
    for (const n of longNames) {
      const row = rows.find((lines) => lines.join(" ") === n);
      assert.ok(row, `${boxes} boxes: ${n} drawn whole, got ${JSON.stringify(rows.filter((l) => l.join(" ").startsWith(n.slice(0, 5))))}`);
      if (boxes === 32) assert.equal(row.length, 2, `${n} on two lines`);
    }
  }
  // 32 places, every round won by the red side up to the final: the champion's long name on two lines.
  const field = [athlete(1, { nombre: longNames[3] }), ...roll(32).slice(1)];
  const won = {};
  for (let r = 0; r < 5; r++) page.window.KavelBracketModel.build(field, won, {}).rounds[r].matches.forEach((m) => { won[m.id] = m.rojo.atleta.id; });
  const champ = (progress) => [...new page.window.DOMParser().parseFromString(render(build(field, progress, { boxes: 32 }), { category: "X", lines: [] }, false), "image/svg+xml")
    .querySelectorAll(".campeon")].map((t) => t.textContent);
  eq(champ(won), ["JUAN MANUEL GONZÁLEZ", "MONTENEGRO"]);
  eq(champ({}), ["CAMPEON"]);
  assert.equal(escape(`<a href="x">&'`), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
  const hostile = athlete(1, { nombre: `<i>Ana</i> & "O'NEIL"`, club: "</text><svg onload=x>" });
  const svgText = render(build([hostile, athlete(2)], {}, { boxes: 2 }), { category: "A & B <C>", lines: ["x<y"] }, false);
  const doc = new page.window.DOMParser().parseFromString(svgText, "image/svg+xml");
  assert.equal(doc.querySelector("parsererror"), null);
  assert.equal(doc.querySelectorAll("script").length, 0);
  assert.equal(doc.querySelector(".nombre").textContent, `<i>Ana</i> & "O'NEIL"`);
  assert.equal(doc.querySelector(".club").textContent, "</TEXT><SVG ONLOAD=X>");
  assert.equal(doc.querySelector(".categoria").textContent, "A & B <C>");
  const names = [
    ["Negro (Danes) | SENIOR F -46 Kg", "LLAVE_DORUN_NEGRO_DANES_SENIOR_F_-46_KG.svg"],
    ["Verde (6°-4° Gup) | CADETE M -37 Kg", "LLAVE_DORUN_VERDE_6_-4_GUP_CADETE_M_-37_KG.svg"],
    ["Cinturón ñandú | ÁÉÍ", "LLAVE_DORUN_CINTURON_NANDU_AEI.svg"],
    ["../../etc/passwd", "LLAVE_DORUN_._._ETC_PASSWD.svg".replace("._._", "_")],
    ["X".repeat(200), "LLAVE_DORUN_" + "X".repeat(78) + ".svg"],
  ];
  for (const [label, want] of names) assert.equal(fileName(label), want, label);
  for (const v of ["", "___", "¿¡"]) assert.equal(safeFileName(v), "LLAVE_KAVEL_DORUN");
  page.close();
});

test("preview, print, save and print-all", async () => {
  const saved = [];
  const shell = new FakeShell({ commands: { kavel_save_generated_file: (a) => { saved.push(a); return { ok: true, filePath: "/home/u/Descargas/" + a.fileName }; } } });
  const page = await sheetPage(roll(3), {}, { shell });
  const w = page.window;
  let printed = 0;
  w.print = () => { printed++; assert.ok(w.document.body.classList.contains("kavel-printing-sheet")); };
  click(page, "#btn-imprimir-llave");
  assert.equal(page.text(".kavel-sheet-title"), "LLAVE_DORUN_NEGRO (DANES) | SENIOR F -46 KG · VISTA PREVIA");
  assert.ok(page.$(".kavel-sheet-paper svg"));
  click(page, [...page.$$(".kavel-sheet-bar button")].find((b) => b.textContent === "IMPRIMIR"));
  assert.equal(printed, 1);
  assert.ok(!w.document.body.classList.contains("kavel-printing-sheet"));
  key(page, "Escape");
  assert.equal(page.$("#kavel-sheet-preview"), null);

  page.$("#kavel-print-boxes-select").value = "16";
  click(page, "#btn-descargar-svg");
  await page.tick(10);
  assert.equal(saved.length, 1);
  assert.equal(saved[0].fileName, "LLAVE_DORUN_NEGRO_DANES_SENIOR_F_-46_KG.svg");
  assert.match(saved[0].content, /Boxes: 16/);
  assert.equal(page.text("#kavel-export-toast"), "SVG guardado: /home/u/Descargas/LLAVE_DORUN_NEGRO_DANES_SENIOR_F_-46_KG.svg");
  assert.equal(w.localStorage.getItem("kavel_dorun_export_boxes"), "16");
  await page.tick(2600);
  assert.equal(page.$("#kavel-export-toast"), null);

  // A failing native save falls back to the browser download.
  shell.commands.kavel_save_generated_file = () => { throw new Error("disco lleno"); };
  const downloads = stubDownloads(page);
  await w.descargarLlaveSVGOriginal();
  eq(downloads.map((d) => d.name), ["LLAVE_DORUN_NEGRO_DANES_SENIOR_F_-46_KG.svg"]);
  assert.match(await downloads.text(0), /^<svg xmlns/);
  assert.ok(page.consoleText("warn").some((t) => t.startsWith("[KAVEL DORUN] Error en guardado nativo, usando descarga web.")));
  assert.equal(page.text("#kavel-export-toast"), "SVG DORUN descargado correctamente.");

  // Print-all: one sheet per category, two-or-more first, through the shell's print channel.
  w.DB_ATLETAS.push(athlete(9, { cinturon: "Blanco (10° Gup)", peso: "INFANTIL M -30 Kg" }), athlete(10, { nombre: "BAJA", participacionEstado: "BAJA_PESAJE" }));
  const html = w.KavelBracketSheet.allSheets(4);
  assert.equal(html.count, 2);
  assert.equal(html.title, "KAVEL_DORUN_TODAS_LAS_LLAVES_4_BOXES");
  const doc = new w.DOMParser().parseFromString(html.html, "text/html");
  const sheets = [...doc.querySelectorAll("section.hoja svg")];
  eq(sheets.map((s) => s.querySelector(".categoria").textContent), ["NEGRO (DANES) | SENIOR F -46 KG", "BLANCO (10° GUP) | INFANTIL M -30 KG"]);
  assert.match(sheets[0].textContent, /Llave 1 de 2.*Atletas: 3 · Boxes: 4 · Estado: Lista para competir/);
  assert.match(sheets[1].textContent, /Estado: Falta rival/);
  assert.doesNotMatch(html.html, />BAJA</, "excluded athletes are not drawn");
  page.$("#kavel-print-boxes-select").value = "3";
  await w.kavelImprimirTodasLasLlaves();
  assert.match(page.text(".kd-overlay"), /Valor inválido de boxes/);
  // The shell's print window cannot open here: the document is downloaded instead.
  w.open = () => null;
  page.$("#kavel-print-boxes-select").value = "4";
  await w.kavelImprimirTodasLasLlaves();
  assert.equal(downloads.at(-1).name, "KAVEL_DORUN_TODAS_LAS_LLAVES_4_BOXES.html");
  assert.match(page.$$(".kd-overlay").at(-1).textContent, /Te descargué un HTML con todas las llaves/);
  page.close();

  const empty = await sheetPage([]);
  await empty.window.kavelImprimirTodasLasLlaves();
  assert.match(empty.text(".kd-overlay"), /No hay llaves para imprimir/);
  empty.close();
});

test("the boxes choice comes back after a reload", async () => {
  const page = await sheetPage(roll(2), {}, { local: { kavel_dorun_export_boxes: "32" } });
  assert.equal(page.$("#kavel-print-boxes-select").value, "8");
  await page.tick(400);
  assert.equal(page.$("#kavel-print-boxes-select").value, "32");
  page.close();
});

test("sheets of 17, 32, 33 and 64: at most 32 places, each to its final; past 32 the sheet is its own bracket in roll order, draws none of the page's results and names who is left off", async () => {
  // One fought first-round match of the page each (seed places: r1_m1 is 1 against the last seed, r1_m2 the middle pair).
  const cases = [{ n: 17, drawn: 17, progress: { r1_m2: "atleta_16" } }, { n: 32, drawn: 32, progress: { r1_m1: "atleta_1" } },
    { n: 33, drawn: 32, progress: { r1_m2: "atleta_33" } }, { n: 64, drawn: 32, progress: { r1_m1: "atleta_1" } }];
  for (const c of cases) {
    const progress = c.progress;
    const page = await sheetPage(roll(c.n), { [KEY]: progress }, { local: { kavel_config: json({ bracketPlacement: "seed" }) } });
    const w = page.window;
    const s = w.KavelBracketSheet.build(roll(c.n), progress, { boxes: 8, keyLlave: KEY });
    const drawn = s.matches[0].flatMap((m) => [m.rojo, m.azul]).filter(Boolean).map((a) => a.id);
    assert.equal(drawn.length, c.drawn, `${c.n}: drawn`);
    eq(s.leftOut.map((a) => a.id), roll(c.n).slice(32).map((a) => a.id), `${c.n}: left off`);
    eq([s.slots, s.rounds, s.matches.at(-1)[0].id, s.matches.at(-1)[0].label], [32, 5, "match_final", "FINAL"], `${c.n}: five rounds to a final`);
    const big = c.n > 32;
    if (big) {
      eq(s.matches[0].map((m) => [m.rojo.id, m.azul.id]), Array.from({ length: 16 }, (_, k) => [`atleta_${2 * k + 1}`, `atleta_${2 * k + 2}`]), `${c.n}: roll order`);
      assert.ok(s.matches.flat().every((m) => !m.ganador && !m.cargado) && !s.champion, `${c.n}: no winner from the page's matches`);
    }
    const made = w.KavelBracketSheet.current();
    const svg = new w.DOMParser().parseFromString(made.svg, "image/svg+xml");
    assert.equal(svg.querySelectorAll(".card").length, 31);
    assert.equal(svg.querySelector('.card[data-match="match_final"] text').textContent, "FINAL");
    assert.match(made.svg, new RegExp(`Atletas: ${c.n} · Boxes: 32 · Llave: 5 rondas`));
    assert.equal(svg.querySelectorAll(".ganador").length, big ? 0 : 1, `${c.n}: winners drawn`);
    const results = [...svg.querySelectorAll(".resultados-pagina")].map((t) => t.textContent);
    eq(results, big ? ["LOS RESULTADOS DE ESTA CATEGORÍA ESTÁN EN LA PÁGINA DEL TORNEO (LLAVE DE 64 LUGARES): ESTA PLANILLA DE 32 NO LOS MUESTRA."] : [], `${c.n}: where the results are`);
    const foot = [...svg.querySelectorAll(".fuera-planilla")].map((t) => t.textContent).join(" ");
    const notice = page.text(".llave-aviso-planilla");
    const off = s.leftOut.map((a) => a.nombre);
    if (!off.length) {
      eq([foot, page.$(".llave-aviso-planilla")], ["", null], `${c.n}: nobody left off, nothing said`);
    } else {
      const who = off.length === 1 ? "1 COMPETIDOR, " : `${off.length} COMPETIDORES, `;
      assert.equal(foot, `FUERA DE ESTA PLANILLA (${who}LA LLAVE TIENE MÁS DE 32 LUGARES): ${off.join(" · ")}`);
      const words = off.length === 1 ? "queda fuera 1 competidor: " : `quedan fuera ${off.length} competidores: `;
      assert.equal(notice, `La planilla impresa tiene 32 lugares: ${words}${off.join(" · ")}.`);
      const onCards = [...svg.querySelectorAll(".card .nombre")].map((t) => t.textContent);
      for (const name of off) assert.ok(!onCards.includes(name));
      const lastY = Math.max(...[...svg.querySelectorAll(".fuera-planilla, .resultados-pagina")].map((t) => Number(t.getAttribute("y"))));
      assert.ok(lastY < Number(svg.documentElement.getAttribute("height")) - 24, `${c.n}: the foot is inside the frame`);
    }
    page.close();
  }
});
