import test from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./lib/page_loader.mjs";

const CORE = ["js/core/kavel_storage_keys.js", "js/native/kavel_shell_bridge.js", "js/core/kavel_core.js"];

test("KAVEL_APP names the storage keys, their legacy twins and the channels", async () => {
  const page = await loadScripts(CORE);
  const app = plain(page.window.KAVEL_APP);
  assert.equal(app.name, "KAVEL DORUN");
  assert.equal(app.version, "1.0.0");
  assert.deepEqual(app.storage, {
    atletas: "kavel_atletas",
    progresoLlaves: "kavel_progreso_llaves",
    config: "kavel_config",
    activeMatch: "kavel_active_match",
    activeMatchRules: "kavel_active_match_rules",
    mobileJudge: "kavel_mobile_juez",
    maestros: "kavel_maestros",
    precompetitivos: "kavel_precompetitivos",
  });
  assert.deepEqual(app.legacyStorage, {
    atletas: "orlem_base_atletas",
    progresoLlaves: "orlem_progreso_llaves",
    config: "orlem_saved_config",
    activeMatch: "orlem_active_match",
    activeMatchRules: "orlem_active_match_rules",
  });
  assert.deepEqual(app.channels, { main: "kavel_transmision", legacy: "orlem_transmision" });
});

test("legacy keys are copied once into empty new keys at load", async (t) => {
  const cases = [
    {
      name: "only the legacy config",
      local: { orlem_saved_config: '{"jueces":"2_2"}' },
      expectLocal: { kavel_config: '{"jueces":"2_2"}', orlem_saved_config: '{"jueces":"2_2"}' },
      logs: ["[KAVEL DORUN] Migrado orlem_saved_config → kavel_config"],
    },
    {
      name: "the new key already has a value",
      local: { orlem_saved_config: '{"a":1}', kavel_config: '{"b":2}' },
      expectLocal: { kavel_config: '{"b":2}' },
      logs: [],
    },
    {
      name: "an empty new key counts as absent",
      local: { orlem_base_atletas: "[1]", kavel_atletas: "" },
      expectLocal: { kavel_atletas: "[1]" },
      logs: ["[KAVEL DORUN] Migrado orlem_base_atletas → kavel_atletas"],
    },
    {
      name: "an empty legacy key is not copied",
      local: { orlem_progreso_llaves: "" },
      expectLocal: { kavel_progreso_llaves: null },
      logs: [],
    },
    {
      name: "every local twin",
      local: { orlem_base_atletas: "[]", orlem_progreso_llaves: "{}", orlem_saved_config: "{}", orlem_active_match: '{"id":1}' },
      expectLocal: { kavel_atletas: "[]", kavel_progreso_llaves: "{}", kavel_config: "{}", kavel_active_match: '{"id":1}' },
      logs: [
        "[KAVEL DORUN] Migrado orlem_base_atletas → kavel_atletas",
        "[KAVEL DORUN] Migrado orlem_progreso_llaves → kavel_progreso_llaves",
        "[KAVEL DORUN] Migrado orlem_saved_config → kavel_config",
        "[KAVEL DORUN] Migrado orlem_active_match → kavel_active_match",
      ],
    },
    {
      name: "the active rules twin lives in session storage",
      session: { orlem_active_match_rules: '{"sistema":"best3"}' },
      expectSession: { kavel_active_match_rules: '{"sistema":"best3"}' },
      expectLocal: { kavel_active_match_rules: null },
      logs: ["[KAVEL DORUN] Migrado orlem_active_match_rules → kavel_active_match_rules"],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await loadScripts(CORE, { local: c.local, session: c.session });
      for (const [k, v] of Object.entries(c.expectLocal || {})) assert.equal(page.window.localStorage.getItem(k), v, k);
      for (const [k, v] of Object.entries(c.expectSession || {})) assert.equal(page.window.sessionStorage.getItem(k), v, k);
      assert.deepEqual(page.consoleText("log").filter((l) => l.includes("Migrado")), c.logs);
      page.window.kavelMigrateLegacyStorage();
      assert.equal(page.consoleText("log").filter((l) => l.includes("Migrado")).length, c.logs.length, "a second run copies nothing");
    });
  }
});

