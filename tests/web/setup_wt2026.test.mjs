// The WT 2026 pieces of the set-up page: profile bar, rules-profile selector,
// rules summary and country picker, on a small stand-in of the page's fields.
import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, click, key, plain } from "./lib/page_loader.mjs";

const TIME = (label, id) => `<div class="regla"><span>${label}</span>
  <button type="button" class="btn-hud" data-hud-tipo="${id}" data-hud-cambio="-1">−</button>
  <input id="${id === "round" ? "lbl-min" : `lbl-${id}-min`}" value="01">
  <input id="${id === "round" ? "lbl-seg" : `lbl-${id}-seg`}" value="30"></div>`;

function setupHtml({ hud = "{}", extraBody = "" } = {}) {
  return `<!doctype html><html><head>
  <script src="js/core/kavel_storage_keys.js"></script>
  <script src="js/native/kavel_wt2026_page_adapter.js"></script>
  <script src="js/core/kavel_categories_wt2026.js"></script>
  <script src="js/setup/wt2026_profile_ui.js"></script>
  </head><body>
  <div id="grupo-pais-rojo" data-country-category="paisRojo" data-default-country="ar"></div>
  <div id="grupo-pais-azul" data-country-category="paisAzul" data-default-country="br"></div>
  <select id="cfg-categoria-combate"></select>
  <details id="fold" data-kavel-advanced-rules><summary>x</summary>
  <div class="rules-grid" id="grid-reglas">
    ${TIME("ROUND", "round")}${TIME("DESCANSO", "desc")}${TIME("MEDICO", "med")}${TIME("ORO", "gold")}
    <input id="lbl-gj-max" value="7"><input type="checkbox" id="cfg-gj-act">
    <input type="checkbox" id="cfg-gj-last10-2pts"><span id="cfg-gj-last10-state"></span>
    <input id="lbl-pg-pts" value="9"><input type="checkbox" id="cfg-pg-act">
    <div id="grupo-sistema"><button data-opcion="best3" class="activo">MEJOR DE 3</button><button data-opcion="tradicional">ACUMULATIVO</button></div>
    <div id="grupo-jueces"><button data-opcion="1_1">1</button><button data-opcion="2_2" class="activo">2</button></div>
  </div></details>
  ${extraBody}
  <script>
    window.CONFIG_HUD = ${hud};
    window.saved = 0;
    window.kavelSaveConfig = function () { window.saved++; };
    window.synced = [];
    window.kavelSetupSyncConfigDesdeCampos = function (save) { window.synced.push(save); if (save) window.kavelSaveConfig(); };
    window.baseCalls = [];
    window.seleccionarOpcionHUD = function (g, o) { window.baseCalls.push([g, o]); if (window.kavelOnHudOption) window.kavelOnHudOption(g, o); };
    document.addEventListener("click", function (ev) {
      var b = ev.target.closest("[data-opcion]");
      if (b) window.seleccionarOpcionHUD(b.closest("#grupo-sistema") ? "sistema" : "jueces", b.getAttribute("data-opcion"), b);
    });
  </script>
  <script src="js/core/kavel_core.js"></script>
  <script src="js/core/kavel_dialogs.js"></script>
  <script src="js/core/kavel_country_catalog.js"></script>
  <script src="js/core/kavel_rules.js"></script>
  <script src="js/setup/kavel_country_selector.js"></script>
  <script src="js/setup/setup_rules_compact_v29.js" defer></script>
  </body></html>`;
}

async function setupPage(opts = {}) {
  return loadPage("setup.html", { html: setupHtml(opts), clock: true, local: opts.local });
}

const fieldValues = (page, ids) => ids.map((id) => page.document.getElementById(id).value);

