// History page: archived matches of this PC, search, detail, delete, export and import.
(function (global) {
  'use strict';
  var doc = global.document;
  var all = [];
  // Why the last load failed (its reason as text); null when the list was read.
  var loadError = null;

  function el(id) { return doc.getElementById(id); }
  function native() { return global.KavelNative && global.KavelNative.available ? global.KavelNative : null; }

  var escapeHtml = global.kavelEscapeHtml;

  function stateOf(row) { return row && row.state && typeof row.state === 'object' ? row.state : {}; }
  function sideOf(row, side) { var s = stateOf(row)[side]; return s && typeof s === 'object' ? s : {}; }
  function rulesOf(row) { var ru = stateOf(row).rules; return ru && typeof ru === 'object' ? ru : {}; }

  function winnerSide(row) {
    var w = String((row && row.winner) || '').toLowerCase();
    if (w.indexOf('rojo') >= 0) return 'rojo';
    if (w.indexOf('azul') >= 0) return 'azul';
    return '';
  }

  function parseDate(text) {
    var d = new Date(text);
    return isNaN(d.getTime()) ? null : d;
  }
  function formatDate(text) {
    var d = parseDate(text);
    return d ? dateFormat.format(d) : '--';
  }
  function formatTime(text) {
    var d = parseDate(text);
    return d ? timeFormat.format(d) : '--';
  }
  function isToday(text, now) {
    var d = parseDate(text);
    var n = now || new Date();
    return !!d && d.getFullYear() === n.getFullYear() && d.getMonth() === n.getMonth() && d.getDate() === n.getDate();
  }

  function summary(rows, now) {
    return {
      total: rows.length,
      today: rows.filter(function (row) { return isToday(row && row.finishedUtc, now); }).length,
      last: rows.length ? formatDate(rows[0].finishedUtc) : '--'
    };
  }

  function matches(row, text, result) {
    var q = String(text || '').trim().toLowerCase();
    if (q) {
      var red = sideOf(row, 'rojo');
      var blue = sideOf(row, 'azul');
      var hay = [red.name, red.club, blue.name, blue.club, row.reason].map(function (v) { return v === null || v === undefined ? '' : String(v); })
        .join(' ').toLowerCase();
      if (hay.indexOf(q) < 0) return false;
    }
    return !result || result === winnerSide(row);
  }

  function badge(side) {
    return side === 'rojo' ? 'HONG GANADOR' : side === 'azul' ? 'CHONG GANADOR' : 'FINALIZADO';
  }

  function num(v) { var n = Number(v); return Number.isFinite(n) ? n : 0; }

  var TEXTS = {
    roundsWon: 'ROUNDS GANADOS', lastRound: 'ÚLTIMO ROUND {r} — {a}', points: 'PUNTOS',
    noMatches: 'Todavía no hay combates finalizados.',
    exported: 'Historial exportado en:\n{path}',
    omitted: 'Quedaron fuera del archivo {n} combates que la importación no aceptaría.',
    omittedOne: 'Quedó fuera del archivo 1 combate que la importación no aceptaría.',
    exportFailed: 'No se pudo exportar el historial.',
    // Why a list could not be read, when the backend gives no words of its own.
    listUnread: 'El núcleo no devolvió la lista de combates.',
    noNative: 'KAVEL Native Core no disponible',
    importInvalid: 'El archivo no es un historial JSON válido.',
    importFailed: 'No se pudo importar el historial.',
    imported: 'Combates importados: {n}.',
    // The progress line of an import or export that takes over a second.
    progressReading: 'Leyendo el archivo…',
    progressSending: 'Enviando el historial… {p} %',
    progressImporting: 'Importando los combates…',
    progressListing: 'Actualizando la lista…',
    progressSaving: 'Guardando el archivo… {p} %'
  };

  // The line of an import or export that takes over a second.
  var progress = global.KavelProgressLine;
  var PROGRESS_LINE = 'hist-progreso';

  // One formatter each, made once: a new one per card costs more than the card.
  var dateFormat = new Intl.DateTimeFormat('es-AR', { day: '2-digit', month: '2-digit', year: 'numeric' });
  var timeFormat = new Intl.DateTimeFormat('es-AR', { hour: '2-digit', minute: '2-digit', hour12: false });

  // The card's result: a best-of-three match by the rounds each side won (its
  // score counts the last round only), a cumulative one by its points.
  function marcadorHtml(row) {
    var red = sideOf(row, 'rojo');
    var blue = sideOf(row, 'azul');
    if (!global.kavelIsTraditional(rulesOf(row).sistema)) {
      return '<div class="hist-marcador">' + escapeHtml(num(red.roundsWon)) + ' — ' + escapeHtml(num(blue.roundsWon)) + '</div>' +
        '<div class="hist-marcador-nota">' + escapeHtml(TEXTS.roundsWon) + ' · ' +
        escapeHtml(TEXTS.lastRound.replace('{r}', num(red.score)).replace('{a}', num(blue.score))) + '</div>';
    }
    return '<div class="hist-marcador">' + escapeHtml(num(red.score)) + ' — ' + escapeHtml(num(blue.score)) + '</div>';
  }

  function cardHtml(row, index) {
    var st = stateOf(row);
    var red = sideOf(row, 'rojo');
    var blue = sideOf(row, 'azul');
    var side = winnerSide(row);
    return '<article class="hist-card hist-gana-' + (side || 'nadie') + '" data-index="' + index + '">' +
      '<div class="hist-col-fecha"><strong>' + escapeHtml(formatDate(row.finishedUtc)) + '</strong><span>' + escapeHtml(formatTime(row.finishedUtc)) +
      '</span><span>ROUND ' + escapeHtml(st.currentRound || 1) + '</span></div>' +
      '<div class="hist-col-vs"><div class="hist-atleta hist-rojo"><strong>' + escapeHtml(red.name || 'HONG') + '</strong><span>' + escapeHtml(red.club || '') + '</span></div>' +
      '<div class="hist-col-marcador">' + marcadorHtml(row) + '</div>' +
      '<div class="hist-atleta hist-azul"><strong>' + escapeHtml(blue.name || 'CHONG') + '</strong><span>' + escapeHtml(blue.club || '') + '</span></div></div>' +
      '<div class="hist-col-resultado"><span class="hist-badge hist-badge-' + (side || 'nadie') + '">' + badge(side) + '</span><span class="hist-motivo">' +
      escapeHtml(row.reason || 'Resultado final') + '</span></div></article>';
  }

  // Cards are drawn in slices of a few milliseconds, one per frame, so a long list never
  // holds the window; every slice lays the whole list out again, so each takes as many
  // cards as its time allows.
  var SLICE_MS = 8;
  var SLICE_STEP = 20;
  var drawing = 0;

  function now() { return global.performance && typeof global.performance.now === 'function' ? global.performance.now() : Date.now(); }

  function nextFrame(fn) {
    if (typeof global.requestAnimationFrame === 'function') global.requestAnimationFrame(fn);
    else global.setTimeout(fn, 16);
  }

  function render() {
    var text = el('hist-buscar') ? el('hist-buscar').value : '';
    var result = el('hist-filtro') ? el('hist-filtro').value : '';
    var s = summary(all);
    var unread = loadError !== null;
    el('hist-total').textContent = unread ? '--' : String(s.total);
    el('hist-hoy').textContent = unread ? '--' : String(s.today);
    el('hist-ultimo').textContent = s.last;
    var failure = el('hist-error');
    if (failure) {
      failure.style.display = unread ? '' : 'none';
      el('hist-error-motivo').textContent = unread ? loadError : '';
    }
    var shown = [];
    all.forEach(function (row, i) { if (matches(row, text, result)) shown.push(i); });
    var list = el('hist-lista');
    list.innerHTML = '';
    el('hist-vacio').style.display = shown.length || unread ? 'none' : '';
    var run = ++drawing;
    var rows = all;
    var at = 0;
    function slice() {
      if (run !== drawing) return;  // a newer drawing took over
      var html = [];
      var until = now() + SLICE_MS;
      do {
        for (var end = Math.min(shown.length, at + SLICE_STEP); at < end; at++) html.push(cardHtml(rows[shown[at]], shown[at]));
      } while (at < shown.length && now() < until);
      list.insertAdjacentHTML('beforeend', html.join(''));
      if (at < shown.length) nextFrame(slice);
    }
    slice();
  }

  function load() {
    var N = native();
    // The rows without their audit logs: the page shows none, and they are most of the archive
    // (the export reads whole rows from the backend).
    // Without the backend there is no history here: the empty state.
    if (!N) {
      all = [];
      loadError = null;
      render();
      return Promise.resolve();
    }
    // A list that could not be read is shown as a failure with its reason, never as "no matches".
    return N.invoke('kavel_history_list', { audit: false }).then(function (rows) {
      if (!Array.isArray(rows)) throw new Error(TEXTS.listUnread);
      all = rows;
      loadError = null;
    }).then(null, function (error) {
      console.error('[KAVEL DORUN] Historial', error);
      all = [];
      loadError = reasonOf(error, TEXTS.listUnread);
    }).then(render);
  }

  function detailHtml(row) {
    var st = stateOf(row);
    var ru = rulesOf(row);
    var side = winnerSide(row);
    // A best-of-three score is the last round's: the label says so.
    var scoreLabel = global.kavelIsTraditional(ru.sistema) ? 'PUNTOS' : 'PUNTOS DEL ÚLTIMO ROUND';
    function block(key, fallback) {
      var s = sideOf(row, key);
      return '<div class="hist-detalle-lado hist-' + key + '"><strong>' + escapeHtml(s.name || fallback) + '</strong><span>' + escapeHtml(s.club || '') +
        '</span><small class="hist-detalle-score-label">' + scoreLabel + '</small><div class="hist-detalle-score">' + escapeHtml(num(s.score)) + '</div><span>Rounds: ' + escapeHtml(num(s.roundsWon)) + ' · GJ: ' +
        escapeHtml(num(s.gamjeoms)) + '</span></div>';
    }
    var profile = ru.rulesProfileId || ru.rules_profile_id || '-';
    var judges = ru.coincidencesRequired !== undefined ? ru.coincidencesRequired : (ru.coincidences_required !== undefined ? ru.coincidences_required : 1);
    return '<div class="hist-detalle-head"><span>' + escapeHtml(formatDate(row.finishedUtc)) + ' · ' + escapeHtml(formatTime(row.finishedUtc)) + '</span><h2>' +
      (side === 'rojo' ? 'HONG GANADOR' : side === 'azul' ? 'CHONG GANADOR' : 'COMBATE FINALIZADO') + '</h2></div>' +
      '<div class="hist-detalle-lados">' + block('rojo', 'HONG') + block('azul', 'CHONG') + '</div>' +
      '<div class="hist-detalle-datos">' +
      '<div><b>MOTIVO:</b> ' + escapeHtml(row.reason || '-') + '</div>' +
      '<div><b>PERFIL:</b> ' + escapeHtml(profile) + '</div>' +
      '<div><b>SISTEMA:</b> ' + escapeHtml(ru.sistema || '-') + '</div>' +
      '<div><b>JUECES:</b> ' + escapeHtml(judges) + '</div>' +
      '<div><b>ID:</b> ' + escapeHtml(row.matchId) + '</div></div>' +
      '<button type="button" id="hist-eliminar" class="hist-btn hist-btn-peligro">ELIMINAR REGISTRO</button>';
    // st is read so a missing state draws as defaults
  }

  var current = null;

  function openDetail(row) {
    current = row;
    el('hist-detalle-cuerpo').innerHTML = detailHtml(row);
    el('hist-detalle').classList.add('activo');
    el('hist-eliminar').addEventListener('click', function () { deleteRow(row); });
  }
  function closeDetail() {
    current = null;
    el('hist-detalle').classList.remove('activo');
  }

  function dialog() { return global.KavelDialog || null; }
  function show(message) {
    var d = dialog();
    if (d && typeof d.alert === 'function') return d.alert(message);
    if (typeof global.alert === 'function') global.alert(message);
    return Promise.resolve(true);
  }

  function deleteRow(row) {
    var d = dialog();
    var ask = d && typeof d.confirm === 'function'
      ? d.confirm('¿Eliminar este combate del historial local?', { title: 'ELIMINAR REGISTRO', danger: true, okText: 'ELIMINAR', changesFight: true })
      : Promise.resolve(global.confirm ? global.confirm('¿Eliminar este combate del historial local?') : true);
    return ask.then(function (ok) {
      if (!ok) return false;
      var N = native();
      var call = N ? N.invoke('kavel_history_delete', { matchId: String(row.matchId) }) : Promise.reject(new Error(TEXTS.noNative));
      return call.then(function () {
        closeDetail();
        return load().then(function () { return true; });
      }, function (error) {
        console.error('[KAVEL DORUN] Eliminar', error);
        show('No se pudo eliminar el registro.');
        return false;
      });
    });
  }

  // The words of a failure: its message, the rejected text itself, or `fallback`.
  function reasonOf(error, fallback) {
    var text = error && error.message !== undefined ? error.message : error;
    return text === undefined || text === null || String(text).trim() === '' ? fallback : String(text);
  }

  function omittedText(n) {
    return n === 1 ? TEXTS.omittedOne : TEXTS.omitted.replace('{n}', String(n));
  }

  // The export file is written by the backend from the archive (the rows its import takes
  // back), so the archive never crosses into the page; the page gives the name and the time,
  // and tells how far the file is written and how many rows it left out.
  var EXPORT_PROGRESS = 'kavel:history-export-progress';
  function exportAll() {
    // Only a list that was read can say there is nothing; after a failed read the backend is
    // asked all the same.
    if (!all.length && loadError === null) return show(TEXTS.noMatches);
    var now = new Date();
    var N = native();
    if (!N) return show(TEXTS.exportFailed);
    progress.start(PROGRESS_LINE, { first: TEXTS.progressSaving });
    var unlisten = N.listen(EXPORT_PROGRESS, function (d) {
      if (d && d.total > 0) progress.step(TEXTS.progressSaving, d.done / d.total);
    });
    var stopListening = function () { return Promise.resolve(unlisten).then(function (u) { if (typeof u === 'function') u(); }); };
    var args = { fileName: 'kavel-historial-' + now.getTime() + '.json', exportedAt: now.toISOString() };
    return N.invoke('kavel_history_export', args).then(function (res) {
      stopListening();
      progress.end();
      if (!res || !res.filePath) return show(TEXTS.exportFailed);
      var omitted = typeof res.omitted === 'number' ? res.omitted : 0;
      var msg = TEXTS.exported.replace('{path}', res.filePath) + (omitted ? '\n' + omittedText(omitted) : '');
      var d = dialog();
      if (d && typeof d.success === 'function') d.success(msg);
      return res;
    }, function (error) {
      stopListening();
      progress.end();
      console.error('[KAVEL DORUN] Exportar historial', error);
      var why = reasonOf(error, '');
      show(why ? TEXTS.exportFailed + '\n' + why : TEXTS.exportFailed);
      return null;
    });
  }

  // Rows of a history export (or a bare list of rows).
  function rowsOfFile(data) {
    if (Array.isArray(data)) return data;
    if (data && Array.isArray(data.matches)) return data.matches;
    return null;
  }

  function importText(text) {
    progress.start(PROGRESS_LINE, { first: TEXTS.progressReading, 'kavel_history_import:envio': TEXTS.progressSending,
      'kavel_history_import:envio:fin': TEXTS.progressImporting });
    var data;
    try { data = JSON.parse(text); } catch (e) { progress.end(); return show(TEXTS.importInvalid); }
    var rows = rowsOfFile(data);
    if (!rows) { progress.end(); return show(TEXTS.importInvalid); }
    var N = native();
    progress.step(TEXTS.progressSending, 0);
    var call = N ? N.invoke('kavel_history_import', { rows: rows }) : Promise.reject(new Error(TEXTS.noNative));
    data = rows = null;
    return call.then(function (res) {
      var n = res && typeof res.imported === 'number' ? res.imported : 0;
      progress.step(TEXTS.progressListing, 1);
      return load().then(function () {
        progress.end();
        var d = dialog();
        var msg = TEXTS.imported.replace('{n}', String(n));
        if (d && typeof d.success === 'function') return d.success(msg);
        return show(msg);
      });
    }, function (error) {
      progress.end();
      console.error('[KAVEL DORUN] Importar historial', error);
      return show(TEXTS.importFailed + '\n' + String(error && error.message ? error.message : error));
    });
  }

  function back() {
    if (typeof global.kavelNavigate === 'function') global.kavelNavigate('index.html');
    else global.location.href = 'index.html';
  }

  function init() {
    el('hist-volver').addEventListener('click', back);
    el('hist-exportar').addEventListener('click', exportAll);
    el('hist-importar').addEventListener('click', function () { el('hist-archivo').click(); });
    el('hist-archivo').addEventListener('change', function () {
      var input = el('hist-archivo');
      var file = input.files && input.files[0];
      if (!file) return;
      var reader = new global.FileReader();
      reader.onload = function () { importText(String(reader.result || '')); input.value = ''; };
      reader.readAsText(file);
    });
    el('hist-buscar').addEventListener('input', render);
    el('hist-filtro').addEventListener('change', render);
    el('hist-lista').addEventListener('click', function (event) {
      var card = event.target && event.target.closest ? event.target.closest('.hist-card') : null;
      if (!card) return;
      var row = all[Number(card.getAttribute('data-index'))];
      if (row) openDetail(row);
    });
    el('hist-detalle-cerrar').addEventListener('click', closeDetail);
    el('hist-detalle').addEventListener('click', function (event) { if (event.target === el('hist-detalle')) closeDetail(); });
    doc.addEventListener('keydown', function (event) { if (event.key === 'Escape' && current) closeDetail(); });
    render();
    load();
  }

  global.KavelHistorial = {
    escapeHtml: escapeHtml, winnerSide: winnerSide, summary: summary, matches: matches,
    rowsOfFile: rowsOfFile, load: load, texts: TEXTS, exportAll: exportAll, importText: importText, rows: function () { return all.slice(); },
    loadError: function () { return loadError; }
  };
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', init);
  else init();
})(window);
