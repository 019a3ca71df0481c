// The browser game-pad layer: the activation registry, the profiles and the
// combat page's judging from stubbed navigator.getGamepads under a fake clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, FakeShell, plain } from './lib/page_loader.mjs';

const SCRIPTS = ['js/core/kavel_storage_keys.js', 'js/native/kavel_shell_bridge.js', 'js/core/kavel_core.js', 'js/core/kavel_gamepad_compat.js', 'js/core/gamepad_profiles.js', 'js/core/kavel_rules.js', 'js/combat/combate_gamepads.js'];
const BODY = '<span id="cronometro">02:00</span><div id="modal-round" class="modal-round"></div><div id="kavel-v14-modal"></div>';

function pad(index, id, { mapping = 'standard', buttons = 17, axes = 4 } = {}) {
  return {
    index, id, mapping, connected: true, timestamp: 0,
    buttons: Array.from({ length: buttons }, () => ({ pressed: false, touched: false, value: 0 })),
    axes: Array.from({ length: axes }, () => 0),
  };
}
const press = (p, b, on = true) => { p.buttons[b] = { pressed: on, touched: on, value: on ? 1 : 0 }; };

async function setup({ pads = [], shell = null, local = {}, session = {}, withLayer = true } = {}) {
  const list = pads;
  const page = await loadScripts(withLayer ? SCRIPTS : SCRIPTS.slice(0, 5), {
    body: BODY, clock: true, shell, local, session,
    beforeScripts(w) {
      Object.defineProperty(w.navigator, 'getGamepads', { value: () => list, configurable: true });
    },
  });
  const w = page.window;
  w.votes = [];
  w.fase = 'pelea';
  w.corriendo = true;
  w.botonesPulsadosMando = { 0: {}, 1: {} };
  w.procesarIntencionVotoDirecto = (side, points, technique, role) => w.votes.push([side, points, technique, role]);
  return { page, w, list, C: w.KavelGamepadCompat, G: w.KavelGamepads };
}

test('registro de activación: interfaces agrupadas, orden por primera pulsación, umbral de ejes', async () => {
  // One controller seen as XInput and HID: one press on both → one "Mando 1".
  {
    const { page, C, list } = await setup({ withLayer: false });
    const xinput = pad(0, 'Xbox 360 Controller (XInput STANDARD GAMEPAD)');
    const hid = pad(1, 'Wireless Controller (Vendor: 045e Product: 02ea)', { mapping: '', buttons: 15, axes: 8 });
    list.push(hid, xinput);
    press(xinput, 0);
    press(hid, 1);
    const listed = C.listConnected();
    assert.equal(listed.length, 1);
    assert.equal(listed[0], xinput, 'the standard-mapped interface represents the pad');
    assert.deepEqual(plain(C.aliasIndexes(1)).sort(), [0, 1]);
    assert.equal(C.activationOrder(hid), 1);
    page.close();
  }
  // Connected A then B, pressed B then A: B is Mando 1.
  {
    const { page, C, list } = await setup({ withLayer: false });
    const a = pad(0, 'Pad A');
    const b = pad(1, 'Pad B');
    list.push(a, b);
    assert.equal(C.listConnected().length, 0, 'no pad is listed before its first press');
    press(b, 3);
    C.listConnected();
    await page.tick(500);
    press(a, 3);
    assert.deepEqual(plain(C.listConnected().map((p) => p.id)), ['Pad B', 'Pad A']);
    assert.equal(C.physicalKey(b), 'mando-1');
    let reset = 0;
    page.window.addEventListener('kavel:gamepad-order-reset', () => reset++);
    press(a, 3, false);
    press(b, 3, false);
    C.resetActivationOrder();
    assert.equal(reset, 1);
    assert.equal(C.listConnected().length, 0);
    page.close();
  }
  // An axis at 0.77 gives no edge, at 0.79 it does.
  for (const [value, listed] of [[0.77, 0], [0.79, 1]]) {
    const { page, C, list } = await setup({ withLayer: false });
    const p = pad(0, 'Stick');
    list.push(p);
    C.listConnected();
    p.axes[0] = value;
    assert.equal(C.listConnected().length, listed, `axis ${value}`);
    page.close();
  }
});

