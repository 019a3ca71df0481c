import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, loadScripts, FakeShell, plain } from "./lib/page_loader.mjs";

const BRIDGE = "js/native/kavel_shell_bridge.js";

function bridgePage(pagePath, opts = {}) {
  return loadScripts(["js/core/kavel_storage_keys.js", BRIDGE], { pagePath, ...opts });
}

function hidden(page) {
  return page.document.documentElement.style.visibility === "hidden";
}

test("without the shell the bridge is inert", async () => {
  const page = await bridgePage("index.html", { clock: true });
  const { KavelNative } = page.window;
  assert.equal(KavelNative.available, false);
  await assert.rejects(KavelNative.invoke("kavel_get_state"), { message: "KAVEL Native Core no disponible" });
  await assert.rejects(KavelNative.openWindow("public-display", "vista-publico.html"), {
    message: "KAVEL Native Core no disponible",
  });
  const unlisten = await KavelNative.listen("kavel:match-state", () => assert.fail("never called"));
  assert.equal(typeof unlisten, "function");
  assert.equal(unlisten(), undefined);
  assert.equal(await KavelNative.refreshInputStatus(), null);
  assert.equal(await KavelNative.getAppVersion(), "");
  assert.equal(KavelNative.appVersion, "");
  assert.deepEqual(plain(KavelNative.getGamepadsCompat()), []);
  assert.equal(hidden(page), false, "an operator page in a plain browser is never hidden");
  assert.equal(typeof page.window.require, "undefined");
});

test("invoke passes the command and its arguments, and the backend's error text", async () => {
  const shell = new FakeShell({
    commands: {
      kavel_close_window: () => ({ closed: true }),
      kavel_judge_vote: () => {
        throw "invalid args `side` for command `kavel_judge_vote`: unknown variant";
      },
    },
  });
  const page = await bridgePage("historial.html", { shell });
  const { KavelNative } = page.window;
  assert.equal(KavelNative.available, true);
  assert.deepEqual(plain(await KavelNative.closeWindow("public-display")), { closed: true });
  await KavelNative.invoke("kavel_get_state", null).catch(() => {});
  await KavelNative.invoke("kavel_get_state").catch(() => {});
  await KavelNative.openWindow("tv", "vista-publico.html").catch(() => {});
  await assert.rejects(KavelNative.invoke("kavel_judge_vote", { side: "verde" }), (e) => {
    assert.equal(e, "invalid args `side` for command `kavel_judge_vote`: unknown variant");
    return true;
  });
  await assert.rejects(KavelNative.serverInfo(), (e) => e === "Command kavel_server_info not found");
  assert.deepEqual(
    shell.calls.filter((c) => c.cmd !== "kavel_input_status"),
    [
      { cmd: "kavel_close_window", args: { label: "public-display" } },
      { cmd: "kavel_get_state", args: {} },
      { cmd: "kavel_get_state", args: {} },
      { cmd: "kavel_open_window", args: { label: "tv", url: "vista-publico.html", fullscreen: false } },
      { cmd: "kavel_judge_vote", args: { side: "verde" } },
      { cmd: "kavel_server_info", args: {} },
    ]
  );
});

test("the application version is trimmed and cached after the first non-empty answer", async () => {
  const shell = new FakeShell({ version: "  " });
  const page = await bridgePage("historial.html", { shell });
  const { KavelNative } = page.window;
  assert.equal(await KavelNative.getAppVersion(), "");
  assert.equal(KavelNative.appVersion, "");
  shell.version = " 2.4.9\n";
  assert.equal(await KavelNative.getAppVersion(), "2.4.9");
  shell.version = "9.9.9";
  assert.equal(await KavelNative.getAppVersion(), "2.4.9");
  assert.equal(KavelNative.appVersion, "2.4.9");
});

const DEVICE = {
  stableId: "sdl3:054c:0ce6:dualsense:session-4",
  instanceId: 4,
  name: "DualSense Wireless Controller",
  vendorId: 1356,
  productId: 3302,
  serial: null,
  backend: "SDL3/Gamepad",
  isGamepad: true,
  connected: true,
  pressedCodes: [],
};

function pressed(pad) {
  return plain(pad.buttons).map((b, i) => (b.pressed ? i : -1)).filter((i) => i >= 0);
}

