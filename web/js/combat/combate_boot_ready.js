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

  var BOOTING_MAX_MS = 7000;
  var LOADING_MAX_MS = 1200;
  var FONTS_MAX_MS = 650;
  var GUARD_DELAY_MS = 180;
  var revealed = false;

  // Shows the page: the loading class goes, its guard style 180 ms later.
  function reveal() {
    if (revealed) return;
    revealed = true;
    var root = doc.documentElement;
    root.classList.remove('kavel-ui-loading');
    global.setTimeout(function () {
      var guard = doc.getElementById('kavel-ui-loading-guard');
      if (guard && guard.parentNode) guard.parentNode.removeChild(guard);
    }, GUARD_DELAY_MS);
    if (!global.KavelV15) {
      root.classList.remove('kavel-v22-ux-booting');
      root.dataset.kavelUxReady = '1';
      global.dispatchEvent(new global.CustomEvent('kavel:ux-ready'));
    }
  }

  function fontsReady() {
    var fonts = doc.fonts && doc.fonts.ready;
    var wait = new Promise(function (resolve) { global.setTimeout(resolve, FONTS_MAX_MS); });
    return fonts && typeof fonts.then === 'function' ? Promise.race([fonts, wait]) : Promise.resolve();
  }

  function afterLoad() {
    fontsReady().then(function () {
      global.requestAnimationFrame(function () { global.requestAnimationFrame(reveal); });
    });
  }

  doc.addEventListener('DOMContentLoaded', function () {
    try { setup(); } catch (e) { console.warn('[KAVEL DORUN] Preparación de pantalla', e); }
  });
  if (doc.readyState === 'complete') afterLoad(); else global.addEventListener('load', afterLoad);
  global.setTimeout(reveal, LOADING_MAX_MS);
  global.setTimeout(function () { doc.documentElement.classList.remove('kavel-v22-ux-booting'); }, BOOTING_MAX_MS);
})(window);
