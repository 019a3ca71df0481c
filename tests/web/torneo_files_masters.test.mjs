import test from "node:test";
import assert from "node:assert/strict";
import { plain, click } from "./lib/page_loader.mjs";
import { json, athlete } from "./torneo_fixture.mjs";
import { loadFilesPage, workbook, pageFile, XLSX, libreOfficeOds } from "./torneo_files_fixture.mjs";

// A page with an empty registry (the seed already applied) unless told otherwise.
async function registryPage(local = {}) {
  const page = await loadFilesPage({ local });
  await page.tick(10);
  return page;
}
const eq = (a, b, m) => assert.deepEqual(plain(a), plain(b), m);
const M = (n, nombre, escuela, extra = {}) => ({ id: `m_${n}`, numero: n, nombre, escuela, telefono: "", observaciones: "", ...extra });
async function answerDialogs(page, ms = 20) {
  await page.tick(ms);
  for (const b of page.$$(".kd-overlay button")) if (/IMPORTAR|ACEPTAR|CONFIRMAR/.test(b.textContent)) click(page, b);
  await page.tick(ms);
}

test("seed once, then the flag stays even after the registry is cleared", async () => {
  const page = await loadFilesPage({ local: { kavel_maestros_editables_v13_migrated: "" } });
  await page.tick(10);
  const S = page.window.KavelMaestrosStore;
  assert.equal(S.getMaestros().length, 17);
  assert.equal(S.getPrecompetitivos().length, 25);
  eq(S.getMaestros().map((m) => m.numero), Array.from({ length: 17 }, (_, i) => i + 1));
  assert.ok(S.getPrecompetitivos().every((p) => S.findMaestroById(p.maestroId)));
  S.clearMaestros();
  S.clearPrecompetitivos();
  await S.migrateOldFixedList();
  assert.equal(S.getMaestros().length, 0, "the seed is not applied again");
  page.close();
});