test("native input status in the browser-gamepad shape", async (t) => {
  const cases = [
    { name: "DualSense pad up + south", device: { pressedCodes: [11, 0] }, buttons: [0, 12], length: 26 },
    { name: "back, guide, start", device: { pressedCodes: [4, 5, 6] }, buttons: [8, 9, 16], length: 26 },
    { name: "shoulders and sticks", device: { pressedCodes: [9, 10, 7, 8] }, buttons: [4, 5, 10, 11], length: 26 },
    { name: "pad down/left/right", device: { pressedCodes: [12, 13, 14] }, buttons: [13, 14, 15], length: 26 },
    { name: "gamepad code without a row", device: { pressedCodes: [15, 25] }, buttons: [], length: 26 },
    { name: "joystick hat code 120", device: { isGamepad: false, pressedCodes: [120] }, buttons: [], length: 26 },
    { name: "joystick button passes", device: { isGamepad: false, pressedCodes: [3, 30] }, buttons: [3, 30], length: 31 },
    { name: "joystick code 99 is the last", device: { isGamepad: false, pressedCodes: [99, 100] }, buttons: [99], length: 100 },
  ];
  const shell = new FakeShell({ commands: { kavel_input_status: () => ({ devices: [] }) } });
  const page = await bridgePage("diagnostico.html", { shell });
  for (const c of cases) {
    await t.test(c.name, () => {
      const device = { ...DEVICE, ...c.device };
      shell.emit("kavel:input-status", { backend: "SDL3", devices: [device], assignments: [] });
      const [pad] = page.window.KavelNative.getGamepadsCompat();
      assert.deepEqual(pressed(pad), c.buttons);
      assert.equal(pad.buttons.length, c.length);
      assert.deepEqual(plain(pad.__kavelPressedCodes), device.pressedCodes, "raw codes stay as the backend sent them");
      for (const i of c.buttons) assert.deepEqual(plain(pad.buttons[i]), { pressed: true, touched: true, value: 1 });
      assert.equal(pad.mapping, device.isGamepad ? "standard" : "");
    });
  }

  await t.test("identity fields", () => {
    shell.emit("kavel:input-status", {
      devices: [
        { ...DEVICE, vendorId: 69, productId: 7, connected: false },
        { ...DEVICE, name: "", instanceId: undefined, backend: "SDL3/Joystick-HID", isGamepad: false },
      ],
    });
    const [a, b] = page.window.KavelNative.getGamepadsCompat();
    assert.equal(a.id, "DualSense Wireless Controller (Vendor: 0069 Product: 0007)");
    assert.equal(a.index, 4);
    assert.equal(a.connected, false);
    assert.equal(a.__kavelStableId, DEVICE.stableId);
    assert.equal(a.__kavelBackend, "SDL3/Gamepad");
    assert.deepEqual(plain(a.axes), []);
    assert.equal(typeof a.timestamp, "number");
    assert.equal(b.id, "Mando SDL3 (Vendor: 1356 Product: 3302)");
    assert.equal(b.index, 1, "without an instance id the position is the index");
    assert.equal(b.connected, true);
  });
});

test("backend input and network events are re-sent as window events", async () => {
  const status = { backend: "SDL3", backendReady: true, devices: [], assignments: [] };
  const shell = new FakeShell({ commands: { kavel_input_status: () => status } });
  const page = await bridgePage("combate.html", { shell });
  const { window } = page;
  assert.deepEqual(plain(window.KavelNative.inputStatus), status, "the load reads the input status once");
  assert.equal(shell.callsOf("kavel_input_status").length, 1);
  const seen = [];
  for (const name of ["kavel:native-input-status", "kavel:gamepads", "kavel:native-input-error", "kavel:native-network-error"]) {
    window.addEventListener(name, (ev) => seen.push([name, plain(ev.detail)]));
  }
  const next = { ...status, backendReady: false, backendMessage: "SDL3 no responde" };
  shell.emit("kavel:input-status", next);
  shell.emit("kavel:input-error", { message: "fallo" });
  shell.emit("kavel:network-error", { message: "puerto 5500 ocupado" });
  assert.deepEqual(seen, [
    ["kavel:native-input-status", next],
    ["kavel:gamepads", undefined],
    ["kavel:native-input-error", { message: "fallo" }],
    ["kavel:native-network-error", { message: "puerto 5500 ocupado" }],
  ]);
  assert.deepEqual(plain(window.KavelNative.inputStatus), next, "the cache is replaced");
});

test("a failed input status read keeps the cache and answers null", async () => {
  const shell = new FakeShell({ commands: { kavel_input_status: () => ({ devices: [{ ...DEVICE }] }) } });
  const page = await bridgePage("combate.html", { shell });
  shell.commands.kavel_input_status = () => {
    throw "engine busy";
  };
  assert.equal(await page.window.KavelNative.refreshInputStatus(), null);
  assert.equal(page.window.KavelNative.inputStatus.devices.length, 1);
  assert.ok(page.consoleText("warn").some((t) => t.startsWith("[KAVEL Native] No se pudo leer Input Engine")));
});

