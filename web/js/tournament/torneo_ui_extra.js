/* KAVEL DORUN · torneo: buscador de llaves, barra compacta de categorías y el
 * recuadro de la llave actual. */
(function (global) {
  "use strict";
  var doc = global.document;

  var TEXT = {
    finderTitle: "BUSCAR / ELEGIR LLAVE",
    search: "Buscar categoría, estado o cantidad…",
    states: [["", "Todas"], ["Lista", "Listas"], ["Falta rival", "Falta rival"], ["En curso", "En curso"], ["Finalizada", "Finalizadas"]],
    onlyTwo: "Solo 2+ atletas",
    none: "No hay llaves que coincidan con el filtro.",
    open: "ABRIR",
    dropped: function (b) { return b + " baja(s) por pesaje · llave recalculada"; },
    waiting: "Se puede dejar esperando rival",
    ready: "Lista para abrir",
    current: "LLAVE ACTUAL",
    total: function (n) { return n + " categorías"; },
    readyCount: function (n) { return n + " listas"; },
    single: function (n) { return n + " con 1 atleta"; },
    find: "BUSCAR LLAVE",
    empty: "NO HAY CATEGORÍAS",
    allBelts: "Todos los cinturones",
    allCategories: "Todas las categorías",
    active: function (n) { return n + (n === 1 ? " atleta activo" : " atletas activos"); },
    excluded: function (b) { return " · " + b + (b === 1 ? " baja" : " bajas") + " por pesaje"; },
    athletes: function (n) { return n + " atl."; }
  };
  var ORDER = { "Lista": 0, "En curso": 1, "Falta rival": 2, "Finalizada": 3 };

  function el(tag, cls, text) { return global.kavelEl(tag, cls, text); }
  function byId(id) { return doc.getElementById(id); }
  function clean(text) {
    return typeof global.kavelCleanDisplayCategory === "function" ? global.kavelCleanDisplayCategory(text) : String(text == null ? "" : text);
  }
  function fold(s) { return String(s).normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase(); }
  function excluded(a) { return global.KavelWeighInFlow.excludedFromBracket(a); }

  function categories() {
    var map = {};
    var list = [];
    (Array.isArray(global.DB_ATLETAS) ? global.DB_ATLETAS : []).forEach(function (a) {
      if (!a) return;
      var key = global.kavelCategoryKey(a.cinturon, a.peso);
      if (!map[key]) { map[key] = { key: key, cinturon: a.cinturon, peso: a.peso, label: a.cinturon + " | " + a.peso, athletes: [] }; list.push(map[key]); }
      map[key].athletes.push(a);
    });
    list.forEach(function (c) {
      c.b = c.athletes.filter(excluded).length;
      c.n = c.athletes.length - c.b;
      var p = (global.PROGRESO_LLAVES || {})[c.key] || {};
      c.state = c.n < 2 ? "Falta rival" : p.match_final !== undefined ? "Finalizada" : Object.keys(p).length ? "En curso" : "Lista";
    });
    return list.sort(function (x, y) { return ORDER[x.state] - ORDER[y.state] || x.label.localeCompare(y.label, "es"); });
  }

  function openCategory(c) {
    global.kavelSelectOption(byId("filtro-cinturon"), c.cinturon);
    global.kavelSelectOption(byId("filtro-peso"), c.peso);
    global.filtroCinturonActual = c.cinturon;
    global.filtroPesoActual = c.peso;
    if (typeof global.kavelBracketCategoryWizardRefresh === "function") global.kavelBracketCategoryWizardRefresh();
    global.renderizarLlaveAutomatica();
  }

  var finder = null;
  function abrirModalCategorias() {
    finder = global.kavelTorneoModal({ id: "modal-categorias", title: TEXT.finderTitle, className: "finder-modal", onClose: function () { finder = null; } });
    var bar = el("div", "finder-filters");
    var q = doc.createElement("input");
    q.type = "search"; q.id = "finder-texto"; q.placeholder = TEXT.search;
    var st = doc.createElement("select");
    st.id = "finder-estado";
    TEXT.states.forEach(function (s) { var o = doc.createElement("option"); o.value = s[0]; o.textContent = s[1]; st.appendChild(o); });
    var two = el("label", "finder-two");
    var box = doc.createElement("input");
    box.type = "checkbox"; box.id = "finder-dos";
    two.appendChild(box);
    two.appendChild(el("span", "", TEXT.onlyTwo));
    [q, st, two].forEach(function (n) { bar.appendChild(n); });
    finder.body.appendChild(bar);
    var list = el("div", "finder-list");
    list.id = "finder-lista";
    finder.body.appendChild(list);
    [q, st, box].forEach(function (n) { n.addEventListener("input", kavelRenderCategoriasModal); n.addEventListener("change", kavelRenderCategoriasModal); });
    kavelRenderCategoriasModal();
    return finder;
  }
  function cerrarModalCategorias() { if (finder) finder.close(); finder = null; }

  function kavelRenderCategoriasModal() {
    var list = byId("finder-lista");
    if (!list) return 0;
    var text = fold((byId("finder-texto") || {}).value || "").trim();
    var state = (byId("finder-estado") || {}).value || "";
    var onlyTwo = !!(byId("finder-dos") || {}).checked;
    while (list.firstChild) list.removeChild(list.firstChild);
    var shown = categories().filter(function (c) {
      if (state && c.state !== state) return false;
      if (onlyTwo && c.n < 2) return false;
      return !text || fold(clean(c.label) + " " + c.state + " " + c.n).indexOf(text) !== -1;
    });
    if (!shown.length) { list.appendChild(el("div", "finder-empty", TEXT.none)); return 0; }
    shown.forEach(function (c) {
      var row = el("div", "finder-row");
      row.setAttribute("data-key", c.key);
      row.appendChild(el("strong", "finder-label", clean(c.label)));
      row.appendChild(el("span", "finder-count", TEXT.athletes(c.n)));
      row.appendChild(el("span", "finder-state", c.state));
      row.appendChild(el("small", "finder-note", c.b ? TEXT.dropped(c.b) : c.n < 2 ? TEXT.waiting : TEXT.ready));
      var b = el("button", "finder-open", TEXT.open);
      b.type = "button";
      b.addEventListener("click", function () { cerrarModalCategorias(); openCategory(c); });
      row.appendChild(b);
      list.appendChild(row);
    });
    return shown.length;
  }

  function currentLabel() {
    return global.filtroCinturonActual + " | " + clean(global.filtroPesoActual);
  }

  function rebuildCategoriasActivasBar() {
    var bar = byId("categorias-activas-bar");
    if (!bar) return;
    while (bar.firstChild) bar.removeChild(bar.firstChild);
    var all = categories();
    if (!all.length) { bar.appendChild(el("span", "cat-bar-empty", TEXT.empty)); return; }
    bar.appendChild(el("span", "cat-bar-title", TEXT.current));
    bar.appendChild(el("strong", "cat-bar-current", currentLabel()));
    bar.appendChild(el("span", "cat-bar-count", TEXT.total(all.length)));
    bar.appendChild(el("span", "cat-bar-count", TEXT.readyCount(all.filter(function (c) { return c.state === "Lista"; }).length)));
    bar.appendChild(el("span", "cat-bar-count", TEXT.single(all.filter(function (c) { return c.n === 1; }).length)));
    var b = el("button", "cat-bar-find", TEXT.find);
    b.type = "button";
    b.id = "btn-buscar-llave";
    b.addEventListener("click", abrirModalCategorias);
    bar.appendChild(b);
  }

  function kavelActualizarResumenLlaveActual() {
    var box = byId("kavel-llave-actual");
    if (!box) return;
    while (box.firstChild) box.removeChild(box.firstChild);
    var belt = global.filtroCinturonActual;
    var cat = global.filtroPesoActual;
    var list = global.kavelParticipantesLlaveActual();
    var b = list.filter(excluded).length;
    box.appendChild(el("span", "llave-actual-title", TEXT.current));
    box.appendChild(el("strong", "llave-actual-cat", cat === "TODOS" ? TEXT.allCategories : clean(cat)));
    box.appendChild(el("span", "llave-actual-belt", belt === "TODOS" ? TEXT.allBelts : belt));
    box.appendChild(el("span", "llave-actual-count", TEXT.active(list.length - b) + (b ? TEXT.excluded(b) : "")));
  }

  global.KAVEL_FINDER_TEXTS = TEXT;
  global.kavelCategoriasTorneo = categories;
  global.abrirModalCategorias = abrirModalCategorias;
  global.cerrarModalCategorias = cerrarModalCategorias;
  global.kavelRenderCategoriasModal = kavelRenderCategoriasModal;
  global.rebuildCategoriasActivasBar = rebuildCategoriasActivasBar;
  global.kavelActualizarResumenLlaveActual = kavelActualizarResumenLlaveActual;
})(window);
