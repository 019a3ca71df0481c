/* KAVEL DORUN · torneo: asistente de categoría de la llave (categoría, rama,
 * división) en lugar del selector largo de categorías. */
(function (global) {
  "use strict";
  var doc = global.document;

  var TEXT = {
    all: "TODAS LAS CATEGORÍAS",
    unknown: "Elegí categoría, rama y división",
    step: function (n) { return "PASO " + n + " DE 3"; },
    chooseCategory: "ELEGÍ LA CATEGORÍA",
    chooseBranch: "ELEGÍ LA RAMA",
    chooseDivision: "ELEGÍ LA DIVISIÓN",
    main: "CATEGORÍAS PRINCIPALES",
    alternative: "PERFILES ALTERNATIVOS",
    masterFree: "ADULTOS MASTER · LIBRE / LOCAL",
    sexes: { M: "Masculino", F: "Femenino", X: "Libre" }
  };
  var MAIN = [["INFANTIL", "LOCAL_CUSTOM"], ["CADETE", "WT_CADET_10"], ["JUVENIL (WT JUNIOR)", "WT_JUNIOR_10"], ["ADULTOS · SENIOR", "WT_SENIOR_8"], ["ADULTOS · MASTER", "MASTER"]];
  var ALTERNATIVE = [["CADETE POR ALTURA", "WT_CADET_HEIGHT"], ["OLÍMPICO JUVENIL", "WT_OLYMPIC_YOUTH_5"], ["ADULTOS · SENIOR · 6 DIVISIONES", "WT_SENIOR_6"],
    ["ADULTOS · SENIOR OLÍMPICO", "WT_OLYMPIC_SENIOR_4"]];
  var BRANCHES = [["MASCULINA", "M"], ["FEMENINA", "F"], ["LIBRE / MIXTA", ""]];

  function reg() { return global.KavelWT2026 || null; }
  function el(tag, cls, text) { return global.kavelEl(tag, cls, text); }
  function select() { return doc.getElementById("filtro-peso"); }

  function divisionsOf(profileId) {
    if (profileId === "MASTER") return [{ value: TEXT.masterFree, label: TEXT.masterFree, sex: "X" }];
    var p = reg() ? reg().getProfile(profileId) : null;
    return p ? p.divisions : [];
  }

  function describe(value) {
    if (value === "TODOS") return [TEXT.all, ""];
    var d = reg() ? reg().findDivision(value) : null;
    if (!d) return [value || TEXT.unknown, value ? TEXT.unknown : ""];
    var p = reg().getProfile(d.profileId);
    return [global.kavelCleanDisplayCategory ? global.kavelCleanDisplayCategory(d.label) : d.label, (p ? p.label : "") + " · " + TEXT.sexes[d.sex]];
  }

  function kavelBracketCategoryWizardRefresh() {
    var btn = doc.getElementById("btn-wizard-categoria");
    var sel = select();
    if (!btn || !sel) return;
    var text = describe(sel.value);
    btn.querySelector(".wizard-btn-main").textContent = text[0];
    btn.querySelector(".wizard-btn-sub").textContent = text[1];
  }

  function choose(value) {
    var sel = select();
    global.kavelSelectOption(sel, value);
    sel.dispatchEvent(new global.Event("change", { bubbles: true }));
    kavelBracketCategoryWizardRefresh();
  }

  var modal = null;
  function page(step, title) {
    if (modal) modal.close();
    modal = global.kavelTorneoModal({ id: "modal-wizard-categoria", title: title, className: "wizard-modal", onClose: function () { modal = null; } });
    modal.body.appendChild(el("small", "wizard-step", TEXT.step(step)));
    return modal.body;
  }
  function option(parent, label, onPick) {
    var b = el("button", "wizard-option", label);
    b.type = "button";
    b.addEventListener("click", onPick);
    parent.appendChild(b);
    return b;
  }

  function stepCategory() {
    var body = page(1, TEXT.chooseCategory);
    option(body, TEXT.all, function () { modal.close(); choose("TODOS"); });
    [[TEXT.main, MAIN], [TEXT.alternative, ALTERNATIVE]].forEach(function (group) {
      body.appendChild(el("div", "wizard-group", group[0]));
      group[1].forEach(function (entry) { option(body, entry[0], function () { stepBranch(entry[1]); }); });
    });
  }
  function stepBranch(profileId) {
    var divs = divisionsOf(profileId);
    var sexes = {};
    divs.forEach(function (d) { sexes[d.sex] = true; });
    if (Object.keys(sexes).length < 2) { stepDivision(divs); return; }
    var body = page(2, TEXT.chooseBranch);
    BRANCHES.forEach(function (b) {
      option(body, b[0], function () { stepDivision(divs.filter(function (d) { return !b[1] || d.sex === b[1]; })); });
    });
  }
  function stepDivision(divs) {
    var body = page(3, TEXT.chooseDivision);
    divs.forEach(function (d) { option(body, d.label, function () { modal.close(); choose(d.value); }); });
  }

  function install() {
    var sel = select();
    if (!sel || doc.getElementById("btn-wizard-categoria")) return;
    sel.style.display = "none";
    var btn = el("button", "wizard-btn");
    btn.type = "button";
    btn.id = "btn-wizard-categoria";
    btn.appendChild(el("span", "wizard-btn-main"));
    btn.appendChild(el("small", "wizard-btn-sub"));
    btn.addEventListener("click", stepCategory);
    sel.parentNode.insertBefore(btn, sel.nextSibling);
    sel.addEventListener("change", kavelBracketCategoryWizardRefresh);
    kavelBracketCategoryWizardRefresh();
  }

  global.KAVEL_WIZARD_TEXTS = TEXT;
  global.kavelBracketCategoryWizardRefresh = kavelBracketCategoryWizardRefresh;
  global.kavelAbrirAsistenteCategoria = stepCategory;
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", install);
  else install();
})(window);
