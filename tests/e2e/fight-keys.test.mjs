// No key rewrites a fight, with real keys: operator-only control chosen on the controllers
// page, REINICIAR and CORREGIR ÚLTIMO ROUND answered with Enter and Escape, the rest's
// result back after a SIGKILL in the rest, DESHACER once the match is decided, and the
// judges chosen again.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import webdriver from 'selenium-webdriver';
import { startApp, makeProfile, waitForPage, waitForBootRoute, screenshot, sleep } from './lib/harness.mjs';
import { backendState, pageText, pressKey, stopApp, shown } from './lib/combat_flow.mjs';
import { clickCss, clickLabel, dialogTitle, events, toSetup, startFromSetup, continueFromLobby, waitPaused, pauseClock, runOut } from './lib/fight_steps.mjs';

const { Key } = webdriver;
const SHOTS = process.env.KAVEL_E2E_SHOTS || path.join(os.tmpdir(), 'kavel-fight-keys-shots');
const step = (what) => console.log(`# paso: ${what}`);
const judgesCard = (app) => app.driver.executeScript(`
  const c = document.querySelector('[data-card=judges]');
  return c && c.getAttribute('data-state') !== 'wait' ? [c.getAttribute('data-state'), c.querySelector('h3').textContent, c.querySelector('p').textContent] : null;`);

// The readiness check on the controllers page, with the mode chosen on its switch first.
async function chooseModeAndCheck(app, label, card) {
  await app.driver.get('kavel://localhost/diagnostico.html');
  await waitForPage(app, 'diagnostico.html');
  await shown(app);
  await clickLabel(app, '#kavel-control-mode-rail button', label);
  await app.waitFor(async () => (await app.driver.executeScript(
    'const b = [...document.querySelectorAll("#kavel-control-mode-rail button")].find((x) => x.getAttribute("aria-pressed") === "true"); return b && b.textContent')) === label,
  5000, `el modo ${label}`);
  await clickCss(app, '.kavel-er-launcher');
  await app.waitFor(async () => JSON.stringify(await judgesCard(app)) === JSON.stringify(card), 10000, `la tarjeta de jueces ${card}`);
  await pressKey(app, Key.ESCAPE);
}

const restDocked = (app) => app.driver.executeScript(`
  const m = document.getElementById('modal-round'), b = document.getElementById('btn-corregir-round');
  return m.classList.contains('activo') && m.classList.contains('kavel-descanso-dock') && getComputedStyle(b).display !== 'none' && b.getBoundingClientRect().height > 0;`);

