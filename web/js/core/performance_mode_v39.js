/* KAVEL DORUN · modo rendimiento.
 * Decide entre la interfaz completa y la liviana (preferencia del operador y
 * puntaje del equipo), mantiene todas las ventanas en la misma elección y
 * permite que el sondeo vaya más lento en modo rendimiento. */
(function (global) {
  "use strict";

  var doc = global.document;
  var KEY_PREFERENCE = global.KAVEL_STORAGE_KEYS.performanceModeV39;
  var KEY_RESOLVED = global.KAVEL_STORAGE_KEYS.performanceResolvedV39;
  var CHANNEL = "kavel-performance-v39";
  var INDICATOR_ID = "kavel-performance-indicator-v39";
  var PREFERENCES = ["normal", "performance", "auto"];

  var TEXT = {
    ram: " GB RAM estimada",
    cores: " hilos CPU",
    reducedMotion: "movimiento reducido del sistema",
    unknownHardware: "Hardware no informado por WebView",
    autoChose: "Automático eligió ",
    manual: "Selección manual: ",
    performance: "RENDIMIENTO",
    normal: "NORMAL",
    indicatorAuto: "⚡ RENDIMIENTO · AUTO",
    indicatorManual: "⚡ MODO RENDIMIENTO",
    indicatorTitle: "KAVEL está usando la interfaz optimizada para equipos de bajo rendimiento."
  };

  function pageName() {
    var p = "";
    try { p = String(global.location.pathname || ""); } catch (_) { p = ""; }
    var parts = p.split("/");
    return parts[parts.length - 1] || "index.html";
  }

  var PAGE = pageName();
  var IS_COMBAT = PAGE === "combate.html";

  function normalizePreference(value) {
    var v = String(value === undefined || value === null ? "" : value).trim().toLowerCase();
    return PREFERENCES.indexOf(v) === -1 ? "auto" : v;
  }

  function readLocal(key) {
    try { return global.localStorage.getItem(key); } catch (_) { return null; }
  }

  function writeLocal(key, value) {
    try { global.localStorage.setItem(key, value); } catch (_) { /* private mode */ }
  }

  function positive(n) {
    var v = Number(n);
    return isFinite(v) && v > 0 ? v : 0;
  }

  function detectHardware() {
    var nav = global.navigator || {};
    var scr = global.screen || {};
    var width = positive(scr.width) || positive(global.innerWidth);
    var height = positive(scr.height) || positive(global.innerHeight);
    var reduced = false;
    try {
      reduced = !!(global.matchMedia && global.matchMedia("(prefers-reduced-motion: reduce)").matches);
    } catch (_) { reduced = false; }
    return scoreHardware({
      cores: positive(nav.hardwareConcurrency),
      memory: positive(nav.deviceMemory),
      width: width,
      height: height,
      reducedMotion: reduced
    });
  }

  // Adds score, lowEnd and reasons to a reading of cores, memory, screen and motion.
  function scoreHardware(hw) {
    var score = 0;
    var reasons = [];
    if (hw.memory > 0 && hw.memory <= 8) {
      score += hw.memory <= 4 ? 4 : hw.memory <= 6 ? 2 : 1;
      if (hw.memory <= 6) reasons.push(hw.memory + TEXT.ram);
    }
    if (hw.cores > 0 && hw.cores <= 6) {
      score += hw.cores <= 2 ? 5 : hw.cores <= 4 ? 3 : 1;
      if (hw.cores <= 4) reasons.push(hw.cores + TEXT.cores);
    }
    if (hw.width > 0 && hw.height > 0 && hw.width <= 1366 && hw.height <= 768) {
      score += 1;
      reasons.push(hw.width + "×" + hw.height);
    }
    if (hw.reducedMotion) {
      score += 1;
      reasons.push(TEXT.reducedMotion);
    }
    return {
      cores: hw.cores,
      memory: hw.memory,
      width: hw.width,
      height: hw.height,
      reducedMotion: !!hw.reducedMotion,
      score: score,
      lowEnd: score >= 3,
      reasons: reasons
    };
  }

  function resolve(preference, hardware) {
    if (preference === "auto") return hardware.lowEnd ? "performance" : "normal";
    return preference;
  }

  function getState() {
    var preference = normalizePreference(readLocal(KEY_PREFERENCE));
    var hardware = detectHardware();
    return { preference: preference, resolved: resolve(preference, hardware), hardware: hardware };
  }

  function markElement(el, resolved) {
    if (!el || !el.classList) return;
    el.classList.toggle("kavel-performance-mode", resolved === "performance");
    el.classList.toggle("kavel-normal-mode", resolved !== "performance");
  }

  function showIndicator(state) {
    if (!doc.body) return;
    var el = doc.getElementById(INDICATOR_ID);
    if (state.resolved !== "performance") {
      if (el) el.remove();
      return;
    }
    if (!el) {
      el = doc.createElement("div");
      el.id = INDICATOR_ID;
      el.setAttribute("role", "status");
      doc.body.appendChild(el);
    }
    el.textContent = state.preference === "auto" ? TEXT.indicatorAuto : TEXT.indicatorManual;
    el.title = TEXT.indicatorTitle;
  }

  function whenBody(fn) {
    if (doc.body) fn();
    else doc.addEventListener("DOMContentLoaded", fn, { once: true });
  }

  var channel = null;
  try {
    if (typeof global.BroadcastChannel === "function") channel = new global.BroadcastChannel(CHANNEL);
  } catch (_) { channel = null; }

  function apply(preference, options) {
    var opts = options || {};
    var hardware = detectHardware();
    var pref = normalizePreference(preference);
    var state = { preference: pref, resolved: resolve(pref, hardware), hardware: hardware };
    var root = doc.documentElement;
    markElement(root, state.resolved);
    if (root && root.dataset) {
      root.dataset.kavelPerformancePreference = state.preference;
      root.dataset.kavelPerformanceResolved = state.resolved;
    }
    whenBody(function () {
      markElement(doc.body, state.resolved);
      if (!opts.marksOnly) showIndicator(state);
    });
    writeLocal(KEY_RESOLVED, state.resolved);
    try {
      global.dispatchEvent(new global.CustomEvent("kavel:performance-changed", { detail: state }));
    } catch (_) { /* old engines */ }
    if (opts.broadcast && !IS_COMBAT && channel) {
      try { channel.postMessage({ preference: state.preference, source: PAGE, at: Date.now() }); } catch (_) { /* closed */ }
    }
    return state;
  }

  function setPreference(preference) {
    var pref = normalizePreference(preference);
    writeLocal(KEY_PREFERENCE, pref);
    return apply(pref, { broadcast: true });
  }

  function deviceSummary(state) {
    var s = state || getState();
    var hw = s.hardware || {};
    var parts = [];
    if (hw.cores > 0) parts.push(hw.cores + TEXT.cores);
    if (hw.memory > 0) parts.push(hw.memory + TEXT.ram);
    if (hw.width > 0 && hw.height > 0) parts.push(hw.width + "×" + hw.height);
    var text = parts.length ? parts.join(" · ") : TEXT.unknownHardware;
    var mode = s.resolved === "performance" ? TEXT.performance : TEXT.normal;
    return text + " · " + (s.preference === "auto" ? TEXT.autoChose : TEXT.manual) + mode + ".";
  }

  function pollInterval(baseMs) {
    var given = Number(baseMs);
    var base = Math.max(250, isFinite(given) && baseMs !== null && baseMs !== undefined ? given : 1200);
    var root = doc.documentElement;
    var perf = root && root.classList ? root.classList.contains("kavel-performance-mode") : readLocal(KEY_RESOLVED) === "performance";
    return perf ? Math.round(base * 1.5) : base;
  }

  global.KavelPerformance = Object.freeze({
    version: "FIX39",
    getState: getState,
    setPreference: setPreference,
    deviceSummary: deviceSummary,
    pollInterval: pollInterval,
    detectHardware: detectHardware,
    scoreHardware: scoreHardware
  });

  // Marks at once, before the page is drawn; the indicator once the body exists.
  apply(readLocal(KEY_PREFERENCE), { marksOnly: true });
  whenBody(function () { showIndicator(getState()); });

  // The combat page keeps the look it loaded with while a fight is open.
  if (!IS_COMBAT) {
    if (channel) {
      channel.onmessage = function (ev) {
        var data = ev && ev.data;
        if (!data || typeof data !== "object") return;
        var pref = normalizePreference(data.preference);
        writeLocal(KEY_PREFERENCE, pref);
        apply(pref, {});
      };
    }
    global.addEventListener("storage", function (ev) {
      if (ev && ev.key === KEY_PREFERENCE) apply(ev.newValue, {});
    });
  }
})(window);
