// Result dialog, its statistics, the decree panel, the gam-jeom reason dialog and
// the bracket progress of a won fight.
var kavelDecretoSegundosGuardados = null;

function kavelModalAbierto() {
  var m = kavelGetElement('modal-round');
  return !!(m && m.classList.contains('activo'));
}

function kavelCerrarModalRound() {
  var m = kavelGetElement('modal-round');
  if (m) m.classList.remove('activo', 'kavel-final-clean', 'kavel-descanso-dock', 'kavel-dock-plegado');
}

// During the rest a round's result sits docked under the board, which shrinks to
// make room, so the rest clock and every control stay in view and the last round
// can still be corrected (also through a medical time in it). When the next round
// begins the docked result closes.
function kavelAcoplarResultadoDescanso() {
  var m = kavelGetElement('modal-round');
  if (!m) return;
  var open = m.classList.contains('activo');
  var was = m.classList.contains('kavel-descanso-dock');
  var resting = fase === 'descanso' || (was && fase === 'kyeshi');
  var dock = open && resting && !ganadorDelCombate && !kavelPanelDecretoAbierto();
  if (dock === was) return;
  if (dock) {
    m.classList.add('kavel-descanso-dock');
  } else {
    m.classList.remove('kavel-descanso-dock', 'kavel-dock-plegado');
    if (open && fase === 'pelea' && !ganadorDelCombate) kavelQuitarCartelResultado();
  }
  if (typeof kavelFitClassicCanvas === 'function') kavelFitClassicCanvas();
}

// Takes the result off the displays. A docked one folds to its title and the
// correction button instead of closing.
function kavelQuitarCartelResultado() {
  var m = kavelGetElement('modal-round');
  if (m && m.classList.contains('kavel-descanso-dock')) m.classList.add('kavel-dock-plegado');
  else kavelCerrarModalRound();
  if (typeof kavelFitClassicCanvas === 'function') kavelFitClassicCanvas();
  if (typeof emitirTransmision === 'function') emitirTransmision({ comandoAccion: 'OCULTAR_ESTADISTICAS_PUBLICO' });
}

function kavelFilaEstadistica(label, red, blue) {
  var row = document.createElement('div');
  row.className = 'fila-estadistica';
  [String(red), label, String(blue)].forEach(function (text, i) {
    var cell = document.createElement('span');
    cell.className = i === 1 ? 'estadistica-label' : (i === 0 ? 'estadistica-rojo' : 'estadistica-azul');
    cell.textContent = text;
    row.appendChild(cell);
  });
  return row;
}

function kavelPuntosTecnica(c) {
  var sum = 0;
  Object.keys(window.KAVEL_TECHNIQUES).forEach(function (k) { sum += window.KAVEL_TECHNIQUES[k].points * (Number(c[k]) || 0); });
  return sum;
}

// The statistics rows of the result dialog for two sides' figures (puntos,
// the five technique counts, gamjeomPoints, gamjeoms), written as text.
function kavelLlenarEstadisticas(host, a, b) {
  while (host.firstChild) host.removeChild(host.firstChild);
  var head = kavelFilaEstadistica('ESTADÍSTICAS', 'HONG', 'CHONG');
  head.classList.add('fila-encabezado');
  host.appendChild(head);
  function n(v) { return Number(v) || 0; }
  function tech(c) { return kavelPuntosTecnica(c); }
  host.appendChild(kavelFilaEstadistica('PUNTOS NETOS', n(a.puntos), n(b.puntos)));
  host.appendChild(kavelFilaEstadistica('PUNTOS DE TÉCNICA', tech(a), tech(b)));
  host.appendChild(kavelFilaEstadistica('PUNTOS POR GJ RIVAL', n(a.gamjeomPoints), n(b.gamjeomPoints)));
  // Trunk techniques before head ones.
  ['punio', 'peto', 'petogiro', 'casco', 'cascogiro'].forEach(function (k) {
    var row = kavelFilaEstadistica(kavelTechniqueLabel(k), n(a[k]), n(b[k]));
    row.children[1].classList.add(kavelGetTechnique(k).icon);
    host.appendChild(row);
  });
  host.appendChild(kavelFilaEstadistica('GAM-JEOM', n(a.gamjeoms), n(b.gamjeoms)));
}

function kavelDibujarEstadisticas() {
  var host = kavelGetElement('contenedor-estadisticas');
  if (host) kavelLlenarEstadisticas(host, combate.rojo, combate.azul);
}

