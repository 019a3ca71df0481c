// The controllers page: the judge rail over a fake input backend, the
// reassignment wizard, the phone-judge box, calibration and the way back; the
// result dialog's close button on the combat page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, loadScripts, FakeShell, click, plain } from './lib/page_loader.mjs';

// A small stand-in for the input manager behind the commands.
function inputBackend({ devices = [], slots = [null, null], locked = false } = {}) {
  const b = { devices, slots: [...slots], locked, codes: {} };
  b.status = () => ({
    backend: 'SDL3', backendReady: true, backendMessage: 'SDL3 listo',
    devices: b.devices.map((d, i) => ({ stableId: d.id, instanceId: i + 1, name: d.name, vendorId: 1356, productId: 3302, serial: null, backend: 'SDL3/Gamepad', isGamepad: true, connected: true, pressedCodes: b.codes[d.id] || [] })),
    assignments: [0, 1].map((j) => {
      const d = b.devices.find((x) => x.id === b.slots[j]);
      return { judge: j, stableId: b.slots[j], connected: !!d, deviceName: d ? d.name : '' };
    }),
    pollIntervalMs: 10,
  });
  const set = (args) => { b.slots[args.judge] = args.stableId ?? null; return b.status(); };
  b.commands = {
    kavel_input_status: () => b.status(),
    kavel_input_assign: (args) => {
      if (b.locked) throw new Error('La asignación automática de jueces está bloqueada durante un combate. Usá la confirmación de reasignación si hubo una desconexión.');
      return set(args);
    },
    kavel_input_confirm_reassign: (args) => {
      if (!args.confirmed) throw new Error('La reasignación durante combate requiere confirmación explícita del operador.');
      return set(args);
    },
    kavel_mobile_judges_status: () => ({ judges: [{ judge: 0, active: false }, { judge: 1, active: b.phoneJ2 === true }], required: 2, configuredRequired: 2, effectiveRequired: 2, degradedRound: false, operatorFallback: false, manualOperatorMode: false }),
    kavel_server_info: () => b.info || { port: 5500, listening: true, clientCount: 0, url: 'http://192.168.1.20:5500', mobileUrl: 'http://192.168.1.20:5500/mando-mobile.html#k=AbCdEfGhIjKlM', weighInUrl: '', publicUrl: '', eventMobileUrl: '', hosts: ['192.168.1.20', '10.0.0.7', '127.0.0.1'] },
    kavel_get_state: () => ({ rules: { coincidencesRequired: b.required ?? 2 } }),
  };
  return b;
}

async function page(b, options = {}) {
  const shell = new FakeShell({ commands: b.commands });
  const p = await loadPage('diagnostico.html', { shell, clock: true, ...options });
  await p.tick(100);
  return p;
}

const PADS = [
  { id: 'sdl3:a', name: 'Pad A' },
  { id: 'sdl3:b', name: '<img src=x onerror="window.hacked=1">' },
  { id: 'sdl3:c', name: '   ' },
  { id: 'sdl3:d', name: 'A very long controller name that goes on and on' },
  { id: 'sdl3:e', name: 'Fifth' },
];

