/* KAVEL DORUN · página de consentimiento legal. */
(function () {
  "use strict";

  var TEXT = {
    accept: "ACEPTAR Y CONTINUAR",
    registering: "REGISTRANDO ACEPTACIÓN...",
    noNative: "KAVEL Native Core no está disponible.",
    notRecorded: "No se pudo registrar la aceptación.",
    notSaved: "No se pudo guardar la aceptación.",
    // The stored consent could not be read (the database's own words follow).
    statusUnread: "No se pudo leer el consentimiento registrado: "
  };
  var NEXT_PAGE = "boot.html?legal=accepted";

  var boxes = ["legal-accept-terms", "legal-accept-privacy", "legal-accept-support"].map(function (id) {
    return document.getElementById(id);
  });
  var button = document.getElementById("legal-accept-btn");
  var errorLine = document.getElementById("legal-error");
  var frame = document.getElementById("legal-doc-frame");
  var tabs = Array.prototype.slice.call(document.querySelectorAll(".legal-tab"));
  var registering = false;

  function shellInvoke() {
    var shell = window.__KAVEL_SHELL__;
    return shell && shell.core && typeof shell.core.invoke === "function" ? shell.core.invoke.bind(shell.core) : null;
  }

  function allTicked() {
    return boxes.every(function (b) {
      return b && b.checked;
    });
  }

  function syncButton() {
    if (registering) return;
    button.disabled = !allTicked();
  }

  function errorText(err) {
    if (err === undefined || err === null) return "";
    if (typeof err === "string") return err.trim();
    if (err.message) return String(err.message).trim();
    return String(err).trim();
  }

  function showError(text) {
    errorLine.textContent = text;
  }

  function fail(err) {
    registering = false;
    showError(errorText(err) || TEXT.notSaved);
    button.textContent = TEXT.accept;
    syncButton();
  }

  function accept() {
    if (registering || !allTicked()) return;
    var invoke = shellInvoke();
    if (!invoke) {
      showError(TEXT.noNative);
      return;
    }
    registering = true;
    button.disabled = true;
    button.textContent = TEXT.registering;
    showError("");
    var call;
    try {
      call = Promise.resolve(invoke("kavel_accept_legal", {}));
    } catch (err) {
      call = Promise.reject(err);
    }
    call.then(function (status) {
      if (status && status.required === true) {
        fail(TEXT.notRecorded);
        return;
      }
      window.location.replace(NEXT_PAGE);
    }, fail);
  }

  function selectTab(tab) {
    tabs.forEach(function (t) {
      var active = t === tab;
      t.classList.toggle("is-active", active);
      t.setAttribute("aria-selected", active ? "true" : "false");
    });
    var doc = tab.getAttribute("data-doc");
    if (frame && doc) frame.setAttribute("src", doc);
  }

  // The public addresses of the documents, as text; a status that cannot be read is told.
  function showPublicLinks() {
    var invoke = shellInvoke();
    var host = document.getElementById("legal-public-links");
    if (!invoke || !host) return;
    Promise.resolve(invoke("kavel_legal_status", {})).then(
      function (status) {
        var urls = [status && status.termsUrl, status && status.privacyUrl, status && status.supportUrl].filter(function (u) {
          return typeof u === "string" && u.trim() !== "";
        });
        if (urls.length) host.textContent = ": " + urls.join(" · ");
      },
      function (err) {
        // The footer stays generic; the reason the consent could not be read is shown.
        if (!registering) showError(TEXT.statusUnread + (errorText(err) || TEXT.notSaved));
      }
    );
  }

  boxes.forEach(function (b) {
    if (b) b.addEventListener("change", syncButton);
  });
  tabs.forEach(function (t) {
    t.addEventListener("click", function () {
      selectTab(t);
    });
  });
  button.addEventListener("click", accept);
  syncButton();
  showPublicLinks();
})();
