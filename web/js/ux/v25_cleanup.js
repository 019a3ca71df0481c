// Controllers page: the judge rail, the one authority on judge assignment
// here (native input state through the input commands), the reassignment
// wizard, the phone-judge box and the way back. On the combat page: a close
// button for the result dialog and removal of old floating panels.
(function (global) {
  'use strict';

  var doc = global.document;
  var PAGE = (String(global.location.pathname).split('/').pop() || 'index.html').toLowerCase();

  var TEXTS = {
    kicker: 'CONTROL DE MESA',
    title: 'ASIGNAR JUECES',
    judgeTitle: function (n) { return 'JUEZ ' + n + ' · J' + n; },
    phoneJudge: function (n) { return 'CELULAR KAVEL PAD · J' + n; },
    padJudge: function (n) { return 'MANDO J' + n; },
    notRequired: 'NO REQUERIDO',
    optional: 'NO REQUERIDO · configuración de 1 juez',
    unassigned: 'SIN ASIGNAR',
    working: '✓ ',
    bank: 'MANDOS FÍSICOS',
    bankCount: function (n) { return n + '/4 conectados'; },
    noPads: 'No hay mandos físicos detectados.',
    defaultName: 'Mando',
    roleActive: function (n) { return 'J' + n + ' · ACTIVO'; },
    reserve: 'RESERVA · NO PUNTÚA',
    bankNote: 'Podés dejar hasta 4 controles conectados. Solo J1/J2 puntúan; M3/M4 quedan de reserva.',
    reserveLead: 'RESERVA:',
    reserveNote: ' un mando conectado puede probar botones, pero no puede sumar puntos hasta que lo asignes a J1 o J2.',
    reassign: 'REASIGNAR JUECES',
    pressFor: function (n) { return 'PRESIONÁ UN BOTÓN EN EL MANDO PARA J' + n; },
    ready: 'TODO LISTO',
    phoneTitle: '📱 CELULAR COMO JUEZ',
    phoneNote: 'Escaneá desde un teléfono conectado a la misma Wi-Fi y elegí J1 o J2.',
    noLan: 'Red local no disponible',
    noQr: 'QR NO DISPONIBLE',
    hostLabel: 'RED / IP',
    copy: 'COPIAR DIRECCIÓN',
    copied: 'COPIADO ✓',
    renew: 'RENOVAR CLAVES DE CELULARES',
    renewTitle: 'RENOVAR CLAVES',
    renewAsk: 'Los celulares emparejados (jueces y pesaje) dejan de actuar hasta abrir el QR nuevo.',
    renewOk: 'RENOVAR',
    renewed: 'CLAVES RENOVADAS · ESCANEÁ EL QR NUEVO',
    renewFailed: function (e) { return 'NO SE RENOVARON LAS CLAVES: ' + e; },
    advanced: 'CALIBRACIÓN / INFORMACIÓN AVANZADA',
    calibrate: 'CALIBRAR',
    showData: 'VER DATOS',
    closeResult: '×',
    closeResultTitle: 'Cerrar resultado'
  };
  var KEYS = { required: KAVEL_STORAGE_KEYS.requiredJudgesFix24, host: KAVEL_STORAGE_KEYS.lanHostV27, hosts: KAVEL_STORAGE_KEYS.lanHostsV152 };
  var LIMITS = {
    redrawMs: 1500, assignRedrawMs: 120, wizardEndRedrawMs: 100, wizardPollMs: 35, wizardTimeoutMs: 12000,
    copiedMs: 1100, bootMaxMs: 7000, bankSize: 4, nameMax: 34, nameCut: 31, qrScale: 6, qrQuiet: 5
  };

  function native() {
    var N = global.KavelNative;
    return N && N.available ? N : null;
  }
  function invoke(cmd, args) {
    var N = native();
    return N ? N.invoke(cmd, args || {}) : Promise.reject(new Error('KAVEL Native Core no disponible'));
  }
  function quiet(p) { return Promise.resolve(p).catch(function () { return null; }); }
  function readLocal(key) { return global.KavelStorage.text('local', key); }
  function writeLocal(key, value) { global.KavelStorage.setText('local', key, value); }

  function el(tag, cls, text) {
    var e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }
  function clear(node) { while (node && node.firstChild) node.removeChild(node.firstChild); }

  // ---------------------------------------------------------------- pure rules

  function requiredJudges(state) {
    var fromRules = state && state.rules ? Number(state.rules.coincidencesRequired) : NaN;
    var stored = Number(readLocal(KEYS.required));
    var n = isFinite(fromRules) && fromRules > 0 ? fromRules : (isFinite(stored) && stored > 0 ? stored : 2);
    return Math.min(2, Math.max(1, Math.round(n)));
  }

  function shortName(name) {
    var n = String(name || '').trim() || TEXTS.defaultName;
    return n.length > LIMITS.nameMax ? n.slice(0, LIMITS.nameCut) + '...' : n;
  }

  function slot(status, judge) {
    var a = status && Array.isArray(status.assignments) ? status.assignments : [];
    return a.filter(function (s) { return s && Number(s.judge) === judge; })[0] || null;
  }

  function judgeCard(judge, status, mobile, required) {
    var n = judge + 1;
    var phones = mobile && Array.isArray(mobile.judges) ? mobile.judges : [];
    var phone = phones.filter(function (j) { return j && Number(j.judge) === judge; })[0];
    var s = slot(status, judge);
    var text;
    var working = false;
    if (phone && phone.active === true) { text = TEXTS.phoneJudge(n); working = true; }
    else if (s && s.connected === true) { text = String(s.deviceName || '').trim() || TEXTS.padJudge(n); working = true; }
    else if (n > required) text = TEXTS.notRequired;
    else text = TEXTS.unassigned;
    if (working) return { state: 'ok', text: TEXTS.working + text };
    if (judge === 1 && required === 1) return { state: 'optional', text: TEXTS.optional };
    return { state: 'wait', text: text };
  }

  function lanAddresses(info) {
    var out = [];
    var add = function (h) { h = String(h || '').trim(); if (h && out.indexOf(h) < 0) out.push(h); };
    (info && Array.isArray(info.hosts) ? info.hosts : []).forEach(add);
    if (info && info.url) {
      try { add(new URL(info.url).hostname); } catch (_) { /* not an address */ }
    }
    return out;
  }

  function loopback(h) { return h === '127.0.0.1' || h === 'localhost'; }
  function usable(h) { return !loopback(h) && !/^127\./.test(h) && h.indexOf('169.254.') !== 0; }

  function chooseHost(addresses, stored) {
    if (stored && addresses.indexOf(stored) >= 0) return stored;
    return addresses.filter(function (h) { return !loopback(h); })[0] || addresses[0] || null;
  }

  // The server's pad link, pairing key included, on the chosen address.
  function padAddress(info, host) {
    var L = global.KavelPhoneLinks;
    return info && host && L ? L.link(info, 'mando-mobile.html', host) : null;
  }

  // ---------------------------------------------------------------- reading

  var busy = false;
  var view = { status: null, mobile: null, info: null, state: null };
  // The wizard's choices so far, drawn in place of the slots until it ends; the slots
  // themselves change only once both judges are found.
  var picks = null;

  function railStatus() {
    var s = view.status;
    if (!picks || !s) return s;
    var devices = Array.isArray(s.devices) ? s.devices : [];
    var shown = {};
    Object.keys(s).forEach(function (k) { shown[k] = s[k]; });
    shown.assignments = [0, 1].map(function (j) {
      var d = devices.filter(function (x) { return x && x.stableId === picks[j]; })[0];
      return { judge: j, stableId: picks[j], connected: !!d, deviceName: d ? d.name : '' };
    });
    return shown;
  }

  function read() {
    var N = native();
    return Promise.all([
      N ? quiet(N.refreshInputStatus()) : Promise.resolve(null),
      quiet(invoke('kavel_mobile_judges_status')),
      quiet(N && typeof N.serverInfo === 'function' ? N.serverInfo() : invoke('kavel_server_info')),
      quiet(invoke('kavel_get_state'))
    ]).then(function (r) {
      view = { status: r[0] || (N && N.inputStatus) || null, mobile: r[1], info: r[2], state: r[3] };
      return view;
    });
  }

  // ---------------------------------------------------------------- assignment

  function assign(judge, stableId) {
    var args = { judge: judge, stableId: stableId === undefined ? null : stableId };
    return invoke('kavel_input_assign', args).catch(function () {
      // Pressing the button is the operator's explicit confirmation.
      return invoke('kavel_input_confirm_reassign', { judge: judge, stableId: args.stableId, confirmed: true });
    }).then(function () { return true; }, function (e) {
      console.warn('[KAVEL DORUN] Asignación de juez', e);
      return false;
    }).then(function (ok) {
      var N = native();
      return quiet(N && N.refreshInputStatus()).then(function () {
        global.setTimeout(redraw, LIMITS.assignRedrawMs);
        return ok;
      });
    });
  }

  function codesOf(device) { return Array.isArray(device && device.pressedCodes) ? device.pressedCodes : []; }

  // The first device (not `excluded`) showing a code it did not show at the
  // previous check; null after the time limit.
  function waitForPress(excluded) {
    var N = native();
    var baseline = {};
    ((view.status && view.status.devices) || []).forEach(function (d) { baseline[d.stableId] = codesOf(d).slice(); });
    var deadline = global.performance.now() + LIMITS.wizardTimeoutMs;
    return new Promise(function (resolve) {
      function check() {
        if (global.performance.now() >= deadline) { resolve(null); return; }
        quiet(N && N.refreshInputStatus()).then(function (status) {
          var found = null;
          ((status && status.devices) || []).forEach(function (d) {
            var id = d.stableId;
            var now = codesOf(d);
            var before = baseline[id];
            baseline[id] = now.slice();
            if (found || id === excluded || before === undefined) return;
            if (now.some(function (c) { return before.indexOf(c) < 0; })) found = id;
          });
          if (found) resolve(found);
          else global.setTimeout(check, LIMITS.wizardPollMs);
        });
      }
      global.setTimeout(check, LIMITS.wizardPollMs);
    });
  }

  // Finds the pad for J1, then the one for J2, by a press on each; only then are both
  // assigned, so a wizard left half way or timed out leaves both slots and the automatic
  // filling as they were.
  function reassign() {
    if (busy) return Promise.resolve(false);
    busy = true;
    picks = [null, null];
    var before = [slot(view.status, 0), slot(view.status, 1)].map(function (s) { return s ? s.stableId : null; });
    var rail = doc.getElementById('kavel-judge-rail');
    var step = function (judge) {
      if (rail) rail.classList.add('reassigning');
      var b = doc.getElementById('v25-reassign');
      if (b) { b.textContent = TEXTS.pressFor(judge + 1); b.classList.add('step'); }
    };
    var restore = function () {
      var back = function (judge) { return before[judge] ? assign(judge, before[judge]) : Promise.resolve(true); };
      return back(0).then(function () { return back(1); }).then(function () { return false; });
    };
    return read().then(function () { draw(); step(0); return waitForPress(null); }).then(function (j1) {
      if (!j1) return false;
      picks[0] = j1;
      draw();
      step(1);
      return waitForPress(j1).then(function (j2) {
        if (!j2) return false;
        picks[1] = j2;
        return assign(0, j1).then(function (ok) {
          if (!ok) return false;
          return assign(1, j2).then(function (ok2) { return ok2 ? true : restore(); });
        });
      });
    }).catch(function () { return false; }).then(function (ok) {
      busy = false;
      picks = null;
      if (rail) rail.classList.remove('reassigning');
      global.setTimeout(redraw, LIMITS.wizardEndRedrawMs);
      return ok;
    });
  }

  function done() {
    var ret = null;
    try { ret = new URLSearchParams(global.location.search).get('return'); } catch (_) { ret = null; }
    var target = ret === 'setup' ? 'setup.html' : ret === 'combate' ? 'combate.html' : 'index.html';
    if (typeof global.kavelNavigate === 'function') global.kavelNavigate(target);
    else global.location.href = target;
  }

  // ---------------------------------------------------------------- drawing

  var parts = null;

  function build(rail) {
    clear(rail);
    rail.classList.add('kavel-v25-rail');
    rail.appendChild(el('span', 'diag-kicker', TEXTS.kicker));
    rail.appendChild(el('h2', 'diag-rail-title', TEXTS.title));
    // Judges or the operator alone: the switch sits above the judges' slots.
    var mode = el('div', 'v25-control-mode');
    mode.id = 'kavel-control-mode-rail';
    rail.appendChild(mode);
    if (global.KavelControlMode) global.KavelControlMode.mount(mode);
    var judges = el('div', 'v25-judges');
    rail.appendChild(judges);
    var reassignBtn = el('button', 'v25-reassign', TEXTS.reassign);
    reassignBtn.type = 'button';
    reassignBtn.id = 'v25-reassign';
    reassignBtn.addEventListener('click', function () { reassign(); });
    rail.appendChild(reassignBtn);

    var bank = el('section', 'v25-bank');
    var head = el('div', 'v25-bank-head');
    head.appendChild(el('strong', null, TEXTS.bank));
    var count = el('span', 'v25-bank-count');
    head.appendChild(count);
    bank.appendChild(head);
    var rows = el('div', 'v25-bank-rows');
    bank.appendChild(rows);
    bank.appendChild(el('p', 'v25-note', TEXTS.bankNote));
    var reserve = el('p', 'v25-note');
    reserve.appendChild(el('b', null, TEXTS.reserveLead));
    reserve.appendChild(doc.createTextNode(TEXTS.reserveNote));
    bank.appendChild(reserve);
    rail.appendChild(bank);

    var phone = el('section', 'v25-phone');
    phone.appendChild(el('strong', 'v25-phone-title', TEXTS.phoneTitle));
    phone.appendChild(el('p', 'v25-note', TEXTS.phoneNote));
    var qr = el('div', 'v25-qr');
    qr.id = 'v25-phone-qr';
    phone.appendChild(qr);
    var address = el('div', 'v25-phone-url');
    address.id = 'v25-phone-url';
    phone.appendChild(address);
    var label = el('label', 'v25-host');
    label.appendChild(el('span', null, TEXTS.hostLabel));
    var select = el('select');
    select.id = 'v25-phone-host';
    select.addEventListener('change', function () { writeLocal(KEYS.host, select.value); drawPhone(); });
    label.appendChild(select);
    phone.appendChild(label);
    var copy = el('button', 'v25-copy', TEXTS.copy);
    copy.type = 'button';
    copy.id = 'v25-phone-copy';
    copy.addEventListener('click', function () { copyAddress(copy); });
    phone.appendChild(copy);
    var renew = el('button', 'v25-copy', TEXTS.renew);
    renew.type = 'button';
    renew.id = 'v25-phone-renew';
    renew.addEventListener('click', function () { renewKeys(renew); });
    phone.appendChild(renew);
    var renewNote = el('p', 'v25-note');
    renewNote.id = 'v25-phone-renew-note';
    phone.appendChild(renewNote);
    rail.appendChild(phone);

    var adv = el('details', 'v25-advanced');
    adv.appendChild(el('summary', null, TEXTS.advanced));
    [[TEXTS.calibrate, 'kavelStartCalibrationUI'], [TEXTS.showData, 'kavelShowCalibrationInfo']].forEach(function (b) {
      var btn = el('button', 'v25-adv-btn', b[0]);
      btn.type = 'button';
      btn.addEventListener('click', function () { if (typeof global[b[1]] === 'function') global[b[1]](); });
      adv.appendChild(btn);
    });
    rail.appendChild(adv);

    var ready = el('button', 'v25-ready', TEXTS.ready);
    ready.type = 'button';
    ready.id = 'v25-ready';
    ready.addEventListener('click', done);
    rail.appendChild(ready);
    parts = { rail: rail, judges: judges, count: count, rows: rows, qr: qr, address: address, select: select, copy: copy, renewNote: renewNote, reassign: reassignBtn, hostRow: label, lastQr: undefined, padAddress: null };
  }

  function drawJudges() {
    var required = requiredJudges(view.state);
    clear(parts.judges);
    [0, 1].forEach(function (j) {
      var c = judgeCard(j, railStatus(), view.mobile, required);
      var card = el('div', 'v25-judge ' + c.state);
      card.setAttribute('data-judge', String(j));
      card.setAttribute('data-state', c.state);
      card.appendChild(el('strong', null, TEXTS.judgeTitle(j + 1)));
      card.appendChild(el('span', 'v25-judge-text', c.text));
      parts.judges.appendChild(card);
    });
  }

  function drawBank() {
    var status = railStatus();
    var devices = ((status && status.devices) || []).filter(function (d) { return d && d.connected !== false; }).slice(0, LIMITS.bankSize);
    var ids = [slot(status, 0), slot(status, 1)].map(function (s) { return s ? s.stableId : null; });
    parts.count.textContent = TEXTS.bankCount(devices.length);
    clear(parts.rows);
    if (!devices.length) { parts.rows.appendChild(el('p', 'v25-empty', TEXTS.noPads)); return; }
    devices.forEach(function (d, i) {
      var role = d.stableId && d.stableId === ids[0] ? 0 : (d.stableId && d.stableId === ids[1] ? 1 : -1);
      var row = el('div', 'v25-device ' + (role === 0 ? 'role-j1' : role === 1 ? 'role-j2' : 'role-reserve'));
      row.setAttribute('data-stable-id', String(d.stableId || ''));
      row.appendChild(el('span', 'v25-device-name', 'M' + (i + 1) + ' · ' + shortName(d.name)));
      row.appendChild(el('span', 'v25-device-role', role >= 0 ? TEXTS.roleActive(role + 1) : TEXTS.reserve));
      [0, 1].forEach(function (j) {
        var b = el('button', 'v25-assign' + (role === j ? ' active' : ''), 'J' + (j + 1));
        b.type = 'button';
        b.setAttribute('data-judge', String(j));
        b.addEventListener('click', function () { assign(j, d.stableId); });
        row.appendChild(b);
      });
      parts.rows.appendChild(row);
    });
  }

  function drawPhone() {
    var addresses = lanAddresses(view.info);
    var host = chooseHost(addresses, readLocal(KEYS.host));
    if (host) writeLocal(KEYS.host, host);
    if (view.info) writeLocal(KEYS.hosts, JSON.stringify(addresses.filter(usable)));
    var shown = [].map.call(parts.select.options, function (o) { return o.value; });
    if (shown.join('\n') !== addresses.join('\n')) {
      clear(parts.select);
      addresses.forEach(function (h) {
        var o = el('option', null, h);
        o.value = h;
        parts.select.appendChild(o);
      });
    }
    if (host) parts.select.value = host;
    parts.hostRow.hidden = addresses.length === 0;
    var address = padAddress(view.info, host);
    parts.padAddress = address;
    parts.address.textContent = address || TEXTS.noLan;
    parts.copy.disabled = !address;
    if (address === parts.lastQr) return;
    parts.lastQr = address;
    clear(parts.qr);
    var L = global.KavelPhoneLinks;
    if (!address || !L || !L.drawQr(parts.qr, address, { scale: LIMITS.qrScale, quiet: LIMITS.qrQuiet })) {
      clear(parts.qr);
      parts.qr.appendChild(el('span', 'v25-qr-missing', TEXTS.noQr));
    }
  }

  function copyAddress(button) {
    var text = parts && parts.padAddress;
    if (!text) return;
    var shown = function () {
      button.textContent = TEXTS.copied;
      global.setTimeout(function () { button.textContent = TEXTS.copy; }, LIMITS.copiedMs);
    };
    var fallback = function () {
      var t = el('textarea');
      t.value = text;
      doc.body.appendChild(t);
      t.select();
      try { doc.execCommand('copy'); } catch (_) { /* nothing to copy with */ }
      doc.body.removeChild(t);
    };
    var clip = global.navigator && global.navigator.clipboard;
    if (clip && typeof clip.writeText === 'function') clip.writeText(text).catch(fallback).then(shown);
    else { fallback(); shown(); }
  }

  // New keys for every phone: the operator confirms (by click: the phone judges of a fight
  // stop scoring); the note says so only once renewed.
  function renewKeys(button) {
    var D = global.KavelDialog;
    var ask = D && typeof D.confirm === 'function' ? D.confirm(TEXTS.renewAsk, { title: TEXTS.renewTitle, okText: TEXTS.renewOk, danger: true, changesFight: true }) : Promise.resolve(true);
    return Promise.resolve(ask).then(function (yes) {
      if (!yes) return null;
      button.disabled = true;
      return invoke('kavel_renew_pairing_keys').then(function () {
        parts.renewNote.textContent = TEXTS.renewed;
        return redraw();
      }, function (err) {
        parts.renewNote.textContent = TEXTS.renewFailed(err && err.message ? err.message : String(err));
      }).then(function () { button.disabled = false; });
    });
  }

  function draw() {
    if (!parts) return;
    drawJudges();
    drawBank();
    drawPhone();
    if (!busy) {
      parts.reassign.textContent = TEXTS.reassign;
      parts.reassign.classList.remove('step');
    }
  }

  function redraw() {
    if (busy) return Promise.resolve(view);
    return read().then(function (v) { if (!busy) draw(); return v; });
  }

  function unboot() {
    doc.documentElement.classList.remove('kavel-v22-ux-booting');
  }

  function startRail() {
    ['#kavel-v15-judge-rail', '#kavel-v15-reassign-wizard', '#kavel-v15-phone-panel'].forEach(function (sel) {
      var old = doc.querySelector(sel);
      if (old && old.parentNode) old.parentNode.removeChild(old);
    });
    doc.body.classList.add('kavel-v25-diagnostic');
    var rail = doc.getElementById('kavel-judge-rail');
    if (!rail) { unboot(); return; }
    build(rail);
    redraw().then(function () {
      rail.removeAttribute('aria-busy');
      unboot();
    });
    global.setInterval(function () { if (!busy) redraw(); }, LIMITS.redrawMs);
  }

  // ---------------------------------------------------------------- combat page

  function hideResult() {
    var m = doc.getElementById('modal-round');
    if (!m) return;
    // A decision the engine waits for stays.
    var engine = global.KavelNativeCombat;
    if (engine && typeof engine.holdDecision === 'function' && engine.holdDecision(true)) return;
    if (m.classList.contains('kavel-descanso-dock') && typeof global.kavelQuitarCartelResultado === 'function') { global.kavelQuitarCartelResultado(); return; }
    if (typeof global.kavelCerrarModalRound === 'function') global.kavelCerrarModalRound();
    m.classList.remove('activo', 'activa');
    if (typeof global.emitirTransmision === 'function') global.emitirTransmision({ comandoAccion: 'OCULTAR_ESTADISTICAS_PUBLICO' });
  }

  function startCombat() {
    ['#kavel-audio-panel', '#kavel-vote-timeline', '.kavel-audio-panel', '.kavel-vote-timeline'].forEach(function (sel) {
      [].slice.call(doc.querySelectorAll(sel)).forEach(function (n) { n.parentNode.removeChild(n); });
    });
    var modal = doc.getElementById('modal-round');
    var box = modal && (modal.querySelector('.modal-contenido') || modal);
    if (!box || box.querySelector('.v25-result-close')) return;
    var b = el('button', 'v25-result-close', TEXTS.closeResult);
    b.type = 'button';
    b.title = TEXTS.closeResultTitle;
    b.setAttribute('aria-label', TEXTS.closeResultTitle);
    b.addEventListener('click', hideResult);
    box.insertBefore(b, box.firstChild);
  }
  // Escape on the result, when it is the topmost layer (the keyboard layer decides).
  global.kavelOcultarResultadoCombate = hideResult;

  if (PAGE === 'diagnostico.html') {
    global.KavelDiagnosticV25Authoritative = true;
    global.setTimeout(unboot, LIMITS.bootMaxMs);
  }

  function start() {
    if (PAGE === 'diagnostico.html') startRail();
    else if (PAGE === 'combate.html') startCombat();
  }

  global.KavelV25Rail = {
    TEXTS: TEXTS, KEYS: KEYS, LIMITS: LIMITS,
    requiredJudges: requiredJudges, shortName: shortName, judgeCard: judgeCard,
    lanAddresses: lanAddresses, chooseHost: chooseHost, padAddress: padAddress,
    assign: assign, reassign: reassign, redraw: redraw, isBusy: function () { return busy; }
  };

  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start);
  else start();
})(window);
