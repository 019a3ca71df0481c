// Sounds of the combat and public pages: gong ("chicharra") and victory, with the
// setting, the warm-up, the unlock button and the relay to the displays.
(function (global) {
  'use strict';
  var doc = global.document;
  var SETTING_KEY = KAVEL_STORAGE_KEYS.audioEnabledV14;
  var FILES = { chicharra: 'sonidos/chicharra.mp3', victoria: 'sonidos/victoria.mp3' };
  var players = {};
  var ready = false;
  var pending = null;
  var warmup = null;
  var toggling = false;

  function resolve(path) {
    try { return new URL(path, global.location.href).href; } catch (e) { return path; }
  }
  function player(type) {
    if (!players[type] && typeof global.Audio === 'function') {
      var a = new global.Audio(resolve(FILES[type]));
      a.preload = 'auto';
      a.volume = 1;
      players[type] = a;
    }
    return players[type] || null;
  }
  function typeOf(tipo) { return tipo === 'victoria' ? 'victoria' : 'chicharra'; }

  function kavelIsAudioEnabled() {
    try { return global.localStorage.getItem(SETTING_KEY) !== 'false'; } catch (e) { return true; }
  }
  function announce() {
    global.dispatchEvent(new global.CustomEvent('kavel:audio-state', { detail: { enabled: kavelIsAudioEnabled(), ready: ready } }));
  }

  function removeUnlockButton() {
    var b = doc.getElementById('kavel-audio-unlock');
    if (b && b.parentNode) b.parentNode.removeChild(b);
  }
  function showUnlockButton() {
    if (doc.getElementById('kavel-audio-unlock') || !doc.body) return;
    var b = doc.createElement('button');
    b.type = 'button';
    b.id = 'kavel-audio-unlock';
    b.className = 'kavel-audio-unlock';
    b.textContent = '🔊 ACTIVAR SONIDO';
    b.setAttribute('aria-label', 'Activar sonidos de KAVEL DORUN');
    b.title = 'Activar sonidos de KAVEL DORUN';
    b.addEventListener('click', function () {
      var type = pending;
      kavelWarmupAudio(true).then(function () {
        if (type) kavelReproducirAudioLocal(type, { noUnlockButton: true });
        removeUnlockButton();
      });
    });
    doc.body.appendChild(b);
  }

  function kavelReproducirAudioLocal(tipo, options) {
    var type = typeOf(tipo);
    var a = player(type);
    if (!a) return Promise.resolve(false);
    try { a.currentTime = 0; } catch (e) { /* ignored */ }
    a.volume = 1;
    var started;
    try { started = a.play(); } catch (e) { started = Promise.reject(e); }
    return Promise.resolve(started).then(function () {
      ready = true;
      pending = null;
      removeUnlockButton();
      announce();
      return true;
    }).catch(function () {
      pending = type;
      if (!options || !options.noUnlockButton) showUnlockButton();
      announce();
      return false;
    });
  }

  // One silent element per sound, made once: each setting a display receives warms up again,
  // and an element made per warm-up keeps its media pipeline until the page's memory is swept.
  var warmers = {};
  function silentPlay(type) {
    if (!warmers[type] && typeof global.Audio === 'function') warmers[type] = new global.Audio(resolve(FILES[type]));
    var a = warmers[type];
    if (!a) return Promise.resolve(false);
    a.volume = 0;
    var p;
    try { p = a.play(); } catch (e) { p = Promise.reject(e); }
    return Promise.resolve(p).then(function () {
      try { a.pause(); a.currentTime = 0; } catch (e) { /* ignored */ }
      return true;
    }).catch(function () { return false; });
  }

  function kavelWarmupAudio(force) {
    if (warmup && !force) return warmup;
    warmup = Promise.all([silentPlay('chicharra'), silentPlay('victoria')]).then(function (ok) {
      ready = ok[0] && ok[1];
      announce();
      return ready;
    });
    return warmup;
  }

  function dispararSonido(tipo) {
    if (!kavelIsAudioEnabled()) return false;
    var type = typeOf(tipo);
    kavelReproducirAudioLocal(type);
    if (typeof global.emitirTransmision === 'function') global.emitirTransmision({ comandoAccion: 'REPRODUCIR_AUDIO', tipoAudio: type });
    return true;
  }

  function sendAudioConfig() {
    if (typeof global.emitirTransmision === 'function') global.emitirTransmision({ comandoAccion: 'CONFIGURAR_AUDIO', audioHabilitado: kavelIsAudioEnabled() });
  }

  function refreshButton() {
    var b = doc.getElementById('kavel-classic-sound');
    if (!b) return;
    var on = kavelIsAudioEnabled();
    b.textContent = on ? '🔊 SONIDO ACTIVO' : '🔇 SONIDO DESACTIVADO';
    b.title = on ? 'Desactivar todos los sonidos' : 'Activar todos los sonidos';
    b.setAttribute('data-enabled', on ? 'true' : 'false');
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
  }

  function kavelSetAudioEnabled(enabled) {
    try { global.localStorage.setItem(SETTING_KEY, enabled ? 'true' : 'false'); } catch (e) { /* ignored */ }
    if (!enabled) {
      Object.keys(players).forEach(function (k) { try { players[k].pause(); players[k].currentTime = 0; } catch (e) { /* ignored */ } });
      pending = null;
      removeUnlockButton();
    }
    refreshButton();
    announce();
    var done = enabled ? kavelWarmupAudio(true) : Promise.resolve(false);
    return done.then(function () { return enabled; });
  }

  function kavelToggleAudioEnabled() {
    if (toggling) return Promise.resolve(kavelIsAudioEnabled());
    toggling = true;
    var b = doc.getElementById('kavel-classic-sound');
    if (b) b.disabled = true;
    return kavelSetAudioEnabled(!kavelIsAudioEnabled()).then(function (v) {
      // Only the operator's own toggle tells the displays: a setting received from another
      // page is applied, never sent back (two consoles would bounce it for ever).
      sendAudioConfig();
      toggling = false;
      if (b) b.disabled = false;
      return v;
    });
  }

  function kavelAudioStatus() {
    return { enabled: kavelIsAudioEnabled(), ready: ready, pending: pending, sources: { chicharra: resolve(FILES.chicharra), victoria: resolve(FILES.victoria) } };
  }

  var firstGesture = function () {
    global.removeEventListener('pointerdown', firstGesture, true);
    global.removeEventListener('keydown', firstGesture, true);
    global.removeEventListener('touchstart', firstGesture, true);
    if (kavelIsAudioEnabled()) kavelWarmupAudio(false);
  };
  global.addEventListener('pointerdown', firstGesture, true);
  global.addEventListener('keydown', firstGesture, true);
  global.addEventListener('touchstart', firstGesture, true);
  global.addEventListener('load', function () {
    refreshButton();
    global.setTimeout(function () { if (kavelIsAudioEnabled()) kavelWarmupAudio(false); }, 120);
    global.setTimeout(sendAudioConfig, 900);
  });

  global.dispararSonido = dispararSonido;
  global.kavelReproducirAudioLocal = kavelReproducirAudioLocal;
  global.kavelWarmupAudio = kavelWarmupAudio;
  global.kavelSetAudioEnabled = kavelSetAudioEnabled;
  global.kavelToggleAudioEnabled = kavelToggleAudioEnabled;
  global.kavelIsAudioEnabled = kavelIsAudioEnabled;
  global.kavelAudioStatus = kavelAudioStatus;
  global.kavelRefreshAudioButton = refreshButton;
})(window);
