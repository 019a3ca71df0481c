// An athlete's fields have one list (KAVEL_ATHLETE_FIELDS) and one copy by it
// (KavelAthleteFields): what the phone's weigh-in form sends is all on it, the PC's weigh-in
// queue keeps every field on it, and a field added to it reaches the stored athlete through
// every producer: the tournament form, the coaches' form and its file, the spreadsheet
// import, the phone's weigh-in through the queue into the tournament, and a Multi-PC
// registration.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { loadPage, loadScripts, plain, click, settle, FakeShell, WEB_ROOT } from "./lib/page_loader.mjs";
import { loadTorneo } from "./torneo_fixture.mjs";
import { loadFilesPage, workbook, pageFile, stubDownloads } from "./torneo_files_fixture.mjs";

const LIST = "js/core/kavel_athlete_fields.js";
const DESKTOP = ["js/core/kavel_storage_keys.js", "js/core/kavel_core.js", LIST, "js/ux/v15_weighin_queue.js"];

function fill(page, fields) {
  for (const [id, value] of Object.entries(fields)) {
    const el = page.$("#" + id);
    if (el.type === "checkbox") el.checked = !!value;
    else el.value = value;
    el.dispatchEvent(new page.window.Event("change", { bubbles: true }));
  }
}

// A value of each field's type.
const SAMPLE = { text: (k) => "T-" + k, id: (k) => "id-" + k, number: () => 42.5, flag: () => true, record: () => ({ ok: true, errors: ["x"] }),
  list: () => ["uno", "dos"] };
// The same value as typed in a form or a sheet.
const TYPED = { text: (k) => "T-" + k, id: (k) => "id-" + k, number: () => "42,5", flag: () => "sí", record: () => '{"ok":true,"errors":["x"]}',
  list: () => "uno; dos" };

test("the phone's weigh-in sends only listed fields and each reaches the PC's queue as sent", async () => {
  const phone = await loadPage("pesaje-mobile.html", { clock: true, hash: "#k=KEY0123456789" });
  fill(phone, { "mw-name": "ANA PAZ", "mw-club": "HALCONES", "mw-sex": "F", "mw-year": "2026", "mw-birth": "2000-04-02",
    "mw-profile": "WT_SENIOR_8", "mw-weight": "45.6", "mw-height": "170", "mw-comp": true });
  fill(phone, { "mw-category-select": "SENIOR F -46 Kg" });
  await phone.window.KavelMobileWeighIn.save();
  const sent = plain(phone.window.KavelMobileWeighIn.readList()[0].payload);
  phone.close();

  const pc = await loadScripts(DESKTOP);
  const F = plain(pc.window.KAVEL_ATHLETE_FIELDS);
  const listed = new Set(Object.values(F).flat());
  assert.deepEqual(Object.keys(sent).filter((k) => !listed.has(k)), [], "fields the phone sends outside the one list");
  const [kept] = plain(pc.window.KavelWeighInQueue.add(sent));
  for (const k of Object.keys(sent)) if (sent[k] !== null) assert.deepEqual(kept[k], sent[k], k);
  pc.close();
});

test("the queue keeps every field of the one list, of its type, and no other", async () => {
  const pc = await loadScripts(DESKTOP);
  const F = plain(pc.window.KAVEL_ATHLETE_FIELDS);
  const record = { otro: "x", __proto__x: 1 };
  for (const [type, keys] of Object.entries(F)) for (const k of keys) record[k] = SAMPLE[type](k);
  const [kept] = plain(pc.window.KavelWeighInQueue.add(record));
  for (const [type, keys] of Object.entries(F)) for (const k of keys) assert.deepEqual(kept[k], record[k], `${type} ${k}`);
  assert.equal(kept.otro, undefined);
  const wrong = plain(pc.window.KavelWeighInQueue.sanitize({ nombre: 5, pesoOficialKg: "45", compensacion100g: "sí", validacionPesaje: [1],
    wt2026Warnings: "texto" }, 1));
  assert.deepEqual(Object.keys(wrong).sort(), ["receivedAt", "requestId"]);
  pc.close();
});

