// Offline weigh-in form, before its other scripts: the older registry revision,
// the export schema of the offline form and dialogs of the browser itself.
(function (global) {
  'use strict';
  global.KAVEL_WT2026_REVISION = 'older';
  global.KAVEL_WEIGHIN_EXPORT_SCHEMA = 'kavel-dorun-mobile-weighin-v2';
  function say(message) { global.alert(String(message === null || message === undefined ? '' : message)); return Promise.resolve(true); }
  global.KavelDialog = {
    alert: say, error: say, success: say,
    confirm: function (message) { return Promise.resolve(global.confirm(String(message === null || message === undefined ? '' : message)) === true); }
  };
})(window);
