/* KAVEL DORUN · botones de mantener presionado: una acción destructiva corre
 * sólo después de dos segundos de presión continua; un clic no hace nada. */
(function (global) {
  "use strict";

  var HOLD_MS = 2000;

  // Turns a button into a hold button; returns the button (null when missing).
  function make(button, action, label) {
    if (!button) return null;
    if (button.dataset.kavelHold === "1") return button;
    button.dataset.kavelHold = "1";
    button.classList.add("kavel-v15-hold");
    if (label) button.textContent = label;
    button.removeAttribute("onclick");
    button.onclick = null;
    var timer = null;
    var cancel = function () {
      if (timer !== null) global.clearTimeout(timer);
      timer = null;
      button.classList.remove("holding");
    };
    button.addEventListener("click", function (ev) {
      ev.preventDefault();
      ev.stopImmediatePropagation();
    }, true);
    button.addEventListener("pointerdown", function (ev) {
      if (button.disabled || (ev.button !== undefined && ev.button !== 0)) return;
      cancel();
      button.classList.add("holding");
      timer = global.setTimeout(function () {
        timer = null;
        button.classList.remove("holding");
        try { action(); } catch (err) { console.error("[KAVEL DORUN] Acción", err); }
      }, HOLD_MS);
    });
    ["pointerup", "pointerleave", "pointercancel"].forEach(function (type) {
      button.addEventListener(type, cancel);
    });
    return button;
  }

  global.KavelV15Hold = Object.freeze({ make: make, holdMs: HOLD_MS });
})(window);
