// Phone pages: the hub's address on the page's own host, with the pairing key
// of the link's fragment (#k=…) passed on as ?k=…. Null when opened from a file.
// The key lives in the link alone (a reload keeps it), never in the page's storage.
(function (global) {
  'use strict';
  var OLD_KEY_STORE = global.KAVEL_STORAGE_KEYS.mobilePairingKey;  // where an earlier version kept it
  try { global.sessionStorage.removeItem(OLD_KEY_STORE); } catch (e) { /* storage blocked */ }

  function pairingKey() {
    var hash = String(global.location.hash || '').replace(/^#/, '');
    var key = '';
    hash.split('&').forEach(function (part) {
      var i = part.indexOf('=');
      if (i > 0 && part.slice(0, i) === 'k') key = part.slice(i + 1);
    });
    return key.replace(/[^A-Za-z0-9_-]/g, '');
  }

  function socketUrl() {
    var p = global.location.protocol;
    if (p !== 'http:' && p !== 'https:') return null;
    var key = pairingKey();
    return (p === 'https:' ? 'wss:' : 'ws:') + '//' + global.location.host + '/ws' + (key ? '?k=' + encodeURIComponent(key) : '');
  }

  // The hub closed the socket because it holds all the clients of its kind: try again later.
  // An application code ("try again later"): WebKit fails a close of 1013.
  var SERVER_FULL_CODE = 4013;
  function closedFull(ev) { return !!ev && ev.code === SERVER_FULL_CODE; }

  global.KavelMobileLink = { pairingKey: pairingKey, socketUrl: socketUrl, closedFull: closedFull };
})(window);
