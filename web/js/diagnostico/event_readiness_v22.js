/* KAVEL DORUN · chequeo del evento.
 * Un solo control antes de competir: motor y guardado, red local, jueces
 * requeridos, pantalla pública y backup; guarda un informe técnico en JSON. */
(function (global) {
  "use strict";

  var doc = global.document;
  var parts = String(global.location.pathname || "").split("/");
  if ((parts[parts.length - 1] || "") !== "diagnostico.html") return;

  var N = global.KavelNative && global.KavelNative.available ? global.KavelNative : null;
  var DAY_MS = 86400000;
  var CARDS = ["motor", "lan", "judges", "tv", "backup"];
  var TEXT = {
    launcher: "CHEQUEO DEL EVENTO",
    checking: "COMPROBANDO…",
    dialogLabel: "Chequeo del evento",
    close: "Cerrar chequeo",
    head: " · PRE-EVENTO",
    title: "CHEQUEO DEL EVENTO",
    explain: "Una sola comprobación dice si esta PC está lista antes de que empiece la competencia.",
    cardWait: "Comprobando…",
    cardTitles: { motor: "Motor y guardado", lan: "Red local", judges: "Jueces requeridos", tv: "Pantalla pública", backup: "Backup" },
    rerun: "VOLVER A COMPROBAR",
    backupNow: "CREAR BACKUP AHORA",
    report: "GENERAR INFORME DE SOPORTE",
    reportSaved: "INFORME GUARDADO",
    summaryWait: ["COMPROBANDO", "Consultando motor, red y controles…"],
    motorNoShell: ["Motor KAVEL", "Abrí esta pantalla desde la aplicación instalada."],
    motorOk: ["Motor y guardado", "SQLite + recuperación de combate disponibles."],
    motorSaveFailed: "Falló el guardado local: ",
    motorSaveUnknown: "El núcleo no informó el estado del guardado.",
    lanOk: "Red local :",
    lanText: [" interfaz(es) LAN · ", " cliente(s)."],
    lanOff: ["Red local", "El servidor LAN no está escuchando."],
    manual: ["Modo Operador", "No requiere jueces externos."],
    judgesOne: "1 juez listo",
    judgesTwo: "2 jueces listos",
    judgesOk: "Mandos físicos y/o celulares detectados.",
    judgesMissing: ["Jueces requeridos", "Falta "],
    tvOpen: ["Pantalla pública", "Ventana pública abierta."],
    tvClosed: ["Pantalla pública", "Cerrada · es opcional antes de empezar."],
    backupRecent: "Backup reciente",
    backupOld: ["Backup recomendado", "Pasaron más de 7 días."],
    backupNone: ["Backup recomendado", "Todavía no se registró un backup."],
    backupFailed: ["Backup fallido", "No se pudo crear el backup: "],
    backupMissing: "el módulo de backup no está cargado.",
    noBackend: "sin backend",
    lanActive: "LAN activa",
    lanInactive: "LAN sin servicio",
    review: "REVISAR ANTES DE COMPETIR",
    reviewText: " punto(s) requieren atención.",
    ready: "LISTO PARA COMPETIR",
    warnings: " CON AVISOS",
    readyWarn: "La operación crítica está disponible.",
    readyOk: "Controles críticos verificados.",
    reviewShort: " REVISAR",
    note: "Informe técnico de la PC: no incluye datos de competidores."
  };

  var lastReport = null;
  var lastResult = null;
  var backupFailure = null;
  var ui = null;

  function backupState() {
    try {
      var B = global.KavelBackup;
      if (!B || typeof B.estado !== "function") return null;
      var s = B.estado();
      return s && typeof s === "object" ? s : null;
    } catch (_) {
      return null;
    }
  }

  function answer(command, args) {
    return N.invoke(command, args || {}).then(function (v) { return v === undefined ? null : v; }, function () { return null; });
  }

  function storageEstimate() {
    try {
      var S = global.navigator && global.navigator.storage;
      if (!S || typeof S.estimate !== "function") return Promise.resolve(null);
      return Promise.resolve(S.estimate()).then(function (e) { return e || null; }, function () { return null; });
    } catch (_) {
      return Promise.resolve(null);
    }
  }

  function collect() {
    var R = global.KavelJudgeRules;
    var base = {
      version: "—",
      checkedUtc: new Date().toISOString(),
      native: !!N,
      requiredJudges: 2,
      manualOperatorMode: R ? R.manualMode() : false,
      server: null, input: null, mobile: null, match: null, tv: null, storage: null, persistence: null,
      backup: backupState()
    };
    var version = N ? N.getAppVersion() : Promise.resolve("");
    var asks = N
      ? [answer("kavel_server_info"), answer("kavel_input_status"), answer("kavel_mobile_judges_status"), answer("kavel_get_state"),
        answer("kavel_window_status", { label: "public-display" }), storageEstimate(), answer("kavel_persistence_status")]
      : [];
    return Promise.all([version].concat(asks)).then(function (r) {
      base.version = r[0] || "—";
      if (N) {
        base.server = obj(r[1]);
        base.input = obj(r[2]);
        base.mobile = obj(r[3]);
        base.match = R ? R.parseState(r[4]) : obj(r[4]);
        base.tv = obj(r[5]);
        base.storage = obj(r[6]);
        base.persistence = obj(r[7]);
      }
      base.requiredJudges = R ? R.required(base.match, "diagnostico.html") : 2;
      return base;
    });
  }

  function obj(v) { return v && typeof v === "object" && !Array.isArray(v) ? v : null; }
  function num(v) { var n = Number(v); return isFinite(n) ? n : 0; }
  function text(v) { return typeof v === "string" ? v : ""; }

  function buildReport(c) {
    var m = c.match;
    var s = c.server || {};
    var i = c.input || {};
    var p = c.persistence;
    return {
      product: "KAVEL DORUN",
      version: c.version,
      checkedUtc: c.checkedUtc,
      runtime: {
        native: c.native,
        recoveryPersistence: !!m,
        matchSequence: m ? num(m.sequence) : 0,
        phase: m ? text(m.phase) : "",
        running: !!(m && m.running === true),
        save: p && typeof p.ok === "boolean" ? { ok: p.ok, what: text(p.what), error: text(p.error).slice(0, 200), pending: num(p.pending) } : null
      },
      network: {
        listening: s.listening === true,
        port: num(s.port),
        clientCount: num(s.clientCount),
        hostsCount: Array.isArray(s.hosts) ? s.hosts.length : 0
      },
      input: {
        backend: text(i.backend),
        backendReady: i.backendReady === true,
        devices: Array.isArray(i.devices) ? i.devices.length : 0,
        assignments: (Array.isArray(i.assignments) ? i.assignments : []).map(function (a) {
          return { judge: num(a && a.judge), connected: !!(a && a.connected === true), deviceName: text(a && a.deviceName).slice(0, 120) };
        })
      },
      judges: {
        required: c.requiredJudges,
        manualOperatorMode: c.manualOperatorMode,
        mobile: (c.mobile && Array.isArray(c.mobile.judges) ? c.mobile.judges : []).map(function (r) {
          return { judge: num(r && r.judge), active: !!(r && r.active === true) };
        })
      },
      publicDisplay: { open: !!(c.tv && c.tv.open === true) },
      backup: c.backup,
      storage: c.storage ? { quota: num(c.storage.quota), usage: num(c.storage.usage) } : null,
      note: TEXT.note
    };
  }

  // The five cards as [state, title, text], by the rules of the check.
  function evaluate(c) {
    var cards = {};
    var p = c.persistence;
    if (!c.native) cards.motor = ["bad"].concat(TEXT.motorNoShell);
    else if (p && p.ok === true) cards.motor = ["ok"].concat(TEXT.motorOk);
    else if (p && p.ok === false) cards.motor = ["bad", TEXT.motorOk[0], TEXT.motorSaveFailed + text(p.error).slice(0, 200)];
    else cards.motor = ["bad", TEXT.motorOk[0], TEXT.motorSaveUnknown];

    var s = c.server;
    if (s && s.listening === true) {
      var hosts = Math.max(1, Array.isArray(s.hosts) ? s.hosts.length : 0);
      cards.lan = ["ok", TEXT.lanOk + (num(s.port) || 5500), hosts + TEXT.lanText[0] + num(s.clientCount) + TEXT.lanText[1]];
    } else {
      cards.lan = ["bad"].concat(TEXT.lanOff);
    }

    if (c.manualOperatorMode) {
      cards.judges = ["ok"].concat(TEXT.manual);
    } else {
      var R = global.KavelJudgeRules;
      var missing = R ? R.missing(c.requiredJudges, c.input, c.mobile) : [0, 1];
      if (!missing.length) {
        cards.judges = ["ok", c.requiredJudges === 2 ? TEXT.judgesTwo : TEXT.judgesOne, TEXT.judgesOk];
      } else {
        cards.judges = ["bad", TEXT.judgesMissing[0], TEXT.judgesMissing[1] + missing.map(function (j) { return "J" + (j + 1); }).join(" / ") + "."];
      }
    }

    cards.tv = c.tv && c.tv.open === true ? ["ok"].concat(TEXT.tvOpen) : ["warn"].concat(TEXT.tvClosed);

    var at = c.backup ? Number(c.backup.lastBackupAt) : NaN;
    if (backupFailure !== null) {
      cards.backup = ["bad", TEXT.backupFailed[0], TEXT.backupFailed[1] + backupFailure];
    } else if (c.backup && c.backup.lastBackupAt !== null && isFinite(at) && at > 0) {
      cards.backup = Date.now() - at <= 7 * DAY_MS
        ? ["ok", TEXT.backupRecent, new Date(at).toLocaleString("es")]
        : ["warn"].concat(TEXT.backupOld);
    } else {
      cards.backup = ["warn"].concat(TEXT.backupNone);
    }
    return cards;
  }

  function summarize(cards) {
    var failures = 0;
    var warnings = 0;
    CARDS.forEach(function (k) {
      if (cards[k][0] === "bad") failures++;
      else if (cards[k][0] === "warn") warnings++;
    });
    if (failures) return { state: "bad", title: TEXT.review, text: failures + TEXT.reviewText, launcher: failures + TEXT.reviewShort, failures: failures, warnings: warnings };
    if (warnings) return { state: "warn", title: TEXT.ready + TEXT.warnings, text: TEXT.readyWarn, launcher: TEXT.ready + TEXT.warnings, failures: 0, warnings: warnings };
    return { state: "ok", title: TEXT.ready, text: TEXT.readyOk, launcher: TEXT.ready, failures: 0, warnings: 0 };
  }

  // ---------------------------------------------------------------- interface

  function make(tag, cls, content) {
    var e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (content !== undefined) e.textContent = content;
    return e;
  }

  function buildUi() {
    if (ui) return ui;
    var launcher = make("button", "kavel-er-launcher");
    launcher.type = "button";
    launcher.id = "kavel-event-readiness-launcher";
    launcher.setAttribute("data-state", "wait");
    launcher.appendChild(make("span", "kavel-er-dot"));
    var lt = make("span", "kavel-er-launcher-text");
    lt.appendChild(make("strong", "", TEXT.launcher));
    var status = make("small", "kavel-er-launcher-status", TEXT.checking);
    lt.appendChild(status);
    launcher.appendChild(lt);

    var back = make("div", "kavel-er-overlay");
    back.id = "kavel-event-readiness";
    back.hidden = true;
    var dialog = make("div", "kavel-er-dialog");
    dialog.setAttribute("role", "dialog");
    dialog.setAttribute("aria-modal", "true");
    dialog.setAttribute("aria-label", TEXT.dialogLabel);
    var x = make("button", "kavel-er-close", "×");
    x.type = "button";
    x.setAttribute("aria-label", TEXT.close);
    var head = make("div", "kavel-er-head", "KAVEL DORUN" + TEXT.head);
    var title = make("h2", "kavel-er-title", TEXT.title);
    var explain = make("p", "kavel-er-explain", TEXT.explain);
    var summary = make("div", "kavel-er-summary");
    summary.setAttribute("data-state", "wait");
    var sumTitle = make("strong", "", TEXT.summaryWait[0]);
    var sumText = make("span", "", TEXT.summaryWait[1]);
    summary.appendChild(sumTitle);
    summary.appendChild(sumText);
    var grid = make("div", "kavel-er-grid");
    var cards = {};
    CARDS.forEach(function (k) {
      var card = make("section", "kavel-er-card");
      card.setAttribute("data-card", k);
      card.setAttribute("data-state", "wait");
      var t = make("h3", "", TEXT.cardTitles[k]);
      var p = make("p", "", TEXT.cardWait);
      card.appendChild(t);
      card.appendChild(p);
      grid.appendChild(card);
      cards[k] = { card: card, title: t, text: p };
    });
    var actions = make("div", "kavel-er-actions");
    var rerun = make("button", "kavel-er-btn", TEXT.rerun);
    var backupBtn = make("button", "kavel-er-btn", TEXT.backupNow);
    var reportBtn = make("button", "kavel-er-btn kavel-er-btn-primary", TEXT.report);
    [rerun, backupBtn, reportBtn].forEach(function (b) { b.type = "button"; actions.appendChild(b); });
    var meta = make("div", "kavel-er-meta");
    [x, head, title, explain, summary, grid, actions, meta].forEach(function (n) { dialog.appendChild(n); });
    back.appendChild(dialog);
    doc.body.appendChild(launcher);
    doc.body.appendChild(back);

    launcher.addEventListener("click", function () { open(); run(); });
    x.addEventListener("click", closeDialog);
    doc.addEventListener("keydown", function (ev) { if (ev.key === "Escape" && !back.hidden) closeDialog(); });
    rerun.addEventListener("click", function () { run(); });
    backupBtn.addEventListener("click", function () {
      var B = global.KavelBackup;
      var made = B && typeof B.hacerBackup === "function" ? Promise.resolve().then(function () { return B.hacerBackup(); })
        : Promise.resolve({ ok: false, error: TEXT.backupMissing });
      backupBtn.disabled = true;
      made.catch(function (err) {
        console.error("[KAVEL DORUN] Backup", err);
        return { ok: false, error: err && err.message ? err.message : String(err) };
      }).then(function (res) {
        backupBtn.disabled = false;
        // "busy": an automatic backup is already being written.
        if (res && res.ok === false && res.error !== "busy") backupFailure = String(res.error || "").slice(0, 200);
        else if (res && res.ok !== false) backupFailure = null;
        global.setTimeout(run, 250);
      });
    });
    reportBtn.addEventListener("click", function () { saveReport(); });
    ui = { launcher: launcher, status: status, back: back, head: head, summary: summary, sumTitle: sumTitle, sumText: sumText, cards: cards, meta: meta, reportBtn: reportBtn, backupBtn: backupBtn };
    return ui;
  }

  function open() { buildUi().back.hidden = false; }
  function closeDialog() { if (ui) ui.back.hidden = true; }

  function draw(c, cards, sum) {
    var u = buildUi();
    u.head.textContent = "KAVEL DORUN " + c.version + TEXT.head;
    CARDS.forEach(function (k) {
      u.cards[k].card.setAttribute("data-state", cards[k][0]);
      u.cards[k].title.textContent = cards[k][1];
      u.cards[k].text.textContent = cards[k][2];
    });
    var backend = c.input && typeof c.input.backend === "string" && c.input.backend ? c.input.backend.slice(0, 40) : TEXT.noBackend;
    u.meta.textContent = "KAVEL " + c.version + " · " + backend + " · " + (c.server && c.server.listening === true ? TEXT.lanActive : TEXT.lanInactive);
    u.summary.setAttribute("data-state", sum.state);
    u.sumTitle.textContent = sum.title;
    u.sumText.textContent = sum.text;
    u.launcher.setAttribute("data-state", sum.state);
    u.status.textContent = sum.launcher;
  }

  function run() {
    var u = buildUi();
    u.summary.setAttribute("data-state", "wait");
    u.sumTitle.textContent = TEXT.summaryWait[0];
    u.sumText.textContent = TEXT.summaryWait[1];
    return collect().then(function (c) {
      var report = buildReport(c);
      var cards = evaluate(c);
      var sum = summarize(cards);
      draw(c, cards, sum);
      lastReport = report;
      lastResult = { failures: sum.failures, warnings: sum.warnings, report: report };
      global.dispatchEvent(new global.CustomEvent("kavel:event-readiness", { detail: lastResult }));
      return lastResult;
    });
  }

  function fileName(report) {
    return "KAVEL_DORUN_DIAGNOSTICO_" + String(report.checkedUtc).replace(/[:.]/g, "-") + ".json";
  }

  function browserDownload(name, content) {
    var blob = new global.Blob([content], { type: "application/json" });
    var url = global.URL.createObjectURL(blob);
    var a = make("a");
    a.href = url;
    a.download = name;
    doc.body.appendChild(a);
    a.click();
    a.remove();
    global.setTimeout(function () { try { global.URL.revokeObjectURL(url); } catch (_) { /* gone */ } }, 1000);
    return { ok: true, filePath: name, fallback: true };
  }

  function saveReport() {
    var ready = lastReport ? Promise.resolve(lastReport) : run().then(function (r) { return r.report; });
    return ready.then(function (report) {
      var name = fileName(report);
      var content = JSON.stringify(report, null, 2);
      if (!N) return browserDownload(name, content);
      return N.invoke("kavel_save_generated_file", { fileName: name, content: content }).then(function (res) {
        var u = buildUi();
        u.reportBtn.textContent = TEXT.reportSaved;
        global.setTimeout(function () { u.reportBtn.textContent = TEXT.report; }, 1800);
        return res;
      });
    }).catch(function (err) {
      console.error("[KAVEL DORUN] Informe de soporte", err);
      return { ok: false, error: err && err.message ? err.message : String(err) };
    });
  }

  global.KavelEventReadiness = {
    run: run,
    collect: collect,
    saveReport: saveReport,
    getLastReport: function () { return lastReport; },
    fileName: fileName
  };

  function start() {
    buildUi();
    global.setTimeout(run, 350);
    var onReady = function () {
      global.removeEventListener("kavel:ux-ready", onReady);
      global.setTimeout(run, 120);
    };
    if (doc.documentElement.dataset.kavelUxReady === "1") global.setTimeout(run, 120);
    else global.addEventListener("kavel:ux-ready", onReady);
    global.addEventListener("kavel:backup-created", function () { backupFailure = null; global.setTimeout(run, 120); });
    // Judges or the operator alone changes what the judges' card asks for.
    global.addEventListener("kavel:control-mode", function () { global.setTimeout(run, 120); });
  }

  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", start);
  else start();
})(window);
