import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, FakeShell, click, settle } from "./lib/page_loader.mjs";

const KEY = "#k=Ab3-_xYz09KLm";
const links = (url) => ({ url, mobileUrl: url + "/mando-mobile.html" + KEY, weighInUrl: url + "/pesaje-mobile.html" + KEY, publicUrl: url + "/vista-publico.html" });
const SERVER = { port: 5500, listening: true, clientCount: 0, hosts: ["192.168.1.20"], ...links("http://192.168.1.20:5500") };
const unassigned = () => ({ backend: "SDL3", backendReady: true, devices: [], assignments: [0, 1].map((judge) => ({ judge, stableId: null, connected: false, deviceName: "" })) });

function backend(over = {}) {
  return {
    kavel_input_status: unassigned(),
    kavel_server_info: SERVER,
    kavel_get_state: { matchId: "m1", sequence: 0, rules: { coincidencesRequired: 2 } },
    kavel_mobile_judges_status: { judges: [{ judge: 0, active: false }, { judge: 1, active: false }], required: 2, configuredRequired: 2, effectiveRequired: 2, degradedRound: false, operatorFallback: false },
    kavel_persistence_status: { ok: true, what: "save", error: "", pending: 0 },
    kavel_window_status: { open: false },
    ...over,
  };
}

async function lobby({ commands, shell = true, local = {}, session = {}, beforeScripts } = {}) {
  const fake = shell ? new FakeShell({ commands: commands || backend() }) : null;
  const page = await loadPage("index.html", { shell: fake, clock: true, local: { kavel_v15_onboarding_done: "1", ...local }, session, beforeScripts });
  await settle();
  return page;
}

const chip = (page, name) => ({ state: page.$(`#kavel-v15-chip-${name}`).getAttribute("data-state"), text: page.text(`#kavel-v15-chip-${name}`) });

test("judge status by source and required count", async (t) => {
  const assigned = (j, connected) => {
    const s = unassigned();
    s.assignments[j] = { judge: j, stableId: "pad-" + j, connected, deviceName: connected ? "Pad" : "" };
    return s;
  };
  const phones = (a, b) => ({ ...backend().kavel_mobile_judges_status, judges: [{ judge: 0, active: a }, { judge: 1, active: b }] });
  const fresh = (j, age) => ({ kavel_mobile_presence_cache_v18: JSON.stringify([{ clientInstanceId: "p" + j, judgeIndex: j, role: "judge_mobile", lastSeen: Date.UTC(2026, 5, 1, 12) - age }]) });
  const cases = [
    { name: "phone judge in the backend wins over a controller", commands: backend({ kavel_input_status: assigned(0, true), kavel_mobile_judges_status: phones(true, false) }), j1: ["ok", "J1 CELULAR"], j2: ["warn", "J2 SIN ASIGNAR"] },
    { name: "connected controller", commands: backend({ kavel_input_status: assigned(1, true) }), j1: ["warn", "J1 SIN ASIGNAR"], j2: ["ok", "J2 LISTO"] },
    { name: "assigned controller lost", commands: backend({ kavel_input_status: assigned(0, false) }), j1: ["error", "J1 DESCONECTADO"], j2: ["warn", "J2 SIN ASIGNAR"] },
    { name: "shell: a cached phone is not enough without the backend", commands: backend(), session: fresh(0, 1000), j1: ["warn", "J1 SIN ASIGNAR"] },
    { name: "no shell: a fresh cached phone", shell: false, session: fresh(0, 1000), j1: ["ok", "J1 CELULAR"] },
    { name: "no shell: a stale cached phone", shell: false, session: fresh(0, 12500), j1: ["warn", "J1 SIN ASIGNAR"] },
    {
      name: "the page's own pad reader",
      commands: backend(),
      beforeScripts: (w) => { w.KavelGamepads = { getStatus: () => ({ roles: { 0: { role: 0, connected: false }, 1: { role: 1, connected: true } } }) }; },
      j1: ["warn", "J1 SIN ASIGNAR"], j2: ["ok", "J2 LISTO"],
    },
    { name: "one judge required by the live match", commands: backend({ kavel_input_status: assigned(1, false), kavel_get_state: { rules: { coincidencesRequired: 1 } } }), j2: ["warn", "J2 NO REQUERIDO"], required: 1 },
    { name: "one judge stored, no match", shell: false, local: { kavel_required_judges_fix24: "1" }, j2: ["warn", "J2 NO REQUERIDO"], required: 1 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await lobby({ commands: c.commands, shell: c.shell !== false, session: c.session, local: c.local, beforeScripts: c.beforeScripts });
      if (c.j1) assert.deepEqual(Object.values(chip(page, "j1")), c.j1);
      if (c.j2) assert.deepEqual(Object.values(chip(page, "j2")), c.j2);
      if (c.required) assert.equal(page.window.KavelV15.requiredJudges(), c.required);
      assert.deepEqual(page.errors, []);
    });
  }
});