test("reveal gate of the operator pages", async (t) => {
  const cases = [
    { page: "index.html", shell: true, hidden: true },
    { page: "setup.html", shell: true, hidden: true },
    { page: "torneo.html", shell: true, hidden: true },
    { page: "diagnostico.html", shell: true, hidden: true },
    { page: "combate.html", shell: true, hidden: true },
    { page: "historial.html", shell: true, hidden: false },
    { page: "boot.html", shell: true, hidden: false },
    { page: "legal.html", shell: true, hidden: false },
    { page: "legal/terminos.html", shell: true, hidden: false },
    { page: "legal/privacidad.html", shell: true, hidden: false },
    { page: "legal/soporte.html", shell: true, hidden: false },
    { page: "index.html", shell: false, hidden: false },
    { page: "combate.html", shell: false, hidden: false },
  ];
  for (const c of cases) {
    await t.test(`${c.page} ${c.shell ? "desktop" : "browser"}`, async () => {
      const page = await bridgePage(c.page, { shell: c.shell ? new FakeShell() : null, clock: true });
      assert.equal(hidden(page), c.hidden);
    });
  }

  await t.test("kavel:ux-ready shows the page", async () => {
    const page = await bridgePage("setup.html", { shell: new FakeShell(), clock: true });
    await page.tick(1000);
    assert.equal(hidden(page), true);
    page.window.dispatchEvent(new page.window.CustomEvent("kavel:ux-ready", { detail: { page: "setup" } }));
    assert.equal(hidden(page), false);
  });

  await t.test("a page that never signals is shown after 6000 ms", async () => {
    const page = await bridgePage("combate.html", { shell: new FakeShell(), clock: true });
    await page.tick(5999);
    assert.equal(hidden(page), true);
    await page.tick(1);
    assert.equal(hidden(page), false);
  });

  await t.test("a root already marked ready is shown at once", async () => {
    const page = await loadPage("index.html", {
      shell: new FakeShell(),
      clock: true,
      html: `<!doctype html><html data-kavel-ux-ready="1"><head><script src="${BRIDGE}"></script></head><body></body></html>`,
    });
    assert.equal(hidden(page), false);
  });
});

test("the tournament page carries its boot class for 5000 ms", async () => {
  const page = await bridgePage("torneo.html", { clock: true });
  const root = page.document.documentElement;
  assert.ok(root.classList.contains("kavel-v17-torneo-booting"));
  await page.tick(4999);
  assert.ok(root.classList.contains("kavel-v17-torneo-booting"));
  await page.tick(1);
  assert.ok(!root.classList.contains("kavel-v17-torneo-booting"));
});

test("legal pages neither read the input status nor subscribe", async () => {
  for (const p of ["legal.html", "legal/soporte.html"]) {
    const shell = new FakeShell({ commands: { kavel_input_status: () => ({ devices: [] }) } });
    await bridgePage(p, { shell });
    assert.equal(shell.calls.length, 0, p);
    assert.equal(shell.listeners.size, 0, p);
  }
});

test("subscriptions are released before the page unloads", async () => {
  const shell = new FakeShell({ commands: { kavel_input_status: () => ({ devices: [] }) } });
  const page = await bridgePage("combate.html", { shell });
  const own = await page.window.KavelNative.listen("kavel:match-state", () => {});
  const released = await page.window.KavelNative.listen("kavel:judge-vote", () => {});
  released();
  assert.equal(shell.listenerCount("kavel:judge-vote"), 0);
  page.window.dispatchEvent(new page.window.Event("beforeunload"));
  assert.deepEqual(shell.unlistened.sort(), [
    "kavel:input-error",
    "kavel:input-status",
    "kavel:judge-vote",
    "kavel:match-state",
    "kavel:network-error",
  ]);
  assert.equal(typeof own, "function");
  assert.equal(shell.listenerCount("kavel:match-state"), 0);
});

test("listen hands the payload and the raw event to the handler", async () => {
  const shell = new FakeShell();
  const page = await bridgePage("historial.html", { shell });
  const got = [];
  await page.window.KavelNative.listen("kavel:match-state", (payload, raw) => got.push([plain(payload), raw.event]));
  shell.emit("kavel:match-state", { sequence: 3 });
  assert.deepEqual(got, [[{ sequence: 3 }, "kavel:match-state"]]);
});

