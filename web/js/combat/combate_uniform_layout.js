// The operator board is one fixed 1920 × 930 canvas scaled to its stage.
(function (global) {
  'use strict';
  var doc = global.document;
  var WIDTH = 1920;
  var HEIGHT = 930;
  var pending = false;

  function fit(stage) {
    var s = stage || doc.getElementById('kavel-canvas-stage');
    if (!s) return null;
    var w = s.clientWidth;
    var h = s.clientHeight;
    if (!w || !h) return null;
    // The notices that float under the top bar follow however many rows it wraps into.
    var bar = doc.querySelector('.kavel-topbar');
    var below = bar ? Math.round(bar.getBoundingClientRect().bottom) : 0;
    if (below > 0) doc.documentElement.style.setProperty('--kavel-topbar-bottom', below + 'px');
    var scale = Math.min(w / WIDTH, h / HEIGHT);
    s.style.setProperty('--kavel-canvas-scale', String(scale));
    s.setAttribute('data-fit', w / h > WIDTH / HEIGHT ? 'height' : 'width');
    return scale;
  }

  function kavelFitClassicCanvas() {
    if (pending) return;
    pending = true;
    global.requestAnimationFrame(function () { pending = false; fit(); });
  }

  function start() {
    kavelFitClassicCanvas();
    global.setTimeout(kavelFitClassicCanvas, 80);
    global.setTimeout(kavelFitClassicCanvas, 350);
    var stage = doc.getElementById('kavel-canvas-stage');
    if (stage && typeof global.ResizeObserver === 'function') new global.ResizeObserver(kavelFitClassicCanvas).observe(stage);
    global.addEventListener('resize', kavelFitClassicCanvas);
    doc.addEventListener('fullscreenchange', kavelFitClassicCanvas);
  }

  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start);
  else start();
  global.kavelFitClassicCanvas = kavelFitClassicCanvas;
  global.KavelCanvasLayout = { WIDTH: WIDTH, HEIGHT: HEIGHT, fit: fit };
})(window);
