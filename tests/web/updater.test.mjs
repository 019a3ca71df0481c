// The updater layer of the lobby: the boot check, the modal, installation and the settings block.
import test from "node:test";
import assert from "node:assert/strict";
import { loadScripts, loadPage, FakeShell, click, settle } from "./lib/page_loader.mjs";

const SCRIPTS = ["js/core/kavel_storage_keys.js", "js/native/kavel_shell_bridge.js", "js/core/kavel_dialogs.js", "js/core/kavel_core.js", "js/core/kavel_updater_v181.js"];
const OFFER = { available: true, currentVersion: "2.4.9", version: "2.5.0", notes: "Arreglos\nNuevas llaves" };
const CURRENT = { available: false, currentVersion: "2.4.9", version: null, notes: null };

function load({ commands = {}, local, session, shell = true } = {}) {
  return loadScripts(SCRIPTS, { shell: shell ? new FakeShell({ commands }) : null, clock: true, local, session });
}
const dialogText = (page) => page.text("#kavel-dialog-root .kd-text");
const dialogTitle = (page) => page.text("#kavel-dialog-root .kd-title");

test("the boot check runs once per window session, 3500 ms after load, when the setting is on", async () => {
  const cases = [
    { what: "first load", checks: true },
    { what: "setting off", local: { kavel_auto_updates_enabled_v181: "0" }, checks: false },
    { what: "setting on", local: { kavel_auto_updates_enabled_v181: "1" }, checks: true },
    { what: "already checked in this session", session: { kavel_update_checked_v181: "1" }, checks: false },
    { what: "no backend", shell: false, checks: false },
  ];
  for (const c of cases) {
    const page = await load({ commands: { kavel_check_update: OFFER }, local: c.local, session: c.session, shell: c.shell !== false });
    await page.tick(3499);
    assert.equal(page.shell?.callsOf("kavel_check_update").length ?? 0, 0, c.what);
    await page.tick(1);
    assert.equal(page.shell?.callsOf("kavel_check_update").length ?? 0, c.checks ? 1 : 0, c.what);
    assert.equal(!!page.$("#kavel-update-modal"), c.checks, c.what);
    if (c.checks) assert.equal(page.window.sessionStorage.getItem("kavel_update_checked_v181"), "1");
    page.close();
  }
});

test("the lobby loads the updater with its style sheet", async () => {
  const page = await loadPage("index.html", { clock: true });
  assert.ok(page.$$("script[data-test-src]").some((s) => s.getAttribute("data-test-src") === "js/core/kavel_updater_v181.js"));
  assert.ok(page.$('link[href="css/kavel-updater-v181.css"]'));
  assert.equal(typeof page.window.KavelUpdater.check, "function");
  page.close();
});

test("the modal draws the answer's texts as text, with default notes when there are none", async () => {
  const cases = [
    { notes: "<img src=x onerror=alert(1)>\n<b>negrita</b>", shown: "<img src=x onerror=alert(1)>\n<b>negrita</b>" },
    { notes: null, shown: "Mejoras de estabilidad, seguridad y funciones de KAVEL DORUN." },
    { notes: "", shown: "Mejoras de estabilidad, seguridad y funciones de KAVEL DORUN." },
  ];
  for (const c of cases) {
    const page = await load();
    page.window.KavelUpdater.showUpdate({ ...OFFER, version: "<i>2.5.0</i>", notes: c.notes });
    const modal = page.$("#kavel-update-modal");
    assert.equal(modal.querySelector(".kavel-update-notes").textContent, c.shown);
    assert.equal(modal.querySelector("img, b, i"), null);
    assert.equal(modal.querySelector(".kavel-update-version strong").textContent, "<i>2.5.0</i>");
    assert.equal(page.text(".kavel-update-kicker"), "KAVEL SYSTEM UPDATE");
    assert.equal(page.text(".kavel-update-heading"), "ACTUALIZACIÓN DISPONIBLE");
    assert.equal(page.text(".kavel-update-current"), "Versión instalada: 2.4.9");
    assert.equal(modal.querySelector(".kavel-update-progress").hidden, true);
    page.window.KavelUpdater.showUpdate(OFFER);
    assert.equal(page.$$("#kavel-update-modal").length, 1);
    click(page, ".kavel-update-later");
    assert.equal(page.$("#kavel-update-modal"), null);
    page.close();
  }
});

