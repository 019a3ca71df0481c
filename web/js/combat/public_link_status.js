// The LAN scoreboard's link to the PC: a line while it is not connected, and a screen of its
// own while the PC already serves every viewer it can (the hub closes the newcomer, and the
// page tries again on its own). Not drawn in this PC's own windows.
(function (global) {
  'use strict';
  var TEXTS = {
    offline: 'SIN CONEXIÓN CON LA PC · RECONECTANDO…',
    fullTitle: 'PANTALLAS COMPLETAS',
    fullBody: 'La PC ya atiende todas las pantallas que puede. Pruebe más tarde: esta pantalla vuelve a intentar sola.'
  };
  var SETTLE_MS = 1000;  // open this long without a close: connected
  var doc = global.document;
  var box = null, title = null, body = null, settle = null;

  function ensure() {
    if (box) return;
    box = doc.createElement('div');
    box.id = 'pub-enlace';
    box.setAttribute('role', 'status');
    box.setAttribute('aria-live', 'polite');
    title = doc.createElement('div');
    title.className = 'pub-enlace-titulo';
    body = doc.createElement('div');
    body.className = 'pub-enlace-texto';
    box.appendChild(title);
    box.appendChild(body);
    box.className = 'pub-enlace pub-hidden';
    doc.body.appendChild(box);
  }

  function draw(state) {
    ensure();
    box.className = 'pub-enlace ' + (state === 'full' ? 'pub-enlace-lleno' : state === 'offline' ? 'pub-enlace-linea' : 'pub-hidden');
    title.textContent = state === 'full' ? TEXTS.fullTitle : state === 'offline' ? TEXTS.offline : '';
    body.textContent = state === 'full' ? TEXTS.fullBody : '';
  }

  function onNetwork(event) {
    var d = (event && event.detail) || {};
    if (settle) { global.clearTimeout(settle); settle = null; }
    if (d.online) {
      settle = global.setTimeout(function () { settle = null; draw('online'); }, SETTLE_MS);
      return;
    }
    // A full screen stays until a connection holds.
    if (d.full || !box || box.className.indexOf('pub-enlace-lleno') < 0) draw(d.full ? 'full' : 'offline');
  }

  if (!/^https?:$/.test(String(global.location.protocol))) return;
  global.addEventListener('kavel:network', onNetwork);
  global.KAVEL_PUBLIC_LINK_TEXTS = TEXTS;
})(window);