test("all required judges available: manual mode, fallback, and one of two", async () => {
  const page = await lobby({ commands: backend({ kavel_mobile_judges_status: { ...backend().kavel_mobile_judges_status, judges: [{ judge: 0, active: true }, { judge: 1, active: false }] } }) });
  const V = page.window.KavelV15;
  assert.equal(V.isJudgeAvailable(0), true);
  assert.equal(V.allRequiredJudgesAvailable(), false);
  assert.equal(V.mobileJudge(0).clientInstanceId, "native-j1");
  page.window.localStorage.setItem("kavel_combat_control_mode_v14", JSON.stringify("manual"));
  assert.equal(V.allRequiredJudgesAvailable(), true);
});

test("save state on the strip: ok, failing, not reported, and the event", async (t) => {
  const cases = [
    { name: "saved", answer: { ok: true, what: "save", error: "", pending: 0 }, chip: ["ok", "GUARDADO LOCAL"] },
    { name: "failing", answer: { ok: false, what: "save", error: "database or disk is full", pending: 3 }, chip: ["error", "GUARDADO LOCAL · FALLA"], title: "No se pudo guardar: database or disk is full · 3 cambio(s) sin guardar" },
    { name: "command missing", answer: undefined, chip: ["warn", "GUARDADO LOCAL · SIN DATO"] },
    { name: "a malformed answer", answer: { ok: "yes" }, chip: ["warn", "GUARDADO LOCAL · SIN DATO"] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const commands = backend();
      if (c.answer === undefined) delete commands.kavel_persistence_status;
      else commands.kavel_persistence_status = c.answer;
      const page = await lobby({ commands });
      assert.deepEqual(Object.values(chip(page, "save")), c.chip);
      if (c.title) assert.equal(page.$("#kavel-v15-chip-save").title, c.title);
      page.shell.emit("kavel:persistence-status", { ok: false, what: "archive", error: "<b>locked</b>", pending: 1 });
      assert.deepEqual(Object.values(chip(page, "save")), ["error", "GUARDADO LOCAL · FALLA"]);
      assert.match(page.$("#kavel-v15-chip-save").title, /<b>locked<\/b>/, "drawn as text");
    });
  }
});

