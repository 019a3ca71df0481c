// Binds the ± buttons, the typed time fields, the switches and the system and
// judge buttons of the setup page.
(function (global) {
  'use strict';
  var doc = global.document;

  var INPUT_TYPES = {
    'lbl-min': 'min', 'lbl-seg': 'seg', 'lbl-desc-min': 'desc-min', 'lbl-desc-seg': 'desc-seg',
    'lbl-med-min': 'med-min', 'lbl-med-seg': 'med-seg', 'lbl-gold-min': 'gold-min', 'lbl-gold-seg': 'gold-seg',
    'lbl-gj-max': 'gj', 'lbl-pg-pts': 'pg'
  };

  function install() {
    doc.addEventListener('click', function (event) {
      var target = event.target && event.target.closest ? event.target.closest('[data-hud-tipo]') : null;
      if (target) {
        event.preventDefault();
        global.cambiarValorHUD(target.getAttribute('data-hud-tipo'), Number(target.getAttribute('data-hud-cambio')) || 0);
        return;
      }
      var option = event.target && event.target.closest ? event.target.closest('[data-opcion]') : null;
      if (option) {
        var group = option.closest('#grupo-sistema') ? 'sistema' : option.closest('#grupo-jueces') ? 'jueces' : null;
        if (!group) return;
        event.preventDefault();
        global.seleccionarOpcionHUD(group, option.getAttribute('data-opcion'), option);
      }
    });
    Object.keys(INPUT_TYPES).forEach(function (id) {
      var input = doc.getElementById(id);
      if (!input) return;
      var check = function () { global.validarEntradaTeclado(INPUT_TYPES[id], input); };
      input.addEventListener('change', check);
      input.addEventListener('blur', check);
    });
    ['cfg-gj-act', 'cfg-pg-act', 'cfg-gj-last10-2pts'].forEach(function (id) {
      var sw = doc.getElementById(id);
      if (!sw) return;
      sw.addEventListener('change', function () {
        if (id === 'cfg-gj-last10-2pts') global.kavelSetupRefreshPassiveText();
        global.kavelSetupSyncConfigDesdeCampos(true);
      });
    });
    // A country chosen for a side goes to the configuration.
    global.addEventListener('kavel:country-changed', function (event) {
      var d = event.detail || {};
      if (d.category === 'paisRojo' || d.category === 'paisAzul') {
        global.CONFIG_HUD[d.category] = String(d.code || '').toLowerCase();
        global.kavelSaveConfig();
      }
    });
  }

  doc.addEventListener('DOMContentLoaded', install);
})(window);
