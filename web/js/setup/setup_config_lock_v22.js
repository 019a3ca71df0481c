// "Pin this configuration for the next fights": keeps profile, times, judges,
// gam-jeom and point gap (never the competitors).
(function (global) {
  'use strict';
  var doc = global.document;
  var ENABLED_KEY = KAVEL_STORAGE_KEYS.setupLockEnabledV220;
  var PINNED_KEY = KAVEL_STORAGE_KEYS.setupPinnedConfigV220;
  var pinTimer = null;

  function getText(key) { return global.KavelStorage.text('local', key); }
  function setText(key, v) { global.KavelStorage.setText('local', key, v); }
  function readJson(key) { return global.KavelStorage.json('local', key); }

  function isEnabled() { return getText(ENABLED_KEY) === '1'; }

  function currentRules() {
    global.kavelSetupSyncConfigDesdeCampos(false);
    var c = global.CONFIG_HUD;
    var select = doc.getElementById('cfg-rules-profile');
    return {
      v: 220, savedAt: Date.now(),
      rulesProfileId: (select && select.value) || c.rulesProfileId || 'WT_2026_BEST_OF_THREE',
      tiempoRound: c.tiempoRound, tiempoDescanso: c.tiempoDescanso, tiempoMedico: c.tiempoMedico,
      tiempoMedicoMax: c.tiempoMedicoMax, tiempoGolden: c.tiempoGolden, sistema: c.sistema,
      mandosActivos: Number(c.mandosActivos) === 1 ? 1 : 2, coincidenciasRequeridas: Number(c.mandosActivos) === 1 ? 1 : 2,
      gamjeomLimiteActivo: c.gamjeomLimiteActivo, gamjeomMax: c.gamjeomMax,
      pointGapActivo: c.pointGapActivo, pointGapPts: c.pointGapPts
    };
  }

  function savePinned() {
    var rules = currentRules();
    setText(PINNED_KEY, JSON.stringify(rules));
    global.dispatchEvent(new global.CustomEvent('kavel:custom-rules-updated', { detail: rules }));
    return rules;
  }

  function applyPinned() {
    var pinned = readJson(PINNED_KEY);
    if (!pinned || typeof pinned !== 'object') return null;
    var rules = Object.assign({}, pinned, {
      mandosActivos: Number(pinned.mandosActivos) === 1 ? 1 : 2,
      coincidenciasRequeridas: Number(pinned.mandosActivos) === 1 ? 1 : 2
    });
    if (typeof global.kavelSetupApplySettingsV26 === 'function') {
      global.kavelSetupApplySettingsV26(rules, 'llave');
    } else {
      global.kavelSetupApplyConfigFromRules(rules, true);
      global.dispatchEvent(new global.CustomEvent('kavel:custom-rules-updated', { detail: rules }));
    }
    if (typeof global.kavelSetupPersistV26 === 'function') global.kavelSetupPersistV26();
    return rules;
  }

  function schedulePin() {
    if (!isEnabled()) return;
    if (pinTimer) global.clearTimeout(pinTimer);
    pinTimer = global.setTimeout(function () { pinTimer = null; savePinned(); }, 70);
  }

  function render() {
    var card = doc.getElementById('card-reglamento');
    if (!card || doc.getElementById('kavel-setup-lock')) return;
    var box = doc.createElement('label');
    box.id = 'kavel-setup-lock';
    box.className = 'kavel-setup-lock';
    var input = doc.createElement('input');
    input.type = 'checkbox';
    input.id = 'kavel-setup-lock-switch';
    input.checked = isEnabled();
    var text = doc.createElement('span');
    text.className = 'kavel-setup-lock-text';
    var title = doc.createElement('strong');
    title.textContent = 'FIJAR CONFIGURACIÓN PARA PRÓXIMAS PELEAS';
    var note = doc.createElement('small');
    note.textContent = 'Conserva perfil, tiempos, jueces, Gam-jeom y Point Gap. No fija competidores.';
    var state = doc.createElement('em');
    state.className = 'kavel-setup-lock-state';
    text.appendChild(title); text.appendChild(note);
    box.appendChild(input); box.appendChild(text); box.appendChild(state);
    var refresh = function () {
      state.textContent = input.checked ? 'FIJADA' : 'SOLO ESTA PELEA';
      box.classList.toggle('enabled', input.checked);
    };
    input.addEventListener('change', function () {
      setText(ENABLED_KEY, input.checked ? '1' : '0');
      if (input.checked) savePinned();
      refresh();
    });
    refresh();
    var heading = card.querySelector('h2, .card-title');
    if (heading && heading.parentNode) heading.parentNode.insertBefore(box, heading.nextSibling);
    else card.insertBefore(box, card.firstChild);
  }

  function install() {
    global.setTimeout(function () {
      render();
      var returning = false;
      try { returning = new URLSearchParams(global.location.search).get('retorno') === 'combate'; } catch (e) { returning = false; }
      if (getText(KAVEL_STORAGE_KEYS.returnSetupV220)) returning = true;
      if (isEnabled() && !returning) applyPinned();
      var card = doc.getElementById('card-reglamento');
      if (card) {
        card.addEventListener('change', schedulePin);
        card.addEventListener('input', schedulePin);
        card.addEventListener('click', function (e) {
          if (e.target && e.target.closest && e.target.closest('button')) schedulePin();
        });
      }
    }, 260);
  }

  global.KavelSetupConfigLockV220 = {
    isEnabled: isEnabled,
    currentRules: currentRules,
    savePinned: savePinned,
    applyPinned: applyPinned
  };
  doc.addEventListener('DOMContentLoaded', install);
})(window);
