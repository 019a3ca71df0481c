// Shared page helpers of the combat and public scoreboard pages.
function kavelReadJSON(storage, key, fallback) {
  try {
    var text = storage.getItem(key);
    if (text === null || text === undefined || text === '') return fallback;
    return JSON.parse(text);
  } catch (e) {
    console.warn('[KAVEL DORUN] No se pudo leer ' + key, e);
    return fallback;
  }
}

function kavelWriteJSON(storage, key, value) {
  try {
    storage.setItem(key, JSON.stringify(value));
    return true;
  } catch (e) {
    console.warn('[KAVEL DORUN] No se pudo guardar ' + key, e);
    return false;
  }
}

function kavelGetElement(id) { return document.getElementById(id); }

// The operator functions the page calls by name (buttons, keys, the judges' pads) and the
// hooks around them, in one list: an implementation set at any time (the backend adapter's)
// runs inside every hook registered for its name, whichever came first. Without one set,
// the page's own function of that name is the implementation.
var KavelOperatorHooks = (function () {
  var impls = {};
  var hooks = {};
  function install(name) {
    var fn = impls[name];
    if (typeof fn !== 'function') return;
    (hooks[name] || []).forEach(function (around) {
      var inner = fn;
      fn = function () { return around.call(this, inner, Array.prototype.slice.call(arguments)); };
    });
    window[name] = fn;
  }
  return {
    set: function (name, fn) { impls[name] = fn; install(name); },
    // around(call, args): runs the call itself (call.apply(this, args)) and answers its result.
    around: function (name, hook) {
      if (!impls[name] && typeof window[name] === 'function') impls[name] = window[name];
      (hooks[name] = hooks[name] || []).push(hook);
      install(name);
    }
  };
})();

function kavelSetText(id, value) {
  var node = typeof id === 'string' ? kavelGetElement(id) : id;
  if (!node) return false;
  var text = value === null || value === undefined ? '' : String(value);
  if (node.textContent !== text) node.textContent = text;
  return true;
}

// Markup is only for the page's own fragments, never for outside texts.
function kavelSetHTML(id, value) {
  var node = typeof id === 'string' ? kavelGetElement(id) : id;
  if (!node) return false;
  var html = value === null || value === undefined ? '' : String(value);
  if (node.innerHTML !== html) node.innerHTML = html;
  return true;
}

// Written only when it differs: an attribute set again still restyles the page.
function kavelSetAttribute(id, name, value) {
  var node = typeof id === 'string' ? kavelGetElement(id) : id;
  if (!node) return false;
  var text = String(value);
  if (node.getAttribute(name) !== text) node.setAttribute(name, text);
  return true;
}

function kavelSetDisplay(id, value) {
  var node = typeof id === 'string' ? kavelGetElement(id) : id;
  if (!node) return false;
  if (node.style.display !== value) node.style.display = value;
  return true;
}

function kavelSetScore(id, value) {
  var node = kavelGetElement(id);
  if (!node) return false;
  var n = Number(value) || 0;
  kavelSetText(node, String(n));
  var digits = Math.min(4, String(Math.abs(Math.trunc(n))).length);
  for (var i = 1; i <= 4; i += 1) node.classList.toggle('score-digits-' + i, i === digits);
  return true;
}

// Splits a name into one or two lines at the boundary with the shortest longer half.
function kavelSplitCompetitorName(name) {
  var clean = String(name === null || name === undefined ? '' : name).replace(/\s+/g, ' ').trim();
  if (!clean) return [];
  var words = clean.split(' ');
  if (words.length === 1) return [clean];
  if (words.length === 2) return words;
  var best = 1;
  var bestLen = Infinity;
  for (var i = 1; i < words.length; i += 1) {
    var a = words.slice(0, i).join(' ');
    var b = words.slice(i).join(' ');
    var longer = Math.max(a.length, b.length);
    if (longer < bestLen) { bestLen = longer; best = i; }
  }
  return [words.slice(0, best).join(' '), words.slice(best).join(' ')];
}

function kavelRenderCompetitorName(id, name, fallback) {
  var node = kavelGetElement(id);
  if (!node) return false;
  var text = String(name === null || name === undefined ? '' : name).trim() || fallback || '';
  if (node.getAttribute('data-nombre') === text) return false;
  node.setAttribute('data-nombre', text);
  var lines = kavelSplitCompetitorName(text);
  while (node.firstChild) node.removeChild(node.firstChild);
  lines.forEach(function (line) {
    var span = document.createElement('span');
    span.className = 'nombre-linea';
    span.textContent = line;
    node.appendChild(span);
  });
  var longest = lines.reduce(function (m, l) { return Math.max(m, l.length); }, 0);
  node.classList.toggle('nombre-una-linea', lines.length <= 1);
  node.classList.toggle('nombre-dos-lineas', lines.length > 1);
  node.classList.toggle('nombre-largo', longest >= 8 || text.length >= 14);
  node.classList.toggle('nombre-muy-largo', longest >= 10 || text.length >= 18);
  return true;
}