test('perfiles: id de hardware de varios motores y perfil conocido', async () => {
  const { page, w } = await setup({ withLayer: false });
  const P = w.KavelGamepadProfiles;
  const cases = [
    ['054c-0ce6-DualSense Wireless Controller', '054c-0ce6'],                            // Firefox
    ['DualSense Wireless Controller (STANDARD GAMEPAD Vendor: 054c Product: 0ce6)', '054c-0ce6'], // Chromium
    ['Logitech Gamepad F310 (vendor: 046D product: C216)', '046d-c216'],
    ['Xbox 360 Controller (XInput STANDARD GAMEPAD)', null],                             // XInput, no ids
    ['Wireless Controller', null],                                                       // WebKit
    ['54c-ce6-short', null],
  ];
  for (const [id, hw] of cases) assert.equal(P.extractHardwareId(id), hw, id);
  assert.equal(P.getKnownProfile({ id: '046d-c216-F310' }).name, 'Logitech F310');
  assert.deepEqual(plain(P.getKnownProfile({ id: '046d-c216-F310' }).mapping.azul_punio), { buttons: [1], axes: [] });
  assert.equal(P.getKnownProfile({ id: 'Unknown' }), null);
  // Calibration: drift 0.1, dead zone 0.2.
  for (const [v, out] of [[0.25, 0], [0.1, 0], [0.7, 0.5], [-1, -1]]) {
    assert.ok(Math.abs(P.calibratedValue(v, 0.1, 0.2) - out) < 1e-9, `${v} → ${out}`);
  }
  page.close();
});

test('jueces por mando del navegador: J1/J2, umbrales, votos descartados y aprendizaje', async () => {
  const { page, w, G, list } = await setup();
  const a = pad(0, 'Pad A');
  const b = pad(1, 'Pad B', { axes: 8 });
  list.push(a, b);
  // Two pads pressed more than 220 ms apart are two physical pads.
  press(b, 0);
  await page.tick(40);
  press(b, 0, false);
  await page.tick(300);
  press(a, 0);
  await page.tick(40);
  press(a, 0, false);
  await page.tick(40);
  assert.deepEqual(plain(G.getAssignments()), { 0: 1, 1: 0 }, 'J1 is the first pressed');
  assert.equal(w.kavelMandosFisicosActivos, 2);

  // D-pad on axis 7: 0.6 scores rojo_punio, 0.5 does not (mapping threshold 0.55).
  for (const [value, votes] of [[0.5, 0], [0.6, 1]]) {
    w.votes.length = 0;
    b.axes[7] = value;
    await page.tick(40);
    b.axes[7] = 0;
    await page.tick(40);
    assert.equal(w.votes.length, votes, `axis 7 at ${value}`);
    if (votes) assert.deepEqual(plain(w.votes[0]), ['rojo', 1, 'punio', 0]);
  }
  // Button value 0.36 is a press (0.35), 0.3 is not.
  for (const [value, votes] of [[0.3, 0], [0.36, 1]]) {
    w.votes.length = 0;
    a.buttons[5] = { pressed: false, value };
    await page.tick(40);
    a.buttons[5] = { pressed: false, value: 0 };
    await page.tick(40);
    assert.equal(w.votes.length, votes, `button value ${value}`);
  }

  // Presses dropped: clock stopped, wrong phase, result dialog, safety dialog, learning pending.
  const blocks = [
    ['clock stopped', () => { w.corriendo = false; }, () => { w.corriendo = true; }],
    ['descanso', () => { w.fase = 'descanso'; }, () => { w.fase = 'pelea'; }],
    ['result dialog', () => page.$('#modal-round').classList.add('activa'), () => page.$('#modal-round').classList.remove('activa')],
    ['safety dialog', () => page.$('#kavel-v14-modal').classList.add('active'), () => page.$('#kavel-v14-modal').classList.remove('active')],
    ['judge vote gate', () => { w.kavelCanAcceptJudgeVote = () => false; }, () => { delete w.kavelCanAcceptJudgeVote; }],
  ];
  for (const [name, on, off] of blocks) {
    w.votes.length = 0;
    on();
    press(a, 2);
    await page.tick(40);
    press(a, 2, false);
    await page.tick(40);
    off();
    assert.equal(w.votes.length, 0, name);
  }

  // Learning: a press 150 ms after the request is ignored, one at 250 ms kept.
  let learned = null;
  assert.equal(G.startLearning(0, 'azul_casco', (r) => { learned = r; }), true);
  await page.tick(150);
  press(b, 9);
  await page.tick(20);
  press(b, 9, false);
  await page.tick(80);
  assert.equal(learned, null);
  w.votes.length = 0;
  press(b, 9);
  await page.tick(20);
  assert.equal(learned.button, 9);
  assert.equal(learned.action, 'azul_casco');
  assert.deepEqual(plain(G.getMapping(0, 'azul_casco')), { buttons: [9], axes: [] });
  // An identify request takes the next press; neither scores.
  let identified = null;
  G.startIdentify((r) => { identified = r; });
  press(a, 2);
  await page.tick(40);
  press(a, 2, false);
  assert.equal(identified.index, 0);
  assert.equal(identified.button, 2);
  assert.deepEqual(plain(w.votes), [], 'the answering presses do not score');
  press(b, 9, false);
  await page.tick(40);
  w.votes.length = 0;
  press(b, 9);
  await page.tick(40);
  press(b, 9, false);
  assert.deepEqual(plain(w.votes), [['azul', 3, 'casco', 0]]);
  G.resetMappingForRole(0);
  assert.deepEqual(plain(G.getMapping(0, 'azul_casco')), { buttons: [3], axes: [] });

  G.setAssignment(1, 1);
  assert.deepEqual(plain(G.getAssignments()), { 0: null, 1: 1 }, 'the same index leaves the other role');
  page.close();
});

