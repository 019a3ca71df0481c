// Shows the setup page once its layers have run, when no UX layer does it.
(function (global) {
  'use strict';
  function ready() {
    if (global.KavelV15) return;
    global.document.documentElement.dataset.kavelUxReady = '1';
    global.dispatchEvent(new global.CustomEvent('kavel:ux-ready'));
  }
  global.setTimeout(ready, 300);
})(window);