test("one copy by the list: types from text, a producer's own fields first, the weigh-in's never carried", async () => {
  const pc = await loadScripts([LIST]);
  const A = pc.window.KavelAthleteFields;
  assert.deepEqual(plain(A.ATHLETE.filter((k) => A.MESSAGE.includes(k))), []);
  assert.deepEqual(plain(A.ALL.filter((k) => !A.typeOf(k))), []);
  assert.deepEqual(plain(A.WEIGH_IN.filter((k) => !A.ATHLETE.includes(k))), []);
  const cases = [["pesoOficialKg", " 45,5 ", 45.5], ["alturaCm", "alto", undefined], ["compensacion100g", "SÍ", true], ["compensacion100g", "no", undefined],
    ["wt2026Warnings", "a;  b\nc", ["a", "b", "c"]], ["nombre", "  ", undefined], ["club", "x".repeat(300), "x".repeat(120)], ["otro", "x", undefined]];
  for (const [k, text, want] of cases) assert.deepEqual(plain(A.fromText(k, text)), want, `${k} from ${JSON.stringify(text)}`);
  const target = { nombre: "ANA", pesoOficialKg: null };
  A.carry(target, { nombre: "otra", club: "SUR", pesoOficialKg: 50, pesajeEstado: "APROBADO_WT", requestId: "r1", name: "Ana", otro: 1, alturaCm: "170" });
  assert.deepEqual(plain(target), { nombre: "ANA", pesoOficialKg: null, club: "SUR" }, "the producer's own, then the rest of the athlete's of their type");
  pc.close();
});

// ---------------------------------------------------------------- a field added to the list

const PLANTED = "licencia";
const listSource = fs.readFileSync(path.join(WEB_ROOT, LIST), "utf8");
const plantedSource = listSource.replace("text: Object.freeze([", `text: Object.freeze(["${PLANTED}", `);
// The page's scripts run with the planted list in place of the page's own copy.
const planted = (extra = {}) => ({ ...extra, exclude: [...(extra.exclude || []), LIST], beforeScripts(w) {
  w.eval(plantedSource);
  if (extra.beforeScripts) extra.beforeScripts(w);
} });

// A form's input (data-athlete-field) for every field of the athlete's, typed with its sample: a
// new field typed in a form needs only this input.
function plantInputs(page, container) {
  const A = page.window.KavelAthleteFields;
  const box = page.$(container);
  for (const k of A.ATHLETE) {
    const input = page.document.createElement("input");
    input.setAttribute("data-athlete-field", k);
    if (A.typeOf(k) === "flag") { input.type = "checkbox"; input.checked = true; } else input.value = TYPED[A.typeOf(k)](k);
    box.appendChild(input);
  }
}
function sampleRecord(A, names) {
  return Object.fromEntries(names.map((k) => [k, SAMPLE[A.typeOf(k)](k)]));
}
const stored = (w) => JSON.parse(w.localStorage.getItem("kavel_atletas") || "[]");
async function okDialogs(page) {
  await page.tick(30);
  for (const b of page.$$(".kd-overlay button")) if (/IMPORTAR|ACEPTAR|CONFIRMAR|^OK$/.test(b.textContent.trim())) click(page, b);
  await page.tick(30);
}