test('un mando que vuelve en otro índice retoma su rol de juez', async () => {
  const tap = async (page, p, b = 0) => { press(p, b); await page.tick(40); press(p, b, false); await page.tick(300); };
  const cases = [
    // label, the pad as it comes back, pressed before it is listed, the reserve pad's id
    ['the same pad on another index', (index) => pad(index, 'Pad A'), false, 'Pad C'],
    ['the same id with another layout (seen as a new pad once pressed)', (index) => pad(index, 'Pad A', { buttons: 16 }), true, 'Pad C'],
    ['a reserve pad of the same model stays in reserve', (index) => pad(index, 'Pad A'), true, 'Pad A'],
  ];
  for (const [label, back, pressFirst, reserveId] of cases) {
    const shell = new FakeShell({ commands: { kavel_web_judges_presence: null } });
    const { page, w, G, list } = await setup({ shell });
    const a = pad(0, 'Pad A');
    const b = pad(1, 'Pad B');
    const reserve = pad(3, reserveId);
    list.push(a, b, reserve);
    await tap(page, a);
    await tap(page, b);
    await tap(page, reserve);
    assert.deepEqual(plain(G.getAssignments()), { 0: 0, 1: 1 }, label);

    list.splice(list.indexOf(a), 1);
    w.dispatchEvent(new w.Event('gamepaddisconnected'));
    await page.tick(400);
    assert.equal(w.kavelMandosFisicosActivos, 1, label);
    assert.equal(plain(G.getStatus().roles[0]).connected, false, label);

    const again = back(2);
    list.push(again);
    w.dispatchEvent(new w.Event('gamepadconnected'));
    if (pressFirst) await tap(page, again);
    await page.tick(400);
    assert.deepEqual(plain(G.getAssignments()), { 0: 2, 1: 1 }, `${label}: J1 again, not the reserve pad`);
    assert.equal(w.kavelMandosFisicosActivos, 2, label);
    w.votes.length = 0;
    await tap(page, again, 0);
    assert.deepEqual(plain(w.votes), [['azul', 1, 'punio', 0]], `${label}: it scores as J1`);
    await page.tick(1000);
    const [last] = shell.callsOf('kavel_web_judges_presence').slice(-1);
    assert.equal(plain(last.args.devices).filter(Boolean).length, 2, `${label}: both judges reported present`);
    page.close();
  }
});

