// Scoreboard renderer: draws the received scoreboard states and their short
// visual events. On the combat page it only plays sounds, lights winners and
// passes phone votes from a broadcast channel to the vote intake.
(function (global) {
  'use strict';
  var doc = global.document;
  var TEXTS = {
    rojo: 'HONG', azul: 'CHONG', clubRojo: 'CLUB ROJO', clubAzul: 'CLUB AZUL',
    categoria: 'DIVISIÓN OFICIAL WT', fase: 'ROUND', reloj: '00:00',
    finTitulo: '🏆 FIN DEL COMBATE 🏆', ganadorTotal: 'GANADOR TOTAL:', academia: 'ACADEMIA: ',
    sinAudio: '[KAVEL DORUN] El motor de audio todavía no está disponible.',
    puntos: 'PUNTOS'
  };
  var HANDLED = ['ESTADO_COMBATE_PUBLICO', 'REPRODUCIR_AUDIO', 'CONFIGURAR_AUDIO', 'VOTO_MOBILE', 'ILUMINAR_GANADOR',
    'APAGAR_ILUMINACION', 'VOTO_JUEZ_VISUAL', 'VOTO_JUEZ_LIMPIAR', 'VOTO_JUEZ_LIMPIAR_TODOS', 'RESET_TV_NUEVO_COMBATE',
    'MONTAJE_PERMANENTE_CAMPEON_TOTAL', 'MOSTRAR_GANADOR_PUBLICO', 'OCULTAR_ESTADISTICAS_PUBLICO', 'MOSTRAR_IMPACTO_PUNTO'];
  // Fields the runtime's states lack, taken over from the last page state of the same match.
  var INHERITED = ['srcBanderaRojo', 'srcBanderaAzul', 'rankRojo', 'rankAzul', 'mostrarGapHUD', 'gapTexto', 'gapAlerta'];
  var INHERITED_FROM_PAGE = ['roundActual', 'lblFase', 'subtextoRojo', 'subtextoAzul'];
  var holds = [0, 0];
  var clearTimers = [null, null];
  var lastPageState = null;
  // A page-form state this far ahead of the engine's last sequence for its match is not taken.
  var SEQUENCE_LEAD = 32;
  var engineState = null;  // the engine's last state seen: {nativeMatchId, sequence, held}
  // Matches the engine's own states moved on from (newest last): their late states are dropped.
  var RETIRED_MAX = 8;
  var retired = [];

  function $(id) { return doc.getElementById(id); }
  function isScoreboard() { return !$('cronometro'); }
  function text(id, value) { var n = $(id); if (n && n.textContent !== String(value)) n.textContent = String(value); }
  function hide(id, hidden) { var n = $(id); if (n) n.classList.toggle('pub-hidden', !!hidden); }
  function panel(side) { return doc.querySelector('.bando.' + side); }
  function sideOf(v) { return String(v || '').toLowerCase() === 'azul' ? 'azul' : 'rojo'; }
  function judgeOf(v) { return Number(v) === 1 ? 1 : 0; }

  // Multi-line texts from outside: each line a text node, breaks as elements.
  function setLines(id, lines) {
    var n = $(id);
    if (!n) return;
    while (n.firstChild) n.removeChild(n.firstChild);
    lines.forEach(function (line, i) {
      if (i > 0) n.appendChild(doc.createElement('br'));
      n.appendChild(doc.createTextNode(String(line === null || line === undefined ? '' : line)));
    });
  }
  function setMultiline(id, value) { setLines(id, String(value === null || value === undefined ? '' : value).split(/\r?\n|<br\s*\/?>/i)); }

  function glowOff() { ['rojo', 'azul'].forEach(function (s) { var p = panel(s); if (p) p.classList.remove('round-win-glow'); }); }
  function glow(side) { var p = panel(sideOf(side)); if (p) p.classList.add('round-win-glow'); }

  // Holds and the last state received: this window's own monotonic time.
  function now() { return global.performance.now(); }

  function clearJudge(j, force) {
    if (clearTimers[j]) { global.clearTimeout(clearTimers[j]); clearTimers[j] = null; }
    var rest = holds[j] - now();
    if (!force && rest > 0) {
      clearTimers[j] = global.setTimeout(function () { clearTimers[j] = null; clearJudge(j, false); }, rest);
      return;
    }
    if (force) holds[j] = 0;
    if (typeof global.kavelClearJudgeVoteVisual === 'function') global.kavelClearJudgeVoteVisual(j + 1, 'pub-');
  }

  function showJudge(j, side, amount, technique, state) {
    if (typeof global.kavelShowJudgeVoteVisual === 'function') global.kavelShowJudgeVoteVisual(j + 1, sideOf(side), amount, technique, state, 'pub-');
  }

  function judgeVisual(m) {
    var j = judgeOf(m.juez);
    var confirmed = m.estado === 'confirmed';
    var duration = Math.max(confirmed ? 700 : 1100, Number(m.duracionMs) || 0);
    holds[j] = now() + duration;
    showJudge(j, m.bando, m.cantidad, m.tipo, confirmed ? 'confirmed' : 'pending');
    if (clearTimers[j]) global.clearTimeout(clearTimers[j]);
    clearTimers[j] = global.setTimeout(function () { clearTimers[j] = null; clearJudge(j, false); }, duration);
  }

  // The technique table's entry (kavel_rules.js), null for no technique.
  function technique(key) {
    return typeof global.kavelGetTechnique === 'function' ? global.kavelGetTechnique(key) : null;
  }

  function pointAnimation(side, key, amount) {
    var t = technique(key);
    side = sideOf(side);
    var score = $('pub-pts-' + side);
    var host = score ? score.parentNode : doc.body;
    var el = doc.createElement('div');
    el.className = 'texto-flotante-tv';
    var big = doc.createElement('div');
    big.className = 'texto-flotante-tv-cantidad';
    big.style.color = side === 'rojo' ? '#ff3344' : '#00ddff';
    big.textContent = '+' + Math.abs(Number(amount) || 0);
    var label = doc.createElement('div');
    label.className = 'texto-flotante-tv-tecnica';
    label.textContent = t ? t.label : TEXTS.puntos;
    el.appendChild(big);
    el.appendChild(label);
    host.appendChild(el);
    global.setTimeout(function () { if (el.parentNode) el.parentNode.removeChild(el); }, 1300);
    var icon = $('pub-hit-' + side);
    if (icon) {
      icon.className = 'icono-hit-reciente tkd-icon' + (t ? ' ' + t.icon : '') + ' show';
      global.setTimeout(function () { icon.classList.remove('show'); }, 1400);
    }
  }

  function hideResult() {
    var m = $('pub-modal-round');
    if (m) m.classList.add('pub-hidden');
  }
  function showResult(title, winnerLines, criterion) {
    hide('pub-contenedor-estadisticas', true);
    text('pub-modal-r-titulo', title === null || title === undefined ? '' : title);
    setLines('pub-modal-r-ganador', winnerLines);
    text('pub-modal-r-criterio', criterion === null || criterion === undefined ? '' : criterion);
    hide('pub-modal-round', false);
  }

  // A flag is drawn only from our own flag folder or an inline image.
  function safeFlag(src) {
    var s = String(src).trim();
    if (/^data:image\//i.test(s)) return s;
    if (/^banderas\//.test(s) && s.indexOf('..') < 0 && s.indexOf('\\') < 0 && !/[?#:]/.test(s)) return s;
    return '';
  }
  function drawFlag(side, src) {
    var img = $('pub-bandera-' + side);
    if (!img || src === undefined) return;
    var ok = src === null ? '' : safeFlag(src);
    if (ok) {
      if (img.getAttribute('src') !== ok) img.setAttribute('src', ok);
      img.style.display = '';
    } else {
      img.removeAttribute('src');
      img.style.display = 'none';
    }
  }

  function clockText(v) { return typeof v === 'string' && /^\d{1,2}:\d{2}$/.test(v) ? v : TEXTS.reloj; }

  // Order and merge of the two state forms; null when the state is dropped. States are
  // ordered by match and the engine's sequence, never by wall time (a PC's clock may step);
  // within one sequence the engine's clock only counts down.
  function clockSeconds(v) {
    var m = typeof v === 'string' && /^(\d{1,3}):(\d{2})$/.exec(v);
    return m ? Number(m[1]) * 60 + Number(m[2]) : null;
  }

  function clockWentBack(state, last) {
    var now = clockSeconds(state.cronometro);
    var before = clockSeconds(last.cronometro);
    return now !== null && before !== null && now > before;
  }

  function mergeState(state, last) {
    var id = state.nativeMatchId;
    if (id && retired.indexOf(id) >= 0) return null;
    var own = state.nativeCore === true;
    var seq = Number(state.sequence) || 0;
    var engine = engineState && id && engineState.nativeMatchId === id ? engineState : null;
    if (own && engine && seq < engine.sequence) return null;
    if (!own && engine && seq > engine.sequence + SEQUENCE_LEAD) return null;
    var held = engine ? engine.held : 0;
    if (own && id) noteEngineState(id, seq);
    var merged = Object.assign({}, state);
    if (!last || !id || !last.nativeMatchId || id !== last.nativeMatchId) return merged;
    var lastSeq = Number(last.sequence) || 0;
    // A page-form state ahead of the engine holds back one of the engine's states at most.
    if (seq < lastSeq && !(own && held)) {
      if (own) engineState.held = 1;
      return null;
    }
    // The two forms of one state come by two roads: neither puts the clock back.
    if (seq === lastSeq && own !== (last.nativeCore === true) && clockWentBack(state, last)) return null;
    INHERITED.forEach(function (k) { if (!(k in merged) && k in last) merged[k] = last[k]; });
    var page = lastPageState;
    if (own && page && page.nativeMatchId === id) {
      INHERITED_FROM_PAGE.forEach(function (k) { if (k in page) merged[k] = page[k]; });
    }
    return merged;
  }

  // The engine's state of another match: the one before is over.
  function noteEngineState(id, seq) {
    if (engineState && engineState.nativeMatchId !== id && retired.indexOf(engineState.nativeMatchId) < 0) {
      retired.push(engineState.nativeMatchId);
      if (retired.length > RETIRED_MAX) retired.shift();
    }
    engineState = { nativeMatchId: id, sequence: seq, held: 0 };
  }

  function drawState(incoming) {
    var state = mergeState(incoming, global.__kavelLastPublicSnapshot);
    if (!state) return false;
    if (incoming.nativeCore !== true) lastPageState = Object.assign({}, incoming);
    global.__kavelLastPublicSnapshot = state;
    global.__kavelPublicStateReceivedAt = now();
    global.dispatchEvent(new global.CustomEvent('kavel:public-state', { detail: state }));

    if (Object.prototype.hasOwnProperty.call(state, 'votosJueces')) {
      var votes = state.votosJueces || {};
      [0, 1].forEach(function (j) {
        var v = votes[j] || votes[String(j)];
        if (v && Number(v.cantidad) > 0) showJudge(j, v.bando, v.cantidad, v.tipo, v.estado === 'confirmed' ? 'confirmed' : 'pending');
        else clearJudge(j, false);
      });
    }
    if (typeof global.kavelRenderCompetitorName === 'function') {
      global.kavelRenderCompetitorName('pub-nombre-rojo', state.nombreRojo, TEXTS.rojo);
      global.kavelRenderCompetitorName('pub-nombre-azul', state.nombreAzul, TEXTS.azul);
    } else {
      text('pub-nombre-rojo', state.nombreRojo || TEXTS.rojo);
      text('pub-nombre-azul', state.nombreAzul || TEXTS.azul);
    }
    text('pub-subtexto-rojo', state.subtextoRojo || TEXTS.clubRojo);
    text('pub-subtexto-azul', state.subtextoAzul || TEXTS.clubAzul);
    if (state.rankRojo !== undefined) text('pub-rank-rojo', state.rankRojo === null ? '' : state.rankRojo);
    if (state.rankAzul !== undefined) text('pub-rank-azul', state.rankAzul === null ? '' : state.rankAzul);
    text('pub-categoria', state.categoriaCombate || TEXTS.categoria);

    ['rojo', 'azul'].forEach(function (side) {
      var cap = side === 'rojo' ? 'Rojo' : 'Azul';
      var node = $('pub-pts-' + side);
      var before = node ? parseInt(node.textContent, 10) : NaN;
      var pts = Number(state['pts' + cap]) || 0;
      if (typeof global.kavelSetScore === 'function') global.kavelSetScore('pub-pts-' + side, pts);
      else text('pub-pts-' + side, pts);
      if (node && Number.isFinite(before) && pts > before) {
        node.classList.remove('hit');
        void node.offsetWidth;
        node.classList.add('hit');
      }
      text('pub-flt-' + side, Number(state['flt' + cap]) || 0);
    });

    var clock = $('pub-cronometro');
    text('pub-cronometro', clockText(state.cronometro));
    if (clock) clock.classList.toggle('alerta-critica', state.esTiempoCritico === true);
    text('pub-round-actual', state.roundActual === undefined || state.roundActual === null ? 1 : state.roundActual);
    text('pub-lbl-fase', state.lblFase || TEXTS.fase);

    var gap = $('pub-gap-hud-bar');
    if (gap) {
      var showGap = state.mostrarGapHUD === true;
      gap.classList.toggle('pub-hidden', !showGap);
      if (showGap) {
        text('pub-gap-hud-bar', state.gapTexto === undefined || state.gapTexto === null ? '' : state.gapTexto);
        gap.classList.toggle('alerta', state.gapAlerta === true);
      }
    }
    [['pub-round-rojo-1', 'roundRojo1'], ['pub-round-rojo-2', 'roundRojo2'], ['pub-round-azul-1', 'roundAzul1'], ['pub-round-azul-2', 'roundAzul2']]
      .forEach(function (p) { var n = $(p[0]); if (n) n.classList.toggle('activo', state[p[1]] === true); });

    var judges = typeof state.mandosActivos === 'number' && Number.isFinite(state.mandosActivos) ? state.mandosActivos : 2;
    [1, 2].forEach(function (j) {
      ['rojo', 'azul'].forEach(function (side) {
        var box = $('pub-j' + j + '-' + side + '-box');
        if (box) box.style.display = judges >= j ? 'flex' : 'none';
      });
    });
    drawFlag('rojo', state.srcBanderaRojo);
    drawFlag('azul', state.srcBanderaAzul);
    if (state.hitBando && state.hitTipo && Number(state.hitCantidad) > 0) pointAnimation(state.hitBando, state.hitTipo, state.hitCantidad);
    return true;
  }

  function isLegacyState(m) { return !m.comandoAccion && 'cronometro' in m && 'ptsRojo' in m && 'ptsAzul' in m; }

  function manejarTransmision(message) {
    if (!message || typeof message !== 'object') return;
    var type = message.comandoAccion;
    if (type && HANDLED.indexOf(type) < 0) return;
    if (typeof global.kavelMensajeYaProcesado === 'function' && global.kavelMensajeYaProcesado(message)) return;
    switch (type) {
      case 'CONFIGURAR_AUDIO': {
        var on = message.audioHabilitado !== false;
        if (typeof global.kavelSetAudioEnabled === 'function') global.kavelSetAudioEnabled(on);
        if (on && typeof global.kavelWarmupAudio === 'function') global.kavelWarmupAudio();
        return;
      }
      case 'REPRODUCIR_AUDIO':
        if (typeof global.kavelReproducirAudioLocal === 'function') global.kavelReproducirAudioLocal(message.tipoAudio);
        else console.warn(TEXTS.sinAudio);
        return;
      case 'VOTO_MOBILE':
        if (!isScoreboard() && typeof global.procesarIntencionVotoDirecto === 'function') {
          global.procesarIntencionVotoDirecto(message.bando, message.cantidad, message.tipo, message.juez);
        }
        return;
      case 'ILUMINAR_GANADOR': glow(message.bando); return;
      case 'APAGAR_ILUMINACION': glowOff(); return;
    }
    if (!isScoreboard()) return;
    switch (type) {
      case 'VOTO_JUEZ_VISUAL': judgeVisual(message); return;
      case 'VOTO_JUEZ_LIMPIAR': clearJudge(judgeOf(message.juez), false); return;
      case 'VOTO_JUEZ_LIMPIAR_TODOS': clearJudge(0, false); clearJudge(1, false); return;
      case 'MOSTRAR_IMPACTO_PUNTO': pointAnimation(message.bando, message.tipo, message.cantidad); return;
      case 'RESET_TV_NUEVO_COMBATE':
        clearJudge(0, true); clearJudge(1, true);
        hideResult(); hide('pub-contenedor-estadisticas', true); glowOff();
        return;
      case 'MONTAJE_PERMANENTE_CAMPEON_TOTAL':
        if (global.timeoutGanadorPublico) { global.clearTimeout(global.timeoutGanadorPublico); global.timeoutGanadorPublico = null; }
        hideResult(); glowOff(); glow(message.bando);
        showResult(TEXTS.finTitulo, [TEXTS.ganadorTotal, message.nombre === undefined || message.nombre === null ? '' : message.nombre],
          TEXTS.academia + (message.club === undefined || message.club === null ? '' : message.club));
        return;
      case 'MOSTRAR_GANADOR_PUBLICO':
        glowOff();
        if (message.bandoGanador) glow(message.bandoGanador);
        showResult(message.tituloRound, [], message.criterioRoundTexto);
        setMultiline('pub-modal-r-ganador', message.ganadorRoundTexto);
        if (global.timeoutGanadorPublico) global.clearTimeout(global.timeoutGanadorPublico);
        global.timeoutGanadorPublico = global.setTimeout(function () { global.timeoutGanadorPublico = null; hideResult(); }, 8000);
        return;
      case 'OCULTAR_ESTADISTICAS_PUBLICO':
        if (global.timeoutGanadorPublico) { global.clearTimeout(global.timeoutGanadorPublico); global.timeoutGanadorPublico = null; }
        hideResult();
        return;
      case 'ESTADO_COMBATE_PUBLICO': drawState(message); return;
      default:
        if (isLegacyState(message)) drawState(message);
    }
  }

  ['rojo', 'azul'].forEach(function (side) {
    var img = $('pub-bandera-' + side);
    if (img) img.addEventListener('error', function () { img.style.display = 'none'; });
  });

  global.manejarTransmision = manejarTransmision;
  global.KavelPublicTv = { texts: TEXTS, mergeState: mergeState, safeFlag: safeFlag, clockText: clockText };
})(window);
