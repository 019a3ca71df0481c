/* KAVEL DORUN · planilla de la llave en SVG (A4 apaisado, para completar a mano),
 * vista previa e impresión, guardado como archivo e impresión de todas las llaves. */
(function (global) {
  "use strict";
  var doc = global.document;

  var TEXT = {
    brand: "KAVEL DORUN · CUADREX EXPORT",
    date: "Fecha: ", time: "Hora: ",
    info: function (n, slots, rounds) { return "Atletas: " + n + " · Boxes: " + slots + " · Llave: " + rounds + " rondas"; },
    infoAll: function (n, slots, ready) { return "Atletas: " + n + " · Boxes: " + slots + " · Estado: " + (ready ? "Lista para competir" : "Falta rival"); },
    sheetOf: function (i, n) { return "Llave " + i + " de " + n; },
    podium: "PODIO", stored: "CARGADO", red: "R", blue: "A", winner: "GANADOR", points: "PTOS",
    diamond: "◆", champion: "CAMPEÓN", championBlank: "CAMPEON", signature: "FIRMA MESA",
    previewSuffix: " · VISTA PREVIA", print: "IMPRIMIR", close: "CERRAR",
    filePrefix: "LLAVE_DORUN_", fileFallback: "LLAVE_KAVEL_DORUN",
    savedNative: function (p) { return "SVG guardado: " + p; }, savedWeb: "SVG DORUN descargado correctamente.",
    nativeMissing: "[KAVEL DORUN] Guardado nativo no disponible, usando descarga web.",
    nativeFailed: "[KAVEL DORUN] Error en guardado nativo, usando descarga web.",
    badBoxes: "Valor inválido de boxes. Usá 2, 4, 8, 16 o 32.",
    noBrackets: "No hay llaves para imprimir. Verificá que tengas atletas cargados.",
    allTitle: function (b) { return "KAVEL_DORUN_TODAS_LAS_LLAVES_" + b + "_BOXES"; },
    printAll: "IMPRIMIR TODAS / CTRL + P",
    noWindow: "No se pudo abrir la ventana de impresión. Te descargué un HTML con todas las llaves para abrirlo e imprimirlo.",
    boxes: "BOXES", boxOption: function (n) { return n + " BOXES"; },
    view: "VER / IMPRIMIR DORUN", svg: "DESCARGAR SVG DORUN", noName: "SIN NOMBRE",
    dropped: function (reason) { return "BAJA · " + reason; },
    leftOut: function (n, names) { return "FUERA DE ESTA PLANILLA (" + n + (n === 1 ? " COMPETIDOR, " : " COMPETIDORES, ") + "LA LLAVE TIENE MÁS DE 32 LUGARES): " + names.join(" · "); },
    resultsOnPage: function (slots) { return "LOS RESULTADOS DE ESTA CATEGORÍA ESTÁN EN LA PÁGINA DEL TORNEO (LLAVE DE " + slots + " LUGARES): ESTA PLANILLA DE 32 NO LOS MUESTRA."; },
    leftOutPage: function (n, names) { return "La planilla impresa tiene 32 lugares: " + (n === 1 ? "queda fuera " : "quedan fuera ") + n + (n === 1 ? " competidor: " : " competidores: ") + names.join(" · ") + "."; }
  };
  var BOXES_KEY = KAVEL_STORAGE_KEYS.dorunExportBoxes;
  var BOXES = [2, 4, 8, 16, 32];
  var W = 1600;
  var MAX_SLOTS = 32;

  var M = function () { return global.KavelBracketModel; };
  function storedBoxes() {
    try { var v = global.localStorage.getItem(BOXES_KEY); return v === null ? null : String(v).replace(/"/g, ""); } catch (e) { return null; }
  }
  function rememberBoxes(v) {
    try { global.localStorage.setItem(BOXES_KEY, String(boxesOf(v))); } catch (e) { /* storage unavailable */ }
  }
  function pow2(n) { var p = 1; while (p < n) p *= 2; return p; }
  function esc(v) { return global.kavelEscapeHtml(v); }
  function boxesOf(v) { var n = Number(v); return BOXES.indexOf(n) === -1 ? 8 : n; }
  function upper(v) { return String(v === undefined || v === null ? "" : v).toUpperCase(); }

  // ---- names: at most two lines of 24 characters, words kept whole, the rest cut with "…".
  // With a room (and the smallest size it may be drawn in, 11 by default) a line also fits
  // that room, so a long name breaks between words before any line has to be cut.
  var NAME_MIN_SIZE = 11;
  function wrapName(name, room, minSize) {
    var words = String(name || "").trim().split(/\s+/).filter(Boolean);
    var lines = [];
    var line = "";
    var cut = false;
    var fits = function (l) { return l.length <= 24 && (!room || textWidth(l) * (minSize || NAME_MIN_SIZE) <= room); };
    for (var i = 0; i < words.length; i++) {
      var w = words[i].length > 24 ? words[i].slice(0, 23) + "…" : words[i];
      var next = line ? line + " " + w : w;
      if (fits(next)) { line = next; continue; }
      lines.push(line || w);
      line = line ? w : "";
      if (lines.length === 2) { cut = true; line = ""; break; }
    }
    if (line && lines.length < 2) lines.push(line);
    else if (line) cut = true;
    if (cut && lines.length) {
      var last = lines[lines.length - 1];
      lines[lines.length - 1] = (last.length >= 24 ? last.slice(0, 23) : last) + "…";
    }
    return lines;
  }
  function nameFont(name) {
    var n = String(name || "").length;
    return n > 42 ? 12 : n > 34 ? 13 : n > 26 ? 15 : 16;
  }
  // Width of a text in units of its font size: per character the wider of bold Arial
  // (Liberation Sans has the same widths) and bold DejaVu Sans, which stands in for Arial where
  // it is missing; a character not listed counts as wide, so the estimate never falls short.
  var WIDTHS = [[/[ '’]/, 0.36], [/[.,:;!|·IJijl\/]/, 0.4], [/[-()\[\]f]/, 0.46], [/[rt]/, 0.5], [/["]/, 0.6], [/[0-9]/, 0.7],
    [/[a-kn-vx-z]/, 0.72], [/[CEFLPSTYZ]/, 0.74], [/[ABKRVX]/, 0.78], [/[DGHNOQU&]/, 0.86], [/w/, 0.95], [/[Mm]/, 1.05]];
  function textWidth(value) {
    var plain = String(value === undefined || value === null ? "" : value).normalize("NFD").replace(/[\u0300-\u036f]/g, "");
    var w = 0;
    for (var i = 0; i < plain.length; i++) {
      var ch = plain.charAt(i);
      var found = 1.1;
      for (var j = 0; j < WIDTHS.length; j++) { if (WIDTHS[j][0].test(ch)) { found = WIDTHS[j][1]; break; } }
      w += found;
    }
    return w;
  }
  // A text in its room: the font made smaller down to minSize, then the text cut with "…".
  function fit(value, size, room, minSize) {
    var s = String(value === undefined || value === null ? "" : value);
    var z = size;
    while (z > (minSize || size) && textWidth(s) * z > room) z--;
    if (textWidth(s) * z <= room) return { text: s, size: z };
    var cut = s;
    while (cut && textWidth(cut.replace(/\s+$/, "") + "…") * z > room) cut = cut.slice(0, -1);
    return { text: cut.replace(/\s+$/, "") + "…", size: z };
  }

  // The page's words for a drop's reason.
  function reasonLabel(reason) {
    var labels = global.KAVEL_BRACKET_DROP_REASON_LABELS || {};
    return labels[reason] || text0(reason);
  }
  // The round-1 entry of an athlete dropped from a match of their own (a bye): they would
  // have met the next round's opponent, who goes on by walkover. Else null.
  function byeDrop(feeder) {
    if (!feeder || feeder.ganador) return null;
    var sides = [feeder.rojo, feeder.azul];
    var gone = sides.filter(function (e) { return e && e.dropped && e.absentAthlete; });
    return gone.length === 1 && !sides.some(function (e) { return e && e.atleta; }) ? gone[0] : null;
  }

  // ---- sheet model. Its pairs are the page's bracket (kept places, drops): the page's
  // positions fill the sheet from the top, blank boxes after them. A box of round r, match k
  // shows the page's match r, k: results as stored (an automatic advance is not a result; a
  // walkover is, in round 1 or in round 2 against an athlete dropped from a bye), a later box
  // an athlete only once a stored result puts them there (print-all, blank: the page's
  // automatic advances, no winners). A dropped athlete is drawn as dropped, with the reason. A page bracket of more than 32 positions
  // has another shape: the sheet is then a bracket of its own, the first 32 athletes in roll
  // order, with no results (they are on the page), and the others are named as left off.
  // options: boxes, tamano (the category's stored size), keyLlave, blank (no winners)
  function buildSheet(participants, progress, options) {
    var o = options || {};
    var all = (Array.isArray(participants) ? participants : []).filter(Boolean);
    var none = function () { return false; };
    var boxes = boxesOf(o.boxes);
    var stored0 = progress && typeof progress === "object" ? progress : {};
    var page = M().build(all, stored0, { tamano: o.tamano || "auto", keyLlave: o.keyLlave, isExcluded: none });
    var pageSlots = page.slots;
    if (pageSlots > MAX_SLOTS) {
      var ids = all.slice(0, MAX_SLOTS).map(function (a) { return a.id; });
      while (ids.length < MAX_SLOTS) ids.push(null);
      stored0 = {};
      page = M().build(all, stored0, { layout: { slots: MAX_SLOTS, ids: ids }, isExcluded: none, autoAdvance: false });
    }
    var slots = Math.max(boxes, Math.min(MAX_SLOTS, page.slots));
    var rounds = Math.log2(slots);
    var pageRounds = page.rounds.length;
    // A sheet larger than the page's bracket has ids and labels of its own; else they are the page's.
    var ownNames = slots > page.slots;
    var out = [];
    for (var r = 1; r <= rounds; r++) {
      var row = [];
      for (var k = 1; k <= slots / Math.pow(2, r); k++) {
        var pr = r <= pageRounds ? page.rounds[r - 1].matches : [];
        var m = pr[k - 1] || null;
        var feeders = r === 2 && m ? [page.rounds[0].matches[2 * k - 2], page.rounds[0].matches[2 * k - 1]] : [];
        // dropped athletes of this box: round 1's own, round 2's from a bye
        var gone = !m ? [null, null] : r === 1 ? [m.rojo.dropped ? m.rojo : null, m.azul.dropped ? m.azul : null] : [byeDrop(feeders[0]), byeDrop(feeders[1])];
        // a walkover: the stored winner of a round-1 match whose other athlete was dropped, or
        // the one who goes on in round 2 because the other was dropped from a bye
        var walkover = !!(m && m.ganador && (r === 1 ? (gone[0] || gone[1]) && stored0[m.id] === m.ganador.id : !!(gone[0] || gone[1])));
        var stored = !!(m && !o.blank && (m.resultadoGuardado || walkover));
        var before = r > 1 ? out[r - 2] : null;
        var side = function (entry, feeder, drop) {
          if (!m) return null;
          if (drop) return drop.absentAthlete;
          if (r === 1) return entry.atleta || null;
          var shown = stored || feeder.cargado || (o.blank && feeder.advance);
          return shown ? entry.atleta : null;
        };
        var isFinal = ownNames ? r === rounds : !!m && m.id === "match_final";
        row.push({ id: ownNames || !m ? M().matchId(r, k, rounds) : m.id, round: r, index: k, label: isFinal ? "FINAL" : "R" + r + " · M" + k,
          rojo: side(m && m.rojo, before && before[2 * k - 2], gone[0]), azul: side(m && m.azul, before && before[2 * k - 1], gone[1]),
          rojoBaja: gone[0] ? reasonLabel(gone[0].absentReason) : null, azulBaja: gone[1] ? reasonLabel(gone[1].absentReason) : null,
          ganador: stored ? m.ganador : null, cargado: stored, advance: !!(m && m.ganador && !m.resultadoGuardado) });
      }
      out.push(row);
    }
    var labels = out.map(function (l, i) { return ownNames ? M().roundLabel(i + 1, rounds) : M().roundLabel(i + 1, pageRounds); });
    var on = {};
    out[0].forEach(function (m) { [m.rojo, m.azul].forEach(function (a) { if (a) on[a.id] = true; }); });
    var final = out[rounds - 1][0];
    return { slots: slots, rounds: rounds, boxes: boxes, count: all.length, matches: out, roundLabels: labels,
      champion: final.ganador,
      leftOut: all.filter(function (a) { return !on[a.id]; }), pageSlots: pageSlots > MAX_SLOTS ? pageSlots : null };
  }

  function names(list) { return list.map(function (a) { return text0(a.nombre) || TEXT.noName; }); }
  function text0(v) { return String(v === undefined || v === null ? "" : v).trim(); }
  // The foot of the sheet: where the results are when the page's bracket has another shape,
  // then the names left off as lines of at most 150 characters. [{text, cls}]
  function footLines(sheet) {
    var foot = sheet.pageSlots ? [{ text: TEXT.resultsOnPage(sheet.pageSlots), cls: "resultados-pagina" }] : [];
    var off = sheet.leftOut || [];
    if (!off.length) return foot;
    var words = TEXT.leftOut(off.length, names(off)).split(" ");
    var lines = [""];
    words.forEach(function (w) {
      var last = lines[lines.length - 1];
      if (last && (last + " " + w).length > 150) lines.push(w); else lines[lines.length - 1] = last ? last + " " + w : w;
    });
    return foot.concat(lines.map(function (l) { return { text: l, cls: "fuera-planilla" }; }));
  }
  // The page's notice of the athletes a sheet of this bracket leaves off, or "".
  function leftOutNotice(participants, progress, options) {
    var off = buildSheet(participants, progress, options).leftOut;
    return off.length ? TEXT.leftOutPage(off.length, names(off)) : "";
  }

  // ---- geometry
  function layout(sheet, printAll) {
    var first = sheet.slots / 2;
    var foot = footLines(sheet);
    var extra = foot.length ? 16 + 18 * foot.length : 0;
    var H = Math.max(900, printAll ? 250 + 155 * first : 240 + 128 * first) + extra;
    var cols = sheet.rounds + 1;
    var gap = cols >= 5 ? 20 : 28;
    var colW = Math.floor((W - 88 - gap * (cols - 1)) / cols);
    var top = 152;
    var bottom = H - 42 - extra;
    var cardH = printAll ? 138 : first > 8 ? 112 : 122;
    var desired = first <= 4 ? 80 : first <= 8 ? 52 : 28;
    var fill = first > 1 ? (bottom - top - cardH) / (first - 1) : 0;
    var step = first > 1 ? Math.min(fill, cardH + desired) : 0;
    var block = (first - 1) * step + cardH;
    var y0 = top + (bottom - top - block) / 2;
    function clampC(c, h) { return Math.min(bottom - h / 2, Math.max(top + h / 2, c)); }
    var centres = [];
    for (var r = 0; r < sheet.rounds; r++) {
      var row = [];
      for (var k = 0; k < sheet.matches[r].length; k++) {
        row.push(r === 0 ? y0 + k * step + cardH / 2 : clampC((centres[r - 1][2 * k] + centres[r - 1][2 * k + 1]) / 2, cardH));
      }
      centres.push(row);
    }
    var podiumH = 178;
    return { W: W, H: H, foot: foot, cols: cols, gap: gap, colW: colW, top: top, bottom: bottom, cardH: cardH, step: step,
      x: function (c) { return 44 + c * (colW + gap); }, centres: centres, podiumH: podiumH,
      podiumC: clampC(centres[sheet.rounds - 1][0], podiumH) };
  }

  function text(x, y, value, attrs) {
    return "<text x=\"" + x + "\" y=\"" + y + "\"" + (attrs || "") + ">" + esc(value) + "</text>";
  }
  // A text in the room it has: smaller or shortened, it never spills out of its place.
  function fitted(x, y, value, size, room, attrs, minSize) {
    var f = fit(value, size, room, minSize);
    return text(x, y, f.text, " font-size=\"" + f.size + "\"" + (attrs || ""));
  }

  // baja: the reason of a dropped athlete, drawn grey and struck through with it
  function athleteRow(x, y, w, side, a, won, printAll, baja) {
    var colour = side === "rojo" ? "#d62828" : "#1d4ed8";
    var s = "<g class=\"fila-" + side + (baja ? " baja" : "") + "\">";
    s += "<rect x=\"" + x + "\" y=\"" + y + "\" width=\"" + w + "\" height=\"44\" fill=\"" + (won && !printAll ? "#fff6cc" : baja ? "#f3f4f6" : "#ffffff") + "\" stroke=\"#d6d9e0\"/>";
    s += "<rect x=\"" + x + "\" y=\"" + y + "\" width=\"42\" height=\"44\" fill=\"" + colour + "\"/>";
    s += text(x + 21, y + 29, side === "rojo" ? TEXT.red : TEXT.blue, " font-size=\"20\" font-weight=\"800\" fill=\"#ffffff\" text-anchor=\"middle\"");
    if (a) {
      var room = w - 54;
      var lines = wrapName(a.nombre, room);
      var size = nameFont(a.nombre);
      // both lines in one size, down to 11 for the widest; past that a line is cut
      var widest = Math.max.apply(null, lines.map(textWidth).concat([0]));
      while (size > NAME_MIN_SIZE && widest * size > room) size--;
      lines.forEach(function (line, i) {
        var ly = lines.length === 1 ? y + 21 : y + 15 + i * (size + 1);
        s += fitted(x + 50, ly, line, size, room, baja ? " font-weight=\"700\" fill=\"#9ca3af\" text-decoration=\"line-through\" class=\"nombre\""
          : " font-weight=\"700\" fill=\"#111827\" class=\"nombre\"");
      });
      s += baja ? fitted(x + 50, y + 40, TEXT.dropped(baja), 9, room, " font-weight=\"700\" fill=\"#b91c1c\" class=\"baja-motivo\"")
        : fitted(x + 50, y + 40, upper(a.club), 9, room, " fill=\"#6b7280\" class=\"club\"");
    }
    return s + "</g>";
  }

  function card(g, m, x, c, printAll) {
    var h = g.cardH;
    var w = g.colW;
    var y = c - h / 2;
    var head = printAll || h > 112 ? 16 : 12;
    var s = "<g class=\"card\" data-match=\"" + esc(m.id) + "\">";
    s += "<rect x=\"" + x + "\" y=\"" + y + "\" width=\"" + w + "\" height=\"" + h + "\" rx=\"8\" fill=\"#ffffff\" stroke=\"#9ca3af\"/>";
    s += "<rect x=\"" + x + "\" y=\"" + y + "\" width=\"" + w + "\" height=\"" + head + "\" rx=\"4\" fill=\"#e5e7eb\"/>";
    s += text(x + 8, y + head - 3, m.label, " font-size=\"" + (head - 5) + "\" font-weight=\"700\" fill=\"#374151\"");
    if (m.cargado) s += text(x + w - 8, y + head - 3, TEXT.stored, " font-size=\"" + (head - 5) + "\" font-weight=\"800\" fill=\"#15803d\" text-anchor=\"end\"");
    var winnerId = m.ganador ? m.ganador.id : null;
    s += athleteRow(x, y + head, w, "rojo", m.rojo, !!(winnerId && m.rojo && m.rojo.id === winnerId), printAll, m.rojoBaja);
    s += athleteRow(x, y + head + 44, w, "azul", m.azul, !!(winnerId && m.azul && m.azul.id === winnerId), printAll, m.azulBaja);
    var fy = y + head + 88;
    var fh = h - head - 88;
    var base = fy + Math.min(fh - 3, 12);
    var fsz = Math.max(7, Math.min(10, fh - 4));
    s += text(x + 6, base, TEXT.winner, " font-size=\"" + fsz + "\" font-weight=\"700\" fill=\"#374151\"");
    if (m.ganador && !printAll) s += fitted(x + 68, base - 1, m.ganador.nombre, fsz, w - 160, " font-weight=\"700\" fill=\"#111827\" class=\"ganador\"", Math.min(fsz, 8));
    s += "<line x1=\"" + (x + 64) + "\" y1=\"" + (base + 2) + "\" x2=\"" + (x + w - 80) + "\" y2=\"" + (base + 2) + "\" stroke=\"#9ca3af\"/>";
    s += text(x + w - 72, base, TEXT.points, " font-size=\"" + fsz + "\" font-weight=\"700\" fill=\"#374151\"");
    s += "<line x1=\"" + (x + w - 42) + "\" y1=\"" + (base + 2) + "\" x2=\"" + (x + w - 8) + "\" y2=\"" + (base + 2) + "\" stroke=\"#9ca3af\"/>";
    return s + "</g>";
  }

  // The champion's name on the podium: one line from size 17 down to 12, else two lines
  // (words kept whole) in the largest size both fit, around the same middle.
  function championName(x, y, name, room) {
    var attrs = " font-weight=\"800\" fill=\"#111827\" text-anchor=\"middle\" class=\"campeon\"";
    var one = fit(name, 17, room, 12);
    var lines = one.text === String(name) ? [] : wrapName(name, room, 12);
    if (lines.length < 2) return fitted(x, y, name, 17, room, attrs, 12);
    var size = 16;
    var widest = Math.max.apply(null, lines.map(textWidth));
    while (size > 12 && widest * size > room) size--;
    return lines.map(function (line, i) { return fitted(x, y - 9 + i * (size + 4), line, size, room, attrs); }).join("");
  }

  function connector(x1, y1, x2, y2) {
    var xm = (x1 + x2) / 2;
    return "<path d=\"M" + x1 + " " + y1 + " H" + xm + " V" + y2 + " H" + x2 + "\" fill=\"none\" stroke=\"#9ca3af\" stroke-width=\"2\"/>";
  }

  // header: {category, lines: [right-aligned texts]}
  function renderSvg(sheet, header, printAll) {
    var g = layout(sheet, printAll);
    var s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + g.W + "\" height=\"" + g.H + "\" viewBox=\"0 0 " + g.W + " " + g.H +
      "\" font-family=\"Arial, Helvetica, sans-serif\" class=\"kavel-llave-svg llave-size-" + sheet.slots + "\">";
    s += "<defs><pattern id=\"kavel-grid\" width=\"34\" height=\"34\" patternUnits=\"userSpaceOnUse\"><path d=\"M34 0 H0 V34\" fill=\"none\" stroke=\"#d1d5db\" stroke-width=\"1\"/></pattern></defs>";
    s += "<rect width=\"" + g.W + "\" height=\"" + g.H + "\" fill=\"#ffffff\"/>";
    s += "<rect width=\"" + g.W + "\" height=\"" + g.H + "\" fill=\"url(#kavel-grid)\" opacity=\"0.64\"/>";
    s += "<rect x=\"28\" y=\"24\" width=\"" + (g.W - 56) + "\" height=\"" + (g.H - 48) + "\" rx=\"14\" fill=\"none\" stroke=\"#c9a227\" stroke-width=\"1.5\"/>";
    s += text(44, 38, TEXT.brand, " font-size=\"10\" letter-spacing=\"5\" font-weight=\"700\" fill=\"#1d4ed8\"");
    s += text(44, 80, upper(header.category), " font-size=\"31\" font-weight=\"800\" fill=\"#111827\" class=\"categoria\"");
    header.lines.forEach(function (line, i) {
      s += text(1552, 40 + i * 22, line, " font-size=\"13\" fill=\"#374151\" text-anchor=\"end\"");
    });
    s += "<rect x=\"44\" y=\"104\" width=\"" + (g.W - 88) + "\" height=\"2\" fill=\"#c9a227\"/>";
    for (var c = 0; c < g.cols; c++) {
      var label = c < sheet.rounds ? sheet.roundLabels[c] : TEXT.podium;
      s += "<rect x=\"" + g.x(c) + "\" y=\"116\" width=\"" + g.colW + "\" height=\"28\" rx=\"14\" fill=\"#facc15\"/>";
      s += text(g.x(c) + g.colW / 2, 135, label, " font-size=\"14\" font-weight=\"800\" fill=\"#111827\" text-anchor=\"middle\"");
    }
    for (var r = 1; r < sheet.rounds; r++) {
      for (var k = 0; k < g.centres[r].length; k++) {
        s += connector(g.x(r - 1) + g.colW, g.centres[r - 1][2 * k], g.x(r), g.centres[r][k]);
        s += connector(g.x(r - 1) + g.colW, g.centres[r - 1][2 * k + 1], g.x(r), g.centres[r][k]);
      }
    }
    var last = sheet.rounds - 1;
    s += connector(g.x(last) + g.colW, g.centres[last][0], g.x(sheet.rounds), g.podiumC);
    sheet.matches.forEach(function (round, ri) {
      round.forEach(function (m, k) { s += card(g, m, g.x(ri), g.centres[ri][k], printAll); });
    });
    var px = g.x(sheet.rounds);
    var py = g.podiumC - g.podiumH / 2;
    var ch = sheet.champion;
    s += "<g class=\"podio\"><rect x=\"" + px + "\" y=\"" + py + "\" width=\"" + g.colW + "\" height=\"" + g.podiumH + "\" rx=\"12\" fill=\"#fffbea\" stroke=\"#c9a227\" stroke-width=\"2\"/>";
    s += text(px + g.colW / 2, py + 30, TEXT.diamond, " font-size=\"22\" fill=\"#c9a227\" text-anchor=\"middle\"");
    s += text(px + g.colW / 2, py + 56, TEXT.champion, " font-size=\"16\" font-weight=\"800\" letter-spacing=\"3\" fill=\"#111827\" text-anchor=\"middle\"");
    s += championName(px + g.colW / 2, py + 88, ch ? ch.nombre : TEXT.championBlank, g.colW - 20);
    s += "<line x1=\"" + (px + 16) + "\" y1=\"" + (py + 128) + "\" x2=\"" + (px + g.colW - 16) + "\" y2=\"" + (py + 128) + "\" stroke=\"#9ca3af\"/>";
    s += text(px + g.colW / 2, py + 144, TEXT.signature, " font-size=\"10\" letter-spacing=\"2\" fill=\"#6b7280\" text-anchor=\"middle\"");
    s += fitted(px + g.colW / 2, py + 166, ch ? upper(ch.club) : "", 11, g.colW - 20, " fill=\"#6b7280\" text-anchor=\"middle\" class=\"campeon-club\"");
    s += "</g>";
    g.foot.forEach(function (line, i) {
      s += text(44, g.bottom + 30 + i * 18, line.text, " font-size=\"13\" font-weight=\"700\" fill=\"#b91c1c\" class=\"" + line.cls + "\"");
    });
    return s + "</svg>";
  }

  // ---- the current category
  function storedSize(key) {
    var sizes = global.CONFIG_HUD && global.CONFIG_HUD.bracketSizes;
    return (sizes && sizes[key]) || "auto";
  }
  function excluded(a) { return global.KavelWeighInFlow ? global.KavelWeighInFlow.excludedFromBracket(a) : false; }
  function dateTexts(now) {
    return [now.toLocaleDateString("es-AR"), now.toLocaleTimeString("es-AR", { hour: "2-digit", minute: "2-digit" })];
  }
  function categoryLabel() { return global.filtroCinturonActual + " | " + global.filtroPesoActual; }
  function readBoxes() {
    var sel = doc.getElementById("kavel-print-boxes-select");
    var v = sel ? sel.value : storedBoxes();
    rememberBoxes(v);
    return boxesOf(v);
  }
  function currentSheetSvg() {
    if (typeof global.kavelLeerFiltrosLlave === "function") global.kavelLeerFiltrosLlave();
    var key = global.kavelKeyLlaveActual();
    var list = global.kavelParticipantesLlaveActual().filter(function (a) { return !excluded(a); });
    var sheet = buildSheet(list, (global.PROGRESO_LLAVES || {})[key] || {}, { boxes: readBoxes(), tamano: storedSize(key), keyLlave: key });
    var d = dateTexts(new Date());
    return { sheet: sheet, svg: renderSvg(sheet, { category: categoryLabel(), lines: [TEXT.date + d[0], TEXT.time + d[1], TEXT.info(sheet.count, sheet.slots, sheet.rounds)] }, false) };
  }

  function safeFileName(label) {
    var s = String(label || "").normalize("NFD").replace(/[\u0300-\u036f]/g, "").replace(/[^A-Za-z0-9_-]+/g, "_").replace(/^_+|_+$/g, "").slice(0, 90);
    return s.replace(/_+$/g, "") || TEXT.fileFallback;
  }
  function sheetFileName(label) { return safeFileName(TEXT.filePrefix + upper(label)) + ".svg"; }

  // ---- preview and print
  var preview = null;
  function imprimirLlaveActual() {
    var made = currentSheetSvg();
    closePreview();
    var overlay = doc.createElement("div");
    overlay.className = "kavel-sheet-overlay";
    overlay.id = "kavel-sheet-preview";
    var bar = doc.createElement("div");
    bar.className = "kavel-sheet-bar";
    bar.appendChild(global.kavelEl("strong", "kavel-sheet-title", TEXT.filePrefix + upper(categoryLabel()) + TEXT.previewSuffix));
    var pr = global.kavelEl("button", "btn-primario", TEXT.print);
    pr.type = "button";
    var cl = global.kavelEl("button", "", TEXT.close);
    cl.type = "button";
    bar.appendChild(pr);
    bar.appendChild(cl);
    var paper = doc.createElement("div");
    paper.className = "kavel-sheet-paper";
    // the drawing is built from escaped text only
    paper.appendChild(new global.DOMParser().parseFromString(made.svg, "image/svg+xml").documentElement);
    overlay.appendChild(bar);
    overlay.appendChild(paper);
    doc.body.appendChild(overlay);
    function onKey(ev) { if (ev.key === "Escape") closePreview(); }
    preview = { overlay: overlay, onKey: onKey };
    global.addEventListener("keydown", onKey, true);
    cl.addEventListener("click", closePreview);
    overlay.addEventListener("click", function (ev) { if (ev.target === overlay) closePreview(); });
    pr.addEventListener("click", function () {
      doc.body.classList.add("kavel-printing-sheet");
      try { global.print(); } finally { doc.body.classList.remove("kavel-printing-sheet"); }
    });
    return made;
  }
  function closePreview() {
    if (!preview) return;
    global.removeEventListener("keydown", preview.onKey, true);
    if (preview.overlay.parentNode) preview.overlay.parentNode.removeChild(preview.overlay);
    preview = null;
  }

  // ---- saving
  function toast(message) {
    var old = doc.getElementById("kavel-export-toast");
    if (old) old.remove();
    var n = global.kavelEl("div", "kavel-export-toast", message);
    n.id = "kavel-export-toast";
    doc.body.appendChild(n);
    global.setTimeout(function () { if (n.parentNode) n.parentNode.removeChild(n); }, 2600);
  }
  function webDownload(name, content, type) { global.KavelImportFields.download(name, content, type); }
  function ipc() {
    try { return typeof global.require === "function" ? global.require("electron").ipcRenderer : null; } catch (e) { return null; }
  }
  // Saves through the shell when it can, else downloads; answers {ok, filePath, native} or {cancelled}.
  function saveGenerated(fileName, content, filters, type) {
    var channel = ipc();
    function web() {
      webDownload(fileName, content, type);
      return { ok: true, filePath: fileName, native: false };
    }
    if (!channel) { console.info(TEXT.nativeMissing); return Promise.resolve(web()); }
    return Promise.resolve(channel.invoke("kavel-save-generated-file", { fileName: fileName, content: content, filters: filters })).then(function (r) {
      if (r && r.cancelled) return { cancelled: true };
      if (r && r.ok) return { ok: true, filePath: r.filePath, native: true };
      throw new Error("not saved");
    }).catch(function (e) {
      console.warn(TEXT.nativeFailed, e);
      return web();
    });
  }
  function descargarLlaveSVGOriginal() {
    var made = currentSheetSvg();
    var name = sheetFileName(categoryLabel());
    return saveGenerated(name, made.svg, [{ name: "SVG", extensions: ["svg"] }], "image/svg+xml;charset=utf-8").then(function (r) {
      if (r.ok) toast(r.native ? TEXT.savedNative(r.filePath) : TEXT.savedWeb);
      return r;
    });
  }

  // ---- print-all
  function allSheetsHtml(boxes) {
    var cats = (typeof global.kavelCategoriasTorneo === "function" ? global.kavelCategoriasTorneo() : []).map(function (c) {
      return { key: c.key, label: c.label, athletes: c.athletes.filter(function (a) { return !excluded(a); }) };
    }).filter(function (c) { return c.athletes.length > 0; });
    cats.sort(function (a, b) { return ((b.athletes.length >= 2) - (a.athletes.length >= 2)) || a.label.localeCompare(b.label, "es"); });
    if (!cats.length) return null;
    var d = dateTexts(new Date());
    var title = TEXT.allTitle(boxes);
    var pages = cats.map(function (c, i) {
      var sheet = buildSheet(c.athletes, (global.PROGRESO_LLAVES || {})[c.key] || {}, { boxes: boxes, tamano: storedSize(c.key), keyLlave: c.key, blank: true });
      var svg = renderSvg(sheet, { category: c.label, lines: [TEXT.sheetOf(i + 1, cats.length), TEXT.date + d[0] + " · " + TEXT.time + d[1], TEXT.infoAll(sheet.count, sheet.slots, sheet.count >= 2)] }, true);
      return "<section class=\"hoja\">" + svg + "</section>";
    });
    return { title: title, count: cats.length, html: "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"UTF-8\"><title>" + esc(title) + "</title><style>" +
      "@page{size:A4 landscape;margin:6mm}body{margin:0;font-family:Arial,sans-serif;background:#e5e7eb}.barra{position:sticky;top:0;display:flex;gap:8px;padding:8px;background:#111827}" +
      ".barra button{font-weight:800;padding:8px 14px}.hoja{page-break-after:always;break-after:page;background:#fff;margin:8px auto;max-width:1600px}" +
      ".hoja svg{width:100%;height:auto;display:block}@media print{.barra{display:none}body{background:#fff}.hoja{margin:0}}</style></head><body>" +
      "<div class=\"barra\"><button onclick=\"window.print()\">" + esc(TEXT.printAll) + "</button><button onclick=\"window.close()\">" + esc(TEXT.close) + "</button></div>" +
      pages.join("") + "<script>document.addEventListener('keydown',function(e){if((e.ctrlKey||e.metaKey)&&(e.key==='p'||e.key==='P')){e.preventDefault();window.print();}});<\/script></body></html>" };
  }
  function kavelImprimirTodasLasLlaves() {
    var sel = doc.getElementById("kavel-print-boxes-select");
    var boxes = sel ? Number(sel.value) : 4;
    if (BOXES.indexOf(boxes) === -1) { if (global.KavelDialog) global.KavelDialog.alert(TEXT.badBoxes); return Promise.resolve(null); }
    var made = allSheetsHtml(boxes);
    if (!made) { if (global.KavelDialog) global.KavelDialog.alert(TEXT.noBrackets); return Promise.resolve(null); }
    function downloaded() {
      webDownload(made.title + ".html", made.html, "text/html;charset=utf-8");
      if (global.KavelDialog) global.KavelDialog.alert(TEXT.noWindow);
      return made;
    }
    var channel = ipc();
    if (channel) {
      return Promise.resolve(channel.invoke("kavel-print-generated-html", { html: made.html, title: made.title })).then(function (r) {
        return r && r.ok === false ? downloaded() : made;
      }, downloaded);
    }
    var w = null;
    try { w = global.open("", "_blank", "width=1400,height=900"); } catch (e) { w = null; }
    if (w && w.document) {
      w.document.open();
      w.document.write(made.html);
      w.document.close();
      return Promise.resolve(made);
    }
    return Promise.resolve(downloaded());
  }

  // ---- boxes choice and the two export buttons
  function installControls() {
    var host = doc.getElementById("kavel-export-tools");
    if (!host || doc.getElementById("btn-imprimir-llave")) return;
    // the tools drawer may have made the boxes choice already
    var sel = doc.getElementById("kavel-print-boxes-select");
    var label = null;
    if (!sel) {
      label = global.kavelEl("label", "kavel-boxes-label", TEXT.boxes);
      sel = doc.createElement("select");
      sel.id = "kavel-print-boxes-select";
      BOXES.forEach(function (n) { var o = global.kavelEl("option", "", TEXT.boxOption(n)); o.value = String(n); sel.appendChild(o); });
      sel.value = "8";
      label.appendChild(sel);
    }
    var view = global.kavelEl("button", "btn-export-llave", TEXT.view);
    view.type = "button"; view.id = "btn-imprimir-llave";
    view.addEventListener("click", imprimirLlaveActual);
    var svg = global.kavelEl("button", "btn-export-llave", TEXT.svg);
    svg.type = "button"; svg.id = "btn-descargar-svg";
    svg.addEventListener("click", descargarLlaveSVGOriginal);
    [label, view, svg].forEach(function (n) { if (n) host.appendChild(n); });
    sel.addEventListener("change", function () { rememberBoxes(sel.value); });
    var restored = false;
    [350, 900, 1200, 1500, 2500].forEach(function (ms) {
      global.setTimeout(function () {
        if (restored) return;
        var v = storedBoxes();
        if (v !== null && BOXES.indexOf(Number(v)) !== -1) { sel.value = String(Number(v)); restored = true; }
      }, ms);
    });
  }

  global.KAVEL_EXPORT_TEXTS = TEXT;
  global.KavelBracketSheet = { build: buildSheet, layout: layout, render: renderSvg, escape: esc, wrapName: wrapName, nameFont: nameFont,
    leftOutNotice: leftOutNotice, fileName: sheetFileName, safeFileName: safeFileName, allSheets: allSheetsHtml, current: currentSheetSvg, save: saveGenerated };
  global.imprimirLlaveActual = imprimirLlaveActual;
  global.descargarLlaveSVGOriginal = descargarLlaveSVGOriginal;
  global.kavelImprimirTodasLasLlaves = kavelImprimirTodasLasLlaves;
  global.kavelCerrarVistaPreviaLlave = closePreview;
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", installControls); else installControls();
})(window);
