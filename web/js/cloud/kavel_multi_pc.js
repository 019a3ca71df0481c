// Tatami station page: joins this PC to a multi-tatami event through the
// backend (which keeps the station key), keeps a heartbeat, shows the event
// and the assigned fight, and opens that fight in the set-up page.
(function (global) {
  'use strict';
  var doc = global.document;
  var T = global.KavelTatami;

  var KEYS = {
    station: KAVEL_STORAGE_KEYS.multipcStationV160,
    stationId: KAVEL_STORAGE_KEYS.multipcStationIdV160,
    cache: KAVEL_STORAGE_KEYS.multipcCacheV160,
    adminOutbox: KAVEL_STORAGE_KEYS.multipcOutboxV160,
    context: KAVEL_STORAGE_KEYS.tatamiAssignmentContextV170,
    prefill: KAVEL_STORAGE_KEYS.multipcPrefillV160
  };

  var TEXTS = {
    title: 'ESTACIÓN MULTI-TATAMI 4',
    kicker: 'KAVEL DORUN · MULTI-TATAMI 4',
    menu: '← MENÚ',
    joinTitle: 'CONECTAR ESTE TATAMI AL EVENTO',
    accessLabel: 'TEXTO DE ACCESO',
    accessHint: 'Pegá el acceso copiado en la PC principal: completa el código y la clave.',
    codeLabel: 'CÓDIGO DEL EVENTO',
    keyLabel: 'CLAVE MULTI-TATAMI',
    nameLabel: 'NOMBRE DE LA ESTACIÓN',
    roleLabel: 'ROL',
    role: 'TATAMI / COMBATE',
    baseLabel: 'URL CLOUD',
    connect: 'CONECTAR TATAMI',
    missing: 'Falta el código o la clave Multi-Tatami.',
    defaultName: 'TATAMI 1',
    emptyName: 'TATAMI',
    connecting: 'CONECTANDO…',
    connected: '● CLOUD CONECTADO',
    disconnected: 'SIN CONEXIÓN',
    offlineCopy: 'SIN INTERNET · COPIA LOCAL ACTIVA',
    // By kind of failure (KavelTatami.faultOf): the badge, then the line under the counters.
    faults: {
      malformed: ['RESPUESTA INVÁLIDA DEL SERVICIO', 'EL SERVICIO RESPONDIÓ MAL · COPIA LOCAL ACTIVA'],
      failed: ['FALLA DEL SERVICIO', 'EL SERVICIO MULTI-TATAMI FALLÓ · COPIA LOCAL ACTIVA'],
      refused: ['CLAVE RECHAZADA', 'LA CLAVE DE ESTA ESTACIÓN YA NO VALE · COPIA LOCAL ACTIVA'],
      // Its line is the backend's text: which check the certificate failed.
      certificate: ['CERTIFICADO NO VÁLIDO', null]
    },
    newAccess: 'La PC principal cambió la clave Multi-Tatami: pegá el nuevo texto de acceso y tocá CONECTAR TATAMI.',
    syncFailed: 'No se pudo sincronizar: {error}',
    badAnswer: 'La respuesta del servicio no es válida.',
    mainOnline: '● ONLINE',
    mainOffline: 'OFFLINE · CAMBIOS QUEDAN EN COLA',
    mainLabel: 'PC PRINCIPAL',
    eventFallback: 'EVENTO {code}',
    counters: [['competitors', 'COMPETIDORES'], ['present', 'PRESENTES'], ['ready', 'LISTOS'], ['absent', 'AUSENTES'], ['categories', 'CATEGORÍAS']],
    currentLabel: 'COMBATE ACTUAL',
    vs: ' vs ',
    dot: ' · ',
    noFight: 'Sin combate cargado',
    queuedLabel: 'COLA',
    pendingOne: 'PENDIENTE',
    pendingMany: 'PENDIENTES',
    tabCombat: '🥋 COMBATE',
    tabSystem: 'SISTEMA',
    sync: 'SINCRONIZAR',
    leave: 'DESCONECTAR',
    leaveAsk: 'Hay cambios pendientes. ¿Desconectar igualmente?',
    waitingTitle: 'ESPERANDO COMBATE',
    waitingText: 'La PC principal debe asignar un cruce a esta estación. Podés dejar esta pantalla abierta.',
    assignedTitle: 'COMBATE ASIGNADO · {matchId}',
    states: {
      ASSIGNED: 'LISTO PARA CARGAR',
      RESULT_SUBMITTED: 'RESULTADO ENVIADO · ESPERANDO APROBACIÓN',
      ACCEPTED: 'RESULTADO APROBADO POR PC PRINCIPAL',
      REJECTED: 'RESULTADO RECHAZADO · REVISAR',
      CANCELLED: 'ASIGNACIÓN CANCELADA'
    },
    localResult: 'RESULTADO GUARDADO LOCALMENTE · REINTENTANDO CLOUD',
    hong: 'HONG',
    chong: 'CHONG',
    load: 'CARGAR COMBATE EN ESTE TATAMI',
    reopen: 'REABRIR COMBATE',
    refresh: 'ACTUALIZAR ASIGNACIÓN',
    loadFailed: 'No se pudo cargar el combate: {error}',
    sysCode: 'CÓDIGO',
    sysStation: 'ESTACIÓN',
    sysRole: 'ROL',
    sysCopy: 'ÚLTIMA COPIA LOCAL',
    sysQueued: 'ACCIONES EN COLA',
    sysAssignment: 'ASIGNACIÓN',
    none: '—',
    securityNote: 'Una estación TATAMI solo carga el combate que le asigna la PC principal y devuelve su resultado para aprobación. No modifica inscripciones, pesajes ni llaves.'
  };

  TEXTS.faults.offline = [TEXTS.disconnected, TEXTS.offlineCopy];

  var HEARTBEAT_MS = 2500;
  var NOTICE_MS = 2600;
  var ADMIN_LIMIT = 120;
  var ACCESS_RE = /^KAVELPC:([A-Za-z0-9]{1,16}):([0-9A-Fa-f]{32,})$/i;

  function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
  function text(v) { return v === undefined || v === null ? '' : String(v).trim(); }
  function fill(template, values) {
    return template.replace(/\{(\w+)\}/g, function (_, k) { return values[k] === undefined ? '' : String(values[k]); });
  }

  function readJson(store, key) {
    try { var raw = store.getItem(key); return raw ? JSON.parse(raw) : null; } catch (e) { return null; }
  }
  function local() { return global.localStorage; }
  function writeLocal(key, value) {
    try { local().setItem(key, JSON.stringify(value)); } catch (e) { console.warn('[KAVEL DORUN] ' + key, e); }
  }
  function removeLocal(key) { global.KavelStorage.remove('local', key); }

  // "KAVELPC:" + code + ":" + key → {code, token}, or null for any other text.
  function parseAccessText(value) {
    var m = ACCESS_RE.exec(text(value));
    return m ? { code: m[1].toUpperCase(), token: m[2] } : null;
  }

  function cleanCode(value) { return String(value || '').toUpperCase().replace(/[^A-Z0-9]/g, '').slice(0, 16); }

  function stationId() {
    var id = '';
    try { id = text(local().getItem(KEYS.stationId)); } catch (e) { id = ''; }
    if (id) return id;
    id = T ? T.uuid() : 'pc_' + Date.now() + '_' + Math.random().toString(36).slice(2, 10);
    try { local().setItem(KEYS.stationId, id); } catch (e) { /* ignored */ }
    return id;
  }

  function pick(a, key, fallback) { return a[key] === undefined || a[key] === null ? fallback : a[key]; }

  function sideFields(a, who, suffix, fallback) {
    var o = isObject(a[who]) ? a[who] : {};
    var out = {};
    var weight = o.pesoOficialKg !== undefined && o.pesoOficialKg !== null ? o.pesoOficialKg : a['pesoOficial' + suffix];
    out['nombre' + suffix] = text(o.name) || fallback;
    out['club' + suffix] = text(o.club);
    out['id' + suffix] = o.id === undefined ? null : o.id;
    out['pais' + suffix] = text(o.country).toLowerCase();
    out['peso' + suffix] = text(o.peso) || text(a['peso' + suffix]);
    out['pesoOficial' + suffix] = typeof weight === 'number' ? weight : null;
    out['cinturon' + suffix] = text(o.cinturon) || text(a['cinturon' + suffix]);
    out['rank' + suffix] = 'CONTENDER';
    return out;
  }

  // The fight record of an assignment for this station.
  function fightRecord(a, st) {
    var sistema = pick(a, 'sistema', 'best3');
    return Object.assign({
      tiempoRound: pick(a, 'tiempoRound', 120),
      tiempoDescanso: pick(a, 'tiempoDescanso', 60),
      tiempoMedico: pick(a, 'tiempoMedico', 60),
      tiempoMedicoMax: pick(a, 'tiempoMedicoMax', 120),
      tiempoGolden: pick(a, 'tiempoGolden', 60),
      sistema: sistema,
      mandosActivos: pick(a, 'mandosActivos', 2),
      coincidenciasRequeridas: pick(a, 'coincidenciasRequeridas', 2),
      gamjeomLimiteActivo: pick(a, 'gamjeomLimiteActivo', true),
      gamjeomMax: pick(a, 'gamjeomMax', 5),
      gamjeomMatchMax: pick(a, 'gamjeomMatchMax', 10),
      pointGapActivo: pick(a, 'pointGapActivo', true),
      pointGapPts: pick(a, 'pointGapPts', 15)
    }, sideFields(a, 'rojo', 'Rojo', TEXTS.hong), sideFields(a, 'azul', 'Azul', TEXTS.chong), {
      categoria: text(a.category),
      ageDivision: text(a.ageDivision) || 'open',
      competitionStage: text(a.competitionStage) || 'preliminary',
      rulesProfileId: text(a.rulesProfileId) || (kavelIsTraditional(sistema) ? 'WT_2026_TRADITIONAL' : 'WT_2026_BEST_OF_THREE'),
      pointGapSeniorMedalRoundExempt: a.pointGapSeniorMedalRoundExempt !== false,
      matchId: pick(a, 'matchId', null),
      keyLlave: pick(a, 'keyLlave', null),
      tournamentId: pick(a, 'tournamentId', null),
      bracketSlots: pick(a, 'bracketSlots', null),
      bracketLaunchToken: text(a.bracketLaunchToken) || a.assignmentId,
      fromBracket: true,
      multiTatamiRemote: true,
      suppressBracketProgress: true,
      tatamiAssignmentId: a.assignmentId,
      tatamiStationId: st.stationId,
      tatamiEventCode: st.code,
      tatamiStationName: st.name
    });
  }

  // ------------------------------------------------------------ page state

  var view = {};
  var page = {
    station: null,
    cache: null,
    online: false,
    error: '',
    fault: '',
    timer: null,
    beating: null,
    tab: 'combat'
  };

  function el(tag, cls, content) {
    var e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (content !== undefined && content !== null) e.textContent = content;
    return e;
  }
  function button(label, cls, onClick) {
    var b = el('button', 'mpc-btn' + (cls ? ' ' + cls : ''), label);
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }
  function field(host, label, input) {
    var wrap = el('label', 'mpc-field');
    wrap.appendChild(el('span', 'mpc-field-label', label));
    wrap.appendChild(input);
    host.appendChild(wrap);
    return input;
  }
  function input(type, id, maxLength) {
    var i = el('input', 'mpc-input');
    i.type = type;
    i.id = id;
    i.autocomplete = 'off';
    if (maxLength) i.maxLength = maxLength;
    return i;
  }
  function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }

  function notice(message) {
    var n = view.notice;
    n.textContent = message;
    n.classList.add('visible');
    if (notice.timer) global.clearTimeout(notice.timer);
    notice.timer = global.setTimeout(function () { n.classList.remove('visible'); n.textContent = ''; }, NOTICE_MS);
  }

  function setBadge(label, state) {
    view.badge.textContent = label;
    view.badge.setAttribute('data-state', state);
  }

  function build(root) {
    var header = el('header', 'mpc-header');
    var titles = el('div', 'mpc-titles');
    titles.appendChild(el('span', 'mpc-kicker', TEXTS.kicker));
    titles.appendChild(el('h1', 'mpc-title', TEXTS.title));
    header.appendChild(button(TEXTS.menu, 'mpc-menu', function () { go('index.html'); }));
    header.appendChild(titles);
    view.badge = el('span', 'mpc-badge', TEXTS.disconnected);
    view.badge.id = 'mpc-badge';
    header.appendChild(view.badge);
    root.appendChild(header);

    var join = el('section', 'mpc-card mpc-join');
    join.id = 'mpc-join';
    join.appendChild(el('h2', 'mpc-card-title', TEXTS.joinTitle));
    view.access = field(join, TEXTS.accessLabel, el('textarea', 'mpc-input mpc-access'));
    view.access.id = 'mpc-access';
    view.access.rows = 2;
    view.access.spellcheck = false;
    join.appendChild(el('p', 'mpc-hint', TEXTS.accessHint));
    view.code = field(join, TEXTS.codeLabel, input('text', 'mpc-code', 16));
    view.key = field(join, TEXTS.keyLabel, input('password', 'mpc-key', 512));
    view.name = field(join, TEXTS.nameLabel, input('text', 'mpc-name', 80));
    view.name.value = TEXTS.defaultName;
    var role = el('select', 'mpc-input');
    role.id = 'mpc-role';
    var option = el('option', null, TEXTS.role);
    option.value = 'TATAMI';
    role.appendChild(option);
    view.role = field(join, TEXTS.roleLabel, role);
    view.base = field(join, TEXTS.baseLabel, input('url', 'mpc-base', 200));
    view.connect = button(TEXTS.connect, 'mpc-btn-primary mpc-connect', function () { connect(); });
    join.appendChild(view.connect);
    view.joinMsg = el('p', 'mpc-message');
    view.joinMsg.id = 'mpc-join-msg';
    join.appendChild(view.joinMsg);
    root.appendChild(join);

    view.access.addEventListener('input', function () { applyAccess(view.access.value); });
    view.code.addEventListener('input', function () { view.code.value = cleanCode(view.code.value); });

    var station = el('section', 'mpc-card mpc-station');
    station.id = 'mpc-station';
    station.hidden = true;
    view.station = station;
    root.appendChild(station);

    view.notice = el('div', 'mpc-notice');
    view.notice.id = 'mpc-notice';
    view.notice.setAttribute('role', 'status');
    root.appendChild(view.notice);
  }

  function applyAccess(value) {
    var parsed = parseAccessText(value);
    if (!parsed) return false;
    view.code.value = parsed.code;
    view.key.value = parsed.token;
    return true;
  }

  function go(url) {
    if (typeof global.kavelNavigate === 'function') global.kavelNavigate(url); else global.location.href = url;
  }

  // ------------------------------------------------------------ queues

  function adminOutbox() {
    var list = readJson(local(), KEYS.adminOutbox);
    return Array.isArray(list) ? list.filter(isObject) : [];
  }

  // Keeps the administrative queue to its undelivered rows, the last ones.
  function reconcileAdmin() {
    var list = adminOutbox();
    var kept = list.filter(function (row) { return !row.delivered; }).slice(-ADMIN_LIMIT);
    if (kept.length !== list.length) writeLocal(KEYS.adminOutbox, kept);
  }

  function pendingCount() {
    var code = page.station ? page.station.code : '';
    var admin = adminOutbox().filter(function (row) { return !row.delivered && (!row.eventCode || row.eventCode === code); }).length;
    return admin + (T ? T.pendingRows(code).length : 0);
  }

  function pendingText(n) { return n + ' ' + (n === 1 ? TEXTS.pendingOne : TEXTS.pendingMany); }

  // ------------------------------------------------------------ heartbeat

  function assignment() {
    var c = page.cache;
    return c && isObject(c.assignment) ? c.assignment : null;
  }

  function onAnswer(body) {
    var b = isObject(body) ? body : {};
    page.cache = {
      savedAt: new Date().toISOString(),
      state: isObject(b.state) ? b.state : {},
      assignment: isObject(b.assignment) ? b.assignment : null,
      mainOnline: b.mainOnline === true
    };
    writeLocal(KEYS.cache, page.cache);
    page.online = true;
    page.error = '';
    page.fault = '';
    showJoin(false);
    if (T && page.cache.assignment) T.applyAssignment(page.station.code, page.cache.assignment);
    reconcileAdmin();
    setBadge(TEXTS.connected, 'online');
  }

  // A failed heartbeat or join keeps the cached copy; the badge names the kind of failure.
  function onFailure(a, forced) {
    var fault = a.ok ? 'malformed' : T.faultOf(a);
    var error = text(a.error) || TEXTS.badAnswer;
    page.online = false;
    page.error = error;
    page.fault = fault;
    setBadge(TEXTS.faults[fault][0], fault === 'offline' ? 'offline' : 'fault');
    if (fault === 'refused' && page.station) askNewAccess();
    if (forced) notice(fill(TEXTS.syncFailed, { error: error }));
  }

  // The stored link no longer opens: the join form again, filled but for the key.
  function askNewAccess() {
    if (!view.station.hidden && !doc.getElementById('mpc-join').hidden) return;
    view.code.value = page.station.code;
    view.name.value = page.station.name;
    view.base.value = page.station.base || view.base.value;
    view.key.value = '';
    view.joinMsg.textContent = TEXTS.newAccess;
    showJoin(true);
  }
  function showJoin(on) {
    var join = doc.getElementById('mpc-join');
    if (join && page.station) join.hidden = !on;
  }

  // One heartbeat (skipped while one is running); a forced one reports its failure.
  function heartbeat(forced) {
    if (!page.station || !T) return Promise.resolve(false);
    if (page.beating) return page.beating;
    page.beating = T.stationCall('kavel_station_heartbeat', {}).then(function (a) {
      if (!page.station) return false;
      // Only a heartbeat answer replaces the cached copy; anything else keeps it.
      var good = a.ok && isObject(a.body);
      if (good) onAnswer(a.body); else onFailure(a, forced);
      render();
      if (!good) return false;
      return T.flush({ heartbeat: false }).then(function () { render(); return true; });
    }).then(function (ok) { page.beating = null; return ok; }, function () { page.beating = null; return false; });
    return page.beating;
  }

  function startTimer() {
    if (page.timer) return;
    page.timer = global.setInterval(function () { heartbeat(false); }, HEARTBEAT_MS);
  }
  function stopTimer() {
    if (page.timer) global.clearInterval(page.timer);
    page.timer = null;
  }

  function keepStation(st) {
    page.station = { version: 3, code: st.code, base: st.base, name: st.name, role: 'TATAMI', stationId: st.stationId };
    writeLocal(KEYS.station, page.station);
  }

  function connect() {
    var code = cleanCode(view.code.value);
    var token = text(view.key.value);
    view.code.value = code;
    if (!code || !token) { view.joinMsg.textContent = TEXTS.missing; return Promise.resolve(false); }
    var name = text(view.name.value).slice(0, 80) || TEXTS.emptyName;
    var base = text(view.base.value).replace(/\/+$/, '');
    // Joining again with a new access text keeps this station's identity.
    var id = (page.station && text(page.station.stationId)) || stationId();
    view.joinMsg.textContent = '';
    view.connect.disabled = true;
    setBadge(TEXTS.connecting, 'connecting');
    return T.stationCall('kavel_station_join', { baseUrl: base, code: code, token: token, stationId: id, name: name, role: 'TATAMI' })
      .then(function (a) {
        view.connect.disabled = false;
        if (!a.ok) {
          onFailure(a, true);
          view.joinMsg.textContent = fill(TEXTS.syncFailed, { error: a.error });
          return false;
        }
        keepStation({ code: code, base: base, name: name, stationId: id });
        view.key.value = '';
        view.access.value = '';
        onAnswer(a.body);
        show(true);
        startTimer();
        return T.flush({ heartbeat: false }).then(function () { render(); return true; });
      });
  }

  function disconnect() {
    var ask = pendingCount() > 0 && global.KavelDialog
      ? global.KavelDialog.confirm(TEXTS.leaveAsk, { title: TEXTS.leave, okText: TEXTS.leave, changesFight: true })
      : Promise.resolve(true);
    return ask.then(function (ok) {
      if (!ok) return false;
      return T.stationCall('kavel_station_leave', {}).then(function () {
        stopTimer();
        page.station = null;
        page.online = false;
        removeLocal(KEYS.station);
        setBadge(TEXTS.disconnected, 'offline');
        show(false);
        return true;
      });
    });
  }

  // ------------------------------------------------------------ opening the fight

  function undeliveredRow(a) {
    if (!T || !a) return null;
    var rows = T.pendingRows(page.station.code).filter(function (row) {
      return row.assignmentId === a.assignmentId && !row.commandAccepted;
    });
    return rows.length ? rows[rows.length - 1] : null;
  }

  function openFight() {
    var a = assignment();
    var st = page.station;
    if (!a || !st) return false;
    try {
      if (a.status === 'REJECTED') T.dropAssignment(st.code, a.assignmentId);
      var json = JSON.stringify(fightRecord(a, st));
      var session = global.sessionStorage;
      session.setItem(KAVEL_APP.storage.activeMatchRules, json);
      session.setItem(KAVEL_APP.legacyStorage.activeMatchRules, json);
      session.setItem(KAVEL_STORAGE_KEYS.bracketFightPayload, json);
      session.setItem(KAVEL_STORAGE_KEYS.modoSetup, 'llave');
      [KAVEL_STORAGE_KEYS.lastBracketMatch, KAVEL_STORAGE_KEYS.matchActual, KAVEL_STORAGE_KEYS.torneoMatchActual, KAVEL_STORAGE_KEYS.bracketFightPayload].forEach(function (k) {
        local().setItem(k, json);
      });
      local().removeItem(KAVEL_STORAGE_KEYS.combatAutosaveV14);
      session.removeItem(KAVEL_STORAGE_KEYS.recoveryData);
      local().setItem(KEYS.context, JSON.stringify({ assignment: a, eventCode: st.code, stationId: st.stationId, openedAt: new Date().toISOString() }));
    } catch (e) {
      var msg = fill(TEXTS.loadFailed, { error: e && e.message ? e.message : e });
      if (global.KavelDialog) global.KavelDialog.error(msg); else notice(msg);
      return false;
    }
    go('setup.html?modo=llave&tatami=1&matchId=' + encodeURIComponent(text(a.matchId)) + '&t=' + Date.now());
    return true;
  }

  // ------------------------------------------------------------ drawing

  function timeText(iso) {
    var d = new Date(iso);
    if (!iso || isNaN(d.getTime())) return TEXTS.none;
    var two = function (n) { return (n < 10 ? '0' : '') + n; };
    return two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds());
  }

  function currentFight(state) {
    var t = isObject(state.tournament) ? state.tournament : {};
    var m = isObject(t.currentMatch) ? t.currentMatch : null;
    if (m && (text(m.hong) || text(m.chong))) {
      return (text(m.hong) || TEXTS.hong) + TEXTS.vs + (text(m.chong) || TEXTS.chong) + (text(m.category) ? TEXTS.dot + text(m.category) : '');
    }
    var c = isObject(state.combat) ? state.combat : null;
    var red = c && isObject(c.rojo) ? text(c.rojo.name) : '';
    var blue = c && isObject(c.azul) ? text(c.azul.name) : '';
    if (red || blue) return (red || TEXTS.hong) + TEXTS.vs + (blue || TEXTS.chong);
    return TEXTS.noFight;
  }

  function line(host, label, value, cls) {
    var row = el('div', 'mpc-line' + (cls ? ' ' + cls : ''));
    row.appendChild(el('span', 'mpc-line-label', label));
    row.appendChild(el('strong', 'mpc-line-value', value));
    host.appendChild(row);
    return row;
  }

  function combatTab(host) {
    var a = assignment();
    var box = el('div', 'mpc-combat');
    box.id = 'mpc-combat';
    if (!a) {
      box.appendChild(el('h3', 'mpc-combat-title', TEXTS.waitingTitle));
      box.appendChild(el('p', 'mpc-combat-text', TEXTS.waitingText));
      host.appendChild(box);
      return;
    }
    var queued = undeliveredRow(a);
    var status = text(a.status);
    var stateLabel = queued && (status === 'ASSIGNED' || status === 'REJECTED') ? TEXTS.localResult : TEXTS.states[status] || status;
    box.appendChild(el('h3', 'mpc-combat-title', fill(TEXTS.assignedTitle, { matchId: text(a.matchId) })));
    box.appendChild(el('p', 'mpc-combat-category', text(a.category)));
    var st = el('p', 'mpc-combat-state', stateLabel);
    st.setAttribute('data-status', status);
    box.appendChild(st);
    [['rojo', TEXTS.hong], ['azul', TEXTS.chong]].forEach(function (s) {
      var o = isObject(a[s[0]]) ? a[s[0]] : {};
      var side = el('div', 'mpc-side mpc-side-' + s[0]);
      side.appendChild(el('span', 'mpc-side-label', s[1]));
      side.appendChild(el('strong', 'mpc-side-name', text(o.name) || s[1]));
      side.appendChild(el('span', 'mpc-side-club', text(o.club)));
      box.appendChild(side);
    });
    if (text(a.statusMessage)) box.appendChild(el('p', 'mpc-combat-message', text(a.statusMessage)));
    var actions = el('div', 'mpc-actions');
    if (status === 'REJECTED') {
      actions.appendChild(button(TEXTS.reopen, 'mpc-btn-primary mpc-open', openFight));
    } else {
      var load = button(TEXTS.load, 'mpc-btn-primary mpc-open', openFight);
      load.disabled = !(status === 'ASSIGNED' && !queued);
      actions.appendChild(load);
    }
    actions.appendChild(button(TEXTS.refresh, 'mpc-refresh', function () { heartbeat(true); }));
    box.appendChild(actions);
    host.appendChild(box);
  }

  function systemTab(host) {
    var st = page.station;
    var a = assignment();
    var box = el('div', 'mpc-system');
    box.id = 'mpc-system';
    line(box, TEXTS.sysCode, st.code);
    line(box, TEXTS.sysStation, st.name);
    line(box, TEXTS.sysRole, TEXTS.role);
    line(box, TEXTS.sysCopy, page.cache ? timeText(page.cache.savedAt) : TEXTS.none);
    line(box, TEXTS.sysQueued, pendingText(pendingCount()));
    line(box, TEXTS.sysAssignment, a ? text(a.assignmentId) + TEXTS.dot + text(a.status) : TEXTS.none);
    box.appendChild(el('p', 'mpc-security', TEXTS.securityNote));
    host.appendChild(box);
  }

  function render() {
    var host = view.station;
    if (!host || !page.station) return;
    clear(host);
    var state = page.cache && isObject(page.cache.state) ? page.cache.state : {};
    var ev = isObject(state.event) ? state.event : {};
    var summary = isObject(state.tournament) && isObject(state.tournament.summary) ? state.tournament.summary : {};
    host.appendChild(el('h2', 'mpc-event', text(ev.name) || fill(TEXTS.eventFallback, { code: page.station.code })));
    host.appendChild(el('p', 'mpc-station-line', page.station.name + TEXTS.dot + TEXTS.role));
    var counters = el('div', 'mpc-counters');
    TEXTS.counters.forEach(function (c) {
      var cell = el('div', 'mpc-counter');
      cell.setAttribute('data-counter', c[0]);
      cell.appendChild(el('strong', null, String(Number(summary[c[0]]) || 0)));
      cell.appendChild(el('span', null, c[1]));
      counters.appendChild(cell);
    });
    host.appendChild(counters);
    line(host, TEXTS.currentLabel, currentFight(state), 'mpc-current');
    var main = line(host, TEXTS.mainLabel, page.cache && page.cache.mainOnline ? TEXTS.mainOnline : TEXTS.mainOffline, 'mpc-main');
    main.setAttribute('data-online', page.cache && page.cache.mainOnline ? '1' : '0');
    line(host, TEXTS.queuedLabel, pendingText(pendingCount()), 'mpc-queued');
    if (!page.online && page.error) {
      var fault = page.fault || 'offline';
      var down = el('p', 'mpc-offline', TEXTS.faults[fault][1] || page.error);
      down.setAttribute('data-fault', fault);
      host.appendChild(down);
    }
    var tools = el('div', 'mpc-actions');
    tools.appendChild(button(TEXTS.sync, 'mpc-sync', function () { heartbeat(true); }));
    tools.appendChild(button(TEXTS.leave, 'mpc-leave', function () { disconnect(); }));
    host.appendChild(tools);
    var tabs = el('div', 'mpc-tabs');
    [['combat', TEXTS.tabCombat], ['system', TEXTS.tabSystem]].forEach(function (t) {
      var b = button(t[1], 'mpc-tab' + (page.tab === t[0] ? ' active' : ''), function () { page.tab = t[0]; render(); });
      b.setAttribute('data-tab', t[0]);
      tabs.appendChild(b);
    });
    host.appendChild(tabs);
    if (page.tab === 'system') systemTab(host); else combatTab(host);
  }

  function show(joined) {
    doc.getElementById('mpc-join').hidden = !!joined;
    view.station.hidden = !joined;
    if (joined) render();
  }

  // ------------------------------------------------------------ start

  function readPrefill() {
    var value = '';
    try {
      value = global.sessionStorage.getItem(KEYS.prefill) || '';
      global.sessionStorage.removeItem(KEYS.prefill);
    } catch (e) { value = ''; }
    if (!value) return;
    view.access.value = value;
    applyAccess(value);
  }

  function start() {
    var root = doc.getElementById('mpc-root');
    if (!root || !T) return Promise.resolve();
    build(root);
    readPrefill();
    var stored = readJson(local(), KEYS.station);
    page.cache = readJson(local(), KEYS.cache);
    if (isObject(stored) && text(stored.code)) setBadge(TEXTS.connecting, 'connecting');
    return T.stationCall('kavel_station_status', {}).then(function (a) {
      var s = a.ok && isObject(a.body) ? a.body : null;
      view.base.value = s && text(s.defaultBaseUrl) ? text(s.defaultBaseUrl) : isObject(stored) ? text(stored.base) : '';
      if (s && s.joined === true && text(s.code)) {
        keepStation({ code: text(s.code), base: text(s.baseUrl), name: text(s.name) || TEXTS.emptyName, stationId: text(s.stationId) || stationId() });
        if (page.cache && (!isObject(stored) || stored.code !== page.station.code)) page.cache = null;
        setBadge(TEXTS.connecting, 'connecting');
        show(true);
        startTimer();
        return heartbeat(false);
      }
      if (s) removeLocal(KEYS.station);
      setBadge(TEXTS.disconnected, 'offline');
      show(false);
      return null;
    });
  }

  global.KavelMultiPC = {
    TEXTS: TEXTS,
    KEYS: KEYS,
    parseAccessText: parseAccessText,
    fightRecord: fightRecord,
    heartbeat: heartbeat,
    connect: connect,
    disconnect: disconnect,
    openFight: openFight,
    ready: null
  };

  function boot() { global.KavelMultiPC.ready = start(); }
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', boot); else boot();
})(window);