test('ninguna tecla reescribe el combate: modo operador, REINICIAR y CORREGIR con Enter, el descanso tras un SIGKILL y DESHACER tras la decisión', { timeout: scaled(300000) }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const profile = makeProfile();
  let app = await startApp({ profile });
  const t0 = Date.now();
  let matchId;
  try {
    step('sin mandos el chequeo pide J1 / J2; SOLO OPERADOR en la página de mandos: listo sin jueces');
    const route = await waitForBootRoute(app);
    if (route.startsWith('legal.html')) assert.equal((await app.invoke('kavel_accept_legal', {})).ok, true);
    await chooseModeAndCheck(app, '🎮 CON JUECES', ['bad', 'Jueces requeridos', 'Falta J1 / J2.']);
    await chooseModeAndCheck(app, '🖱 SOLO OPERADOR', ['ok', 'Modo Operador', 'No requiere jueces externos.']);

    step('el combate en modo operador: antes del primer Enter un punto se rechaza diciendo por qué; el primer Enter pone el reloj en marcha sin pausa de jueces');
    await toSetup(app, undefined, { keepMode: true });
    await startFromSetup(app);
    await waitPaused(app);
    assert.equal(await pageText(app, '#kavel-precombat-button'), '🖱 MODO OPERADOR');
    await pressKey(app, 'q');
    await app.waitFor(async () => (await pageText(app, '#kavel-aviso-mesa')) === 'Iniciá el combate con ENTER antes de puntuar.', 3000, 'el porqué del rechazo');
    assert.equal((await backendState(app)).rojo.score, 0);
    await pressKey(app, Key.ENTER);
    await app.waitFor(async () => (await backendState(app)).running, 5000, 'el reloj en marcha');
    await sleep(1500);
    let s = await backendState(app);
    assert.deepEqual([s.running, s.safetyPauseReason ?? null], [true, null]);

    step('HONG 5 - 2 CHONG; ↻ REINICIAR → Enter y → Escape: el mismo combate');
    for (const k of ['w', 'e', '2']) await pressKey(app, k);
    await app.waitFor(async () => { const x = await backendState(app); return x.rojo.score === 5 && x.azul.score === 2; }, 5000, 'HONG 5 - 2 CHONG');
    await pauseClock(app);
    matchId = (await backendState(app)).matchId;
    for (const k of [Key.ENTER, Key.ESCAPE]) {
      await clickLabel(app, '.kavel-topbar button', '↻ REINICIAR');
      await app.waitFor(async () => (await dialogTitle(app)) === 'REINICIAR COMBATE', 3000, 'la pregunta de REINICIAR');
      await pressKey(app, k);
      await app.waitFor(async () => (await dialogTitle(app)) === null, 3000, 'la pregunta respondida');
      await sleep(500);
      s = await backendState(app);
      assert.deepEqual([s.matchId, s.rojo.score, s.azul.score], [matchId, 5, 2]);
      assert.equal(await pageText(app, '#pts-rojo'), '5');
    }

    step('el round 1 para HONG; en el descanso CORREGIR ÚLTIMO ROUND → Enter: el round sigue decidido y el descanso corre');
    await runOut(app);
    await app.waitFor(async () => (await backendState(app)).phase === 'descanso', 10000, 'el descanso');
    await app.waitFor(async () => restDocked(app), 5000, 'el resultado acoplado');
    await clickCss(app, '#btn-corregir-round');
    await app.waitFor(async () => (await dialogTitle(app)) === 'CORREGIR ÚLTIMO ROUND', 3000, 'la pregunta de la corrección');
    const rest = (await backendState(app)).remainingMs;
    await pressKey(app, Key.ENTER);
    await app.waitFor(async () => (await dialogTitle(app)) === null, 3000, 'la pregunta respondida');
    await sleep(1200);
    s = await backendState(app);
    assert.deepEqual([s.phase, s.currentRound, s.rojo.roundsWon, s.correctionPending, s.running], ['descanso', 1, 1, false, true]);
    assert.ok(s.remainingMs < rest, 'the rest clock runs on');

    step('SIGKILL en el descanso');
    await sleep(700);
    process.kill(app.pid(), 'SIGKILL');
  } finally {
    await stopApp(app);
  }

  app = await startApp({ profile });
  try {
    step('CONTINUAR COMBATE: el resultado acoplado y CORREGIR ÚLTIMO ROUND de vuelta');
    await continueFromLobby(app);
    await app.waitFor(async () => restDocked(app), 10000, 'el resultado acoplado tras el SIGKILL');
    assert.equal(await pageText(app, '#modal-r-titulo'), 'ROUND 1 TERMINADO');
    assert.match(await pageText(app, '#modal-r-ganador'), /^GANADOR ROUND: Lucía Gómez/);
    assert.equal((await backendState(app)).matchId, matchId);
    await screenshot(app, path.join(SHOTS, 'descanso-tras-sigkill.png'));

    step('decidido por KO y cerrado con ×: DESHACER apagado, ninguna pulsación cambia el registro');
    await pressKey(app, 'f');
    await app.waitFor(async () => (await backendState(app)).currentRound === 2, 5000, 'el round 2');
    await clickCss(app, '#btn-decretar-fin');
    await clickLabel(app, '#contenedor-voto-manual button', '🔴 HONG POR KO');
    await app.waitFor(async () => (await pageText(app, '#modal-r-titulo')) === 'COMBATE FINALIZADO', 5000, 'el resultado final');
    await clickCss(app, '.v25-result-close');
    await app.waitFor(async () => !(await app.driver.executeScript('return document.getElementById("modal-round").classList.contains("activo")')), 3000, 'el resultado cerrado');
    assert.equal(await app.driver.executeScript('return document.getElementById("kavel-v14-undo").disabled'), true, 'DESHACER disabled');
    const finished = await backendState(app);
    const log = await events(app);
    for (let i = 0; i < 3; i++) {
      await app.driver.executeScript('document.getElementById("kavel-v14-undo").click(); return window.kavelV14Undo();');
      await sleep(200);
    }
    const after = await backendState(app);
    assert.deepEqual([after.sequence, after.remainingMs, after.winner], [finished.sequence, finished.remainingMs, 'rojo']);
    assert.deepEqual(await events(app), log, 'the audit log unchanged');

    step('CON JUECES otra vez: el chequeo vuelve a pedir J1 / J2');
    await chooseModeAndCheck(app, '🎮 CON JUECES', ['bad', 'Jueces requeridos', 'Falta J1 / J2.']);
    console.log(`# fight-keys: ${((Date.now() - t0) / 1000).toFixed(1)} s`);
  } catch (e) {
    try { await screenshot(app, path.join(SHOTS, 'fallo.png')); } catch { /* no page */ }
    throw e;
  } finally {
    await stopApp(app);
  }
});
