/* KAVEL DORUN · capa UX de las páginas del operador.
 * Sondea la vista del sistema (mandos, red local, combate, jueces por
 * celular, pantalla pública, guardado) y la muestra en la barra inferior;
 * direcciones LAN y QR para los celulares; avisa "kavel:ux-ready". Las partes
 * propias de cada página se registran en KavelV15Parts (scripts hermanos). */
(function (global) {
  "use strict";

  var doc = global.document;
  var N = global.KavelNative && global.KavelNative.available ? global.KavelNative : null;

  var TEXT = {
    judgeMobile: " CELULAR",
    judgeReady: " LISTO",
    judgeUnassigned: " SIN ASIGNAR",
    judgeDisconnected: " DESCONECTADO",
    j2NotRequired: "J2 NO REQUERIDO",
    tvOpen: "TV ABIERTA",
    tvClosed: "TV CERRADA",
    lanOn: "LOCAL :",
    lanOff: "RED LOCAL OFF",
    lanViewersFull: " · PANTALLAS COMPLETAS",
    saveOk: "GUARDADO LOCAL",
    saveFailed: "GUARDADO LOCAL · FALLA",
    saveUnknown: "GUARDADO LOCAL · SIN DATO",
    saveUnknownTitle: "El núcleo no informó el estado del guardado.",
    saveFailedTitle: "No se pudo guardar: ",
    savePending: " cambio(s) sin guardar",
    openDiagnostics: "Abrir diagnóstico",
    toggleTv: "Abrir/cerrar TV",
    noLan: "Red local no disponible",
    qrNoLink: ["RED LOCAL", "NO DISPONIBLE"],
    qrFailed: ["NO SE PUDO", "GENERAR QR"],
    padTitle: "📱 MANDO MÓVIL J1 / J2",
    padSubtitle: "Escaneá el QR desde un celular conectado a la misma Wi-Fi que esta PC.",
    padLabel: "KAVEL DORUN PAD",
    copy: "COPIAR DIRECCIÓN",
    copied: "COPIADO ✓",
    hostLabel: "RED / IP",
    padHint: "Si tenés VPN/Ethernet y el QR no abre, elegí la IP de tu Wi‑Fi.",
    close: "CERRAR"
  };

  var KEYS = {
    presence: KAVEL_STORAGE_KEYS.mobilePresenceCacheV18,
    host: KAVEL_STORAGE_KEYS.lanHostV27,
    hosts: KAVEL_STORAGE_KEYS.lanHostsV152
  };
  var PRESENCE_MAX_AGE = global.KAVEL_APP.presenceMaxAgeMs;
  var PRESENCE_CACHE_SIZE = 8;
  var DEFAULT_PORT = 5500;
  var PAD_PAGE = "mando-mobile.html";
  var WEIGH_PAGE = "pesaje-mobile.html";
  // Caps for text that comes from the LAN (phones) and from the backend.
  var CAP = { id: 64, name: 60, role: 32, page: 64, error: 200 };

  function pageName() {
    var parts = String(global.location.pathname || "").split("/");
    return parts[parts.length - 1] || "index.html";
  }
  var PAGE = pageName();
  var STRIP_PAGES = ["index.html", "setup.html", "torneo.html", "diagnostico.html", "combate.html", "historial.html"];

  function now() { return Date.now(); }

  function capText(value, max) {
    if (typeof value !== "string") return "";
    var chars = Array.from(value.slice(0, max * 2));
    return chars.length > max ? chars.slice(0, max).join("") : chars.join("");
  }

  function readLocal(key) { return global.KavelStorage.text("local", key); }
  function writeLocal(key, v) { global.KavelStorage.setText("local", key, v); }
  function readJson(store, key, fallback) {
    var v = global.KavelStorage.json(store === "sessionStorage" ? "session" : "local", key, null);
    return v === null ? fallback : v;
  }

  // ---------------------------------------------------------------- system view

  var view = {
    input: null,
    server: null,
    match: null,
    persistence: null,
    tvOpen: false,
    mobileClients: {},
    mobileNative: [false, false],
    configuredRequired: null,
    effectiveRequired: null,
    degradedRound: false,
    operatorFallback: false
  };
  // Stamp of the newest value of each part: a late answer never overwrites a newer one.
  var stamps = { input: 0, server: 0, match: 0, mobile: 0, tv: 0, persistence: 0 };
  var stampCounter = 0;
  function nextStamp() { return ++stampCounter; }
  function take(part, stamp) {
    if (stamp < stamps[part]) return false;
    stamps[part] = stamp;
    return true;
  }

  // ---------------------------------------------------------------- phone presence

  // The phones seen on the LAN, without drawing: the view's table of presences, capped,
  // pruned by age and kept in the session cache.
  var PresenceModel = (function () {
    function sanitizePresence(msg) {
      if (!msg || typeof msg !== "object" || typeof msg.clientInstanceId !== "string") return null;
      var id = capText(msg.clientInstanceId, CAP.id);
      if (!id) return null;
      var out = { clientInstanceId: id };
      var ji = Number(msg.judgeIndex);
      if (msg.judgeIndex !== null && msg.judgeIndex !== undefined && msg.judgeIndex !== "" && (ji === 0 || ji === 1)) out.judgeIndex = ji;
      if (typeof msg.role === "string") out.role = capText(msg.role, CAP.role);
      if (typeof msg.deviceName === "string") out.deviceName = capText(msg.deviceName, CAP.name);
      if (typeof msg.page === "string") out.page = capText(msg.page, CAP.page);
      var seen = Number(msg.lastSeen);
      if (isFinite(seen)) out.lastSeen = seen;
      return out;
    }

    function dropStalePresences() {
      var t = now();
      var changed = false;
      Object.keys(view.mobileClients).forEach(function (id) {
        var p = view.mobileClients[id];
        if (!p || !(t - Number(p.lastSeen) < PRESENCE_MAX_AGE)) {
          delete view.mobileClients[id];
          changed = true;
        }
      });
      if (changed) savePresenceCache();
    }

    function savePresenceCache() {
      var list = Object.keys(view.mobileClients).map(function (id) { return view.mobileClients[id]; });
      list.sort(function (a, b) { return Number(b.lastSeen) - Number(a.lastSeen); });
      try { global.sessionStorage.setItem(KEYS.presence, JSON.stringify(list.slice(0, PRESENCE_CACHE_SIZE))); } catch (_) { /* full */ }
    }

    function restorePresenceCache() {
      var list = readJson("sessionStorage", KEYS.presence, []);
      if (!Array.isArray(list)) return;
      var t = now();
      list.slice(0, PRESENCE_CACHE_SIZE).forEach(function (entry) {
        var p = sanitizePresence(entry);
        if (p && t - Number(p.lastSeen) < PRESENCE_MAX_AGE) view.mobileClients[p.clientInstanceId] = p;
      });
    }

    function notePresence(msg) {
      var p = sanitizePresence(msg);
      if (!p) return;
      var merged = {};
      var prev = view.mobileClients[p.clientInstanceId] || {};
      Object.keys(prev).forEach(function (k) { merged[k] = prev[k]; });
      Object.keys(p).forEach(function (k) { merged[k] = p[k]; });
      merged.lastSeen = now();
      view.mobileClients[p.clientInstanceId] = merged;
      var ids = Object.keys(view.mobileClients);
      if (ids.length > PRESENCE_CACHE_SIZE) {
        ids.sort(function (a, b) { return Number(view.mobileClients[a].lastSeen) - Number(view.mobileClients[b].lastSeen); });
        ids.slice(0, ids.length - PRESENCE_CACHE_SIZE).forEach(function (id) { delete view.mobileClients[id]; });
      }
      savePresenceCache();
    }

    return { sanitize: sanitizePresence, dropStale: dropStalePresences, save: savePresenceCache, restore: restorePresenceCache, note: notePresence };
  })();
  var sanitizePresence = PresenceModel.sanitize;
  var dropStalePresences = PresenceModel.dropStale;
  var restorePresenceCache = PresenceModel.restore;
  function notePresence(msg) {
    if (PresenceModel.sanitize(msg)) { PresenceModel.note(msg); redraw(); }
  }

  function mobileJudge(j) {
    dropStalePresences();
    var cached = null;
    Object.keys(view.mobileClients).forEach(function (id) {
      var p = view.mobileClients[id];
      if (p.judgeIndex === j && (!cached || Number(p.lastSeen) > Number(cached.lastSeen))) cached = p;
    });
    if (N) {
      if (!view.mobileNative[j]) return null;
      return cached || { clientInstanceId: "native-j" + (j + 1), judgeIndex: j, role: "judge_mobile", native: true };
    }
    return cached;
  }

  // ---------------------------------------------------------------- judges

  function gamepadRoleConnected(j) {
    try {
      var G = global.KavelGamepads;
      if (!G || typeof G.getStatus !== "function") return false;
      var roles = (G.getStatus() || {}).roles;
      if (!roles) return false;
      var r = Array.isArray(roles) ? roles.filter(function (x) { return x && Number(x.role) === j; })[0] || roles[j] : roles[j];
      return !!(r && r.connected === true);
    } catch (_) {
      return false;
    }
  }

  function judgeStatus(j) {
    var name = "J" + (j + 1);
    if (mobileJudge(j)) return { state: "ok", text: name + TEXT.judgeMobile };
    var assignments = view.input && Array.isArray(view.input.assignments) ? view.input.assignments : [];
    var slot = assignments.filter(function (a) { return a && Number(a.judge) === j; })[0] || null;
    if (slot && slot.connected === true) return { state: "ok", text: name + TEXT.judgeReady };
    if (gamepadRoleConnected(j)) return { state: "ok", text: name + TEXT.judgeReady };
    if (!slot || slot.stableId === null || slot.stableId === undefined || slot.stableId === "") return { state: "warn", text: name + TEXT.judgeUnassigned };
    return { state: "error", text: name + TEXT.judgeDisconnected };
  }

  function isJudgeAvailable(j) { return judgeStatus(j).state === "ok"; }

  function requiredJudges() {
    return global.KavelJudgeRules ? global.KavelJudgeRules.required(view.match, PAGE) : 2;
  }

  function effectiveJudgeCount() {
    var required = requiredJudges();
    if (PAGE !== "combate.html") return required;
    var available = 0;
    for (var j = 0; j < required; j++) if (isJudgeAvailable(j)) available++;
    if (available >= 1) return Math.min(required, available);
    var eff = view.effectiveRequired;
    if (eff === 0 || eff === 1 || eff === 2) return Math.min(required, eff);
    return required;
  }

  function allRequiredJudgesAvailable() {
    if (view.operatorFallback) return true;
    if (global.KavelJudgeRules && global.KavelJudgeRules.manualMode()) return true;
    var required = requiredJudges();
    var effective = effectiveJudgeCount();
    var available = 0;
    for (var j = 0; j < required; j++) if (isJudgeAvailable(j)) available++;
    if (effective < required) return available >= effective;
    return available === required;
  }

  // The judges as the strip sees them, for the combat page's safety monitor:
  // whether each judge is available and the backend's effective count (0, 1,
  // 2 or null). With the shell, null until the backend has reported its judges.
  function systemStatus() {
    if (N && !stamps.mobile) return null;
    var eff = view.effectiveRequired;
    return {
      judges: [isJudgeAvailable(0), isJudgeAvailable(1)],
      effectiveJudges: eff === 0 || eff === 1 || eff === 2 ? eff : null
    };
  }

  // ---------------------------------------------------------------- public display

  var ownDisplayOpen;  // the shell's word on this PC's public window, once asked
  function displayPresent() {
    var clients = [];
    try {
      if (typeof global.kavelGetPresenceClients === "function") clients = global.kavelGetPresenceClients() || [];
      else if (global.kavelPresenceSnapshot && Array.isArray(global.kavelPresenceSnapshot.clients)) clients = global.kavelPresenceSnapshot.clients;
    } catch (_) { clients = []; }
    return global.kavelDisplayOpen(clients, ownDisplayOpen);
  }

  // ---------------------------------------------------------------- LAN addresses

  // The addresses the phones can reach, without drawing: those the server reports, the
  // ones seen before and the operator's choice.
  var LanHosts = (function () {
    function usableHost(host) {
      if (typeof host !== "string") return false;
      var m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(host.trim());
      if (!m) return false;
      var p = m.slice(1).map(Number);
      if (p.some(function (n) { return n > 255; })) return false;
      if (p[0] === 10) return true;
      if (p[0] === 172 && p[1] >= 16 && p[1] <= 31) return true;
      return p[0] === 192 && p[1] === 168;
    }

    function hostOf(url) {
      if (typeof url !== "string") return null;
      var m = /^[a-z]+:\/\/([^/:?#]+)/i.exec(url.trim());
      return m ? m[1] : null;
    }

    function discoveredHosts(server) {
      if (!server || typeof server !== "object") return [];
      var list = Array.isArray(server.hosts) ? server.hosts.slice(0, 16) : [];
      ["url", "mobileUrl", "mobile_url", "weighInUrl", "weigh_in_url"].forEach(function (k) { list.push(hostOf(server[k])); });
      var out = [];
      list.forEach(function (h) {
        if (usableHost(h) && out.indexOf(h.trim()) === -1) out.push(h.trim());
      });
      return out;
    }

    function cachedHosts() {
      var list = readJson("localStorage", KEYS.hosts, []);
      return Array.isArray(list) ? list.filter(usableHost).slice(0, 16) : [];
    }

    function rememberHosts(server) {
      var found = discoveredHosts(server);
      if (found.length) writeLocal(KEYS.hosts, JSON.stringify(found));
      if (found.length && !usableHost(readLocal(KEYS.host))) writeLocal(KEYS.host, found[0]);
    }

    function chosenHost() {
      var found = discoveredHosts(view.server);
      var stored = readLocal(KEYS.host);
      if (found.length) {
        if (found.indexOf(stored) !== -1) return stored;
        writeLocal(KEYS.host, found[0]);
        return found[0];
      }
      if (usableHost(stored)) return stored;
      var cached = cachedHosts();
      if (cached.length) {
        writeLocal(KEYS.host, cached[0]);
        return cached[0];
      }
      return null;
    }

    function knownHosts() {
      var out = [];
      discoveredHosts(view.server).concat(cachedHosts(), [chosenHost()]).forEach(function (h) {
        if (h && out.indexOf(h) === -1) out.push(h);
      });
      return out;
    }

    function serverPort() {
      var p = view.server && Number(view.server.port);
      return p > 0 && p < 65536 && Math.floor(p) === p ? p : DEFAULT_PORT;
    }

    // The server info's own link (pairing key included) on the chosen address.
    function pageLink(page) {
      var host = chosenHost();
      var L = global.KavelPhoneLinks;
      return host && L ? L.link(view.server, page, host) : null;
    }

    return { usable: usableHost, discovered: discoveredHosts, remember: rememberHosts, chosen: chosenHost, known: knownHosts,
      port: serverPort, pageLink: pageLink };
  })();
  var usableHost = LanHosts.usable;
  var discoveredHosts = LanHosts.discovered;
  var rememberHosts = LanHosts.remember;
  var chosenHost = LanHosts.chosen;
  var knownHosts = LanHosts.known;
  var serverPort = LanHosts.port;
  var pageLink = LanHosts.pageLink;

  // ---------------------------------------------------------------- LAN links and QR boxes

  function drawHostSelectors() {
    var hosts = knownHosts();
    var chosen = chosenHost();
    Array.prototype.forEach.call(doc.querySelectorAll("[data-v27-lan-host]"), function (sel) {
      if (sel.tagName !== "SELECT") return;
      var same = sel.options.length === hosts.length && hosts.every(function (h, i) { return sel.options[i].value === h; });
      if (!same) {
        while (sel.firstChild) sel.removeChild(sel.firstChild);
        hosts.forEach(function (h) {
          var o = doc.createElement("option");
          o.value = h;
          o.textContent = h;
          sel.appendChild(o);
        });
      }
      if (chosen) sel.value = chosen;
      if (!sel.dataset.v15Bound) {
        sel.dataset.v15Bound = "1";
        sel.addEventListener("change", function () {
          if (usableHost(sel.value)) writeLocal(KEYS.host, sel.value);
          drawLinks();
        });
      }
    });
  }

  function setBoxLines(box, lines) {
    while (box.firstChild) box.removeChild(box.firstChild);
    lines.forEach(function (l) {
      var s = doc.createElement("span");
      s.textContent = l;
      box.appendChild(s);
    });
    box.dataset.qrValue = "";
  }

  function drawQr(box, link) {
    if (!link) {
      setBoxLines(box, TEXT.qrNoLink);
      box.dataset.v15Shown = "";
      return;
    }
    if (box.dataset.v15Shown === link) return;
    var L = global.KavelPhoneLinks;
    if (L && L.drawQr(box, link, { scale: 8, quiet: 6 })) {
      box.dataset.v15Shown = link;
    } else {
      setBoxLines(box, TEXT.qrFailed);
      box.dataset.v15Shown = "";
    }
  }

  // Link texts marked data-v15-link="page" and QR boxes marked data-v15-qr="page".
  function drawLinksNow() {
    drawHostSelectors();
    Array.prototype.forEach.call(doc.querySelectorAll("[data-v15-link]"), function (el) {
      var link = pageLink(el.getAttribute("data-v15-link"));
      el.textContent = link || TEXT.noLan;
      if (el.tagName === "A") {
        if (link) el.setAttribute("href", link);
        else el.removeAttribute("href");
      }
    });
    Array.prototype.forEach.call(doc.querySelectorAll("[data-v15-qr]"), function (box) {
      drawQr(box, pageLink(box.getAttribute("data-v15-qr")));
    });
  }

  function drawLinks() {
    if (N && !discoveredHosts(view.server).length) {
      var stamp = nextStamp();
      return N.invoke("kavel_server_info", {}).then(function (info) {
        if (info && typeof info === "object" && take("server", stamp)) {
          view.server = info;
          rememberHosts(info);
        }
      }, function () { /* keep the previous view */ }).then(drawLinksNow);
    }
    drawLinksNow();
    return Promise.resolve();
  }

  // ---------------------------------------------------------------- presence socket

  var socket = null;
  var socketTimer = null;

  function scheduleSocket(ms) {
    if (socketTimer) return;
    socketTimer = global.setTimeout(function () {
      socketTimer = null;
      ensureSocket();
    }, ms);
  }

  function ensureSocket() {
    if (!N || !view.server || view.server.listening !== true) return;
    if (socket || socketTimer) return;
    var ws;
    try {
      // Only the phones' hellos are read here: the hub keeps the engine's states off it.
      ws = new global.WebSocket("ws://127.0.0.1:" + serverPort() + "/ws?motor=1");
    } catch (_) {
      scheduleSocket(1500);
      return;
    }
    socket = ws;
    ws.onopen = function () {
      try { ws.send(JSON.stringify({ comandoAccion: "PRESENCE_REQUEST", role: "operator", page: PAGE })); } catch (_) { /* closed */ }
    };
    ws.onmessage = function (ev) {
      var msg;
      try { msg = JSON.parse(typeof ev.data === "string" ? ev.data : ""); } catch (_) { return; }
      if (!msg || typeof msg !== "object") return;
      var kind = msg.comandoAccion;
      if (kind !== "CLIENT_HELLO" && kind !== "CLIENT_ROLE_UPDATE" && kind !== "CLIENT_HEARTBEAT") return;
      if (msg.role !== "judge_mobile" || typeof msg.clientInstanceId !== "string") return;
      if (msg.__kavelPeer === "unpaired") return;  // the hub did not take it as a judge
      notePresence(msg);
    };
    ws.onclose = function () {
      if (socket === ws) socket = null;
      scheduleSocket(1000);
    };
  }

  // ---------------------------------------------------------------- chips and strip

  function chip(id, title) {
    var el = make("button", "kavel-v15-chip");
    el.type = "button";
    el.id = id;
    if (title) el.title = title;
    el.appendChild(make("span", "kavel-v15-dot"));
    el.appendChild(make("span", "kavel-v15-chip-text"));
    return el;
  }

  // Writes only what changed: the strip is redrawn at every refresh.
  function setChip(el, state, text, title) {
    if (!el) return;
    if (el.getAttribute("data-state") !== state) el.setAttribute("data-state", state);
    var label = el.querySelector(".kavel-v15-chip-text");
    if (label.textContent !== text) label.textContent = text;
    if (title !== undefined && el.title !== title) el.title = title;
  }

  function saveState() {
    var p = view.persistence;
    // A local storage write that failed is a failed save too, whatever the database says.
    var local = global.KavelStorageAlert ? global.KavelStorageAlert.failedKeys() : [];
    if (local.length) return { state: "error", text: TEXT.saveFailed, title: TEXT.saveFailedTitle + local.join(", ") };
    if (!p || typeof p.ok !== "boolean") return { state: "warn", text: TEXT.saveUnknown, title: TEXT.saveUnknownTitle };
    if (p.ok) return { state: "ok", text: TEXT.saveOk, title: "" };
    var pending = Number(p.pending) > 0 && Math.floor(Number(p.pending)) === Number(p.pending) ? " · " + p.pending + TEXT.savePending : "";
    return { state: "error", text: TEXT.saveFailed, title: TEXT.saveFailedTitle + capText(typeof p.error === "string" ? p.error : "", CAP.error) + pending };
  }

  function buildStrip() {
    if (STRIP_PAGES.indexOf(PAGE) === -1 || doc.getElementById("kavel-v15-strip")) return;
    var bar = doc.createElement("div");
    bar.id = "kavel-v15-strip";
    bar.className = "kavel-v15-strip";
    bar.setAttribute("role", "status");
    var j1 = chip("kavel-v15-chip-j1", TEXT.openDiagnostics);
    var j2 = chip("kavel-v15-chip-j2", TEXT.openDiagnostics);
    var tv = chip("kavel-v15-chip-tv", TEXT.toggleTv);
    var lan = chip("kavel-v15-chip-lan");
    var save = chip("kavel-v15-chip-save");
    [j1, j2].forEach(function (c) {
      c.addEventListener("click", function () { navigate("diagnostico.html"); });
    });
    tv.addEventListener("click", toggleTv);
    [j1, j2, tv, lan, save].forEach(function (c) { bar.appendChild(c); });
    doc.body.appendChild(bar);
    doc.body.classList.add("kavel-v15-has-strip");
  }

  function drawStrip() {
    var s1 = judgeStatus(0);
    setChip(doc.getElementById("kavel-v15-chip-j1"), s1.state, s1.text);
    if (requiredJudges() === 1) {
      setChip(doc.getElementById("kavel-v15-chip-j2"), "warn", TEXT.j2NotRequired);
    } else {
      var s2 = judgeStatus(1);
      setChip(doc.getElementById("kavel-v15-chip-j2"), s2.state, s2.text);
    }
    setChip(doc.getElementById("kavel-v15-chip-tv"), view.tvOpen ? "ok" : "warn", view.tvOpen ? TEXT.tvOpen : TEXT.tvClosed);
    var listening = !!(view.server && view.server.listening === true);
    var full = listening && view.server.viewersFull === true;
    setChip(doc.getElementById("kavel-v15-chip-lan"), !listening ? "error" : full ? "warn" : "ok",
      !listening ? TEXT.lanOff : TEXT.lanOn + serverPort() + (full ? TEXT.lanViewersFull : ""));
    var save = saveState();
    setChip(doc.getElementById("kavel-v15-chip-save"), save.state, save.text, save.title);
  }

  function navigate(url) {
    if (typeof global.kavelNavigate === "function") global.kavelNavigate(url);
    else global.location.href = url;
  }

  function toggleTv() {
    var done;
    if (view.tvOpen && N) {
      done = N.closeWindow("public-display");
    } else if (typeof global.kavelOpenPublicDisplay === "function") {
      done = Promise.resolve().then(function () { return global.kavelOpenPublicDisplay(); });
    } else if (N) {
      done = N.openWindow("public-display", "vista-publico.html", false);
    } else {
      done = Promise.resolve();
    }
    return Promise.resolve(done).catch(function (err) {
      console.warn("[KAVEL DORUN] Pantalla pública", err);
    }).then(function () {
      return new Promise(function (resolve) {
        global.setTimeout(function () { refreshSystemState().then(resolve); }, 250);
      });
    });
  }

  global.addEventListener("kavel:storage-alert", function () { drawStrip(); });
  var redrawHooks = [];
  function redraw() {
    drawStrip();
    redrawHooks.forEach(function (fn) {
      try { fn(api); } catch (err) { console.warn("[KAVEL DORUN] Capa UX", err); }
    });
  }

  // ---------------------------------------------------------------- refresh

  function ask(command, args) {
    return N.invoke(command, args || {}).then(function (v) { return { ok: true, value: v }; }, function (err) { return { ok: false, error: err }; });
  }

  function applyMobile(report) {
    if (!report || typeof report !== "object") return;
    var rows = Array.isArray(report.judges) ? report.judges : [];
    [0, 1].forEach(function (j) {
      var row = rows.filter(function (r) { return r && Number(r.judge) === j; })[0];
      view.mobileNative[j] = !!(row && row.active === true);
    });
    var configured = report.configuredRequired !== undefined ? report.configuredRequired : report.required;
    if (configured === 1 || configured === 2) view.configuredRequired = configured;
    var effective = report.effectiveRequired !== undefined ? report.effectiveRequired : view.configuredRequired;
    if (effective === 0 || effective === 1 || effective === 2) view.effectiveRequired = effective;
    view.degradedRound = report.degradedRound === true;
    view.operatorFallback = report.operatorFallback === true;
  }

  function applyPersistence(p) {
    if (!p || typeof p !== "object" || typeof p.ok !== "boolean") return false;
    view.persistence = {
      ok: p.ok,
      what: p.what === "archive" ? "archive" : "save",
      error: capText(typeof p.error === "string" ? p.error : "", CAP.error),
      pending: Number(p.pending) >= 0 ? Math.floor(Number(p.pending)) : 0
    };
    return true;
  }

  var inFlight = null;

  function runRefresh() {
    var stamp = nextStamp();
    return Promise.resolve(N.refreshInputStatus()).then(function (input) {
      if (input && typeof input === "object" && take("input", stamp)) view.input = input;
      return askServer(stamp);
    }).then(function () {
      return ask("kavel_get_state");
    }).then(function (r) {
      if (r.ok && r.value && take("match", stamp)) view.match = global.KavelJudgeRules ? global.KavelJudgeRules.parseState(r.value) : r.value;
      return ask("kavel_mobile_judges_status");
    }).then(function (r) {
      if (r.ok && take("mobile", stamp)) applyMobile(r.value);
      return ask("kavel_persistence_status");
    }).then(function (r) {
      if (r.ok && take("persistence", stamp)) applyPersistence(r.value);
      return askDisplay(stamp);
    }).then(function () {
      redraw();
      return drawLinks();
    });
  }

  // The LAN server's report (the LAN chip) and the public display's window (the TV chip).
  function askServer(stamp) {
    return ask("kavel_server_info").then(function (r) {
      if (r.ok && r.value && typeof r.value === "object" && take("server", stamp)) {
        view.server = r.value;
        rememberHosts(r.value);
      }
      ensureSocket();
    });
  }
  function askDisplay(stamp) {
    return ask("kavel_window_status", { label: "public-display" }).then(function (r) {
      if (r.ok && r.value && typeof r.value === "object" && typeof r.value.open === "boolean") ownDisplayOpen = r.value.open;
      if (take("tv", stamp)) view.tvOpen = displayPresent();
    });
  }

  // One refresh at a time: a call while one waits gets that one's promise.
  function refreshSystemState() {
    if (!N) {
      redraw();
      return Promise.resolve(view);
    }
    if (inFlight) return inFlight;
    inFlight = runRefresh().catch(function (err) {
      console.warn("[KAVEL DORUN] Estado del sistema", err);
    }).then(function () {
      inFlight = null;
      return view;
    });
    return inFlight;
  }

  // ---------------------------------------------------------------- pad QR dialog

  function make(tag, cls, text) {
    var e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function overlay(id, onClose) {
    var back = make("div", "kavel-v15-overlay");
    back.id = id;
    var card = make("div", "kavel-v15-dialog");
    card.setAttribute("role", "dialog");
    back.appendChild(card);
    back.addEventListener("click", function (ev) { if (ev.target === back) onClose(); });
    doc.body.appendChild(back);
    return { back: back, card: card };
  }

  function hostSelect() {
    var wrap = make("label", "kavel-v15-host");
    wrap.appendChild(make("span", "kavel-v15-host-label", TEXT.hostLabel));
    var sel = make("select");
    sel.setAttribute("data-v27-lan-host", "");
    wrap.appendChild(sel);
    return wrap;
  }

  function copyText(text) {
    try {
      if (global.navigator.clipboard && typeof global.navigator.clipboard.writeText === "function") return global.navigator.clipboard.writeText(text);
    } catch (_) { /* fall through */ }
    return Promise.reject(new Error("sin portapapeles"));
  }

  function openMobileControllerQr() {
    var open = doc.getElementById("kavel-v15-pad-qr");
    if (open) {
      open.remove();
      return false;
    }
    var close = function () { var d = doc.getElementById("kavel-v15-pad-qr"); if (d) d.remove(); };
    var o = overlay("kavel-v15-pad-qr", close);
    o.card.appendChild(make("h2", "kavel-v15-dialog-title", TEXT.padTitle));
    o.card.appendChild(make("p", "kavel-v15-dialog-sub", TEXT.padSubtitle));
    var qr = make("div", "kavel-v15-qr");
    qr.setAttribute("data-v15-qr", PAD_PAGE);
    o.card.appendChild(qr);
    o.card.appendChild(make("div", "kavel-v15-qr-label", TEXT.padLabel));
    var link = make("div", "kavel-v15-link");
    link.setAttribute("data-v15-link", PAD_PAGE);
    o.card.appendChild(link);
    var copy = make("button", "kavel-v15-btn", TEXT.copy);
    copy.type = "button";
    copy.addEventListener("click", function () {
      var target = pageLink(PAD_PAGE);
      if (!target) return;
      copyText(target).then(function () {
        copy.textContent = TEXT.copied;
        global.setTimeout(function () { copy.textContent = TEXT.copy; }, 1200);
      }, function () { /* nothing to copy into */ });
    });
    o.card.appendChild(copy);
    o.card.appendChild(hostSelect());
    o.card.appendChild(make("p", "kavel-v15-hint", TEXT.padHint));
    var closeBtn = make("button", "kavel-v15-btn kavel-v15-btn-ghost", TEXT.close);
    closeBtn.type = "button";
    closeBtn.addEventListener("click", close);
    o.card.appendChild(closeBtn);
    drawLinks();
    return true;
  }

  // ---------------------------------------------------------------- start

  var api = {
    text: TEXT,
    page: PAGE,
    native: N,
    view: view,
    refreshSystemState: refreshSystemState,
    refreshSystem: refreshSystemState,
    isJudgeAvailable: isJudgeAvailable,
    allRequiredJudgesAvailable: allRequiredJudgesAvailable,
    effectiveJudgeCount: effectiveJudgeCount,
    requiredJudges: requiredJudges,
    systemStatus: systemStatus,
    judgeStatus: judgeStatus,
    mobileJudge: mobileJudge,
    openMobileControllerQr: openMobileControllerQr,
    pageLink: pageLink,
    drawLinks: drawLinks,
    usableHost: usableHost,
    discoveredHosts: discoveredHosts,
    chosenHost: chosenHost,
    capText: capText,
    el: make,
    chip: chip,
    setChip: setChip,
    overlay: overlay,
    hostSelect: hostSelect,
    copyText: copyText,
    navigate: navigate,
    toggleTv: toggleTv,
    onRedraw: function (fn) { redrawHooks.push(fn); },
    weighPage: WEIGH_PAGE,
    padPage: PAD_PAGE
  };
  global.KavelV15 = api;

  // The combat page's clock runs: its states come as events.
  function combatClockRuns() {
    var C = global.KavelNativeCombat;
    var s = C && typeof C.lastState === "function" ? C.lastState() : null;
    return !!(s && s.running);
  }

  function stripView() {
    return JSON.stringify([view.mobileNative, view.configuredRequired, view.effectiveRequired, view.degradedRound, view.operatorFallback,
      view.server, view.tvOpen]);
  }

  // While the fight clock runs the match and the controllers reach the strip as events; a
  // phone judge that went away, the public display's window and the LAN server have none,
  // so their reports alone are asked, and the strip drawn when they changed.
  var judgesInFlight = null;
  function refreshJudges() {
    if (judgesInFlight) return judgesInFlight;
    var stamp = nextStamp();
    var before = stripView();
    judgesInFlight = ask("kavel_mobile_judges_status").then(function (r) {
      if (r.ok && take("mobile", stamp)) applyMobile(r.value);
      return askServer(stamp);
    }).then(function () {
      return askDisplay(stamp);
    }).then(function () {
      if (stripView() !== before) redraw();
    }).then(function () {
      judgesInFlight = null;
      return view;
    });
    return judgesInFlight;
  }

  function pollTick() {
    return combatClockRuns() ? refreshJudges() : refreshSystemState();
  }

  var pollTimer = null;
  function startPolling() {
    if (!N) return;
    if (pollTimer) global.clearInterval(pollTimer);
    var ms = global.KavelPerformance ? global.KavelPerformance.pollInterval(1200) : 1200;
    pollTimer = global.setInterval(pollTick, ms);
  }

  function markReady() {
    var root = doc.documentElement;
    root.dataset.kavelUxReady = "1";
    if (PAGE !== "diagnostico.html") root.classList.remove("kavel-v22-ux-booting");
    root.classList.remove("kavel-v17-torneo-booting");
    global.dispatchEvent(new global.CustomEvent("kavel:ux-ready", { detail: { page: PAGE } }));
  }

  var started = false;
  function start() {
    if (started) return;
    started = true;
    restorePresenceCache();
    var parts = Array.isArray(global.KavelV15Parts) ? global.KavelV15Parts : [];
    parts.forEach(function (part) {
      try { part(api); } catch (err) { console.warn("[KAVEL DORUN] Capa UX", err); }
    });
    buildStrip();
    refreshSystemState();
    global.addEventListener("kavel:presence", function () {
      if (displayPresent()) {
        view.tvOpen = true;
        stamps.tv = nextStamp();
      }
      redraw();
    });
    global.addEventListener("kavel:gamepads", redraw);
    global.addEventListener("kavel:native-input-status", function (ev) {
      if (ev.detail && typeof ev.detail === "object") {
        view.input = ev.detail;
        stamps.input = nextStamp();
      }
      redraw();
    });
    global.addEventListener("kavel:performance-changed", startPolling);
    if (N) {
      N.listen("kavel:mobile-judge-presence", function (p) {
        if (!p || typeof p !== "object" || p.connected === false) return;
        var j = Number(p.judge);
        if (j !== 0 && j !== 1) return;
        view.mobileNative[j] = true;
        stamps.mobile = nextStamp();
        redraw();
      });
      N.listen("kavel:persistence-status", function (p) {
        if (applyPersistence(p)) {
          stamps.persistence = nextStamp();
          redraw();
        }
      });
    }
    startPolling();
    markReady();
  }

  // After the page's own DOMContentLoaded work (a deferred script runs before that event).
  if (doc.readyState !== "complete") doc.addEventListener("DOMContentLoaded", start);
  if (doc.readyState !== "loading") global.setTimeout(start, 0);
})(window);
