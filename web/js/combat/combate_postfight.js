// Actions after a decided match: rematch, statistics, menu, bracket and the
// next fight of the bracket, opened in one press.
(function (global) {
  'use strict';
  var doc = global.document;

  var TEXTS = {
    rematch: '↻ REVANCHA',
    stats: '📊 VER ESTADÍSTICAS',
    menu: '⌂ VOLVER AL MENÚ',
    bracket: '⌘ IR A LA LLAVE',
    noBracket: '⌘ SIN LLAVE ASOCIADA',
    next: '▶ SIGUIENTE PELEA · ',
    noNext: '▶ NO HAY OTRA PELEA LISTA',
    statusNext: 'Revancha conserva esta configuración. Siguiente pelea carga el próximo cruce de la llave.',
    statusDone: 'El resultado ya quedó guardado. Podés ver estadísticas, hacer revancha o salir.',
    noNextStatus: 'No hay otra pelea lista en esta llave.',
    backToResult: '🏆 VER RESULTADO FINAL'
  };

  function rec() { return typeof global.r === 'object' && global.r ? global.r : {}; }
  function text(v) { return v === undefined || v === null ? '' : String(v).trim(); }
  function freeFight(m) { return !m.keyLlave || m.keyLlave === 'libre'; }

  function readLocal(key) {
    try { var v = JSON.parse(global.localStorage.getItem(key) || 'null'); return Array.isArray(v) ? v : null; } catch (e) { return null; }
  }

  // Athletes of the fight's tournament, else of the flat keys.
  function athletes(m) {
    var store = global.KavelTournamentStore;
    if (m.tournamentId && store && typeof store.getStore === 'function') {
      var all = store.getStore() || {};
      var entry = all.tournaments && all.tournaments[m.tournamentId];
      return entry && entry.workspace && Array.isArray(entry.workspace.atletas) ? entry.workspace.atletas : [];
    }
    return readLocal(KAVEL_APP.storage.atletas) || readLocal(KAVEL_APP.legacyStorage.atletas) || [];
  }

  function categoryKey(a) {
    return (text(a.cinturon) + '_' + text(a.peso)).replace(/[^A-Za-z0-9_]/g, '_');
  }

  function flow() { return global.KavelWeighInFlow || null; }
  function excluded(a) { var f = flow(); return !!(f && typeof f.excludedFromBracket === 'function' && f.excludedFromBracket(a)); }
  function canFight(a) { var f = flow(); return !f || typeof f.canFight !== 'function' || !!f.canFight(a); }

  function powerAtLeast(n) { var p = 1; while (p < n) p *= 2; return p; }
  function isPowerOfTwo(n) { return n >= 2 && (n & (n - 1)) === 0; }

  function slotsFor(m, count) {
    var given = Number(m.bracketSlots);
    if (Number.isInteger(given) && isPowerOfTwo(given) && given >= count) return given;
    return Math.max(2, powerAtLeast(count));
  }

  // The first ready fight of this fight's bracket whose athletes can both fight, or null.
  function resolveNextFight() {
    var m = rec();
    if (freeFight(m) || m.multiTatamiRemote || m.isRematch || m.suppressBracketProgress || m.matchId === 'match_final') return null;
    var model = global.KavelBracketModel;
    if (!model) return null;
    var list = athletes(m).filter(function (a) { return a && categoryKey(a) === m.keyLlave && !excluded(a); });
    if (list.length < 2) return null;
    var progress = (typeof global.kavelGetProgress === 'function' ? global.kavelGetProgress() : {}) || {};
    var kept = m.bracketLayouts && typeof m.bracketLayouts === 'object' ? m.bracketLayouts[m.keyLlave] : null;
    var built = model.build(list, progress[m.keyLlave] || {}, { slots: slotsFor(m, list.length), keyLlave: m.keyLlave, layout: kept || null,
      isExcluded: function () { return false; } });
    for (var i = 0; i < built.rounds.length; i += 1) {
      var matches = built.rounds[i].matches;
      for (var k = 0; k < matches.length; k += 1) {
        var x = matches[k];
        if (x.listoParaPelear && canFight(x.rojo.atleta) && canFight(x.azul.atleta)) {
          return { matchId: x.id, roundLabel: x.roundLabel, matchIndex: x.matchIndex, rojo: x.rojo.atleta, azul: x.azul.atleta };
        }
      }
    }
    return null;
  }

  function stageOf(label) {
    var t = String(label || '').toUpperCase();
    // Whole words: "SEMIFINAL 1" and "CUARTOS DE FINAL" are not finals.
    if (t.indexOf('GRAN FINAL') >= 0) return 'final';
    if (t.indexOf('SEMIFINAL') >= 0) return 'semifinal';
    if (t.indexOf('CUARTOS') >= 0) return 'quarterfinal';
    if (/(^|[^A-Z0-9])FINAL([^A-Z0-9]|$)/.test(t)) return 'final';
    return 'preliminary';
  }

  function suffixOf(next) {
    if (next.matchId === 'match_final') return 'GRAN FINAL';
    if (next.matchId === 'match_1') return 'SEMIFINAL 1';
    if (next.matchId === 'match_2') return 'SEMIFINAL 2';
    return next.roundLabel + ' ' + next.matchIndex;
  }

  function launchToken() {
    var s = '';
    while (s.length < 6) s += Math.random().toString(36).slice(2);
    return Date.now() + '-' + s.slice(0, 6);
  }

  function sideFields(a, suffix, fallback) {
    var o = {};
    o['nombre' + suffix] = text(a.nombre) || fallback;
    o['club' + suffix] = text(a.club);
    o['id' + suffix] = a.id === undefined ? null : a.id;
    o['pais' + suffix] = text(a.pais || a.country || a.countryCode).toLowerCase();
    o['peso' + suffix] = text(a.peso);
    o['pesoOficial' + suffix] = typeof a.pesoOficialKg === 'number' ? a.pesoOficialKg : null;
    o['cinturon' + suffix] = text(a.cinturon);
    o['rank' + suffix] = 'CONTENDER';
    return o;
  }

  // The fight record of the next fight: this fight's record with the new athletes and place.
  function nextFightRecord(next) {
    var m = rec();
    var first = next.rojo || next.azul || {};
    var base = (text(first.cinturon) && text(first.peso) ? text(first.cinturon) + ' | ' + text(first.peso) : text(first.cinturon) || text(first.peso)).toUpperCase() || 'DIVISIÓN';
    var suffix = suffixOf(next);
    return Object.assign({}, m, sideFields(next.rojo || {}, 'Rojo', 'HONG'), sideFields(next.azul || {}, 'Azul', 'CHONG'), {
      categoria: base + ' - ' + suffix,
      competitionStage: stageOf(suffix),
      matchId: next.matchId,
      keyLlave: m.keyLlave,
      fromBracket: true,
      bracketLaunchToken: launchToken(),
      tournamentId: m.tournamentId || null
    });
  }

  function go(url) {
    if (typeof global.kavelNavigate === 'function') global.kavelNavigate(url); else global.location.href = url;
  }

  function goNextFight() {
    var next = resolveNextFight();
    if (!next) { renderActions(TEXTS.noNextStatus); return null; }
    var record = nextFightRecord(next);
    var write = function () {
      global.KavelMatchHandoff.write(record, { alias: false });
      var failed = global.KavelMatchHandoff.writeBracketCopies(record);
      if (failed) console.warn('[KAVEL DORUN] Siguiente pelea', failed);
    };
    write();
    try { global.localStorage.removeItem(KAVEL_STORAGE_KEYS.combatAutosaveV14); global.sessionStorage.removeItem(KAVEL_STORAGE_KEYS.recoveryData); } catch (e) { /* ignored */ }
    global.kavelMarkPreserveSetup();
    global.kavelCleanupCombatState({ preservarSetup: true });
    write();
    go('combate.html?from=postfight&matchId=' + encodeURIComponent(record.matchId) + '&t=' + Date.now());
    return record;
  }

  function goMenu() {
    global.kavelCleanupCombatState({ preservarSetup: false });
    go('index.html');
  }

  function button(label, onClick, disabled, cls) {
    var b = doc.createElement('button');
    b.type = 'button';
    b.className = 'kavel-postfight-btn' + (cls ? ' ' + cls : '');
    b.textContent = label;
    b.disabled = !!disabled;
    if (!disabled) b.addEventListener('click', onClick);
    return b;
  }

  function removeActions() {
    var bar = doc.getElementById('kavel-postfight-actions');
    if (bar && bar.parentNode) bar.parentNode.removeChild(bar);
  }

  function renderActions(statusMessage) {
    var modal = doc.getElementById('modal-round');
    if (!modal || !global.ganadorDelCombate) return null;
    removeActions();
    var m = rec();
    var next = resolveNextFight();
    var bar = doc.createElement('div');
    bar.id = 'kavel-postfight-actions';
    bar.className = 'kavel-postfight-actions';
    var row = doc.createElement('div');
    row.className = 'kavel-postfight-row';
    row.appendChild(button(TEXTS.rematch, function () { global.kavelRevancha(); }, false, 'kavel-pf-rematch'));
    row.appendChild(button(TEXTS.stats, function () { global.kavelMostrarEstadisticasRounds(); }, false, 'kavel-pf-stats'));
    row.appendChild(button(TEXTS.menu, goMenu, false, 'kavel-pf-menu'));
    row.appendChild(freeFight(m) ? button(TEXTS.noBracket, null, true, 'kavel-pf-bracket')
      : button(TEXTS.bracket, function () { global.volverALaLlave(); }, false, 'kavel-pf-bracket'));
    row.appendChild(next
      ? button(TEXTS.next + (text(next.rojo && next.rojo.nombre) || 'HONG').toUpperCase() + ' VS ' + (text(next.azul && next.azul.nombre) || 'CHONG').toUpperCase(), goNextFight, false, 'kavel-pf-next')
      : button(TEXTS.noNext, null, true, 'kavel-pf-next'));
    var status = doc.createElement('div');
    status.className = 'kavel-postfight-status';
    // A bracket result that was not stored is told as such, never as kept.
    var bracketText = typeof global.kavelProgresoLlaveTexto === 'function' ? global.kavelProgresoLlaveTexto() : null;
    status.textContent = statusMessage || bracketText || (next ? TEXTS.statusNext : TEXTS.statusDone);
    if (bracketText) status.classList.add('kavel-postfight-warn');
    bar.appendChild(row);
    bar.appendChild(status);
    var action = doc.getElementById('btn-modal-accion');
    if (action) action.style.display = 'none';
    (modal.querySelector('.modal-contenido') || modal).appendChild(bar);
    return bar;
  }

  function resultOpen() {
    var modal = doc.getElementById('modal-round');
    return !!(modal && modal.classList.contains('activo'));
  }

  // The final result taken off the screen comes back with its bar (and on the displays).
  function showFinalAgain() {
    var modal = doc.getElementById('modal-round');
    if (!modal || !global.ganadorDelCombate) { syncBackButton(); return null; }
    modal.classList.add('activo', 'kavel-final-clean');
    modal.classList.remove('kavel-descanso-dock', 'kavel-dock-plegado');
    if (typeof global.kavelEnviarFinalPublico === 'function') global.kavelEnviarFinalPublico();
    var bar = renderActions();
    syncBackButton();
    return bar;
  }

  // While the match is finished and its result is not on the screen, one button brings it back.
  function syncBackButton() {
    var want = !!global.ganadorDelCombate && !resultOpen();
    var b = doc.getElementById('kavel-pf-volver-resultado');
    if (!b && !want) return;
    if (!b) {
      b = button(TEXTS.backToResult, showFinalAgain, false, 'kavel-pf-volver-resultado');
      b.id = 'kavel-pf-volver-resultado';
    }
    // In the start button's place (a decided match hides it), clear of the board's labels.
    var start = doc.getElementById('btn-iniciar');
    var host = start && start.parentNode ? start.parentNode : doc.body;
    if (b.parentNode !== host) host.insertBefore(b, start && start.parentNode === host ? start : null);
    b.hidden = !want;
  }

  function watchResult() {
    var modal = doc.getElementById('modal-round');
    if (modal && typeof global.MutationObserver === 'function') {
      new global.MutationObserver(syncBackButton).observe(modal, { attributes: true, attributeFilter: ['class'] });
    }
    // A display that asks for the state while the final result is up gets it too.
    if (global.KavelOperatorHooks && typeof global.kavelEmitCurrentPublicState === 'function') {
      global.KavelOperatorHooks.around('kavelEmitCurrentPublicState', function (call, args) {
        var out = call.apply(this, args);
        if (global.ganadorDelCombate && resultOpen() && typeof global.kavelEnviarFinalPublico === 'function') global.kavelEnviarFinalPublico();
        return out;
      });
    }
  }
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', watchResult);
  else watchResult();

  global.KavelPostFight = {
    TEXTS: TEXTS,
    showFinalAgain: showFinalAgain,
    syncBackButton: syncBackButton,
    renderActions: renderActions,
    removeActions: removeActions,
    resolveNextFight: resolveNextFight,
    nextFightRecord: nextFightRecord,
    stageOf: stageOf,
    goMenu: goMenu,
    goBracket: function () { return global.volverALaLlave(); },
    goNextFight: goNextFight
  };
})(window);