// options.quiet: shown again without its sound (a result restored on load).
function abrirModalFinal(title, winnerText, criterion, winnerSide, options) {
  kavelActualizarEstadoCombate();
  if (!(options && options.quiet) && typeof dispararSonido === 'function') dispararSonido(ganadorDelCombate ? 'victoria' : 'chicharra');
  var modal = kavelGetElement('modal-round');
  if (!modal) return;
  var final = !!ganadorDelCombate;
  modal.classList.toggle('kavel-final-clean', final);
  kavelSetDisplay('contenedor-voto-manual', 'none');
  kavelSetDisplay('contenedor-estadisticas', final ? 'none' : '');
  kavelSetText('modal-r-titulo', title);
  kavelSetText('modal-r-ganador', winnerText);
  kavelSetText('modal-r-criterio', 'Criterio: ' + criterion);
  kavelDibujarEstadisticas();
  var action = kavelGetElement('btn-modal-accion');
  if (action) {
    action.style.display = '';
    action.textContent = final ? '🏆 VER GANADOR PELEA COMPLETA EN LA TV' : '▶ SELLO TÁCTICO: QUITAR CARTEL Y DEJAR DESCANSO';
  }
  modal.classList.remove('kavel-dock-plegado');
  modal.classList.add('activo');
  kavelAcoplarResultadoDescanso();
  if (final) kavelEnviarFinalPublico();
  else if (typeof emitirTransmision === 'function') {
    emitirTransmision({ comandoAccion: 'MOSTRAR_GANADOR_PUBLICO', tituloRound: title, ganadorRoundTexto: winnerText, criterioRoundTexto: criterion, bandoGanador: winnerSide || null });
  }
  if (window.KavelPostFight) {
    if (final) requestAnimationFrame(function () { window.KavelPostFight.renderActions(); });
    else window.KavelPostFight.removeActions();
  }
}

// The match's winner on the displays, kept there until the next fight or until the
// operator takes the result off.
function kavelEnviarFinalPublico() {
  if (!ganadorDelCombate || typeof emitirTransmision !== 'function') return;
  emitirTransmision({ comandoAccion: 'MONTAJE_PERMANENTE_CAMPEON_TOTAL', bando: ganadorDelCombate,
    nombre: kavelNombreBando(ganadorDelCombate), club: kavelClubBando(ganadorDelCombate) });
}

function avanzarSiguientePaso() {
  if (ganadorDelCombate) {
    if (window.KavelPostFight) window.KavelPostFight.renderActions();
    return;
  }
  kavelQuitarCartelResultado();
}

function kavelPanelDecretoAbierto() {
  var p = kavelGetElement('contenedor-voto-manual');
  return !!(p && p.style.display !== 'none' && kavelModalAbierto());
}

function abrirDecretoArbitralInmediato() {
  kavelDecretoSegundosGuardados = tiempoRestante;
  detenerCronometroFuerza();
  kavelSetDisplay('contenedor-estadisticas', 'none');
  kavelSetDisplay('btn-modal-accion', 'none');
  kavelSetDisplay('contenedor-voto-manual', '');
  kavelSetText('modal-r-titulo', 'RESOLUCIÓN DE MESA WT EXCEPCIONAL');
  kavelSetText('modal-r-ganador', 'ESPERANDO DICTAMEN');
  kavelSetText('modal-r-criterio', 'Seleccione el bando ganador y el motivo reglamentario.');
  var modal = kavelGetElement('modal-round');
  if (modal) { modal.classList.remove('kavel-final-clean'); modal.classList.add('activo'); }
  kavelAcoplarResultadoDescanso();
}

function abortarDecretoArbitral() {
  kavelSetDisplay('contenedor-voto-manual', 'none');
  kavelSetDisplay('contenedor-estadisticas', '');
  kavelSetDisplay('btn-modal-accion', '');
  var lbl = kavelGetElement('lbl-fase');
  kavelSetText('modal-r-titulo', ((lbl && lbl.textContent) || 'ROUND') + ' TERMINADO');
  kavelSetText('modal-r-ganador', 'GANADOR');
  kavelSetText('modal-r-criterio', 'Criterio.');
  kavelCerrarModalRound();
  if (typeof emitirTransmision === 'function') emitirTransmision({ comandoAccion: 'OCULTAR_ESTADISTICAS_PUBLICO' });
  if (kavelDecretoSegundosGuardados !== null) tiempoRestante = kavelDecretoSegundosGuardados;
  actualizarPantallaCombate();
}

