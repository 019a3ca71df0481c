import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { loadPage, click, settle, WEB_ROOT } from "./lib/page_loader.mjs";

const LIST = "kavel_mobile_weighin_entries_v27";
const plainErrors = (w, input) => [...w.KavelWT2026.validateAthlete(input).errors];

async function form(options = {}) {
  const page = await loadPage("pesaje-mobile.html", { clock: true, hash: "#k=KEY0123456789", ...options });
  assert.deepEqual(page.missing, []);
  assert.deepEqual(page.errors, []);
  return page;
}

function fill(page, fields) {
  for (const [id, value] of Object.entries(fields)) {
    const el = page.$("#" + id);
    if (el.type === "checkbox") el.checked = !!value;
    else el.value = value;
    el.dispatchEvent(new page.window.Event("change", { bubbles: true }));
  }
}

const SENIOR = { "mw-name": "ANA PAZ", "mw-club": "HALCONES", "mw-sex": "F", "mw-year": "2026", "mw-birth": "2000-04-02", "mw-profile": "WT_SENIOR_8" };

test("validation outcomes", async () => {
  const page = await form();
  const box = () => [page.$("#mw-validation").getAttribute("data-state"), page.text("#mw-validation-title"), page.text("#mw-help")];
  fill(page, SENIOR);
  fill(page, { "mw-category-select": "SENIOR F -46 Kg", "mw-weight": "" });
  assert.deepEqual(box(), ["pending", "PENDIENTE DE PESAJE", "La inscripción puede guardarse ahora. La categoría queda fija y la llave se arma igualmente."]);
  assert.equal(page.window.KavelMobileWeighIn.lastOutcome().status, "PENDIENTE_PESAJE");
  fill(page, { "mw-weight": "45.6" });
  assert.deepEqual(box(), ["ok", "✓ APTO PARA SENIOR F -46 Kg", "Peso oficial: 45.6 kg"]);
  fill(page, { "mw-weight": "47.2" });
  assert.deepEqual(box(), ["fail", "✕ NO APTO PARA SENIOR F -46 Kg", "No puede exceder 46.0 kg."]);
  assert.equal(page.window.KavelMobileWeighIn.lastOutcome().status, "NO_APTO_PESAJE");
  fill(page, { "mw-birth": "2015-01-01" });
  assert.equal(box()[0], "fail");
  assert.equal(box()[1], "REVISAR DATOS DE INSCRIPCIÓN");
  assert.match(box()[2], /Edad reglamentaria incompatible/);
  // the category list follows profile and sex
  fill(page, { "mw-sex": "M" });
  assert.ok([...page.$("#mw-category-select").options].every((o) => o.value.includes(" M ")));
  fill(page, { "mw-profile": "LOCAL_CUSTOM", "mw-birth": "2016-01-01", "mw-weight": "" });
  assert.equal(page.window.KavelMobileWeighIn.lastOutcome().status, "PENDIENTE_LOCAL");
  assert.equal(page.window.localStorage.getItem("kavel_mobile_profile"), "LOCAL_CUSTOM");
  page.close();
});

test("refusals in order, then a local save without a socket", async () => {
  const page = await form();
  const W = page.window.KavelMobileWeighIn;
  const steps = [
    [{}, "Ingresá el nombre del atleta."],
    [{ "mw-name": "  ANA  " }, "Ingresá el club / academia."],
    [{ "mw-club": "HALCONES" }, "Ingresá la fecha de nacimiento."],
    [{ "mw-birth": "2000-04-02", "mw-profile": "WT_SENIOR_8", "mw-sex": "F", "mw-year": "2026" }, null],
  ];
  fill(page, { "mw-name": "", "mw-club": "", "mw-birth": "" });
  for (const [fields, want] of steps) {
    fill(page, fields);
    if (want === null) break;
    await W.save();
    assert.equal(page.text("#mw-message"), want);
    assert.ok(page.$("#mw-message").classList.contains("error"));
  }
  const sel = page.$("#mw-category-select");
  sel.value = "";
  await W.save();
  assert.equal(page.text("#mw-message"), "Seleccioná la categoría de inscripción.");
  fill(page, { "mw-category-select": "SENIOR F -46 Kg" });
  await W.save();
  assert.equal(page.text("#mw-message"), "✓ Guardado en el celular. Podés continuar y exportar el JSON al finalizar.");
  const [entry] = W.readList();
  assert.equal(entry.state, "local");
  const r = entry.payload;
  assert.equal(r.nombre, "ANA");
  assert.equal(r.pesajeEstado, "PENDIENTE_PESAJE");
  assert.equal(r.pesoOficialKg, null);
  assert.equal(r.validacionPesaje.pending, true);
  assert.match(r.requestId, /^mw-\d+-[0-9a-z]{1,5}$/);
  assert.deepEqual(Object.keys(r), ["comandoAccion", "schemaVersion", "operation", "requestId", "nombre", "club", "cinturon", "sexo", "fechaNacimiento",
    "anoEvento", "pesoOficialKg", "alturaCm", "perfilCategoria", "peso", "categoriaLabel", "pesajeEstado", "participacionEstado", "estadoEvento",
    "compensacion100g", "validacionPesaje", "createdAt"]);
  assert.equal(page.$("#mw-name").value, "");
  assert.equal(page.$("#mw-club").value, "HALCONES");
  assert.equal(page.text("#mw-local-count"), "1 REGISTRO");
  assert.match(page.text("#mw-local-list"), /ANA.*SENIOR F -46 Kg.*SIN PESAJE.*PENDIENTE.*LOCAL/);
  page.close();
});