test("merge table: ids, name and school, taken numbers, pre-competitors, links", async () => {
  const cases = [
    { what: "the export imported again adds nothing", start: [M(1, "ANA", "SUR"), M(2, "BETO", "NORTE")], reexport: true,
      want: { maestrosAgregados: 0, maestrosActualizados: 2, preAgregados: 0, preActualizados: 1 }, numbers: [1, 2] },
    { what: "a taken number gets the next free one", start: [M(1, "ANA", "SUR"), M(4, "BETO", "NORTE")],
      incoming: { maestros: [{ numero: 1, nombre: "CARLA", escuela: "OESTE" }] }, want: { maestrosAgregados: 1 }, numbers: [1, 4, 5] },
    { what: "same number and same name is the same master", start: [M(3, "Ána  María", "SUR")],
      incoming: { maestros: [{ id: "other", numero: 3, nombre: "ana maria", escuela: "" }] }, want: { maestrosActualizados: 1 }, numbers: [3] },
    { what: "name and school match across accents and spaces", start: [M(7, "José Pérez", "Club Sol")],
      incoming: { maestros: [{ n: 20, maestro: "JOSE  PEREZ", club: "club sol", telefono: 12345 }] }, want: { maestrosActualizados: 1 }, numbers: [7],
      check: (S) => assert.equal(S.getMaestros()[0].telefono, "12345", "imported values are text") },
    { what: "same name, other school is another master", start: [M(1, "ANA", "SUR")],
      incoming: { maestros: [{ numero: 8, nombre: "ANA", escuela: "NORTE" }] }, want: { maestrosAgregados: 1 }, numbers: [1, 8] },
    { what: "a free number held by the same name is the same master", start: [M(1, "ANA", "SUR")],
      incoming: { maestros: [{ nombre: "ANA", escuela: "NORTE" }] }, want: { maestrosActualizados: 1 }, numbers: [1] },
    { what: "rows without a name are skipped; a missing number takes the row position", start: [],
      incoming: { maestros: [{ escuela: "X" }, { nombre: "B", escuela: "Y" }] }, want: { maestrosAgregados: 1 }, numbers: [2] },
    { what: "pre-competitors follow the id map, else the master number", start: [M(5, "ANA", "SUR")],
      incoming: { maestros: [{ id: "file_ana", nombre: "ANA", escuela: "SUR" }],
        precompetitivos: [{ nombre: "Lito", maestroId: "file_ana" }, { precompetitivo: "Mia", numero_maestro: 5 }, { nombre: "Sol", maestroId: "ghost" }] },
      want: { maestrosActualizados: 1, preAgregados: 3 },
      check: (S) => eq(S.getPrecompetitivos().map((p) => [p.nombre, p.maestroId]), [["Lito", "m_5"], ["Mia", "m_5"], ["Sol", ""]]) },
    { what: "associations link through the map", start: [], athletes: [athlete(1)],
      incoming: { maestros: [{ id: "f1", nombre: "ANA", escuela: "SUR" }], asociaciones_atletas: [{ atletaId: "atleta_1", maestroId: "f1" }, { atletaId: "nobody", maestroId: "f1" }] },
      want: { maestrosAgregados: 1, asociacionesAplicadas: 1 }, check: (S, w) => assert.ok(w.DB_ATLETAS[0].maestroId) },
  ];
  for (const c of cases) {
    const page = await registryPage({ kavel_maestros: json(c.start), kavel_atletas: json(c.athletes || []),
      kavel_precompetitivos: json(c.reexport ? [{ id: "p1", maestroId: "m_1", nombre: "NENE", edad: "7" }] : []) });
    const S = page.window.KavelMaestrosStore;
    const incoming = c.reexport ? plain(S.exportObject()) : c.incoming;
    const got = plain(S.mergeData(incoming, { replace: false }));
    for (const [k, v] of Object.entries(c.want)) assert.equal(got[k], v, `${c.what}: ${k}`);
    if (c.numbers) eq(S.getMaestros().map((m) => m.numero), c.numbers, c.what);
    if (c.check) c.check(S, page.window);
    page.close();
  }
});

test("store refusals, renumbering and deletion keep every link", async () => {
  const page = await registryPage({ kavel_maestros: json([M(2, "ANA", "SUR"), M(9, "BETO", "NORTE")]),
    kavel_atletas: json([athlete(1, { maestroId: "m_9" })]), kavel_precompetitivos: json([{ id: "p1", maestroId: "m_9", nombre: "NENE" }]) });
  const S = page.window.KavelMaestrosStore;
  const T = page.window.KAVEL_MAESTROS_TEXTS;
  for (const [data, msg] of [[{ nombre: "", escuela: "X" }, T.noName], [{ nombre: "C", escuela: "" }, T.noSchool], [{ numero: 2, nombre: "C", escuela: "X" }, T.taken(2)]]) {
    assert.throws(() => S.createMaestro(data), { message: msg });
  }
  assert.throws(() => S.createPrecompetitivo({ nombre: "X", maestroId: "gone" }), { message: T.goneMaestro });
  assert.equal(S.createMaestro({ nombre: "C", escuela: "X" }).numero, 10);
  S.renumerarMaestros();
  eq(S.getMaestros().map((m) => [m.numero, m.nombre]), [[1, "ANA"], [2, "BETO"], [3, "C"]]);
  eq(plain(S.getCounts("m_9")), { competidores: 1, precompetitivos: 1 });
  eq(plain(S.deleteMaestro("m_9")), { atletas: 1, precompetitivos: 1 });
  assert.equal(page.window.DB_ATLETAS.length, 1, "athletes are never deleted");
  assert.equal(S.getPrecompetitivos().length, 1);
  assert.equal(JSON.parse(page.window.localStorage.getItem("kavel_maestros")).length, 2, "saved");
  page.close();
});