test("polling: one refresh at a time, and a late answer never overwrites a newer value", async () => {
  let release;
  const slow = new Promise((r) => (release = r));
  let calls = 0;
  let hang = false;
  const commands = backend({
    kavel_input_status: () => (++calls, hang ? ((hang = false), slow) : unassigned()),
  });
  const page = await lobby({ commands });
  hang = true;
  const base = calls;
  await page.tick(1200);
  assert.equal(calls, base + 1, "the timer's refresh waits for its answer");
  await page.tick(1200 * 3);
  assert.equal(calls, base + 1, "no refresh starts while one waits");
  // a newer status arrives as an event while the refresh waits
  const fresh = unassigned();
  fresh.assignments[0] = { judge: 0, stableId: "pad", connected: true, deviceName: "Pad" };
  page.shell.emit("kavel:input-status", fresh);
  assert.deepEqual(Object.values(chip(page, "j1")), ["ok", "J1 LISTO"]);
  release(unassigned());
  await settle();
  assert.deepEqual(Object.values(chip(page, "j1")), ["ok", "J1 LISTO"], "the older answer is dropped");
  await page.tick(1200);
  assert.equal(calls, base + 2, "polling goes on");
  assert.equal(page.shell.callsOf("kavel_server_info").length >= 2, true);
});

test("polling slows down in performance mode and never runs without the shell", async () => {
  const page = await lobby({ local: { kavel_performance_mode_v39: "performance" } });
  const before = page.shell.callsOf("kavel_get_state").length;
  await page.tick(1200);
  assert.equal(page.shell.callsOf("kavel_get_state").length, before);
  await page.tick(600);
  assert.equal(page.shell.callsOf("kavel_get_state").length, before + 1);
  const plainPage = await lobby({ shell: false });
  await plainPage.tick(5000);
  assert.equal(plainPage.$("#kavel-v15-chip-lan").getAttribute("data-state"), "error");
  assert.equal(plainPage.sockets.length, 0);
});

test("LAN: usable addresses only, the server off, the presence socket", async () => {
  const off = await lobby({ commands: backend({ kavel_server_info: { ...SERVER, listening: false, hosts: ["127.0.0.1"], ...links("http://127.0.0.1:5500") } }) });
  assert.deepEqual(Object.values(chip(off, "lan")), ["error", "RED LOCAL OFF"]);
  assert.equal(off.sockets.length, 0);
  off.window.KavelV15.openMobileControllerQr();
  await settle();
  assert.deepEqual([...off.$$("#kavel-v15-pad-qr [data-v15-qr] span")].map((s) => s.textContent), ["RED LOCAL", "NO DISPONIBLE"]);
  assert.equal(off.text("#kavel-v15-pad-qr [data-v15-link]"), "Red local no disponible");

  const mixed = await lobby({ commands: backend({ kavel_server_info: { ...SERVER, hosts: ["127.0.0.1", "169.254.10.2", "192.168.1.20"], ...links("http://127.0.0.1:5500") } }) });
  assert.deepEqual(Object.values(chip(mixed, "lan")), ["ok", "LOCAL :5500"]);
  const full = await lobby({ commands: backend({ kavel_server_info: { ...SERVER, viewersFull: true, hosts: ["192.168.1.20"], ...links("http://192.168.1.20:5500") } }) });
  assert.deepEqual(Object.values(chip(full, "lan")), ["warn", "LOCAL :5500 · PANTALLAS COMPLETAS"]);
  mixed.window.KavelV15.openMobileControllerQr();
  await settle();
  assert.deepEqual(mixed.$$("#kavel-v15-pad-qr select option").map((o) => o.value), ["192.168.1.20"]);
  // the server's pad link with its pairing key, on the chosen address, as text and as QR
  assert.equal(mixed.text("#kavel-v15-pad-qr [data-v15-link]"), "http://192.168.1.20:5500/mando-mobile.html" + KEY);
  assert.equal(mixed.window.localStorage.getItem("kavel_lan_host_v27"), "192.168.1.20");
  assert.ok(mixed.$("#kavel-v15-pad-qr [data-v15-qr] svg"));
  assert.equal(mixed.$("#kavel-v15-pad-qr [data-v15-qr]").dataset.qrValue, "http://192.168.1.20:5500/mando-mobile.html" + KEY);
  mixed.window.KavelV15.openMobileControllerQr();
  assert.equal(mixed.$("#kavel-v15-pad-qr"), null, "the dialog toggles");

  const ws = mixed.sockets[0];
  assert.equal(ws.url, "ws://127.0.0.1:5500/ws?motor=1", "no engine states on a socket that reads only hellos");
  ws.serverOpen();
  assert.deepEqual(ws.sentJson(), [{ comandoAccion: "PRESENCE_REQUEST", role: "operator", page: "index.html" }]);
  ws.serverSend({ comandoAccion: "CLIENT_HELLO", role: "judge_mobile", clientInstanceId: "x".repeat(500), judgeIndex: "1", deviceName: "<img src=x onerror=alert(1)>" + "n".repeat(300) });
  ws.serverSend({ comandoAccion: "CLIENT_HELLO", role: "public_display", clientInstanceId: "tv" });
  ws.serverSend({ comandoAccion: "CLIENT_HELLO", role: "judge_mobile", clientInstanceId: "intruso", judgeIndex: 0, __kavelPeer: "unpaired" });
  ws.serverSend("not json");
  const cache = JSON.parse(mixed.window.sessionStorage.getItem("kavel_mobile_presence_cache_v18"));
  assert.equal(cache.length, 1);
  assert.equal(cache[0].clientInstanceId.length, 64);
  assert.equal(cache[0].judgeIndex, 1);
  assert.equal(cache[0].deviceName.length, 60);
  ws.serverClose();
  await mixed.tick(1000);
  assert.equal(mixed.sockets.length, 2, "the socket reconnects");
});

