import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, plain, click } from "./lib/page_loader.mjs";
import { loadFilesPage, stubDownloads } from "./torneo_files_fixture.mjs";

function fill(page, values) {
  for (const [id, v] of Object.entries(values)) {
    const n = page.$("#" + id);
    if (n.type === "checkbox") n.checked = !!v; else n.value = v;
    n.dispatchEvent(new page.window.Event("change", { bubbles: true }));
  }
}

test("coach form: checks, the list and the file the tournament page takes in", async () => {
  const page = await loadPage("formulario-profes.html", { clock: true });
  await page.tick(10);
  const w = page.window;
  const downloads = stubDownloads(page);
  assert.equal(w.descargarJSON(), null, "an empty list gives no file");
  assert.equal(page.$("#profes-lista-card").hidden, true);
  w.agregarAlumno();
  await page.tick(10);
  assert.match(page.text(".kd-overlay"), /Por favor, ingresá el nombre del atleta y la academia\./);
  click(page, ".kd-overlay button");
  await page.tick(10);

  fill(page, { "prof-nombre": "Eva Paz", "prof-club": "C.D. Sur", "prof-sexo": "F" });
  fill(page, { "prof-categoria": "SENIOR F -46 Kg", "prof-nacimiento": "2000-03-04" });
  assert.match(page.text("#prof-validacion"), /^⏳ PENDIENTE DE PESAJE/);
  fill(page, { "prof-peso": "60" });
  assert.match(page.text("#prof-validacion"), /^✕ NO APTO PARA /);
  w.agregarAlumno();
  await page.tick(10);
  assert.match(page.text(".kd-overlay"), /El peso oficial no corresponde a la división seleccionada:/);
  click(page, ".kd-overlay button");
  await page.tick(10);
  fill(page, { "prof-peso": "45.5" });
  assert.match(page.text("#prof-validacion"), /^✓ APTO PARA /);
  await w.agregarAlumno();
  assert.equal(page.$("#prof-nombre").value, "", "the name is cleared for the next one");
  assert.equal(page.$("#prof-club").value, "C.D. Sur", "club, belt and category stay");
  fill(page, { "prof-nombre": "Ana Ruiz", "prof-nacimiento": "2001-01-01" });
  await w.agregarAlumno();
  assert.equal(page.text("#prof-lista-titulo"), "PRE-CARGADOS (2)");
  assert.match(page.text("#prof-lista"), /Eva Paz · C\.D\. SUR.*45\.5 kg.*✓ APTO · ASISTENCIA SIN MARCAR.*Ana Ruiz.*SIN PESAJE.*PENDIENTE DE PESAJE/);

  assert.equal(w.descargarJSON(), "Inscripcion_KAVEL_DORUN_C_D__SUR.json");
  assert.equal(page.text("#prof-aviso"), "Archivo listo. Enviáselo al organizador por WhatsApp.");
  const raw = await downloads.text(0);
  assert.equal(raw.split("\n")[1], '  "schema": "kavel-dorun-athletes-v2",');
  const file = JSON.parse(raw);
  assert.deepEqual([file.rulesReference, file.flowVersion, file.atletas.length], ["WT_2026", "2.4.9-registration-ui", 2]);
  assert.deepEqual(file.atletas.map((a) => [a.pesajeEstado, a.estadoEvento, "id" in a]), [["APROBADO_WT", "SIN_MARCAR", false], ["PENDIENTE_PESAJE", "SIN_MARCAR", false]]);
  page.close();

  // The tournament page imports it: ids given, warnings as wt2026Warnings.
  file.atletas[0].advertenciasWT = ["Verificar documento"];
  const t = await loadFilesPage();
  const r = plain(await t.window.kavelImportarDatosJson(file));
  assert.equal(r.result.added, 2);
  const eva = t.window.DB_ATLETAS.find((a) => a.nombre === "EVA PAZ");
  assert.match(eva.id, /^atleta_/);
  assert.deepEqual(plain(eva.wt2026Warnings), ["Verificar documento"]);
  // The coach's typed weight is declared only: the venue's weigh-in is still to come.
  assert.deepEqual([eva.pesajeEstado, eva.pesoOficialKg, eva.pesoDeclaradoKg > 0], ["PENDIENTE_PESAJE", null, true]);
  assert.equal(t.window.KavelWeighInFlow.canFight({ ...eva, estadoEvento: "PRESENTE" }), false);
  t.close();
});