test("legacy links: stored numbers and a number leading the name", async () => {
  const names = [["12 - JUAN", 12], ["12. JUAN", 12], ["3) ANA", 3], ["7: LEO", 7], ["5 – EVA", 5], ["4— ROY", 4], ["12 JUAN", null], ["JUAN 12 -", null]];
  const athletes = names.map(([nombre], i) => athlete(i + 1, { nombre }));
  athletes.push(athlete(50, { numeroMaestro: 3 }), athlete(51, { maestroNumero: "7" }), athlete(52, { nombre: "3 - X", maestroId: "m_12" }));
  const masters = [3, 4, 5, 7, 12].map((n) => M(n, `M${n}`, "S"));
  const page = await registryPage({ kavel_maestros: json(masters), kavel_atletas: json(athletes) });
  page.window.KavelMaestrosStore.associateLegacyAthletes();
  const by = Object.fromEntries(page.window.DB_ATLETAS.map((a) => [a.id, a.maestroId || null]));
  names.forEach(([nombre, n], i) => assert.equal(by[`atleta_${i + 1}`], n ? `m_${n}` : null, nombre));
  assert.equal(by.atleta_50, "m_3");
  assert.equal(by.atleta_51, "m_7");
  assert.equal(by.atleta_52, "m_12", "a valid link stays");
  page.close();
});

test("spreadsheets: sheet kinds, a mixed sheet and hostile headers", async () => {
  const page = await registryPage();
  const S = page.window.KavelMaestrosStore;
  const read = plain(S.readSheets([
    { name: "Maestros", rows: [{ "N°": 4, "Maestro / Profesor": "Ana Ruiz", "Escuela / Club": "Sur", Teléfono: 5551 }, { "N°": 5, "Maestro / Profesor": "" }] },
    { name: "Precompetitivos", rows: [{ "N° Maestro": 4, Precompetitivo: "Lito", Edad: 6, "Cinturón": "Blanco" }] },
    { name: "Competidores", rows: [{ "N° Maestro": "", Competidor: "9 - Eva Paz", Club: "Norte", Cinturón: "Negro (Danes)", Peso: "SENIOR F -46 Kg" },
      { Competidor: "Sin club", Cinturón: "Negro (Danes)", Peso: "X" }] },
    { name: "Hoja1", rows: [
      { Maestro: "Beto Gil", Escuela: "Oeste", Nombre: "Rafa", "Es precompetitivo": "sí", Edad: 5 },
      { Maestro: "Beto Gil", Escuela: "Oeste", Precompetitivo: "Tomi" },
      { Maestro: "Beto Gil", Escuela: "Oeste", Nombre: "Gael", Club: "Oeste", Grado: "Verde (6°-4° Gup)", "Categoría peso": "CADETE M -37 Kg" },
      { Nombre: "Nadie" }] },
    { name: "Resumen", rows: [{ Maestro: "No Cuenta", Escuela: "Z", Precompetitivo: "Fantasma" }] },
    { name: "No incluidos", rows: [{ Precompetitivo: "Otro" }] },
  ]));
  eq(read.maestros.map((m) => [m.numero, m.nombre, m.escuela, m.telefono]), [[4, "Ana Ruiz", "Sur", "5551"], [2, "Beto Gil", "Oeste", ""]]);
  assert.equal(read.maestroRows, 1);
  eq(read.precompetitivos.map((p) => [p.nombre, p.maestroId, p.edad]), [["Lito", read.maestros[0].id, "6"], ["Rafa", read.maestros[1].id, "5"], ["Tomi", read.maestros[1].id, ""]]);
  eq(read.atletas.map((a) => [a.nombre, a.numeroMaestro, a.cinturon]), [["9 - Eva Paz", 9, "Negro (Danes)"], ["Gael", null, "Verde (6°-4° Gup)"]]);

  // Only matched column names are read; __proto__ and friends never reach an object.
  const hostile = plain(S.readSheets([{ name: "Hoja", rows: [JSON.parse('{"__proto__": {"polluted": 1}, "constructor": "x", "Precompetitivo": "Ok", "Raro": "ignorado"}')] }]));
  eq(hostile.precompetitivos.map((p) => Object.keys(p).sort()), [["cinturon", "edad", "fuente", "maestroId", "nombre", "observaciones", "peso"]]);
  assert.equal({}.polluted, undefined);
  assert.equal(page.window.Object.prototype.polluted, undefined);
  page.close();
});

