// The controllers page on the real program with the test-double libSDL3.so.0
// and two scripted pads; and, without the library, the combat page's browser
// pads keeping the judges available for a clock start.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, makeProfile, repoRoot, waitForPage, waitForBootRoute, screenshot, sleep } from './lib/harness.mjs';
import { stopApp } from './lib/combat_flow.mjs';

const require = createRequire(import.meta.url);
const SHOTS = process.env.KAVEL_E2E_SHOTS || path.join(os.tmpdir(), 'kavel-controllers-page-shots');
const doubleDir = path.join(repoRoot, 'build/tests/sdl3_double/full');
const PAD_A = 'sdl3:054c:0ce6:pad-a:session-1';
const PAD_B = 'sdl3:054c:0ce6:pad-b:session-2';

function writeScript(file, lines) {
  fs.writeFileSync(file + '.tmp', lines.join('\n') + '\n');
  fs.renameSync(file + '.tmp', file);
}
const pads = ({ downA = [], downB = [] } = {}) => [
  'pad 1 1 054c 0ce6 26 0 0 Pad A', `down 1 ${downA.join(' ')}`,
  'pad 2 1 054c 0ce6 26 0 0 Pad B', `down 2 ${downB.join(' ')}`,
];

async function ok(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  assert.ok(r.ok, `${cmd}: ${r.error}`);
  return r.value;
}
async function toPage(app, name) {
  await app.driver.get('kavel://localhost/' + name);
  await waitForPage(app, name.split('?')[0]);
}
const js = (app, code, ...args) => app.driver.executeScript(code, ...args);
const slotIds = (s) => s.assignments.map((a) => a.stableId);
const railRows = (app) => js(app, "return [...document.querySelectorAll('.v25-device')].map(r => [r.querySelector('.v25-device-name').textContent, r.querySelector('.v25-device-role').textContent])");

// The QR's SVG path back to pixels, read by an independent decoder.
function decodeSvg(svg) {
  const jsQR = require('jsqr');
  const size = Number(/width="(\d+)"/.exec(svg)[1]);
  const d = /<path[^>]*\sd="([^"]+)"/.exec(svg)[1];
  const px = new Uint8ClampedArray(size * size * 4).fill(255);
  for (const m of d.matchAll(/M(\d+) (\d+)h(\d+)/g)) {
    const [x, y, s] = [Number(m[1]), Number(m[2]), Number(m[3])];
    for (let yy = y; yy < y + s; yy++) for (let xx = x; xx < x + s; xx++) {
      const i = (yy * size + xx) * 4;
      px[i] = px[i + 1] = px[i + 2] = 0;
    }
  }
  const r = jsQR(px, size, size);
  return r ? r.data : null;
}

