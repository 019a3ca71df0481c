/* KAVEL DORUN · competidores: quitar uno o todos del torneo (con sus llaves) y
 * vaciar los padrones de maestros y precompetitivos. */
(function (global) {
  "use strict";
  var doc = global.document;

  var TEXT = {
    askOne: function (n) { return "¿Eliminar a " + n + " del torneo?"; },
    askOneDetail: "Para evitar cruces inválidos, la llave de su categoría se reiniciará. Los maestros y precompetitivos no se borran.",
    oneTitle: "ELIMINAR COMPETIDOR",
    noAthletes: "No hay competidores cargados en este torneo.",
    askAll: function (n) { return "Se eliminarán los " + n + " competidores del torneo activo y se reiniciarán sus llaves."; },
    askAllDetail: "NO se borrarán maestros ni precompetitivos.",
    clearAthletes: "LIMPIAR COMPETIDORES",
    noMaestros: "No hay maestros cargados.",
    askMaestros: function (n) { return "Se eliminarán los " + n + " maestros del padrón."; },
    askMaestrosDetail: "Los competidores y precompetitivos se conservarán, pero quedarán SIN MAESTRO para que puedas reasignarlos.",
    maestrosTitle: "LIMPIAR MAESTROS", maestrosOk: "LIMPIAR PADRÓN",
    maestrosDone: function (r) { return "Padrón limpiado.\nMaestros eliminados: " + r.maestros + "\nCompetidores desvinculados: " + r.atletasDesvinculados + "\nPrecompetitivos desvinculados: " + r.precompetitivosDesvinculados; },
    maestrosDoneTitle: "PADRÓN ACTUALIZADO",
    noPres: "No hay precompetitivos cargados.",
    askPres: function (n) { return "Se eliminarán los " + n + " precompetitivos cargados."; },
    askPresDetail: "Los competidores de combate y los maestros se conservarán.",
    presTitle: "LIMPIAR PRECOMPETITIVOS",
    failOne: "No se pudo eliminar el competidor.", failAll: "No se pudo limpiar la lista de competidores.",
    failMaestros: "No se pudo limpiar el padrón de maestros.", failPres: "No se pudo limpiar la lista de precompetitivos.",
    errorTitle: "KAVEL DORUN · ERROR",
    notSavedOne: function (n) { return "la eliminación de " + n; },
    notSavedAll: "la limpieza de la lista de competidores",
    notSavedText: function (what) { return "No se guardó " + what + ": el almacenamiento de este equipo está lleno o no responde. La lista y las llaves siguen como estaban guardadas."; },
    notSavedTitle: "ELIMINACIÓN NO GUARDADA",
    addPre: "CARGAR PRECOMPETITIVO",
    // a plain plus: the page's fonts hold no full-width one
    addPreSign: "+"
  };

  function dlg() { return global.KavelDialog; }
  function ask(text, title, okText) { return dlg() ? dlg().confirm(text, { title: title, okText: okText || title, changesFight: true }) : Promise.resolve(true); }
  function say(text, title) { return dlg() ? dlg().alert(text, title ? { title: title } : undefined) : Promise.resolve(true); }
  function fail(text) { return say(text, TEXT.errorTitle); }
  function athletes() { return Array.isArray(global.DB_ATLETAS) ? global.DB_ATLETAS : []; }
  function redraw() { global.KavelImportFields.redrawViews(); }

  // Removes from the roll and the brackets as `change` does; when the storage did not take
  // it, the lists show what is stored and the operator is told which removal was not saved.
  function removeKept(change, what) {
    change();
    var kept = global.kavelKeepTournamentChange(what);
    redraw();
    if (kept) return Promise.resolve(true);
    return say(TEXT.notSavedText(what), TEXT.notSavedTitle).then(function () { return false; });
  }

  function kavelEliminarCompetidor(id, options) {
    var a = athletes().find(function (x) { return x && x.id === id; });
    if (!a) return fail(TEXT.failOne).then(function () { return false; });
    var go = options && options.skipConfirm ? Promise.resolve(true) : ask(TEXT.askOne(a.nombre) + "\n" + TEXT.askOneDetail, TEXT.oneTitle);
    return go.then(function (ok) {
      if (!ok) return false;
      try {
        return removeKept(function () {
          global.DB_ATLETAS = athletes().filter(function (x) { return x && x.id !== id; });
          delete (global.PROGRESO_LLAVES || {})[global.kavelCategoryKey(a.cinturon, a.peso)];
        }, TEXT.notSavedOne(a.nombre));
      } catch (e) { return fail(TEXT.failOne).then(function () { return false; }); }
    });
  }
  function kavelLimpiarCompetidores(options) {
    var n = athletes().length;
    if (!n) return say(TEXT.noAthletes).then(function () { return false; });
    var go = options && options.skipConfirm ? Promise.resolve(true) : ask(TEXT.askAll(n) + "\n" + TEXT.askAllDetail, TEXT.clearAthletes);
    return go.then(function (ok) {
      if (!ok) return false;
      try {
        return removeKept(function () {
          global.DB_ATLETAS = [];
          global.PROGRESO_LLAVES = {};
        }, TEXT.notSavedAll);
      } catch (e) { return fail(TEXT.failAll).then(function () { return false; }); }
    });
  }
  function store() { return global.KavelMaestrosStore; }
  function kavelLimpiarMaestros() {
    var n = store() ? store().getMaestros().length : 0;
    if (!n) return say(TEXT.noMaestros).then(function () { return null; });
    return ask(TEXT.askMaestros(n) + "\n" + TEXT.askMaestrosDetail, TEXT.maestrosTitle, TEXT.maestrosOk).then(function (ok) {
      if (!ok) return null;
      try {
        var r = store().clearMaestros();
        redraw();
        say(TEXT.maestrosDone(r), TEXT.maestrosDoneTitle);
        return r;
      } catch (e) { return fail(TEXT.failMaestros).then(function () { return null; }); }
    });
  }
  function kavelLimpiarPrecompetitivos() {
    var n = store() ? store().getPrecompetitivos().length : 0;
    if (!n) return say(TEXT.noPres).then(function () { return null; });
    return ask(TEXT.askPres(n) + "\n" + TEXT.askPresDetail, TEXT.presTitle).then(function (ok) {
      if (!ok) return null;
      try { var r = store().clearPrecompetitivos(); redraw(); return r; } catch (e) { return fail(TEXT.failPres).then(function () { return null; }); }
    });
  }

  // A "×" on every athlete row, the clear button and the pre-competitor shortcut.
  function decorateRow(row) {
    if (row.querySelector(".btn-eliminar-competidor")) return;
    var b = global.kavelEl("button", "btn-eliminar-competidor", "×");
    b.type = "button";
    b.title = TEXT.oneTitle;
    b.addEventListener("click", function () { kavelEliminarCompetidor(row.getAttribute("data-athlete-id")); });
    (row.querySelector(".athlete-row-actions") || row).appendChild(b);
  }
  function decorate() {
    var list = doc.getElementById("v15-athlete-list");
    if (list) Array.prototype.forEach.call(list.querySelectorAll("[data-athlete-id]"), decorateRow);
  }
  var tries = 0;
  function install() {
    var list = doc.getElementById("v15-athlete-list");
    var save = doc.getElementById("btn-guardar-atleta");
    if (!list || !save) { if (++tries < 40) global.setTimeout(install, 100); return; }
    if (!doc.getElementById("btn-limpiar-competidores")) {
      var clear = global.kavelEl("button", "btn-peligro btn-limpiar-competidores", TEXT.clearAthletes);
      clear.type = "button"; clear.id = "btn-limpiar-competidores";
      clear.addEventListener("click", function () { kavelLimpiarCompetidores(); });
      list.parentNode.appendChild(clear);
      var pre = global.kavelEl("button", "btn-cargar-precompetitivo", TEXT.addPreSign + " " + TEXT.addPre);
      pre.type = "button"; pre.id = "btn-cargar-precompetitivo";
      pre.addEventListener("click", function () { if (global.kavelPrecompetitivoNuevo) global.kavelPrecompetitivoNuevo(); });
      save.parentNode.insertBefore(pre, save.nextSibling);
    }
    decorate();
  }

  if (global.KavelAthleteRows) global.KavelAthleteRows.onRow(decorateRow);
  global.KAVEL_ROLL_TEXTS = TEXT;
  global.kavelEliminarCompetidor = kavelEliminarCompetidor;
  global.kavelLimpiarCompetidores = kavelLimpiarCompetidores;
  global.kavelLimpiarMaestros = kavelLimpiarMaestros;
  global.kavelLimpiarPrecompetitivos = kavelLimpiarPrecompetitivos;
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", install); else install();
})(window);
