/* KAVEL DORUN · torneo: lo que cada capa agrega a la lista de competidores. Cada fila se
 * completa una vez, cuando se dibuja; los grupos y los totales salen de la lista entera. */
(function (global) {
  "use strict";

  var parts = { start: [], row: [], changed: [], place: null };
  var PAGE_ROWS = 50;
  function each(list, args) {
    list.forEach(function (fn) {
      try { fn.apply(null, args); } catch (e) { console.warn("[KAVEL DORUN] Lista de competidores", e); }
    });
  }

  global.KavelAthleteRows = {
    // fn(list, athletes): a draw begins with every athlete in display order (totals, groups).
    onStart: function (fn) { parts.start.push(fn); },
    // fn(athletes): after a draw began or rows were redrawn (figures that read every athlete).
    onChange: function (fn) { parts.changed.push(fn); },
    // fn(row, athlete): completes one new row.
    onRow: function (fn) { parts.row.push(fn); },
    // fn(list, row, athlete) → the element that holds the row (the list when none is set).
    setPlacer: function (fn) { parts.place = fn; },
    start: function (list, athletes) { each(parts.start, [list, athletes]); },
    changed: function (athletes) { each(parts.changed, [athletes]); },
    decorate: function (row, athlete) { each(parts.row, [row, athlete]); },
    // Rows go in pages of PAGE_ROWS: a page out of view is not laid out, so adding rows to a
    // long list costs the same as to a short one.
    place: function (list, row, athlete) {
      var box = null;
      if (parts.place) {
        try { box = parts.place(list, row, athlete); } catch (e) { console.warn("[KAVEL DORUN] Lista de competidores", e); }
      }
      box = box || list;
      var page = box.lastElementChild;
      if (!page || !page.classList.contains("athlete-page") || page.childElementCount >= PAGE_ROWS) {
        page = global.document.createElement("div");
        page.className = "athlete-page";
        box.appendChild(page);
      }
      page.appendChild(row);
    }
  };
})(window);