test("the profile bar sits before the rules grid and a fresh page applies best of three", async () => {
  const page = await setupPage();
  const bar = page.$("#wt-profile-bar");
  assert.equal(bar.nextElementSibling, page.$("#grid-reglas"));
  assert.equal(page.text(".wt-profile-label"), "PERFIL DE REGLAS");
  assert.deepEqual(page.$$("#cfg-rules-profile option").map((o) => [o.value, o.textContent]), [
    ["WT_2026_BEST_OF_THREE", "WT 2026 · MEJOR DE 3"],
    ["WT_2026_TRADITIONAL", "WT 2026 · ACUMULATIVO"],
    ["CUSTOM", "PERSONALIZADO / DELEGADO TÉCNICO"],
  ]);
  assert.equal(page.$("#cfg-rules-profile").value, "WT_2026_BEST_OF_THREE");
  assert.equal(page.text("#wt-profile-state"), "WT 2026 · Mejor de 3 · 3×2:00 · PTG 15 · 5 GJ/round · 2 jueces · PACK 01/06/2026");
  assert.deepEqual(fieldValues(page, ["lbl-min", "lbl-seg", "lbl-desc-min", "lbl-desc-seg", "lbl-gj-max", "lbl-pg-pts"]), ["02", "00", "01", "00", "5", "15"]);
  assert.deepEqual(["cfg-gj-act", "cfg-pg-act", "cfg-gj-last10-2pts"].map((id) => page.$("#" + id).checked), [true, true, true]);
  assert.equal(page.text("#cfg-gj-last10-state"), "+2 PUNTOS ACTIVO");
  assert.deepEqual(plain(page.window.synced), [false], "applied without saving at start");
  const hud = page.window.CONFIG_HUD;
  assert.deepEqual([hud.rulesProfileId, hud.sistema, hud.gamjeomMax, hud.pointGapPts, hud.mandosActivos, hud.tiempoMedicoMax], ["WT_2026_BEST_OF_THREE", "best3", 5, 15, 2, 120]);
  assert.equal(page.$("#cfg-categoria-combate").value, "SENIOR M -54 Kg", "the registry filled the combat category");
});

test("the start honours the stored judge preference and a custom profile", async (t) => {
  await t.test("one judge stored", async () => {
    const page = await setupPage({ local: { kavel_required_judges_fix24: "1" }, hud: '{"rulesProfileId":"WT_2026_TRADITIONAL"}' });
    assert.equal(page.text("#wt-profile-state"), "WT 2026 · Acumulativo · 3×2:00 · PTG 20 · 10 GJ · 1 juez · PACK 01/06/2026");
    assert.ok(page.$('#grupo-jueces [data-opcion="1_1"]').classList.contains("activo"));
    assert.ok(page.$('#grupo-sistema [data-opcion="tradicional"]').classList.contains("activo"));
    assert.equal(page.window.CONFIG_HUD.coincidenciasRequeridas, 1);
  });
  await t.test("a profile id other than the two shows CUSTOM and keeps the fields", async () => {
    const page = await setupPage({ hud: '{"rulesProfileId":"MI_PERFIL","mandosActivos":1}' });
    assert.equal(page.$("#cfg-rules-profile").value, "CUSTOM");
    assert.equal(page.text("#wt-profile-state"), "PERSONALIZADO · parámetros modificables por el Delegado Técnico");
    assert.deepEqual(fieldValues(page, ["lbl-min", "lbl-seg", "lbl-gj-max"]), ["01", "30", "7"]);
    assert.equal(page.window.CONFIG_HUD.mandosActivos, 1);
  });
  await t.test("the operator's default profile for a fresh page", async () => {
    const page = await setupPage({ local: { kavel_v15_default_rules_profile: "WT_2026_TRADITIONAL" } });
    assert.equal(page.$("#cfg-rules-profile").value, "WT_2026_TRADITIONAL");
  });
});

test("editing a rule marks the fight custom; choosing a profile applies it", async () => {
  const page = await setupPage();
  const w = page.window;
  const round = page.$("#lbl-min");
  round.value = "01";
  round.dispatchEvent(new w.Event("change", { bubbles: true }));
  assert.equal(w.CONFIG_HUD.rulesProfileId, "CUSTOM");
  assert.equal(page.$("#cfg-rules-profile").value, "CUSTOM");
  assert.equal(page.text("#wt-profile-state"), "PERSONALIZADO · parámetros modificables por el Delegado Técnico");

  const select = page.$("#cfg-rules-profile");
  select.value = "WT_2026_TRADITIONAL";
  select.dispatchEvent(new w.Event("change", { bubbles: true }));
  assert.deepEqual(fieldValues(page, ["lbl-min", "lbl-gj-max", "lbl-pg-pts"]), ["02", "10", "20"]);
  assert.equal(w.CONFIG_HUD.rulesProfileId, "WT_2026_TRADITIONAL");
  assert.equal(w.synced.at(-1), true, "an operator's choice is saved");

  click(page, '[data-hud-tipo="round"]');
  assert.equal(w.CONFIG_HUD.rulesProfileId, "CUSTOM", "a ± click marks custom");
});

