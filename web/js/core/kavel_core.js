/* KAVEL DORUN · núcleo de páginas: constantes, almacenamiento seguro,
 * migración de claves heredadas, utilidades de texto, números y reloj, navegación. */
(function () {
  "use strict";

  var KAVEL_APP = window.KAVEL_APP || {};
  KAVEL_APP.name = "KAVEL DORUN";
  KAVEL_APP.version = KAVEL_APP.version || "1.0.0";
  KAVEL_APP.channels = { main: "kavel_transmision", legacy: "orlem_transmision" };
  // How long the pages count a LAN client as present after it was last heard, where they
  // read the presence: the display chips, the judge check outside the shell, the presences
  // cached across a page change. (The presence table drops a client not heard for 9 s at
  // the next greeting, combate_broadcast.js.) Longer than the hub's phone judge lifetime
  // (7 s, about three missed 2 s heartbeats), which alone decides whether a phone may vote:
  // this age only draws what the pages saw.
  KAVEL_APP.presenceMaxAgeMs = 12000;
  window.KAVEL_APP = KAVEL_APP;

  // Whether the TV chips read "open": this PC's own public window, heard within the presence
  // age; LAN clients count not, paired or not, whatever role they claim (`peer` is the hub's
  // word on the sender, combate_broadcast.js). `ownWindowOpen`, the shell's word on this PC's
  // window when known, decides for it: its last greetings outlive it.
  window.kavelDisplayOpen = function (clients, ownWindowOpen) {
    var now = Date.now();
    return (Array.isArray(clients) ? clients : []).some(function (c) {
      if (!c || c.role !== "public_display") return false;
      if (c.peer !== "local" || typeof ownWindowOpen === "boolean") return false;
      return !c.lastSeen || now - Number(c.lastSeen) < KAVEL_APP.presenceMaxAgeMs;
    }) || ownWindowOpen === true;
  };

  // The one reading of a scoring-system name (`sistema`): exactly "tradicional" is the
  // cumulative system, anything else best of three.
  window.kavelNormalizeSistema = function (sistema) { return sistema === "tradicional" ? "tradicional" : "best3"; };
  window.kavelIsTraditional = function (sistema) { return window.kavelNormalizeSistema(sistema) === "tradicional"; };

  // The session key of the active rules; every other name lives in local storage.
  var SESSION_NAMES = { activeMatchRules: true };

  function area(kind) {
    try {
      return kind === "session" ? window.sessionStorage : window.localStorage;
    } catch (_) {
      return null;
    }
  }

  function readFrom(kind, key, fallback) {
    var fb = fallback === undefined ? null : fallback;
    var raw;
    try {
      var store = area(kind);
      raw = store ? store.getItem(key) : null;
    } catch (err) {
      console.warn("[KAVEL DORUN] No se pudo leer " + key, err);
      return fb;
    }
    if (raw === null || raw === undefined || raw === "") return fb;
    try {
      return JSON.parse(raw);
    } catch (err) {
      console.warn("[KAVEL DORUN] Valor ilegible en " + key, err);
      return fb;
    }
  }

  function writeTo(kind, key, value) {
    try {
      var store = area(kind);
      if (!store) throw new Error("almacenamiento no disponible");
      store.setItem(key, JSON.stringify(value));
      if (kind === "local" && window.KavelStorageAlert) window.KavelStorageAlert.saved(key);
      return true;
    } catch (err) {
      console.error("[KAVEL DORUN] No se pudo guardar " + key, err);
      if (kind === "local" && window.KavelStorageAlert) window.KavelStorageAlert.failed(key, err);
      return false;
    }
  }

  function removeFrom(kind, key) {
    try {
      var store = area(kind);
      if (!store) return false;
      store.removeItem(key);
      return true;
    } catch (err) {
      console.error("[KAVEL DORUN] No se pudo borrar " + key, err);
      return false;
    }
  }

  // The quiet set, for values a page can do without: a missing, refused or unreadable value
  // reads as null (or the fallback) and a refused write as false, nothing logged or
  // reported. kind: "local" or "session". The kavelRead/Write/Remove functions below log
  // their failures and report local writes to the storage alert.
  var KavelStorage = {
    text: function (kind, key) {
      try { var store = area(kind); return store ? store.getItem(key) : null; } catch (_) { return null; }
    },
    setText: function (kind, key, value) {
      try { area(kind).setItem(key, value); return true; } catch (_) { return false; }
    },
    remove: function (kind, key) {
      try { area(kind).removeItem(key); return true; } catch (_) { return false; }
    },
    // Missing or empty text: the fallback (null without one); text that is not JSON too.
    json: function (kind, key, fallback) {
      var fb = fallback === undefined ? null : fallback;
      var raw = KavelStorage.text(kind, key);
      if (raw === null || raw === "") return fb;
      try { return JSON.parse(raw); } catch (_) { return fb; }
    },
    setJson: function (kind, key, value) {
      try { area(kind).setItem(key, JSON.stringify(value)); return true; } catch (_) { return false; }
    }
  };
  window.KavelStorage = KavelStorage;

  window.kavelReadStorage = function (key, fallback) {
    return readFrom("local", key, fallback);
  };
  window.kavelWriteStorage = function (key, value) {
    return writeTo("local", key, value);
  };
  window.kavelRemoveStorage = function (key) {
    return removeFrom("local", key);
  };
  window.kavelReadSession = function (key, fallback) {
    return readFrom("session", key, fallback);
  };
  window.kavelWriteSession = function (key, value) {
    return writeTo("session", key, value);
  };
  window.kavelRemoveSession = function (key) {
    return removeFrom("session", key);
  };

  function hasValue(text) {
    return text !== null && text !== undefined && text !== "";
  }

  window.kavelMigrateLegacyStorage = function () {
    var legacy = KAVEL_APP.legacyStorage;
    Object.keys(legacy).forEach(function (name) {
      var oldKey = legacy[name];
      var newKey = KAVEL_APP.storage[name];
      if (!newKey) return;
      var store = area(SESSION_NAMES[name] ? "session" : "local");
      if (!store) return;
      try {
        if (hasValue(store.getItem(newKey))) return;
        var oldText = store.getItem(oldKey);
        if (!hasValue(oldText)) return;
        store.setItem(newKey, oldText);
        console.log("[KAVEL DORUN] Migrado " + oldKey + " → " + newKey);
      } catch (err) {
        console.warn("[KAVEL DORUN] No se pudo migrar " + oldKey, err);
      }
    });
  };

  window.kavelClearActiveMatch = function () {
    removeFrom("session", KAVEL_APP.storage.activeMatchRules);
    removeFrom("session", KAVEL_APP.legacyStorage.activeMatchRules);
    removeFrom("local", KAVEL_APP.storage.activeMatch);
    removeFrom("local", KAVEL_APP.legacyStorage.activeMatch);
  };

  window.kavelNormalizeText = function (value, fallback) {
    var fb = fallback === undefined ? "" : fallback;
    if (value === null || value === undefined) return String(fb).trim();
    return String(value).trim();
  };

  // The one HTML escaper: text from outside (files, phones, the LAN, stored records) enters
  // markup only through it; null and undefined are empty.
  var HTML_ENTITIES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
  window.kavelEscapeHtml = function (value) {
    return String(value === null || value === undefined ? "" : value).replace(/[&<>"']/g, function (c) { return HTML_ENTITIES[c]; });
  };

  window.kavelUpperText = function (value, fallback) {
    return window.kavelNormalizeText(value, fallback).toUpperCase();
  };

  window.kavelClampNumber = function (value, min, max, fallback) {
    var fb = fallback === undefined ? min : fallback;
    var n = typeof value === "number" ? value : value === null || value === "" || value === undefined ? NaN : Number(value);
    if (!isFinite(n)) return fb;
    return Math.min(max, Math.max(min, n));
  };

  // A weight in kg with one decimal ("57.5 kg"); the fallback when it is not a positive number.
  window.kavelWeightText = function (kg, fallback) {
    var w = Number(kg);
    return w > 0 ? w.toFixed(1) + " kg" : fallback;
  };

  window.kavelPad2 = function (value) {
    var s = value === null || value === undefined ? "" : String(value);
    while (s.length < 2) s = "0" + s;
    return s;
  };

  window.kavelSecondsToClock = function (seconds) {
    var n = Number(seconds);
    var total = isFinite(n) && n > 0 ? Math.floor(n) : 0;
    return window.kavelPad2(Math.floor(total / 60)) + ":" + window.kavelPad2(total % 60);
  };

  window.kavelClockToSeconds = function (min, seg) {
    var m = Math.floor(window.kavelClampNumber(min, 0, 99, 0));
    var s = Math.floor(window.kavelClampNumber(seg, 0, 59, 0));
    return m * 60 + s;
  };

  window.kavelCreateMessageId = function (prefix) {
    var p = prefix === undefined || prefix === null || prefix === "" ? "kavel" : String(prefix);
    return p + "_" + Date.now() + "_" + Math.random().toString(36).slice(2, 10);
  };

  window.kavelSafeJsonParse = function (value, fallback) {
    var fb = fallback === undefined ? null : fallback;
    try {
      return JSON.parse(value);
    } catch (_) {
      return fb;
    }
  };

  // Draws a list into a box by key, keeping what is drawn between calls in `drawn` (an
  // object the caller keeps, {} at first): a node whose item draws the same (`o.sig`) is
  // neither rebuilt nor moved; only new, changed and moved nodes are placed, so one change
  // costs little however long the list. `o`: key(item), sig(item), build(item), empty().
  window.kavelDrawKeyed = function (box, items, o, drawn) {
    var had = drawn.byKey || {};
    var shown = drawn.shown || [];
    var byKey = {};
    var order = items.map(function (item) {
      var k = o.key(item);
      var sig = o.sig(item);
      var kept = had[k];
      var c = kept && kept.sig === sig && kept.node.parentNode === box ? kept : { node: o.build(item), sig: sig };
      byKey[k] = c;
      return c.node;
    });
    var wanted = new Set(order);
    shown.forEach(function (n) { if (!wanted.has(n) && n.parentNode === box) box.removeChild(n); });
    if (drawn.empty && drawn.empty.parentNode === box && order.length) box.removeChild(drawn.empty);
    drawn.byKey = byKey;
    drawn.shown = order;
    if (!order.length) {
      while (box.firstChild) box.removeChild(box.firstChild);
      drawn.empty = box.appendChild(o.empty());
      return 0;
    }
    drawn.empty = null;
    var left = shown.filter(function (n) { return wanted.has(n) && n.parentNode === box; });
    var placed = new Set();
    var j = 0;
    order.forEach(function (n) {
      while (j < left.length && placed.has(left[j])) j++;
      if (left[j] !== n) box.insertBefore(n, j < left.length ? left[j] : null);
      else j++;
      placed.add(n);
    });
    return order.length;
  };

  window.kavelPreloadPages = function (pages) {
    var list = Array.isArray(pages) ? pages : [pages];
    var head = document.head || document.documentElement;
    list.forEach(function (page) {
      var href = window.kavelNormalizeText(page);
      if (!href) return;
      var existing = document.querySelectorAll('link[rel="prefetch"]');
      for (var i = 0; i < existing.length; i++) {
        if (existing[i].getAttribute("href") === href) return;
      }
      var link = document.createElement("link");
      link.rel = "prefetch";
      link.setAttribute("as", "document");
      link.setAttribute("href", href);
      head.appendChild(link);
    });
  };

  // Goes to the page at once, without a page's leave guard.
  window.kavelNavigateNow = function (url) {
    var target = window.kavelNormalizeText(url);
    if (!target || target === window.__kavelNavigatingTo) return;
    window.__kavelNavigatingTo = target;
    window.location.href = target;
  };

  // A page's leave guard (window.kavelLeaveGuard), when set, takes every navigation.
  window.kavelNavigate = function (url) {
    if (typeof window.kavelLeaveGuard === "function") return window.kavelLeaveGuard(url);
    return window.kavelNavigateNow(url);
  };

  window.kavelMigrateLegacyStorage();

  // Phone weigh-ins: the backend keeps each one it acknowledged in its inbox until a page
  // holds it in the stored weigh-in queue. Only the pages that own the queue (its script and
  // its one set of rules) take them, as one batch (the inbox listed once, the queue read and
  // written once, one take at a time), shortly after a load or a received weigh-in, however
  // many arrived meanwhile.
  // The queue never drops what it holds: past its cap the rest waits in the inbox.
  KAVEL_APP.weighInQueueCap = 500;
  var WEIGH_IN = { list: "kavel_tournament_inbox", take: "kavel_take_tournament_inbox", kind: "weigh_in", delayMs: 500,
    failed: "[KAVEL DORUN] Pesajes pendientes en la PC" };
  function isRecord(p) { return !!p && typeof p === "object" && !Array.isArray(p); }
  var received = [];  // weigh-ins heard, not yet stored (each one waits in the inbox too)
  function takeOnce() {
    var native = window.KavelNative;
    var queue = window.KavelWeighInQueue;
    var heard = received;
    received = [];
    // A page without the queue leaves them all in the backend's inbox for one that has it.
    if (!queue) return Promise.resolve([]);
    return native.invoke(WEIGH_IN.list, { kind: WEIGH_IN.kind }).then(function (items) {
      return Array.isArray(items) ? items : [];
    }, function (err) {
      console.warn(WEIGH_IN.failed, err);
      return [];
    }).then(function (items) {
      var fromInbox = items.map(function (it) {
        var p = it && isRecord(it.payload) ? Object.assign({}, it.payload) : null;
        if (p && typeof p.requestId === "number") p.requestId = String(p.requestId);
        return p;
      });
      var records = fromInbox.filter(Boolean).concat(heard);
      if (!records.length) return [];
      var stored = {};
      queue.add(records).forEach(function (e) { stored[e.requestId] = true; });
      var taken = items.filter(function (it, i) { return fromInbox[i] && stored[fromInbox[i].requestId]; })
        .map(function (it) { return it.id; });
      try { window.dispatchEvent(new CustomEvent("kavel:weigh-in-queue", { detail: { taken: taken.length } })); } catch (_) { /* no listeners */ }
      if (!taken.length) return [];
      return native.invoke(WEIGH_IN.take, { kind: WEIGH_IN.kind, ids: taken }).then(function () { return taken; });
    }).catch(function (err) {
      console.warn(WEIGH_IN.failed, err);
      return [];
    });
  }
  // One take at a time; a take asked for meanwhile runs once after it.
  var running = null;
  var next = null;
  function takeWeighIns() {
    if (!running) {
      running = takeOnce().then(function (taken) { running = null; return taken; });
      return running;
    }
    if (!next) next = running.then(function () { next = null; return takeWeighIns(); });
    return next;
  }
  var timer = null;
  function takeSoon() {
    if (timer !== null) return;
    timer = window.setTimeout(function () {
      timer = null;
      if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", takeSoon, { once: true });
      else takeWeighIns();
    }, WEIGH_IN.delayMs);
  }
  window.kavelTakeMobileWeighIns = takeWeighIns;
  if (window.KavelNative && window.KavelNative.available) {
    window.KavelNative.listen("kavel:weigh-in-mobile", function (payload) {
      if (isRecord(payload) && received.length < KAVEL_APP.weighInQueueCap) received.push(payload);
      takeSoon();
    });
    takeSoon();
  }
})();
