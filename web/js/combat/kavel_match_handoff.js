// Fight hand-off record (session storage, with its legacy twins) and the
// same-fight check shared by the setup and combat pages.
(function (global) {
  'use strict';

  var RECORD_KEY = KAVEL_APP.storage.activeMatchRules;
  var LEGACY_KEY = KAVEL_APP.legacyStorage.activeMatchRules;
  var ALIAS_KEY = KAVEL_STORAGE_KEYS.activeMatchRulesAlias;
  // Copies of a fight launched from a bracket, read by the setup page after the record.
  var PAYLOAD_KEY = KAVEL_STORAGE_KEYS.bracketFightPayload;
  var MODE_KEY = KAVEL_STORAGE_KEYS.modoSetup;
  // The fight id the set-up kept while the match it started is unfinished.
  var KEPT_MATCH_KEY = KAVEL_STORAGE_KEYS.setupUnfinishedMatchId;
  var LOCAL_COPY_KEYS = [KAVEL_STORAGE_KEYS.lastBracketMatch, KAVEL_STORAGE_KEYS.matchActual, KAVEL_STORAGE_KEYS.torneoMatchActual, PAYLOAD_KEY];

  // Fight identity (21) then the rules of the fight (11), in the engine's order.
  var SAME_FIGHT_KEYS = [
    'tournamentId', 'keyLlave', 'matchId', 'idRojo', 'idAzul', 'nombreRojo', 'nombreAzul',
    'clubRojo', 'clubAzul', 'paisRojo', 'paisAzul', 'categoria', 'pesoRojo', 'pesoAzul',
    'pesoOficialRojo', 'pesoOficialAzul', 'cinturonRojo', 'cinturonAzul', 'bracketLaunchToken',
    'tatamiAssignmentId', 'tatamiId',
    'tiempoRound', 'tiempoDescanso', 'tiempoMedico', 'tiempoMedicoMax', 'tiempoGolden', 'sistema',
    'rulesProfileId', 'gamjeomMax', 'gamjeomLimiteActivo', 'pointGapPts', 'pointGapActivo'
  ];

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function storage() {
    try { return global.sessionStorage || null; } catch (e) { return null; }
  }

  function readKey(key) {
    var s = storage();
    if (!s) return null;
    try {
      var text = s.getItem(key);
      if (!text) return null;
      var value = JSON.parse(text);
      return isPlainObject(value) ? value : null;
    } catch (e) {
      return null;
    }
  }

  // The record of this window's fight: the current key, else its legacy twin.
  function read() {
    return readKey(RECORD_KEY) || readKey(LEGACY_KEY);
  }

  // Writes the record under the current key and its twins; false when storage refuses.
  function write(record, options) {
    var s = storage();
    if (!s || !isPlainObject(record)) return false;
    var withAlias = !options || options.alias !== false;
    try {
      var text = JSON.stringify(record);
      s.setItem(RECORD_KEY, text);
      s.setItem(LEGACY_KEY, text);
      if (withAlias) s.setItem(ALIAS_KEY, text);
      return true;
    } catch (e) {
      if (global.console) console.error('[KAVEL DORUN] No se pudo guardar el combate activo', e);
      return false;
    }
  }

  // The fight record saved for the combat page: its own tournament id, else the active
  // tournament's, else null, and the record version; written under its session keys.
  global.kavelSaveActiveMatch = function (rules) {
    var record = Object.assign({}, rules || {});
    var store = global.KavelTournamentStore;
    var active = null;
    try { active = store && typeof store.getActiveId === 'function' ? store.getActiveId() : null; } catch (e) { active = null; }
    record.tournamentId = record.tournamentId || active || null;
    record.kavelVersion = '1.4.1';
    write(record);
    return record;
  };
  global.kavelReadActiveMatch = function (fallback) {
    return read() || (fallback === undefined ? null : fallback);
  };

  // Writes a bracket fight's copies: the session payload and the setup mode "llave", then
  // the local copies. Null when written, else the storage error (the writes after it skipped).
  function writeBracketCopies(record) {
    try {
      var text = JSON.stringify(record);
      global.sessionStorage.setItem(PAYLOAD_KEY, text);
      global.sessionStorage.setItem(MODE_KEY, 'llave');
      LOCAL_COPY_KEYS.forEach(function (k) { global.localStorage.setItem(k, text); });
      return null;
    } catch (e) {
      return e;
    }
  }

  function clear() {
    var s = storage();
    if (!s) return;
    [RECORD_KEY, LEGACY_KEY, ALIAS_KEY].forEach(function (key) {
      try { s.removeItem(key); } catch (e) { /* ignored */ }
    });
  }

  // JSON kind as the engine sees it: numbers split into non-negative integer,
  // negative integer and number with a fraction.
  function jsonKind(value) {
    if (value === null) return 'null';
    if (Array.isArray(value)) return 'array';
    switch (typeof value) {
      case 'boolean': return 'bool';
      case 'string': return 'string';
      case 'number':
        if (!Number.isInteger(value)) return 'float';
        return value < 0 ? 'int' : 'uint';
      case 'object': return 'object';
      default: return 'none';
    }
  }

  function ownKeys(object) {
    return Object.keys(object).filter(function (k) { return object[k] !== undefined; }).sort();
  }

  // Equality of two JSON values: same kind, strings byte for byte, numbers of the
  // same kind and value, arrays element by element, objects member by member
  // whatever their key order.
  function jsonValuesEqual(a, b) {
    var kind = jsonKind(a);
    if (kind !== jsonKind(b)) return false;
    if (kind === 'array') {
      if (a.length !== b.length) return false;
      for (var i = 0; i < a.length; i += 1) {
        if (!jsonValuesEqual(a[i], b[i])) return false;
      }
      return true;
    }
    if (kind === 'object') {
      var ka = ownKeys(a);
      var kb = ownKeys(b);
      if (ka.length !== kb.length) return false;
      for (var j = 0; j < ka.length; j += 1) {
        if (ka[j] !== kb[j] || !jsonValuesEqual(a[ka[j]], b[kb[j]])) return false;
      }
      return true;
    }
    if (kind === 'none') return false;
    return a === b;
  }

  function has(object, key) {
    return Object.prototype.hasOwnProperty.call(object, key) && object[key] !== undefined;
  }

  // True when the state's source context names the same fight as the record.
  function sameFight(sourceContext, record) {
    if (!isPlainObject(sourceContext) || !isPlainObject(record)) return false;
    for (var i = 0; i < SAME_FIGHT_KEYS.length; i += 1) {
      var key = SAME_FIGHT_KEYS[i];
      var inA = has(sourceContext, key);
      var inB = has(record, key);
      if (!inA && !inB) continue;
      if (inA !== inB) return false;
      if (!jsonValuesEqual(sourceContext[key], record[key])) return false;
    }
    return true;
  }

  global.KavelMatchHandoff = {
    RECORD_KEY: RECORD_KEY,
    LEGACY_KEY: LEGACY_KEY,
    ALIAS_KEY: ALIAS_KEY,
    KEPT_MATCH_KEY: KEPT_MATCH_KEY,
    SAME_FIGHT_KEYS: SAME_FIGHT_KEYS.slice(),
    read: read,
    write: write,
    writeBracketCopies: writeBracketCopies,
    clear: clear,
    jsonKind: jsonKind,
    jsonValuesEqual: jsonValuesEqual,
    sameFight: sameFight
  };
  global.kavelIsSameFight = sameFight;
})(typeof window !== 'undefined' ? window : globalThis);