test('riel: tarjetas de jueces, banco de cuatro mandos, nombres como texto', async () => {
  const b = inputBackend({ devices: PADS, slots: ['sdl3:b', null] });
  b.phoneJ2 = true;
  const p = await page(b);
  assert.equal(p.document.documentElement.classList.contains('kavel-v22-ux-booting'), false);
  assert.equal(p.window.KavelDiagnosticV25Authoritative, true);
  assert.ok(p.document.body.classList.contains('kavel-v25-diagnostic'));
  const cards = p.$$('.v25-judge').map((c) => [c.dataset.state, c.querySelector('.v25-judge-text').textContent]);
  assert.deepEqual(cards, [['ok', '✓ <img src=x onerror="window.hacked=1">'], ['ok', '✓ CELULAR KAVEL PAD · J2']]);
  assert.equal(p.text('.v25-bank-count'), '4/4 conectados');
  const rows = p.$$('.v25-device').map((r) => [r.querySelector('.v25-device-name').textContent, r.querySelector('.v25-device-role').textContent]);
  assert.deepEqual(rows, [
    ['M1 · Pad A', 'RESERVA · NO PUNTÚA'],
    ['M2 · <img src=x onerror="window.hack...', 'J1 · ACTIVO'],
    ['M3 · Mando', 'RESERVA · NO PUNTÚA'],
    ['M4 · A very long controller name tha...', 'RESERVA · NO PUNTÚA'],
  ]);
  assert.equal(p.$$('.v25-device img').length, 0);
  assert.equal(p.window.hacked, undefined);
  assert.ok(p.$$('.v25-device')[1].querySelector('.v25-assign[data-judge="0"]').classList.contains('active'));
  p.close();

  // One judge required, nothing assigned, the backend down.
  const one = inputBackend();
  one.required = 1;
  const q = await page(one);
  assert.deepEqual(q.$$('.v25-judge').map((c) => [c.dataset.state, c.querySelector('.v25-judge-text').textContent]),
    [['wait', 'SIN ASIGNAR'], ['optional', 'NO REQUERIDO · configuración de 1 juez']]);
  assert.equal(q.text('.v25-bank-rows'), 'No hay mandos físicos detectados.');
  q.close();
});

test('riel: el botón J1 asigna, y con la asignación bloqueada pasa por la confirmación', async () => {
  const b = inputBackend({ devices: PADS.slice(0, 2), slots: [null, null], locked: true });
  const p = await page(b);
  click(p, p.$$('.v25-device')[0].querySelector('.v25-assign[data-judge="0"]'));
  await p.tick(200);
  const calls = p.shell.calls.filter((c) => /kavel_input_(assign|confirm)/.test(c.cmd)).map((c) => [c.cmd, c.args]);
  assert.deepEqual(calls, [
    ['kavel_input_assign', { judge: 0, stableId: 'sdl3:a' }],
    ['kavel_input_confirm_reassign', { judge: 0, stableId: 'sdl3:a', confirmed: true }],
  ]);
  assert.equal(p.$$('.v25-device')[0].querySelector('.v25-device-role').textContent, 'J1 · ACTIVO');
  p.close();
});

test('asistente: J1 por botón, J2 vence a los 12 s y las dos asignaciones quedan como estaban', async () => {
  const b = inputBackend({ devices: PADS.slice(0, 1), slots: ['sdl3:x', 'sdl3:y'] });
  const p = await page(b);
  const judgeTexts = () => p.$$('.v25-judge-text').map((e) => e.textContent);
  const done = p.window.KavelV25Rail.reassign();
  await p.tick(200);
  // The rail shows both slots free; the backend's slots are not touched while the
  // wizard runs, so leaving the page at any step leaves them (and the automatic
  // filling) as they were.
  assert.deepEqual(judgeTexts(), ['SIN ASIGNAR', 'SIN ASIGNAR']);
  assert.equal(p.text('#v25-reassign'), 'PRESIONÁ UN BOTÓN EN EL MANDO PARA J1');
  assert.ok(p.$('#kavel-judge-rail').classList.contains('reassigning'));
  b.codes['sdl3:a'] = [0];
  await p.tick(100);
  assert.deepEqual(judgeTexts(), ['✓ Pad A', 'SIN ASIGNAR']);
  assert.deepEqual(b.slots, ['sdl3:x', 'sdl3:y']);
  assert.equal(p.text('#v25-reassign'), 'PRESIONÁ UN BOTÓN EN EL MANDO PARA J2');
  b.codes['sdl3:a'] = [0, 1]; // J1's own pad does not count for J2
  await p.tick(11000);
  assert.equal(p.window.KavelV25Rail.isBusy(), true);
  await p.tick(1200);
  assert.equal(await done, false);
  assert.deepEqual(b.slots, ['sdl3:x', 'sdl3:y']);
  assert.deepEqual(p.shell.calls.filter((c) => /kavel_input_(assign|confirm)/.test(c.cmd)), []);
  await p.tick(200);
  assert.equal(p.text('#v25-reassign'), 'REASIGNAR JUECES');
  assert.equal(p.$('#kavel-judge-rail').classList.contains('reassigning'), false);
  p.close();
});