test("ready signal, lobby tools, welcome once, settings", async () => {
  const shell = new FakeShell({ commands: backend() });
  const page = await loadPage("index.html", { shell, clock: true });
  const root = page.document.documentElement;
  assert.equal(root.dataset.kavelUxReady, "1");
  assert.ok(!root.classList.contains("kavel-v22-ux-booting"));
  assert.deepEqual(page.$$("#kavel-v15-utility button").map((b) => [b.textContent, b.disabled]), [
    ["🖥 MULTI-PC · PRÓXIMAMENTE", true], ["🌐 ONLINE · PRÓXIMAMENTE", true], ["🥋 MULTI-TATAMI · PRÓXIMAMENTE", true],
    ["▦ HISTORIAL", false], ["🎮 JUECES / MANDOS", false], ["⚙ CONFIGURACIÓN", false],
  ]);
  assert.equal(page.text("#kavel-v15-welcome .kavel-v15-dialog-title"), "BIENVENIDO A KAVEL DORUN");
  click(page, [...page.$$("#kavel-v15-welcome button")].find((b) => b.textContent === "COMENZAR"));
  assert.equal(page.$("#kavel-v15-welcome"), null);
  assert.equal(page.window.localStorage.getItem("kavel_v15_onboarding_done"), "1");
  const again = await loadPage("index.html", { shell, clock: true, local: { kavel_v15_onboarding_done: "1" } });
  assert.equal(again.$("#kavel-v15-welcome"), null);

  click(page, page.$$("#kavel-v15-utility button")[3]);
  assert.equal(page.navigations.at(-1).url, "http://localhost/historial.html");
  click(page, page.$$("#kavel-v15-utility button")[5]);
  const dlg = page.$("#kavel-v15-settings");
  assert.ok(dlg);
  assert.deepEqual(page.$$("#kavel-v15-settings h3").map((h) => h.textContent), ["COMBATE RÁPIDO", "AUDIO", "RENDIMIENTO", "ACTUALIZACIONES"]);
  // switching performance applies at once and survives a cancel
  const perf = page.$$('input[name="kavel-v15-performance"]').find((i) => i.value === "performance");
  perf.checked = true;
  perf.dispatchEvent(new page.window.Event("change"));
  assert.ok(root.classList.contains("kavel-performance-mode"));
  click(page, [...dlg.querySelectorAll("button")].find((b) => b.textContent === "CANCELAR"));
  assert.equal(page.$("#kavel-v15-settings"), null);
  assert.ok(root.classList.contains("kavel-performance-mode"));
  assert.equal(page.window.localStorage.getItem("kavel_audio_config"), null);
  // saving keeps other audio keys
  page.window.localStorage.setItem("kavel_audio_config", JSON.stringify({ volumen: 0.4, otro: 1 }));
  page.window.KavelV15.openSettings();
  const d2 = page.$("#kavel-v15-settings");
  assert.equal(d2.querySelector(".kavel-v15-volume").value, "40");
  d2.querySelector(".kavel-v15-volume").value = "85";
  d2.querySelector(".kavel-v15-effects").checked = false;
  page.$$('input[name="kavel-v15-profile"]').find((i) => i.value === "WT_2026_TRADITIONAL").checked = true;
  click(page, [...d2.querySelectorAll("button")].find((b) => b.textContent === "GUARDAR CAMBIOS"));
  assert.deepEqual(JSON.parse(page.window.localStorage.getItem("kavel_audio_config")), { volumen: 0.85, otro: 1, efectosActivados: false });
  assert.equal(page.window.localStorage.getItem("kavel_v15_default_rules_profile"), "WT_2026_TRADITIONAL");
  assert.deepEqual(page.errors, []);
});

