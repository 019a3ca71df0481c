/* KAVEL DORUN · torneo: dibujo de la llave de la categoría elegida, tamaño,
 * editor de cruces, lanzamiento del combate y ganchos de asignación a tatami. */
(function (global) {
  "use strict";
  var doc = global.document;

  var TEXT = {
    waiting: "ESPERANDO ATLETAS PARA ARMAR EL CUADRO...",
    noneEnabled: "NO HAY COMPETIDORES HABILITADOS EN ESTA CATEGORÍA.",
    podium: "Podio",
    waitingChampion: "ESPERANDO CAMPEON",
    passDirect: "PASA DIRECTO",
    closed: "COMBATE CERRADO",
    pendingWeighIn: "PESAJE PENDIENTE",
    fight: "FIGHT MATCH",
    assignTatami: "ASIGNAR TATAMI",
    waitingRival: "ESPERANDO RIVAL",
    noName: "SIN NOMBRE",
    winnerOf: "GANADOR ",
    undoTitle: "Resetear Combate",
    editTitle: "Editar Competidores",
    dropTitle: "Remover Competidores",
    counter: function (n, b) { return b ? "Atletas: " + n + " activos · " + b + " baja por pesaje" : "Atletas: " + n; },
    sizeLocked: "La llave ya tiene resultados. Reiniciá esta categoría antes de cambiar el tamaño del cuadro.",
    notReady: "Este combate todavia no tiene dos competidores listos.",
    storageFailed: "[KAVEL DORUN] No se pudo guardar payload de llave:",
    seedEmpty: "No hay atletas en esta categoría para ordenar.",
    seedButton: "REORDENAR CRUCES",
    seedEditing: "EDITANDO ORDEN",
    seedTitle: "MODO EDICIÓN DE LLAVE",
    seedHelp: "Arrastrá cada competidor con el mouse hasta la posición deseada. Los cruces se forman de a pares.",
    seedPair: "CRUCE ",
    // The tip reads the first two pairs the editor shows (by lowest seed).
    seedTip: function (pairs) {
      var shown = pairs.slice(0, 2).map(function (p) { return "SEED #" + p[0] + (p[1] ? " VS #" + p[1] : " PASA DIRECTO"); });
      return ["ARRASTRÁ Y SOLTÁ"].concat(shown, pairs.length > 2 ? ["Y ASÍ SUCESIVAMENTE"] : []).join(" · ");
    },
    seedBye: "PASA DIRECTO",
    seedOut: "FUERA DE LA LLAVE",
    seedCancel: "CANCELAR",
    seedApply: "APLICAR ORDEN",
    athlete: "ATLETA",
    noClub: "SIN CLUB",
    unplaced: function (n) { return n + (n === 1 ? " competidor inscripto después de los primeros resultados no tiene lugar en la llave. " : " competidores inscriptos después de los primeros resultados no tienen lugar en la llave. ") + "Reiniciá la llave para incluirlos."; },
    tatamiNotReady: "Este combate todavía no tiene dos competidores listos.",
    tatamiNoClient: "Iniciá MULTI-TATAMI 4 en la PC principal antes de asignar el combate."
  };

  function el(tag, cls, text) {
    var n = doc.createElement(tag);
    if (cls) n.className = cls;
    if (text !== undefined && text !== null) n.textContent = String(text);
    return n;
  }
  function byId(id) { return doc.getElementById(id); }
  function notify(message, title) {
    if (global.KavelDialog) return global.KavelDialog.alert(message, title ? { title: title } : undefined);
    return Promise.resolve(true);
  }
  function text(v) { return v === null || v === undefined ? "" : String(v); }

  // ---- current category
  function readFilters() {
    var b = byId("filtro-cinturon");
    var p = byId("filtro-peso");
    if (b && b.value) global.filtroCinturonActual = b.value;
    if (p && p.value) global.filtroPesoActual = p.value;
    // This window comes back to the category it was on (after a fight, a reload).
    if (b || p) global.kavelSessionWrite(KAVEL_STORAGE_KEYS.torneoFiltros, { cinturon: global.filtroCinturonActual, peso: global.filtroPesoActual });
  }
  function matches(value, filter) { return filter === "TODOS" || value === filter; }
  function participants() {
    return (Array.isArray(global.DB_ATLETAS) ? global.DB_ATLETAS : []).filter(function (a) {
      return a && matches(a.cinturon, global.filtroCinturonActual) && matches(a.peso, global.filtroPesoActual);
    });
  }
  function currentKey() { return global.kavelCategoryKey(global.filtroCinturonActual, global.filtroPesoActual); }
  function progressOf(key) {
    var p = global.PROGRESO_LLAVES && global.PROGRESO_LLAVES[key];
    return p && typeof p === "object" ? p : {};
  }
  function hasResults(key) { return Object.keys(progressOf(key)).length > 0; }
  function storedSize(key) {
    var sizes = global.CONFIG_HUD && global.CONFIG_HUD.bracketSizes;
    return (sizes && sizes[key]) || "auto";
  }
  function excluded(a) {
    return global.KavelWeighInFlow ? global.KavelWeighInFlow.excludedFromBracket(a) : false;
  }

  function kavelGetTamanoLlaveSeleccionado() {
    var key = currentKey();
    var sel = byId("tamano-llave");
    if (!sel) return storedSize(key);
    if (sel.getAttribute("data-key") !== key) {
      sel.value = storedSize(key);
      sel.setAttribute("data-key", key);
    }
    return sel.value || "auto";
  }

  function kavelGuardarTamanoLlave() {
    var key = currentKey();
    var sel = byId("tamano-llave");
    var choice = sel ? sel.value : "auto";
    var stored = storedSize(key);
    if (hasResults(key) && choice !== stored) {
      if (sel) sel.value = stored;
      notify(TEXT.sizeLocked);
      return false;
    }
    var c = global.CONFIG_HUD;
    if (!c.bracketSizes || typeof c.bracketSizes !== "object") c.bracketSizes = {};
    c.bracketSizes[key] = choice;
    global.kavelSaveConfig();
    global.renderizarLlaveAutomatica();
    return true;
  }

  // ---- places kept while a bracket has results: a later registration, removal or change of
  // the roll never moves a fought result; a reset, a reorder or a weigh-in rebuild releases them.
  function layouts() {
    var c = global.CONFIG_HUD;
    if (!c.bracketLayouts || typeof c.bracketLayouts !== "object") c.bracketLayouts = {};
    return c.bracketLayouts;
  }
  function keptLayout(key) {
    var l = global.CONFIG_HUD && global.CONFIG_HUD.bracketLayouts ? global.CONFIG_HUD.bracketLayouts[key] : null;
    return global.KavelBracketModel.validLayout(l) ? l : null;
  }
  function keepLayout(key, model) {
    if (keptLayout(key)) return false;
    layouts()[key] = model.layout;
    global.kavelSaveConfig();
    return true;
  }
  // Drops the kept places of `key` from the configuration the page holds; true when it had some.
  function dropLayout(key) {
    var all = global.CONFIG_HUD && global.CONFIG_HUD.bracketLayouts;
    if (!all || !all[key]) return false;
    delete all[key];
    return true;
  }
  function releaseLayout(key) {
    if (!dropLayout(key)) return false;
    global.kavelSaveConfig();
    return true;
  }
  function athletesOfKey(key) {
    return (Array.isArray(global.DB_ATLETAS) ? global.DB_ATLETAS : []).filter(function (a) { return a && global.kavelCategoryKey(a.cinturon, a.peso) === key; });
  }
  // Results stored before places followed the seed order were fought on roll-order places:
  // those brackets keep them until they are rebuilt.
  function keepRollOrderLayouts() {
    var c = global.CONFIG_HUD;
    if (!c || c.bracketPlacement === "seed") return;
    var all = layouts();
    Object.keys(global.PROGRESO_LLAVES || {}).forEach(function (key) {
      if (!hasResults(key) || keptLayout(key)) return;
      var list = athletesOfKey(key).filter(function (a) { return !excluded(a); });
      var slots = global.kavelResolveBracketSlots(list.length, storedSize(key));
      var ids = [];
      for (var i = 0; i < slots; i++) ids.push(list[i] ? list[i].id : null);
      all[key] = { slots: slots, ids: ids };
    });
    c.bracketPlacement = "seed";
    global.kavelSaveConfig();
  }

  function currentModel() {
    var key = currentKey();
    keepRollOrderLayouts();
    if (!hasResults(key)) releaseLayout(key);
    var model = global.kavelBuildTournamentBracket(participants(), progressOf(key), { tamano: kavelGetTamanoLlaveSeleccionado(), keyLlave: key });
    if (hasResults(key)) keepLayout(key, model);
    return model;
  }

  // ---- drawing
  function canFight(a) { return global.KavelWeighInFlow ? global.KavelWeighInFlow.canFight(a) : true; }
  function reasonLabel(reason) {
    var labels = global.KAVEL_BRACKET_DROP_REASON_LABELS || {};
    return labels[reason] || text(reason);
  }

  function shownName(a) { return text(a.nombre).trim() || TEXT.noName; }

  function row(entry, side, winner) {
    var r = el("div", "fila-atleta-llave " + (side === "rojo" ? "b-rojo" : "b-azul"));
    if (winner && entry.atleta && winner.id === entry.atleta.id) r.classList.add(side === "rojo" ? "ganador-rojo" : "ganador-azul");
    var name;
    var club = "";
    if (entry.atleta) {
      name = el("span", "nombre-llave", shownName(entry.atleta));
      club = text(entry.atleta.club);
    } else if (entry.dropped && entry.absentAthlete) {
      name = el("span", "nombre-llave atleta-baja", shownName(entry.absentAthlete));
      club = reasonLabel(entry.absentReason);
    } else if (entry.sourceId && !entry.resolved) {
      name = el("span", "nombre-llave atleta-vacante", TEXT.winnerOf + entry.sourceId.toUpperCase());
    } else {
      name = el("span", "nombre-llave atleta-vacante", TEXT.waitingRival);
    }
    r.appendChild(name);
    r.appendChild(el("span", "club-atleta-llave", club));
    return r;
  }

  function iconButton(cls, label, title, onClick) {
    var b = el("button", "btn-mini-llave " + cls, label);
    b.type = "button";
    b.title = title;
    b.addEventListener("click", onClick);
    return b;
  }

  function matchNode(m, key, total) {
    var node = el("div", "nodo-match nodo-r" + m.roundIndex + (m.roundIndex === 1 ? " nodo-ronda-base" : "") + (m.roundIndex === total ? " nodo-final" : ""));
    node.setAttribute("data-match-id", m.id);
    var head = el("div", "match-head");
    head.appendChild(el("span", "match-label-mini", m.label));
    var shown = m.rojo.atleta || m.azul.atleta || m.rojo.absentAthlete || m.azul.absentAthlete;
    var stored = progressOf(key)[m.id] !== undefined;
    var redId = m.rojo.atleta ? m.rojo.atleta.id : m.rojo.absentAthlete ? m.rojo.absentAthlete.id : null;
    var blueId = m.azul.atleta ? m.azul.atleta.id : m.azul.absentAthlete ? m.azul.absentAthlete.id : null;
    if (shown && stored) {
      head.appendChild(iconButton("btn-undo-match", "↺", TEXT.undoTitle, function () { global.revertirResultadoMatch(key, m.id); }));
    } else if (shown && m.roundIndex === 1) {
      head.appendChild(iconButton("btn-edit-match", "✎", TEXT.editTitle, function () { global.abrirModalEdicion(key, m.id, redId, blueId); }));
      head.appendChild(iconButton("btn-drop-match", "✕", TEXT.dropTitle, function () { global.abrirModalBorrarMatch(key, m.id, redId, blueId); }));
    }
    node.appendChild(head);
    node.appendChild(row(m.rojo, "rojo", m.ganador));
    node.appendChild(row(m.azul, "azul", m.ganador));
    var btn = el("button", "btn-lanzar-match");
    btn.type = "button";
    if (m.ganador) {
      btn.textContent = m.resultadoGuardado ? TEXT.closed : TEXT.passDirect;
      btn.disabled = true;
    } else if (m.listoParaPelear) {
      var ok = canFight(m.rojo.atleta) && canFight(m.azul.atleta);
      btn.textContent = ok ? TEXT.fight : TEXT.pendingWeighIn;
      if (!ok) btn.classList.add("btn-pesaje-pendiente");
      btn.addEventListener("click", function () {
        if (!ok) { global.KavelWeighInFlow.explainFightBlock(m.rojo.atleta, m.azul.atleta); return; }
        global.lanzarConsolaPelea(m.id, m.rojo.atleta, m.azul.atleta, key, global.KavelBracketModel.stageOf(m.roundLabel));
      });
      node.appendChild(btn);
      if (ok && global.KavelCloud) {
        var t = el("button", "btn-asignar-tatami", TEXT.assignTatami);
        t.type = "button";
        t.addEventListener("click", function () { global.kavelAsignarMatchATatami(m.id, m.rojo.atleta, m.azul.atleta, key, global.KavelBracketModel.stageOf(m.roundLabel)); });
        node.appendChild(t);
      }
      return node;
    } else {
      btn.textContent = TEXT.waitingRival;
      btn.disabled = true;
    }
    node.appendChild(btn);
    return node;
  }

  function actualizarContadorInscriptos() {
    var list = participants();
    var out = list.filter(excluded).length;
    global.kavelSetText("contador-inscriptos", TEXT.counter(list.length - out, out));
  }

  function drawBracket() {
    var area = byId("contenedor-llave");
    if (!area) return null;
    readFilters();
    actualizarContadorInscriptos();
    while (area.firstChild) area.removeChild(area.firstChild);
    area.className = "contenedor-llave";
    var list = participants();
    if (!list.length) { area.appendChild(el("div", "llave-vacia", TEXT.waiting)); return null; }
    if (!list.some(function (a) { return !excluded(a); })) { area.appendChild(el("div", "llave-vacia", TEXT.noneEnabled)); return null; }
    var key = currentKey();
    var model = currentModel();
    area.classList.add("llave-size-" + model.slots);
    if (model.unplaced.length) area.appendChild(el("div", "llave-aviso-sin-lugar", TEXT.unplaced(model.unplaced.length)));
    // The printed sheet holds 32 places: who is not on it is said here as on the sheet.
    if (model.slots > 32 && global.KavelBracketSheet) {
      var off = global.KavelBracketSheet.leftOutNotice(list.filter(function (a) { return !excluded(a); }), progressOf(key), { tamano: kavelGetTamanoLlaveSeleccionado(), keyLlave: key });
      if (off) area.appendChild(el("div", "llave-aviso-planilla", off));
    }
    var grid = el("div", "llave-grid");
    model.rounds.forEach(function (round) {
      var col = el("div", "columna-ronda");
      col.appendChild(el("div", "titulo-ronda", round.label));
      var list2 = el("div", "lista-matches");
      round.matches.forEach(function (m) { list2.appendChild(matchNode(m, key, model.rounds.length)); });
      col.appendChild(list2);
      grid.appendChild(col);
    });
    var podium = el("div", "columna-ronda columna-podio");
    podium.appendChild(el("div", "titulo-ronda", TEXT.podium));
    var champ = el("div", "podio-campeon");
    if (model.champion) {
      champ.appendChild(el("div", "nombre-llave campeon-nombre", shownName(model.champion)));
      champ.appendChild(el("div", "club-atleta-llave", model.champion.club));
    } else {
      champ.appendChild(el("div", "nombre-llave atleta-vacante", TEXT.waitingChampion));
    }
    podium.appendChild(champ);
    grid.appendChild(podium);
    area.appendChild(grid);
    return model;
  }

  function renderizarLlaveAutomatica() {
    var model = null;
    if (KavelInlineSeeding.active) KavelInlineSeeding.render();
    else model = drawBracket();
    // The category bar and the current bracket's summary follow every draw.
    if (typeof global.rebuildCategoriasActivasBar === "function") global.rebuildCategoriasActivasBar();
    if (typeof global.kavelActualizarResumenLlaveActual === "function") global.kavelActualizarResumenLlaveActual();
    return model;
  }

  // ---- seeding editor
  var KavelInlineSeeding = { active: false, render: renderSeeding, initialIds: [] };

  function seedButtonText(t) { var b = byId("btn-ordenar"); if (b) b.textContent = t; }

  function abrirModalOrdenar() {
    readFilters();
    global.poolParaOrdenar = participants().slice();
    if (!global.poolParaOrdenar.length) { notify(TEXT.seedEmpty); return false; }
    KavelInlineSeeding.initialIds = global.poolParaOrdenar.map(function (a) { return a.id; });
    KavelInlineSeeding.active = true;
    seedButtonText(TEXT.seedEditing);
    renderSeeding();
    return true;
  }

  function cerrarModalOrdenar() {
    KavelInlineSeeding.active = false;
    global.poolParaOrdenar = [];
    seedButtonText(TEXT.seedButton);
    global.renderizarLlaveAutomatica();
  }

  function moverAtletaOrden(index, direction) {
    var pool = global.poolParaOrdenar;
    var j = index + (direction < 0 ? -1 : 1);
    if (index < 0 || index >= pool.length || j < 0 || j >= pool.length) return false;
    var t = pool[index]; pool[index] = pool[j]; pool[j] = t;
    renderSeeding();
    return true;
  }

  // Moves pool entry `from` before (or after) entry `to`.
  function placeInPool(from, to, after) {
    var pool = global.poolParaOrdenar;
    if (from === to) return;
    var moved = pool.splice(from, 1)[0];
    var target = to > from ? to - 1 : to;
    pool.splice(after ? target + 1 : target, 0, moved);
  }

  function guardarOrdenAtletas() {
    var pool = global.poolParaOrdenar.slice();
    var ids = pool.map(function (a) { return a.id; });
    var changed = ids.join("\u0000") !== KavelInlineSeeding.initialIds.join("\u0000");
    var inPool = {};
    ids.forEach(function (id) { inPool[id] = true; });
    global.DB_ATLETAS = global.DB_ATLETAS.filter(function (a) { return !inPool[a.id]; }).concat(pool);
    if (changed) {
      pool.forEach(function (a) { delete global.PROGRESO_LLAVES[global.kavelCategoryKey(a.cinturon, a.peso)]; });
      global.kavelSaveProgresoLlaves();
    }
    global.kavelSaveAtletas();
    KavelInlineSeeding.active = false;
    global.poolParaOrdenar = [];
    seedButtonText(TEXT.seedButton);
    global.renderizarLlaveAutomatica();
    return changed;
  }

  function seedCard(a, index, side, rank) {
    var card = el("div", "seed-card " + (side === 0 ? "seed-hong" : side === 1 ? "seed-chong" : "seed-fuera"));
    card.setAttribute("data-seed-index", String(index));
    card.appendChild(el("span", "seed-side", side === 0 ? "HONG" : side === 1 ? "CHONG" : "—"));
    card.appendChild(el("span", "seed-pos", rank ? "#" + rank : ""));
    card.appendChild(el("span", "seed-name", text(a.nombre).toUpperCase() || TEXT.athlete));
    card.appendChild(el("span", "seed-club", text(a.club).toUpperCase() || TEXT.noClub));
    card.addEventListener("pointerdown", function (ev) { startDrag(ev, card, index); });
    return card;
  }
  function byeCard(side) {
    var card = el("div", "seed-bye " + (side === 0 ? "seed-hong" : "seed-chong"));
    card.appendChild(el("span", "seed-side", side === 0 ? "HONG" : "CHONG"));
    card.appendChild(el("span", "seed-name", TEXT.seedBye));
    return card;
  }

  // The round-1 pairs the builder will place for the pool as it stands (the kept places
  // while the order is unchanged and results hold them, else the seed order of the pool),
  // and the pool's athletes left out of the bracket. rank: place in the roll of the bracket.
  function seedPlan() {
    var pool = global.poolParaOrdenar;
    var key = currentKey();
    var same = pool.map(function (a) { return a.id; }).join("\u0000") === KavelInlineSeeding.initialIds.join("\u0000");
    var model = global.KavelBracketModel.build(pool, {}, { tamano: kavelGetTamanoLlaveSeleccionado(), keyLlave: key,
      layout: same && hasResults(key) ? keptLayout(key) : null, autoAdvance: false });
    var index = {};
    pool.forEach(function (a, i) { index[a.id] = i; });
    var rank = {};
    pool.filter(function (a) { return !excluded(a); }).forEach(function (a, i) { rank[a.id] = i + 1; });
    var placed = {};
    var pairs = [];
    model.rounds[0].matches.forEach(function (m) {
      var sides = [m.rojo.atleta || m.rojo.absentAthlete, m.azul.atleta || m.azul.absentAthlete].map(function (a) {
        if (a) placed[a.id] = true;
        return a ? { athlete: a, index: index[a.id], rank: rank[a.id] } : null;
      });
      if (sides[0] || sides[1]) pairs.push({ number: m.matchIndex, sides: sides });
    });
    var out = pool.filter(function (a) { return !placed[a.id]; }).map(function (a) { return { athlete: a, index: index[a.id] }; });
    return { pairs: pairs, out: out };
  }
  function tipPairs(pairs) {
    function byNumber(a, b) { return a - b; }
    return pairs.map(function (p) { return p.sides.filter(Boolean).map(function (s) { return s.rank; }).sort(byNumber); })
      .sort(function (a, b) { return a[0] - b[0]; });
  }

  function renderSeeding() {
    var area = byId("contenedor-llave");
    if (!area) return;
    while (area.firstChild) area.removeChild(area.firstChild);
    area.className = "contenedor-llave modo-edicion-llave";
    var box = el("div", "seed-editor");
    box.appendChild(el("h3", "seed-title", TEXT.seedTitle));
    box.appendChild(el("p", "seed-help", TEXT.seedHelp));
    var plan = seedPlan();
    plan.pairs.forEach(function (p) {
      var pair = el("div", "seed-pair");
      pair.setAttribute("data-match-index", String(p.number));
      pair.appendChild(el("div", "seed-pair-title", TEXT.seedPair + p.number));
      p.sides.forEach(function (s, side) { pair.appendChild(s ? seedCard(s.athlete, s.index, side, s.rank) : byeCard(side)); });
      box.appendChild(pair);
    });
    if (plan.out.length) {
      var out = el("div", "seed-pair seed-fuera-llave");
      out.appendChild(el("div", "seed-pair-title", TEXT.seedOut));
      plan.out.forEach(function (s) { out.appendChild(seedCard(s.athlete, s.index, -1, null)); });
      box.appendChild(out);
    }
    box.appendChild(el("p", "seed-tip", TEXT.seedTip(tipPairs(plan.pairs))));
    var actions = el("div", "seed-actions");
    var cancel = el("button", "btn-seed-cancel", TEXT.seedCancel);
    cancel.type = "button";
    cancel.addEventListener("click", cerrarModalOrdenar);
    var apply = el("button", "btn-seed-apply", TEXT.seedApply);
    apply.type = "button";
    apply.addEventListener("click", guardarOrdenAtletas);
    actions.appendChild(cancel);
    actions.appendChild(apply);
    box.appendChild(actions);
    area.appendChild(box);
  }

  var drag = null;
  function startDrag(ev, card, index) {
    if (ev.button !== 0) return;
    drag = { index: index, x: ev.clientX, y: ev.clientY, card: card, ghost: null };
    doc.addEventListener("pointermove", onDragMove);
    doc.addEventListener("pointerup", onDragEnd);
  }
  function cardAt(x, y) {
    var hit = typeof doc.elementFromPoint === "function" ? doc.elementFromPoint(x, y) : null;
    return hit && hit.closest ? hit.closest(".seed-card") : null;
  }
  function onDragMove(ev) {
    if (!drag) return;
    if (!drag.ghost) {
      if (Math.abs(ev.clientX - drag.x) < 6 && Math.abs(ev.clientY - drag.y) < 6) return;
      drag.ghost = drag.card.cloneNode(true);
      drag.ghost.classList.add("seed-ghost");
      drag.ghost.style.position = "fixed";
      drag.ghost.style.pointerEvents = "none";
      doc.body.appendChild(drag.ghost);
    }
    drag.ghost.style.left = ev.clientX + 14 + "px";
    drag.ghost.style.top = ev.clientY + 14 + "px";
  }
  function onDragEnd(ev) {
    doc.removeEventListener("pointermove", onDragMove);
    doc.removeEventListener("pointerup", onDragEnd);
    var d = drag;
    drag = null;
    if (!d || !d.ghost) return;
    if (d.ghost.parentNode) d.ghost.parentNode.removeChild(d.ghost);
    var target = cardAt(ev.clientX, ev.clientY);
    if (!target) return;
    var to = Number(target.getAttribute("data-seed-index"));
    var rect = target.getBoundingClientRect();
    placeInPool(d.index, to, ev.clientY > rect.top + rect.height / 2);
    renderSeeding();
  }

  // ---- the fight record and the launch
  function countryOf(a) {
    var code = text(a.pais || a.country || a.countryCode || a.codigoPais || a.paisCodigo).toLowerCase();
    var known = global.KAVEL_COUNTRY_BY_CODE || {};
    return code && known[code] ? code : "";
  }

  function bracketSlotsNow() {
    try { return currentModel().slots; } catch (e) { return null; }
  }

  // The places of the bracket a fight is launched from, kept from now on.
  function launchLayout(keyLlave) {
    try {
      if (keyLlave !== currentKey()) return keptLayout(keyLlave);
      var model = currentModel();
      keepLayout(keyLlave, model);
      return keptLayout(keyLlave);
    } catch (e) { return null; }
  }

  function idToCategoryLabel(matchId) {
    var base = (text(global.filtroCinturonActual) + " | " + text(global.filtroPesoActual)).toUpperCase();
    var id = text(matchId);
    if (id === "match_final") return base + " - GRAN FINAL";
    if (id === "match_1") return base + " - SEMIFINAL 1";
    if (id === "match_2") return base + " - SEMIFINAL 2";
    var m = /^r(\d+)_m(\d+)$/.exec(id);
    if (m) {
      var total = global.KavelBracketModel.totalRounds(bracketSlotsNow() || 2);
      return base + " - " + global.KavelBracketModel.roundLabel(Number(m[1]), total) + " " + m[2];
    }
    return base + " - " + id.toUpperCase();
  }

  function launchToken() {
    var r = "";
    while (r.length < 6) r += Math.random().toString(36).slice(2);
    return Date.now() + "-" + r.slice(0, 6);
  }

  function registry() { return global.KavelWT2026 || null; }

  function buildFightRecord(matchId, red, blue, keyLlave, stage) {
    var c = Object.assign({}, global.KAVEL_DEFAULT_CONFIG, global.CONFIG_HUD);
    var app = global.KAVEL_TOURNAMENT_APP || {};
    var categoria = idToCategoryLabel(matchId);
    var reg = registry();
    var age = red.divisionEdad && red.divisionEdad === blue.divisionEdad ? red.divisionEdad
      : (reg ? reg.inferAgeDivision(categoria) : null) || "open";
    var st = stage || (reg ? reg.inferCompetitionStage(categoria) : null) || "preliminary";
    var store = global.KavelTournamentStore;
    var record = Object.assign({}, c, {
      appName: app.name || "KAVEL DORUN",
      appVersion: app.version || "1.0.0",
      nombreRojo: text(red.nombre), clubRojo: text(red.club), idRojo: red.id, paisRojo: countryOf(red),
      pesoRojo: text(red.peso), pesoOficialRojo: typeof red.pesoOficialKg === "number" ? red.pesoOficialKg : null,
      cinturonRojo: text(red.cinturon), rankRojo: "CONTENDER",
      nombreAzul: text(blue.nombre), clubAzul: text(blue.club), idAzul: blue.id, paisAzul: countryOf(blue),
      pesoAzul: text(blue.peso), pesoOficialAzul: typeof blue.pesoOficialKg === "number" ? blue.pesoOficialKg : null,
      cinturonAzul: text(blue.cinturon), rankAzul: "CONTENDER",
      categoria: categoria,
      ageDivision: age,
      competitionStage: st,
      rulesProfileId: c.rulesProfileId || (kavelIsTraditional(c.sistema) ? "WT_2026_TRADITIONAL" : "WT_2026_BEST_OF_THREE"),
      pointGapSeniorMedalRoundExempt: true,
      tiempoMedicoMax: typeof c.tiempoMedicoMax === "number" ? c.tiempoMedicoMax : 120,
      matchId: matchId,
      keyLlave: keyLlave,
      tournamentId: store ? store.getActiveId() : null,
      fromBracket: true,
      bracketLaunchToken: launchToken(),
      bracketSlots: bracketSlotsNow(),
      sistema: c.sistema, mandosActivos: c.mandosActivos, coincidenciasRequeridas: c.coincidenciasRequeridas
    });
    var layout = launchLayout(keyLlave);
    record.bracketLayouts = {};
    if (layout) record.bracketLayouts[keyLlave] = layout;
    return record;
  }

  function athleteOf(x) {
    var id = x && typeof x === "object" ? x.id : x;
    return id ? global.kavelGetAthleteById(id) : null;
  }

  function lanzarConsolaPelea(matchId, red, blue, keyLlave, stage) {
    var r = athleteOf(red);
    var b = athleteOf(blue);
    if (!r || !b) { notify(TEXT.notReady); return null; }
    var flow = global.KavelWeighInFlow;
    if (flow && (!flow.canFight(r) || !flow.canFight(b))) { flow.explainFightBlock(r, b); return null; }
    var record = global.kavelSaveActiveMatch(buildFightRecord(matchId, r, b, keyLlave || currentKey(), stage));
    var failed = global.KavelMatchHandoff.writeBracketCopies(record);
    if (failed) console.error(TEXT.storageFailed, failed);
    var url = "setup.html?modo=llave&matchId=" + encodeURIComponent(matchId) + "&t=" + Date.now();
    if (typeof global.kavelNavigate === "function") global.kavelNavigate(url);
    else global.location.href = url;
    return record;
  }

  // Station hooks: the fight record for a station (its drawn size left out) and its hand-over
  // to the multi-tatami client.
  function kavelBuildTatamiMatchPayload(matchId, red, blue, keyLlave, stage) {
    var r = athleteOf(red);
    var b = athleteOf(blue);
    if (!r || !b) return null;
    var record = buildFightRecord(matchId, r, b, keyLlave || currentKey(), stage);
    delete record.bracketSlots;
    return record;
  }
  function kavelAsignarMatchATatami(matchId, red, blue, keyLlave, stage) {
    var r = athleteOf(red);
    var b = athleteOf(blue);
    var flow = global.KavelWeighInFlow;
    if (r && b && flow && (!flow.canFight(r) || !flow.canFight(b))) { flow.explainFightBlock(r, b); return null; }
    var payload = kavelBuildTatamiMatchPayload(matchId, r, b, keyLlave, stage);
    if (!payload) { notify(TEXT.tatamiNotReady); return null; }
    var client = global.KavelCloud;
    if (!client || typeof client.assignTatamiMatch !== "function") { notify(TEXT.tatamiNoClient); return null; }
    return client.assignTatamiMatch(payload);
  }

  global.KAVEL_BRACKET_TEXTS = TEXT;
  global.KavelInlineSeeding = KavelInlineSeeding;
  global.kavelParticipantesLlaveActual = participants;
  global.kavelKeyLlaveActual = currentKey;
  global.kavelLeerFiltrosLlave = readFilters;
  global.kavelModeloLlaveActual = currentModel;
  // Unsaved: the caller saves the configuration with the change that released the places.
  global.kavelLiberarLugaresLlave = dropLayout;
  global.kavelGetTamanoLlaveSeleccionado = kavelGetTamanoLlaveSeleccionado;
  global.kavelGuardarTamanoLlave = kavelGuardarTamanoLlave;
  global.renderizarLlaveAutomatica = renderizarLlaveAutomatica;
  global.actualizarContadorInscriptos = actualizarContadorInscriptos;
  global.abrirModalOrdenar = abrirModalOrdenar;
  global.cerrarModalOrdenar = cerrarModalOrdenar;
  global.guardarOrdenAtletas = guardarOrdenAtletas;
  global.moverAtletaOrden = moverAtletaOrden;
  global.kavelColocarEnOrden = function (from, to, after) { placeInPool(from, to, after); renderSeeding(); };
  global.idToCategoryLabel = idToCategoryLabel;
  global.lanzarConsolaPelea = lanzarConsolaPelea;
  global.kavelBuildTatamiMatchPayload = kavelBuildTatamiMatchPayload;
  global.kavelAsignarMatchATatami = kavelAsignarMatchATatami;
})(window);
