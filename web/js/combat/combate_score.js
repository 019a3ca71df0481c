// Drawing of the combat screen, the public scoreboard message and the page's own
// scoring (used only without the desktop backend).
var kavelUltimoHit = null;

function kavelClockTenthsText(ms) {
  var tenths = Math.max(0, Math.floor((Number(ms) || 0) / 100));
  var seconds = Math.floor(tenths / 10);
  return { clock: kavelFormatTime(seconds), tenths: '.' + (tenths % 10) };
}

function kavelActualizarEstadoCombate() {
  var node = kavelGetElement('estado-combate');
  if (!node) return;
  var prefix = roundActual === 4 ? 'PUNTO DE ORO' : 'ROUND ' + roundActual;
  var text;
  var cls;
  if (ganadorDelCombate) { text = 'COMBATE FINALIZADO'; cls = 'estado-final'; }
  else if (fase === 'kyeshi') { text = prefix + ' · TIEMPO MÉDICO'; cls = 'estado-medico'; }
  else if (fase === 'descanso') { text = prefix + ' · DESCANSO'; cls = 'estado-descanso'; }
  else if (corriendo) { text = prefix + ' · EN COMBATE'; cls = 'estado-activo'; }
  else { text = prefix + ' · EN PAUSA'; cls = 'estado-pausa'; }
  kavelSetText(node, text);
  ['estado-final', 'estado-medico', 'estado-descanso', 'estado-activo', 'estado-pausa'].forEach(function (c) { node.classList.toggle(c, c === cls); });
  kavelSetAttribute(node, 'data-estado', cls.replace('estado-', ''));
}

function kavelPointGapBanner() {
  var active = configPelea.pointGapActivo === true || configPelea.pointGapActivo === 'true';
  if (!active || fase !== 'pelea') return { gapTexto: '', gapAlerta: false, mostrarGapHUD: false };
  var gap = Number(configPelea.pointGapPts) - Math.abs(combate.rojo.puntos - combate.azul.puntos);
  if (gap <= 0) return { gapTexto: 'POINT GAP ALCANZADO', gapAlerta: true, mostrarGapHUD: true };
  if (gap <= 4) return { gapTexto: 'A ' + gap + ' PTS DEL POINT GAP', gapAlerta: true, mostrarGapHUD: true };
  return { gapTexto: 'POINT GAP ACTIVO', gapAlerta: false, mostrarGapHUD: true };
}

// The richer public scoreboard message of this page.
function kavelConstruirEstadoPublico() {
  var meta = window.__kavelNativePublicMeta;
  var lbl = kavelGetElement('lbl-fase');
  var votos = window.kavelVotosJuecesPublicos || { 0: null, 1: null };
  var msg = {
    comandoAccion: 'ESTADO_COMBATE_PUBLICO',
    nombreRojo: String(r.nombreRojo || '').trim() || 'HONG',
    nombreAzul: String(r.nombreAzul || '').trim() || 'CHONG',
    subtextoRojo: String(r.clubRojo || '').trim() || 'CLUB',
    subtextoAzul: String(r.clubAzul || '').trim() || 'CLUB',
    rankRojo: r.rankRojo || 'SEED',
    rankAzul: r.rankAzul || 'SEED',
    srcBanderaRojo: kavelBanderaPath(r.paisRojo),
    srcBanderaAzul: kavelBanderaPath(r.paisAzul),
    categoriaCombate: r.categoria || 'DIVISIÓN OFICIAL WT',
    ptsRojo: combate.rojo.puntos, fltRojo: combate.rojo.gamjeoms,
    ptsAzul: combate.azul.puntos, fltAzul: combate.azul.gamjeoms,
    roundActual: roundActual === 4 ? 'G' : roundActual,
    cronometro: kavelFormatTime(tiempoRestante),
    lblFase: (lbl && lbl.textContent) || 'ROUND',
    roundRojo1: combate.rojo.roundsGanados >= 1, roundRojo2: combate.rojo.roundsGanados >= 2,
    roundAzul1: combate.azul.roundsGanados >= 1, roundAzul2: combate.azul.roundsGanados >= 2,
    hitBando: kavelUltimoHit ? kavelUltimoHit.bando : null,
    hitTipo: kavelUltimoHit ? kavelUltimoHit.tipo : null,
    hitCantidad: kavelUltimoHit ? kavelUltimoHit.cantidad : null,
    mandosActivos: configPelea.mandosActivos,
    votosJueces: { 0: votos[0] || null, 1: votos[1] || null },
    esTiempoCritico: tiempoRestante <= 10 && fase === 'pelea'
  };
  Object.assign(msg, kavelPointGapBanner());
  if (meta) { msg.nativeMatchId = meta.nativeMatchId; msg.sequence = meta.sequence; msg.updatedUtc = meta.updatedUtc; }
  return msg;
}

// The clock redraws the page ten times a second while the message changes once a
// second: a message equal to the last one sent, but for its sequence, is not sent again.
// The displays need only the newest state: within one frame of a message sent the next one
// waits for the frame's end and is built then, from the state the page shows by that time.
// The frame is measured on the monotonic clock: a step of the wall clock changes no wait.
var kavelUltimoEstadoPublicoEnviado = '';
var KAVEL_PUBLICO_INTERVALO_MS = 16;
var kavelPublicoEnviadoEn = -Infinity;
var kavelPublicoPendiente = null;

