// Screen set-up when the document has loaded, and the reveal of the page.
(function (global) {
  'use strict';
  var doc = global.document;

  function setup() {
    if (typeof global.emitirTransmision === 'function') global.emitirTransmision({ comandoAccion: 'RESET_TV_NUEVO_COMBATE' });
    Array.prototype.forEach.call(doc.querySelectorAll('.round-win-glow'), function (n) { n.classList.remove('round-win-glow'); });
    kavelRenderCompetitorName('nombre-display-rojo', r.nombreRojo, 'HONG');
    kavelRenderCompetitorName('nombre-display-azul', r.nombreAzul, 'CHONG');
    kavelSetText('subtexto-display-rojo', r.clubRojo || 'CLUB');
    kavelSetText('subtexto-display-azul', r.clubAzul || 'CLUB');
    kavelSetText('categoria-display', r.categoria || 'DIVISIÓN OFICIAL WT');
    ['rojo', 'azul'].forEach(function (side) {
      var img = doc.getElementById('img-bandera-' + side);
      if (!img) return;
      var src = kavelBanderaPath(r[side === 'rojo' ? 'paisRojo' : 'paisAzul']);
      img.onerror = function () { img.style.visibility = 'hidden'; };
      if (src) img.src = src; else img.style.visibility = 'hidden';
    });
    var judges = Number(configPelea.mandosActivos) === 1 ? 1 : 2;
    ['rojo', 'azul'].forEach(function (side) {
      var j2 = doc.getElementById('j2-' + side + '-box');
      if (j2) j2.style.display = judges >= 2 ? '' : 'none';
    });
    tiempoRestante = Number(configPelea.tiempoRound) || 120;
    kavelRestanteMs = tiempoRestante * 1000;
    if (typeof global.kavelAplicarEstadosVisualesControles === 'function') {
      global.kavelAplicarEstadosVisualesControles({ running: false, phase: 'pelea', atStart: true });
    }
    actualizarPantallaCombate();
  }

  function reveal() {
    var root = doc.documentElement;
    global.requestAnimationFrame(function () {
      global.requestAnimationFrame(function () {
        root.classList.remove('kavel-ui-loading', 'kavel-v22-ux-booting');
        if (!global.KavelV15) {
          root.dataset.kavelUxReady = '1';
          global.dispatchEvent(new global.CustomEvent('kavel:ux-ready'));
        }
      });
    });
  }

  doc.addEventListener('DOMContentLoaded', function () {
    try { setup(); } catch (e) { console.warn('[KAVEL DORUN] Preparación de pantalla', e); }
  });
  global.addEventListener('load', reveal);
  global.setTimeout(function () { doc.documentElement.classList.remove('kavel-ui-loading'); }, 1200);
})(window);
