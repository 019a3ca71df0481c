// Phone weigh-in form: checks the entry against the category registry, keeps it
// on the phone, sends it to the PC and matches the PC's answer by request id.
(function (global) {
  'use strict';
  var doc = global.document;
  var KEYS = global.KAVEL_STORAGE_KEYS;
  var LIST_KEY = KEYS.mobileWeighinEntriesV27;
  var LIST_CAP = 1000;
  var ACK_WAIT_MS = 5000;
  var RETRY_MS = 1800;
  var BELTS = ['Blanco (10° Gup)', 'Amarillo (9°-7° Gup)', 'Verde (6°-4° Gup)', 'Rojo (3°-1° Gup)', 'Negro (Danes)'];
  var MEASUREMENT = ['peso oficial', 'debe pesar', 'no puede exceder', 'peso permitido', 'altura oficial', 'altura debe', 'altura no puede'];
  var TEXTS = {
    revisar: 'REVISAR DATOS DE INSCRIPCIÓN', pendiente: 'PENDIENTE DE PESAJE',
    pendienteAyuda: 'La inscripción puede guardarse ahora. La categoría queda fija y la llave se arma igualmente.',
    apto: '✓ APTO PARA ', noApto: '✕ NO APTO PARA ', laCategoria: 'LA CATEGORÍA',
    noCumple: 'El pesaje no cumple la categoría inscripta.', pesoOficial: 'Peso oficial: ', pesoEfectivo: ' · Peso efectivo: ',
    faltaNombre: 'Ingresá el nombre del atleta.', faltaClub: 'Ingresá el club / academia.',
    faltaFecha: 'Ingresá la fecha de nacimiento.', faltaCategoria: 'Seleccioná la categoría de inscripción.',
    enviando: 'Guardado en el celular · enviando a la PC…', noEnviado: 'Guardado en el celular. No se pudo enviar a la PC.',
    sinConfirmacion: 'Sin confirmación de la PC. El registro quedó guardado para exportar en JSON.',
    guardadoLocal: '✓ Guardado en el celular. Podés continuar y exportar el JSON al finalizar.',
    recibido: '✓ Recibido por la PC. El operador puede aceptarlo o revisarlo.',
    colaLlena: 'La PC tiene la cola de pesajes llena: NO recibió este registro, que quedó guardado en el celular. Avisá al operador y exportá el JSON.',
    rechazado: 'La PC no pudo guardar este registro: NO lo recibió y quedó guardado en el celular. Exportá el JSON.',
    noGuardadoEnviando: 'No se pudo guardar en el celular (almacenamiento lleno o bloqueado) · enviando a la PC…',
    noGuardado: 'No se pudo guardar en el celular (almacenamiento lleno o bloqueado). Exportá el JSON o liberá espacio.',
    listaLlenaTitulo: 'LISTA DEL CELULAR LLENA',
    listaLlena: 'La lista del celular está llena de registros sin confirmar por la PC. Para guardar este se descartará el más antiguo sin enviar. Exportá el JSON antes si lo necesitás.',
    listaLlenaBoton: 'DESCARTAR Y GUARDAR', noDescartado: 'No se guardó: la lista del celular está llena. Exportá el JSON y limpiá la lista.',
    offline: 'MODO OFFLINE · GUARDÁ Y DESCARGÁ JSON', conectada: 'PC CONECTADA · ENVÍO DIRECTO DISPONIBLE',
    sinConexion: 'SIN CONEXIÓN A PC · MODO RESPALDO JSON',
    sinEmparejar: 'FORMULARIO SIN EMPAREJAR · ABRÍ EL QR DE LA PC',
    formulariosCompletos: 'FORMULARIOS COMPLETOS EN LA PC · REINTENTANDO · LOS DATOS QUEDAN EN ESTE CELULAR',
    guardadoSinEmparejar: 'Guardado en el celular. Este formulario no está emparejado con la PC: abrí el enlace o QR de la PC, o exportá el JSON.', noDisponible: 'PC NO DISPONIBLE · LOS DATOS QUEDAN EN ESTE CELULAR',
    registro: ' REGISTRO', registros: ' REGISTROS', vacia: 'Todavía no hay registros guardados.',
    atleta: 'ATLETA', sinCategoria: 'SIN CATEGORÍA', sinPesaje: 'SIN PESAJE', aptoCorto: 'APTO', noAptoCorto: 'NO APTO', pendienteCorto: 'PENDIENTE',
    badgeSent: 'PC ✓', badgeSending: 'ENVIANDO', badgeLocal: 'LOCAL',
    respaldoTitulo: 'RESPALDO MÓVIL', sinRegistros: 'Todavía no cargaste competidores en este celular.',
    limpiarTitulo: 'LIMPIAR LISTA MÓVIL', limpiarBoton: 'BORRAR',
    limpiar: function (n) { return 'Se borrarán ' + n + ' registros guardados en este celular.'; },
    offlineFile: 'KAVEL_CARGA_PESAJE_OFFLINE.html'
  };

  var socket = null;
  var socketOpen = false;
  var paired = null;  // false: the hub will not take this form's records
  var pending = {};
  var lastOutcome = null;

  function $(id) { return doc.getElementById(id); }
  function val(id) { var el = $(id); return el ? String(el.value || '') : ''; }
  function registry() { return global.KavelWT2026 || null; }
  function profiles() {
    var r = registry();
    return (r && r.profiles) || global.KAVEL_WT2026_CATEGORY_PROFILES || [];
  }
  function store(key, value) { try { global.localStorage.setItem(key, value); } catch (e) { /* ignored */ } }
  function load(key) { try { return global.localStorage.getItem(key); } catch (e) { return null; } }
  function isoNow() { return new Date(Date.now()).toISOString(); }
  function currentYear() { return new Date(Date.now()).getUTCFullYear(); }

  function line(id, text, style) {
    var el = $(id);
    if (!el) return;
    el.textContent = text;
    el.classList.remove('ok', 'warn', 'error');
    if (style) el.classList.add(style);
  }
  function message(text, style) { line('mw-message', text, style); }
  function wsStatus(text, style) { line('ws-status', text, style); }

  // ---- validation
  function validate() {
    var r = registry();
    var profileId = val('mw-profile') || 'LOCAL_CUSTOM';
    var category = val('mw-category-select');
    var weightText = val('mw-weight').trim();
    var input = {
      profileId: profileId, categoryValue: category, sex: val('mw-sex') || 'M', birthDate: val('mw-birth'),
      eventYear: val('mw-year') ? Number(val('mw-year')) : currentYear(),
      weightKg: weightText, heightCm: val('mw-height').trim(), allowClothingCompensation: !!($('mw-comp') && $('mw-comp').checked)
    };
    var verdict = r && typeof r.validateAthlete === 'function' ? r.validateAthlete(input) : { ok: true, errors: [], warnings: [] };
    var errors = (verdict.errors || []).map(String);
    var measurement = errors.filter(function (e) {
      var low = e.toLowerCase();
      return MEASUREMENT.some(function (m) { return low.indexOf(m) >= 0; });
    });
    var structural = errors.filter(function (e) { return measurement.indexOf(e) < 0; });
    var division = r && category && typeof r.findDivision === 'function' ? r.findDivision(category) : null;
    var label = division ? division.label : category;
    var local = profileId === 'LOCAL_CUSTOM';
    var out = { verdict: verdict, errors: errors, structural: structural, categoryLabel: label || category };
    if (structural.length) {
      out.state = 'fail'; out.status = 'DATOS_INVALIDOS'; out.title = TEXTS.revisar; out.help = structural[0];
    } else if (!weightText) {
      out.state = 'pending'; out.status = local ? 'PENDIENTE_LOCAL' : 'PENDIENTE_PESAJE'; out.title = TEXTS.pendiente; out.help = TEXTS.pendienteAyuda;
    } else if (verdict.ok) {
      var w = Number(weightText.replace(',', '.'));
      out.state = 'ok'; out.status = local ? 'APROBADO_LOCAL' : 'APROBADO_WT';
      out.title = TEXTS.apto + (label || TEXTS.laCategoria);
      out.help = TEXTS.pesoOficial + w.toFixed(1) + ' kg';
      var eff = Number(verdict.effectiveWeightKg);
      if (verdict.effectiveWeightKg !== undefined && verdict.effectiveWeightKg !== null && isFinite(eff) && Math.abs(eff - w) > 1e-9) {
        out.help += TEXTS.pesoEfectivo + eff.toFixed(1) + ' kg';
      }
    } else {
      out.state = 'fail'; out.status = 'NO_APTO_PESAJE'; out.title = TEXTS.noApto + (label || TEXTS.laCategoria);
      out.help = measurement[0] || errors[0] || TEXTS.noCumple;
    }
    var box = $('mw-validation');
    if (box) box.setAttribute('data-state', out.state);
    line('mw-validation-title', out.title);
    line('mw-help', out.help);
    lastOutcome = out;
    return out;
  }

  // ---- category and profile lists
  function option(value, text) { var o = doc.createElement('option'); o.value = value; o.textContent = text; return o; }
  function fillProfiles() {
    var sel = $('mw-profile');
    if (!sel) return;
    var want = load(KEYS.mobileProfile) || 'WT_SENIOR_8';
    while (sel.firstChild) sel.removeChild(sel.firstChild);
    profiles().forEach(function (p) { sel.appendChild(option(p.id, p.label)); });
    sel.value = want;
    if (sel.value !== want && sel.options.length) sel.value = sel.options[0].value;
  }
  function fillCategories() {
    var sel = $('mw-category-select');
    if (!sel) return;
    var keep = sel.value;
    var sex = val('mw-sex') || 'M';
    var profile = profiles().filter(function (p) { return p.id === val('mw-profile'); })[0];
    while (sel.firstChild) sel.removeChild(sel.firstChild);
    ((profile && profile.divisions) || []).forEach(function (d) {
      if (d.sex === sex || (d.sex !== 'M' && d.sex !== 'F')) sel.appendChild(option(d.value, d.label));
    });
    var values = Array.prototype.map.call(sel.options, function (o) { return o.value; });
    sel.value = values.indexOf(keep) >= 0 ? keep : (values[0] || '');
  }

  // ---- backup list
  function readList() {
    try {
      var list = JSON.parse(load(LIST_KEY) || '[]');
      return Array.isArray(list) ? list.filter(function (e) { return e && e.payload; }) : [];
    } catch (e) { return []; }
  }
  function writeList(list) {
    try { global.localStorage.setItem(LIST_KEY, JSON.stringify(list)); return true; } catch (e) { return false; }
  }
  // Room for one more entry: the oldest sent entries go first; an unsent one only when allowed.
  function makeRoom(list, dropUnsent) {
    var out = list.slice();
    while (out.length >= LIST_CAP) {
      var i = -1;
      for (var k = 0; k < out.length; k++) { if (out[k].state === 'sent') { i = k; break; } }
      if (i < 0) { if (!dropUnsent) return null; i = 0; }
      out.splice(i, 1);
    }
    return out;
  }
  function needsUnsentDrop(list) { return makeRoom(list, false) === null; }

  function renderList() {
    var list = readList();
    line('mw-local-count', list.length + (list.length === 1 ? TEXTS.registro : TEXTS.registros));
    ['mw-download', 'mw-clear'].forEach(function (id) { var b = $(id); if (b) b.disabled = list.length === 0; });
    var ul = $('mw-local-list');
    if (!ul) return;
    while (ul.firstChild) ul.removeChild(ul.firstChild);
    if (!list.length) {
      var empty = doc.createElement('li');
      empty.className = 'mw-empty';
      empty.textContent = TEXTS.vacia;
      ul.appendChild(empty);
      return;
    }
    list.slice(-8).reverse().forEach(function (e) {
      var p = e.payload || {};
      var li = doc.createElement('li');
      li.className = 'mw-item';
      var name = doc.createElement('strong');
      name.textContent = p.nombre || TEXTS.atleta;
      var cat = doc.createElement('span');
      cat.className = 'mw-item-cat';
      cat.textContent = p.peso || p.categoriaLabel || TEXTS.sinCategoria;
      var w = Number(p.pesoOficialKg);
      var weight = doc.createElement('span');
      weight.className = 'mw-item-peso';
      weight.textContent = w > 0 ? w.toFixed(1) + ' kg' : TEXTS.sinPesaje;
      var status = String(p.pesajeEstado || '');
      var verdict = doc.createElement('span');
      verdict.className = 'mw-item-verdict';
      verdict.textContent = status.indexOf('APROBADO') >= 0 ? TEXTS.aptoCorto : status === 'NO_APTO_PESAJE' ? TEXTS.noAptoCorto : TEXTS.pendienteCorto;
      var badge = doc.createElement('span');
      badge.className = 'mw-badge ' + (e.state === 'sent' ? 'sent' : e.state === 'sending' ? 'sending' : 'local');
      badge.textContent = e.state === 'sent' ? TEXTS.badgeSent : e.state === 'sending' ? TEXTS.badgeSending : TEXTS.badgeLocal;
      [name, cat, weight, verdict, badge].forEach(function (n) { li.appendChild(n); });
      ul.appendChild(li);
    });
  }

  // ---- record
  function requestId() {
    return 'mw-' + Date.now() + '-' + Math.random().toString(36).slice(2, 7);
  }
  function numberOrNull(text, min, max) {
    var t = String(text || '').trim().replace(',', '.');
    if (!t) return null;
    var n = Number(t);
    if (!isFinite(n) || n < min || n > max) return null;
    return Math.round(n * 10) / 10;
  }
  // The athlete's fields of the one list, whose inputs (data-athlete-field) the form may hold.
  function fields() { return global.KavelAthleteFields; }
  function buildRecord(outcome) {
    var v = outcome.verdict || {};
    var belt = val('mw-belt');
    var year = Number(val('mw-year'));
    var record = {
      comandoAccion: 'PESAJE_MOBILE', schemaVersion: 2, operation: 'REGISTRATION_OR_WEIGHIN', requestId: requestId(),
      nombre: Array.from(val('mw-name').trim()).slice(0, 80).join('').trim(),
      club: Array.from(val('mw-club').trim()).slice(0, 80).join('').trim(),
      cinturon: BELTS.indexOf(belt) >= 0 ? belt : BELTS[4],
      sexo: val('mw-sex') === 'F' ? 'F' : 'M',
      fechaNacimiento: val('mw-birth'),
      anoEvento: Number.isInteger(year) && year >= 2020 && year <= 2100 ? year : currentYear(),
      pesoOficialKg: numberOrNull(val('mw-weight'), 10, 250),
      alturaCm: numberOrNull(val('mw-height'), 80, 230),
      perfilCategoria: val('mw-profile') || 'LOCAL_CUSTOM',
      peso: val('mw-category-select'),
      categoriaLabel: outcome.categoryLabel || val('mw-category-select'),
      pesajeEstado: outcome.status,
      participacionEstado: 'ACTIVO',
      estadoEvento: 'SIN_MARCAR',
      compensacion100g: !!($('mw-comp') && $('mw-comp').checked),
      validacionPesaje: { ok: v.ok === true, pending: !val('mw-weight').trim(), errors: (v.errors || []).slice(), warnings: (v.warnings || []).slice() },
      createdAt: isoNow()
    };
    // Any other field of the one list the form has an input for.
    return fields().carry(record, fields().fromForm(doc));
  }

  function refusal(outcome) {
    if (!val('mw-name').trim()) return TEXTS.faltaNombre;
    if (!val('mw-club').trim()) return TEXTS.faltaClub;
    if (!val('mw-birth')) return TEXTS.faltaFecha;
    if (!val('mw-category-select')) return TEXTS.faltaCategoria;
    if (outcome.structural.length) return outcome.structural[0];
    return null;
  }

  function confirmDrop() {
    var D = global.KavelDialog;
    if (!D || typeof D.confirm !== 'function') return Promise.resolve(false);
    return Promise.resolve(D.confirm(TEXTS.listaLlena, { title: TEXTS.listaLlenaTitulo, danger: true, okText: TEXTS.listaLlenaBoton, changesFight: true })).then(function (r) { return r === true; });
  }

  function save() {
    var outcome = validate();
    var refused = refusal(outcome);
    if (refused) { message(refused, 'error'); return Promise.resolve(false); }
    var list = readList();
    var ask = needsUnsentDrop(list) ? confirmDrop() : Promise.resolve(true);
    return ask.then(function (dropOk) {
      if (!dropOk) { message(TEXTS.noDescartado, 'error'); return false; }
      var record = buildRecord(outcome);
      var online = !!(socket && socketOpen && socket.readyState === 1) && paired !== false;
      var room = makeRoom(readList(), true);
      room.push({ payload: record, state: online ? 'sending' : 'local', savedAt: isoNow() });
      var kept = writeList(room);
      if (online) {
        var btn = $('mw-send');
        if (btn) btn.disabled = true;
        var timer = global.setTimeout(function () {
          if (!pending[record.requestId]) return;
          delete pending[record.requestId];
          if (btn) btn.disabled = false;
          message(TEXTS.sinConfirmacion, 'error');
        }, ACK_WAIT_MS);
        pending[record.requestId] = timer;
        try {
          socket.send(JSON.stringify(record));
          message(kept ? TEXTS.enviando : TEXTS.noGuardadoEnviando, kept ? null : 'error');
        } catch (e) {
          global.clearTimeout(timer);
          delete pending[record.requestId];
          message(kept ? TEXTS.noEnviado : TEXTS.noGuardado, 'error');
          if (btn) btn.disabled = false;
        }
      } else if (paired === false) {
        message(kept ? TEXTS.guardadoSinEmparejar : TEXTS.noGuardado, 'error');
      } else {
        message(kept ? TEXTS.guardadoLocal : TEXTS.noGuardado, kept ? 'ok' : 'error');
      }
      ['mw-name', 'mw-birth', 'mw-weight', 'mw-height'].forEach(function (id) { var el = $(id); if (el) el.value = ''; });
      fields().toForm(doc, null);
      if ($('mw-comp')) $('mw-comp').checked = false;
      renderList();
      validate();
      if ($('mw-name') && typeof $('mw-name').focus === 'function') $('mw-name').focus();
      return true;
    });
  }

  // The PC's answer to one of this phone's records: `mark` changes each entry of its
  // requestId (false: left as it is); then the answer's message, the button back, the list.
  function answered(m, mark, text, style) {
    var id = m.requestId === null || m.requestId === undefined ? '' : String(m.requestId);
    if (!id) return false;
    var list = readList();
    var hit = false;
    list.forEach(function (e) { if (String(e.payload.requestId) === id && mark(e)) hit = true; });
    if (!hit) return false;
    writeList(list);
    if (pending[id]) { global.clearTimeout(pending[id]); delete pending[id]; }
    message(text, style);
    if ($('mw-send')) $('mw-send').disabled = false;
    renderList();
    return true;
  }
  function acknowledge(m) {
    return answered(m, function (e) { e.state = 'sent'; e.sentAt = isoNow(); return true; }, TEXTS.recibido, 'ok');
  }
  // Not kept by the PC: the entry stays on the phone as not sent; an acknowledged one stays sent.
  function refuse(m) {
    return answered(m, function (e) {
      if (e.state === 'sent') return false;
      e.state = 'local';
      return true;
    }, m.motivo === 'COLA_LLENA' ? TEXTS.colaLlena : TEXTS.rechazado, 'error');
  }

  // ---- export and clear
  function exportFile() {
    var list = readList();
    var now = new Date(Date.now());
    var date = now.toISOString().slice(0, 10);
    var file = {
      schema: global.KAVEL_WEIGHIN_EXPORT_SCHEMA || 'kavel-dorun-mobile-weighin-v1', product: 'KAVEL DORUN',
      exportedAt: now.toISOString(), count: list.length, entries: list.map(function (e) { return e.payload; })
    };
    return { name: 'KAVEL_CARGA_PESAJE_MOVIL_' + date + '_' + list.length + '.json', type: 'application/json;charset=utf-8', text: JSON.stringify(file, null, 2) };
  }
  function downloadBlob(name, blob) {
    var a = doc.createElement('a');
    var url = global.URL.createObjectURL(blob);
    a.href = url;
    a.download = name;
    doc.body.appendChild(a);
    a.click();
    a.parentNode.removeChild(a);
    global.setTimeout(function () { try { global.URL.revokeObjectURL(url); } catch (e) { /* ignored */ } }, 1000);
  }
  function download() {
    if (!readList().length) {
      if (global.KavelDialog) global.KavelDialog.alert(TEXTS.sinRegistros, { title: TEXTS.respaldoTitulo });
      return null;
    }
    var f = exportFile();
    downloadBlob(f.name, new global.Blob([f.text], { type: f.type }));
    return f;
  }
  function clearList() {
    var n = readList().length;
    var D = global.KavelDialog;
    var ask = D && typeof D.confirm === 'function'
      ? Promise.resolve(D.confirm(TEXTS.limpiar(n), { title: TEXTS.limpiarTitulo, danger: true, okText: TEXTS.limpiarBoton, changesFight: true }))
      : Promise.resolve(false);
    return ask.then(function (yes) {
      if (yes !== true) return false;
      writeList([]);
      renderList();
      return true;
    });
  }
  function downloadOfflineForm() {
    var a = doc.createElement('a');
    a.href = 'pesaje-offline.html';
    a.download = TEXTS.offlineFile;
    doc.body.appendChild(a);
    a.click();
    a.parentNode.removeChild(a);
  }

  // ---- connection
  function connect() {
    var url = global.KavelMobileLink ? global.KavelMobileLink.socketUrl() : null;
    if (!url) { wsStatus(TEXTS.offline, 'warn'); return; }
    try {
      socket = new global.WebSocket(url);
    } catch (e) {
      socket = null;
      wsStatus(TEXTS.sinConexion, 'warn');
      global.setTimeout(connect, RETRY_MS);
      return;
    }
    socket.onopen = function () {
      socketOpen = true;
      paired = global.KavelMobileLink.pairingKey() ? null : false;
      if (paired === false) wsStatus(TEXTS.sinEmparejar, 'error');
      else wsStatus(TEXTS.conectada, 'ok');
    };
    socket.onerror = function () { wsStatus(TEXTS.sinConexion, 'warn'); };
    socket.onclose = function (ev) {
      socketOpen = false;
      paired = null;
      if (global.KavelMobileLink.closedFull(ev)) wsStatus(TEXTS.formulariosCompletos, 'error');
      else wsStatus(TEXTS.noDisponible, 'warn');
      global.setTimeout(connect, RETRY_MS);
    };
    socket.onmessage = function (ev) {
      var m;
      try { m = JSON.parse(ev.data); } catch (e) { return; }
      if (m && m.comandoAccion === 'SERVER_WELCOME' && m.paired === false) {
        paired = false;
        wsStatus(TEXTS.sinEmparejar, 'error');
      }
      if (m && m.comandoAccion === 'PESAJE_RECIBIDO') acknowledge(m);
      if (m && m.comandoAccion === 'PESAJE_RECHAZADO') refuse(m);
    };
  }

  function start() {
    fillProfiles();
    var year = $('mw-year');
    if (year) year.value = load(KEYS.mobileYear) || String(currentYear());
    var belt = $('mw-belt');
    if (belt) {
      var want = load(KEYS.mobileBelt);
      belt.value = BELTS.indexOf(want) >= 0 ? want : BELTS[4];
    }
    fillCategories();
    ['mw-profile', 'mw-sex'].forEach(function (id) {
      var el = $(id);
      if (el) el.addEventListener('change', function () {
        if (id === 'mw-profile') store(KEYS.mobileProfile, val('mw-profile'));
        fillCategories();
        validate();
      });
    });
    if (year) year.addEventListener('change', function () { store(KEYS.mobileYear, val('mw-year')); });
    if (belt) belt.addEventListener('change', function () { store(KEYS.mobileBelt, val('mw-belt')); });
    ['mw-category-select', 'mw-year', 'mw-birth', 'mw-weight', 'mw-height', 'mw-comp'].forEach(function (id) {
      var el = $(id);
      if (!el) return;
      el.addEventListener('change', validate);
      el.addEventListener('input', validate);
    });
    var bind = function (id, fn) { var el = $(id); if (el) el.addEventListener('click', function (ev) { ev.preventDefault(); fn(); }); };
    bind('mw-send', save);
    bind('mw-download', download);
    bind('mw-clear', clearList);
    bind('mw-offline-form', downloadOfflineForm);
    validate();
    renderList();
    connect();
  }

  global.KavelMobileWeighIn = {
    texts: TEXTS, listKey: LIST_KEY, cap: LIST_CAP, validate: validate, save: save, exportFile: exportFile,
    readList: readList, acknowledge: acknowledge, refuse: refuse, lastOutcome: function () { return lastOutcome; }
  };
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start);
  else start();
})(window);