function kavelJudgeBox(judge, side, prefix) {
  return kavelGetElement((prefix || '') + 'j' + judge + '-' + side + '-box');
}

function kavelClearJudgeVoteVisual(judge, prefix) {
  ['rojo', 'azul'].forEach(function (side) {
    var box = kavelJudgeBox(judge, side, prefix);
    if (!box) return;
    box.classList.remove('voto-confirmado', 'voto-pendiente');
    box.removeAttribute('data-voto-tipo');
    box.removeAttribute('data-voto-estado');
    kavelSetText((prefix || '') + 'j' + judge + '-' + side + '-val', '--');
  });
}

function kavelShowJudgeVoteVisual(judge, side, amount, technique, state, prefix) {
  var bando = String(side || '').toLowerCase().indexOf('azul') >= 0 || String(side || '').toLowerCase().indexOf('chong') >= 0 ? 'azul' : 'rojo';
  kavelClearJudgeVoteVisual(judge, prefix);
  var box = kavelJudgeBox(judge, bando, prefix);
  if (!box) return false;
  var confirmed = state === 'confirmed' || state === 'CONFIRMADO';
  box.classList.add(confirmed ? 'voto-confirmado' : 'voto-pendiente');
  box.setAttribute('data-voto-tipo', kavelTechniqueLabel(technique, 'vote') || 'PUNTO');
  box.setAttribute('data-voto-estado', confirmed ? 'CONFIRMADO' : 'PENDIENTE');
  kavelSetText((prefix || '') + 'j' + judge + '-' + bando + '-val', String(amount));
  return true;
}

function kavelClearAllJudgeVoteVisuals(prefix) {
  kavelClearJudgeVoteVisual(1, prefix);
  kavelClearJudgeVoteVisual(2, prefix);
}

function kavelFormatTime(seconds) {
  var s = Math.max(0, Math.floor(Number(seconds) || 0));
  if (typeof window.kavelSecondsToClock === 'function') return window.kavelSecondsToClock(s);
  var m = Math.floor(s / 60);
  var r = s % 60;
  return (m < 10 ? '0' : '') + m + ':' + (r < 10 ? '0' : '') + r;
}

function kavelGetActiveMatch() {
  return (window.KavelMatchHandoff && window.KavelMatchHandoff.read()) || {};
}

// The store's progress of the fight's tournament (the active one without an id), with the
// results the backend keeps for it.
function kavelGetProgress() {
  var rec = kavelGetActiveMatch();
  var store = window.KavelTournamentStore;
  if (store && typeof store.getProgress === 'function') {
    try { var p = store.getProgress(rec.tournamentId || ''); if (p && typeof p === 'object') return p; } catch (e) { /* ignored */ }
  }
  return kavelReadJSON(localStorage, KAVEL_APP.storage.progresoLlaves, null) || kavelReadJSON(localStorage, KAVEL_APP.legacyStorage.progresoLlaves, {}) || {};
}

// True once the progress is stored. The store writes the flat key itself when the fight's
// tournament is the active one; another tournament's progress never goes into the flat key.
function kavelSaveProgress(progress) {
  var rec = kavelGetActiveMatch();
  var store = window.KavelTournamentStore;
  if (store && typeof store.saveProgress === 'function') {
    try { return store.saveProgress(rec.tournamentId || '', progress) === true; } catch (e) { return false; }
  }
  return kavelWriteJSON(localStorage, KAVEL_APP.storage.progresoLlaves, progress);
}

function kavelLadoDe(side) {
  var s = String(side || '').toLowerCase();
  return s.indexOf('azul') >= 0 || s.indexOf('chong') >= 0 ? 'azul' : 'rojo';
}

function kavelNombreBando(side) {
  var rec = typeof r === 'object' && r ? r : {};
  var lado = kavelLadoDe(side);
  var name = String(rec[lado === 'azul' ? 'nombreAzul' : 'nombreRojo'] || '').trim();
  return name || (lado === 'azul' ? 'CHONG' : 'HONG');
}

function kavelClubBando(side) {
  var rec = typeof r === 'object' && r ? r : {};
  var v = rec[kavelLadoDe(side) === 'azul' ? 'clubAzul' : 'clubRojo'];
  return v === undefined || v === null ? '' : String(v);
}

function kavelIdBando(side) {
  var rec = typeof r === 'object' && r ? r : {};
  var v = rec[kavelLadoDe(side) === 'azul' ? 'idAzul' : 'idRojo'];
  return v === undefined ? null : v;
}

function kavelBandoTexto(side) {
  return kavelNombreBando(side) + (kavelLadoDe(side) === 'azul' ? ' (AZUL)' : ' (ROJO)');
}

function kavelBanderaPath(country) {
  var code = String(country || '').trim().toLowerCase();
  if (!code) return '';
  if (typeof window.kavelGetCountryFlag === 'function') {
    try { return window.kavelGetCountryFlag(code) || ''; } catch (e) { /* ignored */ }
  }
  return 'banderas/' + code + '.png';
}