test("system and judge buttons through the wrapped option handler", async () => {
  const page = await setupPage();
  const w = page.window;
  click(page, '#grupo-sistema [data-opcion="tradicional"]');
  assert.deepEqual(plain(w.baseCalls.at(-1)), ["sistema", "tradicional"], "the base behaviour runs first");
  assert.equal(page.$("#cfg-rules-profile").value, "WT_2026_TRADITIONAL");
  assert.equal(page.$("#lbl-gj-max").value, "10");
  const savedBefore = w.saved;
  click(page, '#grupo-jueces [data-opcion="1_1"]');
  assert.equal(w.localStorage.getItem("kavel_required_judges_fix24"), "1");
  assert.equal(page.text("#wt-profile-state"), "WT 2026 · Acumulativo · 3×2:00 · PTG 20 · 10 GJ · 1 juez");
  assert.equal(w.saved, savedBefore + 1);
  w.kavelMarkRulesCustom();
  click(page, '#grupo-jueces [data-opcion="2_2"]');
  assert.equal(page.text("#wt-profile-state"), "PERSONALIZADO · parámetros modificables por el Delegado Técnico", "a custom line stays");
});

test("rules summary of the fold", async () => {
  const page = await setupPage();
  await page.tick(100);
  assert.equal(page.text(".kavel-rules-compact-title"), "TIEMPOS Y REGLAS WT");
  assert.equal(page.text(".kavel-rules-compact-line"), "Round 02:00 · Descanso 01:00 · Kye-Shi 01:00 · GJ 5 · PTG 15");
  assert.equal(page.text(".kavel-rules-compact-toggle"), "DESPLEGAR");
  click(page, ".kavel-rules-compact-head");
  assert.equal(page.$("#fold").open, true);
  assert.equal(page.text(".kavel-rules-compact-toggle"), "OCULTAR");
  const gj = page.$("#lbl-gj-max");
  gj.value = "";
  gj.dispatchEvent(new page.window.Event("input", { bubbles: true }));
  await page.tick(1);
  assert.equal(page.text(".kavel-rules-compact-title"), "PELEA PERSONALIZADA");
  assert.equal(page.text(".kavel-rules-compact-line"), "Round 02:00 · Descanso 01:00 · Kye-Shi 01:00 · GJ 5 · PTG 15", "an empty GJ shows its default");
});

