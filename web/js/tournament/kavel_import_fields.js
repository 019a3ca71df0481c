/* KAVEL DORUN · lectura segura de objetos que vienen de archivos: solo claves
 * propias, nunca __proto__/constructor/prototype, valores guardados como texto. */
(function (global) {
  "use strict";

  var UNSAFE = { "__proto__": true, "constructor": true, "prototype": true };

  function isPlainObject(v) { return !!v && typeof v === "object" && !Array.isArray(v); }
  function safeKey(k) { return !UNSAFE[k]; }

  // A copy of the own, safe keys of src (values deep-copied through JSON).
  function copyOwn(src) {
    var out = {};
    if (!isPlainObject(src)) return out;
    Object.keys(src).forEach(function (k) {
      if (!safeKey(k)) return;
      var v = src[k];
      out[k] = v === undefined ? undefined : JSON.parse(JSON.stringify(v, function (key, val) {
        return key && !safeKey(key) ? undefined : val;
      }));
    });
    return out;
  }
  // Writes the own, safe keys of src over target; returns target.
  function assignOwn(target, src) {
    var c = copyOwn(src);
    Object.keys(c).forEach(function (k) { target[k] = c[k]; });
    return target;
  }
  // Any value as trimmed text (objects and lists count as empty).
  function asText(v) {
    if (v === undefined || v === null) return "";
    if (typeof v === "object") return "";
    return String(v).trim();
  }
  // A cell's text on one line: a line break or any run of white space inside it is one blank
  // ("SOFÍA\nRODRÍGUEZ  IBÁÑEZ" is "SOFÍA RODRÍGUEZ IBÁÑEZ").
  function oneLine(v) {
    return asText(v).replace(/\s+/g, " ");
  }
  // A name or club as the roll compares them: trimmed, accents removed, lower case, inner
  // white space as one blank ("José  Núñez" and "JOSE NUNEZ" are the same athlete).
  function normalize(v) {
    return asText(v).normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase().replace(/\s+/g, " ");
  }
  // Accents removed, lower case, runs of other characters as one blank.
  function headerName(h) {
    return String(h == null ? "" : h).normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase()
      .replace(/[^a-z0-9]+/g, " ").trim();
  }
  // A spreadsheet row as {normalised column name: text}; only own, safe columns.
  function rowCells(row) {
    var out = Object.create(null);
    if (!isPlainObject(row)) return out;
    Object.keys(row).forEach(function (k) {
      if (!safeKey(k)) return;
      var name = headerName(k);
      if (name && !(name in out)) out[name] = asText(row[k]);
    });
    return out;
  }
  // The first non-empty cell among the accepted column names.
  function cell(cells, names) {
    for (var i = 0; i < names.length; i++) {
      var v = cells[names[i]];
      if (v !== undefined && v !== "") return v;
    }
    return "";
  }

  // The athlete's fields of the one list (KavelAthleteFields) a sheet row carries under their
  // own names, each of its type: a column "Licencia" fills licencia, "fechaNacimiento" or
  // "Fecha nacimiento" fills fechaNacimiento.
  function athleteCells(cells) {
    var A = global.KavelAthleteFields;
    var out = {};
    A.ATHLETE.forEach(function (k) {
      var v = A.fromText(k, cell(cells, [headerName(k), headerName(k.replace(/([a-z0-9])([A-Z])/g, "$1 $2"))]));
      if (v !== undefined) out[k] = v;
    });
    return out;
  }

  // A chosen file as text or as bytes (Uint8Array), through FileReader.
  function readFile(file, kind) {
    return new Promise(function (resolve, reject) {
      if (!file) { reject(new Error("no file")); return; }
      var r = new global.FileReader();
      r.onload = function () { resolve(kind === "array" ? new Uint8Array(r.result) : String(r.result)); };
      r.onerror = function () { reject(r.error || new Error("read failed")); };
      if (kind === "array") r.readAsArrayBuffer(file); else r.readAsText(file);
    });
  }

  // Offers content as a browser download; the object address is released after 500 ms.
  function download(name, content, type) {
    var doc = global.document;
    var url = global.URL.createObjectURL(content instanceof global.Blob ? content : new global.Blob([content], { type: type || "application/octet-stream" }));
    var a = doc.createElement("a");
    a.href = url;
    a.download = name;
    doc.body.appendChild(a);
    a.click();
    a.remove();
    global.setTimeout(function () { global.URL.revokeObjectURL(url); }, 500);
  }
  // Redraws every tournament view the page has after its data changed (a file, another tournament).
  var VIEWS = ["kavelRenderListaAtletas", "actualizarContadorInscriptos", "rebuildCategoriasActivasBar", "renderizarLlaveAutomatica", "kavelMaestrosRender",
    "kavelMaestrosActualizarSelects"];
  function redrawViews() {
    VIEWS.forEach(function (n) { if (typeof global[n] === "function") global[n](); });
  }

  global.KavelImportFields = { readFile: readFile, download: download, redrawViews: redrawViews, isPlainObject: isPlainObject, safeKey: safeKey, copyOwn: copyOwn, assignOwn: assignOwn,
    asText: asText, oneLine: oneLine, normalize: normalize, headerName: headerName, rowCells: rowCells, cell: cell, athleteCells: athleteCells };
})(window);