test('tras recargar la página, el rol de un mando ausente espera su mando por el texto de id, luego el próximo pulsado', async () => {
  const tap = async (page, p, b = 0) => { press(p, b); await page.tick(40); press(p, b, false); await page.tick(300); };
  const cases = [
    // label, pads pressed after the load in order ([id, index]), J1's index then, the pad that votes
    ['its pad back on another index', [['Pad A', 2]], 2, 2],
    ['its pad back, then a new pad: the new one is in reserve', [['Pad A', 2], ['Pad C', 3]], 2, 2],
    ['a new pad while its own stays away takes the role', [['Pad C', 3]], 3, 3],
  ];
  for (const [label, after, j1, voter] of cases) {
    const first = await setup();
    const a = pad(0, 'Pad A');
    const b = pad(1, 'Pad B');
    first.list.push(a, b);
    await tap(first.page, a);
    await tap(first.page, b);
    assert.deepEqual(plain(first.G.getAssignments()), { 0: 0, 1: 1 }, label);
    first.list.splice(0, 1);
    first.w.dispatchEvent(new first.w.Event('gamepaddisconnected'));
    await first.page.tick(400);
    const session = {};
    for (let i = 0; i < first.w.sessionStorage.length; i++) {
      const k = first.w.sessionStorage.key(i);
      session[k] = first.w.sessionStorage.getItem(k);
    }
    first.page.close();

    const { page, w, G, list } = await setup({ session });
    list.push(pad(1, 'Pad B'));
    await page.tick(400);
    assert.equal(plain(G.getStatus().roles[0]).connected, false, label);
    const pressed = {};
    for (const [id, index] of after) {
      pressed[index] = pad(index, id);
      list.push(pressed[index]);
      w.dispatchEvent(new w.Event('gamepadconnected'));
      await tap(page, pressed[index]);
      await page.tick(400);
    }
    assert.deepEqual(plain(G.getAssignments()), { 0: j1, 1: 1 }, label);
    w.votes.length = 0;
    await tap(page, pressed[voter]);
    assert.deepEqual(plain(w.votes), [['azul', 1, 'punio', 0]], `${label}: it scores as J1`);
    page.close();
  }
});

test('presencia de mandos del navegador: cada segundo sin backend nativo, nunca con él', async () => {
  let ready = false;
  const status = () => ({ backend: 'SDL3', backendReady: ready, backendMessage: '', devices: [], assignments: [{ judge: 0, stableId: null, connected: false, deviceName: '' }, { judge: 1, stableId: null, connected: false, deviceName: '' }], pollIntervalMs: 10 });
  const shell = new FakeShell({ commands: { kavel_input_status: status, kavel_web_judges_presence: null } });
  const { page, list } = await setup({ shell });
  const a = pad(0, 'Pad A');
  list.push(a);
  press(a, 0);
  await page.tick(3000);
  const reports = shell.callsOf('kavel_web_judges_presence');
  assert.ok(reports.length >= 3, `${reports.length} reports in 3 s`);
  assert.deepEqual(reports.at(-1).args.devices, ['mando-1', null]);
  ready = true;
  shell.emit('kavel:input-status', status());
  await page.tick(10);
  const before = shell.callsOf('kavel_web_judges_presence').length;
  await page.tick(3000);
  assert.equal(shell.callsOf('kavel_web_judges_presence').length, before);
  page.close();
});

