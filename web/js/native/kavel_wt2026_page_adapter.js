/* KAVEL DORUN · adaptador WT 2026 de las páginas: barra de perfil de reglas en el
 * armado de pelea, campos WT 2026 del registro de atletas (torneo y planilla del
 * coach) y la estructura de categorías de inscripción. */
(function () {
  "use strict";

  var TEXT = {
    profileLabel: "PERFIL DE REGLAS",
    profileState: "WT 2026 · Mejor de 3 · 3×2:00 · PTG 15 · 5 GJ/round · 2 jueces",
    profileHelp: "KAVEL lo elige automáticamente según la categoría. Cambialo solo si el evento lo requiere.",
    compensation: "Aplicar compensación reglamentaria de 100 g en pesaje general Cadete/Juvenil",
    tournamentValidation: "⚠ Completar datos WT del atleta",
    coachValidation: "Elegí la categoría de inscripción. El peso oficial puede cargarse después.",
    coachWeight: "CATEGORÍA DE INSCRIPCIÓN",
    ageHint: function (year, age) {
      return "Edad en " + year + ": " + age + " años";
    },
    suggestion: function (label) {
      return "Sugerencia: " + label;
    },
    ageMissing: "Ingresá la fecha de nacimiento para calcular edad y sugerir categoría.",
    ageCard: "EDAD EN EL EVENTO",
    sections: ["DATOS DEL COMPETIDOR", "CATEGORÍA DE COMPETENCIA", "CLASIFICACIÓN"],
    advanced: "⚙ CONFIGURACIÓN AVANZADA",
    weightRelabel: "PESO / DIVISIÓN",
    precompetitiveFree: "PRECOMPETITIVO · LIBRE / LOCAL",
    masterFree: "ADULTOS MASTER · LIBRE / LOCAL"
  };

  var PROFILE_OPTIONS = [
    ["WT_2026_BEST_OF_THREE", "WT 2026 · MEJOR DE 3"],
    ["WT_2026_TRADITIONAL", "WT 2026 · ACUMULATIVO"],
    ["CUSTOM", "PERSONALIZADO / DELEGADO TÉCNICO"]
  ];

  var CATEGORY_ORDER = ["PRECOMPETITIVO", "INFANTIL", "CADETE", "JUVENIL", "ADULTOS"];
  var categories = {
    PRECOMPETITIVO: { label: "PRECOMPETITIVO", profileId: "LOCAL_CUSTOM",
      choices: [["LOCAL_CUSTOM", "PRECOMPETITIVO · DIVISIONES DEL TORNEO"]] },
    INFANTIL: { label: "INFANTIL", profileId: "LOCAL_CUSTOM", choices: [["LOCAL_CUSTOM", "INFANTIL · DIVISIONES DEL TORNEO"]] },
    CADETE: { label: "CADETE", profileId: "WT_CADET_10",
      choices: [["WT_CADET_10", "WT 2026 · CADETE · 10 DIVISIONES"], ["WT_CADET_HEIGHT", "WT 2026 · CADETE POR ALTURA"]] },
    JUVENIL: { label: "JUVENIL", profileId: "WT_JUNIOR_10",
      choices: [["WT_JUNIOR_10", "WT 2026 · JUVENIL · 10 DIVISIONES"], ["WT_OLYMPIC_YOUTH_5", "WT 2026 · OLÍMPICO JUVENIL · 5 DIVISIONES"]] },
    ADULTOS: { label: "ADULTOS", profileId: "WT_SENIOR_8",
      choices: [["WT_SENIOR_8", "WT 2026 · SENIOR · 8 DIVISIONES"], ["WT_SENIOR_6", "WT 2026 · SENIOR · 6 DIVISIONES"],
        ["WT_OLYMPIC_SENIOR_4", "WT 2026 · OLÍMPICO SENIOR · 4 DIVISIONES"]],
      subcategories: {
        SENIOR: { profileId: "WT_SENIOR_8" },
        MASTER: { profileId: "LOCAL_CUSTOM", choices: [["LOCAL_CUSTOM", "ADULTOS · MASTER · DIVISIONES DEL TORNEO"]] }
      } }
  };

  function el(tag, attrs, text) {
    var node = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) {
      node.setAttribute(k, attrs[k]);
    });
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function byId(id) {
    return document.getElementById(id);
  }

  function options(select, list, selected) {
    while (select.firstChild) select.removeChild(select.firstChild);
    list.forEach(function (o) {
      var opt = el("option", { value: o[0] }, o[1]);
      select.appendChild(opt);
    });
    if (selected !== undefined) select.value = selected;
  }

  function choicesFor(category, adultSub) {
    var cat = categories[category] || categories.ADULTOS;
    if (category === "ADULTOS" && adultSub === "MASTER") return cat.subcategories.MASTER.choices;
    return cat.choices;
  }

  function label(category, adultSub) {
    if (category === "ADULTOS") return adultSub === "MASTER" ? "ADULTOS · MASTER" : "ADULTOS · SENIOR";
    return categories[category] ? categories[category].label : String(category || "");
  }

  function field(prefix, name) {
    return byId(prefix + "-" + name);
  }

  function wrapperOf(node) {
    return node ? node.closest("[data-wt-field]") || node.parentNode : null;
  }

  function ensureOption(select, value) {
    if (!select) return;
    var known = Array.prototype.some.call(select.options, function (o) {
      return o.value === value;
    });
    if (!known) select.appendChild(el("option", { value: value }, value));
    select.value = value;
  }

  function sync(prefix, opts) {
    var o = opts || {};
    var catSel = field(prefix, "categoria-principal");
    var subSel = field(prefix, "subcategoria-adultos");
    var profSel = field(prefix, "perfil-categoria");
    var weightSel = field(prefix, "peso");
    var category = catSel ? catSel.value : "ADULTOS";
    var sub = subSel ? subSel.value : "SENIOR";
    var subWrap = wrapperOf(subSel);
    if (subWrap) subWrap.style.display = category === "ADULTOS" ? "" : "none";
    if (profSel) {
      var list = choicesFor(category, sub);
      var current = profSel.value;
      var keep = list.some(function (c) {
        return c[0] === current;
      });
      options(profSel, list, keep ? current : list[0][0]);
      profSel.disabled = list.length === 1;
      profSel.dispatchEvent(new Event("change", { bubbles: true }));
    }
    if (!o.preserveWeight && weightSel) {
      if (category === "PRECOMPETITIVO") ensureOption(weightSel, TEXT.precompetitiveFree);
      else if (category === "ADULTOS" && sub === "MASTER") ensureOption(weightSel, TEXT.masterFree);
    }
    return { category: category, adultSub: sub, label: label(category, sub), profileId: profSel ? profSel.value : null };
  }

  window.KavelCategoryStructure = { categories: categories, label: label, sync: sync };

  // ---------------------------------------------------------------- set-up page

  function setupProfileBar() {
    if (byId("cfg-rules-profile")) return;
    var grid = byId("grid-reglas") || document.querySelector(".rules-grid");
    if (!grid || !grid.parentNode) return;
    var bar = el("div", { id: "wt-profile-bar", class: "wt-profile-bar" });
    var lbl = el("label", { for: "cfg-rules-profile", class: "wt-profile-label" }, TEXT.profileLabel);
    var select = el("select", { id: "cfg-rules-profile", class: "wt-profile-select" });
    options(select, PROFILE_OPTIONS, "WT_2026_BEST_OF_THREE");
    var state = el("div", { id: "wt-profile-state", class: "wt-profile-state" }, TEXT.profileState);
    bar.appendChild(lbl);
    bar.appendChild(select);
    bar.appendChild(state);
    grid.parentNode.insertBefore(bar, grid);
  }

  // ---------------------------------------------------------------- registration forms

  function labelled(id, text, control) {
    var wrap = el("div", { class: "wt-field", "data-wt-field": id });
    wrap.appendChild(el("label", { for: id }, text));
    wrap.appendChild(control);
    return wrap;
  }

  function selectField(id, list, selected) {
    var s = el("select", { id: id });
    options(s, list, selected);
    return s;
  }

  function numberField(id, min, max, step) {
    var attrs = { id: id, type: "number", min: String(min), max: String(max) };
    if (step) attrs.step = String(step);
    return el("input", attrs);
  }

  function compensationBox(prefix) {
    var id = prefix + "-compensacion-100g";
    var comp = el("label", { class: "wt-check", "data-wt-field": id });
    comp.appendChild(el("input", { id: id, type: "checkbox" }));
    comp.appendChild(el("span", {}, TEXT.compensation));
    return comp;
  }

  // Category, adult subcategory and profile selects of one form.
  function categoryFields(block, prefix) {
    block.appendChild(labelled(prefix + "-categoria-principal", "CATEGORÍA", selectField(prefix + "-categoria-principal", categoryList(), "ADULTOS")));
    block.appendChild(labelled(prefix + "-subcategoria-adultos", "SUBCATEGORÍA ADULTOS",
      selectField(prefix + "-subcategoria-adultos", [["SENIOR", "SENIOR"], ["MASTER", "MASTER"]], "SENIOR")));
    var prof = labelled(prefix + "-perfil-categoria", "PERFIL WT 2026", selectField(prefix + "-perfil-categoria", profileListFor("ADULTOS"), "WT_SENIOR_8"));
    block.appendChild(prof);
    [prefix + "-categoria-principal", prefix + "-subcategoria-adultos"].forEach(function (id) {
      block.querySelector("#" + id).addEventListener("change", function () {
        sync(prefix);
      });
    });
    return prof;
  }

  function categoryList() {
    return CATEGORY_ORDER.map(function (c) {
      return [c, c];
    });
  }

  function profileListFor(category) {
    return choicesFor(category, "SENIOR");
  }

  function yearField(id) {
    var input = numberField(id, 2020, 2100, 1);
    input.value = String(new Date().getFullYear());
    return input;
  }

  function tournamentFields() {
    if (!byId("torn-peso") || byId("torn-categoria-principal")) return;
    var weight = byId("torn-peso");
    var grid = weight.closest(".registro-grid, .form-grid, form") || wrapperOf(weight);
    if (!grid || !grid.parentNode) return;
    var block = el("div", { id: "torn-wt2026", class: "wt-registration" });
    var prof = categoryFields(block, "torn");
    prof.appendChild(el("small", { class: "wt-help" }, TEXT.profileHelp));
    block.appendChild(labelled("torn-sexo", "RAMA", selectField("torn-sexo", [["M", "MASCULINA"], ["F", "FEMENINA"]], "M")));
    block.appendChild(labelled("torn-fecha-nacimiento", "FECHA DE NACIMIENTO", el("input", { id: "torn-fecha-nacimiento", type: "date" })));
    var age = el("div", { id: "torn-edad-evento", class: "wt-age-card" });
    age.appendChild(el("span", { class: "wt-age-title" }, TEXT.ageCard));
    age.appendChild(el("span", { id: "torn-edad-hint", class: "wt-age-hint" }, TEXT.ageMissing));
    block.appendChild(age);
    block.appendChild(labelled("torn-ano-evento", "AÑO DEL EVENTO", yearField("torn-ano-evento")));
    block.appendChild(labelled("torn-peso-oficial", "PESO OFICIAL (KG)", numberField("torn-peso-oficial", 10, 250, 0.1)));
    block.appendChild(labelled("torn-altura", "ALTURA (CM)", numberField("torn-altura", 80, 230, 0.1)));
    block.appendChild(compensationBox("torn"));
    block.appendChild(el("div", { id: "torn-wt-validacion", class: "wt-validation" }, TEXT.tournamentValidation));
    grid.parentNode.insertBefore(block, grid);
    var weightLabel = document.querySelector('label[for="torn-peso"]');
    if (weightLabel) weightLabel.textContent = TEXT.weightRelabel;
    regroup(block, grid);

    var birth = byId("torn-fecha-nacimiento");
    var year = byId("torn-ano-evento");
    var hint = function (apply) {
      var reg = window.KavelWT2026;
      var a = reg && reg.ageInEventYear ? reg.ageInEventYear(birth.value, Number(year.value)) : null;
      var out = byId("torn-edad-hint");
      if (a === null) {
        out.textContent = TEXT.ageMissing;
        return;
      }
      var suggested = a <= 11 ? "INFANTIL" : a <= 14 ? "CADETE" : a <= 17 ? "JUVENIL" : "ADULTOS";
      out.textContent = TEXT.ageHint(Number(year.value), a) + " · " + TEXT.suggestion(label(suggested, "SENIOR"));
      if (apply) {
        byId("torn-categoria-principal").value = suggested;
        if (suggested === "ADULTOS") byId("torn-subcategoria-adultos").value = "SENIOR";
        sync("torn");
      }
    };
    birth.addEventListener("change", function (ev) {
      hint(ev.isTrusted !== false);
    });
    year.addEventListener("change", function () {
      hint(false);
    });
  }

  // The registration form in three sections; the rarely changed fields in a fold.
  function regroup(block, grid) {
    function part(id) {
      var n = byId(id);
      if (!n) return null;
      var w = n === byId("torn-edad-evento") || n === byId("torn-wt-validacion") ? n : wrapperOf(n);
      // A field without a wrapper of its own stays in place.
      return w && w !== grid && w !== block && !w.contains(grid) ? w : null;
    }
    function section(title, ids, extra) {
      var box = el("fieldset", { class: "torn-section" });
      box.appendChild(el("legend", { class: "torn-section-title" }, title));
      ids.forEach(function (id) { var n = part(id); if (n) box.appendChild(n); });
      if (extra) box.appendChild(extra);
      return box;
    }
    var fold = el("details", { id: "torn-avanzado", class: "torn-advanced" });
    fold.appendChild(el("summary", {}, TEXT.advanced));
    var comp = byId("torn-compensacion-100g");
    ["torn-perfil-categoria", "torn-ano-evento", "torn-peso-oficial", "torn-altura"].forEach(function (id) { var n = part(id); if (n) fold.appendChild(n); });
    if (comp) fold.appendChild(comp.closest("label") || wrapperOf(comp));
    var check = part("torn-wt-validacion");
    if (check) fold.appendChild(check);
    var host = el("div", { id: "torn-secciones", class: "torn-sections" });
    host.appendChild(section(TEXT.sections[0], ["torn-nombre", "torn-fecha-nacimiento", "torn-edad-evento", "torn-club", "torn-maestro", "torn-pais"]));
    host.appendChild(section(TEXT.sections[1], ["torn-categoria-principal", "torn-subcategoria-adultos", "torn-sexo", "torn-peso"]));
    host.appendChild(section(TEXT.sections[2], ["torn-cinturon"], fold));
    block.parentNode.insertBefore(host, block);
  }

  function coachFields() {
    if (!byId("reg-peso") || byId("reg-categoria-principal")) return;
    var weight = byId("reg-peso");
    var anchor = wrapperOf(weight);
    if (!anchor || !anchor.parentNode) return;
    var block = el("div", { id: "reg-wt2026", class: "wt-registration" });
    categoryFields(block, "reg");
    block.appendChild(labelled("reg-sexo", "RAMA", selectField("reg-sexo", [["M", "MASCULINA"], ["F", "FEMENINA"]], "M")));
    block.appendChild(labelled("reg-ano-evento", "AÑO DEL EVENTO", yearField("reg-ano-evento")));
    block.appendChild(labelled("reg-fecha-nacimiento", "FECHA DE NACIMIENTO", el("input", { id: "reg-fecha-nacimiento", type: "date" })));
    block.appendChild(labelled("reg-peso-oficial", "PESO OFICIAL (KG)", numberField("reg-peso-oficial", 1, 250, 0.1)));
    block.appendChild(labelled("reg-altura", "ALTURA (CM)", numberField("reg-altura", 80, 230, 0.1)));
    block.appendChild(compensationBox("reg"));
    anchor.parentNode.insertBefore(block, anchor);
    var weightLabel = document.querySelector('label[for="reg-peso"]');
    if (weightLabel) weightLabel.textContent = TEXT.coachWeight;
    anchor.parentNode.insertBefore(el("div", { id: "reg-wt-validacion", class: "wt-validation" }, TEXT.coachValidation), anchor.nextSibling);
  }

  function onReady() {
    setupProfileBar();
    tournamentFields();
    coachFields();
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", onReady);
  else onReady();
})();