function kavelEnviarEstadoPublico() {
  if (kavelPublicoPendiente) return;
  var wait = kavelPublicoEnviadoEn + KAVEL_PUBLICO_INTERVALO_MS - performance.now();
  if (wait > 0) {
    kavelPublicoPendiente = setTimeout(function () { kavelPublicoPendiente = null; kavelEnviarEstadoPublicoAhora(); }, wait);
    return;
  }
  kavelEnviarEstadoPublicoAhora();
}

function kavelEnviarEstadoPublicoAhora() {
  var msg = kavelConstruirEstadoPublico();
  kavelUltimoHit = null;
  var same = JSON.stringify(Object.assign({}, msg, { sequence: null, updatedUtc: null }));
  if (!msg.hitBando && same === kavelUltimoEstadoPublicoEnviado) return;
  kavelUltimoEstadoPublicoEnviado = same;
  kavelPublicoEnviadoEn = performance.now();
  if (typeof emitirTransmision === 'function') emitirTransmision(msg);
}

function kavelDibujarReloj() {
  var t = kavelClockTenthsText(kavelRestanteMs);
  kavelSetText('cronometro', t.clock);
  kavelSetText('cronometro-decimas', t.tenths);
  var node = kavelGetElement('cronometro');
  if (node) node.classList.toggle('tiempo-critico', tiempoRestante <= 10 && fase === 'pelea');
}

function actualizarPantallaCombate() {
  try {
    kavelActualizarEstadoCombate();
    kavelSetScore('pts-rojo', combate.rojo.puntos);
    kavelSetScore('pts-azul', combate.azul.puntos);
    kavelSetText('flt-rojo', combate.rojo.gamjeoms);
    kavelSetText('flt-azul', combate.azul.gamjeoms);
    kavelDibujarReloj();
    kavelSetText('round-actual', roundActual === 4 ? 'G' : roundActual);
    if (typeof kavelAcoplarResultadoDescanso === 'function') kavelAcoplarResultadoDescanso();
    ['rojo', 'azul'].forEach(function (side) {
      var won = combate[side].roundsGanados;
      var l1 = kavelGetElement('round-' + side + '-1');
      var l2 = kavelGetElement('round-' + side + '-2');
      if (l1) l1.classList.toggle('activo', won >= 1);
      if (l2) l2.classList.toggle('activo', won >= 2);
    });
  } catch (e) {
    console.warn('[KAVEL DORUN] No se pudo redibujar el combate', e);
  }
  kavelEnviarEstadoPublico();
}

// A display's request: the state the screen shows, sent even when unchanged, at most once a
// frame however many requests come (the screen itself is not redrawn).
function kavelEmitCurrentPublicState() { kavelUltimoEstadoPublicoEnviado = ''; kavelEnviarEstadoPublico(); }

function kavelFeedbackPuntajeClasico(side, amount) {
  var lado = kavelLadoDe(side);
  var score = kavelGetElement('pts-' + lado);
  if (!score) return;
  if (typeof score.animate === 'function') {
    try { score.animate([{ transform: 'scale(1)' }, { transform: 'scale(1.055)' }, { transform: 'scale(1)' }], { duration: 190 }); } catch (e) { /* ignored */ }
  }
  var float = document.createElement('div');
  float.className = amount < 0 ? 'texto-flotante texto-flotante-negativo' : 'texto-flotante';
  float.textContent = (amount > 0 ? '+' : '') + amount;
  var host = score.parentNode || document.body;
  host.appendChild(float);
  setTimeout(function () { if (float.parentNode) float.parentNode.removeChild(float); }, 1000);
}

// Page-side scoring, replaced by the adapter under the desktop backend.
function cambiarPuntosDirecto(side, amount, technique) {
  var lado = kavelLadoDe(side);
  var n = Number(amount) || 0;
  if (!n || ganadorDelCombate || fase !== 'pelea') return false;
  var c = combate[lado];
  c.puntos = Math.max(0, c.puntos + n);
  var tech = kavelTechniqueOfScore(n, technique);
  if (tech && c[tech] !== undefined) c[tech] = Math.max(0, c[tech] + (n > 0 ? 1 : -1));
  kavelFeedbackPuntajeClasico(lado, n);
  if (n > 0) kavelUltimoHit = { bando: lado, tipo: tech || 'peto', cantidad: n };
  actualizarPantallaCombate();
  if (typeof kavelLegacyCheckRoundEnd === 'function') kavelLegacyCheckRoundEnd();
  return true;
}

function cambiarFalta(side, delta) {
  var lado = kavelLadoDe(side);
  var other = lado === 'rojo' ? 'azul' : 'rojo';
  var d = Number(delta) || 0;
  if (!d || ganadorDelCombate) return false;
  var c = combate[lado];
  if (d > 0) {
    c.gamjeoms += 1;
    combate[other].puntos += 1;
    combate[other].gamjeomPoints += 1;
  } else if (c.gamjeoms > 0) {
    c.gamjeoms -= 1;
    combate[other].puntos = Math.max(0, combate[other].puntos - 1);
    combate[other].gamjeomPoints = Math.max(0, combate[other].gamjeomPoints - 1);
  }
  actualizarPantallaCombate();
  if (typeof kavelLegacyCheckRoundEnd === 'function') kavelLegacyCheckRoundEnd();
  return true;
}
