// Saved settings of each fight (version 26): restored when the page opens,
// saved after every change (typing: when it pauses) and merged into the record at the start.
// A key is rewritten only when its settings changed: each write stays in the web view's
// storage log.
(function (global) {
  'use strict';
  var doc = global.document;
  var PREFIX = KAVEL_STORAGE_KEYS.setupDraftV26;
  var TEMPLATE_KEY = KAVEL_STORAGE_KEYS.customRulesTemplateV29;
  var PROFILE_CHOICE_KEY = KAVEL_STORAGE_KEYS.rulesProfileChoiceV29;
  var CUSTOM_TEXT = 'PERSONALIZADO · configuración exacta guardada para este combate';
  var TRACKED = ['cfg-nombre-rojo', 'cfg-nombre-azul', 'cfg-subtexto-rojo', 'cfg-subtexto-azul', 'cfg-cinturon-combate',
    'cfg-categoria-combate', 'lbl-min', 'lbl-seg', 'lbl-desc-min', 'lbl-desc-seg', 'lbl-med-min', 'lbl-med-seg',
    'lbl-gold-min', 'lbl-gold-seg', 'lbl-gj-max', 'lbl-pg-pts', 'cfg-gj-act', 'cfg-pg-act', 'cfg-gj-last10-2pts', 'cfg-rules-profile'];
  // Used when the rules data has not loaded.
  var FALLBACK_RULESETS = {
    WT_2026_BEST_OF_THREE: { sistema: 'best3', roundSeconds: 120, restSeconds: 60, medicalSeconds: 60, goldenSeconds: 60,
      pointGap: 15, pointGapActive: true, gamjeomLimit: 5, gamjeomLimitActive: true, passiveLast10DoublePoint: true },
    WT_2026_TRADITIONAL: { sistema: 'tradicional', roundSeconds: 120, restSeconds: 60, medicalSeconds: 60, goldenSeconds: 60,
      pointGap: 20, pointGapActive: true, gamjeomLimit: 10, gamjeomLimitActive: true, passiveLast10DoublePoint: true }
  };

  var TEXT_FIELDS = ['cfg-nombre-rojo', 'cfg-nombre-azul', 'cfg-subtexto-rojo', 'cfg-subtexto-azul'];
  var SAVE_MS = { change: 40, typing: 700 };

  var restoring = false;
  var saveTimer = null;

  function el(id) { return doc.getElementById(id); }
  function value(id) { var n = el(id); return n ? String(n.value == null ? '' : n.value).trim() : ''; }
  function checked(id, fallback) { var n = el(id); return n ? !!n.checked : fallback; }
  function readJson(key) { return global.KavelStorage.json('local', key); }
  function writeJson(key, v) { return global.KavelStorage.setJson('local', key, v); }
  function setText(key, v) { global.KavelStorage.setText('local', key, v); }
  function getText(key) { return global.KavelStorage.text('local', key); }
  // The same settings but for the time they were saved.
  function sameSettings(a, b) {
    if (!a || typeof a !== 'object' || !b || typeof b !== 'object') return false;
    return Object.keys(a).concat(Object.keys(b)).every(function (k) {
      return k === 'savedAt' || JSON.stringify(a[k]) === JSON.stringify(b[k]);
    });
  }
  function writeChanged(key, v) { return sameSettings(readJson(key), v) || writeJson(key, v); }
  function enc(v) { return v === undefined || v === null ? '' : encodeURIComponent(String(v)); }

  function mode() { return global.KAVEL_SETUP_MODE === 'llave' ? 'llave' : 'libre'; }
  function currentRecord() { return (global.KavelMatchHandoff && global.KavelMatchHandoff.read()) || {}; }

  // Storage key of this fight's saved settings.
  function draftKey(record, fightMode) {
    if ((fightMode || mode()) === 'libre') return PREFIX + ':libre';
    var r = record || {};
    return [PREFIX, r.tournamentId || 'torneo', r.keyLlave || 'llave', r.matchId || 'match',
      enc(r.idRojo), enc(r.idAzul), enc(r.bracketLaunchToken), enc(r.tatamiAssignmentId), enc(r.tatamiId)].join(':');
  }

  function ruleset(id) {
    var sets = global.KAVEL_RULESETS;
    return (sets && sets[id]) || FALLBACK_RULESETS[id] || null;
  }

  // True when the snapshot's rules differ from its profile's ruleset.
  function differsFromProfile(s) {
    if (s.rulesProfileId === 'CUSTOM') return true;
    var rs = ruleset(s.rulesProfileId);
    if (!rs) return false;
    return s.tiempoRound !== rs.roundSeconds || s.tiempoDescanso !== rs.restSeconds || s.tiempoMedico !== rs.medicalSeconds ||
      s.tiempoGolden !== rs.goldenSeconds || s.gamjeomMax !== rs.gamjeomLimit || s.pointGapPts !== rs.pointGap ||
      s.gamjeomLimiteActivo !== (rs.gamjeomLimitActive !== false) || s.pointGapActivo !== (rs.pointGapActive !== false) ||
      s.passiveLast10DoublePoint !== (rs.passiveLast10DoublePoint !== false);
  }

  function snapshot() {
    var c = global.CONFIG_HUD || {};
    var record = currentRecord();
    var judges = Number(c.mandosActivos) === 1 ? 1 : 2;
    var profileSelect = el('cfg-rules-profile');
    var profile = (profileSelect && profileSelect.value) || c.rulesProfileId || (kavelIsTraditional(c.sistema) ? 'WT_2026_TRADITIONAL' : 'WT_2026_BEST_OF_THREE');
    var s = {
      v: 26,
      savedAt: Date.now(),
      mode: mode(),
      matchIdentity: record.matchId || record.keyLlave || null,
      nombreRojo: value('cfg-nombre-rojo'), clubRojo: value('cfg-subtexto-rojo'),
      nombreAzul: value('cfg-nombre-azul'), clubAzul: value('cfg-subtexto-azul'),
      cinturonManual: value('cfg-cinturon-combate'), categoriaManual: value('cfg-categoria-combate'),
      tiempoRound: global.kavelSetupReadTimeSeconds('round'),
      tiempoDescanso: global.kavelSetupReadTimeSeconds('descanso'),
      tiempoMedico: global.kavelSetupReadTimeSeconds('medico'),
      tiempoMedicoMax: Number(c.tiempoMedicoMax) || 120,
      tiempoGolden: global.kavelSetupReadTimeSeconds('golden'),
      sistema: kavelNormalizeSistema(c.sistema),
      rulesProfileId: profile,
      mandosActivos: judges, coincidenciasRequeridas: judges,
      gamjeomLimiteActivo: checked('cfg-gj-act', c.gamjeomLimiteActivo !== false),
      gamjeomMax: global.kavelSetupClampCount('gj', value('lbl-gj-max'), 5),
      pointGapActivo: checked('cfg-pg-act', c.pointGapActivo === true),
      pointGapPts: global.kavelSetupClampCount('pg', value('lbl-pg-pts'), 15),
      passiveLast10DoublePoint: checked('cfg-gj-last10-2pts', c.passiveLast10DoublePoint !== false),
      paisRojo: String(c.paisRojo || 'ar').toLowerCase(),
      paisAzul: String(c.paisAzul || 'br').toLowerCase()
    };
    if (differsFromProfile(s)) s.rulesProfileId = 'CUSTOM';
    return s;
  }

  function showCustom() {
    var line = el('wt-profile-state');
    if (line) line.textContent = CUSTOM_TEXT;
    var select = el('cfg-rules-profile');
    if (select) select.value = 'CUSTOM';
  }

  // Saves the settings now and returns them. `startWritesLast`: the start writes the whole
  // record as the last free fight right after, so it is not written here as well.
  function kavelSetupPersistV26(startWritesLast) {
    if (saveTimer) { global.clearTimeout(saveTimer); saveTimer = null; }
    var s = snapshot();
    var c = global.CONFIG_HUD;
    var fightMode = mode();
    if (s.rulesProfileId === 'CUSTOM') showCustom();
    ['tiempoRound', 'tiempoDescanso', 'tiempoMedico', 'tiempoMedicoMax', 'tiempoGolden', 'sistema', 'rulesProfileId', 'mandosActivos',
      'coincidenciasRequeridas', 'gamjeomLimiteActivo', 'gamjeomMax', 'pointGapActivo', 'pointGapPts', 'passiveLast10DoublePoint']
      .forEach(function (k) { c[k] = s[k]; });
    if (fightMode === 'libre') { c.paisRojo = s.paisRojo; c.paisAzul = s.paisAzul; }
    setText(KAVEL_STORAGE_KEYS.requiredJudgesFix24, String(s.mandosActivos));
    writeChanged(draftKey(currentRecord(), fightMode), s);
    if (fightMode === 'libre' && startWritesLast !== true) {
      var last = readJson(KAVEL_STORAGE_KEYS.lastFreeSetup);
      writeChanged(KAVEL_STORAGE_KEYS.lastFreeSetup, Object.assign({}, last && typeof last === 'object' ? last : {}, s));
    }
    setText(PROFILE_CHOICE_KEY, s.rulesProfileId);
    if (s.rulesProfileId === 'CUSTOM') {
      writeChanged(TEMPLATE_KEY, {
        v: 29, savedAt: s.savedAt, rulesProfileId: 'CUSTOM',
        tiempoRound: s.tiempoRound, tiempoDescanso: s.tiempoDescanso, tiempoMedico: s.tiempoMedico,
        tiempoMedicoMax: s.tiempoMedicoMax, tiempoGolden: s.tiempoGolden, sistema: s.sistema,
        mandosActivos: s.mandosActivos, coincidenciasRequeridas: s.coincidenciasRequeridas,
        gamjeomLimiteActivo: s.gamjeomLimiteActivo, gamjeomMax: s.gamjeomMax,
        pointGapActivo: s.pointGapActivo, pointGapPts: s.pointGapPts, passiveLast10DoublePoint: s.passiveLast10DoublePoint
      });
    }
    global.kavelSaveConfig();
    return s;
  }

  function setValue(id, v) { var n = el(id); if (n && v !== undefined && v !== null) n.value = String(v); }
  function setChecked(id, v) { var n = el(id); if (n && typeof v === 'boolean') n.checked = v; }

  // Applies saved settings to the fields and the configuration.
  function applySettings(s, fightMode) {
    var c = global.CONFIG_HUD;
    restoring = true;
    try {
      if (typeof s.tiempoRound === 'number') global.kavelSetupWriteTimeSeconds('round', s.tiempoRound);
      if (typeof s.tiempoDescanso === 'number') global.kavelSetupWriteTimeSeconds('descanso', s.tiempoDescanso);
      if (typeof s.tiempoMedico === 'number') global.kavelSetupWriteTimeSeconds('medico', s.tiempoMedico);
      if (typeof s.tiempoGolden === 'number') global.kavelSetupWriteTimeSeconds('golden', s.tiempoGolden);
      if (s.gamjeomMax !== undefined) setValue('lbl-gj-max', global.kavelSetupClampCount('gj', s.gamjeomMax, 5));
      if (s.pointGapPts !== undefined) setValue('lbl-pg-pts', global.kavelSetupClampCount('pg', s.pointGapPts, 15));
      setChecked('cfg-gj-act', s.gamjeomLimiteActivo);
      setChecked('cfg-pg-act', s.pointGapActivo);
      setChecked('cfg-gj-last10-2pts', s.passiveLast10DoublePoint);
      global.kavelSetupRefreshPassiveText();
      if (s.sistema) c.sistema = kavelNormalizeSistema(s.sistema);
      global.kavelSetupSetActiveOption('grupo-sistema', c.sistema);
      var judges = Number(s.mandosActivos) === 1 ? 1 : 2;
      c.mandosActivos = judges; c.coincidenciasRequeridas = judges;
      global.kavelSetupSetActiveOption('grupo-jueces', judges === 2 ? '2_2' : '1_1');
      setText(KAVEL_STORAGE_KEYS.requiredJudgesFix24, String(judges));
      if (s.rulesProfileId) {
        c.rulesProfileId = s.rulesProfileId;
        var select = el('cfg-rules-profile');
        if (select) select.value = s.rulesProfileId;
        if (s.rulesProfileId === 'CUSTOM') showCustom();
      }
      if (fightMode === 'libre') {
        if (s.nombreRojo) setValue('cfg-nombre-rojo', s.nombreRojo);
        if (s.nombreAzul) setValue('cfg-nombre-azul', s.nombreAzul);
        if (s.clubRojo) setValue('cfg-subtexto-rojo', s.clubRojo);
        if (s.clubAzul) setValue('cfg-subtexto-azul', s.clubAzul);
        if (s.paisRojo) c.paisRojo = s.paisRojo;
        if (s.paisAzul) c.paisAzul = s.paisAzul;
        if (typeof global.kavelSyncCountrySelector === 'function') {
          try { global.kavelSyncCountrySelector('grupo-pais-rojo', c.paisRojo); global.kavelSyncCountrySelector('grupo-pais-azul', c.paisAzul); } catch (e) { /* ignored */ }
        }
      }
      global.kavelSetupSyncConfigDesdeCampos(false);
      c.rulesProfileId = s.rulesProfileId || c.rulesProfileId;
      global.kavelSaveConfig();
      if (typeof global.kavelCategoryWizardV26Refresh === 'function') global.kavelCategoryWizardV26Refresh();
    } finally {
      restoring = false;
    }
    global.dispatchEvent(new global.CustomEvent('kavel:custom-rules-updated', { detail: s }));
  }

  function kavelSetupRestoreV26() {
    var fightMode = mode();
    var saved = readJson(draftKey(currentRecord(), fightMode));
    var settings = saved && typeof saved === 'object' ? saved : null;
    if (fightMode === 'libre' && getText(PROFILE_CHOICE_KEY) === 'CUSTOM') {
      var template = readJson(TEMPLATE_KEY);
      if (template && typeof template === 'object') {
        settings = Object.assign({}, settings || snapshot(), template, { rulesProfileId: 'CUSTOM' });
      }
    }
    if (settings) applySettings(settings, fightMode);
    return settings;
  }

  function scheduleSave(event) {
    if (restoring) return;
    if (saveTimer) global.clearTimeout(saveTimer);
    var typing = !!event && event.type === 'input' && TEXT_FIELDS.indexOf(event.target && event.target.id) >= 0;
    saveTimer = global.setTimeout(function () { saveTimer = null; kavelSetupPersistV26(); }, typing ? SAVE_MS.typing : SAVE_MS.change);
  }

  // A save still waiting when the page is left is done now.
  function saveNowIfDue() {
    if (saveTimer) kavelSetupPersistV26();
  }

  // Run by the start (`guardarYComenzar`) first, once the saved settings are restored.
  function beforeStart() {
    var rec = currentRecord();
    var bracket = rec.keyLlave !== undefined && rec.keyLlave !== null && rec.keyLlave !== '' && rec.keyLlave !== 'libre';
    var saved = kavelSetupPersistV26(!bracket);
    global.KavelMatchHandoff.write(Object.assign({}, currentRecord(), saved));
  }

  function install() {
    TRACKED.forEach(function (id) {
      var n = el(id);
      if (!n) return;
      n.addEventListener('input', scheduleSave);
      n.addEventListener('change', scheduleSave);
    });
    doc.addEventListener('click', function (event) {
      var t = event.target && event.target.closest ? event.target.closest('[data-hud-tipo], #grupo-sistema [data-opcion], #grupo-jueces [data-opcion]') : null;
      if (t) scheduleSave();
    });
    global.addEventListener('pagehide', saveNowIfDue);
    global.setTimeout(function () {
      try { kavelSetupRestoreV26(); } catch (e) { console.error('[KAVEL DORUN] No se pudo restaurar el setup', e); }
      global.kavelSetupBeforeStart = beforeStart;
      kavelSetupPersistV26();
    }, 120);
  }

  global.kavelSetupDraftKey = draftKey;
  global.kavelSetupDiffersFromProfile = differsFromProfile;
  global.kavelSetupPersistV26 = kavelSetupPersistV26;
  global.kavelSetupRestoreV26 = kavelSetupRestoreV26;
  global.kavelSetupApplySettingsV26 = applySettings;
  doc.addEventListener('DOMContentLoaded', install);
})(window);
