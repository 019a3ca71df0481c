// Page-side clock, used only without the desktop backend: a one-second interval
// measured against a monotonic deadline.
var kavelLegacyDeadline = 0;

function kavelAhoraMs() { return (window.performance && performance.now) ? performance.now() : Date.now(); }

function kavelLegacyTick() {
  var left = Math.max(0, kavelLegacyDeadline - kavelAhoraMs());
  kavelRestanteMs = left;
  tiempoRestante = Math.ceil(left / 1000);
  if (left <= 0) {
    detenerCronometroFuerza();
    if (typeof kavelLegacyPeriodEnd === 'function') kavelLegacyPeriodEnd();
  }
  actualizarPantallaCombate();
}

function kavelLegacyStart() {
  kavelLegacyDeadline = kavelAhoraMs() + kavelRestanteMs;
  corriendo = true;
  if (intervalo) clearInterval(intervalo);
  intervalo = setInterval(kavelLegacyTick, 100);
}

function detenerCronometroFuerza() {
  if (intervalo) { clearInterval(intervalo); intervalo = null; }
  if (corriendo) kavelRestanteMs = Math.max(0, kavelLegacyDeadline - kavelAhoraMs());
  corriendo = false;
}

function controlarTiempo() {
  if (ganadorDelCombate) return false;
  if (corriendo) { detenerCronometroFuerza(); }
  else {
    if (fase === 'pelea' && kavelRestanteMs >= (roundActual === 4 ? configPelea.tiempoGolden : configPelea.tiempoRound) * 1000 - 250) {
      if (typeof dispararSonido === 'function') dispararSonido('chicharra');
    }
    if (kavelRestanteMs <= 0) return false;
    kavelLegacyStart();
  }
  actualizarPantallaCombate();
  if (typeof kavelAplicarEstadosVisualesControles === 'function') kavelAplicarEstadosVisualesControles({ running: corriendo, phase: fase, atStart: false, winner: ganadorDelCombate || null });
  return corriendo;
}

function kavelKeyboardToggleTimer() { return Promise.resolve(controlarTiempo()); }
function kavelKeyboardStartTimer() { return Promise.resolve(corriendo ? true : controlarTiempo()); }

function modificarTiempo(seconds) {
  var delta = Math.round((Number(seconds) || 0) * 1000);
  if (corriendo) kavelLegacyDeadline += delta;
  kavelRestanteMs = Math.max(0, kavelRestanteMs + delta);
  tiempoRestante = Math.ceil(kavelRestanteMs / 1000);
  actualizarPantallaCombate();
  return true;
}

function iniciarKyeShi() {
  if (fase === 'kyeshi') {
    detenerCronometroFuerza();
    fase = 'pelea';
    kavelRestanteMs = tiempoPeleaGuardado * 1000;
  } else if (fase === 'pelea') {
    detenerCronometroFuerza();
    tiempoPeleaGuardado = Math.ceil(kavelRestanteMs / 1000);
    fase = 'kyeshi';
    kavelRestanteMs = configPelea.tiempoMedico * 1000;
    kavelLegacyStart();
  }
  tiempoRestante = Math.ceil(kavelRestanteMs / 1000);
  kavelSetText('lbl-fase', fase === 'kyeshi' ? 'TIEMPO MÉDICO' : 'ROUND');
  actualizarPantallaCombate();
}

function kavelFinalizarDescansoAnticipado() {
  if (fase !== 'descanso' || ganadorDelCombate) return Promise.resolve(false);
  if (typeof kavelLegacyNextRound === 'function') kavelLegacyNextRound();
  return Promise.resolve(true);
}