test("an .xlsx made by SheetJS imported through the dialog's file input, then exported and imported again", async () => {
  const page = await registryPage({ kavel_atletas: json([athlete(1, { nombre: "EVA PAZ", club: "NORTE" })]) });
  const w = page.window;
  w.abrirModalMaestros();
  await page.tick(10);
  const bytes = workbook({
    Maestros: [{ "N°": 1, "Maestro / Profesor": "Ana Ruiz", "Escuela / Club": "Sur" }, { "N°": 2, "Maestro / Profesor": "Beto Gil", "Escuela / Club": "Oeste" }],
    Precompetitivos: [{ "N° Maestro": 2, Precompetitivo: "Lito", Edad: 6 }],
    Competidores: [{ "N° Maestro": 1, Competidor: "Gael Sosa", Club: "Sur", Cinturón: "Negro (Danes)", Peso: "SENIOR M -54 Kg" },
      { "N° Maestro": 1, Competidor: "Eva Paz", Club: "Norte", Cinturón: "Negro (Danes)", Peso: "SENIOR F -46 Kg" }],
  });
  const input = page.$("#maestros-archivo");
  Object.defineProperty(input, "files", { value: [pageFile(page, "padron.xlsx", bytes)], configurable: true });
  input.dispatchEvent(new w.Event("change"));
  await answerDialogs(page);
  assert.match(page.text(".kd-overlay"), /Importación terminada\.\s*Maestros nuevos: 2\s*Maestros actualizados: 0\s*Precompetitivos nuevos: 1\s*Competidores nuevos: 1/);
  await answerDialogs(page);
  const S = w.KavelMaestrosStore;
  eq(S.getMaestros().map((m) => [m.numero, m.nombre]), [[1, "Ana Ruiz"], [2, "Beto Gil"]]);
  const gael = w.DB_ATLETAS.find((a) => a.nombre === "GAEL SOSA");
  assert.equal(gael.maestroId, S.findMaestroByNumero(1).id);
  assert.equal(page.$$(".maestro-row").length, 2, "the dialog redrew");

  // The three-sheet export read back through the same path adds nothing.
  let written = null;
  w.XLSX.writeFile = (wb) => { written = w.XLSX.write(wb, { type: "array", bookType: "xlsx" }); };
  const wb = w.kavelMaestrosExportarExcel();
  eq(plain(wb.SheetNames), ["Maestros", "Competidores", "Precompetitivos"]);
  const back = XLSX.read(Buffer.from(written), { type: "buffer" });
  eq(XLSX.utils.sheet_to_json(back.Sheets.Maestros, { header: 1 })[0], ["N°", "Maestro / Profesor", "Escuela / Club", "Teléfono", "Competidores", "Precompetitivos", "Observaciones"]);
  const again = w.kavelMaestrosImportarArchivo(pageFile(page, "PADRON.xlsx", Buffer.from(written)));
  await answerDialogs(page);
  const r = plain(await again);
  assert.deepEqual([r.merge.maestrosAgregados, r.merge.preAgregados, r.atletasAgregados], [0, 0, 0]);
  assert.equal(S.getMaestros().length, 2);
  assert.equal(S.getPrecompetitivos().length, 1);
  assert.equal(w.DB_ATLETAS.length, 2);
  assert.equal(page.errors.length, 0);
  page.close();
});