test("IPC compatibility object", async (t) => {
  const shell = new FakeShell({
    commands: {
      kavel_toggle_fullscreen: () => ({ fullscreen: true }),
      kavel_get_window_mode: () => ({ fullscreen: false }),
      kavel_server_info: () => ({ port: 5500 }),
      kavel_save_generated_file: (a) => ({ path: "/home/op/Descargas/" + a.fileName }),
    },
  });
  // The tournament page's own order: the page core (its escaper) after the bridge.
  const page = await loadScripts(["js/core/kavel_storage_keys.js", BRIDGE, "js/core/kavel_core.js"], { pagePath: "torneo.html", shell });
  const { window } = page;
  const ipc = window.require("electron").ipcRenderer;

  await t.test("channels that call commands", async () => {
    const cases = [
      ["kavel-toggle-fullscreen", undefined, "kavel_toggle_fullscreen", {}],
      ["kavel-get-window-mode", undefined, "kavel_get_window_mode", {}],
      ["kavel-server-info", undefined, "kavel_server_info", {}],
      ["kavel-save-generated-file", { fileName: "llave.html", content: "<p>x</p>" }, "kavel_save_generated_file", { fileName: "llave.html", content: "<p>x</p>" }],
      ["kavel-save-generated-file", undefined, "kavel_save_generated_file", { fileName: "kavel_export.html", content: "" }],
    ];
    for (const [channel, first, cmd, args] of cases) {
      shell.calls.length = 0;
      await ipc.invoke(channel, first);
      assert.deepEqual(shell.calls, [{ cmd, args }], channel);
    }
  });

  await t.test("an unknown channel is refused", async () => {
    await assert.rejects(ipc.invoke("kavel-open-cloud"), { message: "Canal Electron no migrado: kavel-open-cloud" });
  });

  await t.test("another module is not available", () => {
    assert.throws(() => window.require("fs"), /"fs" no está disponible en el shell de escritorio/);
  });

  await t.test("opening a tournament fight hands it to the setup page", async () => {
    const r = await ipc.invoke("kavel-open-tournament-match", { matchId: "r1_m2", rojo: "Ana" });
    assert.deepEqual(plain(r), { ok: true });
    assert.deepEqual(JSON.parse(window.localStorage.getItem("kavel_match_actual")), { matchId: "r1_m2", rojo: "Ana" });
    assert.equal(window.sessionStorage.getItem("kavel_modo_setup"), "llave");
    assert.equal(page.navigations.at(-1).url, "http://localhost/setup.html");
  });

  await t.test("printing with a blocked pop-up", async () => {
    window.open = () => null;
    assert.deepEqual(plain(await ipc.invoke("kavel-print-generated-html", { html: "<p>x</p>" })), {
      ok: false,
      error: "popup_blocked",
    });
  });

  await t.test("printing writes the page with its title replaced", async () => {
    const written = [];
    let opened;
    window.open = (url, name, features) => {
      opened = { url, name, features };
      return {
        document: { open() {}, write: (h) => written.push(h), close() {} },
        focus() {},
        print() {},
      };
    };
    const r = await ipc.invoke("kavel-print-generated-html", {
      html: "<html><head><title>viejo</title></head><body><title>otro</title></body></html>",
      title: "Llave <M -54>",
    });
    assert.deepEqual(plain(r), { ok: true });
    assert.match(opened.name, /^KAVEL_PRINT_\d+$/);
    assert.equal(opened.features, "width=1200,height=800");
    assert.equal(written[0], "<html><head><title>Llave &lt;M -54&gt;</title></head><body><title>otro</title></body></html>");
  });

  await t.test("send: salir-app closes through the shell, others are ignored", () => {
    ipc.send("kavel-combat-active-state", true);
    ipc.send("algo-viejo");
    assert.equal(shell.closed, 0);
    ipc.send("salir-app");
    assert.equal(shell.closed, 1);
    assert.ok(page.consoleText("debug").some((l) => l.includes("algo-viejo")));
  });
});

test("a page's own require is left alone", async () => {
  const own = () => "propio";
  const page = await bridgePage("torneo.html", { shell: new FakeShell(), beforeScripts: (w) => (w.require = own) });
  assert.equal(page.window.require, own);
});

test("texts are cut to the backend's bound, in place, by code points", async () => {
  const page = await bridgePage("combate.html", { shell: new FakeShell() });
  const { KavelNative } = page.window;
  const max = KavelNative.limits.textChars;
  assert.equal(max, 200);
  const emoji = "🥋";
  const cases = [
    ["Ana", "Ana"],
    ["a".repeat(max), "a".repeat(max)],
    ["a".repeat(4_000_000), "a".repeat(max)],
    [emoji.repeat(max), emoji.repeat(max)], // 400 UTF-16 units, 200 characters
    [emoji.repeat(max + 1), emoji.repeat(max)],
    ["ñ".repeat(max) + "x", "ñ".repeat(max)],
  ];
  for (const [text, cut] of cases) assert.equal(KavelNative.capTexts(text), cut);
  const record = { nombreRojo: "x".repeat(5000), tiempoRound: 120, slots: ["y".repeat(300), 7], inner: { club: "z".repeat(201) } };
  const same = KavelNative.capTexts(record);
  assert.equal(same, record, "objects are cut in place");
  assert.deepEqual(plain(record), { nombreRojo: "x".repeat(max), tiempoRound: 120, slots: ["y".repeat(max), 7], inner: { club: "z".repeat(max) } });
  assert.equal(KavelNative.capTexts(null), null);
  assert.equal(KavelNative.capTexts(5), 5);
});