test("the TV chip opens the display, then refreshes 250 ms later", async () => {
  const page = await lobby({ commands: backend({ kavel_open_window: null }) });
  const before = page.shell.callsOf("kavel_window_status").length;
  click(page, "#kavel-v15-chip-tv");
  await settle();
  assert.deepEqual(page.shell.callsOf("kavel_open_window")[0].args, { label: "public-display", url: "vista-publico.html", fullscreen: false });
  await page.tick(250);
  assert.equal(page.shell.callsOf("kavel_window_status").length, before + 1);
  click(page, "#kavel-v15-chip-j1");
  assert.equal(page.navigations.at(-1).url, "http://localhost/diagnostico.html");
});

test("combat page chips by control mode and availability", async (t) => {
  const withJ1 = () => {
    const s = unassigned();
    s.assignments[0] = { judge: 0, stableId: "a", connected: true, deviceName: "Pad" };
    return s;
  };
  const mobile = (over) => ({ ...backend().kavel_mobile_judges_status, ...over });
  const cases = [
    { name: "manual mode", local: { kavel_combat_control_mode_v14: JSON.stringify("manual") }, chips: [["ok", "MODO OPERADOR · PC"], ["warn", "TV CERRADA"]] },
    { name: "operator fallback, no judge, clock stopped", over: { kavel_mobile_judges_status: mobile({ operatorFallback: true, effectiveRequired: 0 }) }, chips: [["warn", "0 JUECES · CONTROL PC"], ["warn", "RELOJ EN PAUSA · ESPACIO PARA CONTINUAR"], ["warn", "TV CERRADA"]] },
    { name: "two required, one available", over: { kavel_input_status: withJ1() }, chips: [["ok", "J1 LISTO"], ["warn", "J2 SIN ASIGNAR"], ["warn", "1 JUEZ ACTIVO · TEMPORAL"], ["warn", "TV CERRADA"]] },
    { name: "one required, display open", over: { kavel_input_status: withJ1(), kavel_get_state: { rules: { coincidencesRequired: 1 } }, kavel_window_status: { open: true } }, chips: [["ok", "J1 LISTO"], ["ok", "1 JUEZ CONFIGURADO"], ["ok", "TV ABIERTA"]] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const shell = new FakeShell({ commands: backend(c.over) });
      const page = await loadPage("combate.html", { shell, clock: true, local: c.local });
      await settle();
      const chips = page.$$("#kavel-v15-combat-chips .kavel-v15-chip").map((el) => [el.getAttribute("data-state"), el.textContent]);
      assert.deepEqual(chips, c.chips);
      assert.equal(page.document.documentElement.dataset.kavelUxReady, "1");
    });
  }
});
