import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, FakeShell, click, key } from "./lib/page_loader.mjs";

test("boot page routes by the legal status", async (t) => {
  const cases = [
    { name: "no native shell", shell: null, to: "index.html" },
    { name: "consent required", shell: { kavel_legal_status: () => ({ required: true, accepted: false }) }, to: "legal.html" },
    { name: "consent recorded", shell: { kavel_legal_status: () => ({ required: false, accepted: true }) }, to: "index.html" },
    { name: "status call fails", shell: {}, to: "legal.html", logged: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const shell = c.shell ? new FakeShell({ commands: c.shell }) : null;
      const page = await loadPage("boot.html", { shell });
      assert.deepEqual(page.navigations, [{ url: `http://localhost/${c.to}`, replace: true, reload: false }]);
      assert.equal(page.text(".boot-brand"), "KAVEL DORUN");
      assert.equal(page.text(".boot-caption"), "INICIALIZANDO SISTEMA");
      assert.equal(page.document.documentElement.style.visibility, "", "the boot page is never hidden");
      if (c.logged) assert.ok(page.consoleText("error").some((l) => l.includes("Command kavel_legal_status not found")));
      assert.deepEqual(page.errors, []);
    });
  }
});

test("the boot page after acceptance asks again and reaches the lobby", async () => {
  const shell = new FakeShell({ commands: { kavel_legal_status: () => ({ required: false }) } });
  const page = await loadPage("boot.html", { shell, search: "?legal=accepted" });
  assert.equal(page.navigations[0].url, "http://localhost/index.html");
  assert.equal(shell.callsOf("kavel_legal_status").length, 1);
});

async function lobby(opts = {}) {
  return loadPage("index.html", { clock: true, ...opts });
}

test("lobby content", async () => {
  const page = await lobby();
  assert.equal(page.text(".lobby-brand"), "KAVEL DORUN");
  assert.equal(page.text(".lobby-brand-accent"), "DORUN");
  assert.equal(page.text(".lobby-tagline"), "SISTEMA INTEGRAL DE COMPETENCIA WT");
  assert.equal(page.text(".lobby-lead"), "Elegí el modo de trabajo. KAVEL te guía hasta el combate.");
  const cardsText = page.$$(".module-card").map((c) => ({
    tag: c.querySelector(".card-tag").textContent,
    caption: c.querySelector("figcaption").textContent,
    title: c.querySelector(".card-title").textContent,
    buttons: [...c.querySelectorAll("button")].map((b) => b.textContent),
  }));
  assert.deepEqual(cardsText, [
    { tag: "MATCH SYSTEM", caption: "COMBAT HUD", title: "COMBATE RÁPIDO", buttons: ["CREAR COMBATE"] },
    { tag: "CUADREX", caption: "TOURNAMENT GRID", title: "TORNEO", buttons: ["ABRIR TORNEO", "CONFIGURAR MULTI-TATAMI 4"] },
  ]);
  assert.equal(page.text("#card-torneo .card-text"), "Competidores · pesaje · llaves · combates · resultados.");
  assert.ok(page.$("#card-combate").classList.contains("module-card--red"));
  assert.ok(page.$("#card-torneo").classList.contains("module-card--blue"));
  assert.deepEqual(page.errors, []);
});

test("lobby scripts load in the page's order, the key table and the bridge first", async () => {
  const page = await lobby();
  const order = page.$$("script[data-test-src]").map((s) => s.getAttribute("data-test-src"));
  assert.deepEqual(order.slice(1, 3), ["js/core/kavel_storage_keys.js", "js/native/kavel_shell_bridge.js"]);
  const ix = (s) => order.indexOf(s);
  assert.ok(ix("js/core/kavel_dialogs.js") < ix("js/core/kavel_core.js"));
  assert.ok(ix("js/core/kavel_core.js") < ix("js/core/kavel_country_catalog.js"));
  assert.ok(ix("js/core/kavel_country_catalog.js") < ix("js/core/kavel_rules.js"));
  assert.ok(ix("js/core/kavel_rules.js") < ix("js/app/index.js"));
  assert.ok(ix("js/app/index.js") < ix("js/app/window_controls.js"));
});

test("lobby boot guard lifts after 7000 ms at the latest", async () => {
  const page = await lobby({ exclude: ["js/ux/v15_ux.js"] });
  const root = page.document.documentElement;
  assert.ok(root.classList.contains("kavel-v22-ux-booting"));
  await page.tick(6999);
  assert.ok(root.classList.contains("kavel-v22-ux-booting"));
  await page.tick(1);
  assert.ok(!root.classList.contains("kavel-v22-ux-booting"));
});