const PRODUCERS = [
  {
    what: "the tournament form, filled and saved",
    async run() {
      const page = await loadTorneo(planted());
      plantInputs(page, "#panel-registro .registro-grid");
      fill(page, { "torn-nombre": "ana paz", "torn-club": "halcones", "torn-categoria-principal": "ADULTOS", "torn-sexo": "F", "torn-peso": "SENIOR F -46 Kg",
        "torn-fecha-nacimiento": "2000-04-02", "torn-peso-oficial": "45.6" });
      const saved = page.window.guardarAtletaNuevo();
      await okDialogs(page);
      assert.ok(await saved, "saved");
      const rec = stored(page.window).find((a) => a.nombre === "ANA PAZ");
      return { rec, page, after: async () => {
        assert.equal(page.$(`[data-athlete-field="${PLANTED}"]`).value, "", "the form is cleared for the next athlete");
        // Edited: the field comes back into its input, a new value is kept, an emptied one cleared.
        await page.window.editarAtletaDesdeAptos(rec.id);
        const input = page.$(`[data-athlete-field="${PLANTED}"]`);
        assert.equal(input.value, "T-" + PLANTED);
        input.value = "L-2";
        const again = page.window.guardarAtletaNuevo();
        await okDialogs(page);
        await again;
        assert.equal(stored(page.window).find((a) => a.id === rec.id)[PLANTED], "L-2");
        await page.window.editarAtletaDesdeAptos(rec.id);
        page.$(`[data-athlete-field="${PLANTED}"]`).value = "";
        const emptied = page.window.guardarAtletaNuevo();
        await okDialogs(page);
        await emptied;
        assert.equal(PLANTED in stored(page.window).find((a) => a.id === rec.id), false, "an emptied input clears its field");
      } };
    },
  },
  {
    what: "the coaches' form, its file imported by the tournament",
    async run() {
      const page = await loadPage("formulario-profes.html", { clock: true, ...planted() });
      await page.tick(10);
      const downloads = stubDownloads(page);
      plantInputs(page, "#profes-form");
      fill(page, { "prof-nombre": "Ana Paz", "prof-club": "Halcones", "prof-sexo": "F" });
      fill(page, { "prof-categoria": "SENIOR F -46 Kg", "prof-nacimiento": "2000-04-02", "prof-peso": "45.6" });
      await page.window.agregarAlumno();
      const cleared = page.$(`[data-athlete-field="${PLANTED}"]`).value;
      page.window.descargarJSON();
      const file = JSON.parse(await downloads.text(0));
      page.close();
      const t = await loadFilesPage(planted({ exclude: ["vendor/xlsx.full.min.js"] }));
      const r = plain(await t.window.kavelImportarDatosJson(file));
      assert.equal(r.result.added, 1);
      const rec = stored(t.window).find((a) => a.nombre === "ANA PAZ");
      return { rec, page: t, after: () => assert.equal(cleared, "", "the form is cleared for the next athlete") };
    },
  },
  {
    what: "the spreadsheet import of a sheet with a column of each field",
    async run() {
      const page = await loadFilesPage(planted({ exclude: ["vendor/xlsx.full.min.js"] }));
      await page.tick(10);
      const A = page.window.KavelAthleteFields;
      const row = { Nombre: "Ana Paz", Club: "Halcones", "Cinturón": "Negro (Danes)", Peso: "SENIOR F -46 Kg", Sexo: "F", "Fecha nacimiento": "02/04/2000" };
      const taken = new Set(Object.keys(row).map((h) => page.window.KavelImportFields.headerName(h)));
      for (const k of A.ATHLETE) if (!taken.has(k.toLowerCase()) && k !== "fechaNacimiento") row[k === PLANTED ? "Licencia" : k] = TYPED[A.typeOf(k)](k);
      const done = page.window.kavelMaestrosImportarArchivo(pageFile(page, "inscripcion.xlsx", workbook({ Competidores: [row] })));
      await okDialogs(page);
      await okDialogs(page);
      assert.ok(await done, "imported");
      const rec = stored(page.window).find((a) => a.nombre === "ANA PAZ");
      return { rec, page, after: () => assert.deepEqual([rec.pesoOficialKg, rec.pesajeEstado], [undefined, "PENDIENTE_PESAJE"],
        "a sheet's weight column is no official weight") };
    },
  },
  {
    what: "the phone's weigh-in, through the PC's queue, accepted into the tournament",
    async run() {
      const phone = await loadPage("pesaje-mobile.html", { clock: true, hash: "#k=KEY0123456789", ...planted() });
      plantInputs(phone, ".mw-card");
      fill(phone, { "mw-name": "Ana Paz", "mw-club": "Halcones", "mw-sex": "F", "mw-year": "2026", "mw-birth": "2000-04-02",
        "mw-profile": "WT_SENIOR_8", "mw-weight": "45.6" });
      fill(phone, { "mw-category-select": "SENIOR F -46 Kg" });
      assert.equal(await phone.window.KavelMobileWeighIn.save(), true);
      const cleared = phone.$(`[data-athlete-field="${PLANTED}"]`).value;
      const sent = plain(phone.window.KavelMobileWeighIn.readList()[0].payload);
      phone.close();
      const shell = new FakeShell({ commands: {} });
      const page = await loadTorneo({ shell, ...planted() });
      plantInputs(page, "#panel-registro .registro-grid");
      page.window.KavelAthleteFields.toForm(page.$("#panel-registro"), null);
      shell.emit("kavel:weigh-in-mobile", sent);
      await page.tick(1000);
      const queued = plain(page.window.KavelWeighInQueue.find(sent.requestId));
      const done = page.window.KavelV15.directAcceptWeigh(sent.requestId);
      await okDialogs(page);
      assert.equal(await done, true, "accepted");
      const rec = stored(page.window).find((a) => a.nombre === "ANA PAZ");
      return { rec, page, on: { "the phone's payload": sent, "the PC's queue": queued },
        after: () => assert.equal(cleared, "", "the form is cleared for the next athlete") };
    },
  },
  {
    what: "a Multi-PC registration (ADD_COMPETITOR) through the mobile bridge",
    async run() {
      const page = await loadTorneo(planted());
      const A = page.window.KavelAthleteFields;
      const payload = { ...sampleRecord(A, A.ATHLETE), name: "Ana Paz", club: "Halcones", belt: "Negro (Danes)", category: "SENIOR F -46 Kg", weightKg: 45.6 };
      const r = plain(await page.window.KavelEventMobile.applyAction("ADD_COMPETITOR", payload));
      assert.equal(r.ok, true, JSON.stringify(r));
      const rec = stored(page.window).find((a) => a.nombre === "ANA PAZ");
      // The PC's own verdict (no birth date yet: a registration for review), not the station's.
      return { rec, page, after: () => assert.deepEqual([rec.pesoOficialKg, rec.pesajeEstado, rec.origenRegistro],
        [45.6, "PENDIENTE_REVISION_REMOTA", "MULTI_PC_REGISTRATION"]) };
    },
  },
];