test("sending: own acknowledgement by request id, another phone's ignored, the 5 s notice", async () => {
  const page = await form();
  const W = page.window.KavelMobileWeighIn;
  const sock = page.sockets[0];
  assert.equal(sock.url, "ws://localhost/ws?k=KEY0123456789");
  sock.serverOpen();
  assert.equal(page.text("#ws-status"), "PC CONECTADA · ENVÍO DIRECTO DISPONIBLE");
  fill(page, { ...SENIOR, "mw-category-select": "SENIOR F -46 Kg", "mw-weight": "45", "mw-name": "<b>EVA</b>" });
  await W.save();
  assert.equal(page.text("#mw-message"), "Guardado en el celular · enviando a la PC…");
  assert.equal(page.$("#mw-send").disabled, true);
  const sent = sock.sentJson()[0];
  assert.equal(sent.comandoAccion, "PESAJE_MOBILE");
  assert.equal(W.readList()[0].state, "sending");
  assert.equal(page.$$("#mw-local-list b").length, 0, "names as text");
  sock.serverSend({ comandoAccion: "PESAJE_RECIBIDO", requestId: "mw-1-other" });
  assert.equal(W.readList()[0].state, "sending");
  await page.tick(5000);
  assert.equal(page.text("#mw-message"), "Sin confirmación de la PC. El registro quedó guardado para exportar en JSON.");
  assert.equal(page.$("#mw-send").disabled, false);
  sock.serverSend({ comandoAccion: "PESAJE_RECIBIDO", requestId: sent.requestId });
  assert.equal(W.readList()[0].state, "sent");
  assert.ok(W.readList()[0].sentAt);
  assert.equal(page.text("#mw-message"), "✓ Recibido por la PC. El operador puede aceptarlo o revisarlo.");
  assert.match(page.text("#mw-local-list"), /APTO.*PC ✓/);
  sock.serverClose();
  assert.equal(page.text("#ws-status"), "PC NO DISPONIBLE · LOS DATOS QUEDAN EN ESTE CELULAR");
  await page.tick(1800);
  assert.equal(page.sockets.length, 2);
  // The PC holds all the forms it serves: told so, tried again, the record kept on the phone.
  page.sockets[1].serverOpen();
  page.sockets[1].serverClose(4013);
  assert.equal(page.text("#ws-status"), "FORMULARIOS COMPLETOS EN LA PC · REINTENTANDO · LOS DATOS QUEDAN EN ESTE CELULAR");
  fill(page, { ...SENIOR, "mw-category-select": "SENIOR F -46 Kg", "mw-weight": "45" });
  await W.save();
  assert.equal(page.text("#mw-message"), W.texts.guardadoLocal);
  assert.equal(W.readList().at(-1).state, "local");
  await page.tick(1800);
  assert.equal(page.sockets.length, 3);
  page.close();
});

test("a record the PC refuses stays on the phone as not sent, with the reason", async () => {
  const page = await form();
  const W = page.window.KavelMobileWeighIn;
  const sock = page.sockets[0];
  sock.serverOpen();
  for (const [motivo, text] of [["COLA_LLENA", W.texts.colaLlena], ["NO_GUARDADO", W.texts.rechazado], [undefined, W.texts.rechazado]]) {
    fill(page, { ...SENIOR, "mw-category-select": "SENIOR F -46 Kg", "mw-weight": "45" });
    await W.save();
    const sent = sock.sentJson().at(-1);
    sock.serverSend({ comandoAccion: "PESAJE_RECHAZADO", requestId: "mw-1-other", motivo });
    assert.equal(W.readList().at(-1).state, "sending", "another phone's refusal is not this one's");
    sock.serverSend({ comandoAccion: "PESAJE_RECHAZADO", requestId: sent.requestId, motivo });
    assert.equal(W.readList().at(-1).state, "local", String(motivo));
    assert.equal(page.text("#mw-message"), text);
    assert.equal(page.$("#mw-send").disabled, false);
    await page.tick(5000);
    assert.equal(page.text("#mw-message"), text, "no later notice over it");
  }
  assert.match(W.texts.colaLlena, /cola de pesajes llena/);
  // A refusal never takes back an acknowledged record.
  sock.serverSend({ comandoAccion: "PESAJE_RECIBIDO", requestId: W.readList()[0].payload.requestId });
  sock.serverSend({ comandoAccion: "PESAJE_RECHAZADO", requestId: W.readList()[0].payload.requestId, motivo: "COLA_LLENA" });
  assert.equal(W.readList()[0].state, "sent");
  assert.equal(W.readList().length, 3);
  assert.match(page.text("#mw-local-list"), /PC ✓/);
  page.close();
});