test("CREAR COMBATE clears every trace of the previous fight and opens the free setup", async () => {
  const local = Object.fromEntries(
    [
      "kavel_active_match",
      "orlem_active_match",
      "kavel_last_bracket_match",
      "kavel_match_actual",
      "kavel_torneo_match_actual",
      "kavel_bracket_fight_payload",
      "kavel_dorun_match_from_bracket",
      "kavel_pending_bracket_match",
      "kavel_atletas",
    ].map((k) => [k, "{}"])
  );
  const session = Object.fromEntries(
    ["kavel_active_match_rules", "orlem_active_match_rules", "activeMatchRules", "kavel_bracket_fight_payload", "kavel_modo_setup"].map(
      (k) => [k, "x"]
    )
  );
  const page = await lobby({ local, session });
  click(page, "#btn-crear-combate");
  const w = page.window;
  assert.deepEqual(Object.keys(w.localStorage).filter((k) => !k.startsWith("kavel_performance_")), ["kavel_atletas"]);
  assert.deepEqual(Object.keys(w.sessionStorage), ["kavel_modo_setup"]);
  assert.equal(w.sessionStorage.getItem("kavel_modo_setup"), "libre");
  assert.deepEqual(page.navigations.map((n) => n.url), ["http://localhost/setup.html?modo=libre"]);
});

test("CREAR COMBATE still navigates when the clean-up fails", async () => {
  const page = await lobby();
  page.window.kavelClearActiveMatch = () => {
    throw new Error("roto");
  };
  click(page, "#btn-crear-combate");
  assert.deepEqual(page.navigations.map((n) => n.url), ["http://localhost/setup.html?modo=libre"]);
});

test("the tournament buttons", async () => {
  const page = await lobby();
  click(page, "#btn-abrir-torneo");
  page.window.__kavelNavigatingTo = undefined;
  click(page, "#btn-multi-tatami");
  assert.deepEqual(page.navigations.map((n) => n.url), [
    "http://localhost/torneo.html",
    "http://localhost/torneo.html?multiTatami=1",
  ]);
});

test("F11 toggles fullscreen through the shell and twice returns to the first state", async () => {
  let fullscreen = false;
  const shell = new FakeShell({
    commands: {
      kavel_toggle_fullscreen: () => ((fullscreen = !fullscreen), { fullscreen }),
    },
  });
  const page = await lobby({ shell });
  const other = [];
  page.window.addEventListener("keydown", (e) => other.push(e.key));
  const ev = key(page, "F11");
  assert.equal(ev.defaultPrevented, true);
  await page.settle();
  assert.equal(fullscreen, true);
  key(page, "F11");
  await page.settle();
  assert.equal(fullscreen, false);
  assert.deepEqual(other, [], "F11 is captured before any other handler");
  // The lobby has the IPC object under the shell: the toggle goes through its channel.
  assert.equal(shell.callsOf("kavel_toggle_fullscreen").length, 2);
});

test("F11 falls back to the next way when one fails", async () => {
  const shell = new FakeShell();
  const page = await lobby({ shell });
  key(page, "F11");
  await page.settle();
  assert.equal(shell.callsOf("kavel_toggle_fullscreen").length, 2, "the IPC channel, then the command");
  assert.ok(page.consoleText("warn").some((l) => l.includes("pantalla completa")));
});

test("floating window controls are removed", async () => {
  const page = await loadPage("index.html", {
    clock: true,
    html: `<!doctype html><html><body><div id="kavel-app-tools">x</div><script src="js/app/window_controls.js"></script></body></html>`,
  });
  assert.equal(page.$("#kavel-app-tools"), null);
});

test("F11 in a plain browser uses the document's own fullscreen", async () => {
  const page = await lobby();
  const calls = [];
  page.document.documentElement.requestFullscreen = () => (calls.push("enter"), Promise.resolve());
  page.document.exitFullscreen = () => (calls.push("exit"), Promise.resolve());
  key(page, "F11");
  await page.settle();
  Object.defineProperty(page.document, "fullscreenElement", { value: page.document.documentElement, configurable: true });
  key(page, "F11");
  await page.settle();
  assert.deepEqual(calls, ["enter", "exit"]);
});

// The runtime's state for the lobby: an unfinished match of a free fight unless changed.
function heldMatch(over = {}) {
  const record = { matchId: "combate_libre_7", keyLlave: "libre", nombreRojo: "<b>ANA</b>", nombreAzul: "EVA SOL", tiempoRound: 120 };
  return {
    matchId: "6f1c2a4e-0000-4000-8000-00000000000a", sequence: 9, winner: null, phase: "pelea", currentRound: 2, running: false,
    remainingMs: 64000, sourceContext: record, rules: { sistema: "best3", roundDurationMs: 120000 },
    rojo: { name: "<b>ANA</b>", score: 4 }, azul: { name: "EVA SOL", score: 3 }, ...over,
  };
}

