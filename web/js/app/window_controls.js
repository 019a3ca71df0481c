/* KAVEL DORUN · tecla F11: pantalla completa de la ventana actual. */
(function () {
  "use strict";

  function browserToggle() {
    var doc = document;
    if (doc.fullscreenElement || doc.webkitFullscreenElement) {
      var exit = doc.exitFullscreen || doc.webkitExitFullscreen;
      return exit ? Promise.resolve(exit.call(doc)) : Promise.resolve();
    }
    var el = doc.documentElement;
    var enter = el.requestFullscreen || el.webkitRequestFullscreen;
    return enter ? Promise.resolve(enter.call(el)) : Promise.reject(new Error("pantalla completa no disponible"));
  }

  function viaIpc() {
    var ipc = window.require("electron").ipcRenderer;
    return Promise.resolve(ipc.invoke("kavel-toggle-fullscreen"));
  }

  function viaNative() {
    return window.KavelNative.invoke("kavel_toggle_fullscreen", {});
  }

  window.kavelToggleFullscreen = function () {
    var steps = [];
    if (typeof window.require === "function") steps.push(viaIpc);
    if (window.KavelNative && window.KavelNative.available) steps.push(viaNative);
    steps.push(browserToggle);
    var run = function (i) {
      var p;
      try {
        p = Promise.resolve(steps[i]());
      } catch (err) {
        p = Promise.reject(err);
      }
      return p.catch(function (err) {
        if (i + 1 < steps.length) return run(i + 1);
        console.warn("[KAVEL DORUN] No se pudo cambiar pantalla completa", err);
        return null;
      });
    };
    return run(0);
  };

  window.addEventListener(
    "keydown",
    function (ev) {
      if (ev.key !== "F11") return;
      ev.preventDefault();
      ev.stopImmediatePropagation();
      window.kavelToggleFullscreen();
    },
    true
  );

  function removeTools() {
    var tools = document.getElementById("kavel-app-tools");
    if (tools && tools.parentNode) tools.parentNode.removeChild(tools);
  }
  removeTools();
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", removeTools);
})();
