/* KAVEL DORUN · aviso de guardado.
 * Cuando el guardado del combate o el archivo de un combate decidido falla, la página lo
 * muestra en una franja fija que queda hasta que un guardado vuelve a salir bien. También
 * muestra lo que el inicio tuvo que avisar (una base de datos dañada guardada aparte), que el
 * núcleo guarda hasta que el operador pulsa ENTENDIDO.
 * Va justo después del puente; en un navegador común (LAN) queda inerte. */
(function () {
  "use strict";

  var TEXT = {
    saveFailed: "No se pudo guardar el combate: ",
    archiveFailed: "No se pudo archivar el combate terminado: ",
    retrying: "Se reintenta cada segundo. No cierre KAVEL DORUN hasta que este aviso desaparezca.",
    // The data folder was deleted or moved: retrying cannot help, the operator must act.
    folderGone: "Se borró o se movió la carpeta de datos de KAVEL DORUN: desde ahora NADA queda guardado, y esto no se arregla solo. " +
      "Guardá ya un respaldo (EXPORTAR JSON en Historial y en Torneo), anotá el marcador del combate en curso y reiniciá KAVEL DORUN; después importá ese respaldo.",
    pendingOne: "1 escritura pendiente.",
    pendingMany: " escrituras pendientes.",
    noticeTitle: "AVISO DE INICIO",
    dismiss: "ENTENDIDO",
    statusFailed: "[KAVEL DORUN] No se pudo leer el estado del guardado",
    dismissFailed: "[KAVEL DORUN] No se pudo confirmar el aviso de inicio"
  };
  var EVENT = "kavel:persistence-status";
  var COMMAND = "kavel_persistence_status";
  var DISMISS = "kavel_dismiss_startup_notice";
  var NOTICE_SEEN_KEY = window.KAVEL_STORAGE_KEYS.startupNoticeSeen;
  // Visible even while the page itself is still hidden by the reveal gate, and above every
  // overlay of the pages (the highest stacking order there is).
  var STYLE =
    "#kavel-save-alert,#kavel-storage-alert,#kavel-startup-notice{position:fixed;left:0;right:0;z-index:2147483647;visibility:visible;" +
    "font:600 15px/1.35 system-ui,sans-serif;color:#fff;padding:10px 18px;box-shadow:0 4px 18px rgba(0,0,0,.45);}" +
    "#kavel-save-alert,#kavel-storage-alert{top:0;background:#b3001b;border-bottom:3px solid #ffd400;}" +
        "#kavel-startup-notice{bottom:0;background:#1f3b73;border-top:3px solid #ffd400;display:flex;gap:14px;align-items:center;}" +
    "#kavel-save-alert .ksa-note,#kavel-save-alert .ksa-pending,#kavel-storage-alert .ksa-note,#kavel-storage-alert .ksa-pending{font-weight:400;font-size:13px;opacity:.92;}" +
    "#kavel-startup-notice .ksn-text{flex:1;white-space:pre-line;}" +
    "#kavel-startup-notice button{font:700 13px system-ui,sans-serif;padding:6px 14px;cursor:pointer;}";

  // Local storage writes that failed (storage full): a banner at once, until each of those
  // keys is written again.
  var STORAGE_TEXT = {
    failed: "No se pudo guardar en este equipo: el almacenamiento local está lleno o no responde",
    lost: "Lo último que cargaste NO quedó guardado. Guardá un respaldo (EXPORTAR JSON) y liberá espacio eliminando torneos que ya no uses.",
    // When the page names what failed (the new athlete, the deletion): head + what + advice.
    notSaved: "NO quedó guardado: ",
    advice: ". Guardá un respaldo (EXPORTAR JSON) y liberá espacio eliminando torneos que ya no uses.",
    keys: "Sin guardar: "
  };
  var root = document.documentElement;
  var failedKeys = {};
  var failedWhat = null;
  var lastFailure = null;
  function showStorage(lastError) {
    var old = document.getElementById("kavel-storage-alert");
    var keys = Object.keys(failedKeys);
    if (!keys.length) {
      failedWhat = null;
      if (old) old.parentNode.removeChild(old);
      return;
    }
    ensureStyle();
    var banner = document.createElement("div");
    banner.id = "kavel-storage-alert";
    banner.setAttribute("role", "alert");
    var name = lastError && lastError.name ? " (" + lastError.name + ")" : "";
    banner.appendChild(line("ksa-text", STORAGE_TEXT.failed + name + "."));
    banner.appendChild(line("ksa-note", failedWhat ? STORAGE_TEXT.notSaved + failedWhat + STORAGE_TEXT.advice : STORAGE_TEXT.lost));
    banner.appendChild(line("ksa-pending", STORAGE_TEXT.keys + keys.sort().join(", ")));
    if (old) old.parentNode.replaceChild(banner, old);
    else root.appendChild(banner);
  }
  function tell() {
    try { window.dispatchEvent(new CustomEvent("kavel:storage-alert", { detail: { keys: Object.keys(failedKeys).sort() } })); } catch (_) { /* no listeners */ }
  }
  window.KavelStorageAlert = {
    failed: function (key, error) {
      failedKeys[String(key)] = true;
      lastFailure = error || null;
      showStorage(error);
      tell();
    },
    saved: function (key) {
      if (!failedKeys[String(key)]) return;
      delete failedKeys[String(key)];
      showStorage(null);
      tell();
    },
    // The page names what did not stay stored (shown while a write is still failing).
    notSaved: function (what) {
      failedWhat = what ? String(what) : null;
      if (Object.keys(failedKeys).length) showStorage(lastFailure);
    },
    failedKeys: function () { return Object.keys(failedKeys).sort(); },
    TEXT: STORAGE_TEXT
  };

  var native = window.KavelNative;
  if (!native || !native.available) return;

  var eventSeen = false;

  function ensureStyle() {
    if (document.getElementById("kavel-save-alert-style")) return;
    var style = document.createElement("style");
    style.id = "kavel-save-alert-style";
    style.textContent = STYLE;
    root.appendChild(style);
  }

  function line(cls, text) {
    var div = document.createElement("div");
    div.className = cls;
    div.textContent = text;
    return div;
  }

  function showStatus(status) {
    var old = document.getElementById("kavel-save-alert");
    if (!status || status.ok !== false) {
      if (old) old.parentNode.removeChild(old);
      return;
    }
    ensureStyle();
    var banner = document.createElement("div");
    banner.id = "kavel-save-alert";
    banner.setAttribute("role", "alert");
    var lead = status.what === "archive" ? TEXT.archiveFailed : TEXT.saveFailed;
    banner.appendChild(line("ksa-text", lead + String(status.error === undefined ? "" : status.error)));
    banner.appendChild(line("ksa-note", status.folderGone === true ? TEXT.folderGone : TEXT.retrying));
    var n = Number(status.pending);
    if (n > 0) banner.appendChild(line("ksa-pending", n === 1 ? TEXT.pendingOne : n + TEXT.pendingMany));
    if (old) old.parentNode.replaceChild(banner, old);
    else root.appendChild(banner);
  }

  function noticeSeen(text) {
    try {
      return window.sessionStorage.getItem(NOTICE_SEEN_KEY) === text;
    } catch (_) {
      return false;
    }
  }

  function showNotice(text) {
    if (typeof text !== "string" || !text || noticeSeen(text)) return;
    if (document.getElementById("kavel-startup-notice")) return;
    ensureStyle();
    var box = document.createElement("div");
    box.id = "kavel-startup-notice";
    box.setAttribute("role", "status");
    box.appendChild(line("ksn-title", TEXT.noticeTitle));
    box.appendChild(line("ksn-text", text));
    var ok = document.createElement("button");
    ok.type = "button";
    ok.textContent = TEXT.dismiss;
    ok.addEventListener("click", function () {
      // Kept by the backend until confirmed here, across restarts; this session also
      // remembers it in case the confirmation does not get through.
      try {
        window.sessionStorage.setItem(NOTICE_SEEN_KEY, text);
      } catch (_) {
        /* shown again on the next page */
      }
      native.invoke(DISMISS, {}).catch(function (err) {
        console.warn(TEXT.dismissFailed, err);
      });
      if (box.parentNode) box.parentNode.removeChild(box);
    });
    box.appendChild(ok);
    root.appendChild(box);
  }

  native
    .listen(EVENT, function (status) {
      eventSeen = true;
      showStatus(status);
    })
    .catch(function () {
      /* the status asked below still shows */
    });

  native.invoke(COMMAND, {}).then(
    function (record) {
      if (!record) return;
      // An event that arrived meanwhile is newer than this answer.
      if (!eventSeen) showStatus(record);
      showNotice(record.notice);
    },
    function (err) {
      console.warn(TEXT.statusFailed, err);
    }
  );
})();