function asignarGanadorPorDecreto(side, reason) {
  kavelSetDisplay('contenedor-voto-manual', 'none');
  ganadorDelCombate = kavelLadoDe(side);
  actualizarPantallaCombate();
  abrirModalFinal('COMBATE FINALIZADO', 'GANADOR TOTAL: ' + kavelBandoTexto(side), reason || 'Decreto arbitral', ganadorDelCombate);
}

function asignarGanadorManual(side) {
  kavelSetDisplay('contenedor-voto-manual', 'none');
  procesarFinRound(kavelLadoDe(side), 'Ganador por Decisión (DEC)');
}

var KAVEL_PROGRESO_TEXTOS = {
  noStation: 'Esta PC no tiene el tatami remoto activo: el resultado no se envió a la PC principal.',
  keeping: 'El almacenamiento de este equipo no tomó la llave: guardando el resultado en la base de datos…',
  kept: 'El almacenamiento de este equipo está lleno: el resultado quedó guardado en la base de datos de KAVEL DORUN y la llave lo tomará al abrir el torneo con espacio libre.',
  notKept: 'La llave NO se actualizó: no se pudo guardar el resultado ({e}). El combate queda en el historial.',
  noBackend: 'sin conexión con KAVEL DORUN',
  keepFailed: '[KAVEL DORUN] Resultado de llave sin guardar'
};
// Where the bracket result of this fight stands: null (none written), 'saved', 'keeping',
// 'kept' (by the backend) or 'failed'; `error` with the last.
var kavelProgresoLlave = { state: null, error: null };

function kavelProgresoLlaveTexto() {
  var st = kavelProgresoLlave;
  if (st.state === 'keeping') return KAVEL_PROGRESO_TEXTOS.keeping;
  if (st.state === 'kept') return KAVEL_PROGRESO_TEXTOS.kept;
  if (st.state === 'failed') return KAVEL_PROGRESO_TEXTOS.notKept.replace('{e}', st.error || '');
  return null;
}

function kavelResultadoLlave(winnerSide) {
  return { tournamentId: r.tournamentId || '', keyLlave: String(r.keyLlave), matchId: String(r.matchId), winnerId: winnerSide ? kavelIdBando(winnerSide) : null };
}

// The page's storage refused the progress: the backend keeps the result until a page
// stores it; the status line of the post-fight bar follows.
function kavelGuardarResultadoEnBase(result) {
  var native = window.KavelNative;
  var store = window.KavelTournamentStore;
  function done(state, error) {
    kavelProgresoLlave = { state: state, error: error || null };
    if (store && typeof store.notePendingResult === 'function') store.notePendingResult(Object.assign({ kept: state === 'kept' }, result));
    if (window.KavelPostFight && document.getElementById('kavel-postfight-actions')) window.KavelPostFight.renderActions();
  }
  kavelProgresoLlave = { state: 'keeping', error: null };
  if (!native || !native.available) { done('failed', KAVEL_PROGRESO_TEXTOS.noBackend); return Promise.resolve(false); }
  return Promise.resolve(native.invoke('kavel_keep_bracket_result', result)).then(function () {
    done('kept');
    return true;
  }, function (e) {
    console.warn(KAVEL_PROGRESO_TEXTOS.keepFailed, e);
    done('failed', e && e.message ? e.message : String(e));
    return false;
  });
}

// Writes the winner of a bracket fight into the bracket progress. Answers what
// was done: {written, kind: 'station' | 'rematch' | 'free' | 'bracket', error}; a bracket
// result the storage refused is handed to the backend (`kept`, its promise).
function guardarProgresoLlave(winnerSide) {
  if (r.multiTatamiRemote) {
    var T = window.KavelTatami;
    var sent = T && typeof T.submitResult === 'function' ? T.submitResult(winnerSide, '') || {} : { error: KAVEL_PROGRESO_TEXTOS.noStation };
    if (sent.ok || sent.correction) return { written: true, kind: 'station' };
    console.warn('[KAVEL DORUN] ' + sent.error);
    return { written: false, kind: 'station', error: sent.error };
  }
  if (r.isRematch || r.suppressBracketProgress) return { written: false, kind: 'rematch' };
  if (!r.keyLlave || r.keyLlave === 'libre' || !r.matchId) return { written: false, kind: 'free' };
  var progress = kavelGetProgress() || {};
  progress[r.keyLlave] = progress[r.keyLlave] || {};
  progress[r.keyLlave][r.matchId] = kavelIdBando(winnerSide);
  if (kavelSaveProgress(progress)) {
    kavelProgresoLlave = { state: 'saved', error: null };
    return { written: true, kind: 'bracket' };
  }
  return { written: false, kind: 'bracket', kept: kavelGuardarResultadoEnBase(kavelResultadoLlave(winnerSide)) };
}