function lobbyShell(state, extra = {}) {
  return new FakeShell({ commands: { kavel_get_state: () => state, kavel_new_match: () => ({ ...state, sequence: 0 }), ...extra } });
}

const dialogCard = (page) => page.$("#kavel-dialog-root .kd-card");

test("the lobby shows the runtime's unfinished match and continues it on the same fight", async (t) => {
  const cases = [
    { name: "unfinished with a change", state: heldMatch(), shown: true },
    { name: "nothing recorded yet", state: heldMatch({ sequence: 0 }), shown: false },
    { name: "decided", state: heldMatch({ winner: "rojo", phase: "finished" }), shown: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await lobby({ shell: lobbyShell(c.state) });
      await page.settle();
      assert.equal(page.$("#kavel-combate-pendiente").hidden, !c.shown);
      page.close();
    });
  }
  const page = await lobby({ shell: lobbyShell(heldMatch()) });
  await page.settle();
  assert.equal(page.text("#pendiente-nombre-rojo"), "<b>ANA</b>", "names are drawn as text");
  assert.equal(page.$$("#kavel-combate-pendiente b").length, 0);
  assert.deepEqual([page.text("#pendiente-puntos-rojo"), page.text("#pendiente-puntos-azul"), page.text("#pendiente-round")], ["4", "3", "ROUND 2"]);
  assert.equal(page.text("#btn-continuar-combate"), "CONTINUAR COMBATE");
  click(page, "#btn-continuar-combate");
  await page.settle();
  assert.deepEqual(JSON.parse(page.window.sessionStorage.getItem("kavel_active_match_rules")), heldMatch().sourceContext,
    "the fight record is the one the engine kept, so the same-match check holds");
  assert.equal(page.window.sessionStorage.getItem("orlem_active_match_rules"), page.window.sessionStorage.getItem("kavel_active_match_rules"));
  assert.match(page.navigations.at(-1).url, /\/combate\.html\?from=continuar&matchId=combate_libre_7&t=\d+$/);
  page.close();
});

test("CREAR COMBATE with an unfinished match asks first: continue keeps it, discard archives nothing and says so", async () => {
  const ask = async (button) => {
    const shell = lobbyShell(heldMatch());
    const page = await lobby({ shell });
    await page.settle();
    click(page, "#btn-crear-combate");
    await page.settle();
    const card = dialogCard(page);
    assert.match(card.querySelector(".kd-text").textContent, /^Hay un combate sin terminar: <b>ANA<\/b> 4 - 3 EVA SOL · ROUND 2\./);
    assert.deepEqual([...card.querySelectorAll(".kd-btn")].map((b) => b.textContent), ["CONTINUAR COMBATE", "DESCARTAR"]);
    assert.deepEqual(page.navigations, [], "nothing happens before the answer");
    click(page, card.querySelector(button));
    await page.settle();
    return { page, shell };
  };
  const kept = await ask(".kd-cancel");
  assert.equal(kept.shell.callsOf("kavel_new_match").length, 0);
  assert.match(kept.page.navigations.at(-1).url, /\/combate\.html\?from=continuar/);
  kept.page.close();

  const dropped = await ask(".kd-ok");
  assert.equal(dropped.shell.callsOf("kavel_new_match").length, 1, "a fresh match, so nothing is decided and archived");
  assert.equal(dialogCard(dropped.page).querySelector(".kd-text").textContent,
    "El combate sin terminar se descartó. No se archivó en el historial.");
  assert.deepEqual(dropped.page.navigations, [], "the operator reads it first");
  click(dropped.page, "#kavel-dialog-root .kd-ok");
  await dropped.page.settle();
  assert.deepEqual(dropped.page.navigations.map((n) => n.url), ["http://localhost/setup.html?modo=libre"]);
  assert.equal(dropped.page.$("#kavel-combate-pendiente").hidden, true);
  dropped.page.close();

  const none = lobbyShell(heldMatch({ sequence: 0 }));
  const page = await lobby({ shell: none });
  click(page, "#btn-crear-combate");
  await page.settle();
  assert.equal(dialogCard(page), null, "no question without an unfinished match");
  assert.deepEqual(page.navigations.map((n) => n.url), ["http://localhost/setup.html?modo=libre"]);
  page.close();
});
