// The progress line of a long job (a status element of the page): hidden until the job has
// run DELAY_MS, then the job's current step, with the share of pieces the bridge has sent or
// taken. One job at a time; a new start ends the one before.
(function (global) {
  'use strict';
  var DELAY_MS = 1000;
  var job = { target: null, text: '', timer: null, shown: false, steps: null };

  function node() {
    var t = job.target;
    return typeof t === 'string' ? global.document.getElementById(t) : t;
  }
  function draw() {
    var n = node();
    if (!n || !job.shown) return;
    n.hidden = false;
    n.textContent = job.text;
  }
  function step(text, share) {
    job.text = String(text).replace('{p}', String(Math.floor((share || 0) * 100)));
    draw();
  }
  // target: the element or its id; steps: {first: text, 'cmd:part': text, 'cmd:part:fin': the
  // text once every piece is through}. A text's {p} is the percentage.
  function start(target, steps) {
    end();
    job.target = target;
    job.steps = steps || {};
    step(job.steps.first || '', 0);
    job.timer = global.setTimeout(function () { job.timer = null; job.shown = true; draw(); }, DELAY_MS);
  }
  function end() {
    if (job.timer) global.clearTimeout(job.timer);
    var n = node();
    if (n) { n.hidden = true; n.textContent = ''; }
    job.target = null;
    job.timer = null;
    job.shown = false;
    job.steps = null;
  }

  // The bridge tells each piece of a long call or answer.
  function onCallProgress(event) {
    var d = event && event.detail;
    var key = d && job.steps ? d.cmd + ':' + d.part : '';
    // Every piece out: the step after it, when there is one.
    if (key && d.done === d.total && job.steps[key + ':fin']) key += ':fin';
    var text = key && job.steps[key];
    if (text && d.total) step(text, d.done / d.total);
  }
  global.addEventListener('kavel:call-progress', onCallProgress);

  global.KavelProgressLine = { start: start, step: step, end: end, DELAY_MS: DELAY_MS };
})(window);
