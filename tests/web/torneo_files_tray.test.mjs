import test from "node:test";
import assert from "node:assert/strict";
import { plain, click } from "./lib/page_loader.mjs";
import { json, athlete } from "./torneo_fixture.mjs";
import fs from "node:fs";
import path from "node:path";
import { WEB_ROOT } from "./lib/page_loader.mjs";
import { loadFilesPage, pageFile } from "./torneo_files_fixture.mjs";

const eq = (a, b, m) => assert.deepEqual(plain(a), plain(b), m);
const QKEY = "kavel_v15_mobile_weighin_queue";
const rec = (n, over = {}) => ({ requestId: `req-${n}`, nombre: `Atleta ${n}`, fechaNacimiento: "2010-05-0" + (n % 9 + 1), pesoOficialKg: 40 + n, peso: "CADETE M -45 Kg", ...over });
async function trayPage(queue = [], athletes = []) {
  const page = await loadFilesPage({ local: { [QKEY]: json(queue), kavel_atletas: json(athletes) } });
  await page.tick(150);
  return page;
}
const stored = (page) => JSON.parse(page.window.localStorage.getItem(QKEY) || "[]");

test("enqueue table: shapes, wrapped payloads and duplicates", async () => {
  const cases = [
    { what: "a plain list", data: [rec(1), rec(2)], want: { valid: true, added: 2, skipped: 0, left: 0 } },
    { what: "an export file with entries", data: { schema: "kavel-dorun-mobile-weighin-v1", entries: [rec(1)] }, want: { valid: true, added: 1, skipped: 0, left: 0 } },
    { what: "a mobile schema with atletas", data: { schema: "x-mobile-y", atletas: [rec(1)] }, want: { valid: true, added: 1, skipped: 0, left: 0 } },
    { what: "atletas without a mobile schema are not phone records", data: { schema: "kavel-dorun-backup-v13", atletas: [rec(1)] }, want: { valid: false, added: 0, skipped: 0, left: 0 } },
    { what: "wrapped payloads", data: { entries: [{ payload: rec(1) }, { payload: rec(2) }] }, want: { valid: true, added: 2, skipped: 0, left: 0 } },
    { what: "empty", data: { entries: [] }, want: { valid: false, added: 0, skipped: 0, left: 0 } },
    { what: "same requestId already queued", queue: [rec(1)], data: [rec(1, { nombre: "Otro" })], want: { valid: true, added: 0, skipped: 1, left: 0 } },
    { what: "same key already queued", queue: [rec(1)], data: [rec(1, { requestId: "other" })], want: { valid: true, added: 0, skipped: 1, left: 0 } },
    { what: "english field names count for the key", queue: [rec(1)], data: [{ name: "ATLETA 1", birthDate: "2010-05-02", weightKg: 41 }], want: { valid: true, added: 0, skipped: 1, left: 0 } },
    { what: "a registered athlete", athletes: [athlete(1, { nombre: "ATLETA 3", fechaNacimiento: "2010-05-04", pesoOficialKg: 43 })], data: [rec(3)], want: { valid: true, added: 0, skipped: 1, left: 0 } },
    { what: "twice in one file", data: [rec(4), rec(4, { requestId: undefined })], want: { valid: true, added: 1, skipped: 1, left: 0 } },
  ];
  for (const c of cases) {
    const page = await trayPage(c.queue || [], c.athletes || []);
    const got = plain(page.window.KavelV27EnqueueMobileData(c.data, {}));
    eq(got, c.want, c.what);
    page.close();
  }
  // ids, time and source of added entries; own keys only
  const page = await trayPage();
  const hostile = JSON.parse('{"nombre":"Sin id","__proto__":{"polluted":1},"pesoOficialKg":50}');
  page.window.KavelV27EnqueueMobileData([hostile, rec(7)], {});
  const q = stored(page);
  assert.match(q[0].requestId, /^import-\d+-1$/);
  assert.equal(q[1].requestId, "req-7");
  assert.ok(q.every((e) => e.source === "mobile-json" && e.receivedAt === page.clock.now));
  assert.equal(page.window.Object.prototype.polluted, undefined);
  assert.ok(!Object.prototype.hasOwnProperty.call(q[0], "__proto__"));
  page.close();
});