test("progress payloads give their text and bar width", async () => {
  const page = await load({ commands: { kavel_install_update: () => new Promise(() => {}) } });
  page.window.KavelUpdater.showUpdate(OFFER);
  click(page, ".kavel-update-now");
  await settle();
  assert.equal(page.text(".kavel-update-progress-text"), "Descargando actualización… 0%");
  assert.equal(page.$(".kavel-update-now").textContent, "ACTUALIZANDO…");
  assert.ok(page.$(".kavel-update-now").disabled && page.$(".kavel-update-later").disabled);
  const cases = [
    [{ stage: "downloading", percent: 42 }, "Descargando actualización… 42%", "42%"],
    [{ stage: "downloading", percent: null }, "Descargando actualización…", "0%"],
    [{ stage: "downloading", percent: 140 }, "Descargando actualización… 140%", "100%"],
    [{ stage: "installing", percent: 100 }, "Descarga completa. Instalando actualización…", "100%"],
    [{ stage: "installed", percent: 100 }, "Actualización instalada.", "100%"],
    [null, "Preparando actualización…", "0%"],
  ];
  for (const [payload, text, width] of cases) {
    page.shell.emit("kavel:update-progress", payload);
    assert.equal(page.text(".kavel-update-progress-text"), text, JSON.stringify(payload));
    assert.equal(page.$(".kavel-update-bar").style.width, width, JSON.stringify(payload));
  }
  click(page, ".kavel-update-later");
  assert.ok(page.$("#kavel-update-modal"), "the modal stays while installing");
  page.close();
});

test("install failures are sorted: a live match waits, anything else offers a retry", async () => {
  const cases = [
    ["Hay un combate o período activo. Finalizá o cerrá la actividad antes de instalar la actualización.", "ACTUALIZAR AL TERMINAR", "ACTUALIZACIÓN EN ESPERA"],
    ["PERÍODO ACTIVO", "ACTUALIZAR AL TERMINAR", "ACTUALIZACIÓN EN ESPERA"],
    ["Ya hay una actualización en curso.", "REINTENTAR", "ERROR DE ACTUALIZACIÓN"],
    ["No se pudo descargar o instalar la actualización: la firma del paquete no es válida", "REINTENTAR", "ERROR DE ACTUALIZACIÓN"],
  ];
  for (const [error, button, title] of cases) {
    const page = await load({ commands: { kavel_install_update: () => Promise.reject(error) } });
    page.window.KavelUpdater.showUpdate(OFFER);
    click(page, ".kavel-update-now");
    await page.tick(10);
    assert.equal(page.$(".kavel-update-now").textContent, button, error);
    assert.equal(page.$(".kavel-update-now").disabled, false);
    assert.equal(page.$(".kavel-update-later").disabled, false);
    assert.equal(page.window.KavelUpdater.state.installing, false);
    assert.equal(dialogTitle(page), title, error);
    assert.equal(dialogText(page), title === "ACTUALIZACIÓN EN ESPERA"
      ? "La actualización está lista, pero KAVEL no la instalará durante un combate o período activo. Finalizá la actividad y volvé a tocar Actualizar."
      : "No se pudo completar la actualización. KAVEL no modificó la instalación actual.");
    assert.equal(page.text(".kavel-update-progress-text"), error, "the line says why, not the last progress");
    page.close();
  }
});

test("the stop ends a download from the dialog without an error box; a stop too early can be used again", async () => {
  let fail;
  let stops = 0;
  const page = await load({ commands: {
    kavel_install_update: () => new Promise((_, reject) => { fail = reject; }),
    kavel_cancel_update: () => (++stops === 1 ? Promise.reject("No hay una descarga de actualización en curso.") : Promise.resolve(null)),
  } });
  page.window.KavelUpdater.showUpdate(OFFER);
  const stop = () => page.$(".kavel-update-stop");
  assert.equal(stop().hidden, true, "hidden until an installation runs");
  click(page, ".kavel-update-now");
  await settle();
  assert.equal(stop().hidden, false);
  assert.equal(stop().textContent, "DETENER DESCARGA");
  // Refused (nothing running yet): usable again.
  click(page, ".kavel-update-stop");
  await page.tick(10);
  assert.equal(stop().disabled, false);
  assert.equal(stop().textContent, "DETENER DESCARGA");
  page.shell.emit("kavel:update-progress", { stage: "downloading", percent: 0 });
  click(page, ".kavel-update-stop");
  await page.tick(10);
  assert.equal(page.shell.callsOf("kavel_cancel_update").length, 2);
  assert.equal(stop().disabled, true);
  assert.equal(stop().textContent, "DETENIENDO…");
  fail("No se pudo descargar o instalar la actualización: el operador detuvo la descarga");
  await page.tick(10);
  assert.equal(page.window.KavelUpdater.state.installing, false);
  assert.equal(stop().hidden, true);
  assert.equal(page.text(".kavel-update-progress-text"), "Descarga detenida. KAVEL no modificó la instalación actual.");
  assert.equal(page.$(".kavel-update-now").textContent, "REINTENTAR");
  assert.equal(page.$(".kavel-update-later").disabled, false);
  assert.equal(page.$("#kavel-dialog-root .kd-text"), null, "no error box");
  // Once downloaded there is nothing left to stop.
  click(page, ".kavel-update-now");
  await settle();
  assert.equal(stop().hidden, false);
  page.shell.emit("kavel:update-progress", { stage: "installing", percent: 100 });
  assert.equal(stop().hidden, true);
  page.close();
});