test("an athletes sheet: sex and birth date, the category in its current name, a row counter, a formula left without its result", async () => {
  const page = await registryPage({ kavel_maestros: json([M(1, "Ana Ruiz", "Sur"), M(2, "Beto Gil", "Oeste"), M(3, "Ciro Paz", "Este")]),
    kavel_maestros_editables_v13_migrated: "true" });
  const w = page.window;
  const ws = XLSX.utils.aoa_to_sheet([
    ["N°", "Competidor", "Club", "Cinturón", "Peso", "Sexo", "Fecha de nacimiento"],
    [1, "Gael Sosa", "Sur", "Negro (Danes)", "SENIOR M -58 Kg", "Masculino", new Date(Date.UTC(2001, 2, 4))],
    [2, "Eva Paz", "Norte", "Negro (Danes)", "SENIOR F -46 Kg", "F", "04/03/2002"],
    [3, "Rita Luz", "Norte", "Negro (Danes)", "", "F", ""],
    [4, "Leo Gil", "Sur", "Negro (Danes)", "SENIOR M -58 Kg", "", ""],
  ]);
  ws.E4 = { t: "n", f: 'CONCAT("SENIOR F ","-49 Kg")' }; // saved without its result
  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, ws, "Competidores");
  const done = w.kavelMaestrosImportarArchivo(pageFile(page, "inscripcion.xlsx", XLSX.write(wb, { type: "buffer", bookType: "xlsx" })));
  await page.tick(20);
  assert.match(page.text(".kd-overlay"), /3 competidores completos\s*1 filas con una fórmula sin valor calculado \(no se importan\)/);
  await answerDialogs(page);
  assert.match(page.text(".kd-overlay"), /Competidores nuevos: 3\s*Filas con fórmula sin valor calculado \(no importadas\): 1/);
  await answerDialogs(page);
  await done;
  const by = (n) => w.DB_ATLETAS.find((a) => a.nombre === n);
  eq(["GAEL SOSA", "EVA PAZ", "LEO GIL"].map((n) => { const a = by(n); return [a.peso, a.sexo, a.fechaNacimiento, a.maestroId, a.pesajeEstado]; }), [
    ["SENIOR M 54-58 Kg", "M", "2001-03-04", "", "PENDIENTE_PESAJE"],
    ["SENIOR F -46 Kg", "F", "2002-03-04", "", "PENDIENTE_PESAJE"],
    ["SENIOR M 54-58 Kg", "M", "", "", "PENDIENTE_PESAJE"],
  ], "a row counter links nobody to a master; the category is renamed at import");

  // Weighed: with the birth date APTO; without it a registration problem, never a weight verdict.
  const flow = w.KavelWeighInFlow;
  assert.equal(flow.approve(by("GAEL SOSA").id, 57.5).ok, true);
  assert.equal(by("GAEL SOSA").pesajeEstado, "APROBADO_WT");
  flow.open(by("LEO GIL").id);
  const weight = page.$("#weighin-peso");
  weight.value = "57.5";
  weight.dispatchEvent(new w.Event("input"));
  assert.equal(page.text(".weighin-verdict-title"), "⚠ REVISAR INSCRIPCIÓN");
  assert.match(page.text(".weighin-verdict-help"), /^Ingresá la fecha de nacimiento\. /);
  assert.equal(page.$(".btn-weighin-noweight").style.display, "none");
  assert.equal(page.$(".btn-weighin-ok").disabled, true);
  assert.equal(page.$(".btn-weighin-edit").style.display, "");
  assert.equal(flow.recordMeasurement(by("LEO GIL").id, 57.5, null, false, { source: "MOBILE_WEIGH_IN" }).status, "PENDIENTE_PESAJE");
  page.close();
});