test("one cap of 500 for every writer, nothing queued dropped for a newcomer, entries found by requestId", async () => {
  const page = await trayPage(Array.from({ length: 495 }, (_, i) => rec(1000 + i, { nombre: `Q${i}` })));
  const Q = page.window.KavelWeighInQueue;
  assert.equal(Q.CAP, 500);
  const got = plain(page.window.KavelV27EnqueueMobileData(Array.from({ length: 10 }, (_, i) => rec(i, { nombre: `N${i}` })), {}));
  eq(got, { valid: true, added: 5, skipped: 0, left: 5 }, "only what fits comes in");
  const q = stored(page);
  assert.equal(q.length, 500);
  assert.equal(q[0].requestId, "req-1000", "the oldest stay");
  assert.equal(q.at(-1).requestId, "req-4");
  assert.equal(Q.read().findIndex((e) => e.requestId === "req-4"), 499);
  assert.equal(Q.find("req-1005").nombre, "Q5");
  assert.equal(Q.remove("req-1005"), true);
  assert.equal(Q.find("req-1005"), null);
  assert.equal(Q.add(rec(5000)).length, 1, "room made by the removal");
  assert.equal(Q.add(rec(5001)).length, 0, "full again: refused");
  assert.equal(Q.add(rec(1001, { nombre: "Otra vez" })).length, 1, "a queued requestId is replaced, full or not");
  assert.equal(stored(page).length, 500);
  assert.equal(Q.find("req-1001").nombre, "Otra vez");

  // the file's dialog says what did not fit
  const input = page.$("#v27-import-mobile");
  Object.defineProperty(input, "files", { value: [pageFile(page, "m.json", JSON.stringify({ entries: [rec(20), rec(21)] }))], configurable: true });
  input.dispatchEvent(new page.window.Event("change"));
  await page.tick(20);
  assert.match(page.text(".kd-overlay"), /Registros incorporados a la bandeja: 0\s*Sin lugar en la bandeja \(hasta 500 pendientes\): 2 sin incorporar/);
  page.close();
});

test("the tray: count, drawer, discard and the file input", async () => {
  const page = await trayPage([rec(1), rec(2, { nombre: "Segundo" })]);
  const w = page.window;
  assert.equal(page.text("#v27-pending-count"), "2");
  click(page, "#v27-pending-btn");
  eq(page.$$(".v27-pending-name").map((n) => n.textContent), ["Segundo", "Atleta 1"], "newest first");
  assert.equal(page.$$(".v27-pending-weight")[0].textContent, "42.0 kg");
  click(page, page.$$(".v27-discard")[0]);
  eq(stored(page).map((e) => e.requestId), ["req-1"]);
  click(page, ".v27-discard-all");
  await page.tick(10);
  click(page, [...page.$$(".kd-overlay button")].find((b) => b.textContent === "DESCARTAR TODOS"));
  await page.tick(10);
  assert.equal(stored(page).length, 0);
  assert.equal(page.text("#v27-pending-list"), "NO HAY ALTAS PENDIENTES");

  // Another window writes the queue: the count follows within a second.
  w.localStorage.setItem(QKEY, json([rec(8)]));
  await page.tick(1000);
  assert.equal(page.text("#v27-pending-count"), "1");

  const input = page.$("#v27-import-mobile");
  Object.defineProperty(input, "files", { value: [pageFile(page, "m.json", JSON.stringify({ entries: [rec(8), rec(9)] }))], configurable: true });
  input.dispatchEvent(new w.Event("change"));
  await page.tick(20);
  assert.match(page.text(".kd-overlay"), /Registros incorporados a la bandeja: 1\s*Duplicados omitidos: 1/);
  page.close();
});

test("athlete filter by category, remembered", async () => {
  const athletes = [athlete(1), athlete(2, { peso: "SENIOR F 46-49 Kg" }), athlete(3)];
  const page = await trayPage([], athletes);
  const w = page.window;
  w.kavelRenderListaAtletas();
  await page.tick(10);
  const sel = page.$("#v27-athlete-filter");
  eq([...sel.options].map((o) => o.textContent), ["TODAS LAS CATEGORÍAS", "Negro (Danes) | SENIOR F -46 Kg", "Negro (Danes) | SENIOR F 46-49 Kg"]);
  assert.equal(page.text("#v27-athlete-count"), "3 ATLETAS");
  sel.value = sel.options[1].value;
  sel.dispatchEvent(new w.Event("change"));
  assert.equal(page.text("#v27-athlete-count"), "2 EN ESTA CATEGORÍA");
  assert.equal(page.$$("[data-athlete-id]").filter((r) => r.style.display !== "none").length, 2);
  assert.equal(JSON.parse(w.localStorage.getItem("kavel_v27_athlete_filter")), sel.options[1].value);
  page.close();
});

