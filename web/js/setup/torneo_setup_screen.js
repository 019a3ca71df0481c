// Setup page base functions: configuration fields, time controls, system and
// judge buttons, the start of the match and the public display.
(function (global) {
  'use strict';
  var doc = global.document;

  // The engine's accepted ranges (seconds, counts): what the operator sets is what runs.
  var LIMITS = {
    round: { min: 10, max: 600 },
    descanso: { min: 5, max: 300 },
    medico: { min: 5, max: 120 },
    golden: { min: 10, max: 300 },
    gj: { min: 1, max: 20 },
    pg: { min: 1, max: 99 }
  };
  // Field pairs of each time: minutes id, seconds id, configuration key, fallback seconds.
  var TIME_FIELDS = {
    round: { min: 'lbl-min', seg: 'lbl-seg', key: 'tiempoRound', fallback: 120 },
    descanso: { min: 'lbl-desc-min', seg: 'lbl-desc-seg', key: 'tiempoDescanso', fallback: 60 },
    medico: { min: 'lbl-med-min', seg: 'lbl-med-seg', key: 'tiempoMedico', fallback: 60 },
    golden: { min: 'lbl-gold-min', seg: 'lbl-gold-seg', key: 'tiempoGolden', fallback: 60 }
  };
  // data-hud-tipo values -> [group, part]
  var HUD_TYPES = {
    'min': ['round', 'min'], 'seg': ['round', 'seg'],
    'desc-min': ['descanso', 'min'], 'desc-seg': ['descanso', 'seg'],
    'med-min': ['medico', 'min'], 'med-seg': ['medico', 'seg'],
    'gold-min': ['golden', 'min'], 'gold-seg': ['golden', 'seg'],
    'gj': ['gj', null], 'pg': ['pg', null]
  };

  var DEFAULT_CONFIG = {
    tiempoRound: 120, tiempoDescanso: 60, tiempoMedico: 60, tiempoMedicoMax: 120, tiempoGolden: 60,
    sistema: 'best3', rulesProfileId: 'WT_2026_BEST_OF_THREE', mandosActivos: 2, coincidenciasRequeridas: 2,
    gamjeomLimiteActivo: true, gamjeomMax: 5, pointGapActivo: false, pointGapPts: 15,
    passiveLast10DoublePoint: true, paisRojo: 'ar', paisAzul: 'br',
    rulePackId: 'WT-KYORUGI-2026-06-01', rulePackEffectiveDate: '2026-06-01',
    ageDivision: 'open', competitionStage: 'preliminary', pointGapSeniorMedalRoundExempt: true
  };

  function readLocalJson(key) { return global.KavelStorage.json('local', key); }
  function writeLocalJson(key, value) {
    try { global.localStorage.setItem(key, JSON.stringify(value)); return true; } catch (e) {
      console.error('[KAVEL DORUN] No se pudo guardar ' + key, e);
      return false;
    }
  }

  // Tournament configuration services, when the tournament store has not defined them.
  if (!global.CONFIG_HUD || typeof global.CONFIG_HUD !== 'object') {
    var stored = readLocalJson(KAVEL_APP.storage.config) || readLocalJson(KAVEL_APP.legacyStorage.config) || {};
    global.CONFIG_HUD = Object.assign({}, DEFAULT_CONFIG, stored && typeof stored === 'object' ? stored : {});
  }
  // CONFIG_HUD saved for the set-up and tournament pages, and into the active tournament; a
  // refused write shows in the storage banner.
  global.kavelSaveConfig = function () {
    var ok = global.kavelWriteStorage(KAVEL_APP.storage.config, global.CONFIG_HUD);
    var store = global.KavelTournamentStore;
    if (store && typeof store.syncActiveWorkspace === 'function') {
      try { store.syncActiveWorkspace({}); } catch (e) { console.warn('[KAVEL V14.1] No se pudo sincronizar el torneo', e); }
    }
    return ok;
  };

  function el(id) { return doc.getElementById(id); }
  function intOf(value, fallback) {
    var n = parseInt(String(value == null ? '' : value).trim(), 10);
    return Number.isFinite(n) ? n : fallback;
  }
  function clamp(n, min, max) { return Math.min(max, Math.max(min, n)); }
  function pad2(n) { return (n < 10 ? '0' : '') + n; }

  function clampSeconds(group, seconds) {
    var limit = LIMITS[group];
    var n = Number(seconds);
    if (!Number.isFinite(n)) n = TIME_FIELDS[group] ? TIME_FIELDS[group].fallback : limit.min;
    return clamp(Math.round(n), limit.min, limit.max);
  }
  function clampCount(group, value, fallback) {
    var limit = LIMITS[group];
    var n = intOf(value, fallback);
    return clamp(n, limit.min, limit.max);
  }

  function clockToSeconds(min, seg) {
    if (typeof global.kavelClockToSeconds === 'function') return global.kavelClockToSeconds(min, seg);
    return clamp(intOf(min, 0), 0, 99) * 60 + clamp(intOf(seg, 0), 0, 59);
  }

  function readTimeSeconds(group) {
    var f = TIME_FIELDS[group];
    var minEl = el(f.min);
    var segEl = el(f.seg);
    if (!minEl || !segEl) return clampSeconds(group, global.CONFIG_HUD[f.key]);
    return clampSeconds(group, clockToSeconds(intOf(minEl.value, 0), intOf(segEl.value, 0)));
  }

  function writeTimeSeconds(group, seconds) {
    var f = TIME_FIELDS[group];
    var s = clampSeconds(group, seconds);
    var minEl = el(f.min);
    var segEl = el(f.seg);
    if (minEl) minEl.value = pad2(Math.floor(s / 60));
    if (segEl) segEl.value = pad2(s % 60);
    return s;
  }

  function writeCount(group, value) {
    var id = group === 'gj' ? 'lbl-gj-max' : 'lbl-pg-pts';
    var n = clampCount(group, value, group === 'gj' ? 5 : 15);
    var node = el(id);
    if (node) node.value = String(n);
    return n;
  }

  function setChecked(id, value) {
    var node = el(id);
    if (node) node.checked = !!value;
  }
  function isChecked(id, fallback) {
    var node = el(id);
    return node ? !!node.checked : fallback;
  }
  function boolOf(value, fallback) {
    if (value === true || value === 'true') return true;
    if (value === false || value === 'false') return false;
    return fallback;
  }

  function refreshPassiveText() {
    var state = el('cfg-gj-last10-state');
    if (state) state.textContent = isChecked('cfg-gj-last10-2pts', true) ? '+2 PUNTOS ACTIVO' : '+2 PUNTOS DESACTIVADO';
  }

  function setActiveOption(groupId, option) {
    var group = el(groupId);
    if (!group) return;
    Array.prototype.forEach.call(group.querySelectorAll('[data-opcion]'), function (button) {
      var on = button.getAttribute('data-opcion') === option;
      button.classList.toggle('activo', on);
      button.setAttribute('aria-pressed', on ? 'true' : 'false');
    });
  }

  // Fills the fields from CONFIG_HUD.
  function cargarConfiguracionGuardada() {
    var c = global.CONFIG_HUD;
    Object.keys(TIME_FIELDS).forEach(function (group) {
      writeTimeSeconds(group, c[TIME_FIELDS[group].key]);
    });
    writeCount('gj', c.gamjeomMax);
    writeCount('pg', c.pointGapPts);
    setChecked('cfg-gj-act', boolOf(c.gamjeomLimiteActivo, true));
    setChecked('cfg-pg-act', boolOf(c.pointGapActivo, false));
    setChecked('cfg-gj-last10-2pts', boolOf(c.passiveLast10DoublePoint, true));
    refreshPassiveText();
    setActiveOption('grupo-sistema', kavelNormalizeSistema(c.sistema));
    setActiveOption('grupo-jueces', Number(c.mandosActivos) === 1 ? '1_1' : '2_2');
  }

  // Copies the fields into CONFIG_HUD, within the engine's ranges; saves when asked.
  function kavelSetupSyncConfigDesdeCampos(save) {
    var c = global.CONFIG_HUD;
    Object.keys(TIME_FIELDS).forEach(function (group) {
      c[TIME_FIELDS[group].key] = readTimeSeconds(group);
    });
    c.tiempoMedicoMax = 120;
    var gj = el('lbl-gj-max');
    var pg = el('lbl-pg-pts');
    c.gamjeomMax = clampCount('gj', gj ? gj.value : c.gamjeomMax, 5);
    c.pointGapPts = clampCount('pg', pg ? pg.value : c.pointGapPts, 15);
    c.gamjeomLimiteActivo = isChecked('cfg-gj-act', boolOf(c.gamjeomLimiteActivo, true));
    c.pointGapActivo = isChecked('cfg-pg-act', boolOf(c.pointGapActivo, false));
    c.passiveLast10DoublePoint = isChecked('cfg-gj-last10-2pts', boolOf(c.passiveLast10DoublePoint, true));
    if (save) global.kavelSaveConfig();
    return c;
  }

  var RULE_KEYS = ['tiempoRound', 'tiempoDescanso', 'tiempoMedico', 'tiempoMedicoMax', 'tiempoGolden', 'sistema',
    'rulesProfileId', 'mandosActivos', 'coincidenciasRequeridas', 'gamjeomLimiteActivo', 'gamjeomMax',
    'pointGapActivo', 'pointGapPts', 'passiveLast10DoublePoint', 'rulePackId', 'rulePackEffectiveDate',
    'ageDivision', 'competitionStage', 'pointGapSeniorMedalRoundExempt'];

  // Copies the rule keys of a record into CONFIG_HUD and refills the fields.
  function kavelSetupApplyConfigFromRules(rules, save) {
    if (!rules || typeof rules !== 'object') return global.CONFIG_HUD;
    var c = global.CONFIG_HUD;
    RULE_KEYS.forEach(function (key) {
      if (rules[key] === undefined || rules[key] === null) return;
      c[key] = rules[key];
    });
    cargarConfiguracionGuardada();
    kavelSetupSyncConfigDesdeCampos(!!save);
    return c;
  }

  function isBracketRecord(record) {
    return !!record && record.keyLlave !== undefined && record.keyLlave !== null && record.keyLlave !== '' && record.keyLlave !== 'libre';
  }

  // Shows a bracket fight of the record; bracket names and clubs cannot be edited.
  function cargarDatosBracketSiExisten() {
    var record = global.kavelReadActiveMatch();
    var bracket = isBracketRecord(record);
    ['cfg-nombre-rojo', 'cfg-nombre-azul', 'cfg-subtexto-rojo', 'cfg-subtexto-azul'].forEach(function (id) {
      var node = el(id);
      if (!node) return;
      node.readOnly = bracket;
      node.style.opacity = bracket ? '0.7' : '';
    });
    if (!bracket) return false;
    var set = function (id, value) { var n = el(id); if (n && value != null) n.value = String(value); };
    set('cfg-nombre-rojo', record.nombreRojo);
    set('cfg-nombre-azul', record.nombreAzul);
    set('cfg-subtexto-rojo', record.clubRojo != null ? record.clubRojo : record.subtextoRojo);
    set('cfg-subtexto-azul', record.clubAzul != null ? record.clubAzul : record.subtextoAzul);
    if (typeof record.categoria === 'string' && record.categoria) {
      var fixed = el('cfg-categoria-torneo-fija');
      if (fixed) fixed.value = record.categoria;
      var blockT = el('bloque-clasificacion-torneo');
      var blockM = el('bloque-clasificacion-manual');
      if (blockT) blockT.style.display = '';
      if (blockM) blockM.style.display = 'none';
    }
    return true;
  }

  // ± buttons: minutes ±1, seconds ±5 with carry, counts ±1; always within the engine's ranges.
  function cambiarValorHUD(type, delta) {
    var hud = HUD_TYPES[type];
    if (!hud) return null;
    var group = hud[0];
    var d = Number(delta) || 0;
    var result;
    if (!TIME_FIELDS[group]) {
      var id = group === 'gj' ? 'lbl-gj-max' : 'lbl-pg-pts';
      var node = el(id);
      result = writeCount(group, intOf(node ? node.value : 0, LIMITS[group].min) + d);
    } else {
      var seconds = readTimeSeconds(group);
      seconds += hud[1] === 'min' ? d * 60 : d;
      result = writeTimeSeconds(group, seconds);
    }
    if (typeof global.kavelMarkRulesCustom === 'function') {
      try { global.kavelMarkRulesCustom(); } catch (e) { /* ignored */ }
    }
    kavelSetupSyncConfigDesdeCampos(true);
    return result;
  }

  // Typed values are checked on change and blur: within the engine's ranges, seconds 0-59.
  function validarEntradaTeclado(type, input) {
    var hud = HUD_TYPES[type];
    if (!hud) return null;
    var group = hud[0];
    var result;
    if (!TIME_FIELDS[group]) {
      result = writeCount(group, input ? input.value : LIMITS[group].min);
    } else {
      var f = TIME_FIELDS[group];
      var minEl = el(f.min);
      var segEl = el(f.seg);
      var m = clamp(intOf(minEl && minEl.value, 0), 0, 99);
      var s = clamp(intOf(segEl && segEl.value, 0), 0, 59);
      result = writeTimeSeconds(group, m * 60 + s);
    }
    kavelSetupSyncConfigDesdeCampos(true);
    return result;
  }

  function storeJudgePreference(n) {
    try { global.localStorage.setItem(KAVEL_STORAGE_KEYS.requiredJudgesFix24, String(n)); } catch (e) { /* ignored */ }
  }

  // System and judge buttons.
  function seleccionarOpcionHUD(group, option, button) {
    var c = global.CONFIG_HUD;
    var groupId = group === 'jueces' || group === 'grupo-jueces' ? 'grupo-jueces' : 'grupo-sistema';
    setActiveOption(groupId, option);
    if (button && button.classList) button.classList.add('activo');
    if (groupId === 'grupo-sistema') {
      var trad = kavelIsTraditional(option);
      c.sistema = kavelNormalizeSistema(option);
      c.rulesProfileId = trad ? 'WT_2026_TRADITIONAL' : 'WT_2026_BEST_OF_THREE';
      c.pointGapActivo = true;
      c.pointGapPts = trad ? 20 : 15;
      c.gamjeomMax = trad ? 10 : 5;
      writeCount('gj', c.gamjeomMax);
      writeCount('pg', c.pointGapPts);
      setChecked('cfg-pg-act', true);
    } else {
      var n = option === '2_2' ? 2 : 1;
      c.mandosActivos = n;
      c.coincidenciasRequeridas = n;
      storeJudgePreference(n);
    }
    global.kavelSaveConfig();
    // The set-up page's rules profile follows the choice.
    if (typeof global.kavelOnHudOption === 'function') global.kavelOnHudOption(group, option);
    return c;
  }

  function textOf(id) {
    var node = el(id);
    return node ? String(node.value == null ? '' : node.value).trim() : '';
  }
  function selectText(id, placeholder) {
    var node = el(id);
    if (!node) return placeholder;
    var v = String(node.value == null ? '' : node.value).trim();
    return v || placeholder;
  }

  // Builds the hand-off record of the fight from the fields and the configuration.
  function buildStartRecord(previous, now) {
    var c = global.CONFIG_HUD;
    var bracket = isBracketRecord(previous);
    var categoria;
    if (bracket) {
      categoria = textOf('cfg-categoria-torneo-fija') || previous.categoria || '';
    } else {
      categoria = selectText('cfg-cinturon-combate', 'CINTURÓN') + ' | ' + selectText('cfg-categoria-combate', 'CATEGORÍA');
    }
    var app = global.KAVEL_TOURNAMENT_APP || global.KAVEL_APP || {};
    var sistema = kavelNormalizeSistema(c.sistema);
    var judges = Number(c.mandosActivos) === 1 ? 1 : 2;
    var classification = fightClassification(previous, bracket, bracket ? categoria : selectText('cfg-categoria-combate', ''));
    var record = Object.assign({}, previous, {
      appName: app.name || 'KAVEL DORUN',
      appVersion: app.version || '1.0.0',
      nombreRojo: textOf('cfg-nombre-rojo') || 'HONG',
      nombreAzul: textOf('cfg-nombre-azul') || 'CHONG',
      clubRojo: textOf('cfg-subtexto-rojo') || 'CLUB',
      clubAzul: textOf('cfg-subtexto-azul') || 'CLUB',
      rankRojo: 'SEED #1',
      rankAzul: 'SEED #2',
      paisRojo: String(c.paisRojo || 'ar').toLowerCase(),
      paisAzul: String(c.paisAzul || 'br').toLowerCase(),
      categoria: categoria,
      tiempoRound: clampSeconds('round', c.tiempoRound),
      tiempoDescanso: clampSeconds('descanso', c.tiempoDescanso),
      tiempoMedico: clampSeconds('medico', c.tiempoMedico),
      tiempoMedicoMax: 120,
      tiempoGolden: clampSeconds('golden', c.tiempoGolden),
      sistema: sistema,
      rulePackId: c.rulePackId || 'WT-KYORUGI-2026-06-01',
      rulePackEffectiveDate: c.rulePackEffectiveDate || '2026-06-01',
      passiveLast10DoublePoint: c.passiveLast10DoublePoint !== false,
      rulesProfileId: c.rulesProfileId || (kavelIsTraditional(sistema) ? 'WT_2026_TRADITIONAL' : 'WT_2026_BEST_OF_THREE'),
      ageDivision: classification.ageDivision,
      competitionStage: classification.competitionStage,
      pointGapSeniorMedalRoundExempt: true,
      mandosActivos: judges,
      coincidenciasRequeridas: judges,
      gamjeomLimiteActivo: c.gamjeomLimiteActivo !== false,
      gamjeomMax: clampCount('gj', c.gamjeomMax, 5),
      pointGapActivo: c.pointGapActivo === true || c.pointGapActivo === 'true',
      pointGapPts: clampCount('pg', c.pointGapPts, 15),
      matchId: bracket ? previous.matchId
        : typeof global.kavelSetupQuickMatchId === 'function' ? global.kavelSetupQuickMatchId(previous, now) : 'combate_libre_' + now,
      keyLlave: previous.keyLlave || 'libre',
      idRojo: previous.idRojo !== undefined ? previous.idRojo : null,
      idAzul: previous.idAzul !== undefined ? previous.idAzul : null
    });
    return record;
  }

  // Age division and stage of a fight: a bracket fight keeps those its record
  // carries; a quick match (and a bracket record without them) follows the
  // category, so the senior medal-round exemption never outlives a category change.
  function fightClassification(previous, bracket, categoria) {
    return {
      ageDivision: (bracket && previous.ageDivision) || inferAge(categoria),
      competitionStage: (bracket && previous.competitionStage) || inferStage(categoria)
    };
  }

  function inferAge(categoria) {
    try {
      if (global.KavelWT2026 && typeof global.KavelWT2026.inferAgeDivision === 'function') {
        return global.KavelWT2026.inferAgeDivision(categoria) || 'open';
      }
    } catch (e) { /* ignored */ }
    return 'open';
  }
  function inferStage(categoria) {
    try {
      if (global.KavelWT2026 && typeof global.KavelWT2026.inferCompetitionStage === 'function') {
        return global.KavelWT2026.inferCompetitionStage(categoria) || 'preliminary';
      }
    } catch (e) { /* ignored */ }
    return 'preliminary';
  }

  function navigate(url) {
    if (typeof global.kavelNavigate === 'function') global.kavelNavigate(url);
    else {
      global.__kavelNavigatingTo = url;
      global.location.href = url;
    }
  }

  function setSession(key, value) {
    try { global.sessionStorage.setItem(key, value); } catch (e) { console.error('[KAVEL DORUN] Sesión no disponible', e); }
  }

  // Starts the match: writes the hand-off record and opens the combat screen.
  function guardarYComenzar() {
    if (typeof global.kavelSetupBeforeStart === 'function') global.kavelSetupBeforeStart();
    kavelSetupSyncConfigDesdeCampos(true);
    var previous = global.kavelReadActiveMatch() || {};
    var bracket = isBracketRecord(previous);
    var now = Date.now();
    var record = buildStartRecord(previous, now);
    var saved = global.kavelSaveActiveMatch(record) || record;
    try {
      if (bracket) {
        setSession(KAVEL_STORAGE_KEYS.modoSetup, 'llave');
        writeLocalJson(KAVEL_STORAGE_KEYS.lastBracketMatch, Object.assign({}, saved, { savedAt: now }));
        writeLocalJson(KAVEL_STORAGE_KEYS.matchActual, Object.assign({}, saved, { savedAt: now }));
      } else {
        writeLocalJson(KAVEL_STORAGE_KEYS.lastFreeSetup, Object.assign({}, saved, {
          cinturonManual: selectText('cfg-cinturon-combate', ''),
          categoriaManual: selectText('cfg-categoria-combate', ''),
          savedAt: now
        }));
        setSession(KAVEL_STORAGE_KEYS.modoSetup, 'libre');
      }
    } catch (e) {
      console.error('[KAVEL DORUN] No se pudo guardar la configuración del combate', e);
    }
    navigate('combate.html?from=setup&matchId=' + encodeURIComponent(saved.matchId) + '&t=' + now);
    return saved;
  }

  // Runs the current start; falls back to the flow's own start when it did not navigate.
  function kavelStartMatchSafe() {
    var start = global.guardarYComenzar;
    if (typeof start !== 'function') {
      if (typeof global.kavelSetupFallbackStart === 'function') return global.kavelSetupFallbackStart();
      throw new Error('No existe una ruta segura para iniciar el combate');
    }
    var result = start();
    global.setTimeout(function () {
      if (global.__kavelNavigatingTo) return;
      if (typeof global.kavelInstallSetupFallbackStart === 'function') global.kavelInstallSetupFallbackStart(true);
      if (typeof global.kavelSetupFallbackStart === 'function') global.kavelSetupFallbackStart();
    }, 80);
    return result;
  }

  function kavelOpenPublicDisplay() {
    if (global.KavelNative && global.KavelNative.available) {
      return global.KavelNative.openWindow('public-display', 'vista-publico.html', false);
    }
    var url = global.location.protocol === 'file:' ? 'http://127.0.0.1:5500/vista-publico.html' : 'vista-publico.html';
    var win = global.open(url, 'KAVEL_DORUN_TV', 'width=1280,height=720');
    if (win && typeof win.focus === 'function') win.focus();
    return Promise.resolve(win);
  }

  global.KAVEL_SETUP_LIMITS = LIMITS;
  global.kavelSetupClampSeconds = clampSeconds;
  global.kavelSetupClampCount = clampCount;
  global.kavelSetupIsBracketRecord = isBracketRecord;
  global.kavelSetupReadTimeSeconds = readTimeSeconds;
  global.kavelSetupWriteTimeSeconds = writeTimeSeconds;
  global.kavelSetupSetActiveOption = setActiveOption;
  global.kavelSetupRefreshPassiveText = refreshPassiveText;
  global.kavelSetupBuildStartRecord = buildStartRecord;
  global.kavelSetupFightClassification = fightClassification;
  global.cargarConfiguracionGuardada = cargarConfiguracionGuardada;
  global.kavelSetupApplyConfigFromRules = kavelSetupApplyConfigFromRules;
  global.cargarDatosBracketSiExisten = cargarDatosBracketSiExisten;
  global.kavelSetupSyncConfigDesdeCampos = kavelSetupSyncConfigDesdeCampos;
  global.cambiarValorHUD = cambiarValorHUD;
  global.validarEntradaTeclado = validarEntradaTeclado;
  global.seleccionarOpcionHUD = seleccionarOpcionHUD;
  global.guardarYComenzar = guardarYComenzar;
  global.kavelStartMatchSafe = kavelStartMatchSafe;
  global.kavelOpenPublicDisplay = kavelOpenPublicDisplay;
})(window);