test('página de controles: tarjetas, riel, asignación por botón y QR del celular', { timeout: scaled(240000) }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const profile = makeProfile();
  const script = path.join(profile.root, 'pads.txt');
  writeScript(script, pads());
  const app = await startApp({ profile, env: { LD_LIBRARY_PATH: doubleDir, KAVEL_SDL3_DOUBLE_SCRIPT: script } });
  try {
    const route = await waitForBootRoute(app);
    if (route.startsWith('legal.html')) assert.equal((await app.invoke('kavel_accept_legal', {})).ok, true);
    await app.waitFor(async () => {
      const s = await ok(app, 'kavel_input_status');
      return s.backendReady && s.assignments.every((a) => a.connected);
    }, 10000, 'los dos mandos asignados');
    await toPage(app, 'diagnostico.html?return=setup');
    await app.waitFor(() => js(app, "return !document.documentElement.classList.contains('kavel-v22-ux-booting') && document.querySelectorAll('.v25-device').length === 2"), 10000, 'el riel dibujado');

    // Cards: both pads, by position, with their native role.
    await app.waitFor(() => js(app, "return document.querySelectorAll('.diag-card.conectado').length === 2"), 5000, 'dos tarjetas conectadas');
    const cards = await js(app, "return [...document.querySelectorAll('.diag-card .diag-card-status')].map(s => s.textContent)");
    assert.match(cards[0], /^Mando 1 · J[12] ACTIVO - Pad A \(Vendor: \d{4} Product: \d{4}\)$/);
    assert.match(cards[1], /^Mando 2 · J[12] ACTIVO - Pad B /);
    assert.deepEqual(cards.slice(2), ['Sin conexión', 'Sin conexión']);
    assert.equal(await js(app, "return document.querySelector('.v25-bank-count').textContent"), '2/4 conectados');
    // A held button lights on its card (SDL3 south = browser 0, cross).
    writeScript(script, pads({ downA: [0] }));
    await app.waitFor(() => js(app, "return document.querySelector('.diag-card[data-card=\"1\"] [data-btn=\"0\"]').classList.contains('active')"), 5000, 'el botón encendido');
    writeScript(script, pads());

    // The J1 button of M2 gives Pad B to J1.
    await js(app, "[...document.querySelectorAll('.v25-device')][1].querySelector('.v25-assign[data-judge=\"0\"]').click()");
    await app.waitFor(async () => slotIds(await ok(app, 'kavel_input_status'))[0] === PAD_B, 5000, 'Pad B en J1');
    await app.waitFor(async () => (await railRows(app))[1][1] === 'J1 · ACTIVO', 5000, 'el riel con Pad B en J1');

    // The wizard: a press on Pad A for J1, then on Pad B for J2.
    await js(app, "document.getElementById('v25-reassign').click()");
    await app.waitFor(() => js(app, "return document.getElementById('v25-reassign').textContent === 'PRESIONÁ UN BOTÓN EN EL MANDO PARA J1'"), 5000, 'el paso J1');
    await screenshot(app, path.join(SHOTS, 'controles-asistente.png'));
    writeScript(script, pads({ downA: [1] }));
    await app.waitFor(() => js(app, "return document.getElementById('v25-reassign').textContent === 'PRESIONÁ UN BOTÓN EN EL MANDO PARA J2'"), 5000, 'el paso J2');
    writeScript(script, pads({ downB: [1] }));
    await app.waitFor(async () => {
      const s = await ok(app, 'kavel_input_status');
      return slotIds(s)[0] === PAD_A && slotIds(s)[1] === PAD_B;
    }, 5000, 'Pad A en J1 y Pad B en J2');
    writeScript(script, pads());
    await app.waitFor(() => js(app, "return document.getElementById('v25-reassign').textContent === 'REASIGNAR JUECES'"), 5000, 'el asistente terminado');
    await app.waitFor(async () => JSON.stringify(await railRows(app)) === JSON.stringify([['M1 · Pad A', 'J1 · ACTIVO'], ['M2 · Pad B', 'J2 · ACTIVO']]), 5000, 'el riel final');
    const judges = await js(app, "return [...document.querySelectorAll('.v25-judge-text')].map(e => e.textContent)");
    assert.deepEqual(judges, ['✓ Pad A', '✓ Pad B']);

    // The phone-judge box: the pad link with the pairing key, as text and QR.
    const link = await js(app, "return document.getElementById('v25-phone-url').textContent");
    const info = await ok(app, 'kavel_server_info');
    const host = await js(app, "return localStorage.getItem('kavel_lan_host_v27')");
    const hash = /#.*$/.exec(info.mobileUrl || '');
    assert.equal(link, `http://${host}:${info.port}/mando-mobile.html${hash ? hash[0] : ''}`);
    assert.ok(info.hosts.includes(host) || info.url.includes(host));
    const svg = await js(app, "const s = document.querySelector('#v25-phone-qr svg'); return s ? s.outerHTML : null");
    assert.ok(svg, 'the QR is drawn');
    assert.match(svg, /width="258"/, 'scale 6 and a quiet zone of 5: (33 + 10) × 6');
    assert.equal(decodeSvg(svg), link);
    await sleep(600); // let the web view paint the last redraw
    await screenshot(app, path.join(SHOTS, 'controles.png'));

    // TODO LISTO goes back where the page was opened from.
    await js(app, "document.getElementById('v25-ready').click()");
    await waitForPage(app, 'setup.html');

    // The wizard left half way: J1 found, then the page is left. Both slots are as they
    // were, and the automatic filling still works: Pad B unplugged, a new Pad C becomes J2.
    await toPage(app, 'diagnostico.html');
    await app.waitFor(() => js(app, "return document.querySelectorAll('.v25-device').length === 2"), 10000, 'el riel otra vez');
    await js(app, "document.getElementById('v25-reassign').click()");
    await app.waitFor(() => js(app, "return document.getElementById('v25-reassign').textContent === 'PRESIONÁ UN BOTÓN EN EL MANDO PARA J1'"), 5000, 'el paso J1 otra vez');
    writeScript(script, pads({ downB: [2] }));
    await app.waitFor(() => js(app, "return document.getElementById('v25-reassign').textContent === 'PRESIONÁ UN BOTÓN EN EL MANDO PARA J2'"), 5000, 'el paso J2 otra vez');
    await toPage(app, 'index.html');
    writeScript(script, pads());
    assert.deepEqual(slotIds(await ok(app, 'kavel_input_status')), [PAD_A, PAD_B]);
    writeScript(script, ['pad 1 1 054c 0ce6 26 0 0 Pad A', 'pad 3 1 054c 0ce6 26 0 0 Pad C']);
    await app.waitFor(async () => slotIds(await ok(app, 'kavel_input_status'))[1] === 'sdl3:054c:0ce6:pad-c:session-3', 10000, 'Pad C en J2');
    assert.equal(slotIds(await ok(app, 'kavel_input_status'))[0], PAD_A);
  } finally {
    await stopApp(app);
  }
});

