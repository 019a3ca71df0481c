// Actions after a decided match: rematch, statistics, menu, bracket, next fight;
// restart of the fight with the same configuration.
(function (global) {
  'use strict';
  var doc = global.document;

  function button(label, onClick, disabled) {
    var b = doc.createElement('button');
    b.type = 'button';
    b.className = 'kavel-postfight-btn';
    b.textContent = label;
    b.disabled = !!disabled;
    if (!disabled) b.addEventListener('click', onClick);
    return b;
  }

  function removeActions() {
    var bar = doc.getElementById('kavel-postfight-actions');
    if (bar && bar.parentNode) bar.parentNode.removeChild(bar);
  }

  function freeFight() { return !r.keyLlave || r.keyLlave === 'libre'; }

  function renderActions(statusMessage) {
    var modal = doc.getElementById('modal-round');
    if (!modal || !ganadorDelCombate) return;
    removeActions();
    var bar = doc.createElement('div');
    bar.id = 'kavel-postfight-actions';
    bar.className = 'kavel-postfight-actions';
    var row = doc.createElement('div');
    row.className = 'kavel-postfight-row';
    row.appendChild(button('↻ REVANCHA', function () { kavelRevancha(); }));
    row.appendChild(button('📊 VER ESTADÍSTICAS', function () { kavelMostrarEstadisticasRounds(); }));
    row.appendChild(button('⌂ VOLVER AL MENÚ', function () {
      global.kavelCleanupCombatState({ preservarSetup: false });
      if (typeof global.kavelNavigate === 'function') global.kavelNavigate('index.html'); else global.location.href = 'index.html';
    }));
    row.appendChild(freeFight() ? button('⌘ SIN LLAVE ASOCIADA', null, true)
      : button('⌘ IR A LA LLAVE', function () { global.volverALaLlave(); }));
    row.appendChild(button('▶ NO HAY OTRA PELEA LISTA', null, true));
    var status = doc.createElement('div');
    status.className = 'kavel-postfight-status';
    status.textContent = statusMessage || 'El resultado ya quedó guardado. Podés ver estadísticas, hacer revancha o salir.';
    bar.appendChild(row);
    bar.appendChild(status);
    var action = doc.getElementById('btn-modal-accion');
    if (action) action.style.display = 'none';
    var card = modal.querySelector('.modal-contenido') || modal;
    card.appendChild(bar);
  }

  function restart(rematch) {
    var record = Object.assign({}, configPelea, r, { kavelRunId: Date.now() });
    if (rematch) Object.assign(record, { isRematch: true, suppressBracketProgress: true, rematchOf: r.matchId || null });
    try { global.localStorage.removeItem('kavel_combat_autosave_v14'); } catch (e) { /* ignored */ }
    try { global.sessionStorage.removeItem('kavel_recovery_data'); global.sessionStorage.removeItem('kavel_round_stats_v137'); } catch (e) { /* ignored */ }
    global.KavelMatchHandoff.write(record);
    try {
      global.localStorage.setItem('kavel_match_actual', JSON.stringify(record));
      global.localStorage.setItem('kavel_active_match', JSON.stringify(record));
    } catch (e) { /* ignored */ }
    global.kavelMarkPreserveSetup();
    global.kavelCleanupCombatState({ preservarSetup: true });
    global.KavelMatchHandoff.write(record);
    var N = global.KavelNative;
    var started = N && N.available ? N.invoke('kavel_new_match', { config: record }).catch(function (e) { console.warn('[KAVEL DORUN] Reinicio', e); }) : Promise.resolve();
    return started.then(function () {
      var url = 'combate.html?from=' + (rematch ? 'rematch' : 'restart') + '&t=' + Date.now();
      if (typeof global.kavelNavigate === 'function') global.kavelNavigate(url); else global.location.href = url;
    });
  }

  function kavelRevancha() { return restart(true); }

  function kavelReiniciarCombate() {
    if (ganadorDelCombate) return kavelRevancha();
    var ask = global.KavelDialog && global.KavelDialog.confirm
      ? global.KavelDialog.confirm('Se reiniciarán tiempo, puntos, Gam-Jeom, rounds y estados del combate. Se conservarán competidores, categoría y configuración.',
        { title: 'REINICIAR COMBATE', okText: 'REINICIAR', cancelText: 'CANCELAR' })
      : Promise.resolve(true);
    return ask.then(function (ok) { return ok ? restart(false) : false; });
  }

  function kavelMostrarEstadisticasRounds() {
    kavelDibujarEstadisticas();
    var modal = doc.getElementById('modal-round');
    if (!kavelModalAbierto() && modal) {
      kavelSetText('modal-r-titulo', 'ESTADÍSTICAS DEL COMBATE');
      kavelSetText('modal-r-ganador', ganadorDelCombate ? 'GANADOR FINAL · ' + (ganadorDelCombate === 'azul' ? 'CHONG' : 'HONG')
        : 'MARCADOR DE ROUNDS ' + combate.rojo.roundsGanados + ' - ' + combate.azul.roundsGanados);
      kavelSetText('modal-r-criterio', '');
      kavelSetDisplay('contenedor-estadisticas', '');
      kavelSetDisplay('contenedor-voto-manual', 'none');
      var action = doc.getElementById('btn-modal-accion');
      if (action) { action.style.display = ''; action.textContent = 'CERRAR'; }
      modal.classList.add('activo');
    } else {
      kavelSetDisplay('contenedor-estadisticas', '');
    }
  }

  global.KavelPostFight = {
    renderActions: renderActions,
    removeActions: removeActions,
    resolveNextFight: function () { return null; },
    goMenu: function () { global.kavelCleanupCombatState({ preservarSetup: false }); global.location.href = 'index.html'; },
    goBracket: function () { return global.volverALaLlave(); },
    goNextFight: function () { renderActions('No hay otra pelea lista en esta llave.'); }
  };
  global.kavelRevancha = kavelRevancha;
  global.kavelReiniciarCombate = kavelReiniciarCombate;
  global.kavelMostrarEstadisticasRounds = kavelMostrarEstadisticasRounds;
})(window);
