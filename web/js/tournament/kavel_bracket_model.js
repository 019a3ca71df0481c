/* KAVEL DORUN · modelo de llave de eliminación simple: tamaño, ids de combate,
 * rondas, avances automáticos y resultados guardados. Sin DOM: lo usan la página
 * de torneo y cualquier página que arme el próximo combate o la planilla. */
(function (global) {
  "use strict";

  var ROUND_LABELS = ["FINAL", "SEMIFINALES", "CUARTOS", "OCTAVOS", "16AVOS"];
  var FIXED_SIZES = { "2": 2, "4": 4, "8": 8, "16": 16, "32": 32 };

  function powerAtLeast(n) {
    var p = 1;
    while (p < n) p *= 2;
    return p;
  }

  // Positions for `count` athletes: a fixed size never holds fewer than the count needs.
  function resolveSlots(count, size) {
    var n = Math.max(0, Number(count) || 0);
    var fixed = FIXED_SIZES[String(size)];
    if (fixed) return Math.max(fixed, powerAtLeast(Math.max(1, n)));
    return n <= 1 ? 2 : powerAtLeast(n);
  }

  function isPowerOfTwo(n) { return Number.isInteger(n) && n >= 2 && (n & (n - 1)) === 0; }

  // The standard seed order of `slots` positions (1, 4, 2, 3 for four): the first two of
  // the roll meet only in the final, and empty places face the first of the roll.
  function seedOrder(slots) {
    var order = [1, 2];
    while (order.length < slots) {
      var next = [];
      for (var i = 0; i < order.length; i++) next.push(order[i], 2 * order.length + 1 - order[i]);
      order = next;
    }
    return order;
  }

  // A layout kept for a bracket with results: {slots, ids} (ids by round-1 place).
  function validLayout(l) {
    return !!l && typeof l === "object" && isPowerOfTwo(l.slots) && Array.isArray(l.ids) && l.ids.length === l.slots;
  }
  function storedLayout(key) {
    var all = global.CONFIG_HUD && global.CONFIG_HUD.bracketLayouts;
    var l = key && all && typeof all === "object" ? all[key] : null;
    return validLayout(l) ? l : null;
  }

  function totalRounds(slots) {
    return Math.max(1, Math.ceil(Math.log2(Math.max(2, slots))));
  }

  function roundLabel(index, total) {
    var remaining = total - index;
    return ROUND_LABELS[remaining] || "RONDA " + index;
  }

  function matchId(roundIndex, matchIndex, total) {
    if (roundIndex === total) return "match_final";
    if (total === 2) return "match_" + matchIndex;
    return "r" + roundIndex + "_m" + matchIndex;
  }

  function defaultExcluded(athlete) {
    var w = global.KavelWeighInFlow;
    if (w && typeof w.excludedFromBracket === "function") return w.excludedFromBracket(athlete);
    return false;
  }
  function dropOf(athlete, key) {
    var d = athlete && athlete.bracketDrops;
    return key && d && typeof d === "object" && d[key] ? d[key] : null;
  }

  // participants: athletes in roll order; progress: match id -> winner id of this bracket.
  // options: tamano ("auto", "2".."32"), slots (a given size instead), cap (most positions;
  // athletes beyond it are left out), autoAdvance (default true), keyLlave (drops and the
  // layout kept for it), layout ({slots, ids}, or null for none; default the kept one), isExcluded.
  // Athletes take their places by the seed order of the roll, so byes fall in round 1 only.
  function build(participants, progress, options) {
    var o = options || {};
    var isExcluded = typeof o.isExcluded === "function" ? o.isExcluded : defaultExcluded;
    var enabled = (Array.isArray(participants) ? participants : []).filter(function (a) { return a && !isExcluded(a); });
    var layout = o.layout !== undefined ? (validLayout(o.layout) ? o.layout : null) : storedLayout(o.keyLlave);
    var slots;
    var overflow = 0;
    var places;
    var unplaced = [];
    if (layout) {
      slots = layout.slots;
      var byId = {};
      enabled.forEach(function (a) { byId[a.id] = a; });
      var placed = {};
      places = layout.ids.map(function (id) { var a = id !== null && id !== undefined ? byId[id] || null : null; if (a) placed[a.id] = true; return a; });
      unplaced = enabled.filter(function (a) { return !placed[a.id]; });
    } else {
      slots = Number(o.slots) > 0 ? powerAtLeast(Math.max(Number(o.slots), enabled.length)) : resolveSlots(enabled.length, o.tamano || "auto");
      if (Number(o.cap) > 0 && slots > Number(o.cap)) {
        slots = powerAtLeast(Number(o.cap));
        overflow = Math.max(0, enabled.length - slots);
        enabled = enabled.slice(0, slots);
      }
      places = seedOrder(slots).map(function (seed) { return enabled[seed - 1] || null; });
    }
    var auto = o.autoAdvance !== false;
    var stored = progress && typeof progress === "object" ? progress : {};
    var total = totalRounds(slots);
    var entries = [];
    for (var i = 0; i < slots; i++) {
      var a = places[i];
      var drop = dropOf(a, o.keyLlave);
      entries.push({ atleta: drop ? null : a, sourceId: null, resolved: true, manualSlot: !a || !!drop,
        absentAthlete: drop ? a : null, absentReason: drop ? drop.reason : null, dropped: !!drop });
    }
    var rounds = [];
    var champion = null;
    for (var r = 1; r <= total; r++) {
      var label = roundLabel(r, total);
      var matches = [];
      var next = [];
      for (var k = 1; k <= entries.length / 2; k++) {
        var red = entries[2 * k - 2];
        var blue = entries[2 * k - 1];
        var id = matchId(r, k, total);
        var both = red.resolved && blue.resolved;
        var present = (red.atleta ? 1 : 0) + (blue.atleta ? 1 : 0);
        var winner = null;
        var fromResult = false;
        var sw = stored[id];
        if (both && present === 2 && sw !== undefined && sw !== null && (sw === red.atleta.id || sw === blue.atleta.id)) {
          winner = sw === red.atleta.id ? red.atleta : blue.atleta;
          fromResult = true;
        } else if (both && present === 1 && auto) {
          winner = red.atleta || blue.atleta;
        }
        matches.push({ id: id, roundIndex: r, matchIndex: k, label: "R" + r + " - M" + k, roundLabel: label, rojo: red, azul: blue,
          ganador: winner, resultadoGuardado: fromResult, bye: both && present === 1, listoParaPelear: present === 2 && !winner });
        next.push({ atleta: winner, sourceId: id, resolved: !!winner || (both && present === 0), manualSlot: false,
          absentAthlete: null, absentReason: null, dropped: false });
      }
      rounds.push({ index: r, label: label, matches: matches });
      if (r === total) champion = matches[0] ? matches[0].ganador : null;
      entries = next;
    }
    return { slots: slots, rounds: rounds, champion: champion, enabledCount: enabled.length, overflow: overflow, unplaced: unplaced,
      layout: layout ? { slots: layout.slots, ids: layout.ids.slice() } : { slots: slots, ids: places.map(function (a) { return a ? a.id : null; }) } };
  }

  function findMatch(model, id) {
    for (var r = 0; r < model.rounds.length; r++) {
      for (var m = 0; m < model.rounds[r].matches.length; m++) {
        if (model.rounds[r].matches[m].id === id) return model.rounds[r].matches[m];
      }
    }
    return null;
  }

  // Stored results, other than `exceptId`'s, of the matches the athlete is in: a withdrawal
  // made where these exist would rewrite rounds already fought.
  function laterResults(model, athleteId, exceptId) {
    var out = [];
    model.rounds.forEach(function (round) {
      round.matches.forEach(function (m) {
        if (!m.resultadoGuardado || m.id === exceptId || !athleteId) return;
        if ((m.rojo.atleta && m.rojo.atleta.id === athleteId) || (m.azul.atleta && m.azul.atleta.id === athleteId)) out.push(m.id);
      });
    });
    return out;
  }

  // Stage words of the match engine for a round label.
  function stageOf(label) {
    return label === "FINAL" ? "final" : label === "SEMIFINALES" ? "semifinal" : label === "CUARTOS" ? "quarterfinal" : "preliminary";
  }

  global.KavelBracketModel = { build: build, resolveSlots: resolveSlots, totalRounds: totalRounds, roundLabel: roundLabel,
    matchId: matchId, findMatch: findMatch, laterResults: laterResults, stageOf: stageOf, seedOrder: seedOrder, validLayout: validLayout };
  global.kavelBuildTournamentBracket = build;
  global.kavelResolveBracketSlots = resolveSlots;
})(window);
