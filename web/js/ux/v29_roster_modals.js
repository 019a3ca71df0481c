/* KAVEL DORUN · competidores: botones de acción sobre la lista, el alta y la
 * carga móvil en ventanas, y la lista agrupada por cinturón y categoría. */
(function (global) {
  "use strict";
  var doc = global.document;

  var TEXT = {
    newCompetitor: "NUEVO COMPETIDOR", newCompetitorSub: "Carga manual guiada",
    newPre: "NUEVO PRECOMPETITIVO", masters: "MAESTROS", mobile: "CARGA MÓVIL",
    competitorTitle: "NUEVO COMPETIDOR", competitorHelp: "Completá los datos y guardá para volver al listado.",
    mobileTitle: "CARGA Y PESAJE MÓVIL",
    group: function (n) { return n + (n === 1 ? " COMPETIDOR" : " COMPETIDORES"); },
    count: function (n, k) { return n + " COMPETIDORES · " + k + " CATEGORÍAS"; }
  };

  function el(tag, cls, text) { return global.kavelEl(tag, cls, text); }
  function byId(id) { return doc.getElementById(id); }
  var open = {};
  var stack = [];

  // A modal that keeps its content between openings (the form lives inside it).
  function holder(id, title, help) {
    var overlay = byId(id);
    if (overlay) return overlay;
    overlay = el("div", "v29-overlay");
    overlay.id = id;
    overlay.style.display = "none";
    var card = el("div", "v29-modal");
    var head = el("div", "v29-modal-head");
    head.appendChild(el("h3", "", title));
    var x = el("button", "v29-modal-x", "×");
    x.type = "button";
    x.addEventListener("click", function () { hide(id); });
    head.appendChild(x);
    card.appendChild(head);
    if (help) card.appendChild(el("p", "v29-modal-help", help));
    var body = el("div", "v29-modal-body");
    card.appendChild(body);
    overlay.appendChild(card);
    overlay.addEventListener("click", function (ev) { if (ev.target === overlay) hide(id); });
    doc.body.appendChild(overlay);
    return overlay;
  }
  function show(id) {
    var n = byId(id);
    if (!n) return false;
    n.style.display = "";
    stack = stack.filter(function (s) { return s !== id; }).concat([id]);
    return true;
  }
  function hide(id) {
    var n = byId(id);
    if (n) n.style.display = "none";
    stack = stack.filter(function (s) { return s !== id; });
  }

  function openCompetitor() {
    var form = byId("panel-registro");
    var m = holder("v29-modal-competidor", TEXT.competitorTitle, TEXT.competitorHelp);
    if (form && form.parentNode !== m.querySelector(".v29-modal-body")) m.querySelector(".v29-modal-body").appendChild(form);
    show(m.id);
    var name = byId("torn-nombre");
    if (name) global.setTimeout(function () { name.focus(); }, 0);
    return m;
  }
  // The phone block of the competitors tab: QR, link, address, tray and file import.
  var PHONE_AREA = "kavel-v15-phone";
  function mobileHolder() {
    var area = byId(PHONE_AREA);
    var m = holder("v29-modal-movil", TEXT.mobileTitle);
    if (area && area.parentNode !== m.querySelector(".v29-modal-body")) m.querySelector(".v29-modal-body").appendChild(area);
    return m;
  }
  function openMobile() {
    var m = mobileHolder();
    show(m.id);
    return m;
  }
  function openPrecompetitive() { return typeof global.kavelPrecompetitivoNuevo === "function" ? global.kavelPrecompetitivoNuevo() : null; }
  function openMasters() { return typeof global.abrirModalMaestros === "function" ? global.abrirModalMaestros() : null; }

  // "belt | category" groups of the athlete list, in the order the list shows them. A draw
  // makes every group with its count first; its rows go into their group as they are drawn.
  var current = {};
  function groupKey(a) { return global.kavelCategoryKey(a.cinturon, a.peso); }
  function startGroups(list, all) {
    Object.keys(current).forEach(function (k) { if (current[k].box.hasAttribute("open")) open[k] = true; });
    current = {};
    var counts = {};
    var order = [];
    all.forEach(function (a) {
      var key = groupKey(a);
      if (!counts[key]) {
        counts[key] = 0;
        order.push({ key: key, label: a.cinturon + " | " + (global.kavelCleanDisplayCategory ? global.kavelCleanDisplayCategory(a.peso) : a.peso) });
      }
      counts[key]++;
    });
    var anyOpen = Object.keys(open).length > 0;
    order.forEach(function (g, i) {
      var box = el("details", "v29-group");
      box.setAttribute("data-key", g.key);
      if (open[g.key] || (i === 0 && !anyOpen) || order.length === 1) box.setAttribute("open", "");
      var sum = el("summary", "v29-group-head");
      sum.appendChild(el("strong", "", g.label));
      sum.appendChild(el("span", "v29-group-count", TEXT.group(counts[g.key])));
      box.appendChild(sum);
      // The rows sit in one holder: a row added straight into the group would make the whole
      // group be laid out again.
      var rows = el("div", "v29-group-rows");
      box.appendChild(rows);
      box.addEventListener("toggle", function () { open[g.key] = box.open; });
      list.appendChild(box);
      current[g.key] = { box: box, rows: rows };
    });
    var count = byId("v29-roster-count");
    if (count) count.textContent = TEXT.count(all.length, order.length);
    return order.length;
  }
  function placeRow(list, row, a) { var g = current[groupKey(a)]; return g ? g.rows : null; }
  if (global.KavelAthleteRows) {
    global.KavelAthleteRows.onStart(startGroups);
    global.KavelAthleteRows.setPlacer(placeRow);
  }

  function actionButton(label, sub, onClick) {
    var b = el("button", "v29-action");
    b.type = "button";
    b.appendChild(el("strong", "", label));
    if (sub) b.appendChild(el("small", "", sub));
    b.addEventListener("click", onClick);
    return b;
  }

  var installed = false;
  function install() {
    var panel = byId("panel-atletas");
    var list = byId("v15-athlete-list");
    if (!panel || !list || !byId(PHONE_AREA)) return false;
    if (installed) return true;
    installed = true;
    doc.body.classList.add("v29-roster");
    var bar = el("div", "v29-actions");
    bar.id = "v29-actions";
    bar.appendChild(actionButton(TEXT.newCompetitor, TEXT.newCompetitorSub, openCompetitor));
    bar.appendChild(actionButton(TEXT.newPre, "", openPrecompetitive));
    bar.appendChild(actionButton(TEXT.masters, "", openMasters));
    bar.appendChild(actionButton(TEXT.mobile, "", openMobile));
    var count = el("div", "v29-roster-count");
    count.id = "v29-roster-count";
    panel.insertBefore(bar, panel.firstChild);
    panel.insertBefore(count, list);
    holder("v29-modal-competidor", TEXT.competitorTitle, TEXT.competitorHelp).querySelector(".v29-modal-body").appendChild(byId("panel-registro") || el("div"));
    mobileHolder();
    // A saved athlete, or a cleared form, closes the competitor window.
    global.kavelOnAthleteFormSaved = function (before) {
      var name = byId("torn-nombre");
      if ((global.DB_ATLETAS || []).length > before || (name && !name.value.trim())) hide("v29-modal-competidor");
    };
    global.addEventListener("keydown", function (ev) { if (ev.key === "Escape" && stack.length) hide(stack[stack.length - 1]); });
    // A list drawn before this layer was in place is drawn again in groups.
    if (list.querySelector("[data-athlete-id]") && typeof global.kavelRenderListaAtletas === "function") global.kavelRenderListaAtletas(true);
    return true;
  }
  function waitInstall() { if (!install()) global.setTimeout(waitInstall, 100); }

  global.KAVEL_V29_TEXTS = TEXT;
  global.KavelV29Roster = { install: install, openCompetitor: openCompetitor, openPrecompetitive: openPrecompetitive,
    openMasters: openMasters, openMobile: openMobile, close: hide };
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", waitInstall); else waitInstall();
})(window);