test('asistente: con los dos mandos encontrados asigna J1 y J2 al final, nunca un puesto vacío', async () => {
  const b = inputBackend({ devices: PADS.slice(0, 2), slots: ['sdl3:a', 'sdl3:b'] });
  const p = await page(b);
  const done = p.window.KavelV25Rail.reassign();
  await p.tick(200);
  b.codes['sdl3:b'] = [3];
  await p.tick(100);
  b.codes['sdl3:a'] = [3];
  await p.tick(100);
  assert.equal(await done, true);
  assert.deepEqual(b.slots, ['sdl3:b', 'sdl3:a']);
  const calls = p.shell.calls.filter((c) => /kavel_input_(assign|confirm)/.test(c.cmd)).map((c) => [c.cmd, c.args]);
  assert.deepEqual(calls, [
    ['kavel_input_assign', { judge: 0, stableId: 'sdl3:b' }],
    ['kavel_input_assign', { judge: 1, stableId: 'sdl3:a' }],
  ]);
  p.close();
});

test('celular como juez: elección de la red, enlace con la clave, copiar', async () => {
  const rows = [
    // stored host, hosts → chosen
    ['10.0.0.7', ['192.168.1.20', '10.0.0.7', '127.0.0.1'], '10.0.0.7'],
    ['172.16.0.9', ['192.168.1.20', '10.0.0.7'], '192.168.1.20'],
    [null, ['127.0.0.1', '10.0.0.7'], '10.0.0.7'],
    [null, ['127.0.0.1'], '127.0.0.1'],
  ];
  for (const [stored, hosts, chosen] of rows) {
    const b = inputBackend();
    b.info = { port: 5500, url: `http://${hosts[0]}:5500`, mobileUrl: `http://${hosts[0]}:5500/mando-mobile.html#k=AbCdEfGhIjKlM`, hosts };
    const p = await page(b, { local: stored ? { kavel_lan_host_v27: stored } : {} });
    const link = `http://${chosen}:5500/mando-mobile.html#k=AbCdEfGhIjKlM`;
    assert.equal(p.text('#v25-phone-url'), link, `${stored} ${hosts}`);
    assert.equal(p.window.localStorage.getItem('kavel_lan_host_v27'), chosen);
    assert.deepEqual(JSON.parse(p.window.localStorage.getItem('kavel_lan_hosts_v152')), hosts.filter((h) => h !== '127.0.0.1'));
    const qr = p.$('#v25-phone-qr');
    assert.equal(qr.dataset.qrValue, link);
    assert.equal(qr.querySelector('svg').getAttribute('width'), '258', 'scale 6, quiet zone 5: (33 + 10) × 6');
    p.close();
  }
  // The select changes the host; the copy button reads COPIADO ✓ for 1100 ms.
  const b = inputBackend();
  const copied = [];
  const p = await page(b, { beforeScripts: (w) => Object.defineProperty(w.navigator, 'clipboard', { value: { writeText: (t) => { copied.push(t); return Promise.resolve(); } } }) });
  const select = p.$('#v25-phone-host');
  select.value = '10.0.0.7';
  select.dispatchEvent(new p.window.Event('change'));
  assert.equal(p.text('#v25-phone-url'), 'http://10.0.0.7:5500/mando-mobile.html#k=AbCdEfGhIjKlM');
  click(p, '#v25-phone-copy');
  await p.tick(10);
  assert.deepEqual(copied, ['http://10.0.0.7:5500/mando-mobile.html#k=AbCdEfGhIjKlM']);
  assert.equal(p.text('#v25-phone-copy'), 'COPIADO ✓');
  await p.tick(1100);
  assert.equal(p.text('#v25-phone-copy'), 'COPIAR DIRECCIÓN');
  // Without a server answer there is no address.
  b.info = null;
  p.shell.commands.kavel_server_info = () => { throw new Error('no'); };
  await p.tick(1600);
  assert.equal(p.text('#v25-phone-url'), 'Red local no disponible');
  assert.equal(p.text('#v25-phone-qr'), 'QR NO DISPONIBLE');
  p.close();
});