test("storage helpers never throw", async (t) => {
  // The helpers take any key: these are the test's own.
  const page = await loadScripts(CORE, { local: { roto: "{no json", vacio: "" }, ownKeys: ["nada", "vacio", "roto", "k", "s", "c"] });
  const w = page.window;
  await t.test("read with fallbacks", () => {
    assert.equal(w.kavelReadStorage("nada"), null);
    assert.equal(w.kavelReadStorage("nada", 7), 7);
    assert.equal(w.kavelReadStorage("vacio", "fb"), "fb");
    assert.equal(w.kavelReadStorage("roto", "fb"), "fb");
    assert.ok(page.consoleText("warn").some((l) => l.includes("roto")));
  });
  await t.test("write, read back and remove, local and session", () => {
    assert.equal(w.kavelWriteStorage("k", { a: [1, "ñ"] }), true);
    assert.deepEqual(plain(w.kavelReadStorage("k")), { a: [1, "ñ"] });
    assert.equal(w.localStorage.getItem("k"), '{"a":[1,"ñ"]}');
    assert.equal(w.kavelRemoveStorage("k"), true);
    assert.equal(w.kavelReadStorage("k"), null);
    assert.equal(w.kavelWriteSession("s", 3), true);
    assert.equal(w.kavelReadSession("s"), 3);
    assert.equal(w.localStorage.getItem("s"), null);
    assert.equal(w.kavelRemoveSession("s"), true);
    assert.equal(w.kavelReadSession("s", "x"), "x");
  });
  await t.test("a failing write answers false", () => {
    const cyclic = {};
    cyclic.self = cyclic;
    assert.equal(w.kavelWriteStorage("c", cyclic), false);
    assert.ok(page.consoleText("error").some((l) => l.includes("No se pudo guardar c")));
  });
  await t.test("clearing the active match", () => {
    w.sessionStorage.setItem("kavel_active_match_rules", "{}");
    w.sessionStorage.setItem("orlem_active_match_rules", "{}");
    w.localStorage.setItem("kavel_active_match", "{}");
    w.localStorage.setItem("orlem_active_match", "{}");
    w.localStorage.setItem("kavel_config", "{}");
    w.kavelClearActiveMatch();
    assert.equal(w.sessionStorage.length, 0);
    assert.deepEqual(
      ["kavel_active_match", "orlem_active_match", "kavel_config"].map((k) => w.localStorage.getItem(k)),
      [null, null, "{}"]
    );
  });
});

test("the quiet storage set answers null, the fallback or false, and logs nothing", async () => {
  const page = await loadScripts(CORE, { local: { roto: "{no json", vacio: "", nulo: "null", n: "0" }, session: { s: '"x"' },
    ownKeys: ["nada", "vacio", "roto", "nulo", "n", "s", "k", "t", "c"] });
  const S = page.window.KavelStorage;
  // [what, kind, key, text, value, value with the fallback 7]
  const rows = [
    ["missing", "local", "nada", null, null, 7],
    ["empty", "local", "vacio", "", null, 7],
    ["not JSON", "local", "roto", "{no json", null, 7],
    ["JSON null", "local", "nulo", "null", null, null],
    ["zero", "local", "n", "0", 0, 0],
    ["session", "session", "s", '"x"', "x", "x"],
    ["local is not session", "local", "s", null, null, 7],
  ];
  for (const [what, kind, key, text, value, withFallback] of rows) {
    assert.equal(S.text(kind, key), text, what);
    assert.equal(S.json(kind, key), value, what);
    assert.equal(S.json(kind, key, 7), withFallback, what);
  }
  assert.equal(S.setJson("local", "k", { a: [1, "ñ"] }), true);
  assert.equal(page.window.localStorage.getItem("k"), '{"a":[1,"ñ"]}');
  assert.equal(S.setText("session", "t", 5), true);
  assert.equal(page.window.sessionStorage.getItem("t"), "5");
  assert.equal(S.remove("local", "k"), true);
  assert.equal(S.text("local", "k"), null);
  const cyclic = {};
  cyclic.self = cyclic;
  assert.equal(S.setJson("local", "c", cyclic), false);
  page.window.Storage.prototype.setItem = () => { throw new Error("lleno"); };
  assert.equal(S.setText("local", "t", "x"), false);
  assert.deepEqual(page.consoleText("warn").concat(page.consoleText("error")), []);
  page.close();
});