test("country picker", async (t) => {
  const page = await setupPage({
    extraBody: `<select id="sel-pais"><option value="mx" selected>México</option></select>
      <div id="host-linked" data-country-category="paisAtleta" data-country-select-target="sel-pais"></div>
      <div id="host-empty" data-country-category="paisVacio" data-default-country="zz"></div>`,
  });
  const w = page.window;
  const hostText = (id) => page.text(`#${id} .kcs-button`);
  await t.test("hosts show the selected country", () => {
    assert.equal(hostText("grupo-pais-rojo"), "ArgentinaARGCAMBIAR");
    assert.equal(hostText("grupo-pais-azul"), "BrasilBRACAMBIAR");
    assert.equal(hostText("host-linked"), "MéxicoMEXCAMBIAR", "the linked select wins");
    assert.equal(hostText("host-empty"), "🌐Sin asignarCAMBIAR");
    assert.equal(page.$("#grupo-pais-rojo img").getAttribute("src"), "banderas/ar.png");
  });
  await t.test("the dialog lists favourites, the catalogue and filters", async () => {
    click(page, "#grupo-pais-rojo .kcs-button");
    const modal = page.$("#kavel-country-modal");
    assert.ok(modal);
    assert.equal(page.text(".kcs-title"), "SELECCIONAR PAÍS");
    assert.equal(page.text(".kcs-subtitle"), "Elegí la bandera del competidor");
    assert.deepEqual(page.$$(".kcs-section-title").map((h) => h.textContent), ["WT / FRECUENTES", "TODOS LOS PAÍSES"]);
    assert.equal(page.text(".kcs-all-note"), "Catálogo mundial · 254 banderas");
    assert.deepEqual(page.$$(".kcs-fav-grid .kcs-item").map((b) => b.getAttribute("data-code")), ["ar", "pa", "br", "kr", "us", "mx", "cl", "co", "pe", "ec", "do", "es"]);
    assert.equal(page.text(".kcs-count"), "254 países disponibles");
    assert.ok(page.$('.kcs-fav-grid [data-code="ar"]').classList.contains("is-current"));
    const search = page.$(".kcs-search");
    assert.equal(search.placeholder, "Buscar país o código...");
    search.value = "kor";
    search.dispatchEvent(new w.Event("input"));
    assert.deepEqual(page.$$(".kcs-list .kcs-item").map((b) => b.querySelector(".kcs-item-name").textContent), ["Corea del Sur"]);
    const first = (q) => {
      search.value = q;
      search.dispatchEvent(new w.Event("input"));
      return page.$(".kcs-list .kcs-item").getAttribute("data-code");
    };
    // An exact code, then a name that starts with the query, ahead of a name that only holds it;
    // on equal ranks a WT / FRECUENTES entry first (Argentina before Argelia, Corea del Sur before del Norte).
    assert.deepEqual(["arg", "ARG", "ar", "uru", "bra", "arge", "corea"].map(first), ["ar", "ar", "ar", "uy", "br", "ar", "kr"]);
    search.value = "GB-";
    search.dispatchEvent(new w.Event("input"));
    assert.equal(page.text(".kcs-count"), "4 países disponibles");
    key(page, "Escape");
    assert.equal(page.$("#kavel-country-modal"), null);
  });
  await t.test("choosing writes CONFIG_HUD, saves, redraws and tells the page", () => {
    const seen = [];
    w.addEventListener("kavel:country-changed", (e) => seen.push(plain(e.detail)));
    const saved = w.saved;
    w.kavelOpenCountrySelector("paisAzul");
    click(page, '.kcs-list [data-code="gb-sct"]');
    assert.equal(page.$("#kavel-country-modal"), null);
    assert.equal(w.CONFIG_HUD.paisAzul, "gb-sct");
    assert.equal(w.saved, saved + 1);
    assert.equal(hostText("grupo-pais-azul"), "EscociaSCOCAMBIAR");
    assert.deepEqual(seen, [{ category: "paisAzul", code: "gb-sct" }]);
  });
  await t.test("a linked select gets the code with a change event", () => {
    let changed = 0;
    page.$("#sel-pais").addEventListener("change", () => changed++);
    w.kavelSelectCountry("paisAtleta", "KR");
    assert.equal(page.$("#sel-pais").value, "kr");
    assert.equal(changed, 1);
    assert.equal(hostText("host-linked"), "Corea del SurKORCAMBIAR");
  });
  await t.test("the backdrop and × close the dialog", () => {
    w.kavelOpenCountrySelector("paisRojo");
    click(page, "#kavel-country-modal");
    assert.equal(page.$("#kavel-country-modal"), null);
    w.kavelOpenCountrySelector("paisRojo");
    click(page, ".kcs-close");
    assert.equal(page.$("#kavel-country-modal"), null);
  });
  await t.test("sync redraws one host with a code", () => {
    w.kavelSyncCountrySelector("grupo-pais-rojo", "CL");
    assert.equal(hostText("grupo-pais-rojo"), "ChileCHLCAMBIAR");
  });
});

const TOURNAMENT = `<!doctype html><html><head>
  <script src="js/native/kavel_wt2026_page_adapter.js"></script>
  <script src="js/core/kavel_categories_wt2026.js"></script></head><body>
  <div class="registro-grid"><label for="torn-nombre">NOMBRE</label><input id="torn-nombre">
  <div><label for="torn-peso">PESO</label><select id="torn-peso"></select></div></div>
  </body></html>`;

