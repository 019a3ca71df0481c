// Setup flow: quick-match reset, bracket-fight hydration and the fallback start.
(function (global) {
  'use strict';
  var doc = global.document;

  var SESSION_FIGHT_KEYS = [KAVEL_APP.legacyStorage.activeMatchRules, KAVEL_APP.storage.activeMatchRules, KAVEL_STORAGE_KEYS.activeMatchRulesAlias, KAVEL_STORAGE_KEYS.bracketFightPayload];
  var LOCAL_FIGHT_KEYS = [KAVEL_STORAGE_KEYS.lastBracketMatch, KAVEL_STORAGE_KEYS.matchActual, KAVEL_STORAGE_KEYS.torneoMatchActual, KAVEL_STORAGE_KEYS.bracketFightPayload,
    KAVEL_STORAGE_KEYS.dorunMatchFromBracket, KAVEL_STORAGE_KEYS.pendingBracketMatch, KAVEL_APP.storage.activeMatch, KAVEL_APP.legacyStorage.activeMatch];
  var BRACKET_SOURCES = [
    ['session', KAVEL_STORAGE_KEYS.bracketFightPayload], ['session', KAVEL_APP.legacyStorage.activeMatchRules], ['session', KAVEL_APP.storage.activeMatchRules],
    ['session', KAVEL_STORAGE_KEYS.activeMatchRulesAlias], ['local', KAVEL_STORAGE_KEYS.lastBracketMatch], ['local', KAVEL_STORAGE_KEYS.matchActual],
    ['local', KAVEL_STORAGE_KEYS.torneoMatchActual], ['local', KAVEL_STORAGE_KEYS.bracketFightPayload], ['local', KAVEL_STORAGE_KEYS.dorunMatchFromBracket],
    ['local', KAVEL_STORAGE_KEYS.pendingBracketMatch]
  ];
  var ATHLETE_LISTS = [KAVEL_APP.legacyStorage.atletas, KAVEL_STORAGE_KEYS.baseAtletas, KAVEL_APP.storage.atletas, KAVEL_STORAGE_KEYS.tournamentAtletas];

  function store(kind) {
    try { return kind === 'session' ? global.sessionStorage : global.localStorage; } catch (e) { return null; }
  }
  function readJson(kind, key) { return global.KavelStorage.json(kind, key); }
  function writeJson(kind, key, value) {
    var s = store(kind);
    if (!s) return false;
    try { s.setItem(key, JSON.stringify(value)); return true; } catch (e) { console.error('[KAVEL DORUN] ' + key, e); return false; }
  }
  function remove(kind, key) { global.KavelStorage.remove(kind, key); }
  function query(name) {
    try { return new URLSearchParams(global.location.search).get(name); } catch (e) { return null; }
  }
  function el(id) { return doc.getElementById(id); }
  function setValue(id, value) { var n = el(id); if (n && value !== undefined && value !== null) n.value = String(value); }
  function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }

  function returningFromCombat() { return query('retorno') === 'combate'; }

  function readReturnRecord() {
    var r = readJson('local', KAVEL_STORAGE_KEYS.returnSetupV220);
    return isObject(r) ? r : null;
  }

  // Which kind of fight this page prepares: "libre" or "llave".
  function detectMode() {
    var modo = query('modo');
    if (modo === 'libre' || modo === 'llave') return modo;
    var stored = null;
    try { stored = global.sessionStorage.getItem(KAVEL_STORAGE_KEYS.modoSetup); } catch (e) { stored = null; }
    if (stored === 'libre' || stored === 'llave') return stored;
    var ret = readReturnRecord();
    if (returningFromCombat() && ret && ret.mode === 'libre') return 'libre';
    return 'llave';
  }

  function clearStoredFights() {
    SESSION_FIGHT_KEYS.forEach(function (k) { remove('session', k); });
    LOCAL_FIGHT_KEYS.forEach(function (k) { remove('local', k); });
    if (typeof global.kavelClearActiveMatch === 'function') global.kavelClearActiveMatch();
  }

  function numberOr(value) { var n = Number(value); return value !== null && value !== '' && Number.isFinite(n) ? n : undefined; }
  function boolOr(value) {
    if (value === true || value === 'true') return true;
    if (value === false || value === 'false') return false;
    return undefined;
  }

  function showManualClassification(belt, category) {
    var blockT = el('bloque-clasificacion-torneo');
    var blockM = el('bloque-clasificacion-manual');
    if (blockT) blockT.style.display = 'none';
    if (blockM) blockM.style.display = '';
    if (belt) setValue('cfg-cinturon-combate', belt);
    if (category) {
      var select = el('cfg-categoria-combate');
      if (select && select.tagName === 'SELECT' && !Array.prototype.some.call(select.options, function (o) { return o.value === category; })) {
        var opt = doc.createElement('option');
        opt.value = category;
        opt.textContent = category;
        select.appendChild(opt);
      }
      setValue('cfg-categoria-combate', category);
    }
  }

  // Copies the rule keys of a stored quick match into CONFIG_HUD.
  function applyStoredRules(last) {
    var c = global.CONFIG_HUD;
    ['tiempoRound', 'tiempoDescanso', 'tiempoMedico', 'tiempoGolden', 'gamjeomMax', 'pointGapPts', 'mandosActivos', 'coincidenciasRequeridas']
      .forEach(function (k) { var n = numberOr(last[k]); if (n !== undefined) c[k] = n; });
    c.tiempoMedicoMax = numberOr(last.tiempoMedicoMax) !== undefined ? numberOr(last.tiempoMedicoMax) : 150;
    ['gamjeomLimiteActivo', 'pointGapActivo', 'passiveLast10DoublePoint'].forEach(function (k) {
      var b = boolOr(last[k]); if (b !== undefined) c[k] = b;
    });
    if (last.sistema) c.sistema = kavelNormalizeSistema(last.sistema);
    c.rulesProfileId = last.rulesProfileId || 'WT_2026_BEST_OF_THREE';
    c.ageDivision = last.ageDivision || 'open';
    c.competitionStage = last.competitionStage || 'preliminary';
    c.pointGapSeniorMedalRoundExempt = last.pointGapSeniorMedalRoundExempt !== false;
    if (last.paisRojo) c.paisRojo = String(last.paisRojo).toLowerCase();
    if (last.paisAzul) c.paisAzul = String(last.paisAzul).toLowerCase();
  }

  function restoreFieldsFromConfig(last) {
    var c = global.CONFIG_HUD;
    global.kavelSetupWriteTimeSeconds('round', c.tiempoRound);
    global.kavelSetupWriteTimeSeconds('descanso', c.tiempoDescanso);
    global.kavelSetupWriteTimeSeconds('medico', c.tiempoMedico);
    global.kavelSetupWriteTimeSeconds('golden', c.tiempoGolden);
    setValue('lbl-gj-max', global.kavelSetupClampCount('gj', last.gamjeomMax, 5));
    setValue('lbl-pg-pts', global.kavelSetupClampCount('pg', last.pointGapPts, 15));
    var gj = el('cfg-gj-act'); if (gj) gj.checked = boolOr(last.gamjeomLimiteActivo) !== false;
    var pg = el('cfg-pg-act'); if (pg) pg.checked = boolOr(last.pointGapActivo) === true;
    var p10 = el('cfg-gj-last10-2pts'); if (p10) p10.checked = c.passiveLast10DoublePoint !== false;
    global.kavelSetupRefreshPassiveText();
    global.kavelSetupSetActiveOption('grupo-sistema', kavelNormalizeSistema(c.sistema));
    var judges = Number(last.mandosActivos) === 1 ? 1 : 2;
    c.mandosActivos = judges;
    c.coincidenciasRequeridas = judges;
    try { global.localStorage.setItem(KAVEL_STORAGE_KEYS.requiredJudgesFix24, String(judges)); } catch (e) { /* ignored */ }
    global.kavelSetupSetActiveOption('grupo-jueces', judges === 2 ? '2_2' : '1_1');
    if (typeof global.kavelSyncCountrySelector === 'function') {
      try {
        global.kavelSyncCountrySelector('grupo-pais-rojo', c.paisRojo);
        global.kavelSyncCountrySelector('grupo-pais-azul', c.paisAzul);
      } catch (e) { /* ignored */ }
    }
  }

  var KEPT_MATCH_KEY = global.KavelMatchHandoff.KEPT_MATCH_KEY;

  // The fight id of a quick match: the returning record's own id while the match
  // it started is unfinished (the same match then goes on), else a new one.
  function quickMatchId(previous, now) {
    var kept = readJson('session', KEPT_MATCH_KEY);
    return typeof kept === 'string' && kept && previous && previous.matchId === kept ? kept : 'combate_libre_' + now;
  }

  // Quick match: clears old fights, or restores the returning one.
  function resetQuickMatch() {
    var ret = returningFromCombat() ? readReturnRecord() : null;
    if (!ret) clearStoredFights();
    var keep = ret && ret.unfinished === true && isObject(ret.match) && typeof ret.match.matchId === 'string' ? ret.match.matchId : null;
    if (keep) writeJson('session', KEPT_MATCH_KEY, keep);
    else remove('session', KEPT_MATCH_KEY);
    var last = readJson('local', KAVEL_STORAGE_KEYS.lastFreeSetup);
    if (!isObject(last)) last = {};
    if (ret) last = Object.assign({}, last, isObject(ret.match) ? ret.match : {}, { savedAt: Date.now() });
    if (last.savedAt) applyStoredRules(last);
    setValue('cfg-nombre-rojo', last.nombreRojo || 'HONG');
    setValue('cfg-nombre-azul', last.nombreAzul || 'CHONG');
    setValue('cfg-subtexto-rojo', last.clubRojo || last.subtextoRojo || 'CLUB ROJO');
    setValue('cfg-subtexto-azul', last.clubAzul || last.subtextoAzul || 'CLUB AZUL');
    showManualClassification(last.cinturonManual, last.categoriaManual);
    if (last.savedAt) restoreFieldsFromConfig(last);
    if (ret) {
      var record = Object.assign({}, isObject(ret.match) ? ret.match : {}, last, { keyLlave: 'libre' });
      global.KavelMatchHandoff.write(record);
      try { global.sessionStorage.setItem(KAVEL_STORAGE_KEYS.modoSetup, 'libre'); } catch (e) { /* ignored */ }
      writeJson('local', KAVEL_STORAGE_KEYS.lastFreeSetup, last);
      remove('local', KAVEL_STORAGE_KEYS.returnSetupV220);
    }
    global.kavelSaveConfig();
    return last;
  }

  var NESTED_RED = ['hong', 'rojo', 'red', 'competitorRed'];
  var NESTED_BLUE = ['chong', 'azul', 'blue', 'competitorBlue'];
  var CLUB_KEYS = ['club', 'academia', 'escuela', 'dojo', 'equipo', 'team', 'institucion', 'institución', 'subtexto'];

  function firstText() {
    for (var i = 0; i < arguments.length; i += 1) {
      var v = arguments[i];
      if (v !== undefined && v !== null && String(v).trim() !== '') return String(v);
    }
    return '';
  }

  function sideOf(raw, side) {
    var cap = side === 'rojo' ? 'Rojo' : 'Azul';
    var nested = null;
    (side === 'rojo' ? NESTED_RED : NESTED_BLUE).some(function (k) {
      if (isObject(raw[k])) { nested = raw[k]; return true; }
      return false;
    });
    nested = nested || {};
    return {
      id: raw['id' + cap] !== undefined ? raw['id' + cap] : (nested.id !== undefined ? nested.id : null),
      name: firstText(raw['nombre' + cap], nested.nombre, nested.name),
      club: firstText(raw['club' + cap], raw['subtexto' + cap], raw['academia' + cap], nested.club, nested.academia),
      country: firstText(raw['pais' + cap], nested.pais, nested.country).toLowerCase()
    };
  }

  function athleteLists() {
    var all = [];
    ATHLETE_LISTS.forEach(function (key) {
      var list = readJson('local', key);
      if (Array.isArray(list)) all = all.concat(list);
    });
    return all;
  }

  function findAthlete(side) {
    var list = athleteLists();
    var byId = side.id !== null && side.id !== undefined && side.id !== '' ? list.find(function (a) { return a && String(a.id) === String(side.id); }) : null;
    if (byId) return byId;
    var name = side.name.trim().toUpperCase();
    if (!name) return null;
    return list.find(function (a) {
      return a && String(a.nombre || a.name || a.atleta || '').trim().toUpperCase() === name;
    }) || null;
  }

  function categoryText(raw) {
    var c = raw.categoria;
    if (typeof c === 'string') return c;
    if (isObject(c)) {
      if (c.division) return String(c.division);
      var parts = [c.cinturon || c.belt, c.peso || c.weight].filter(Boolean);
      if (parts.length) return parts.join(' | ');
    }
    return '';
  }

  var hydratedLaunches = {};

  // Bracket fight: reads the fight record, completes it from the athletes and saves it.
  function hydrateBracketFight() {
    var ret = returningFromCombat() ? readReturnRecord() : null;
    var raw = ret && isObject(ret.match) ? ret.match : null;
    if (!raw) {
      BRACKET_SOURCES.some(function (src) {
        var v = readJson(src[0], src[1]);
        if (isObject(v)) { raw = v; return true; }
        return false;
      });
    }
    if (!raw) return null;
    var isBracket = (raw.keyLlave && raw.keyLlave !== 'libre') || raw.fromBracket;
    if (!isBracket && !(raw.matchId && raw.keyLlave !== 'libre')) return null;
    var launch = raw.bracketLaunchToken || (raw.keyLlave + ':' + raw.matchId);
    if (hydratedLaunches[launch]) return null;
    hydratedLaunches[launch] = true;

    var red = sideOf(raw, 'rojo');
    var blue = sideOf(raw, 'azul');
    [red, blue].forEach(function (side) {
      if (raw.multiTatamiRemote) return;
      var athlete = findAthlete(side);
      if (!athlete) return;
      var aName = firstText(athlete.nombre, athlete.name, athlete.atleta);
      var aClub = firstText.apply(null, CLUB_KEYS.map(function (k) { return athlete[k]; }));
      var aCountry = firstText(athlete.pais, athlete.country, athlete.countryCode).toLowerCase();
      if (ret) {
        side.name = side.name || aName; side.club = side.club || aClub; side.country = side.country || aCountry;
      } else {
        side.name = aName || side.name; side.club = aClub || side.club; side.country = aCountry || side.country;
      }
      if (side.id === null || side.id === undefined) side.id = athlete.id !== undefined ? athlete.id : null;
    });
    red.name = red.name || 'HONG'; blue.name = blue.name || 'CHONG';
    red.club = red.club || 'CLUB ROJO'; blue.club = blue.club || 'CLUB AZUL';

    var categoria = categoryText(raw);
    setValue('cfg-nombre-rojo', red.name); setValue('cfg-nombre-azul', blue.name);
    setValue('cfg-subtexto-rojo', red.club); setValue('cfg-subtexto-azul', blue.club);
    if (categoria) {
      setValue('cfg-categoria-torneo-fija', categoria);
      var blockT = el('bloque-clasificacion-torneo'); if (blockT) blockT.style.display = '';
      var blockM = el('bloque-clasificacion-manual'); if (blockM) blockM.style.display = 'none';
    }
    var record = Object.assign({}, raw, {
      nombreRojo: red.name, nombreAzul: blue.name,
      clubRojo: red.club, clubAzul: blue.club,
      subtextoRojo: red.club, subtextoAzul: blue.club, academiaRojo: red.club, academiaAzul: blue.club,
      idRojo: red.id, idAzul: blue.id,
      paisRojo: red.country || raw.paisRojo || 'ar', paisAzul: blue.country || raw.paisAzul || 'br',
      categoria: categoria || raw.categoria || 'DIVISIÓN OFICIAL',
      matchId: raw.matchId, keyLlave: raw.keyLlave
    });
    var c = global.CONFIG_HUD;
    c.paisRojo = record.paisRojo; c.paisAzul = record.paisAzul;
    if (record.savedAt === undefined) record.savedAt = Date.now();
    applyStoredRules(record);
    restoreFieldsFromConfig(record);
    global.kavelSaveConfig();
    record = saveBracketRecord(record);
    ['cfg-nombre-rojo', 'cfg-nombre-azul', 'cfg-subtexto-rojo', 'cfg-subtexto-azul'].forEach(function (id) {
      var n = el(id); if (n) { n.readOnly = true; n.style.opacity = '0.7'; }
    });
    if (ret) {
      try { global.sessionStorage.setItem(KAVEL_STORAGE_KEYS.modoSetup, 'llave'); } catch (e) { /* ignored */ }
      remove('local', KAVEL_STORAGE_KEYS.returnSetupV220);
    }
    return record;
  }

  function saveBracketRecord(record) {
    var saved = Object.assign({}, record);
    if (saved.tournamentId === undefined && global.KavelTournamentStore && typeof global.KavelTournamentStore.getActiveId === 'function') {
      try { saved.tournamentId = global.KavelTournamentStore.getActiveId(); } catch (e) { /* ignored */ }
    }
    saved.kavelVersion = '1.4.1';
    if (typeof global.kavelNormalizeMatchRules === 'function') {
      try { saved = global.kavelNormalizeMatchRules(saved); } catch (e) { /* ignored */ }
    }
    global.KavelMatchHandoff.write(saved);
    writeJson('local', KAVEL_STORAGE_KEYS.lastBracketMatch, saved);
    writeJson('local', KAVEL_STORAGE_KEYS.matchActual, saved);
    global.kavelSaveActiveMatch(saved);
    global.KAVEL_BRACKET_FIGHT_PAYLOAD = saved;
    global.KAVEL_MATCH_ACTUAL = saved;
    return saved;
  }

  // Fallback start: used only when no other start is available or it did not navigate.
  function fallbackStart() {
    var c = global.CONFIG_HUD || {};
    var previous = global.KavelMatchHandoff.read() || {};
    var bracket = global.kavelSetupIsBracketRecord(previous);
    var up = function (id, fallback) {
      var n = el(id);
      var v = n ? String(n.value || '').trim().toUpperCase() : '';
      return v || fallback;
    };
    var now = Date.now();
    var judges = Number(c.mandosActivos) === 1 ? 1 : 2;
    var record = Object.assign({}, previous, {
      nombreRojo: up('cfg-nombre-rojo', 'HONG'), nombreAzul: up('cfg-nombre-azul', 'CHONG'),
      clubRojo: up('cfg-subtexto-rojo', 'CLUB'), clubAzul: up('cfg-subtexto-azul', 'CLUB')
    });
    record.subtextoRojo = record.clubRojo;
    record.subtextoAzul = record.clubAzul;
    Object.assign(record, {
      tiempoRound: c.tiempoRound, tiempoDescanso: c.tiempoDescanso, tiempoMedico: c.tiempoMedico, tiempoMedicoMax: 120,
      tiempoGolden: c.tiempoGolden, sistema: c.sistema, rulesProfileId: c.rulesProfileId,
      mandosActivos: judges, coincidenciasRequeridas: judges,
      gamjeomLimiteActivo: c.gamjeomLimiteActivo, gamjeomMax: c.gamjeomMax, pointGapActivo: c.pointGapActivo, pointGapPts: c.pointGapPts,
      passiveLast10DoublePoint: c.passiveLast10DoublePoint,
      paisRojo: c.paisRojo || 'ar', paisAzul: c.paisAzul || 'br',
      matchSource: bracket ? 'llave' : 'armar_pelea',
      tournamentId: bracket ? (previous.tournamentId !== undefined ? previous.tournamentId : null) : null,
      matchId: bracket ? previous.matchId : quickMatchId(previous, now),
      keyLlave: bracket ? previous.keyLlave : 'libre'
    });
    if (!bracket) {
      var belt = el('cfg-cinturon-combate');
      var cat = el('cfg-categoria-combate');
      record.categoria = (belt && belt.value ? belt.value : 'CINTURÓN') + ' | ' + (cat && cat.value ? cat.value : 'CATEGORÍA');
    }
    Object.assign(record, global.kavelSetupFightClassification(previous, bracket,
      bracket ? record.categoria || '' : (el('cfg-categoria-combate') || {}).value || ''));
    if (typeof global.kavelNormalizeMatchRules === 'function') {
      try { record = global.kavelNormalizeMatchRules(record); } catch (e) { /* ignored */ }
    }
    global.KavelMatchHandoff.write(record);
    Object.assign(c, record);
    global.kavelSaveConfig();
    var url = 'combate.html?from=setup&matchId=' + encodeURIComponent(record.matchId) + '&t=' + now;
    global.__kavelNavigatingTo = null;
    if (typeof global.kavelNavigate === 'function') global.kavelNavigate(url);
    else { global.__kavelNavigatingTo = url; global.location.href = url; }
    return record;
  }

  function installFallbackStart() {
    global.kavelSetupFallbackStart = fallbackStart;
  }

  global.kavelSetupQuickMatchId = quickMatchId;
  global.kavelSetupDetectMode = detectMode;
  global.kavelSetupResetQuickMatch = resetQuickMatch;
  global.kavelSetupHydrateBracket = hydrateBracketFight;
  global.kavelInstallSetupFallbackStart = installFallbackStart;
  global.kavelSetupFallbackStart = fallbackStart;

  doc.addEventListener('DOMContentLoaded', function () {
    global.KAVEL_SETUP_MODE = detectMode();
    global.KAVEL_BRACKET_FIGHT_PAYLOAD = null;
    global.KAVEL_MATCH_ACTUAL = null;
    try {
      if (global.KAVEL_SETUP_MODE === 'libre') resetQuickMatch();
      else hydrateBracketFight();
    } catch (e) {
      console.error('[KAVEL DORUN] No se pudo preparar la pelea', e);
    }
  });
  global.addEventListener('kavel:tournament-match-loaded', function () {
    try { hydrateBracketFight(); } catch (e) { console.error(e); }
  });
  // In a bracket fight a new country is written into the fight record.
  global.addEventListener('kavel:country-changed', function (event) {
    if (global.KAVEL_SETUP_MODE !== 'llave') return;
    var d = event.detail || {};
    if (d.category !== 'paisRojo' && d.category !== 'paisAzul') return;
    var record = global.KavelMatchHandoff.read();
    if (!record) return;
    record[d.category] = String(d.code || '').toLowerCase();
    saveBracketRecord(record);
  });
})(window);
