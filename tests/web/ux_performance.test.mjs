import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, loadScripts, BroadcastHub, settle, plain } from "./lib/page_loader.mjs";

const PERF = "js/core/performance_mode_v39.js";
const KEYS = "js/core/kavel_storage_keys.js";
const POLISH = "js/core/kavel_ui_polish_v248.js";

// A page with a given hardware reading (navigator and screen faked before any script).
function hardware({ cores = 0, memory = 0, width = 1920, height = 1080, reduced = false } = {}) {
  return (w) => {
    Object.defineProperty(w.navigator, "hardwareConcurrency", { value: cores, configurable: true });
    Object.defineProperty(w.navigator, "deviceMemory", { value: memory, configurable: true });
    Object.defineProperty(w, "screen", { value: { width, height }, configurable: true });
    w.matchMedia = (q) => ({ matches: reduced && q.includes("reduced-motion"), addListener() {}, removeListener() {} });
  };
}

test("hardware score, reasons and the auto resolution", async (t) => {
  const cases = [
    { name: "4 cores, 8 GB", hw: { cores: 4, memory: 8 }, score: 4, reasons: ["4 hilos CPU"], resolved: "performance" },
    { name: "8 cores, 16 GB", hw: { cores: 8, memory: 16 }, score: 0, reasons: [], resolved: "normal" },
    { name: "2 cores, 4 GB", hw: { cores: 2, memory: 4 }, score: 9, reasons: ["4 GB RAM estimada", "2 hilos CPU"], resolved: "performance" },
    { name: "6 cores, 6 GB", hw: { cores: 6, memory: 6 }, score: 3, reasons: ["6 GB RAM estimada"], resolved: "performance" },
    { name: "nothing reported, small screen, reduced motion", hw: { width: 1366, height: 768, reduced: true }, score: 2, reasons: ["1366×768", "movimiento reducido del sistema"], resolved: "normal" },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await loadScripts([KEYS, PERF], { beforeScripts: hardware(c.hw) });
      const s = page.window.KavelPerformance.getState();
      assert.equal(s.hardware.score, c.score);
      assert.deepEqual(plain(s.hardware.reasons), c.reasons);
      assert.equal(s.hardware.lowEnd, c.score >= 3);
      assert.equal(s.preference, "auto");
      assert.equal(s.resolved, c.resolved);
      assert.equal(page.window.localStorage.getItem("kavel_performance_resolved_v39"), c.resolved);
      assert.equal(page.document.documentElement.dataset.kavelPerformanceResolved, c.resolved);
      assert.equal(page.document.body.classList.contains("kavel-performance-mode"), c.resolved === "performance");
    });
  }
});

test("pollInterval, the indicator and the device summary by preference", async () => {
  const page = await loadScripts([KEYS, PERF], { beforeScripts: hardware({ cores: 8, memory: 16 }) });
  const P = page.window.KavelPerformance;
  assert.ok(Object.isFrozen(P));
  assert.equal(P.pollInterval(1200), 1200);
  assert.equal(P.pollInterval(100), 250);
  assert.equal(page.$("#kavel-performance-indicator-v39"), null);
  assert.equal(P.deviceSummary(), "8 hilos CPU · 16 GB RAM estimada · 1920×1080 · Automático eligió NORMAL.");
  const events = [];
  page.window.addEventListener("kavel:performance-changed", (e) => events.push(e.detail.resolved));
  P.setPreference("performance");
  assert.equal(P.pollInterval(1200), 1800);
  assert.equal(page.text("#kavel-performance-indicator-v39"), "⚡ MODO RENDIMIENTO");
  assert.equal(P.deviceSummary(), "8 hilos CPU · 16 GB RAM estimada · 1920×1080 · Selección manual: RENDIMIENTO.");
  P.setPreference("bogus");
  assert.equal(page.window.localStorage.getItem("kavel_performance_mode_v39"), "auto");
  assert.deepEqual(events, ["performance", "normal"]);
  const none = await loadScripts([KEYS, PERF], { beforeScripts: hardware({ width: 0, height: 0 }), local: { kavel_performance_mode_v39: "performance" } });
  Object.defineProperty(none.window, "innerWidth", { value: 0 });
  assert.equal(none.text("#kavel-performance-indicator-v39"), "⚡ MODO RENDIMIENTO");
});