test('adaptador nativo: las operaciones pasan a los comandos de entrada', async () => {
  const devices = [{ stableId: 'sdl3:a', instanceId: 7, name: 'Pad A', vendorId: 1356, productId: 3302, serial: null, backend: 'SDL3/Gamepad', isGamepad: true, connected: true, pressedCodes: [] }];
  const status = (ready = true) => ({ backend: 'SDL3', backendReady: ready, backendMessage: 'ok', devices, assignments: [{ judge: 0, stableId: 'sdl3:a', connected: true, deviceName: 'Pad A' }, { judge: 1, stableId: null, connected: false, deviceName: '' }], pollIntervalMs: 10 });
  const shell = new FakeShell({ commands: {
    kavel_input_status: () => status(),
    kavel_input_assign: () => status(),
    kavel_input_learn: (a) => ({ ok: true, ...a }),
    kavel_input_reset_mapping: { ok: true },
  } });
  const page = await loadScripts([...SCRIPTS, 'js/native/kavel_native_gamepads_adapter.js'], { body: BODY, clock: true, shell });
  const w = page.window;
  const G = w.KavelGamepads;
  const modes = [];
  w.addEventListener('kavel:gamepad-backend', (e) => modes.push(plain(e.detail)));
  await page.tick(50);
  assert.equal(w.kavelGamepadBackendMode, 'native-sdl3');
  assert.deepEqual(plain(G.getStatus().roles), [
    { role: 0, index: 7, stableId: 'sdl3:a', connected: true, id: 'Pad A (Vendor: 1356 Product: 3302)', order: 1 },
    { role: 1, index: null, stableId: null, connected: false, id: null, order: null },
  ]);
  assert.deepEqual(plain(G.getAssignments()), { 0: 7, 1: null });
  await G.setAssignment(1, 7);
  await G.setAssignment(0, 99);
  assert.deepEqual(shell.callsOf('kavel_input_assign').map((c) => c.args), [{ judge: 1, stableId: 'sdl3:a' }, { judge: 0, stableId: null }]);
  let learned = null;
  G.startLearning(0, 'rojo_peto', (r) => { learned = r; });
  await page.tick(10);
  assert.deepEqual(shell.callsOf('kavel_input_learn').map((c) => c.args), [{ judge: 0, action: 'rojo_peto' }]);
  shell.emit('kavel:input-learned', { judge: 1, action: 'rojo_peto', code: 3 });
  shell.emit('kavel:input-learned', { judge: 0, action: 'rojo_peto', code: 14 });
  assert.deepEqual(plain(learned), { button: 14, code: 14 });
  await G.resetMappingForRole(1);
  assert.deepEqual(shell.callsOf('kavel_input_reset_mapping').map((c) => c.args), [{ judge: 1 }]);
  assert.deepEqual(plain(G.getMapping(0, 'azul_punio')), { buttons: [0], axes: [] });
  // An input error puts the browser layer back in charge.
  w.dispatchEvent(new w.CustomEvent('kavel:native-input-error', { detail: { error: 'x' } }));
  assert.equal(w.kavelGamepadBackendMode, 'web-gamepad-fallback');
  assert.deepEqual(modes.at(-1), { mode: 'web-gamepad-fallback', nativeReady: false, message: 'ok' });
  assert.equal(G.getStatus().native, undefined);
  page.close();
});

test('conflicto: un mando físico en J1 y J2 deja un solo rol y avisa', async () => {
  const { page, w, G, list } = await setup();
  const xinput = pad(0, 'Xbox 360 Controller (XInput STANDARD GAMEPAD)');
  const hid = pad(1, 'Wireless Controller (Vendor: 045e Product: 02ea)', { mapping: '', buttons: 15, axes: 8 });
  list.push(xinput, hid);
  press(xinput, 0); press(hid, 1);
  await page.tick(40);
  press(xinput, 0, false); press(hid, 1, false);
  await page.tick(40);
  assert.deepEqual(plain(G.getAssignments()), { 0: 0, 1: null }, 'one physical pad fills one role');
  const conflicts = [];
  w.addEventListener('kavel:gamepad-conflict', (e) => conflicts.push(plain(e.detail)));
  G.setAssignment(1, 1);
  assert.deepEqual(plain(G.getAssignments()), { 0: null, 1: 1 });
  assert.deepEqual(conflicts, [{ role: 1, otherRole: 0, reason: 'same-physical-device' }]);
  page.close();
});

