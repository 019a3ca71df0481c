// Scoreboard backdrop: the page's glows and grid painted once into an image of the window's
// size. Drawn in software, each score change repaints what lies under it, and an image costs
// a copy where the CSS gradients cost their whole computation again. The stylesheet keeps the
// same gradients for the moment before the image is ready and where no canvas exists.
(function (global) {
  'use strict';
  var doc = global.document;
  var BASE = '#05060a';
  var GRID = { color: 'rgba(255, 214, 0, .04)', step: 40 };
  // As in the stylesheet: an ellipse at the middle of the left and right edges, sized to the
  // farthest corner, from its colour to transparent at 55 %.
  var GLOWS = [
    { x: 0, rgb: '230, 20, 40', alpha: 0.35, stop: 0.55 },
    { x: 1, rgb: '0, 110, 255', alpha: 0.35, stop: 0.55 }
  ];
  var RESIZE_MS = 150;
  var url = null;
  var timer = null;

  function paint(ctx, w, h) {
    ctx.fillStyle = BASE;
    ctx.fillRect(0, 0, w, h);
    ctx.fillStyle = GRID.color;
    for (var x = 0; x < w; x += GRID.step) ctx.fillRect(x, 0, 1, h);
    for (var y = 0; y < h; y += GRID.step) ctx.fillRect(0, y, w, 1);
    // The last glow of the stylesheet lies lowest.
    for (var i = GLOWS.length - 1; i >= 0; i--) {
      var g = GLOWS[i];
      var rx = Math.SQRT2 * w;
      var ry = Math.SQRT2 * h / 2;
      ctx.save();
      ctx.translate(g.x * w, h / 2);
      ctx.scale(1, ry / rx);
      var grad = ctx.createRadialGradient(0, 0, 0, 0, 0, rx);
      grad.addColorStop(0, 'rgba(' + g.rgb + ', ' + g.alpha + ')');
      grad.addColorStop(g.stop, 'rgba(' + g.rgb + ', 0)');
      grad.addColorStop(1, 'rgba(' + g.rgb + ', 0)');
      ctx.fillStyle = grad;
      ctx.fillRect(-w - 1, -rx, 2 * w + 2, 2 * rx);
      ctx.restore();
    }
  }

  function render() {
    timer = null;
    var body = doc.body;
    var w = Math.round(global.innerWidth || 0);
    var h = Math.round(global.innerHeight || 0);
    if (!body || !w || !h || !global.URL || typeof global.URL.createObjectURL !== 'function') return false;
    var canvas = doc.createElement('canvas');
    var ctx = canvas.getContext && canvas.getContext('2d');
    if (!ctx || typeof canvas.toBlob !== 'function') return false;
    var dpr = global.devicePixelRatio || 1;
    canvas.width = Math.round(w * dpr);
    canvas.height = Math.round(h * dpr);
    ctx.scale(dpr, dpr);
    paint(ctx, w, h);
    canvas.toBlob(function (blob) {
      if (!blob) return;
      var next = global.URL.createObjectURL(blob);
      var style = body.style;
      style.backgroundColor = BASE;
      style.backgroundImage = 'url("' + next + '")';
      style.backgroundPosition = '0 0';
      style.backgroundSize = '100% 100%';
      style.backgroundRepeat = 'no-repeat';
      if (url) global.URL.revokeObjectURL(url);
      url = next;
    }, 'image/png');
    return true;
  }

  function later() {
    if (timer) global.clearTimeout(timer);
    timer = global.setTimeout(render, RESIZE_MS);
  }

  function start() {
    if (!doc.body || !doc.body.classList.contains('pagina-publico')) return;
    render();
    global.addEventListener('resize', later);
  }

  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start);
  else start();
  global.KavelPublicBackdrop = { paint: paint, render: render };
})(window);