test("the settings block checks on demand and tells the state", async () => {
  let answer = CURRENT;
  let release;
  const page = await load({
    commands: { kavel_check_update: () => new Promise((r) => { release = () => r(answer); }) },
    local: { kavel_auto_updates_enabled_v181: "0" },
  });
  const mount = page.document.createElement("div");
  page.document.body.appendChild(mount);
  page.window.KavelUpdater.mountSettings(mount);
  page.window.KavelUpdater.mountSettings(mount);
  assert.equal(mount.querySelectorAll("#kavel-update-settings").length, 1);
  const status = () => page.text(".kavel-update-settings-status");
  assert.equal(page.text(".kavel-update-settings-title"), "ACTUALIZACIONES");
  assert.equal(status(), "Comprobación automática desactivada.");
  const toggle = page.$(".kavel-update-switch input");
  assert.equal(toggle.checked, false);
  click(page, toggle);
  assert.equal(page.window.localStorage.getItem("kavel_auto_updates_enabled_v181"), "1");
  assert.equal(status(), "Comprobación automática activada.");

  const button = page.$(".kavel-update-check");
  click(page, button);
  await settle();
  assert.equal(button.textContent, "BUSCANDO…");
  assert.ok(button.disabled);
  assert.equal(status(), "Buscando actualizaciones…");
  release();
  await page.tick(10);
  assert.equal(button.textContent, "BUSCAR ACTUALIZACIONES");
  assert.equal(status(), "Versión 2.4.9 · actualizado");
  assert.equal(dialogTitle(page), "ACTUALIZACIONES");
  assert.equal(dialogText(page), "KAVEL DORUN 2.4.9 está actualizado.");

  answer = OFFER;
  click(page, "#kavel-dialog-root .kd-ok");
  click(page, button);
  await settle();
  release();
  await page.tick(10);
  assert.equal(status(), "Disponible: KAVEL DORUN 2.5.0");
  assert.ok(page.$("#kavel-update-modal"), "an interactive check opens the modal");
  page.close();
});

test("a failed check is silent unless the operator asked; the connection is blamed only when it is the reason", async () => {
  const connection = "No se pudo comprobar si hay actualizaciones. Revisá la conexión a Internet e intentá nuevamente.";
  const certificate = "No se pudo consultar la actualización: el certificado del servidor no vale para su dirección o no es de confianza: "
    + "SSL: no alternative certificate subject name matches target host name 'localhost'";
  const cases = [
    // the backend's error, whether asked, the dialog
    ["No se pudo consultar la actualización: error de red: Could not resolve host: updates", false, ""],
    ["No se pudo consultar la actualización: error de red: Could not resolve host: updates", true, connection],
    ["No se pudo consultar la actualización: se agotó el tiempo de espera", true, connection],
    ["", true, connection],
    [certificate, true, certificate],
    ["No se pudo consultar la actualización: el manifiesto de actualización no es válido: `version` no es un texto", true,
      "No se pudo consultar la actualización: el manifiesto de actualización no es válido: `version` no es un texto"],
  ];
  for (const [error, interactive, said] of cases) {
    const page = await load({ commands: { kavel_check_update: () => Promise.reject(error) } });
    const got = await page.window.KavelUpdater.check({ interactive });
    await page.tick(10);
    assert.equal(got, null);
    assert.equal(page.window.KavelUpdater.state.checking, false);
    assert.equal(dialogText(page), said, error);
    assert.ok(page.consoleText("warn").length >= 1);
    page.close();
  }
});