test('sin mandos a la vista el sondeo es lento; la primera pulsación lo despierta', async () => {
  let reads = 0;
  const list = [];
  const page = await loadScripts(SCRIPTS, {
    body: BODY, clock: true,
    beforeScripts(w) {
      Object.defineProperty(w.navigator, 'getGamepads', { value: () => { reads++; return list; }, configurable: true });
    },
  });
  const w = page.window;
  Object.assign(w, { votes: [], fase: 'pelea', corriendo: true, botonesPulsadosMando: { 0: {}, 1: {} } });
  w.procesarIntencionVotoDirecto = (side, points, technique, role) => w.votes.push([side, points, technique, role]);
  await page.tick(100);
  reads = 0;
  await page.tick(1000);
  assert.ok(reads <= 8, `${reads} reads in 1 s without a pad`);
  // The browser shows a pad at its first press and says so: polled at once, then fast.
  const a = pad(0, 'Pad A');
  list.push(a);
  press(a, 0);
  w.dispatchEvent(new w.Event('gamepadconnected'));
  await page.tick(40);
  press(a, 0, false);
  await page.tick(40);
  assert.deepEqual(plain(w.KavelGamepads.getAssignments()), { 0: 0, 1: null });
  reads = 0;
  await page.tick(1000);
  assert.ok(reads >= 40, `${reads} reads in 1 s with a pad`);
  w.votes.length = 0;
  press(a, 2);
  await page.tick(40);
  press(a, 2, false);
  await page.tick(40);
  assert.equal(w.votes.length, 1, 'a 40 ms press scores');
  page.close();
});

test('un mando de reserva ya conectado toma el rol de un juez perdido cuando se lo pulsa', async () => {
  const tap = async (page, p, b = 0) => { press(p, b); await page.tick(40); press(p, b, false); await page.tick(300); };
  const { page, w, G, list } = await setup();
  const a = pad(0, 'Pad A');
  const b = pad(1, 'Pad B');
  const reserve = pad(3, 'Pad C');
  list.push(a, b, reserve);
  await tap(page, a);
  await tap(page, b);
  await tap(page, reserve);
  list.splice(list.indexOf(a), 1);
  w.dispatchEvent(new w.Event('gamepaddisconnected'));
  await page.tick(1000);
  assert.equal(w.kavelMandosFisicosActivos, 1, 'J1 waits while nobody presses');
  w.votes.length = 0;
  await tap(page, reserve);
  assert.deepEqual(plain(G.getAssignments()), { 0: 3, 1: 1 });
  assert.deepEqual(plain(w.votes), [], 'the press that takes the role does not score');
  await tap(page, reserve);
  assert.deepEqual(plain(w.votes), [['azul', 1, 'punio', 0]]);
  page.close();
});

