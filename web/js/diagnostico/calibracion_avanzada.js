// Stick calibration: samples every axis of one pad for two seconds, then
// stores its drift and dead zones under the pad's calibration key.
(function (global) {
  'use strict';

  var Profiles = global.KavelGamepadProfiles;
  var TEXTS = { notFound: 'Mando no encontrado', noSamples: 'No hay datos de muestra' };
  var LIMITS = { sampleMs: 2000, stopMs: 2100, driftLimit: 0.05, driftMargin: 0.05, driftMinDeadzone: 0.15, noiseLimit: 0.08, noiseMargin: 0.05 };
  var KEY = Profiles ? Profiles.CALIBRATION_KEY : KAVEL_STORAGE_KEYS.gamepadCalibrationV15;

  function connected(list) {
    return [].slice.call(list || []).filter(function (p) { return p && p.connected !== false; });
  }

  // The registry's pads, else the bridge's, else the browser's.
  function calibrationPads() {
    var C = global.KavelGamepadCompat;
    var N = global.KavelNative;
    var pads = C ? C.listConnected() : [];
    if (!pads.length && N && N.available && typeof N.getGamepadsCompat === 'function') pads = connected(N.getGamepadsCompat());
    if (!pads.length && global.navigator && typeof global.navigator.getGamepads === 'function') pads = connected(global.navigator.getGamepads());
    return pads;
  }

  function rawPad(index) {
    var C = global.KavelGamepadCompat;
    var all = C ? C.getRawConnected() : [];
    if (!all.length && global.navigator && typeof global.navigator.getGamepads === 'function') all = connected(global.navigator.getGamepads());
    var N = global.KavelNative;
    if (!all.length && N && N.available && typeof N.getGamepadsCompat === 'function') all = connected(N.getGamepadsCompat());
    return all.filter(function (p) { return p.index === index; })[0] || null;
  }

  function readAll() {
    try { return JSON.parse(global.localStorage.getItem(KEY) || '{}') || {}; } catch (_) { return {}; }
  }

  var sessions = {};

  // Per axis: a mean beyond ±0.05 is drift; otherwise a spread above 0.08
  // needs a dead zone.
  function analyse(samples) {
    var drifts = {};
    var deadzones = {};
    Object.keys(samples).forEach(function (axis) {
      var list = samples[axis];
      if (!list.length) return;
      var mean = list.reduce(function (a, b) { return a + b; }, 0) / list.length;
      var dev = list.reduce(function (m, v) { return Math.max(m, Math.abs(v - mean)); }, 0);
      if (Math.abs(mean) > LIMITS.driftLimit) {
        drifts[axis] = mean;
        deadzones[axis] = Math.max(Math.abs(mean) + LIMITS.driftMargin, LIMITS.driftMinDeadzone);
      } else if (dev > LIMITS.noiseLimit) {
        deadzones[axis] = dev + LIMITS.noiseMargin;
      }
    });
    return { drifts: drifts, deadzones: deadzones };
  }

  function calibrationLoop() {
    var now = global.performance.now();
    Object.keys(sessions).forEach(function (k) {
      var s = sessions[k];
      if (s.done || now - s.startedAt > LIMITS.sampleMs) return;
      var pad = rawPad(s.index);
      if (!pad) { s.vanished = true; return; }
      s.pad = pad;
      (pad.axes || []).forEach(function (v, axis) {
        (s.samples[axis] = s.samples[axis] || []).push(Number(v) || 0);
      });
      s.count += 1;
    });
  }

  function stopCalibration(index) {
    var s = sessions[index];
    if (!s) return { ok: false, error: TEXTS.notFound };
    delete sessions[index];
    s.done = true;
    if (s.vanished || !s.pad) return { ok: false, error: s.vanished ? TEXTS.notFound : TEXTS.noSamples };
    if (!s.count) return { ok: false, error: TEXTS.noSamples };
    var r = analyse(s.samples);
    var record = { deadzones: r.deadzones, drifts: r.drifts, timestamp: new Date().toISOString(), gamepadId: String(s.pad.id || '') };
    var all = readAll();
    all[Profiles ? Profiles.calibrationKey(s.pad) : 'fallback_' + record.gamepadId] = record;
    try { global.localStorage.setItem(KEY, JSON.stringify(all)); } catch (_) { /* storage blocked */ }
    return { ok: true, key: Profiles ? Profiles.calibrationKey(s.pad) : null, driftAxes: Object.keys(r.drifts).length, deadzoneAxes: Object.keys(r.deadzones).length, record: record };
  }

  // Resolves with the result of stopCalibration once sampling is over.
  function startCalibration(index) {
    var pad = rawPad(index);
    if (!pad) return Promise.resolve({ ok: false, error: TEXTS.notFound });
    sessions[index] = { index: index, startedAt: global.performance.now(), samples: {}, count: 0, pad: null, vanished: false, done: false };
    calibrationLoop();
    return new Promise(function (resolve) {
      global.setTimeout(function () { resolve(stopCalibration(index)); }, LIMITS.stopMs);
    });
  }

  function getCalibrationInfo() {
    var all = readAll();
    return Object.keys(all).map(function (key) {
      var c = all[key] || {};
      return { key: key, gamepadId: c.gamepadId || '', deadzones: c.deadzones || {}, drifts: c.drifts || {}, timestamp: c.timestamp || '' };
    });
  }

  global.kavelCalibrationPads = calibrationPads;
  global.KavelCalibration = {
    TEXTS: TEXTS,
    LIMITS: LIMITS,
    analyse: analyse,
    startCalibration: startCalibration,
    stopCalibration: stopCalibration,
    getCalibrationInfo: getCalibrationInfo,
    calibrationLoop: calibrationLoop,
    calibratedValue: Profiles ? Profiles.calibratedValue : null
  };
})(window);
