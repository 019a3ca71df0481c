// Offline weigh-in form, last: its own status line and no offline-form download.
(function (global) {
  'use strict';
  var doc = global.document;
  function ready() {
    var status = doc.getElementById('ws-status');
    if (status) status.textContent = 'MODO OFFLINE · SIN PC';
    var button = doc.getElementById('mw-offline-form');
    if (button) button.style.display = 'none';
  }
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', ready);
  else ready();
})(window);