test('sin la biblioteca: los mandos del navegador cuentan como jueces al arrancar el reloj', { timeout: scaled(180000) }, async () => {
  const app = await startApp({ env: { LD_LIBRARY_PATH: path.join(os.tmpdir(), 'kavel-no-sdl3') } });
  try {
    const route = await waitForBootRoute(app);
    if (route.startsWith('legal.html')) assert.equal((await app.invoke('kavel_accept_legal', {})).ok, true);
    assert.equal((await ok(app, 'kavel_input_status')).backendReady, false);
    await toPage(app, 'combate.html');
    await app.waitFor(() => js(app, 'return !!window.KavelGamepads && !!document.getElementById("cronometro")'), 10000, 'la capa de mandos');
    // Two stubbed browser pads, pressed one after the other.
    await js(app, `
      const pad = (index, id) => ({ index, id, mapping: 'standard', connected: true, timestamp: 0, axes: [0, 0, 0, 0],
        buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })) });
      window.__pads = [pad(0, 'Stub Pad A'), pad(1, 'Stub Pad B')];
      Object.defineProperty(navigator, 'getGamepads', { value: () => window.__pads, configurable: true });`);
    const press = (i, on) => js(app, `window.__pads[${i}].buttons[8] = { pressed: ${on}, touched: ${on}, value: ${on ? 1 : 0} }`);

    const fresh = await ok(app, 'kavel_new_match', { config: { nombreRojo: 'Ana', coincidenciasRequeridas: 2 } });
    assert.equal(fresh.rules.coincidencesRequired, 2);
    // First start (configuring → pelea) and a pause, so the next start checks the judges.
    await ok(app, 'kavel_toggle_timer');
    // The judge supervisor may already have paused it: a pause, not a toggle.
    await ok(app, 'kavel_pause_timer');
    assert.equal((await ok(app, 'kavel_get_state')).running, false);
    // With no pad in the judges' hands, a start hands control to the operator.
    await ok(app, 'kavel_toggle_timer');
    assert.equal((await ok(app, 'kavel_mobile_judges_status')).operatorFallback, true);
    // The page's safety pause may have stopped it already.
    if ((await ok(app, 'kavel_get_state')).running) await ok(app, 'kavel_toggle_timer');
    assert.equal((await ok(app, 'kavel_get_state')).running, false);

    for (const i of [0, 1]) {
      await press(i, true);
      await sleep(150);
      await press(i, false);
      await sleep(400);
    }
    await app.waitFor(() => js(app, 'return window.kavelMandosFisicosActivos === 2'), 5000, 'J1 y J2 en mandos del navegador');
    const roles = await js(app, 'return KavelGamepads.getStatus().roles.map(r => r.id)');
    assert.deepEqual(roles, ['Stub Pad A', 'Stub Pad B']);
    await sleep(1200); // a presence report has gone out

    const started = await ok(app, 'kavel_toggle_timer');
    assert.equal(started.running, true, 'the clock start is not refused');
    const report = await ok(app, 'kavel_mobile_judges_status');
    assert.equal(report.operatorFallback, false);
    assert.equal(report.degradedRound, false);
    assert.equal(report.effectiveRequired, 2);
    // Still running after the supervisor and the page's monitor had their turns.
    await sleep(2500);
    const later = await ok(app, 'kavel_get_state');
    assert.equal(later.running, true);
    assert.equal((await ok(app, 'kavel_mobile_judges_status')).operatorFallback, false);

    // J1's pad leaves and comes back on another index, as the browser numbers it again.
    await js(app, `window.__pads = window.__pads.filter((p) => p.id !== 'Stub Pad A'); window.dispatchEvent(new Event('gamepaddisconnected'));`);
    await app.waitFor(() => js(app, 'return window.kavelMandosFisicosActivos === 1'), 5000, 'J1 sin mando');
    await app.waitFor(async () => (await ok(app, 'kavel_mobile_judges_status')).effectiveRequired !== 2, 10000, 'la ronda sin J1');
    // The combat page loads again meanwhile: J1 still waits for its pad.
    await app.driver.navigate().refresh();
    await waitForPage(app, 'combate.html');
    await app.waitFor(() => js(app, 'return !!window.KavelGamepads && !!document.getElementById("cronometro")'), 10000, 'la capa de mandos');
    await js(app, `
      const pad = (index, id) => ({ index, id, mapping: 'standard', connected: true, timestamp: 0, axes: [0, 0, 0, 0],
        buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })) });
      window.__pads = [pad(1, 'Stub Pad B')];
      Object.defineProperty(navigator, 'getGamepads', { value: () => window.__pads, configurable: true });`);
    await app.waitFor(() => js(app, 'return window.kavelMandosFisicosActivos === 1'), 5000, 'J2 tras la recarga');
    await app.record('kavel:judge-vote');
    await js(app, `const back = { ...window.__pads[0], index: 2, id: 'Stub Pad A', buttons: window.__pads[0].buttons.map(() => ({ pressed: false, touched: false, value: 0 })) };
      window.__pads = [...window.__pads, back]; window.dispatchEvent(new Event('gamepadconnected'));`);
    const pressAt = (index, button, on) => js(app, `window.__pads.find((p) => p.index === ${index}).buttons[${button}] = { pressed: ${on}, touched: ${on}, value: ${on ? 1 : 0} }`);
    // Seen as a new pad once pressed, it is known by its id text.
    await pressAt(2, 8, true);
    await sleep(150);
    await pressAt(2, 8, false);
    await app.waitFor(() => js(app, 'return window.kavelMandosFisicosActivos === 2'), 5000, 'J1 otra vez en su mando');
    assert.deepEqual(await js(app, 'return KavelGamepads.getStatus().roles.map(r => [r.index, r.id])'), [[2, 'Stub Pad A'], [1, 'Stub Pad B']]);
    // The supervisor may still pause the clock while the judges settle after the reload: a
    // press with the clock paused is no vote, so the clock is started again and the press made
    // again, a few times at most.
    const votes = async () => (await app.recorded('kavel:judge-vote')).map((e) => (typeof e.payload === 'string' ? JSON.parse(e.payload) : e.payload));
    let vote = null;
    for (let attempt = 0; attempt < 3 && !vote; attempt++) {
      if (!(await ok(app, 'kavel_get_state')).running) await ok(app, 'kavel_toggle_timer');
      const paused = async () => !(await ok(app, 'kavel_get_state')).running && 'pausa';
      const started = await app.waitFor(async () => (await js(app, 'return window.corriendo === true && window.fase === "pelea"')) || paused(), 10000, 'el reloj en marcha en la página');
      if (started === 'pausa') continue;
      await pressAt(2, 0, true);  // azul_punio
      await sleep(150);
      await pressAt(2, 0, false);
      vote = await app.waitFor(async () => (await votes())[0] || paused(), 10000, 'el voto de J1');
      if (vote === 'pausa') vote = (await votes())[0] || null;
    }
    assert.ok(vote, 'un voto de J1 con el reloj en marcha');
    assert.equal(vote.vote.judge, 0, 'the pad votes as J1');
    await app.waitFor(async () => {
      const r = await ok(app, 'kavel_mobile_judges_status');
      return r.effectiveRequired === 2 && r.degradedRound === false && r.operatorFallback === false;
    }, 10000, 'la ronda de dos jueces otra vez');
  } finally {
    await stopApp(app);
  }
});