test("a CSV roster with accents as UTF-8 without and with BOM, as Windows-1252 and as .ods: every athlete, names and dates as written", async () => {
  const roster = [
    ["Ana Peña", "Dragón Rojo", "04/02/1999", "1999-02-04", "Sabom Ramírez"],
    ["Lucía Gómez", "Dragón Rojo", "11/12/2000", "2000-12-11", "Sabom Ramírez"],
    ["Jürgen Müller", "Club Peña", "01/03/1998", "1998-03-01", "Maestro Núñez"],
    ["María José Ibáñez", "Club Peña", "12/01/2001", "2001-01-12", "Maestro Núñez"],
    ["Agustín Güemes", "Academia Sur", "1997-06-05", "1997-06-05", "Profe Ñandú"],
    ["Begoña Arráiz", "Academia Sur", "07/08/99", "1999-08-07", "Profe Ñandú"],
    ["Iñaki Oñate", "Academia Sur", "30-10-2002", "2002-10-30", "Profe Ñandú"],
    ["Zoë Álvarez", "Tae Kwon Dó Ünico", "25/05/2003", "2003-05-25", "Sabom Lü"],
    ["Raúl Núñez", "Tae Kwon Dó Ünico", "09/10/1996", "1996-10-09", "Sabom Lü"],
    ["Sofía Díaz", "Dragón Rojo", "03/04/2004", "2004-04-03", "Sabom Ramírez"],
    ["Ana O’Neill", "Club Peña", "02/11/1995", "1995-11-02", "Maestro Núñez"],
    ["Tomás Ñúñez", "Academia Sur", "10/06/2005", "2005-06-10", "Profe Ñandú"],
  ];
  const head = ["Competidor", "Club", "Cinturón", "Peso", "Fecha de nacimiento", "Maestro"];
  const row = (r) => [r[0], r[1], "Negro (Danes)", "SENIOR F -46 Kg", r[2], r[4]];
  // A header repeated halfway through, as when two lists are pasted together.
  const table = [head, ...roster.slice(0, 6).map(row), head, ...roster.slice(6).map(row)];
  const csv = table.map((cells) => cells.map((c) => (/[;"]/.test(c) ? `"${c}"` : c)).join(";")).join("\r\n") + "\r\n";
  const cp1252 = Buffer.from([...csv].map((ch) => (ch === "’" ? 0x92 : ch.charCodeAt(0))));
  assert.ok(cp1252.every((b, i) => b < 256) && !cp1252.equals(Buffer.from(csv, "latin1")));
  const ods = XLSX.write((() => { const wb = XLSX.utils.book_new(); XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(table), "Hoja1"); return wb; })(), { type: "buffer", bookType: "ods" });
  const files = [
    ["utf-8 without BOM", "inscripcion.csv", Buffer.from(csv, "utf8")],
    ["utf-8 with BOM", "inscripcion.csv", Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(csv, "utf8")])],
    ["windows-1252", "INSCRIPCION.CSV", cp1252],
    ["ods", "inscripcion.ods", ods],
  ];
  for (const [what, name, bytes] of files) {
    const page = await registryPage();
    const w = page.window;
    w.abrirModalMaestros();
    await page.tick(10);
    const input = page.$("#maestros-archivo");
    assert.equal(input.accept, ".xlsx,.xls,.ods,.csv,.json");
    Object.defineProperty(input, "files", { value: [pageFile(page, name, bytes)], configurable: true });
    input.dispatchEvent(new w.Event("change"));
    await page.tick(20);
    assert.match(page.text(".kd-overlay"), /4 filas de maestros0 precompetitivos12 competidores completos/, what);
    await answerDialogs(page);
    assert.match(page.text(".kd-overlay"), /Maestros nuevos: 4\s*Maestros actualizados: 0\s*Precompetitivos nuevos: 0\s*Competidores nuevos: 12/, what);
    eq(w.DB_ATLETAS.map((a) => [a.nombre, a.club, a.fechaNacimiento]), roster.map((r) => [r[0].toUpperCase(), r[1].toUpperCase(), r[3]]), what);
    eq(w.KavelMaestrosStore.getMaestros().map((m) => [m.nombre, m.escuela]).sort(),
      [["Maestro Núñez", "Club Peña"], ["Profe Ñandú", "Academia Sur"], ["Sabom Lü", "Tae Kwon Dó Ünico"], ["Sabom Ramírez", "Dragón Rojo"]], what);
    assert.ok(w.DB_ATLETAS.every((a) => a.maestroId), `${what}: every athlete has a master`);
    assert.equal(page.errors.length, 0);
    page.close();
  }
});

test("names on one line and formula errors refused and told, from an .xlsx, a LibreOffice .ods and a CSV", async () => {
  const head = ["N°", "Maestro", "Competidor", "Club", "Cinturón", "Peso"];
  const rows = [
    [1, "Sabom\nRamírez", "Sofía\nRodríguez  Ibáñez", "Dragón\tRojo", "Negro (Danes)", "SENIOR F -46 Kg"],
    [1, "Sabom Ramírez", "Eva Paz", "Dragón Rojo", "Negro (Danes)", "#N/A"],
    [1, "Sabom Ramírez", "Rita Luz", "#VALUE!", "Negro (Danes)", "SENIOR F -46 Kg"],
    [1, "Sabom Ramírez", "#N/A", "Dragón Rojo", "Negro (Danes)", "SENIOR F -46 Kg"],
    [1, "Sabom Ramírez", "Lía Sol", "Dragón Rojo", "Negro (Danes)", "SENIOR F -49 Kg"],
  ];
  const CODES = { "#N/A": 0x2a, "#VALUE!": 0x0f };
  const xlsx = (() => {
    const ws = XLSX.utils.aoa_to_sheet([head, ...rows]);
    rows.forEach((r, i) => r.forEach((v, c) => {
      if (CODES[v]) ws[XLSX.utils.encode_cell({ r: i + 1, c })] = { t: "e", v: CODES[v], f: "VLOOKUP(C2,Hoja2!A:B,2,0)" };
    }));
    const wb = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(wb, ws, "Competidores");
    return XLSX.write(wb, { type: "buffer", bookType: "xlsx" });
  })();
  const ods = libreOfficeOds("Competidores", [head, ...rows.map((r) => r.map((v) => (CODES[v] ? { error: v, formula: "of:=VLOOKUP([.C2];$Hoja2.A:B;2;0)" } : v)))]);
  const csv = Buffer.from([head, ...rows].map((r) => r.map((v) => (/[;\n"]/.test(String(v)) ? `"${v}"` : v)).join(";")).join("\r\n") + "\r\n", "utf8");
  for (const [name, bytes] of [["inscripcion.xlsx", xlsx], ["inscripcion.ods", ods], ["inscripcion.csv", csv]]) {
    const page = await registryPage();
    const w = page.window;
    const done = w.kavelMaestrosImportarArchivo(pageFile(page, name, bytes));
    await page.tick(20);
    assert.match(page.text(".kd-overlay"), /2 competidores completos\s*3 filas con un error de fórmula \(#N\/A u otro\) en un dato obligatorio \(no se importan\)/, name);
    await answerDialogs(page);
    assert.match(page.text(".kd-overlay"), /Competidores nuevos: 2\s*Filas con error de fórmula en un dato obligatorio \(no importadas\): 3/, name);
    await answerDialogs(page);
    await done;
    eq(w.DB_ATLETAS.map((a) => [a.nombre, a.club, a.peso]), [["SOFÍA RODRÍGUEZ IBÁÑEZ", "DRAGÓN ROJO", "SENIOR F -46 Kg"], ["LÍA SOL", "DRAGÓN ROJO", "SENIOR F 46-49 Kg"]], name);
    eq(w.KavelMaestrosStore.getMaestros().map((m) => m.nombre), ["Sabom Ramírez"], name);
    assert.equal(page.errors.length, 0);
    page.close();
  }
});
