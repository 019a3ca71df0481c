/* KAVEL DORUN · torneo: arranque de la página (filtros, selectores, botones) y
 * el dibujo inicial de la llave. */
(function (global) {
  "use strict";
  var doc = global.document;

  function byId(id) { return doc.getElementById(id); }
  function options(select, list, selected) {
    if (!select) return;
    while (select.firstChild) select.removeChild(select.firstChild);
    list.forEach(function (o) {
      var opt = doc.createElement("option");
      opt.value = o[0];
      opt.textContent = o[1];
      select.appendChild(opt);
    });
    if (selected !== undefined) select.value = selected;
  }
  function on(id, type, fn) { var n = byId(id); if (n) n.addEventListener(type, fn); }

  function fillCountries() {
    var sel = byId("torn-pais");
    if (!sel || sel.options.length > 1) return;
    var list = [["", "—"]];
    (global.KAVEL_COUNTRY_CATALOG || []).forEach(function (c) { list.push([c.code, c.name + " · " + c.label]); });
    options(sel, list, "");
  }

  function fillMasters() {
    var sel = byId("torn-maestro");
    if (!sel) return;
    var list = [["", "SIN MAESTRO"]];
    (Array.isArray(global.DB_MAESTROS) ? global.DB_MAESTROS : []).forEach(function (m) {
      if (m && m.id) list.push([m.id, String(m.nombre || m.id) + (m.escuela ? " · " + m.escuela : "")]);
    });
    options(sel, list, "");
  }

  function restoreFilters() {
    var saved = global.kavelSessionRead(KAVEL_STORAGE_KEYS.torneoFiltros, null);
    if (!saved || typeof saved.cinturon !== "string" || typeof saved.peso !== "string") return;
    global.filtroCinturonActual = saved.cinturon;
    global.filtroPesoActual = saved.peso;
  }

  function init() {
    restoreFilters();
    var belts = (global.KAVEL_BELTS || []).map(function (b) { return [b, b]; });
    options(byId("torn-cinturon"), belts, "Negro (Danes)");
    options(byId("filtro-cinturon"), [["TODOS", "TODOS"]].concat(belts), global.filtroCinturonActual);
    var peso = byId("filtro-peso");
    if (peso && global.KavelWT2026 && !peso.options.length) global.KavelWT2026.populateCategorySelect(peso, { includeAll: true });
    global.kavelSelectOption(byId("filtro-cinturon"), global.filtroCinturonActual);
    global.kavelSelectOption(peso, global.filtroPesoActual);
    fillCountries();
    fillMasters();
    on("filtro-cinturon", "change", function () { global.renderizarLlaveAutomatica(); });
    on("filtro-peso", "change", function () { global.renderizarLlaveAutomatica(); });
    on("tamano-llave", "change", function () { global.kavelGuardarTamanoLlave(); });
    on("btn-guardar-atleta", "click", function () { global.guardarAtletaNuevo(); });
    on("btn-ordenar", "click", function () { if (!global.KavelInlineSeeding.active) global.abrirModalOrdenar(); });
    on("btn-reset-llave", "click", function () { global.resetearLlaveActual(); });
    on("btn-purga", "click", function () { global.abrirModalBorrado(); });
    on("btn-menu-principal", "click", function () { global.kavelNavigate("index.html"); });
    global.kavelRenderListaAtletas();
    if (byId("contenedor-llave")) global.renderizarLlaveAutomatica();
    if (!global.KavelV15) {
      doc.documentElement.dataset.kavelUxReady = "1";
      global.dispatchEvent(new global.CustomEvent("kavel:ux-ready"));
    }
  }

  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", init);
  else init();
})(window);
