/* KAVEL DORUN · quién controla la mesa: los jueces o sólo el operador.
 * El interruptor del modo donde el operador prepara a los jueces (la página de
 * mandos y la sección de jueces del setup). El modo guardado es el mismo que lee
 * la pantalla de combate y el chequeo del evento. */
(function (global) {
  "use strict";

  var doc = global.document;
  var MODE_KEY = KAVEL_STORAGE_KEYS.combatControlModeV14;
  var TEXT = {
    title: "CONTROL DE LA MESA",
    judges: "🎮 CON JUECES",
    manual: "🖱 SOLO OPERADOR",
    nowJudges: "Modo actual: con jueces (J1 / J2).",
    nowManual: "Modo actual: sólo operador, sin jueces externos.",
    saveFailed: "No se pudo guardar el modo de control.",
    refused: "El programa no aplicó el modo: "
  };

  function read() {
    var v = null;
    try { v = JSON.parse(global.localStorage.getItem(MODE_KEY)); } catch (_) { v = null; }
    return v === "manual" ? "manual" : "judges";
  }

  // Stores the mode and hands it to the program; answers {ok, mode, error}.
  function set(mode) {
    var m = mode === "manual" ? "manual" : "judges";
    var stored = false;
    try { global.localStorage.setItem(MODE_KEY, JSON.stringify(m)); stored = read() === m; } catch (_) { stored = false; }
    if (!stored) return Promise.resolve({ ok: false, mode: read(), error: TEXT.saveFailed });
    var N = global.KavelNative;
    var sent = N && N.available ? N.invoke("kavel_set_manual_operator_mode", { enabled: m === "manual" }) : Promise.resolve(null);
    return Promise.resolve(sent).then(function () {
      global.dispatchEvent(new global.CustomEvent("kavel:control-mode", { detail: { mode: m } }));
      return { ok: true, mode: m, error: null };
    }, function (e) {
      return { ok: false, mode: m, error: TEXT.refused + String(e && e.message ? e.message : e) };
    });
  }

  var mounted = [];

  function draw(view, mode, error) {
    view.buttons.forEach(function (b) {
      var on = b.getAttribute("data-kavel-mode") === mode;
      b.classList.toggle("activo", on);
      b.setAttribute("aria-pressed", on ? "true" : "false");
    });
    view.status.textContent = error || (mode === "manual" ? TEXT.nowManual : TEXT.nowJudges);
    view.status.setAttribute("data-state", error ? "error" : "ok");
  }

  function redrawAll(error) {
    var mode = read();
    mounted.forEach(function (v) { draw(v, mode, error); });
  }

  // Draws the switch inside host (once per host).
  function mount(host) {
    if (!host || host.getAttribute("data-kavel-mounted") === "1") return;
    host.setAttribute("data-kavel-mounted", "1");
    host.classList.add("kavel-control-mode");
    var title = doc.createElement("span");
    title.className = "kavel-control-mode-title";
    title.hidden = host.getAttribute("data-kavel-control-mode") === "compact";
    title.textContent = TEXT.title;
    var row = doc.createElement("div");
    row.className = "kavel-control-mode-row";
    row.setAttribute("role", "group");
    row.setAttribute("aria-label", TEXT.title);
    var view = { buttons: [], status: doc.createElement("span") };
    [["judges", TEXT.judges], ["manual", TEXT.manual]].forEach(function (o) {
      var b = doc.createElement("button");
      b.type = "button";
      b.className = "kavel-control-mode-btn";
      b.setAttribute("data-kavel-mode", o[0]);
      b.textContent = o[1];
      b.addEventListener("click", function () {
        set(o[0]).then(function (r) { redrawAll(r.ok ? null : r.error); });
      });
      row.appendChild(b);
      view.buttons.push(b);
    });
    view.status.className = "kavel-control-mode-status";
    view.status.setAttribute("role", "status");
    host.appendChild(title);
    host.appendChild(row);
    host.appendChild(view.status);
    mounted.push(view);
    draw(view, read(), null);
  }

  function mountAll() {
    Array.prototype.forEach.call(doc.querySelectorAll("[data-kavel-control-mode]"), mount);
  }

  global.addEventListener("storage", function (ev) { if (ev.key === MODE_KEY) redrawAll(null); });
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", mountAll);
  else mountAll();

  global.KavelControlMode = { read: read, set: set, mount: mount, TEXT: TEXT };
})(window);
