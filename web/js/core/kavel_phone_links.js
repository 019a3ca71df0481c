// The phone links the console shows, as the server info gives them (the pairing key in
// the fragment included), on the LAN address the operator chose; and their QR codes.
(function (global) {
  'use strict';
  var FIELDS = {
    'mando-mobile.html': 'mobileUrl',
    'pesaje-mobile.html': 'weighInUrl',
    'vista-publico.html': 'publicUrl',
    'evento-mobile.html': 'eventMobileUrl'
  };
  var LINK = /^(http:\/\/[^\/:?#]+)(:\d{1,5})?(\/[A-Za-z0-9._-]+)(#k=[A-Za-z0-9_-]+)?$/;
  var HOST = /^\d{1,3}(\.\d{1,3}){3}$/;

  // The page's link from the server info, its host replaced by host when given; null when
  // the info has no such link.
  function link(info, page, host) {
    var field = FIELDS[page];
    var given = info && field ? info[field] : null;
    var m = typeof given === 'string' ? LINK.exec(given.trim()) : null;
    if (!m) return null;
    if (host && !HOST.test(String(host))) return null;
    return (host ? 'http://' + host : m[1]) + (m[2] || '') + m[3] + (m[4] || '');
  }

  // Draws the link's QR into box; false (box emptied) when no code could be drawn.
  function drawQr(box, text, options) {
    var Q = global.KavelQR;
    try {
      if (!box || !text || !Q || typeof Q.renderSvg !== 'function') throw new Error('qr');
      Q.renderSvg(box, text, options);
      return true;
    } catch (e) {
      if (box) {
        while (box.firstChild) box.removeChild(box.firstChild);
        box.dataset.qrValue = '';
      }
      return false;
    }
  }

  global.KavelPhoneLinks = { link: link, drawQr: drawQr, pages: Object.keys(FIELDS) };
})(window);
