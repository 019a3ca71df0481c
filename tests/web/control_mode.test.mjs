// The switch between judges and operator-only control, where the operator sets up the
// judges: the controllers page and the set-up's judges section.
import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, FakeShell, click } from "./lib/page_loader.mjs";

const MODE_KEY = "kavel_combat_control_mode_v14";
const noJudges = {
  backend: "SDL3", backendReady: true, devices: [],
  assignments: [{ judge: 0, stableId: null, connected: false, deviceName: "" }, { judge: 1, stableId: null, connected: false, deviceName: "" }],
};

function commands(over = {}) {
  return {
    kavel_server_info: { port: 5500, listening: true, clientCount: 0, hosts: ["192.168.1.20"] },
    kavel_input_status: noJudges,
    kavel_mobile_judges_status: { judges: [{ judge: 0, active: false }, { judge: 1, active: false }], required: 2 },
    kavel_get_state: { matchId: "m", sequence: 0, phase: "ready", running: false, rules: { coincidencesRequired: 2 } },
    kavel_window_status: { open: false },
    kavel_persistence_status: { ok: true, what: "save", error: "", pending: 0 },
    kavel_set_manual_operator_mode: { ok: true },
    ...over,
  };
}

const state = (page, host) => ({
  pressed: page.$$(`${host} .kavel-control-mode-btn`).filter((b) => b.getAttribute("aria-pressed") === "true").map((b) => b.textContent),
  status: page.text(`${host} .kavel-control-mode-status`),
});

test("on the controllers page the switch shows the stored mode, stores and sends the new one, and the readiness check follows", async () => {
  const shell = new FakeShell({ commands: commands() });
  const page = await loadPage("diagnostico.html", { shell, clock: true });
  await page.tick(500);
  const host = "#kavel-control-mode-rail";
  assert.deepEqual(state(page, host), { pressed: ["🎮 CON JUECES"], status: "Modo actual: con jueces (J1 / J2)." });
  const judgesCard = () => [page.$("[data-card=judges]").getAttribute("data-state"), page.text("[data-card=judges] h3"), page.text("[data-card=judges] p")];
  await page.window.KavelEventReadiness.run();
  assert.deepEqual(judgesCard(), ["bad", "Jueces requeridos", "Falta J1 / J2."]);

  for (const [label, mode, card] of [
    ["🖱 SOLO OPERADOR", "manual", ["ok", "Modo Operador", "No requiere jueces externos."]],
    ["🎮 CON JUECES", "judges", ["bad", "Jueces requeridos", "Falta J1 / J2."]],
  ]) {
    click(page, page.$$(`${host} .kavel-control-mode-btn`).find((b) => b.textContent === label));
    await page.tick(400);
    assert.equal(JSON.parse(page.window.localStorage.getItem(MODE_KEY)), mode);
    assert.deepEqual(shell.callsOf("kavel_set_manual_operator_mode").at(-1).args, { enabled: mode === "manual" });
    assert.deepEqual(state(page, host).pressed, [label]);
    assert.deepEqual(judgesCard(), card, "the check runs again with the new mode");
  }
  page.close();
});

test("on the set-up the switch sits in the judges section; a refused mode is told as refused", async () => {
  const shell = new FakeShell({ commands: commands({ kavel_set_manual_operator_mode: () => { throw new Error("runtime ocupado"); } }) });
  const page = await loadPage("setup.html", { shell, clock: true, local: { [MODE_KEY]: '"manual"' } });
  await page.tick(300);
  const host = "#kavel-control-mode-setup";
  assert.ok(page.$(host).closest(".regla").querySelector("#grupo-jueces"), "beside the judges' count");
  assert.deepEqual(state(page, host), { pressed: ["🖱 SOLO OPERADOR"], status: "Modo actual: sólo operador, sin jueces externos." });
  click(page, page.$$(`${host} .kavel-control-mode-btn`)[0]);
  await page.tick(50);
  assert.equal(page.text(`${host} .kavel-control-mode-status`), "El programa no aplicó el modo: runtime ocupado");
  assert.equal(page.$(`${host} .kavel-control-mode-status`).getAttribute("data-state"), "error");
  page.close();

  // A mode that cannot be stored is told as not saved, and the stored one stays shown.
  const broken = await loadPage("setup.html", {
    clock: true,
    beforeScripts: (w) => { w.Storage.prototype.setItem = function () { throw new Error("QuotaExceededError"); }; },
  });
  await broken.tick(300);
  click(broken, broken.$$(`${host} .kavel-control-mode-btn`)[1]);
  await broken.tick(50);
  assert.deepEqual(state(broken, host), { pressed: ["🎮 CON JUECES"], status: "No se pudo guardar el modo de control." });
  broken.close();
});
