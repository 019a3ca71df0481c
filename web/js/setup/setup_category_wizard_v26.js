// Category wizard of a quick match: category, branch and division in three steps.
(function (global) {
  'use strict';
  var doc = global.document;
  var MASTER_DIVISION = 'ADULTOS MASTER · LIBRE / LOCAL';
  var MAIN = [
    { label: 'INFANTIL', profile: 'LOCAL_CUSTOM', kind: 'infantil' },
    { label: 'CADETE · 10 DIVISIONES', profile: 'WT_CADET_10' },
    { label: 'JUVENIL (WT JUNIOR) · 10 DIVISIONES', profile: 'WT_JUNIOR_10' },
    { label: 'ADULTOS · SENIOR · 8 DIVISIONES', profile: 'WT_SENIOR_8' },
    { label: 'ADULTOS · MASTER', profile: null, kind: 'master' }
  ];
  var ALTERNATIVE = [
    { label: 'CADETE POR ALTURA', profile: 'WT_CADET_HEIGHT' },
    { label: 'OLÍMPICO JUVENIL · 5 DIVISIONES', profile: 'WT_OLYMPIC_YOUTH_5' },
    { label: 'ADULTOS · SENIOR · 6 DIVISIONES', profile: 'WT_SENIOR_6' },
    { label: 'ADULTOS · SENIOR OLÍMPICO · 4 DIVISIONES', profile: 'WT_OLYMPIC_SENIOR_4' }
  ];

  function profiles() {
    var reg = global.KavelWT2026 && global.KavelWT2026.profiles;
    if (!reg) return [];
    return Array.isArray(reg) ? reg : Object.keys(reg).map(function (k) { return reg[k]; });
  }
  function profileById(id) { return profiles().find(function (p) { return p && p.id === id; }) || null; }

  function divisionsOf(entry) {
    if (entry.kind === 'master') return [{ value: MASTER_DIVISION, label: MASTER_DIVISION, sex: 'X' }];
    var p = profileById(entry.profile);
    return p && Array.isArray(p.divisions) ? p.divisions : [];
  }

  function findDivision(value) {
    if (!value) return null;
    if (value === MASTER_DIVISION) return { division: { value: value, sex: 'X' }, profile: null, master: true };
    var all = profiles();
    for (var i = 0; i < all.length; i += 1) {
      var d = (all[i].divisions || []).find(function (x) { return x.value === value || x.label === value; });
      if (d) return { division: d, profile: all[i] };
    }
    return null;
  }

  function describe(value) {
    var found = findDivision(value);
    if (!found) return 'Seleccionar categoría, rama y división';
    if (found.master) return 'Adultos · Master · Categoría libre del torneo';
    if (found.profile && found.profile.id === 'LOCAL_CUSTOM') return 'Infantil · División del torneo';
    var sex = found.division.sex === 'M' ? 'Masculino' : found.division.sex === 'F' ? 'Femenino' : 'Libre';
    return (found.profile ? found.profile.label : '') + ' · ' + sex;
  }

  function select() { return doc.getElementById('cfg-categoria-combate'); }

  function refresh() {
    var button = doc.getElementById('kavel-category-wizard-button');
    var s = select();
    if (!button || !s) return;
    var value = s.value || '';
    button.querySelector('.wizard-value').textContent = value || 'CATEGORÍA';
    button.querySelector('.wizard-desc').textContent = describe(value);
  }

  function closeDialog() {
    var d = doc.getElementById('kavel-category-wizard');
    if (d && d.parentNode) d.parentNode.removeChild(d);
  }

  function openDialog(title, build) {
    closeDialog();
    var overlay = doc.createElement('div');
    overlay.id = 'kavel-category-wizard';
    overlay.className = 'kavel-wizard-overlay';
    var card = doc.createElement('div');
    card.className = 'kavel-wizard-card';
    var head = doc.createElement('div');
    head.className = 'kavel-wizard-head';
    var h = doc.createElement('h3');
    h.textContent = title;
    var close = doc.createElement('button');
    close.type = 'button';
    close.className = 'kavel-wizard-close';
    close.textContent = '×';
    close.addEventListener('click', closeDialog);
    head.appendChild(h); head.appendChild(close);
    card.appendChild(head);
    build(card);
    overlay.appendChild(card);
    overlay.addEventListener('click', function (e) { if (e.target === overlay) closeDialog(); });
    doc.body.appendChild(overlay);
  }

  function optionButton(label, onClick) {
    var b = doc.createElement('button');
    b.type = 'button';
    b.className = 'kavel-wizard-option';
    b.textContent = label;
    b.addEventListener('click', onClick);
    return b;
  }

  function section(card, title, entries, onPick) {
    var t = doc.createElement('div');
    t.className = 'kavel-wizard-section';
    t.textContent = title;
    card.appendChild(t);
    var grid = doc.createElement('div');
    grid.className = 'kavel-wizard-grid';
    entries.forEach(function (entry) { grid.appendChild(optionButton(entry.label, function () { onPick(entry); })); });
    card.appendChild(grid);
  }

  function choose(value) {
    var s = select();
    if (!s) return;
    if (!Array.prototype.some.call(s.options, function (o) { return o.value === value; })) {
      var opt = doc.createElement('option');
      opt.value = value;
      opt.textContent = value;
      s.appendChild(opt);
    }
    s.value = value;
    s.dispatchEvent(new global.Event('change', { bubbles: true }));
    if (typeof global.kavelSetupPersistV26 === 'function') global.kavelSetupPersistV26();
    refresh();
    closeDialog();
  }

  function stepDivision(entry, sex) {
    var list = divisionsOf(entry).filter(function (d) { return !sex || d.sex === 'X' || d.sex === sex; });
    openDialog('3 · ELEGÍ LA DIVISIÓN', function (card) {
      section(card, entry.label, list.map(function (d) { return { label: d.label, value: d.value }; }), function (d) { choose(d.value); });
    });
  }

  function stepBranch(entry) {
    var list = divisionsOf(entry);
    if (!list.some(function (d) { return d.sex === 'M' || d.sex === 'F'; })) return stepDivision(entry, null);
    openDialog('2 · ELEGÍ LA RAMA', function (card) {
      section(card, entry.label, [{ label: 'MASCULINA', sex: 'M' }, { label: 'FEMENINA', sex: 'F' }], function (b) { stepDivision(entry, b.sex); });
    });
  }

  function open() {
    openDialog('1 · ELEGÍ LA CATEGORÍA', function (card) {
      section(card, 'CATEGORÍAS PRINCIPALES', MAIN, stepBranch);
      section(card, 'PERFILES ALTERNATIVOS', ALTERNATIVE, stepBranch);
    });
  }

  function build() {
    var s = select();
    if (!s || doc.getElementById('kavel-category-wizard-button')) return;
    s.classList.add('kavel-wizard-hidden-select');
    var button = doc.createElement('button');
    button.type = 'button';
    button.id = 'kavel-category-wizard-button';
    button.className = 'kavel-wizard-button';
    var v = doc.createElement('span'); v.className = 'wizard-value';
    var d = doc.createElement('span'); d.className = 'wizard-desc';
    button.appendChild(v); button.appendChild(d);
    button.addEventListener('click', open);
    s.parentNode.insertBefore(button, s.nextSibling);
    s.addEventListener('change', refresh);
    refresh();
  }

  global.kavelCategoryWizardV26Refresh = refresh;
  global.kavelCategoryWizardV26Open = open;
  doc.addEventListener('DOMContentLoaded', build);
})(window);
