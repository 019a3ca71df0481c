/* KAVEL DORUN · arranque: consentimiento legal pendiente → legal.html, si no → lobby. */
(function () {
  "use strict";

  function go(url) {
    window.location.replace(url);
  }

  var shell = window.__KAVEL_SHELL__;
  if (!shell || !shell.core || typeof shell.core.invoke !== "function") {
    go("index.html");
    return;
  }

  window.KavelNative.invoke("kavel_legal_status", {}).then(
    function (status) {
      go(status && status.required === true ? "legal.html" : "index.html");
    },
    function (err) {
      console.error("[KAVEL DORUN] No se pudo leer el estado legal", err);
      go("legal.html");
    }
  );
})();
