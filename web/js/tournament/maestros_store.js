/* KAVEL DORUN · padrón de maestros y precompetitivos del torneo activo: altas,
 * fusión de archivos, vínculos con competidores y lectura de planillas. */
(function (global) {
  "use strict";

  var F = global.KavelImportFields;
  var TEXT = {
    noName: "Ingresá el nombre del maestro o profesor.",
    noSchool: "Ingresá la escuela o club.",
    taken: function (n) { return "El número " + n + " ya está asignado."; },
    noMaestro: "No se encontró el maestro.",
    noPreName: "Ingresá el nombre del precompetitivo.",
    goneMaestro: "El maestro seleccionado ya no existe.",
    noPre: "No se encontró el precompetitivo.",
    noAthlete: "No se encontró el competidor.",
    migrateFailed: "[KAVEL DORUN] No se pudo migrar la lista anterior de maestros:",
    unknownSchool: "SIN INFORMAR",
    notSaved: "No se pudieron guardar los competidores de la planilla en este equipo (almacenamiento local lleno). No se agregó ninguno."
  };
  // A formula cell without a stored result, as the spreadsheet reader hands it over.
  var FORMULA_MARK = "\u0000formula-sin-valor";
  // A cell holding a formula's error as text (an .xlsx error cell as the reader hands it over,
  // an .ods or CSV writes the text): Excel's codes in English and Spanish, LibreOffice's "Err:502".
  var FORMULA_ERROR = /^(#(N\/A|N\/D|NULL!|DIV\/0!|VALUE!|REF!|NAME\?|NUM!|GETTING_DATA|SPILL!|CALC!|FIELD!|BLOCKED!|CONNECT!|UNKNOWN!|BUSY!|¡NULO!|¡DIV\/0!|¡VALOR!|¡REF!|¿NOMBRE\?|¡NUM!)|Err:\d{3})$/i;
  var SCHEMA = "kavel-maestros-v1";
  var SEED_URL = "data/maestros_precompetitivos_migracion_v13.json";
  var SEED_FLAG = KAVEL_STORAGE_KEYS.maestrosEditablesV13Migrated;

  function copy(v) { return JSON.parse(JSON.stringify(v)); }
  function list(name) { return Array.isArray(global[name]) ? global[name] : (global[name] = []); }
  function maestros() { return list("DB_MAESTROS"); }
  function pres() { return list("DB_PRECOMPETITIVOS"); }
  function atletas() { return list("DB_ATLETAS"); }
  function t(v) { return F.asText(v); }
  function line(v) { return F.oneLine(v); }
  var normalize = F.normalize;
  function first(src, names) {
    for (var i = 0; i < names.length; i++) {
      if (Object.prototype.hasOwnProperty.call(src, names[i]) && t(src[names[i]]) !== "") return src[names[i]];
    }
    return "";
  }
  function positive(v) {
    var n = Math.trunc(Number(v));
    return t(v) !== "" && isFinite(n) && n > 0 ? n : null;
  }
  function newId(prefix) {
    return typeof global.kavelCreateId === "function" ? global.kavelCreateId(prefix) : prefix + "_" + Date.now() + "_" + Math.floor(Math.random() * 1000000);
  }

  // ---- records
  function maestroFields(src) {
    var s = F.isPlainObject(src) ? src : {};
    return { id: t(s.id), numero: positive(first(s, ["numero", "n"])), nombre: t(first(s, ["nombre", "maestro", "profesor"])),
      escuela: t(first(s, ["escuela", "club", "academia"])), telefono: t(s.telefono), observaciones: t(first(s, ["observaciones", "nota"])) };
  }
  function preFields(src) {
    var s = F.isPlainObject(src) ? src : {};
    return { id: t(s.id), maestroId: t(first(s, ["maestroId", "maestro_id"])), nombre: t(first(s, ["nombre", "precompetitivo", "atleta"])),
      edad: t(s.edad), cinturon: t(first(s, ["cinturon", "cinturón", "grado"])), peso: t(s.peso),
      fuente: t(first(s, ["fuente", "origen"])), observaciones: t(first(s, ["observaciones", "nota"])),
      numeroMaestro: positive(first(s, ["numeroMaestro", "numero_maestro", "n"])) };
  }
  function preRecord(p) {
    return { id: p.id, maestroId: p.maestroId, nombre: p.nombre, edad: p.edad, cinturon: p.cinturon, peso: p.peso, fuente: p.fuente, observaciones: p.observaciones };
  }

  function findMaestroById(id) { return id ? maestros().find(function (m) { return m && m.id === id; }) || null : null; }
  function findMaestroByNumero(n) {
    var v = positive(n);
    return v ? maestros().find(function (m) { return m && m.numero === v; }) || null : null;
  }
  function findByNameSchool(nombre, escuela) {
    var n = normalize(nombre);
    var e = normalize(escuela);
    return maestros().find(function (m) {
      if (!m || normalize(m.nombre) !== n) return false;
      return !e || !normalize(m.escuela) || normalize(m.escuela) === e;
    }) || null;
  }
  function nextNumero() {
    return maestros().reduce(function (mx, m) { return Math.max(mx, (m && m.numero) || 0); }, 0) + 1;
  }
  function sortMaestros() {
    maestros().sort(function (a, b) {
      return ((a.numero || 999999) - (b.numero || 999999)) || String(a.nombre).localeCompare(String(b.nombre), "es");
    });
  }

  // Answers false when a list could not be stored.
  function save(linksChanged) {
    sortMaestros();
    var ok = true;
    function run(name) { if (typeof global[name] === "function" && global[name]() === false) ok = false; }
    run("kavelSaveMaestros");
    run("kavelSavePrecompetitivos");
    if (linksChanged) run("kavelSaveAtletas");
    global.dispatchEvent(new global.CustomEvent("kavel:maestros-changed", { detail: { maestros: maestros().length, precompetitivos: pres().length } }));
    return ok;
  }

  // ---- masters
  function checkMaestro(f, selfId) {
    if (!f.nombre) throw new Error(TEXT.noName);
    if (!f.escuela) throw new Error(TEXT.noSchool);
    var other = f.numero ? findMaestroByNumero(f.numero) : null;
    if (other && other.id !== selfId) throw new Error(TEXT.taken(f.numero));
  }
  function createMaestro(data) {
    var f = maestroFields(data);
    checkMaestro(f, null);
    var m = { id: newId("maestro"), numero: f.numero || nextNumero(), nombre: f.nombre, escuela: f.escuela, telefono: f.telefono, observaciones: f.observaciones };
    maestros().push(m);
    save(false);
    return copy(m);
  }
  function updateMaestro(id, data) {
    var m = findMaestroById(id);
    if (!m) throw new Error(TEXT.noMaestro);
    var f = maestroFields(data);
    checkMaestro(f, m.id);
    m.numero = f.numero || m.numero;
    m.nombre = f.nombre;
    m.escuela = f.escuela;
    m.telefono = f.telefono;
    m.observaciones = f.observaciones;
    save(false);
    return copy(m);
  }
  function unlink(pred) {
    var counts = { atletas: 0, precompetitivos: 0 };
    atletas().forEach(function (a) { if (a && a.maestroId && pred(a.maestroId)) { a.maestroId = ""; counts.atletas++; } });
    pres().forEach(function (p) { if (p && p.maestroId && pred(p.maestroId)) { p.maestroId = ""; counts.precompetitivos++; } });
    return counts;
  }
  function deleteMaestro(id) {
    if (!findMaestroById(id)) throw new Error(TEXT.noMaestro);
    global.DB_MAESTROS = maestros().filter(function (m) { return m.id !== id; });
    var counts = unlink(function (mid) { return mid === id; });
    save(counts.atletas > 0);
    return counts;
  }
  function renumerarMaestros() {
    sortMaestros();
    maestros().forEach(function (m, i) { m.numero = i + 1; });
    save(false);
    return maestros().length;
  }
  function clearMaestros() {
    var n = maestros().length;
    global.DB_MAESTROS = [];
    var counts = unlink(function () { return true; });
    save(counts.atletas > 0);
    return { maestros: n, atletasDesvinculados: counts.atletas, precompetitivosDesvinculados: counts.precompetitivos };
  }

  // ---- pre-competitors
  function checkPre(f) {
    if (!f.nombre) throw new Error(TEXT.noPreName);
    if (f.maestroId && !findMaestroById(f.maestroId)) throw new Error(TEXT.goneMaestro);
  }
  function createPrecompetitivo(data) {
    var f = preFields(data);
    checkPre(f);
    f.id = newId("precomp");
    var p = preRecord(f);
    pres().push(p);
    save(false);
    return copy(p);
  }
  function updatePrecompetitivo(id, data) {
    var p = pres().find(function (x) { return x && x.id === id; });
    if (!p) throw new Error(TEXT.noPre);
    var f = preFields(data);
    checkPre(f);
    f.id = p.id;
    F.assignOwn(p, preRecord(f));
    save(false);
    return copy(p);
  }
  function deletePrecompetitivo(id) {
    var before = pres().length;
    global.DB_PRECOMPETITIVOS = pres().filter(function (p) { return p.id !== id; });
    if (before === pres().length) throw new Error(TEXT.noPre);
    save(false);
    return true;
  }
  function clearPrecompetitivos() {
    var n = pres().length;
    global.DB_PRECOMPETITIVOS = [];
    save(false);
    return { precompetitivos: n };
  }

  // ---- athletes
  function associateAthlete(athleteId, maestroId) {
    var a = atletas().find(function (x) { return x && x.id === athleteId; });
    if (!a) throw new Error(TEXT.noAthlete);
    if (maestroId && !findMaestroById(maestroId)) throw new Error(TEXT.noMaestro);
    a.maestroId = maestroId || "";
    save(true);
    return copy(a);
  }
  var LEADING = /^\s*(\d+)\s*[-.):\u2013\u2014]/;
  function legacyNumber(a) {
    var n = positive(a.numeroMaestro) || positive(a.maestroNumero);
    if (n) return n;
    var m = LEADING.exec(t(a.nombre));
    return m ? positive(m[1]) : null;
  }
  // Links athletes without a valid master; answers how many were linked (saves when any).
  function linkLegacy() {
    var n = 0;
    atletas().forEach(function (a) {
      if (!a || (a.maestroId && findMaestroById(a.maestroId))) return;
      var m = findMaestroByNumero(legacyNumber(a));
      if (m) { a.maestroId = m.id; n++; }
    });
    return n;
  }
  function associateLegacyAthletes() {
    var n = linkLegacy();
    if (n) save(true);
    return n;
  }
  function getCounts(maestroId) {
    return { competidores: atletas().filter(function (a) { return a && a.maestroId === maestroId; }).length,
      precompetitivos: pres().filter(function (p) { return p && p.maestroId === maestroId; }).length };
  }
  function getDetail(maestroId) {
    var m = findMaestroById(maestroId);
    if (!m) return null;
    return copy({ maestro: m, competidores: atletas().filter(function (a) { return a && a.maestroId === maestroId; }),
      precompetitivos: pres().filter(function (p) { return p && p.maestroId === maestroId; }),
      sinAsignar: atletas().filter(function (a) { return a && !(a.maestroId && findMaestroById(a.maestroId)); }) });
  }
  function associations() {
    return atletas().filter(function (a) { return a && a.maestroId; }).map(function (a) { return { atletaId: a.id, maestroId: a.maestroId }; });
  }
  function exportObject() {
    return { schema: SCHEMA, sistema: "KAVEL DORUN", fecha: new Date().toISOString(), maestros: copy(maestros()),
      precompetitivos: copy(pres()), asociaciones_atletas: associations() };
  }

  // ---- merge of an incoming registry
  var lastMap = Object.create(null);
  function mergeData(payload, options) {
    var p = F.isPlainObject(payload) ? payload : {};
    var res = { maestrosAgregados: 0, maestrosActualizados: 0, preAgregados: 0, preActualizados: 0, asociacionesAplicadas: 0 };
    if (options && options.replace) { global.DB_MAESTROS = []; global.DB_PRECOMPETITIVOS = []; }
    var map = Object.create(null);
    lastMap = map;
    var links = false;
    (Array.isArray(p.maestros) ? p.maestros : []).forEach(function (row, i) {
      var f = maestroFields(row);
      if (!f.nombre) return;
      var numero = f.numero || i + 1;
      var match = findMaestroById(f.id) || findByNameSchool(f.nombre, f.escuela);
      var holder = findMaestroByNumero(numero);
      if (!match && holder && normalize(holder.nombre) === normalize(f.nombre)) match = holder;
      if (match) {
        match.nombre = f.nombre;
        if (f.escuela) match.escuela = f.escuela;
        match.telefono = f.telefono || t(match.telefono);
        match.observaciones = f.observaciones || t(match.observaciones);
        res.maestrosActualizados++;
      } else {
        match = { id: !f.id || findMaestroById(f.id) ? newId("maestro") : f.id, numero: holder ? nextNumero() : numero,
          nombre: f.nombre, escuela: f.escuela, telefono: f.telefono, observaciones: f.observaciones };
        maestros().push(match);
        res.maestrosAgregados++;
      }
      if (f.id) map[f.id] = match.id;
    });
    sortMaestros();
    function mapped(mid) { return mid ? (map[mid] || (findMaestroById(mid) ? mid : "")) : ""; }
    (Array.isArray(p.precompetitivos) ? p.precompetitivos : []).forEach(function (row) {
      var f = preFields(row);
      if (!f.nombre) return;
      f.maestroId = mapped(f.maestroId);
      if (!f.maestroId && f.numeroMaestro) { var byNum = findMaestroByNumero(f.numeroMaestro); f.maestroId = byNum ? byNum.id : ""; }
      var match = (f.id && pres().find(function (x) { return x.id === f.id; })) ||
        pres().find(function (x) { return normalize(x.nombre) === normalize(f.nombre) && (x.maestroId || "") === f.maestroId; });
      if (match) {
        f.id = match.id;
        F.assignOwn(match, preRecord(f));
        res.preActualizados++;
      } else {
        if (!f.id || pres().some(function (x) { return x.id === f.id; })) f.id = newId("precomp");
        pres().push(preRecord(f));
        res.preAgregados++;
      }
    });
    (Array.isArray(p.asociaciones_atletas) ? p.asociaciones_atletas : []).forEach(function (link) {
      if (!F.isPlainObject(link)) return;
      var mid = mapped(t(link.maestroId));
      var a = atletas().find(function (x) { return x && x.id === t(link.atletaId); });
      if (a && mid) { a.maestroId = mid; res.asociacionesAplicadas++; links = true; }
    });
    var legacy = linkLegacy();
    res.asociacionesAplicadas += legacy;
    save(links || legacy > 0);
    return res;
  }

  // ---- seed
  function flagSet() { return global.kavelLocalRead(SEED_FLAG, null) === true; }
  function migrateOldFixedList() {
    if (flagSet() || maestros().length || pres().length) {
      global.kavelLocalWrite(SEED_FLAG, true);
      associateLegacyAthletes();
      return Promise.resolve(false);
    }
    var seed = global.KAVEL_MAESTROS_MIGRATION_V13;
    var source = seed ? Promise.resolve(seed) : global.fetch(SEED_URL, { cache: "no-store" }).then(function (r) {
      if (!r.ok) throw new Error("HTTP " + r.status);
      return r.json();
    });
    return source.then(function (data) {
      mergeData(data, { replace: false });
      global.kavelLocalWrite(SEED_FLAG, true);
      return true;
    }).catch(function (e) {
      console.warn(TEXT.migrateFailed, e);
      return false;
    });
  }

  // ---- spreadsheets: sheets [{name, rows}] read into an incoming registry and athletes
  var COLS = {
    numero: ["n", "nro", "numero", "n maestro", "numero maestro"],
    // Without a master column a bare "N°" counts rows; only these name a master's number.
    numeroMaestro: ["n maestro", "numero maestro"],
    sexo: ["sexo", "genero", "sex"],
    nacimiento: ["fecha nacimiento", "fecha de nacimiento", "nacimiento", "f nacimiento", "fecha nac", "fec nac"],
    maestro: ["maestro profesor", "maestro", "profesor", "sabom", "sabonnim"],
    escuela: ["escuela club", "escuela", "club", "academia"],
    telefono: ["telefono", "celular"],
    notas: ["observaciones", "nota", "notas"],
    pre: ["precompetitivo", "nombre precompetitivo", "atleta", "nombre"],
    edad: ["edad"],
    cinturon: ["cinturon interpretado", "cinturon", "grado", "gup dan original"],
    peso: ["peso", "categoria peso"],
    fuente: ["fuente", "origen"],
    atleta: ["nombre", "competidor", "atleta", "nombre competidor"],
    tipo: ["tipo", "modalidad", "es precompetitivo"]
  };
  // The cells an athlete's row needs: name, club, belt and category.
  var REQUIRED = [].concat(COLS.atleta, COLS.escuela, COLS.cinturon, COLS.peso);
  var YES = { "si": true, "sí": true, "true": true, "1": true, "x": true, "pre": true, "precompetitivo": true, "precompetitiva": true };
  function says(v) { var s = t(v).toLowerCase(); return !!s && (YES[s] || s.indexOf("precomp") !== -1); }

  function sexOf(v) {
    var s = normalize(v);
    if (!s) return "";
    if (s === "f" || s.indexOf("fem") === 0 || s.indexOf("mujer") === 0 || s === "dama") return "F";
    if (s === "m" || s.indexOf("masc") === 0 || s.indexOf("hombre") === 0 || s.indexOf("varon") === 0 || s === "h" || s === "v") return "M";
    return "";
  }
  // A birth date as an ISO date: a spreadsheet day number, yyyy-mm-dd, or day/month/year as
  // written in Spanish (d/m/yyyy; d/m/yy of a year not after this one, else of the 1900s); else empty.
  function isoDate(v) {
    var s = t(v);
    var m;
    function iso(y, mo, d) {
      var dt = new Date(Date.UTC(y, mo - 1, d));
      if (dt.getUTCFullYear() !== y || dt.getUTCMonth() !== mo - 1 || dt.getUTCDate() !== d || y < 1900) return "";
      return dt.toISOString().slice(0, 10);
    }
    if ((m = /^(\d{4})-(\d{1,2})-(\d{1,2})/.exec(s)) || (m = /^(\d{4})[\/.](\d{1,2})[\/.](\d{1,2})$/.exec(s))) return iso(+m[1], +m[2], +m[3]);
    if ((m = /^(\d{1,2})[\/.-](\d{1,2})[\/.-](\d{4})$/.exec(s))) return iso(+m[3], +m[2], +m[1]);
    if ((m = /^(\d{1,2})[\/.-](\d{1,2})[\/.-](\d{2})$/.exec(s))) {
      var now = new Date().getFullYear() % 100;
      return iso((+m[3] <= now ? 2000 : 1900) + +m[3], +m[2], +m[1]);
    }
    if (/^\d{4,6}(\.\d+)?$/.test(s)) {
      var day = Math.floor(Number(s));
      if (day < 1 || day > 80000) return "";
      // Day numbers count from 1899-12-30 (the 1900 leap-day slip of spreadsheets included).
      var d0 = new Date(Date.UTC(1899, 11, 30) + day * 86400000);
      return iso(d0.getUTCFullYear(), d0.getUTCMonth() + 1, d0.getUTCDate());
    }
    return "";
  }
  // A header row repeated inside a sheet: every filled cell holds its own column's name.
  function repeatsHeader(row) {
    if (!F.isPlainObject(row)) return false;
    var filled = 0;
    var same = Object.keys(row).every(function (k) {
      var v = t(row[k]);
      if (!v) return true;
      filled++;
      return F.headerName(v) === F.headerName(k.replace(/_\d+$/, ""));
    });
    return same && filled > 0;
  }
  function hasColumn(rows, names) {
    return (rows || []).some(function (row) {
      var c = F.rowCells(row);
      return names.some(function (n) { return n in c; });
    });
  }

  function readSheets(sheets) {
    var out = { maestros: [], precompetitivos: [], atletas: [], maestroRows: 0, formulaRows: 0, errorRows: 0 };
    var count = 0;
    function known(numero, nombre, escuela) {
      var n = positive(numero);
      if (n) { var byNum = out.maestros.find(function (m) { return m.numero === n; }); if (byNum) return byNum; }
      if (!nombre) return null;
      return out.maestros.find(function (m) {
        return normalize(m.nombre) === normalize(nombre) && (!escuela || !m.escuela || normalize(m.escuela) === normalize(escuela));
      }) || null;
    }
    function register(c, rowNumber) {
      var nombre = line(F.cell(c, COLS.maestro));
      if (normalize(nombre) === "sin asignar") nombre = "";
      var numero = positive(F.cell(c, COLS.numero));
      var escuela = line(F.cell(c, COLS.escuela));
      var m = known(numero, nombre, escuela);
      if (m || !nombre) return m;
      count++;
      m = { id: "import_maestro_" + (numero || rowNumber) + "_" + count, numero: numero || count, nombre: nombre,
        escuela: escuela || TEXT.unknownSchool, telefono: F.cell(c, COLS.telefono), observaciones: F.cell(c, COLS.notas) };
      out.maestros.push(m);
      return m;
    }
    // A row's cells with the formulas left without a result and the formula errors emptied,
    // and the columns that held them.
    function rowOf(row) {
      var c = F.rowCells(row);
      var formulaCols = Object.keys(c).filter(function (k) { return c[k] === FORMULA_MARK; });
      var errorCols = Object.keys(c).filter(function (k) { return FORMULA_ERROR.test(c[k]); });
      formulaCols.concat(errorCols).forEach(function (k) { c[k] = ""; });
      return { c: c, formulaCols: formulaCols, errorIn: function (names) { return errorCols.some(function (k) { return names.indexOf(k) !== -1; }); } };
    }
    var list = Array.isArray(sheets) ? sheets : [];
    list.forEach(function (sheet) {
      if (normalize(sheet.name).indexOf("maestro") === -1) return;
      (sheet.rows || []).forEach(function (row, i) {
        if (repeatsHeader(row)) return;
        var r = rowOf(row);
        if (register(r.c, i + 1)) out.maestroRows++;
        else if (r.errorIn(COLS.maestro)) out.errorRows++;
      });
    });
    list.forEach(function (sheet) {
      var name = normalize(sheet.name);
      if (name.indexOf("resumen") !== -1 || name.indexOf("no incluido") !== -1) return;
      var kind = name.indexOf("precompet") !== -1 ? "pre" : name.indexOf("competidor") !== -1 || name.indexOf("atleta") !== -1 ? "athlete" : "mixed";
      var numberCols = hasColumn(sheet.rows, COLS.maestro) ? COLS.numero : COLS.numeroMaestro;
      (sheet.rows || []).forEach(function (row, i) {
        if (repeatsHeader(row)) return;
        var r = rowOf(row);
        var c = r.c;
        var formulaCols = r.formulaCols;
        var m = known(F.cell(c, numberCols), "", "") || register(c, i + 1);
        var preCell = F.cell(c, ["precompetitivo", "nombre precompetitivo"]);
        var isPre = kind === "pre" || (kind === "mixed" && ((preCell && !says(preCell)) || says(preCell) || says(F.cell(c, COLS.tipo))));
        if (isPre) {
          var pname = line(kind === "pre" ? F.cell(c, COLS.pre) : (preCell && !says(preCell) ? preCell : F.cell(c, COLS.atleta)));
          if (!pname) {
            if (r.errorIn(kind === "pre" ? COLS.pre : COLS.pre.concat(COLS.atleta))) out.errorRows++;
            return;
          }
          out.precompetitivos.push({ maestroId: m ? m.id : "", nombre: pname, edad: F.cell(c, COLS.edad), cinturon: F.cell(c, COLS.cinturon),
            peso: F.cell(c, COLS.peso), fuente: F.cell(c, COLS.fuente), observaciones: F.cell(c, COLS.notas) });
          return;
        }
        if (kind === "mixed" || kind === "athlete") {
          var a = { nombre: line(F.cell(c, COLS.atleta)), club: line(F.cell(c, COLS.escuela)), cinturon: F.cell(c, COLS.cinturon), peso: F.cell(c, COLS.peso),
            sexo: sexOf(F.cell(c, COLS.sexo)), fechaNacimiento: isoDate(F.cell(c, COLS.nacimiento)) };
          // Any other field of the one list the sheet has a column for.
          global.KavelAthleteFields.carry(a, F.athleteCells(c));
          if (!a.nombre || !a.club || !a.cinturon || !a.peso) {
            // An athlete's row kept from the roll by a formula's error in a cell it needs is
            // counted, as is one kept out only by a formula left without its result.
            if ((a.nombre || r.errorIn(COLS.atleta)) && r.errorIn(REQUIRED)) out.errorRows++;
            else if (formulaCols.length && a.nombre) out.formulaRows++;
            return;
          }
          var lead = LEADING.exec(a.nombre);
          var idNum = /^m(\d+)[_-]/i.exec(c.id || "");
          a.maestroRef = m ? m.id : "";
          a.numeroMaestro = positive(F.cell(c, numberCols)) || (lead ? positive(lead[1]) : null) || (idNum ? positive(idNum[1]) : null);
          out.atletas.push(a);
        }
      });
    });
    return out;
  }

  // Athletes read from a sheet that are not yet in the roll (name, club, belt, category),
  // their category in its current name; all pending the weigh-in. Throws when they could
  // not be stored (the roll is then left as it was).
  function addSheetAthletes(list) {
    var seen = {};
    function key(a) { return [a.nombre, a.club, a.cinturon, a.peso].map(normalize).join("|"); }
    atletas().forEach(function (a) { if (a) seen[key(a)] = true; });
    var reg = global.KavelWT2026;
    var year = new Date().getFullYear();
    var added = [];
    (list || []).forEach(function (src) {
      var a = { nombre: line(src.nombre).toUpperCase(), club: line(src.club).toUpperCase(), cinturon: t(src.cinturon), peso: t(src.peso) };
      if (typeof global.kavelMigrateAthleteCategory === "function") global.kavelMigrateAthleteCategory(a);
      if (seen[key(a)]) return;
      seen[key(a)] = true;
      var div = reg && typeof reg.findDivision === "function" ? reg.findDivision(a.peso) : null;
      var profile = a.perfilCategoria || (div ? div.profileId : "LOCAL_CUSTOM");
      var m = (src.maestroRef && findMaestroById(lastMap[src.maestroRef])) || findMaestroByNumero(src.numeroMaestro);
      var sex = src.sexo || (div && (div.sex === "M" || div.sex === "F") ? div.sex : "M");
      var rec = { id: newId("atleta"), nombre: a.nombre, club: a.club, pais: "", cinturon: a.cinturon,
        peso: a.peso, maestroId: m ? m.id : "", perfilCategoria: profile, divisionEdad: a.divisionEdad || (div ? div.ageDivision : "open"),
        sexo: sex, fechaNacimiento: t(src.fechaNacimiento), anoEvento: year,
        pesajeEstado: profile === "LOCAL_CUSTOM" ? "PENDIENTE_LOCAL" : "PENDIENTE_PESAJE", participacionEstado: "ACTIVO", wt2026Warnings: [] };
      global.KavelAthleteFields.carry(rec, src);
      atletas().push(rec);
      added.push(rec);
    });
    if (added.length && !save(true)) {
      var gone = {};
      added.forEach(function (r) { gone[r.id] = true; });
      global.DB_ATLETAS = atletas().filter(function (r) { return !(r && gone[r.id]); });
      throw new Error(TEXT.notSaved);
    }
    return added.length;
  }

  global.KAVEL_MAESTROS_TEXTS = TEXT;
  global.KavelMaestrosStore = {
    getMaestros: function () { return copy(maestros()); },
    getPrecompetitivos: function () { return copy(pres()); },
    getAtletas: function () { return copy(atletas()); },
    findMaestroById: function (id) { var m = findMaestroById(id); return m ? copy(m) : null; },
    findMaestroByNumero: function (n) { var m = findMaestroByNumero(n); return m ? copy(m) : null; },
    nextNumero: nextNumero,
    normalize: normalize,
    createMaestro: createMaestro,
    updateMaestro: updateMaestro,
    deleteMaestro: deleteMaestro,
    renumerarMaestros: renumerarMaestros,
    createPrecompetitivo: createPrecompetitivo,
    updatePrecompetitivo: updatePrecompetitivo,
    deletePrecompetitivo: deletePrecompetitivo,
    clearMaestros: clearMaestros,
    clearPrecompetitivos: clearPrecompetitivos,
    associateAthlete: associateAthlete,
    getCounts: getCounts,
    getDetail: getDetail,
    associateLegacyAthletes: associateLegacyAthletes,
    exportObject: exportObject,
    mergeData: mergeData,
    migrateOldFixedList: migrateOldFixedList,
    readSheets: readSheets,
    FORMULA_MARK: FORMULA_MARK,
    addSheetAthletes: addSheetAthletes
  };

  function ready() {
    migrateOldFixedList().then(function () {
      global.dispatchEvent(new global.CustomEvent("kavel:maestros-ready", { detail: { maestros: maestros().length, precompetitivos: pres().length } }));
    });
  }
  if (global.document.readyState === "loading") global.document.addEventListener("DOMContentLoaded", ready);
  else ready();
})(window);
