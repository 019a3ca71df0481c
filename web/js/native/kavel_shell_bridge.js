/* KAVEL DORUN · puente con el núcleo nativo.
 * Primer script de cada página: comandos, eventos del backend, estado de mandos
 * y la compuerta que oculta las páginas de operador hasta que su capa UX está lista.
 * En un navegador común (LAN) queda inerte. */
(function () {
  "use strict";

  var TEXT = {
    unavailable: "KAVEL Native Core no disponible",
    inputReadFailed: "[KAVEL Native] No se pudo leer Input Engine",
    channelNotMigrated: "Canal Electron no migrado: ",
    moduleUnavailable: function (name) {
      return 'El módulo "' + name + '" no está disponible en el shell de escritorio de KAVEL.';
    },
    defaultDeviceName: "Mando SDL3",
    defaultPrintTitle: "KAVEL DORUN",
    defaultExportName: "kavel_export.html"
  };

  var OPERATOR_PAGES = ["index.html", "setup.html", "torneo.html", "diagnostico.html", "combate.html"];
  var LEGAL_PAGES = ["legal.html", "legal/terminos.html", "legal/privacidad.html", "legal/soporte.html"];
  var REVEAL_LIMIT_MS = 6000;
  var TORNEO_BOOT_MS = 5000;
  var MIN_GAMEPAD_BUTTONS = 26;
  // The backend refuses longer texts in command arguments (names, clubs, reasons, records).
  var LIMITS = Object.freeze({ textChars: 200 });
  var CAP_DEPTH = 64;

  // SDL3 gamepad button → browser "standard" mapping index.
  var SDL_TO_STANDARD = { 0: 0, 1: 1, 2: 2, 3: 3, 4: 8, 5: 16, 6: 9, 7: 10, 8: 11, 9: 4, 10: 5, 11: 12, 12: 13, 13: 14, 14: 15 };

  function pagePath() {
    var p = "";
    try {
      p = String(window.location.pathname || "");
    } catch (_) {
      p = "";
    }
    p = p.replace(/^\/+/, "");
    try {
      p = decodeURIComponent(p);
    } catch (_) {
      /* keep as is */
    }
    if (p === "" || p.slice(-1) === "/") p += "index.html";
    return p;
  }

  function pageName(path) {
    var parts = path.split("/");
    return parts[parts.length - 1];
  }

  var PATH = pagePath();
  var PAGE = pageName(PATH);
  var IS_LEGAL = LEGAL_PAGES.indexOf(PATH) !== -1;
  var IS_OPERATOR = !IS_LEGAL && PATH.indexOf("/") === -1 && OPERATOR_PAGES.indexOf(PAGE) !== -1;
  var root = document.documentElement;

  // 1. Tournament page boot class.
  if (PATH === "torneo.html" && root) {
    root.classList.add("kavel-v17-torneo-booting");
    setTimeout(function () {
      root.classList.remove("kavel-v17-torneo-booting");
    }, TORNEO_BOOT_MS);
  }

  // 2. Native shell and KavelNative.
  var shell = window.__KAVEL_SHELL__;
  var hasShell = !!(shell && shell.core && typeof shell.core.invoke === "function");
  var cachedVersion = "";
  var cachedInputStatus = null;
  var unlisteners = [];

  function noop() {}

  function invoke(command, args) {
    if (!hasShell) return Promise.reject(new Error(TEXT.unavailable));
    var payload = args === undefined || args === null ? {} : args;
    try {
      return Promise.resolve(shell.core.invoke(command, payload));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  function listen(eventName, handler) {
    if (!hasShell || !shell.event || typeof shell.event.listen !== "function") return Promise.resolve(noop);
    return Promise.resolve(
      shell.event.listen(eventName, function (event) {
        handler(event ? event.payload : undefined, event);
      })
    ).then(function (unlisten) {
      if (typeof unlisten !== "function") return noop;
      var entry = { fn: unlisten };
      unlisteners.push(entry);
      return function () {
        var i = unlisteners.indexOf(entry);
        if (i !== -1) unlisteners.splice(i, 1);
        return unlisten();
      };
    });
  }

  function getAppVersion() {
    if (cachedVersion) return Promise.resolve(cachedVersion);
    if (!hasShell || !shell.app || typeof shell.app.getVersion !== "function") return Promise.resolve("");
    return Promise.resolve()
      .then(function () {
        return shell.app.getVersion();
      })
      .then(
        function (v) {
          var text = v === undefined || v === null ? "" : String(v).trim();
          if (text) cachedVersion = text;
          return text;
        },
        function () {
          return "";
        }
      );
  }

  function pad4(n) {
    var v = Math.max(0, Math.floor(Number(n) || 0));
    var s = String(v);
    while (s.length < 4) s = "0" + s;
    return s;
  }

  function browserButtonsFor(device) {
    var codes = Array.isArray(device.pressedCodes) ? device.pressedCodes : [];
    var out = [];
    for (var i = 0; i < codes.length; i++) {
      var code = Number(codes[i]);
      if (!isFinite(code)) continue;
      if (device.isGamepad) {
        if (Object.prototype.hasOwnProperty.call(SDL_TO_STANDARD, code)) out.push(SDL_TO_STANDARD[code]);
      } else if (code >= 0 && code <= 99 && Math.floor(code) === code) {
        out.push(code);
      }
    }
    return out;
  }

  function now() {
    try {
      return window.performance && typeof window.performance.now === "function" ? window.performance.now() : Date.now();
    } catch (_) {
      return Date.now();
    }
  }

  function toGamepad(device, position) {
    var pressed = browserButtonsFor(device);
    var highest = pressed.length ? Math.max.apply(null, pressed) : -1;
    var count = Math.max(MIN_GAMEPAD_BUTTONS, highest + 1);
    var buttons = [];
    for (var b = 0; b < count; b++) buttons.push({ pressed: false, touched: false, value: 0 });
    for (var p = 0; p < pressed.length; p++) buttons[pressed[p]] = { pressed: true, touched: true, value: 1 };
    var instance = Number(device.instanceId);
    return {
      id:
        (device.name || TEXT.defaultDeviceName) +
        " (Vendor: " + pad4(device.vendorId) + " Product: " + pad4(device.productId) + ")",
      index: device.instanceId !== undefined && device.instanceId !== null && isFinite(instance) ? instance : position,
      connected: device.connected !== false,
      mapping: device.isGamepad ? "standard" : "",
      timestamp: now(),
      axes: [],
      buttons: buttons,
      __kavelStableId: device.stableId,
      __kavelBackend: device.backend,
      __kavelPressedCodes: Array.isArray(device.pressedCodes) ? device.pressedCodes.slice() : []
    };
  }

  function getGamepadsCompat() {
    var devices = cachedInputStatus && Array.isArray(cachedInputStatus.devices) ? cachedInputStatus.devices : [];
    var list = [];
    for (var i = 0; i < devices.length; i++) {
      if (devices[i] && typeof devices[i] === "object") list.push(toGamepad(devices[i], i));
    }
    return list;
  }

  function refreshInputStatus() {
    if (!hasShell) return Promise.resolve(null);
    return invoke("kavel_input_status", {}).then(
      function (status) {
        cachedInputStatus = status === undefined ? null : status;
        return cachedInputStatus;
      },
      function (err) {
        console.warn(TEXT.inputReadFailed, err);
        return null;
      }
    );
  }

  // A text cut to LIMITS.textChars characters (code points, as the backend counts them).
  function capText(text) {
    var max = LIMITS.textChars;
    if (text.length <= max) return text;
    var head = Array.from(text.slice(0, max * 2));
    return head.length > max || text.length > max * 2 ? head.slice(0, max).join("") : text;
  }

  // Cuts every text of a value to the bound, objects and lists in place; returns the value.
  function capTexts(value, depth) {
    if (typeof value === "string") return capText(value);
    var level = depth || 0;
    if (!value || typeof value !== "object" || level > CAP_DEPTH) return value;
    Object.keys(value).forEach(function (key) {
      var v = value[key];
      if (typeof v === "string") {
        if (v.length > LIMITS.textChars) value[key] = capText(v);
      } else if (v && typeof v === "object") {
        capTexts(v, level + 1);
      }
    });
    return value;
  }

  var KavelNative = {
    limits: LIMITS,
    capTexts: function (value) {
      return capTexts(value, 0);
    },
    invoke: invoke,
    listen: listen,
    getAppVersion: getAppVersion,
    getGamepadsCompat: getGamepadsCompat,
    refreshInputStatus: refreshInputStatus,
    openWindow: function (label, url, fullscreen) {
      return invoke("kavel_open_window", { label: label, url: url, fullscreen: fullscreen === true });
    },
    closeCurrentWindow: function () {
      return invoke("kavel_close_current_window", {});
    },
    closeWindow: function (label) {
      return invoke("kavel_close_window", { label: label });
    },
    serverInfo: function () {
      return invoke("kavel_server_info", {});
    }
  };
  Object.defineProperty(KavelNative, "available", { value: hasShell, enumerable: true });
  Object.defineProperty(KavelNative, "appVersion", {
    enumerable: true,
    get: function () {
      return cachedVersion;
    }
  });
  Object.defineProperty(KavelNative, "inputStatus", {
    enumerable: true,
    get: function () {
      return cachedInputStatus;
    }
  });
  window.KavelNative = KavelNative;

  // 3. Reveal gate of the operator pages.
  if (hasShell && IS_OPERATOR && root) {
    var revealed = false;
    var reveal = function () {
      if (revealed) return;
      revealed = true;
      root.style.visibility = "";
      window.removeEventListener("kavel:ux-ready", reveal);
    };
    root.style.visibility = "hidden";
    if (root.dataset && root.dataset.kavelUxReady === "1") {
      reveal();
    } else {
      window.addEventListener("kavel:ux-ready", reveal);
      setTimeout(reveal, REVEAL_LIMIT_MS);
    }
  }

  function dispatch(name, detail, withDetail) {
    var ev;
    try {
      ev = withDetail ? new CustomEvent(name, { detail: detail }) : new Event(name);
    } catch (_) {
      ev = document.createEvent("CustomEvent");
      ev.initCustomEvent(name, false, false, withDetail ? detail : null);
    }
    window.dispatchEvent(ev);
  }

  // 4. Input status and re-sent backend events.
  if (hasShell && !IS_LEGAL) {
    refreshInputStatus();
    var subscribe = function (name, fn) {
      listen(name, fn).catch(function (err) {
        console.warn("[KAVEL Native] No se pudo escuchar " + name, err);
      });
    };
    subscribe("kavel:input-status", function (payload) {
      cachedInputStatus = payload === undefined ? null : payload;
      dispatch("kavel:native-input-status", payload, true);
      dispatch("kavel:gamepads", null, false);
    });
    subscribe("kavel:input-error", function (payload) {
      dispatch("kavel:native-input-error", payload, true);
    });
    subscribe("kavel:network-error", function (payload) {
      dispatch("kavel:native-network-error", payload, true);
    });
  }

  // 5. IPC compatibility object for page code of the earlier desktop shell.
  function printGeneratedHtml(first) {
    var opts = first || {};
    var html = opts.html === undefined || opts.html === null ? "" : String(opts.html);
    var title = opts.title === undefined || opts.title === null || opts.title === "" ? TEXT.defaultPrintTitle : String(opts.title);
    try {
      var popup = window.open("", "KAVEL_PRINT_" + Date.now(), "width=1200,height=800");
      if (!popup) return { ok: false, error: "popup_blocked" };
      var doc = html.replace(/<title\b[^>]*>[\s\S]*?<\/title>/i, function (tag) {
        var open = tag.match(/^<title\b[^>]*>/i)[0];
        return open + window.kavelEscapeHtml(title) + "</title>";
      });
      popup.document.open();
      popup.document.write(doc);
      popup.document.close();
      setTimeout(function () {
        try {
          popup.focus();
          popup.print();
        } catch (_) {
          /* printing is best effort */
        }
      }, 350);
      return { ok: true };
    } catch (err) {
      return { ok: false, error: err && err.message ? err.message : String(err) };
    }
  }

  function openTournamentMatch(first) {
    try {
      window.localStorage.setItem(window.KAVEL_STORAGE_KEYS.matchActual, JSON.stringify(first || {}));
    } catch (_) {
      /* ignored */
    }
    try {
      window.sessionStorage.setItem(window.KAVEL_STORAGE_KEYS.modoSetup, "llave");
    } catch (_) {
      /* ignored */
    }
    if (typeof window.kavelNavigate === "function") window.kavelNavigate("setup.html");
    else window.location.href = "setup.html";
    return { ok: true };
  }

  var ipcRenderer = {
    invoke: function (channel, first) {
      switch (channel) {
        case "kavel-toggle-fullscreen":
          return invoke("kavel_toggle_fullscreen", {});
        case "kavel-get-window-mode":
          return invoke("kavel_get_window_mode", {});
        case "kavel-server-info":
          return invoke("kavel_server_info", {});
        case "kavel-save-generated-file":
          return invoke("kavel_save_generated_file", {
            fileName: (first && first.fileName) || TEXT.defaultExportName,
            content: (first && first.content) || ""
          });
        case "kavel-print-generated-html":
          return Promise.resolve(printGeneratedHtml(first));
        case "kavel-open-tournament-match":
          return Promise.resolve(openTournamentMatch(first));
        default:
          return Promise.reject(new Error(TEXT.channelNotMigrated + channel));
      }
    },
    send: function (channel) {
      if (channel === "salir-app") {
        var closed = false;
        try {
          if (shell.window && typeof shell.window.getCurrent === "function") {
            var current = shell.window.getCurrent();
            if (current && typeof current.close === "function") {
              closed = true;
              Promise.resolve(current.close()).catch(function () {
                window.close();
              });
            }
          }
        } catch (_) {
          closed = false;
        }
        if (!closed) window.close();
        return;
      }
      if (channel === "kavel-combat-active-state") return;
      console.debug("[KAVEL Native] Canal ignorado: " + channel);
    }
  };

  if (hasShell && typeof window.require !== "function") {
    window.require = function (name) {
      if (name === "electron") return { ipcRenderer: ipcRenderer };
      throw new Error(TEXT.moduleUnavailable(name));
    };
  }

  // 6. Release backend subscriptions before the page goes away.
  window.addEventListener("beforeunload", function () {
    var list = unlisteners.splice(0, unlisteners.length);
    for (var i = 0; i < list.length; i++) {
      try {
        var r = list[i].fn();
        if (r && typeof r.catch === "function") r.catch(noop);
      } catch (_) {
        /* ignored */
      }
    }
  });
})();