test("roll: grouped list, modals and removals", async () => {
  const athletes = [athlete(1), athlete(2, { peso: "SENIOR F 46-49 Kg" }), athlete(3)];
  const page = await trayPage([], athletes);
  const w = page.window;
  w.PROGRESO_LLAVES = { Negro__Danes__SENIOR_F__46_Kg: { match_1: "atleta_1" }, Negro__Danes__SENIOR_F_46_49_Kg: { match_final: "atleta_2" } };
  w.kavelRenderListaAtletas();
  await page.tick(10);
  eq(page.$$(".v29-group-count").map((n) => n.textContent), ["2 COMPETIDORES", "1 COMPETIDOR"]);
  assert.equal(page.text("#v29-roster-count"), "3 COMPETIDORES · 2 CATEGORÍAS");
  assert.ok(page.$(".v29-group").hasAttribute("open"));
  click(page, page.$$(".v29-action")[0]);
  assert.equal(page.$("#v29-modal-competidor").style.display, "");
  assert.ok(page.$("#v29-modal-competidor #panel-registro"), "the form moved into the modal");
  page.window.document.dispatchEvent(new w.KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  assert.equal(page.$("#v29-modal-competidor").style.display, "none");

  const x = page.$('[data-athlete-id="atleta_1"] .btn-eliminar-competidor');
  click(page, x);
  await page.tick(10);
  assert.match(page.text(".kd-overlay"), /¿Eliminar a ATLETA 1 del torneo\?/);
  click(page, [...page.$$(".kd-overlay button")].find((b) => b.textContent === "ELIMINAR COMPETIDOR"));
  await page.tick(10);
  eq(w.DB_ATLETAS.map((a) => a.id), ["atleta_2", "atleta_3"]);
  eq(Object.keys(w.PROGRESO_LLAVES), ["Negro__Danes__SENIOR_F_46_49_Kg"], "that bracket's results are gone");
  w.DB_MAESTROS.push({ id: "m1", numero: 1, nombre: "A", escuela: "B" });
  await w.kavelLimpiarCompetidores({ skipConfirm: true });
  assert.equal(w.DB_ATLETAS.length, 0);
  eq(plain(w.PROGRESO_LLAVES), {});
  assert.equal(w.DB_MAESTROS.length, 1, "masters stay");
  page.close();
});

test("the roll's phone area: QR, link, tray and import in its dialog; the filter stays with the list; the older queue hidden", async () => {
  const page = await trayPage([rec(1)], [athlete(1)]);
  const w = page.window;
  await page.tick(300);
  const modal = page.$("#v29-modal-movil");
  assert.ok(modal, "the dialog is made when the roll is set up");
  assert.equal(modal.style.display, "none");
  for (const css of ["[data-v15-qr]", "[data-v15-link]", "#v27-pending-btn", "#v27-import-mobile", "#kavel-v15-phone"]) {
    assert.ok(modal.querySelector(css), `${css} in the dialog`);
  }
  assert.equal(page.$("#panel-atletas [data-v15-qr]"), null, "no QR left in the tab");
  const inList = () => page.$("#panel-atletas #v27-athlete-filter") && page.$("#panel-atletas #v27-athlete-count");
  assert.ok(inList(), "the filter beside the list");
  click(page, page.$$(".v29-action").find((b) => b.textContent === "CARGA MÓVIL"));
  assert.equal(modal.style.display, "");
  click(page, "#v29-modal-movil .v29-modal-x");
  assert.equal(modal.style.display, "none");
  assert.ok(inList(), "the filter is still there after closing");
  assert.equal(modal.querySelector("#v27-athlete-filter"), null);
  // The style sheet's rule for the older queue names the element the page has.
  const css = fs.readFileSync(path.join(WEB_ROOT, "css/ux-v27.css"), "utf8");
  const hidden = [...css.matchAll(/#([\w-]+)\s*\{\s*display:\s*none/g)].map((m) => m[1]);
  assert.ok(hidden.some((id) => page.$(`#${id}`) && page.$(`#${id}`).textContent.includes("Atleta 1")), hidden.join());
  assert.equal(page.text("#btn-cargar-precompetitivo"), "+ CARGAR PRECOMPETITIVO");
  assert.doesNotMatch(page.text("#btn-cargar-precompetitivo"), /[\uFF00-\uFFEF]/, "no full-width sign");
  page.close();
});
