/* KAVEL DORUN · pulido de interfaz.
 * Selectores de cinturón con color, botones de elección grandes, nombres que
 * se achican hasta entrar y categorías limpias para mostrar. */
(function (global) {
  "use strict";

  var doc = global.document;
  var BELT_SELECTS = ["cfg-cinturon-combate", "filtro-cinturon", "torn-cinturon"];
  var CHOICE_SELECTS = { "torn-categoria-principal": "CATEGORÍA", "torn-sexo": "SEXO", "torn-peso": "PESO / DIVISIÓN" };
  var NAME_IDS = ["nombre-display-rojo", "nombre-display-azul", "pub-nombre-rojo", "pub-nombre-azul"];
  var CATEGORY_IDS = ["categoria-display", "pub-categoria"];
  var TEXT = { belt: "CINTURÓN", choose: "SELECCIONAR" };
  var DESIGN_SIZE = 52;

  function pageName() {
    var parts = String(global.location.pathname || "").split("/");
    return parts[parts.length - 1] || "index.html";
  }
  var IS_PUBLIC = pageName() === "vista-publico.html";

  function stripAccents(text) {
    return String(text).normalize("NFD").replace(/[\u0300-\u036f]/g, "");
  }

  function beltKey(value) {
    var v = stripAccents(value === undefined || value === null ? "" : value).trim().toLowerCase();
    if (!v || v.indexOf("todos") !== -1 || (v.indexOf("libre") !== -1 && v.indexOf("exhib") === -1)) return "todos";
    var prefixes = ["blanco", "amarillo", "verde", "azul", "rojo", "negro"];
    for (var i = 0; i < prefixes.length; i++) if (v.indexOf(prefixes[i]) === 0) return prefixes[i];
    return v.indexOf("exhib") !== -1 ? "exhibicion" : "todos";
  }

  function kavelCleanDisplayCategory(label) {
    var t = String(label === undefined || label === null ? "" : label);
    t = t.replace(/\bLOCAL\s+INFANTIL\b/gi, "INFANTIL");
    t = t.replace(/\bLOCAL\s*\/|\/\s*LOCAL\b/gi, " ");
    t = t.replace(/\bLOCAL\b/gi, " ");
    t = t.replace(/\bJUNIOR(?=\s+[MF]\b)/gi, "JUVENIL");
    t = t.replace(/\s*([|/])\s*/g, " $1 ");
    t = t.replace(/\s+/g, " ").trim();
    t = t.replace(/^[|/]\s*/, "").replace(/\s*[|/]$/, "");
    return t.trim();
  }

  // ---------------------------------------------------------------- choosers

  var choosers = [];

  function closeAll(except) {
    choosers.forEach(function (c) { if (c !== except) setOpen(c, false); });
  }

  function setOpen(c, open) {
    c.list.hidden = !open;
    c.button.setAttribute("aria-expanded", open ? "true" : "false");
    c.wrap.classList.toggle("is-open", open);
  }

  function selectedText(select) {
    var opt = select.options[select.selectedIndex];
    return opt ? String(opt.textContent || "").trim() : "";
  }

  function drawButton(c) {
    var s = c.select;
    c.valueEl.textContent = selectedText(s) || (c.belt ? "" : TEXT.choose);
    if (c.belt) c.wrap.setAttribute("data-belt", beltKey(s.value));
    c.button.disabled = !!s.disabled;
    c.drawnValue = s.value;
  }

  function buildList(c) {
    while (c.list.firstChild) c.list.removeChild(c.list.firstChild);
    Array.prototype.forEach.call(c.select.options, function (opt) {
      var b = doc.createElement("button");
      b.type = "button";
      b.className = "kavel-chooser-option";
      if (opt.value === c.select.value) b.classList.add("is-selected");
      if (c.belt) {
        var sw = doc.createElement("span");
        sw.className = "kavel-belt-swatch";
        sw.setAttribute("data-belt", beltKey(opt.value));
        b.appendChild(sw);
      }
      var label = doc.createElement("span");
      label.textContent = String(opt.textContent || "").trim();
      b.appendChild(label);
      b.addEventListener("click", function () {
        c.select.value = opt.value;
        c.select.dispatchEvent(new global.Event("change", { bubbles: true }));
        setOpen(c, false);
        drawButton(c);
        buildList(c);
        try { c.button.focus(); } catch (_) { /* detached */ }
      });
      c.list.appendChild(b);
    });
  }

  function enhance(select, title, belt) {
    if (!select || select.dataset.kavelChooser === "1") return findChooser(select);
    select.dataset.kavelChooser = "1";
    var wrap = doc.createElement("div");
    wrap.className = belt ? "kavel-chooser kavel-belt-chooser" : "kavel-chooser kavel-choice-chooser";
    var button = doc.createElement("button");
    button.type = "button";
    button.className = "kavel-chooser-button";
    var titleEl = doc.createElement("span");
    titleEl.className = "kavel-chooser-title";
    titleEl.textContent = title;
    var valueEl = doc.createElement("span");
    valueEl.className = "kavel-chooser-value";
    var chevron = doc.createElement("span");
    chevron.className = "kavel-chooser-chevron";
    chevron.textContent = "▾";
    button.appendChild(titleEl);
    button.appendChild(valueEl);
    button.appendChild(chevron);
    var list = doc.createElement("div");
    list.className = "kavel-chooser-list";
    list.hidden = true;
    wrap.appendChild(button);
    wrap.appendChild(list);
    select.parentNode.insertBefore(wrap, select);
    select.classList.add("kavel-chooser-native");
    select.hidden = true;
    var c = { select: select, wrap: wrap, button: button, valueEl: valueEl, list: list, belt: belt };
    button.addEventListener("click", function () {
      var open = list.hidden;
      closeAll(c);
      setOpen(c, open);
    });
    select.addEventListener("change", function () { drawButton(c); buildList(c); });
    if (typeof global.MutationObserver === "function") {
      new global.MutationObserver(function () { buildList(c); drawButton(c); }).observe(select, { childList: true, subtree: true, attributes: true, attributeFilter: ["disabled"] });
    }
    choosers.push(c);
    buildList(c);
    drawButton(c);
    return c;
  }

  function findChooser(select) {
    for (var i = 0; i < choosers.length; i++) if (choosers[i].select === select) return choosers[i];
    return null;
  }

  function refresh(target) {
    var el = typeof target === "string" ? doc.getElementById(target) : target;
    if (!el || el.tagName !== "SELECT") return;
    var c = enhance(el, TEXT.belt, true);
    if (c) { buildList(c); drawButton(c); }
  }

  function enhanceAll() {
    BELT_SELECTS.forEach(function (id) { enhance(doc.getElementById(id), TEXT.belt, true); });
    Object.keys(CHOICE_SELECTS).forEach(function (id) { enhance(doc.getElementById(id), CHOICE_SELECTS[id], false); });
    choosers.forEach(function (c) { if (c.drawnValue !== c.select.value) { drawButton(c); buildList(c); } });
  }

  doc.addEventListener("click", function (ev) {
    var inside = choosers.some(function (c) { return c.wrap.contains(ev.target); });
    if (!inside) closeAll(null);
  });
  doc.addEventListener("keydown", function (ev) {
    if (ev.key === "Escape") closeAll(null);
  });

  // ---------------------------------------------------------------- name fitting

  // The font size at which nothing overflows, shrinking from the design size.
  function fitNameSize(designSize, overflowsAt, publicPage) {
    var min = publicPage ? 34 : 32;
    var size = designSize;
    if (!overflowsAt(size)) return size;
    while (size > min && overflowsAt(size)) size -= size > 56 ? 2 : 1;
    if (size < min) size = min;
    if (overflowsAt(size) && size > 28) size = Math.max(28, size - 2);
    return size;
  }

  function lineOverflows(el) {
    var limit = el.clientWidth - 10 + 1;
    return Array.prototype.some.call(el.children, function (line) {
      return line.scrollWidth > limit;
    });
  }

  function fitName(el) {
    if (!el) return;
    el.style.fontSize = "";
    delete el.dataset.kavelFitSize;
    if (!el.clientWidth || !el.children.length) return;
    var design = parseFloat(global.getComputedStyle(el).fontSize);
    if (!isFinite(design) || design <= 0) design = DESIGN_SIZE;
    var size = fitNameSize(design, function (px) {
      el.style.fontSize = px + "px";
      return lineOverflows(el);
    }, IS_PUBLIC);
    if (size === design) {
      el.style.fontSize = "";
    } else {
      el.style.fontSize = size + "px";
      el.dataset.kavelFitSize = String(size);
    }
  }

  function scheduleFit(el) {
    global.requestAnimationFrame(function () { fitName(el); });
    global.setTimeout(function () { fitName(el); }, 80);
  }

  function watchNames() {
    NAME_IDS.forEach(function (id) {
      var el = doc.getElementById(id);
      if (!el || el.dataset.kavelFitWatch === "1") return;
      el.dataset.kavelFitWatch = "1";
      if (typeof global.MutationObserver === "function") {
        new global.MutationObserver(function () { scheduleFit(el); }).observe(el, { childList: true, characterData: true, subtree: true });
      }
      if (typeof global.ResizeObserver === "function") {
        new global.ResizeObserver(function () { scheduleFit(el); }).observe(el);
      }
      scheduleFit(el);
    });
  }

  // ---------------------------------------------------------------- categories

  function cleanCategory(el) {
    var clean = kavelCleanDisplayCategory(el.textContent);
    if (clean !== el.textContent) el.textContent = clean;
  }

  function watchCategories() {
    CATEGORY_IDS.forEach(function (id) {
      var el = doc.getElementById(id);
      if (!el || el.dataset.kavelCleanWatch === "1") return;
      el.dataset.kavelCleanWatch = "1";
      cleanCategory(el);
      if (typeof global.MutationObserver === "function") {
        new global.MutationObserver(function () { cleanCategory(el); }).observe(el, { childList: true, characterData: true, subtree: true });
      }
    });
  }

  // Tournament page, once its hold buttons are in place: the bracket's buttons that change the
  // category, open the masters registry and reorder the bracket in one group; the reset in the
  // header of the section titled "GENERAR LLAVE"; emptied action rows and repeated figures gone.
  var TOURNAMENT_TEXT = { bracketTitle: "GENERAR LLAVE", reset: "REINICIAR", hold: "MANTENER 2 SEG", resetIcon: "↻",
    resetLabel: "Mantener dos segundos para reiniciar la llave actual" };
  var GROUPED = ["btn-wizard-categoria", "btn-padron-maestros", "btn-ordenar"];
  var tournamentTidied = false;
  function headingWith(text) {
    return Array.prototype.filter.call(doc.querySelectorAll("h2, h3"), function (h) { return h.textContent.indexOf(text) !== -1; })[0] || null;
  }
  function tidyTournament() {
    var body = doc.body;
    if (tournamentTidied || !body || !(body.classList.contains("body-torneo") || body.classList.contains("torneo-page"))) return false;
    var reset = doc.getElementById("btn-reset-llave");
    var title = headingWith(TOURNAMENT_TEXT.bracketTitle);
    var order = doc.getElementById("btn-ordenar");
    if (!reset || !title || !order || (global.KavelV15Hold && reset.dataset.kavelHold !== "1")) return false;
    tournamentTidied = true;
    var summary = doc.getElementById("kavel-llave-actual");
    if (summary) summary.hidden = true;
    var count = doc.getElementById("contador-inscriptos");
    if (count) count.hidden = true;
    var group = doc.createElement("div");
    group.className = "kavel-llave-grupo";
    group.id = "kavel-llave-grupo";
    var row = order.parentNode;
    row.parentNode.insertBefore(group, row);
    GROUPED.forEach(function (id) {
      var b = doc.getElementById(id);
      if (!b) return;
      var field = b.closest(".campo");
      group.appendChild(b);
      // A field left with only hidden controls (the category's select behind its chooser) goes too.
      if (field && !Array.prototype.some.call(field.querySelectorAll("button, select, input"), function (n) { return n.style.display !== "none"; })) field.hidden = true;
    });
    while (reset.firstChild) reset.removeChild(reset.firstChild);
    var icon = doc.createElement("span");
    icon.className = "kavel-reset-icon";
    icon.setAttribute("aria-hidden", "true");
    icon.textContent = TOURNAMENT_TEXT.resetIcon;
    var main = doc.createElement("strong");
    main.textContent = TOURNAMENT_TEXT.reset;
    var small = doc.createElement("small");
    small.textContent = TOURNAMENT_TEXT.hold;
    [icon, main, small].forEach(function (n) { reset.appendChild(n); });
    reset.setAttribute("aria-label", TOURNAMENT_TEXT.resetLabel);
    reset.title = TOURNAMENT_TEXT.resetLabel;
    reset.classList.add("kavel-llave-reset");
    title.parentNode.appendChild(reset);
    Array.prototype.forEach.call(doc.querySelectorAll(".llave-acciones, .torneo-archivos"), function (row) {
      if (!row.querySelector("button, input, select") && row.parentNode) row.parentNode.removeChild(row);
    });
    return true;
  }

  function run() {
    enhanceAll();
    watchNames();
    watchCategories();
    tidyTournament();
  }

  global.kavelCleanDisplayCategory = kavelCleanDisplayCategory;
  global.KavelBeltSelector = { refresh: refresh };
  global.KavelUiPolish = Object.freeze({ beltKey: beltKey, fitNameSize: fitNameSize, tidyTournament: tidyTournament, TOURNAMENT_TEXT: TOURNAMENT_TEXT });

  function start() {
    run();
    global.setTimeout(run, 250);
    global.setTimeout(run, 900);
    var body = doc.body;
    if (body && (body.classList.contains("setup-page") || body.classList.contains("body-torneo") || body.classList.contains("torneo-page"))) {
      global.setInterval(function () { enhanceAll(); tidyTournament(); }, 700);
    }
    global.addEventListener("resize", function () {
      NAME_IDS.forEach(function (id) { fitName(doc.getElementById(id)); });
    });
  }

  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", start);
  else start();
})(window);