function kavelQuitarProgresoLlave() {
  if (r.isRematch || r.suppressBracketProgress || !r.keyLlave || r.keyLlave === 'libre' || !r.matchId) return;
  // A result the backend keeps for this fight goes too.
  var result = kavelResultadoLlave(null);
  var store = window.KavelTournamentStore;
  if (kavelProgresoLlave.state === 'kept' || kavelProgresoLlave.state === 'keeping') {
    if (store && typeof store.notePendingResult === 'function') store.notePendingResult(Object.assign({ kept: false }, result));
    if (window.KavelNative && window.KavelNative.available && store && typeof store.bracketInboxId === 'function') {
      window.KavelNative.invoke('kavel_take_tournament_inbox', { kind: 'bracket_result', ids: [store.bracketInboxId(result)] })
        .catch(function (e) { console.warn(KAVEL_PROGRESO_TEXTOS.keepFailed, e); });
    }
  }
  kavelProgresoLlave = { state: null, error: null };
  var progress = kavelGetProgress() || {};
  if (progress[r.keyLlave]) { delete progress[r.keyLlave][r.matchId]; kavelSaveProgress(progress); }
}

// Closes an open gam-jeom reason dialog as if cancelled; true when one was open.
function kavelCerrarMotivoGamjeom() {
  var done = kavelCerrarMotivoGamjeom.current;
  if (!done) return false;
  done(null);
  return true;
}

// Gam-jeom in the last 10 seconds: normal or passivity. Resolves with the reason or null.
function kavelElegirMotivoGamjeom(side) {
  return new Promise(function (resolve) {
    var overlay = document.createElement('div');
    overlay.className = 'kavel-gj-overlay kavel-overlay-active';
    overlay.id = 'kavel-gj-dialog';
    var card = document.createElement('div');
    card.className = 'kavel-gj-card';
    var kicker = document.createElement('div');
    kicker.className = 'kavel-gj-kicker';
    kicker.textContent = 'WT RULE PACK · 01/06/2026 · ' + kavelLadoDe(side).toUpperCase();
    var title = document.createElement('h3');
    title.textContent = 'GAM-JEOM EN LOS ÚLTIMOS 10 SEGUNDOS';
    var note = document.createElement('p');
    note.className = 'kavel-gj-nota';
    note.textContent = 'El round no se decide hasta que elijas · ESPACIO detiene el reloj';
    card.appendChild(kicker);
    card.appendChild(title);
    card.appendChild(note);
    function done(value) {
      if (overlay.parentNode) overlay.parentNode.removeChild(overlay);
      if (kavelCerrarMotivoGamjeom.current === done) kavelCerrarMotivoGamjeom.current = null;
      resolve(value);
    }
    kavelCerrarMotivoGamjeom();
    kavelCerrarMotivoGamjeom.current = done;
    [['GAM-JEOM NORMAL', '+1 PUNTO RIVAL', 'normal'], ['PASIVIDAD · ÚLTIMOS 10 s', '+2 PUNTOS RIVAL', 'passive_last_10']].forEach(function (b) {
      var btn = document.createElement('button');
      btn.type = 'button';
      btn.className = 'kavel-gj-option';
      btn.setAttribute('data-value', b[2]);
      var strong = document.createElement('strong');
      strong.textContent = b[0];
      var small = document.createElement('small');
      small.textContent = b[1];
      btn.appendChild(strong);
      btn.appendChild(small);
      btn.addEventListener('click', function () { done(b[2]); });
      card.appendChild(btn);
    });
    var cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.className = 'kavel-gj-cancel';
    cancel.textContent = 'CANCELAR';
    cancel.addEventListener('click', function () { done(null); });
    card.appendChild(cancel);
    overlay.appendChild(card);
    overlay.addEventListener('click', function (e) { if (e.target === overlay) done(null); });
    document.body.appendChild(overlay);
  });
}