test("text, number and clock helpers", async () => {
  const page = await loadScripts(CORE);
  const w = page.window;
  const cases = [
    ["kavelNormalizeText", ["  Ana  "], "Ana"],
    ["kavelNormalizeText", [null, " fb "], "fb"],
    ["kavelNormalizeText", [undefined], ""],
    ["kavelNormalizeText", [0], "0"],
    ["kavelUpperText", [" corea del sur "], "COREA DEL SUR"],
    ["kavelUpperText", [null, "x"], "X"],
    ["kavelClampNumber", [5, 1, 3], 3],
    ["kavelClampNumber", [-2, 0, 10], 0],
    ["kavelClampNumber", ["7", 0, 10], 7],
    ["kavelClampNumber", ["abc", 2, 10], 2],
    ["kavelClampNumber", [null, 2, 10, 5], 5],
    ["kavelPad2", [5], "05"],
    ["kavelPad2", [123], "123"],
    ["kavelSecondsToClock", [-5], "00:00"],
    ["kavelSecondsToClock", [125], "02:05"],
    ["kavelSecondsToClock", [59.9], "00:59"],
    ["kavelSecondsToClock", ["x"], "00:00"],
    ["kavelClockToSeconds", [120, 75], 5999],
    ["kavelClockToSeconds", [2, 0], 120],
    ["kavelClockToSeconds", [-1, "30"], 30],
    ["kavelSafeJsonParse", ['{"a":1}'], { a: 1 }],
    ["kavelSafeJsonParse", ["{roto", "fb"], "fb"],
    ["kavelSafeJsonParse", [undefined, 0], 0],
    ["kavelEscapeHtml", [`<img src=x onerror="a('&')">`], "&lt;img src=x onerror=&quot;a(&#39;&amp;&#39;)&quot;&gt;"],
    ["kavelEscapeHtml", [null], ""],
    ["kavelEscapeHtml", [undefined], ""],
    ["kavelEscapeHtml", [0], "0"],
  ];
  for (const [fn, args, expected] of cases) {
    assert.deepEqual(plain(w[fn](...args)), expected, `${fn}(${JSON.stringify(args)})`);
  }
  assert.match(w.kavelCreateMessageId(), /^kavel_\d{13}_[0-9a-z]+$/);
  assert.match(w.kavelCreateMessageId("tv"), /^tv_\d{13}_[0-9a-z]+$/);
});

test("kavelNavigate ignores empty targets and a repeat of the one under way", async () => {
  const page = await loadScripts(CORE);
  const w = page.window;
  w.kavelNavigate("   ");
  w.kavelNavigate("historial.html");
  w.kavelNavigate(" historial.html ");
  w.kavelNavigate("diagnostico.html");
  assert.deepEqual(
    page.navigations.map((n) => n.url),
    ["http://localhost/historial.html", "http://localhost/diagnostico.html"]
  );
  assert.equal(w.__kavelNavigatingTo, "diagnostico.html");
});

test("kavelPreloadPages adds one prefetch link per page", async () => {
  const page = await loadScripts(CORE);
  page.window.kavelPreloadPages(["setup.html", "combate.html"]);
  page.window.kavelPreloadPages(["setup.html"]);
  const links = page.$$('link[rel="prefetch"]').map((l) => [l.getAttribute("href"), l.getAttribute("as")]);
  assert.deepEqual(links, [
    ["setup.html", "document"],
    ["combate.html", "document"],
  ]);
});

test("a keyed list keeps the nodes of unchanged items and places only what is new, changed or moved", async () => {
  const page = await loadScripts(CORE);
  const w = page.window;
  const box = w.document.createElement("div");
  w.document.body.appendChild(box);
  let built = 0;
  const o = {
    key: (x) => x.id, sig: (x) => x.label,
    build: (x) => { built++; const n = w.document.createElement("p"); n.textContent = x.label; return n; },
    empty: () => { const n = w.document.createElement("em"); n.textContent = "vacío"; return n; },
  };
  const drawn = {};
  const nodes = () => [...box.childNodes].map((n) => n.textContent);
  const steps = [
    // items, what the box shows, how many nodes were built for the step
    [["a", "b", "c"], ["a", "b", "c"], 3],
    [["a", "b", "c"], ["a", "b", "c"], 0],
    [["a", "c"], ["a", "c"], 0],
    [["d", "a", "c"], ["d", "a", "c"], 1],
    [["c", "d", "a"], ["c", "d", "a"], 0],
    [["c", "d", "a*"], ["c", "d", "a*"], 1],
    [[], ["vacío"], 0],
    [["b"], ["b"], 1],
  ];
  for (const [labels, shows, builds] of steps) {
    const before = built;
    const keptNode = {};
    [...box.childNodes].forEach((n) => { keptNode[n.textContent.replace("*", "")] = n; });
    const items = labels.map((l) => ({ id: l.replace("*", ""), label: l }));
    assert.equal(w.kavelDrawKeyed(box, items, o, drawn), labels.length, labels.join());
    assert.deepEqual(nodes(), shows, labels.join());
    assert.equal(built - before, builds, labels.join());
    items.forEach((x, i) => {
      if (keptNode[x.id] && keptNode[x.id].textContent === x.label) assert.equal(box.childNodes[i], keptNode[x.id], `${x.label} kept its node`);
    });
  }
});
