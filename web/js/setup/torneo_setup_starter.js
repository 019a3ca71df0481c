// Fills the setup fields from the configuration and shows a bracket fight.
(function (global) {
  'use strict';
  global.document.addEventListener('DOMContentLoaded', function () {
    try {
      global.cargarConfiguracionGuardada();
      global.cargarDatosBracketSiExisten();
    } catch (e) {
      console.error('[KAVEL DORUN] No se pudo preparar el setup', e);
    }
  });
})(window);
