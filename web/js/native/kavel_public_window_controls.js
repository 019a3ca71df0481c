// Window controls of the public display: Escape closes it, F11 toggles full
// screen once per press, and a hidden exit button shows near the top right.
(function (global) {
  'use strict';
  var path = String(global.location.pathname || '').toLowerCase();
  if (path.indexOf('vista-publico') < 0) return;
  var doc = global.document;
  var TEXTS = {
    exit: '✕ CERRAR TV', exitLabel: 'Cerrar pantalla pública',
    closeFailed: '[KAVEL TV] No se pudo cerrar por IPC', fullscreenFailed: '[KAVEL TV] No se pudo alternar fullscreen'
  };
  function native() { var n = global.KavelNative; return n && n.available ? n : null; }

  function close() {
    var n = native();
    if (n) {
      return Promise.resolve().then(function () { return n.closeCurrentWindow(); })
        .catch(function (err) { console.warn(TEXTS.closeFailed, err); });
    }
    try { global.close(); } catch (e) { /* ignored */ }
    return Promise.resolve();
  }

  function toggleFullscreen() {
    var n = native();
    if (n) {
      return Promise.resolve().then(function () { return n.invoke('kavel_toggle_fullscreen', {}); })
        .catch(function (err) { console.warn(TEXTS.fullscreenFailed, err); });
    }
    var el = doc.documentElement;
    try {
      if (doc.fullscreenElement) return Promise.resolve(doc.exitFullscreen && doc.exitFullscreen());
      return Promise.resolve(el.requestFullscreen && el.requestFullscreen()).catch(function (err) { console.warn(TEXTS.fullscreenFailed, err); });
    } catch (err) {
      console.warn(TEXTS.fullscreenFailed, err);
      return Promise.resolve();
    }
  }

  global.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape' && ev.key !== 'F11') return;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    if (ev.repeat) return;
    if (ev.key === 'Escape') close(); else toggleFullscreen();
  }, true);

  function addExitButton() {
    if (doc.getElementById('kavel-public-exit-control')) return;
    var btn = doc.createElement('button');
    btn.type = 'button';
    btn.id = 'kavel-public-exit-control';
    btn.className = 'kavel-public-exit';
    btn.textContent = TEXTS.exit;
    btn.setAttribute('aria-label', TEXTS.exitLabel);
    btn.addEventListener('click', function (ev) { ev.preventDefault(); close(); });
    doc.body.appendChild(btn);
    var hideTimer = null;
    doc.addEventListener('mousemove', function (ev) {
      var w = global.innerWidth || doc.documentElement.clientWidth || 0;
      if (ev.clientY > 110 || w - ev.clientX > 260) return;
      btn.classList.add('visible');
      if (hideTimer) global.clearTimeout(hideTimer);
      hideTimer = global.setTimeout(function () { btn.classList.remove('visible'); hideTimer = null; }, 2400);
    });
  }
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', addExitButton);
  else addExitButton();

  global.KavelPublicDisplay = { close: close, toggleFullscreen: toggleFullscreen };
})(window);
