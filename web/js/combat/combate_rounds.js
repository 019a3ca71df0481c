// Page-side rounds, point gap, gam-jeom limit and superiority (simplified copy of
// the engine's rules), used only without the desktop backend.
function kavelLegacyDuracionPeriodo() {
  return (roundActual === 4 ? configPelea.tiempoGolden : configPelea.tiempoRound) * 1000;
}

// The winner of a round ended on time and its short text, or null (the officials decide):
// the round's score, then the engine's superiority order on this round's counts (now minus
// the round's start; the technique counts weigh their points).
function kavelLegacyRoundWinner(a, b, aStart, bStart) {
  var diff = (Number(a.puntos) || 0) - (Number(b.puntos) || 0);
  if (diff !== 0) return { side: diff > 0 ? 'rojo' : 'azul', reason: 'Puntos Netos.' };
  // This round's counts of a side, under the names the superiority order reads.
  function round(c, start) {
    var out = {};
    KavelRoundCriterion.COUNTERS.forEach(function (k) {
      var own = k === 'pssImpacts' ? 'pssImpactos' : k;
      out[k] = Math.max(0, (Number(c[own]) || 0) - (Number((start || {})[own]) || 0));
    });
    return out;
  }
  var won = KavelRoundCriterion.superiority(round(a, aStart), round(b, bStart));
  var texts = { spinning: 'Giros', head: 'Cabeza', trunk: 'Tronco', punch: 'Puño', gamjeomPoints: 'Gam-Jeom', pss: 'Impactos PSS' };
  return won && { side: won[0], reason: 'SUP – ' + texts[won[1]] + '.' };
}

// The counts at the start of the running round, for the superiority order.
var kavelLegacyRoundStart = { rojo: {}, azul: {} };

// Impacts of the electronic protectors counted by the page (the desktop adapter replaces this).
function kavelRegistrarImpactoPSS(side, count) {
  var s = side === 'azul' ? combate.azul : side === 'rojo' ? combate.rojo : null;
  if (!s || fase !== 'pelea' || ganadorDelCombate) return null;
  s.pssImpactos = (Number(s.pssImpactos) || 0) + Math.max(1, Math.floor(Number(count) || 1));
  return s.pssImpactos;
}

function kavelLegacyPeriodEnd() {
  if (ganadorDelCombate) return;
  if (fase === 'descanso') { kavelLegacyNextRound(); return; }
  if (fase === 'kyeshi') { iniciarKyeShi(); return; }
  var trad = kavelIsTraditional(configPelea.sistema);
  if (trad && roundActual < 3) {
    fase = 'descanso';
    kavelRestanteMs = configPelea.tiempoDescanso * 1000;
    tiempoRestante = configPelea.tiempoDescanso;
    kavelSetText('lbl-fase', 'DESCANSO');
    abrirModalFinal('ROUND ' + roundActual + ' TERMINADO', 'PREPARAR SIGUIENTE ROUND', 'Puntos Netos.', null);
    return;
  }
  var diff = combate.rojo.puntos - combate.azul.puntos;
  if (diff === 0 && trad && roundActual === 3) {
    roundActual = 4;
    kavelLegacyRoundStart = { rojo: Object.assign({}, combate.rojo), azul: Object.assign({}, combate.azul) };
    kavelRestanteMs = configPelea.tiempoGolden * 1000;
    tiempoRestante = configPelea.tiempoGolden;
    kavelSetText('lbl-fase', 'PUNTO DE ORO');
    abrirModalFinal('PUNTO DE ORO', 'COMBATE EMPATADO', 'Se inicia round adicional de punto de oro.', null);
    actualizarPantallaCombate();
    return;
  }
  var won = kavelLegacyRoundWinner(combate.rojo, combate.azul, kavelLegacyRoundStart.rojo, kavelLegacyRoundStart.azul);
  if (won) procesarFinRound(won.side, won.reason);
  else abrirDecretoArbitralInmediato();
}

function kavelLegacyCheckRoundEnd() {
  if (ganadorDelCombate || fase !== 'pelea') return;
  var diff = combate.rojo.puntos - combate.azul.puntos;
  if (REGLAS_FIJAS.pointGapHabilitado && Math.abs(diff) >= Number(configPelea.pointGapPts)) {
    detenerCronometroFuerza();
    procesarFinRound(diff > 0 ? 'rojo' : 'azul', 'PTG – Point Gap.');
    return;
  }
  if (REGLAS_FIJAS.gamjeomLimiteHabilitado) {
    ['rojo', 'azul'].forEach(function (side) {
      if (!ganadorDelCombate && combate[side].gamjeoms >= Number(configPelea.gamjeomMax)) {
        detenerCronometroFuerza();
        procesarFinRound(side === 'rojo' ? 'azul' : 'rojo', 'PUN – Gam-Jeom del round.');
      }
    });
  }
}

function procesarFinRound(winner, reason) {
  var lado = kavelLadoDe(winner);
  detenerCronometroFuerza();
  combate[lado].roundsGanados += 1;
  var needed = kavelIsTraditional(configPelea.sistema) ? 1 : 2;
  var round = roundActual;
  if (combate[lado].roundsGanados >= needed || roundActual >= 3) {
    ganadorDelCombate = lado;
    actualizarPantallaCombate();
    abrirModalFinal('COMBATE FINALIZADO', 'GANADOR TOTAL: ' + kavelBandoTexto(lado), reason || 'Resultado final.', lado);
    return;
  }
  fase = 'descanso';
  kavelRestanteMs = configPelea.tiempoDescanso * 1000;
  tiempoRestante = configPelea.tiempoDescanso;
  kavelSetText('lbl-fase', 'DESCANSO');
  actualizarPantallaCombate();
  abrirModalFinal('ROUND ' + round + ' TERMINADO', 'GANADOR ROUND: ' + kavelBandoTexto(lado), reason || 'Puntos Netos.', lado);
}

function kavelLegacyNextRound() {
  detenerCronometroFuerza();
  roundActual = Math.min(4, roundActual + 1);
  if (!kavelIsTraditional(configPelea.sistema)) {
    ['rojo', 'azul'].forEach(function (s) { combate[s].puntos = 0; combate[s].gamjeoms = 0; });
  }
  kavelLegacyRoundStart = { rojo: Object.assign({}, combate.rojo), azul: Object.assign({}, combate.azul) };
  fase = 'pelea';
  kavelRestanteMs = kavelLegacyDuracionPeriodo();
  tiempoRestante = Math.ceil(kavelRestanteMs / 1000);
  kavelSetText('lbl-fase', 'ROUND');
  var modal = kavelGetElement('modal-round');
  if (modal) modal.classList.remove('activo');
  actualizarPantallaCombate();
}