test('fallo de la lista: los mandos nativos siguen en su gracia; después cada mando del navegador conserva su juez', async () => {
  const tap = async (page, p, b = 0) => { press(p, b); await page.tick(40); press(p, b, false); await page.tick(300); };
  const device = (n, name) => ({ stableId: `sdl3:${n}`, instanceId: n, name, vendorId: 0x054c, productId: 0x0ce6, serial: null, backend: 'SDL3/Gamepad', isGamepad: true, connected: true, pressedCodes: [] });
  const status = { backend: 'SDL3', backendReady: true, backendMessage: 'ok', devices: [device(2, 'Pad B'), device(3, 'Pad C')],
    assignments: [{ judge: 0, stableId: 'sdl3:3', connected: true, deviceName: 'Pad C' }, { judge: 1, stableId: 'sdl3:2', connected: true, deviceName: 'Pad B' }], pollIntervalMs: 10 };
  const cases = [
    // label, the browser's pads (index, id), what each pad's press is after the switch, the
    // judges the browser layer reports in the grace and holds from its end, before any press
    ['pads named as the native ones', ['Pad B (STANDARD GAMEPAD Vendor: 054c Product: 0ce6)', 'Pad C (STANDARD GAMEPAD Vendor: 054c Product: 0ce6)'], [1, 0], { 0: 1, 1: 0 }],
    ['another model beside them: press order, never a native slot of the other', ['Other pad (Vendor: 046d Product: c216)', 'Pad B (Vendor: 054c Product: 0ce6)'], [0, 1], { 0: null, 1: 1 }],
  ];
  for (const [label, ids, roles, atOnce] of cases) {
    const shell = new FakeShell({ commands: { kavel_input_status: status, kavel_web_judges_presence: null } });
    const list = ids.map((id, i) => pad(i, id));
    const page = await loadScripts([...SCRIPTS, 'js/native/kavel_native_gamepads_adapter.js'], {
      body: BODY, clock: true, shell,
      beforeScripts(w) { Object.defineProperty(w.navigator, 'getGamepads', { value: () => list, configurable: true }); },
    });
    const w = page.window;
    Object.assign(w, { votes: [], fase: 'pelea', corriendo: true, botonesPulsadosMando: { 0: {}, 1: {} } });
    w.procesarIntencionVotoDirecto = (side, points, technique, role) => w.votes.push(role);
    const G = w.KavelGamepads;
    await page.tick(50);
    assert.equal(w.kavelGamepadBackendMode, 'native-sdl3', label);

    // Listing failures within the grace: the native slots keep the pads.
    for (const left of [3000, 2000, 1000]) {
      shell.emit('kavel:input-error', { error: 'listing failed', graceMs: left });
      await tap(page, list[0]);
      await page.tick(500);
      assert.equal(w.kavelGamepadBackendMode, 'native-sdl3', `${label}: ${left} ms left`);
    }
    assert.deepEqual(w.votes, [], `${label}: no browser vote in the grace`);
    // In the grace the backend already hears of the pads that will take over.
    const told = plain(shell.callsOf('kavel_web_judges_presence').at(-1).args.devices).map((d) => d !== null);
    assert.deepEqual(told, [atOnce[0] !== null, atOnce[1] !== null], `${label}: told in the grace`);
    await page.tick(200);
    assert.equal(w.kavelGamepadBackendMode, 'web-gamepad-fallback', `${label}: past the grace`);
    await page.tick(50);
    assert.deepEqual(plain(G.getAssignments()), atOnce, `${label}: the native judges' pads, unpressed`);

    // Pressed in order 0 then 1: each takes the role its native slot gives it.
    await tap(page, list[0]);
    await tap(page, list[1]);
    assert.deepEqual(plain(G.getAssignments()), { [roles[0]]: 0, [roles[1]]: 1 }, label);
    w.votes.length = 0;  // a pad held since the grace's end scored these presses already
    for (const i of [0, 1]) await tap(page, list[i]);
    assert.deepEqual(w.votes, roles, `${label}: each pad votes as its judge`);

    // Back: the browser layer stops at once.
    shell.emit('kavel:input-status', status);
    w.votes.length = 0;
    await tap(page, list[0]);
    assert.equal(w.kavelGamepadBackendMode, 'native-sdl3', label);
    assert.deepEqual(w.votes, [], label);
    page.close();
  }
});

test('cada pulsación lleva su propia hora: la del mando si el navegador la da, si no la de la lectura, y cuánto se atrasó la lectura', async () => {
  const { page, w, list } = await setup();
  const times = [];
  w.procesarIntencionVotoDirecto = (side, points, technique, role, time) => times.push(plain(time));
  const a = pad(0, 'Pad A');
  list.push(a);
  press(a, 0);
  await page.tick(40);
  press(a, 0, false);
  await page.tick(300);
  const origin = w.performance.timeOrigin;
  const us = (ms) => Math.round((origin + ms) * 1000);
  const tap = async ({ stamp = null, stall = 0 } = {}) => {
    press(a, 0);
    if (stamp !== null) a.timestamp = w.performance.now() + stamp;
    page.clock.now += stall;  // the next reading comes this much late
    const before = times.length;
    await page.tick(25);
    assert.equal(times.length, before + 1, 'one press');
    press(a, 0, false);
    await page.tick(300);
    return { time: times.at(-1) };
  };
  // No time from the browser: the reading's, on time.
  {
    const { time } = await tap();
    assert.equal(time.lateUs, 0);
    assert.ok(time.atUs > us(0) && time.atUs <= us(w.performance.now()), JSON.stringify(time));
  }
  // The pad's own time of its change, between two readings, is the press's.
  {
    const stampAt = w.performance.now() + 3;
    const { time } = await tap({ stamp: 3 });
    assert.equal(time.atUs, us(stampAt));
    assert.equal(time.lateUs, 0);
  }
  // A reading held up 70 ms says how far it fell behind its 20 ms pace (the stall came
  // somewhere between two readings): the press may be that much earlier.
  {
    const { time } = await tap({ stall: 70 });
    assert.ok(time.lateUs >= 50000 && time.lateUs <= 70000, JSON.stringify(time));
  }
  page.close();
});
