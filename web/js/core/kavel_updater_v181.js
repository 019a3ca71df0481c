/* KAVEL DORUN · actualizaciones: comprobación al abrir el lobby, aviso con las novedades,
 * instalación con progreso y el bloque de ajustes. Los textos del servicio se dibujan como texto. */
(function () {
  "use strict";
  if (window.KavelUpdater) return;

  var AUTO_KEY = KAVEL_STORAGE_KEYS.autoUpdatesEnabledV181;
  var SESSION_KEY = KAVEL_STORAGE_KEYS.updateCheckedV181;
  var BOOT_DELAY_MS = 3500;
  var TEXT = {
    title: "ACTUALIZACIONES",
    upToDate: function (v) { return "KAVEL DORUN " + v + " está actualizado."; },
    checkFailed: "No se pudo comprobar si hay actualizaciones. Revisá la conexión a Internet e intentá nuevamente.",
    kicker: "KAVEL SYSTEM UPDATE",
    heading: "ACTUALIZACIÓN DISPONIBLE",
    product: "KAVEL DORUN ",
    installed: "Versión instalada: ",
    defaultNotes: "Mejoras de estabilidad, seguridad y funciones de KAVEL DORUN.",
    later: "MÁS TARDE",
    installNow: "ACTUALIZAR AHORA",
    installing: "ACTUALIZANDO…",
    afterMatch: "ACTUALIZAR AL TERMINAR",
    retry: "REINTENTAR",
    stop: "DETENER DESCARGA",
    stopping: "DETENIENDO…",
    stopped: "Descarga detenida. KAVEL no modificó la instalación actual.",
    smallPrint: "La actualización se verifica criptográficamente antes de instalarse. KAVEL se cerrará y volverá a abrir actualizado.",
    waitingTitle: "ACTUALIZACIÓN EN ESPERA",
    waiting: "La actualización está lista, pero KAVEL no la instalará durante un combate o período activo. Finalizá la actividad y volvé a tocar Actualizar.",
    errorTitle: "ERROR DE ACTUALIZACIÓN",
    error: "No se pudo completar la actualización. KAVEL no modificó la instalación actual.",
    preparing: "Preparando actualización…",
    downloadDone: "Descarga completa. Instalando actualización…",
    done: "Actualización instalada.",
    downloading: "Descargando actualización…",
    checkButton: "BUSCAR ACTUALIZACIONES",
    checkingButton: "BUSCANDO…",
    auto: "AUTO",
    checking: "Buscando actualizaciones…",
    available: function (v) { return "Disponible: KAVEL DORUN " + v; },
    current: function (v) { return "Versión " + v + " · actualizado"; },
    autoOn: "Comprobación automática activada.",
    autoOff: "Comprobación automática desactivada."
  };
  // An installation refused because a match is live.
  var MATCH_REFUSAL = /combate|período activo|actividad/i;
  // A check that got no answer (the backend's network and time-out reasons): the connection
  // is the operator's to look at; any other reason is shown as it came.
  var CONNECTION_FAULT = /error de red|tiempo de espera/i;

  var state = { checking: false, installing: false, stopping: false, last: null, progress: null };
  var modal = null;
  var settingsViews = [];

  function errorText(err) { return String(err && err.message ? err.message : err || ""); }

  function backend() {
    var n = window.KavelNative;
    return n && n.available && typeof n.invoke === "function" ? n : null;
  }

  function autoEnabled() {
    try {
      return window.localStorage.getItem(AUTO_KEY) !== "0";
    } catch (_) {
      return true;
    }
  }

  function setAutoEnabled(on) {
    try {
      window.localStorage.setItem(AUTO_KEY, on ? "1" : "0");
    } catch (_) { /* storage off: the setting stays as it was */ }
    announce();
  }

  function announce() {
    var detail = { checking: state.checking, installing: state.installing, last: state.last, progress: state.progress, autoEnabled: autoEnabled() };
    window.dispatchEvent(new window.CustomEvent("kavel:update-state", { detail: detail }));
  }

  function dialog(message, title) {
    if (window.KavelDialog && typeof window.KavelDialog.alert === "function") return window.KavelDialog.alert(message, { title: title });
    window.alert(message);
    return Promise.resolve();
  }

  function progressText(p) {
    if (!p) return TEXT.preparing;
    if (p.stage === "installing") return TEXT.downloadDone;
    if (p.stage === "installed") return TEXT.done;
    return typeof p.percent === "number" ? TEXT.downloading + " " + p.percent + "%" : TEXT.downloading;
  }

  function progressWidth(p) {
    var n = p && typeof p.percent === "number" ? p.percent : 0;
    return Math.max(0, Math.min(100, n));
  }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function showProgress(p) {
    state.progress = p;
    if (modal) {
      modal.progress.hidden = false;
      modal.bar.style.width = progressWidth(p) + "%";
      modal.progressText.textContent = progressText(p);
      // Once downloaded, the package is verified and installed: nothing left to stop.
      if (p && (p.stage === "installing" || p.stage === "installed")) modal.stop.hidden = true;
    }
    announce();
  }

  // The operator's stop of a running download; the installation then ends by itself.
  function stop() {
    var native = backend();
    if (!native || !state.installing || state.stopping) return Promise.resolve();
    state.stopping = true;
    if (modal) {
      modal.stop.disabled = true;
      modal.stop.textContent = TEXT.stopping;
    }
    return native.invoke("kavel_cancel_update", {}).then(null, function (err) {
      // Nothing running yet (or any more): the button can be used again while installing.
      console.warn("[KAVEL DORUN] No se pudo detener la actualización", err);
      state.stopping = false;
      if (modal && state.installing) {
        modal.stop.disabled = false;
        modal.stop.textContent = TEXT.stop;
      }
    });
  }

  function check(options) {
    var o = options || {};
    var interactive = o.interactive === true;
    var showIfAvailable = o.showIfAvailable !== false;
    var native = backend();
    if (!native || state.checking || state.installing) return Promise.resolve(state.last);
    state.checking = true;
    announce();
    return native.invoke("kavel_check_update", {}).then(function (answer) {
      state.last = answer || null;
      if (answer && answer.available && showIfAvailable) showUpdate(answer);
      else if (interactive && !(answer && answer.available)) dialog(TEXT.upToDate(answer && answer.currentVersion ? answer.currentVersion : ""), TEXT.title);
      return state.last;
    }, function (err) {
      console.warn("[KAVEL DORUN] No se pudo comprobar la actualización", err);
      var reason = errorText(err);
      if (interactive) dialog(!reason || CONNECTION_FAULT.test(reason) ? TEXT.checkFailed : reason, TEXT.title);
      return null;
    }).then(function (value) {
      state.checking = false;
      announce();
      return value;
    });
  }

  function showUpdate(answer) {
    if (!answer || !answer.available || modal) return;
    var overlay = el("div", "kavel-update-overlay");
    overlay.id = "kavel-update-modal";
    var card = el("div", "kavel-update-card");
    card.setAttribute("role", "dialog");
    card.appendChild(el("div", "kavel-update-kicker", TEXT.kicker));
    card.appendChild(el("h2", "kavel-update-heading", TEXT.heading));
    var version = el("p", "kavel-update-version", TEXT.product);
    version.appendChild(el("strong", null, String(answer.version || "")));
    card.appendChild(version);
    card.appendChild(el("p", "kavel-update-current", TEXT.installed + String(answer.currentVersion || "")));
    card.appendChild(el("div", "kavel-update-notes", answer.notes ? String(answer.notes) : TEXT.defaultNotes));
    var progress = el("div", "kavel-update-progress");
    progress.hidden = true;
    var track = el("div", "kavel-update-track");
    var bar = el("div", "kavel-update-bar");
    bar.style.width = "0%";
    track.appendChild(bar);
    progress.appendChild(track);
    var progressLine = el("div", "kavel-update-progress-text", TEXT.preparing);
    progress.appendChild(progressLine);
    card.appendChild(progress);
    var actions = el("div", "kavel-update-actions");
    var later = el("button", "kavel-update-btn kavel-update-later", TEXT.later);
    later.type = "button";
    var now = el("button", "kavel-update-btn kavel-update-now", TEXT.installNow);
    now.type = "button";
    var stopButton = el("button", "kavel-update-btn kavel-update-stop", TEXT.stop);
    stopButton.type = "button";
    stopButton.hidden = true;
    actions.appendChild(later);
    actions.appendChild(stopButton);
    actions.appendChild(now);
    card.appendChild(actions);
    card.appendChild(el("p", "kavel-update-small", TEXT.smallPrint));
    overlay.appendChild(card);
    // Beside the body, like the dialogs: shown even while the page still hides its body.
    document.documentElement.appendChild(overlay);
    modal = { overlay: overlay, progress: progress, bar: bar, progressText: progressLine, later: later, now: now, stop: stopButton };
    stopButton.addEventListener("click", function () { stop(); });
    later.addEventListener("click", function () {
      if (state.installing) return;
      overlay.remove();
      modal = null;
    });
    now.addEventListener("click", function () { install(); });
  }

  function install() {
    var native = backend();
    if (!native || state.installing) return Promise.resolve();
    state.installing = true;
    state.stopping = false;
    if (modal) {
      modal.progress.hidden = false;
      modal.now.disabled = true;
      modal.now.textContent = TEXT.installing;
      modal.later.disabled = true;
      modal.stop.hidden = false;
      modal.stop.disabled = false;
      modal.stop.textContent = TEXT.stop;
    }
    showProgress({ stage: "starting", percent: 0 });
    return native.invoke("kavel_install_update", {}).then(function () {
      // The new program takes over; nothing more to do here.
    }, function (err) {
      var stopped = state.stopping;
      state.installing = false;
      state.stopping = false;
      var message = errorText(err);
      var waiting = !stopped && MATCH_REFUSAL.test(message);
      if (modal) {
        modal.later.disabled = false;
        modal.now.disabled = false;
        modal.now.textContent = waiting ? TEXT.afterMatch : TEXT.retry;
        modal.stop.hidden = true;
        // Stopped by the operator: said on the dialog itself, no error box. Any other end
        // leaves its reason on the progress line.
        modal.progressText.textContent = stopped ? TEXT.stopped : message || TEXT.error;
      }
      announce();
      if (stopped) return;
      if (waiting) dialog(TEXT.waiting, TEXT.waitingTitle);
      else dialog(TEXT.error, TEXT.errorTitle);
    });
  }

  function statusText() {
    if (state.installing) return progressText(state.progress);
    if (state.checking) return TEXT.checking;
    if (state.last && state.last.available) return TEXT.available(state.last.version);
    if (state.last && state.last.currentVersion) return TEXT.current(state.last.currentVersion);
    return autoEnabled() ? TEXT.autoOn : TEXT.autoOff;
  }

  function mountSettings(container) {
    if (!container || container.querySelector("#kavel-update-settings")) return;
    var box = el("div", "kavel-update-settings");
    box.id = "kavel-update-settings";
    box.appendChild(el("div", "kavel-update-settings-title", TEXT.title));
    var status = el("div", "kavel-update-settings-status");
    box.appendChild(status);
    var row = el("div", "kavel-update-settings-row");
    var label = el("label", "kavel-update-switch");
    var toggle = el("input");
    toggle.type = "checkbox";
    toggle.checked = autoEnabled();
    label.appendChild(toggle);
    label.appendChild(el("span", null, TEXT.auto));
    row.appendChild(label);
    var button = el("button", "kavel-update-btn kavel-update-check", TEXT.checkButton);
    button.type = "button";
    row.appendChild(button);
    box.appendChild(row);
    container.appendChild(box);
    var view = { status: status, toggle: toggle };
    settingsViews.push(view);
    status.textContent = statusText();
    toggle.addEventListener("change", function () { setAutoEnabled(toggle.checked); });
    button.addEventListener("click", function () {
      button.disabled = true;
      button.textContent = TEXT.checkingButton;
      check({ interactive: true }).then(function () {
        button.disabled = false;
        button.textContent = TEXT.checkButton;
      });
    });
  }

  window.addEventListener("kavel:update-state", function () {
    settingsViews.forEach(function (v) { v.status.textContent = statusText(); });
  });

  function bootCheck() {
    window.setTimeout(function () {
      if (!backend() || !autoEnabled()) return;
      try {
        if (window.sessionStorage.getItem(SESSION_KEY) === "1") return;
        window.sessionStorage.setItem(SESSION_KEY, "1");
      } catch (_) { /* no session storage: check anyway */ }
      check({ interactive: false, showIfAvailable: true });
    }, BOOT_DELAY_MS);
  }

  if (backend()) {
    backend().listen("kavel:update-progress", function (payload) { showProgress(payload || null); });
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", bootCheck);
  else bootCheck();

  window.KavelUpdater = {
    state: state,
    check: check,
    install: install,
    stop: stop,
    showUpdate: showUpdate,
    mountSettings: mountSettings,
    autoEnabled: autoEnabled,
    setAutoEnabled: setAutoEnabled,
    texts: TEXT
  };
})();
