// Calibration dialogs of the controllers page.
(function (global) {
  'use strict';

  var TEXTS = {
    noPads: 'No hay mandos conectados. Conectá un mando primero.',
    chooseTitle: 'CALIBRACIÓN DE MANDO',
    done: 'Calibración completada!',
    drift: function (n) { return 'Drift detectado: ' + n + ' ejes'; },
    deadzones: function (n) { return 'Deadzones aplicadas: ' + n; },
    saved: 'La calibración se guardó automáticamente.',
    none: "No hay calibraciones guardadas.\n\nCalib rá tus mandos primero usando el botón 'INICIAR CALIBRACIÓN'.",
    listTitle: 'CALIBRACIONES GUARDADAS:',
    applied: 'Las calibraciones se aplican automáticamente cuando conectás el mismo mando.'
  };

  function dialog(kind, text, opts) {
    var D = global.KavelDialog;
    if (D && typeof D[kind] === 'function') return D[kind](text, opts);
    return Promise.resolve(kind === 'prompt' ? null : true);
  }

  function calibrate(pad) {
    var C = global.KavelCalibration;
    return C.startCalibration(pad.index).then(function (r) {
      if (!r.ok) return dialog('error', r.error);
      return dialog('success', [TEXTS.done, '', TEXTS.drift(r.driftAxes), TEXTS.deadzones(r.deadzoneAxes), '', TEXTS.saved].join('\n'));
    });
  }

  global.kavelStartCalibrationUI = function () {
    var pads = typeof global.kavelCalibrationPads === 'function' ? global.kavelCalibrationPads() : [];
    if (!pads.length) return dialog('alert', TEXTS.noPads);
    if (pads.length === 1) return calibrate(pads[0]);
    var lines = pads.map(function (p, i) { return (i + 1) + '. ' + String(p.id || ''); }).join('\n');
    return dialog('prompt', lines, { title: TEXTS.chooseTitle, placeholder: '1-' + pads.length }).then(function (answer) {
      var k = parseInt(answer, 10);
      if (!(k >= 1 && k <= pads.length)) return null;
      return calibrate(pads[k - 1]);
    });
  };

  global.kavelShowCalibrationInfo = function () {
    var info = global.KavelCalibration ? global.KavelCalibration.getCalibrationInfo() : [];
    if (!info.length) return dialog('alert', TEXTS.none);
    var blocks = info.map(function (c) {
      var when = new Date(c.timestamp);
      return [c.gamepadId || c.key, isNaN(when.getTime()) ? '' : when.toLocaleString('es'),
        'Deadzones: ' + Object.keys(c.deadzones).length + ' · Drift: ' + Object.keys(c.drifts).length].join('\n');
    });
    return dialog('alert', [TEXTS.listTitle, ''].concat(blocks.join('\n\n'), '', TEXTS.applied).join('\n'));
  };

  global.KavelCalibrationUI = { TEXTS: TEXTS };
})(window);