test('celular como juez: renovar las claves, con confirmación; el QR nuevo y el aviso solo si se renovaron', async () => {
  const b = inputBackend();
  let renewals = 0;
  b.commands.kavel_renew_pairing_keys = () => {
    renewals += 1;
    if (b.failRenewal) throw new Error('disk I/O error');
    b.info = { port: 5500, url: 'http://192.168.1.20:5500', mobileUrl: 'http://192.168.1.20:5500/mando-mobile.html#k=NuEvAcLaVe123', hosts: ['192.168.1.20'] };
    return { renewed: true };
  };
  const p = await page(b);
  const answers = [];
  p.window.KavelDialog.confirm = (message, opts) => { answers.push([message, opts.title]); return Promise.resolve(answers.length > 1); };
  assert.equal(p.text('#v25-phone-renew'), 'RENOVAR CLAVES DE CELULARES');
  click(p, '#v25-phone-renew');  // the operator says no
  await p.tick(50);
  assert.equal(renewals, 0);
  assert.equal(answers[0][1], 'RENOVAR CLAVES');
  click(p, '#v25-phone-renew');
  await p.tick(50);
  assert.equal(renewals, 1);
  assert.equal(p.text('#v25-phone-renew-note'), 'CLAVES RENOVADAS · ESCANEÁ EL QR NUEVO');
  assert.equal(p.$('#v25-phone-qr').dataset.qrValue, 'http://192.168.1.20:5500/mando-mobile.html#k=NuEvAcLaVe123');
  b.failRenewal = true;
  click(p, '#v25-phone-renew');
  await p.tick(50);
  assert.equal(p.text('#v25-phone-renew-note'), 'NO SE RENOVARON LAS CLAVES: disk I/O error');
  assert.equal(p.$('#v25-phone-renew').disabled, false);
  p.close();
});