test("a form the hub does not take says so and keeps the record on the phone", async () => {
  for (const [name, options, greet] of [
    ["a link without key", { hash: "" }, []],
    ["a key the hub refused", {}, [{ comandoAccion: "SERVER_WELCOME", paired: false }]],
  ]) {
    const page = await form(options);
    const W = page.window.KavelMobileWeighIn;
    const sock = page.sockets[0];
    sock.serverOpen();
    greet.forEach((m) => sock.serverSend(m));
    assert.equal(page.text("#ws-status"), "FORMULARIO SIN EMPAREJAR · ABRÍ EL QR DE LA PC", name);
    fill(page, { ...SENIOR, "mw-category-select": "SENIOR F -46 Kg", "mw-weight": "45" });
    await W.save();
    assert.equal(page.text("#mw-message"), "Guardado en el celular. Este formulario no está emparejado con la PC: abrí el enlace o QR de la PC, o exportá el JSON.", name);
    assert.equal(W.readList()[0].state, "local", name);
    assert.equal(sock.sentJson().filter((m) => m.comandoAccion === "PESAJE_MOBILE").length, 0, name);
    assert.match(page.text("#mw-local-list"), /LOCAL/);
    page.close();
  }
});

test("the backup list keeps unsent entries at the cap, and a failed local save says so", async () => {
  const old = (i, state) => ({ payload: { requestId: "mw-" + i, nombre: "N" + i }, state, savedAt: "2026-01-01T00:00:00.000Z" });
  const mixed = Array.from({ length: 1000 }, (_, i) => old(i, i % 2 ? "sent" : "local"));
  const page = await form({ local: { [LIST]: JSON.stringify(mixed) } });
  const W = page.window.KavelMobileWeighIn;
  fill(page, { ...SENIOR, "mw-category-select": "SENIOR F -46 Kg" });
  await W.save();
  let list = W.readList();
  assert.equal(list.length, 1000);
  assert.equal(list[0].payload.requestId, "mw-0", "unsent kept");
  assert.ok(!list.some((e) => e.payload.requestId === "mw-1"), "oldest sent dropped");
  page.close();

  const unsent = Array.from({ length: 1000 }, (_, i) => old(i, "local"));
  const full = await form({ local: { [LIST]: JSON.stringify(unsent) } });
  const asked = [];
  full.window.KavelDialog.confirm = (m) => { asked.push(m); return Promise.resolve(false); };
  fill(full, { ...SENIOR, "mw-category-select": "SENIOR F -46 Kg" });
  await full.window.KavelMobileWeighIn.save();
  assert.equal(asked.length, 1);
  assert.equal(full.text("#mw-message"), full.window.KavelMobileWeighIn.texts.noDescartado);
  assert.equal(full.window.KavelMobileWeighIn.readList()[0].payload.requestId, "mw-0");
  full.close();

  const broken = await form({ beforeScripts(w) { const s = w.Storage.prototype.setItem; w.Storage.prototype.setItem = function (k, v) { if (k === LIST) throw new Error("full"); return s.call(this, k, v); }; } });
  fill(broken, { ...SENIOR, "mw-category-select": "SENIOR F -46 Kg" });
  await broken.window.KavelMobileWeighIn.save();
  assert.equal(broken.text("#mw-message"), broken.window.KavelMobileWeighIn.texts.noGuardado);
  broken.close();
});

test("export file name and content, clear with confirmation", async () => {
  const entries = [1, 2, 3].map((i) => ({ payload: { requestId: "mw-" + i, nombre: "N" + i }, state: "local", savedAt: "x" }));
  const page = await form({ local: { [LIST]: JSON.stringify(entries) } });
  page.clock.now = Date.UTC(2027, 2, 5, 23, 59);
  const f = page.window.KavelMobileWeighIn.exportFile();
  assert.equal(f.name, "KAVEL_CARGA_PESAJE_MOVIL_2027-03-05_3.json");
  const doc = JSON.parse(f.text);
  assert.equal(doc.schema, "kavel-dorun-mobile-weighin-v1");
  assert.equal(doc.count, 3);
  assert.deepEqual(doc.entries.map((e) => e.requestId), ["mw-1", "mw-2", "mw-3"]);
  assert.match(f.text, /\n  "schema"/);
  const asked = [];
  page.window.KavelDialog.confirm = (m, o) => { asked.push([m, o.title]); return Promise.resolve(true); };
  click(page, "#mw-clear");
  await settle();
  assert.deepEqual(asked, [["Se borrarán 3 registros guardados en este celular.", "LIMPIAR LISTA MÓVIL"]]);
  assert.equal(page.text("#mw-local-list"), "Todavía no hay registros guardados.");
  assert.equal(page.$("#mw-download").disabled, true);
  page.close();
});

