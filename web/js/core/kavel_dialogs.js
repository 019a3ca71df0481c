/* KAVEL DORUN · diálogos del operador (alerta, error, éxito, confirmación, pregunta).
 * Todo texto se dibuja como texto, nunca como marcado. */
(function () {
  "use strict";
  if (window.KavelDialog) return;

  var PRODUCT = "KAVEL DORUN";
  var DEFAULTS = {
    alert: { title: PRODUCT, tone: "info", okText: "ACEPTAR" },
    error: { title: "KAVEL DORUN · ATENCIÓN", tone: "error", okText: "ENTENDIDO" },
    success: { title: PRODUCT, tone: "success", okText: "LISTO" },
    confirm: { title: "CONFIRMAR ACCIÓN", tone: "warning", okText: "CONFIRMAR", cancelText: "CANCELAR" },
    prompt: { title: PRODUCT, tone: "info", okText: "ACEPTAR", cancelText: "CANCELAR" }
  };
  var TONES = { info: true, warning: true, error: true, success: true };
  var LIST_MARK = /^[-•·]\s*/;

  var CSS = [
    "#kavel-dialog-root{position:fixed;inset:0;z-index:2147483600;pointer-events:none;}",
    "#kavel-dialog-root .kd-overlay{position:fixed;inset:0;display:flex;align-items:center;justify-content:center;",
    "padding:24px;background:rgba(2,4,10,.72);pointer-events:auto;-webkit-backdrop-filter:blur(4px);backdrop-filter:blur(4px);",
    "font-family:'Orbitron','Rajdhani','DejaVu Sans','Segoe UI',Arial,sans-serif;animation:kd-in .14s ease-out;}",
    "@keyframes kd-in{from{opacity:0}to{opacity:1}}",
    "#kavel-dialog-root .kd-card{position:relative;width:min(520px,100%);max-height:calc(100vh - 48px);overflow:auto;",
    "background:linear-gradient(160deg,#141821,#0a0c11);color:#f2f4f8;border:1px solid rgba(255,214,0,.35);",
    "border-radius:14px;box-shadow:0 24px 60px rgba(0,0,0,.6),0 0 0 1px rgba(255,255,255,.03) inset;padding:22px 22px 18px;}",
    "#kavel-dialog-root .kd-card[data-tone=error]{border-color:rgba(255,51,68,.6);}",
    "#kavel-dialog-root .kd-card[data-tone=success]{border-color:rgba(0,230,118,.55);}",
    "#kavel-dialog-root .kd-card[data-tone=warning]{border-color:rgba(255,214,0,.6);}",
    "#kavel-dialog-root .kd-head{display:flex;gap:14px;align-items:center;margin-bottom:14px;}",
    "#kavel-dialog-root .kd-icon{flex:0 0 42px;height:42px;border-radius:50%;display:flex;align-items:center;justify-content:center;",
    "font-weight:900;font-size:20px;color:#0a0c11;background:#ffd600;}",
    "#kavel-dialog-root .kd-card[data-tone=error] .kd-icon{background:#ff3344;color:#fff;}",
    "#kavel-dialog-root .kd-card[data-tone=success] .kd-icon{background:#00e676;}",
    "#kavel-dialog-root .kd-card[data-tone=info] .kd-icon{background:#00ddff;}",
    "#kavel-dialog-root .kd-title{font-size:15px;font-weight:900;letter-spacing:.08em;color:#ffd600;margin:0;}",
    "#kavel-dialog-root .kd-subtitle{font-size:12px;letter-spacing:.05em;color:#9aa3b5;margin-top:3px;}",
    "#kavel-dialog-root .kd-live{margin-top:10px;font-size:18px;font-weight:900;letter-spacing:.06em;color:#ffd600;font-variant-numeric:tabular-nums;}",
    "#kavel-dialog-root .kd-text{font-family:'DejaVu Sans','Segoe UI',Arial,sans-serif;font-size:14px;line-height:1.5;",
    "white-space:pre-wrap;word-break:break-word;color:#e4e8f0;}",
    "#kavel-dialog-root .kd-list{margin:10px 0 0;padding-left:20px;font-family:'DejaVu Sans','Segoe UI',Arial,sans-serif;",
    "font-size:14px;line-height:1.5;color:#e4e8f0;}",
    "#kavel-dialog-root .kd-input{display:block;width:100%;box-sizing:border-box;margin-top:14px;padding:10px 12px;",
    "background:#05070b;color:#fff;border:1px solid rgba(255,255,255,.18);border-radius:8px;font-size:15px;}",
    "#kavel-dialog-root .kd-input:focus{outline:none;border-color:#ffd600;}",
    "#kavel-dialog-root .kd-actions{display:flex;justify-content:flex-end;gap:10px;margin-top:20px;flex-wrap:wrap;}",
    "#kavel-dialog-root .kd-btn{min-width:120px;padding:11px 18px;border-radius:9px;border:1px solid rgba(255,255,255,.2);",
    "background:#1b202b;color:#e8ebf2;font:inherit;font-size:12px;font-weight:800;letter-spacing:.08em;cursor:pointer;}",
    "#kavel-dialog-root .kd-btn:hover{filter:brightness(1.15);}",
    "#kavel-dialog-root .kd-btn.kd-ok{background:#ffd600;color:#0a0c11;border-color:#ffd600;}",
    "#kavel-dialog-root .kd-btn.kd-ok.kd-danger{background:#ff3344;color:#fff;border-color:#ff3344;}",
    "#kavel-dialog-root .kd-btn.kd-default{border-color:#ffd600;box-shadow:0 0 0 2px rgba(255,214,0,.35);}"
  ].join("");

  var openStack = [];

  function ensureRoot() {
    var root = document.getElementById("kavel-dialog-root");
    if (!root) {
      root = document.createElement("div");
      root.id = "kavel-dialog-root";
      document.documentElement.appendChild(root);
    }
    if (!document.getElementById("kavel-dialog-style")) {
      var style = document.createElement("style");
      style.id = "kavel-dialog-style";
      style.textContent = CSS;
      (document.head || document.documentElement).appendChild(style);
    }
    return root;
  }

  // Splits a message into its plain text and its list items.
  function splitMessage(message) {
    var text = message === undefined || message === null ? "" : String(message);
    var lines = text
      .split(/\r?\n/)
      .map(function (l) {
        return l.trim();
      })
      .filter(function (l) {
        return l !== "";
      });
    var marked = lines.some(function (l) {
      return LIST_MARK.test(l);
    });
    if (!marked) return { text: text, items: [] };
    var plain = [];
    var items = [];
    lines.forEach(function (l) {
      if (LIST_MARK.test(l)) items.push(l.replace(LIST_MARK, ""));
      else plain.push(l);
    });
    return { text: plain.join("\n"), items: items };
  }

  var LIVE_MS = 200;

  function el(tag, cls, text) {
    var node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function show(kind, message, opts) {
    var o = opts || {};
    var d = DEFAULTS[kind];
    var tone = kind === "error" || kind === "success" || kind === "prompt" ? d.tone : TONES[o.tone] ? o.tone : d.tone;
    var title = o.title !== undefined && o.title !== null && o.title !== "" ? String(o.title) : d.title;
    var okText = o.okText ? String(o.okText) : d.okText;
    var cancelText = o.cancelText ? String(o.cancelText) : d.cancelText;
    var input = kind === "prompt" ? o.input || { value: o.value, placeholder: o.placeholder } : o.input || null;

    return new Promise(function (resolve) {
      var root = ensureRoot();
      var overlay = el("div", "kd-overlay");
      // A question asked while a clock may run: the page's pause key stays live.
      if (o.clockKey) overlay.setAttribute("data-clock-key", "pause");
      // A question that restarts, reopens, discards or deletes: Enter and Escape keep
      // things as they are, the change takes its own click.
      var keeps = !!o.changesFight && kind === "confirm";
      if (keeps) overlay.setAttribute("data-changes-fight", "true");
      overlay.setAttribute("role", "dialog");
      overlay.setAttribute("aria-modal", "true");
      var card = el("div", "kd-card");
      card.setAttribute("data-tone", tone);
      card.setAttribute("data-kind", kind);

      var head = el("div", "kd-head");
      var icon = tone === "error" ? "!" : tone === "success" ? "✓" : PRODUCT.charAt(0);
      head.appendChild(el("div", "kd-icon", icon));
      var titles = el("div", "kd-titles");
      titles.appendChild(el("h2", "kd-title", title));
      if (o.subtitle) titles.appendChild(el("div", "kd-subtitle", String(o.subtitle)));
      head.appendChild(titles);
      card.appendChild(head);

      var parts = splitMessage(message);
      if (parts.text !== "") card.appendChild(el("div", "kd-text", parts.text));
      if (parts.items.length) {
        var ul = el("ul", "kd-list");
        parts.items.forEach(function (item) {
          ul.appendChild(el("li", "", item));
        });
        card.appendChild(ul);
      }

      // A line redrawn while the question is open (a clock that keeps running).
      var live = null;
      var liveTimer = null;
      var drawLive = function () {
        var t = "";
        try { t = String(o.live() || ""); } catch (_) { /* keep the last line */ return; }
        if (live.textContent !== t) live.textContent = t;
      };
      if (typeof o.live === "function") {
        live = el("div", "kd-live");
        drawLive();
        card.appendChild(live);
        liveTimer = setInterval(drawLive, LIVE_MS);
      }

      var field = null;
      if (input) {
        field = el("input", "kd-input");
        field.type = "text";
        field.value = input.value === undefined || input.value === null ? "" : String(input.value);
        if (input.placeholder) field.placeholder = String(input.placeholder);
        card.appendChild(field);
      }

      var actions = el("div", "kd-actions");
      var cancelBtn = null;
      if (cancelText) {
        cancelBtn = el("button", "kd-btn kd-cancel", cancelText);
        cancelBtn.type = "button";
        actions.appendChild(cancelBtn);
      }
      if (cancelBtn && keeps) cancelBtn.className += " kd-default";
      var okBtn = el("button", "kd-btn kd-ok" + (o.danger ? " kd-danger" : ""), okText);
      okBtn.type = "button";
      actions.appendChild(okBtn);
      card.appendChild(actions);
      overlay.appendChild(card);

      var entry = { overlay: overlay };
      var closed = false;
      function close(value) {
        if (closed) return;
        closed = true;
        if (liveTimer) clearInterval(liveTimer);
        window.removeEventListener("keydown", onKey, true);
        var i = openStack.indexOf(entry);
        if (i !== -1) openStack.splice(i, 1);
        if (overlay.parentNode) overlay.parentNode.removeChild(overlay);
        resolve(value);
      }
      function confirmValue() {
        if (kind === "prompt") return field ? field.value : "";
        if (field) return field.value;
        return true;
      }
      function cancelValue() {
        if (kind === "prompt") return null;
        if (kind === "confirm") return false;
        return cancelBtn ? false : true;
      }
      function onKey(ev) {
        if (openStack[openStack.length - 1] !== entry) return;
        if (ev.key === "Escape" || ev.key === "Esc") {
          if (!cancelBtn) return;
          ev.preventDefault();
          ev.stopPropagation();
          close(cancelValue());
        } else if (ev.key === "Enter") {
          if (keeps) {
            ev.preventDefault();
            ev.stopPropagation();
            close(cancelValue());
            return;
          }
          if (field && document.activeElement !== field) return;
          if (cancelBtn && document.activeElement === cancelBtn) return;
          ev.preventDefault();
          ev.stopPropagation();
          close(confirmValue());
        }
      }
      okBtn.addEventListener("click", function () {
        close(confirmValue());
      });
      if (cancelBtn) {
        cancelBtn.addEventListener("click", function () {
          close(cancelValue());
        });
      }
      overlay.addEventListener("click", function (ev) {
        if (ev.target === overlay && o.dismissOnBackdrop) close(cancelValue());
      });
      window.addEventListener("keydown", onKey, true);
      openStack.push(entry);
      root.appendChild(overlay);
      setTimeout(function () {
        try {
          if (field) {
            field.focus();
            field.select();
          } else if (!closed) {
            (keeps ? cancelBtn : okBtn).focus();
          }
        } catch (_) {
          /* focus is cosmetic */
        }
      }, 20);
    });
  }

  var KavelDialog = {
    alert: function (message, opts) {
      return show("alert", message, opts);
    },
    error: function (message, opts) {
      return show("error", message, opts);
    },
    success: function (message, opts) {
      return show("success", message, opts);
    },
    confirm: function (message, opts) {
      return show("confirm", message, opts);
    },
    prompt: function (message, opts) {
      var o = opts || {};
      var merged = {};
      for (var k in o) merged[k] = o[k];
      merged.input = { value: o.value !== undefined ? o.value : o.input && o.input.value, placeholder: o.placeholder !== undefined ? o.placeholder : o.input && o.input.placeholder };
      return show("prompt", message, merged);
    },
    openCount: function () {
      return openStack.length;
    }
  };

  window.KavelDialog = KavelDialog;
  window.alert = function (message) {
    return KavelDialog.alert(message);
  };
})();