test("a field added to the one list, and every field of the list, survive every producer to the stored athlete", async (t) => {
  const pc = await loadScripts([LIST], planted());
  const A = pc.window.KavelAthleteFields;
  assert.notEqual(plantedSource, listSource, "the list's text of its text fields was found");
  assert.equal(A.typeOf(PLANTED), "text");
  // The weigh-in's verdict is each producer's own (a coach's file, a sheet are no weigh-in).
  const athlete = plain(A.ATHLETE).filter((k) => !A.WEIGH_IN.includes(k));
  pc.close();
  for (const p of PRODUCERS) {
    await t.test(p.what, async () => {
      const { rec, page, on = {}, after } = await p.run();
      try {
        for (const [where, r] of Object.entries(on)) assert.equal(r && r[PLANTED], "T-" + PLANTED, `the planted field in ${where}`);
        assert.ok(rec, "an athlete was stored");
        assert.equal(rec[PLANTED], "T-" + PLANTED, "the planted field in the stored athlete");
        assert.deepEqual(athlete.filter((k) => !Object.prototype.hasOwnProperty.call(rec, k)), [], "fields of the list lost");
        await after();
      } finally {
        page.close();
      }
    });
  }
  // The queue itself, with the planted list.
  const q = await loadScripts(DESKTOP, planted());
  const [kept] = plain(q.window.KavelWeighInQueue.add({ requestId: "r1", [PLANTED]: "T-" + PLANTED }));
  assert.equal(kept[PLANTED], "T-" + PLANTED, "the queue keeps the planted field");
  q.close();
});
