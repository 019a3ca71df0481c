// Setup page adapter for the desktop shell: removes legacy overlays and binds
// the action row (diagnostics, public display, start).
(function (global) {
  'use strict';
  var doc = global.document;
  var LEGACY_OVERLAYS = ['kavel-stats-widget', 'kavel-audio-panel'];

  function removeOverlays() {
    LEGACY_OVERLAYS.forEach(function (id) {
      var node = doc.getElementById(id);
      if (node && node.parentNode) node.parentNode.removeChild(node);
    });
  }

  function notify(message) {
    if (global.KavelDialog && typeof global.KavelDialog.alert === 'function') return global.KavelDialog.alert(message);
    if (typeof global.alert === 'function') global.alert(message);
    return Promise.resolve(true);
  }

  function rebind(button, handler) {
    if (!button) return null;
    var clone = button.cloneNode(true);
    clone.removeAttribute('onclick');
    button.parentNode.replaceChild(clone, button);
    clone.addEventListener('click', function (event) { event.preventDefault(); handler(clone); });
    return clone;
  }

  function bindActions() {
    var row = doc.querySelector('.setup-actions');
    if (!row) return;
    rebind(row.querySelector('[data-action="diagnostico"]'), function () {
      if (typeof global.kavelNavigate === 'function') global.kavelNavigate('diagnostico.html');
      else global.location.href = 'diagnostico.html';
    });
    rebind(row.querySelector('[data-action="tv"]'), function (button) {
      var label = button.textContent;
      button.textContent = '📺 ABRIENDO TV...';
      Promise.resolve().then(function () { return global.kavelOpenPublicDisplay(); }).catch(function (e) {
        console.error('[KAVEL DORUN] Pantalla pública', e);
        notify('No se pudo abrir la pantalla pública. KAVEL registró el error en la consola.');
      }).then(function () { button.textContent = label; });
    });
    rebind(row.querySelector('[data-action="iniciar"]'), function (button) {
      button.disabled = true;
      try {
        if (typeof global.kavelStartMatchSafe === 'function') global.kavelStartMatchSafe();
        else global.guardarYComenzar();
      } catch (e) {
        console.error('[KAVEL DORUN] Inicio del combate', e);
        notify('No se pudo iniciar el combate. Revisá la configuración e intentá nuevamente.');
        button.disabled = false;
      }
    });
  }

  doc.addEventListener('DOMContentLoaded', function () {
    removeOverlays();
    bindActions();
    if (typeof global.MutationObserver === 'function') {
      new global.MutationObserver(removeOverlays).observe(doc.documentElement, { childList: true, subtree: true });
    }
  });
})(window);