test("a preference set on the lobby reaches the history page but not an open combat page", async () => {
  const hub = new BroadcastHub();
  const opts = { broadcastHub: hub, beforeScripts: hardware({ cores: 8, memory: 16 }) };
  const lobby = await loadScripts([KEYS, PERF], { ...opts, pagePath: "index.html" });
  const history = await loadScripts([KEYS, PERF], { ...opts, pagePath: "historial.html" });
  const combat = await loadScripts([KEYS, PERF], { ...opts, pagePath: "combate.html" });
  lobby.window.KavelPerformance.setPreference("performance");
  await settle();
  const resolved = (p) => p.document.documentElement.dataset.kavelPerformanceResolved;
  assert.equal(resolved(lobby), "performance");
  assert.equal(resolved(history), "performance");
  assert.equal(resolved(combat), "normal");
  assert.deepEqual(hub.sent("kavel-performance-v39").map((m) => [m.preference, m.source]), [["performance", "index.html"]], "the history page does not re-broadcast");
  combat.window.KavelPerformance.setPreference("normal");
  await settle();
  assert.equal(hub.sent("kavel-performance-v39").length, 1, "the combat page never posts");
  // a storage change from another window applies too
  history.window.dispatchEvent(new history.window.StorageEvent("storage", { key: "kavel_performance_mode_v39", newValue: "normal" }));
  assert.equal(resolved(history), "normal");
});

test("belt keys and category cleaning", async () => {
  const page = await loadScripts([POLISH]);
  const { beltKey, fitNameSize } = page.window.KavelUiPolish;
  const belts = [
    ["", "todos"], ["Todos los cinturones", "todos"], ["Libre", "todos"], ["Exhibición / Libre", "exhibicion"],
    ["Blanco", "blanco"], ["Amarillo", "amarillo"], ["Verde / Azul", "verde"], ["  Azul", "azul"], ["Rojo", "rojo"],
    ["Negro (Danes)", "negro"], ["Naranja", "todos"],
  ];
  for (const [v, k] of belts) assert.equal(beltKey(v), k, v);
  const clean = page.window.kavelCleanDisplayCategory;
  const labels = [
    ["LOCAL INFANTIL | JUNIOR M", "INFANTIL | JUVENIL M"],
    ["local / CADETE F -44", "CADETE F -44"],
    ["SENIOR M -58 / LOCAL", "SENIOR M -58"],
    ["junior f   -49|LOCALES", "JUVENIL f -49 | LOCALES"],
    ["| SENIOR  M |", "SENIOR M"],
    ["JUNIORS M", "JUNIORS M"],
  ];
  for (const [a, b] of labels) assert.equal(clean(a), b, a);
  // name fitting: shrink from the design size down to the page's minimum, then 2 more
  const always = () => true;
  assert.equal(fitNameSize(52, always, true), 32);
  assert.equal(fitNameSize(52, always, false), 30);
  assert.equal(fitNameSize(60, (px) => px > 57, false), 56);
  assert.equal(fitNameSize(52, (px) => px > 40, false), 40);
  assert.equal(fitNameSize(52, () => false, false), 52);
});

test("the belt chooser keeps the hidden select's value and closes on a click outside", async () => {
  const page = await loadPage("setup.html", { clock: true });
  const select = page.$("#cfg-cinturon-combate");
  const wrap = select.previousElementSibling;
  assert.ok(select.hidden);
  assert.equal(wrap.getAttribute("data-belt"), "negro");
  assert.equal(wrap.querySelector(".kavel-chooser-title").textContent, "CINTURÓN");
  const button = wrap.querySelector(".kavel-chooser-button");
  button.click();
  const list = wrap.querySelector(".kavel-chooser-list");
  assert.equal(list.hidden, false);
  const changes = [];
  select.addEventListener("change", () => changes.push(select.value));
  const verde = [...list.querySelectorAll("button")].find((b) => b.textContent === "Verde");
  verde.click();
  assert.deepEqual(changes, ["Verde"]);
  assert.equal(list.hidden, true);
  assert.equal(wrap.getAttribute("data-belt"), "verde");
  // the page changes the select itself: the 700 ms pass redraws the chooser
  select.value = "Rojo";
  await page.tick(700);
  assert.equal(wrap.getAttribute("data-belt"), "rojo");
  button.click();
  page.document.body.click();
  assert.equal(list.hidden, true);
  assert.deepEqual(page.errors, []);
});

test("the combat page cleans the category label it is given", async () => {
  const page = await loadPage("combate.html", { clock: true });
  const el = page.$("#categoria-display");
  el.textContent = "LOCAL INFANTIL | JUNIOR M";
  await settle();
  assert.equal(el.textContent, "INFANTIL | JUVENIL M");
});
