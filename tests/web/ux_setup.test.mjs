import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, loadScripts, FakeShell, click, settle } from "./lib/page_loader.mjs";

const assignments = (c0, c1) => ({
  backend: "SDL3", backendReady: true, devices: [],
  assignments: [{ judge: 0, stableId: c0 === null ? null : "a", connected: !!c0, deviceName: "" }, { judge: 1, stableId: c1 === null ? null : "b", connected: !!c1, deviceName: "" }],
});

function shellWith(input, over = {}) {
  return new FakeShell({
    commands: {
      kavel_input_status: input,
      kavel_server_info: { port: 5500, listening: true, hosts: ["192.168.1.20"], clientCount: 0 },
      kavel_get_state: { sequence: 0, rules: { coincidencesRequired: 2 } },
      kavel_mobile_judges_status: { judges: [{ judge: 0, active: false }, { judge: 1, active: false }], configuredRequired: 2, effectiveRequired: 2 },
      kavel_persistence_status: { ok: true, what: "save", error: "", pending: 0 },
      kavel_window_status: { open: false },
      ...over,
    },
  });
}

async function setup(opts = {}) {
  const page = await loadPage("setup.html", { clock: true, search: opts.search ?? "?modo=libre", shell: opts.shell, local: opts.local });
  await settle();
  return page;
}

test("setup: numbered steps, folded advanced rules, the dock", async () => {
  const page = await setup({ shell: shellWith(assignments(true, null)) });
  assert.deepEqual(page.$$(".setup-card h2").slice(0, 2).map((h) => h.textContent), ["1COMPETIDORES", "2REGLAMENTO"]);
  const fold = page.$("[data-kavel-advanced-rules]");
  assert.ok(fold.contains(page.$("#grid-reglas")));
  assert.equal(page.text(".kavel-v15-advanced-note"), "Modificar sólo si el evento lo requiere");
  assert.ok(page.$(".kavel-v15-rules-summary #wt-profile-bar"));
  assert.deepEqual(page.$$("#kavel-v15-dock button").map((b) => b.textContent), ["🎮 PROBAR MANDOS", "📱 QR MANDO", "📺 TV", "▶ INICIAR COMBATE"]);
  assert.equal(page.text("#kavel-v15-dock-line"), "3EQUIPOS · J1 LISTO · J2 SIN ASIGNAR · TV OPCIONAL");
  assert.equal(page.$("#kavel-v15-dock-line").style.color, "rgb(255, 173, 50)");
  click(page, page.$$("#kavel-v15-dock button")[0]);
  assert.equal(page.navigations.at(-1).url, "http://localhost/diagnostico.html?return=setup");
  click(page, page.$$("#kavel-v15-dock button")[1]);
  assert.ok(page.$("#kavel-v15-pad-qr"));
  assert.ok(page.$("#kavel-v15-dock [data-action=iniciar]"), "the page's own start button, with its handler");
  const before = page.shell.callsOf("kavel_window_status").length;
  page.window.kavelOpenPublicDisplay = () => Promise.resolve();
  click(page, "#kavel-v15-dock [data-action=tv]");
  await page.tick(300);
  assert.equal(page.shell.callsOf("kavel_window_status").length, before + 1, "the system view is refreshed 300 ms later");
  assert.deepEqual(page.errors, []);
});

test("setup dock line by judges required and ready", async (t) => {
  const cases = [
    { name: "two ready, display open", input: assignments(true, true), over: { kavel_window_status: { open: true } }, line: "3EQUIPOS · J1 LISTO · J2 LISTO · TV LISTA", green: true },
    { name: "one judge chosen on the setup", input: assignments(true, null), local: { kavel_required_judges_fix24: "1" }, line: "3EQUIPOS · J1 LISTO · 1 JUEZ CONFIGURADO · TV OPCIONAL", green: true },
    { name: "J1 lost", input: assignments(false, true), line: "3EQUIPOS · J1 DESCONECTADO · J2 LISTO · TV OPCIONAL", green: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await setup({ shell: shellWith(c.input, c.over), local: c.local });
      assert.equal(page.text("#kavel-v15-dock-line"), c.line);
      assert.equal(page.$("#kavel-v15-dock-line").getAttribute("data-ready"), c.green ? "1" : "0");
      if (c.local) assert.equal(page.text("#kavel-v15-chip-j2"), "J2 NO REQUERIDO", "the strip agrees with the dock");
    });
  }
});

test("a fresh quick match takes the stored default profile after 180 ms, unless pinned or returning", async (t) => {
  const cases = [
    { name: "fresh quick match", search: "?modo=libre", applied: true },
    { name: "returning from the combat page", search: "?modo=libre&retorno=combate", applied: false },
    { name: "pinned setup", search: "?modo=libre", local: { kavel_setup_lock_enabled_v220: "1" }, applied: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await setup({ search: c.search, local: { kavel_v15_default_rules_profile: "WT_2026_TRADITIONAL", ...c.local } });
      const calls = [];
      const orig = page.window.kavelApplyWt2026RulesProfile;
      page.window.kavelApplyWt2026RulesProfile = (id, o) => (calls.push([id, o && o.save]), orig(id, o));
      await page.tick(179);
      assert.deepEqual(calls, []);
      await page.tick(1);
      assert.deepEqual(calls, c.applied ? [["WT_2026_TRADITIONAL", false]] : []);
    });
  }
});

test("hold-to-confirm: a release at 1.5 s runs nothing, 2 s runs once, clicks never run", async () => {
  const page = await loadScripts(["js/ux/v15_hold.js"], { clock: true, body: '<button id="b" onclick="window.clicked=(window.clicked||0)+1">BORRAR</button>' });
  const w = page.window;
  let runs = 0;
  const b = w.KavelV15Hold.make(page.$("#b"), () => runs++, "MANTENER 2 SEG · ELIMINAR");
  assert.equal(b.textContent, "MANTENER 2 SEG · ELIMINAR");
  const fire = (type) => b.dispatchEvent(new w.Event(type, { bubbles: true }));
  b.click();
  assert.equal(w.clicked, undefined);
  fire("pointerdown");
  assert.ok(b.classList.contains("holding"));
  await page.tick(1500);
  fire("pointerup");
  assert.ok(!b.classList.contains("holding"));
  await page.tick(2000);
  assert.equal(runs, 0);
  fire("pointerdown");
  await page.tick(1999);
  assert.equal(runs, 0);
  await page.tick(1);
  assert.equal(runs, 1);
  await page.tick(5000);
  assert.equal(runs, 1);
  fire("pointerdown");
  fire("pointerleave");
  await page.tick(3000);
  assert.equal(runs, 1, "leaving the button cancels");
});
