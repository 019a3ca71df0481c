// Page-side rounds, point gap, gam-jeom limit and superiority (simplified copy of
// the engine's rules), used only without the desktop backend.
function kavelLegacyDuracionPeriodo() {
  return (roundActual === 4 ? configPelea.tiempoGolden : configPelea.tiempoRound) * 1000;
}

function kavelLegacySuperioridad() {
  var a = combate.rojo;
  var b = combate.azul;
  var criteria = [
    ['Giros', function (c) { return c.petogiro + c.cascogiro; }],
    ['Cabeza', function (c) { return c.casco; }],
    ['Tronco', function (c) { return c.peto; }],
    ['Puño', function (c) { return c.punio; }],
    ['Gam-Jeom', function (c) { return -c.gamjeoms; }],
    ['Impactos PSS', function (c) { return Number(c.pssImpactos) || 0; }]
  ];
  for (var i = 0; i < criteria.length; i += 1) {
    var x = criteria[i][1](a);
    var y = criteria[i][1](b);
    if (x !== y) return { side: x > y ? 'rojo' : 'azul', reason: 'SUP – ' + criteria[i][0] };
  }
  return null;
}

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
  var trad = configPelea.sistema === 'tradicional';
  if (trad && roundActual < 3) {
    fase = 'descanso';
    kavelRestanteMs = configPelea.tiempoDescanso * 1000;
    tiempoRestante = configPelea.tiempoDescanso;
    kavelSetText('lbl-fase', 'DESCANSO');
    abrirModalFinal('ROUND ' + roundActual + ' TERMINADO', 'PREPARAR SIGUIENTE ROUND', 'Puntos Netos.', null);
    return;
  }
  var diff = combate.rojo.puntos - combate.azul.puntos;
  if (diff !== 0) { procesarFinRound(diff > 0 ? 'rojo' : 'azul', 'Puntos Netos.'); return; }
  if (trad && roundActual === 3) {
    roundActual = 4;
    kavelRestanteMs = configPelea.tiempoGolden * 1000;
    tiempoRestante = configPelea.tiempoGolden;
    kavelSetText('lbl-fase', 'PUNTO DE ORO');
    abrirModalFinal('PUNTO DE ORO', 'COMBATE EMPATADO', 'Se inicia round adicional de punto de oro.', null);
    actualizarPantallaCombate();
    return;
  }
  var sup = kavelLegacySuperioridad();
  if (sup) procesarFinRound(sup.side, sup.reason + '.');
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
  var needed = configPelea.sistema === 'tradicional' ? 1 : 2;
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
  if (configPelea.sistema !== 'tradicional') {
    ['rojo', 'azul'].forEach(function (s) { combate[s].puntos = 0; combate[s].gamjeoms = 0; });
  }
  fase = 'pelea';
  kavelRestanteMs = kavelLegacyDuracionPeriodo();
  tiempoRestante = Math.ceil(kavelRestanteMs / 1000);
  kavelSetText('lbl-fase', 'ROUND');
  var modal = kavelGetElement('modal-round');
  if (modal) modal.classList.remove('activo');
  actualizarPantallaCombate();
}