test("tournament registration fields and the category structure", async () => {
  const page = await loadPage("torneo.html", { html: TOURNAMENT, clock: true });
  const d = page.document;
  const w = page.window;
  assert.equal(d.getElementById("torn-wt2026").nextElementSibling, d.querySelector(".registro-grid"));
  assert.equal(d.querySelector('label[for="torn-peso"]').textContent, "PESO / DIVISIÓN");
  // Three sections; the rarely changed fields in the fold of the last one.
  assert.deepEqual([...d.querySelectorAll(".torn-section-title")].map((n) => n.textContent), ["DATOS DEL COMPETIDOR", "CATEGORÍA DE COMPETENCIA", "CLASIFICACIÓN"]);
  assert.equal(d.querySelector("#torn-avanzado > summary").textContent, "⚙ CONFIGURACIÓN AVANZADA");
  for (const id of ["torn-perfil-categoria", "torn-ano-evento", "torn-peso-oficial", "torn-altura", "torn-compensacion-100g", "torn-wt-validacion"]) {
    assert.ok(d.getElementById("torn-avanzado").contains(d.getElementById(id)), id);
  }
  assert.ok(d.querySelectorAll(".torn-section")[1].contains(d.getElementById("torn-peso")));
  assert.equal(d.getElementById("torn-categoria-principal").value, "ADULTOS");
  assert.equal(d.getElementById("torn-ano-evento").value, "2026");
  assert.equal(d.getElementById("torn-peso-oficial").getAttribute("step"), "0.1");
  const cat = d.getElementById("torn-categoria-principal");
  const prof = d.getElementById("torn-perfil-categoria");
  const cases = [
    ["CADETE", "SENIOR", ["WT_CADET_10", "WT_CADET_HEIGHT"], false, "CADETE M -33 Kg"],
    ["PRECOMPETITIVO", "SENIOR", ["LOCAL_CUSTOM"], true, "PRECOMPETITIVO · LIBRE / LOCAL"],
    ["ADULTOS", "MASTER", ["LOCAL_CUSTOM"], true, "ADULTOS MASTER · LIBRE / LOCAL"],
    ["ADULTOS", "SENIOR", ["WT_SENIOR_8", "WT_SENIOR_6", "WT_OLYMPIC_SENIOR_4"], false, "SENIOR M -54 Kg"],
  ];
  for (const [category, sub, profiles, disabled, weight] of cases) {
    cat.value = category;
    d.getElementById("torn-subcategoria-adultos").value = sub;
    cat.dispatchEvent(new w.Event("change", { bubbles: true }));
    assert.deepEqual([...prof.options].map((o) => o.value), profiles, category);
    assert.equal(prof.disabled, disabled, category);
    assert.equal(d.getElementById("torn-peso").value, weight, category);
    assert.equal(d.querySelector('[data-wt-field="torn-subcategoria-adultos"]').style.display, category === "ADULTOS" ? "" : "none");
  }
  assert.equal(w.KavelCategoryStructure.label("ADULTOS", "MASTER"), "ADULTOS · MASTER");
  assert.equal(w.KavelCategoryStructure.label("ADULTOS"), "ADULTOS · SENIOR");
  assert.equal(w.KavelCategoryStructure.label("JUVENIL"), "JUVENIL");
  const birth = d.getElementById("torn-fecha-nacimiento");
  birth.value = "2012-04-04";
  birth.dispatchEvent(new w.Event("change", { bubbles: true }));
  assert.equal(d.getElementById("torn-edad-hint").textContent, "Edad en 2026: 14 años · Sugerencia: CADETE");
  assert.equal(cat.value, "ADULTOS", "a change not made by the user does not apply the suggestion");
});

test("coach form fields", async () => {
  const html = `<!doctype html><html><head>
    <script src="js/native/kavel_wt2026_page_adapter.js"></script>
    <script src="js/core/kavel_categories_wt2026.js"></script></head><body>
    <form><div class="campo"><label for="reg-peso">PESO</label><select id="reg-peso"></select></div></form></body></html>`;
  const page = await loadPage("planilla-coach.html", { html, clock: true });
  const d = page.document;
  assert.equal(d.querySelector('label[for="reg-peso"]').textContent, "CATEGORÍA DE INSCRIPCIÓN");
  assert.equal(d.getElementById("reg-wt-validacion").textContent, "Elegí la categoría de inscripción. El peso oficial puede cargarse después.");
  assert.equal(d.getElementById("reg-peso-oficial").getAttribute("min"), "1");
  for (const id of ["reg-categoria-principal", "reg-subcategoria-adultos", "reg-perfil-categoria", "reg-sexo", "reg-ano-evento", "reg-fecha-nacimiento", "reg-altura", "reg-compensacion-100g"]) {
    assert.ok(d.getElementById(id), id);
  }
  const cat = d.getElementById("reg-categoria-principal");
  cat.value = "JUVENIL";
  cat.dispatchEvent(new page.window.Event("change", { bubbles: true }));
  assert.deepEqual([...d.getElementById("reg-perfil-categoria").options].map((o) => o.textContent), [
    "WT 2026 · JUVENIL · 10 DIVISIONES",
    "WT 2026 · OLÍMPICO JUVENIL · 5 DIVISIONES",
  ]);
});