test('tarjetas de mandos del navegador y calibración', async () => {
  const pad = {
    index: 0, id: '054c-0ce6-<b>Dual</b>', mapping: 'standard', connected: true, timestamp: 0,
    buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })), axes: [0.2, 0.01, 0, 0],
  };
  const pads = [pad];
  const p = await loadPage('diagnostico.html', {
    clock: true,
    beforeScripts: (w) => Object.defineProperty(w.navigator, 'getGamepads', { value: () => pads, configurable: true }),
  });
  await p.tick(100);
  assert.equal(p.$$('.diag-card').length, 4);
  assert.equal(p.text('.diag-card[data-card="2"] .diag-card-status'), 'Sin conexión');
  pad.buttons[13] = { pressed: true, value: 1 };
  await p.tick(50);
  const card = p.$('.diag-card[data-card="1"]');
  assert.ok(card.classList.contains('conectado'));
  assert.equal(p.text('.diag-card[data-card="1"] .diag-card-status'), 'Mando 1 · RESERVA - 054c-0ce6-<b>Dual</b>');
  assert.ok(card.querySelector('[data-btn="13"]').classList.contains('active'));
  assert.equal(card.querySelectorAll('b').length, 0);

  // Two seconds of sampling: axis 0 drifts at 0.2, axis 1 is still.
  const result = p.window.KavelCalibration.startCalibration(0);
  await p.tick(2200);
  const r = await result;
  assert.equal(r.ok, true);
  assert.equal(r.key, '054c-0ce6');
  const stored = JSON.parse(p.window.localStorage.getItem('kavel_gamepad_calibration_v15'))['054c-0ce6'];
  assert.ok(Math.abs(stored.drifts[0] - 0.2) < 1e-9);
  assert.ok(Math.abs(stored.deadzones[0] - 0.25) < 1e-9);
  assert.deepEqual(Object.keys(stored.drifts), ['0']);
  assert.ok(Math.abs(p.window.KavelGamepadProfiles.calibratedAxis(pad, 0, 0.3)) < 1e-9, 'drift and dead zone applied');
  p.window.kavelShowCalibrationInfo();
  await p.tick(50);
  assert.match(p.text('#kavel-dialog-root'), /054c-0ce6-<b>Dual<\/b>\s*1\/6\/2026/, "the calibration's time day/month/year whatever the machine's language");
  click(p, '#kavel-dialog-root .kd-btn');
  await p.tick(50);
  const { analyse } = p.window.KavelCalibration;
  const cases = [
    [[0.06, 0.06], { drifts: { 0: 0.06 }, deadzones: { 0: 0.15 } }],
    [[0.04, -0.04], { drifts: {}, deadzones: {} }],
    [[0.1, -0.1], { drifts: {}, deadzones: { 0: 0.15000000000000002 } }],
  ];
  for (const [samples, want] of cases) assert.deepEqual(plain(analyse({ 0: samples })), want, JSON.stringify(samples));

  // The page's own button forgets the pads' order and their judges.
  p.window.sessionStorage.setItem('kavel_gamepad_assignments_session_v14', JSON.stringify({ 0: 0, 1: null }));
  let reset = 0;
  p.window.addEventListener('kavel:gamepad-order-reset', () => reset++);
  click(p, '.diag-header .diag-reset-order');
  await p.tick(50);
  assert.equal(reset, 1);
  assert.equal(p.window.sessionStorage.getItem('kavel_gamepad_assignments_session_v14'), null);
  pads.length = 0;
  const lost = p.window.KavelCalibration.startCalibration(0);
  await p.tick(2200);
  assert.equal((await lost).error, 'Mando no encontrado');
  p.close();
});

test('TODO LISTO vuelve a la página de origen', async () => {
  for (const [search, target] of [['?return=setup', 'setup.html'], ['?return=combate', 'combate.html'], ['', 'index.html']]) {
    const p = await page(inputBackend(), { search });
    click(p, '#v25-ready');
    await p.tick(10);
    assert.match(p.navigations.at(-1).url, new RegExp(`/${target}$`), search);
    p.close();
  }
});

test('combate: el resultado se cierra con × o con Escape por encima de todo y avisa al público', async () => {
  const p = await loadScripts(['js/core/kavel_storage_keys.js', 'js/core/kavel_core.js', 'js/ux/v25_cleanup.js'], {
    pagePath: 'combate.html',
    body: '<div id="modal-round" class="modal-round activo"><div class="modal-contenido"><h2>ROUND</h2></div></div><div id="kavel-vote-timeline"></div>',
  });
  const sent = [];
  p.window.emitirTransmision = (m) => sent.push(plain(m));
  const close = p.$('#modal-round .v25-result-close');
  assert.equal(close.textContent, '×');
  assert.equal(close.title, 'Cerrar resultado');
  assert.equal(p.$('#kavel-vote-timeline'), null);
  click(p, close);
  assert.equal(p.$('#modal-round').classList.contains('activo'), false);
  assert.deepEqual(sent, [{ comandoAccion: 'OCULTAR_ESTADISTICAS_PUBLICO' }]);
  p.$('#modal-round').classList.add('activo');
  // What the keyboard layer runs on Escape when the result is the topmost layer.
  p.window.kavelOcultarResultadoCombate();
  assert.equal(p.$('#modal-round').classList.contains('activo'), false);
  assert.equal(sent.length, 2);
  p.close();
});