test("the offline form is built from the same sources, with the older registry revision", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kavel-offline-"));
  const root = path.resolve(WEB_ROOT, "..");
  execFileSync("cmake", [`-DKAVEL_SOURCE_DIR=${root}`, `-DKAVEL_STAGE_DIR=${dir}`, "-P", path.join(root, "cmake/bundle_weighin_offline.cmake")]);
  const html = fs.readFileSync(path.join(dir, "pesaje-offline.html"), "utf8");
  fs.rmSync(dir, { recursive: true, force: true });
  assert.doesNotMatch(html, /<script src=|<link rel="stylesheet"/);
  assert.ok(html.includes(fs.readFileSync(path.join(WEB_ROOT, "js/mobile/pesaje_mobile.js"), "utf8")));
  const page = await loadPage("pesaje-offline.html", { html, clock: true });
  assert.deepEqual(page.errors, []);
  assert.equal(page.document.title, "KAVEL DORUN - Pesaje Offline");
  assert.equal(page.text("#ws-status"), "MODO OFFLINE · SIN PC");
  assert.equal(page.$("#mw-offline-form").style.display, "none");
  const W = page.window.KavelMobileWeighIn;
  // no weight limits on the local divisions
  fill(page, { "mw-name": "LEO", "mw-club": "C", "mw-profile": "LOCAL_CUSTOM", "mw-birth": "2016-05-01", "mw-year": "2026" });
  fill(page, { "mw-category-select": "LOCAL INFANTIL Hasta 25 Kg", "mw-weight": "60" });
  assert.equal(W.lastOutcome().status, "APROBADO_LOCAL");
  // the same registry questions answered by both revisions
  const online = await form();
  const cases = [
    [{ profileId: "LOCAL_CUSTOM", categoryValue: "LOCAL INFANTIL Hasta 25 Kg", sex: "M", birthDate: "2016-99-99", eventYear: 2026, weightKg: "20" }, ["Fecha de nacimiento inválida."], []],
    [{ profileId: "WT_SENIOR_8", categoryValue: "JUNIOR M -45 Kg", sex: "M", birthDate: "2000-01-01", eventYear: 2026, weightKg: "44" },
      ["La categoría de inscripción no corresponde al perfil seleccionado."], []],
    [{ profileId: "LOCAL_CUSTOM", categoryValue: "LOCAL INFANTIL Hasta 25 Kg", sex: "M", birthDate: "2016-01-01", eventYear: 2026, weightKg: "30" }, ["No puede exceder 25.0 kg."], []],
  ];
  for (const [input, now, older] of cases) {
    assert.deepEqual(plainErrors(online.window, input), now, JSON.stringify(input));
    assert.deepEqual(plainErrors(page.window, input), older, JSON.stringify(input));
  }
  online.close();
  assert.equal(JSON.parse(W.exportFile().text).schema, "kavel-dorun-mobile-weighin-v2");
  page.close();
});

test("a desktop page with the queue keeps a received phone weigh-in in its storage; one without it leaves it to the backend", async () => {
  const { loadScripts, FakeShell } = await import("./lib/page_loader.mjs");
  const core = ["js/core/kavel_storage_keys.js", "js/native/kavel_shell_bridge.js", "js/core/kavel_core.js"];
  for (const [scripts, kept] of [[core, 0], [[...core, "js/core/kavel_athlete_fields.js", "js/ux/v15_weighin_queue.js"], 1]]) {
    const shell = new FakeShell();
    const page = await loadScripts(scripts, { shell, clock: true });
    await settle();
    const record = { comandoAccion: "PESAJE_MOBILE", requestId: "mw-9-abc", nombre: "ANA", peso: "SENIOR F -46 Kg" };
    shell.emit("kavel:weigh-in-mobile", record);
    shell.emit("kavel:weigh-in-mobile", record);
    shell.emit("kavel:weigh-in-mobile", "not a record");
    await page.tick(1000);
    const stored = JSON.parse(page.window.localStorage.getItem("kavel_v15_mobile_weighin_queue") || "[]");
    assert.equal(stored.length, kept, scripts.join());
    if (kept) assert.deepEqual([stored[0].requestId, stored[0].nombre], ["mw-9-abc", "ANA"]);
    page.close();
  }
});
