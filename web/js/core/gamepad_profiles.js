// Button layouts of known controllers, keyed by vendor-product hardware id.
(function (global) {
  'use strict';

  function mapping(buttons, axes) { return { buttons: buttons, axes: axes || [] }; }

  function defaultMapping() {
    return {
      rojo_punio: mapping([13], [{ axis: 1, dir: 1 }, { axis: 7, dir: 1 }]),
      rojo_peto: mapping([15], [{ axis: 0, dir: 1 }, { axis: 6, dir: 1 }]),
      rojo_casco: mapping([12], [{ axis: 1, dir: -1 }, { axis: 7, dir: -1 }]),
      rojo_petogiro: mapping([14], [{ axis: 0, dir: -1 }, { axis: 6, dir: -1 }]),
      rojo_cascogiro: mapping([4]),
      azul_punio: mapping([0]),
      azul_peto: mapping([2]),
      azul_casco: mapping([3]),
      azul_petogiro: mapping([1]),
      azul_cascogiro: mapping([5])
    };
  }

  function withChanges(changes) {
    var m = defaultMapping();
    Object.keys(changes).forEach(function (a) { m[a] = mapping(changes[a]); });
    return m;
  }

  var profiles = {
    '054c-0ce6': { name: 'PS5 DualSense', mapping: defaultMapping() },
    '054c-09cc': { name: 'PS4 DualShock 4', mapping: defaultMapping() },
    '045e-02ea': { name: 'Xbox Wireless Controller', mapping: defaultMapping() },
    '045e-02dd': { name: 'Xbox One Controller', mapping: defaultMapping() },
    '046d-c216': { name: 'Logitech F310', mapping: withChanges({ azul_punio: [1], azul_peto: [0], azul_petogiro: [2] }) }
  };

  // "054c-0ce6-Name" (Firefox) or "... Vendor: 054c Product: 0ce6)" (Chromium).
  function extractHardwareId(idText) {
    var id = String(idText || '');
    var lead = /^\s*([0-9a-f]{4})-([0-9a-f]{4})(?![0-9a-f])/i.exec(id);
    if (lead) return (lead[1] + '-' + lead[2]).toLowerCase();
    var v = /vendor:\s*([0-9a-f]{4})(?![0-9a-f])/i.exec(id);
    var p = /product:\s*([0-9a-f]{4})(?![0-9a-f])/i.exec(id);
    return v && p ? (v[1] + '-' + p[1]).toLowerCase() : null;
  }

  function getKnownProfile(padOrId) {
    var id = padOrId && typeof padOrId === 'object' ? padOrId.id : padOrId;
    var hw = extractHardwareId(id);
    return hw && profiles[hw] ? profiles[hw] : null;
  }

  // Stored stick calibrations (written by the controllers page).
  var CALIBRATION_KEY = KAVEL_STORAGE_KEYS.gamepadCalibrationV15;
  var calibrationCache = { text: null, data: {} };

  function calibrationKey(pad) {
    var hw = pad ? extractHardwareId(pad.id) : null;
    return hw || 'fallback_' + String((pad && pad.id) || '');
  }

  function storedCalibrations() {
    var text = null;
    try { text = global.localStorage.getItem(CALIBRATION_KEY); } catch (_) { text = null; }
    if (text !== calibrationCache.text) {
      var data = {};
      try { data = JSON.parse(text || '{}') || {}; } catch (_) { data = {}; }
      calibrationCache = { text: text, data: typeof data === 'object' ? data : {} };
    }
    return calibrationCache.data;
  }

  // Drift subtracted; inside the dead zone 0; outside it rescaled to reach 1.
  function calibratedValue(value, drift, deadzone) {
    var v = (Number(value) || 0) - (Number(drift) || 0);
    var dz = Math.max(0, Number(deadzone) || 0);
    if (Math.abs(v) <= dz) return 0;
    if (dz >= 1) return 0;
    var out = (v < 0 ? -1 : 1) * (Math.abs(v) - dz) / (1 - dz);
    return Math.max(-1, Math.min(1, out));
  }

  function calibratedAxis(pad, axis, value) {
    var c = storedCalibrations()[calibrationKey(pad)];
    if (!c || typeof c !== 'object') return Number(value) || 0;
    return calibratedValue(value, (c.drifts || {})[axis], (c.deadzones || {})[axis]);
  }

  global.KavelGamepadProfiles = Object.freeze({
    CALIBRATION_KEY: CALIBRATION_KEY,
    calibrationKey: calibrationKey,
    storedCalibrations: storedCalibrations,
    calibratedValue: calibratedValue,
    calibratedAxis: calibratedAxis,
    profiles: profiles,
    defaultMapping: defaultMapping,
    extractHardwareId: extractHardwareId,
    getKnownProfile: getKnownProfile
  });
})(window);
