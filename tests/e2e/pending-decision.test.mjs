// A superiority decision the engine waits for, met with keys and clicks only: a level round
// runs out, Escape and the × keep the decision, Space and Enter show the engine's refusal,
// A, K and the start button change nothing, and deciding it ends the round.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import webdriver from 'selenium-webdriver';
import { startApp, makeProfile, screenshot, sleep, By } from './lib/harness.mjs';
import { backendState, pageText, pressKey, stopApp } from './lib/combat_flow.mjs';
import { clickCss, clickLabel, events, toSetup, startFromSetup, waitPaused, runOut } from './lib/fight_steps.mjs';

const { Key } = webdriver;
const SHOTS = process.env.KAVEL_E2E_SHOTS || path.join(os.tmpdir(), 'kavel-pending-decision-shots');
const PENDING = 'Hay una decisión de superioridad pendiente.';
const GJ_REFUSED = 'No se puede modificar Gam-Jeom mientras hay una decisión de superioridad pendiente.';
const step = (what) => console.log(`# paso: ${what}`);

// The decision with its side buttons on screen and on top at the dialog's centre.
const decisionUp = (app) => app.driver.executeScript(`
  const m = document.getElementById('modal-round'), p = document.getElementById('contenedor-voto-manual');
  if (!m.classList.contains('activo') || document.getElementById('modal-r-titulo').textContent !== 'DECISIÓN DE SUPERIORIDAD WT') return false;
  if (getComputedStyle(p).display === 'none') return false;
  const b = p.querySelector('button').getBoundingClientRect();
  const top = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
  return !!top && p.contains(top);`);
const clearNotice = (app) => app.driver.executeScript('window.kavelMostrarAvisoMesa("-")');

async function kinds(app) {
  const log = await events(app);
  const list = typeof log === 'string' ? JSON.parse(log) : log;
  return (Array.isArray(list) ? list : list.events).map((e) => e.kind);
}

test('la decisión de superioridad pendiente no se cierra: Escape, ×, Espacio, Enter, A, K e INICIAR; decidirla termina el round', { timeout: scaled(240000) }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const app = await startApp({ profile: makeProfile() });
  try {
    step('un round 1 empatado 0 - 0 llega a la decisión');
    await toSetup(app);
    await startFromSetup(app);
    await waitPaused(app);
    await runOut(app);
    await app.waitFor(async () => (await backendState(app)).pendingSuperiority, 10000, 'la superioridad');
    await app.waitFor(() => decisionUp(app), 5000, 'el diálogo de superioridad');

    const held = async (what, told) => {
      await sleep(400);
      assert.ok(await decisionUp(app), `${what}: la decisión sigue en pantalla`);
      if (told) await app.waitFor(async () => (await pageText(app, '#kavel-aviso-mesa')) === told, 3000, `${what}: el aviso`);
      const s = await backendState(app);
      assert.deepEqual([s.pendingSuperiority, s.phase, s.running, s.remainingMs, s.rojo.gamjeoms, s.azul.gamjeoms], [true, 'pelea', false, 0, 0, 0], what);
      assert.equal((await app.driver.findElements(By.css('#kavel-gj-dialog'))).length, 0, `${what}: ninguna pregunta de gam-jeom`);
    };

    step('Escape y la × la dejan; Espacio y Enter dicen el rechazo del motor; A y K no hacen nada');
    for (const [what, act, told] of [
      ['Escape', () => pressKey(app, Key.ESCAPE), PENDING],
      ['la ×', () => clickCss(app, '#modal-round .v25-result-close'), PENDING],
      ['Espacio', () => pressKey(app, Key.SPACE), PENDING],
      ['Enter', () => pressKey(app, Key.ENTER), PENDING],
      ['A', () => pressKey(app, 'a'), null],
      ['K', () => pressKey(app, 'k'), null],
    ]) {
      await clearNotice(app);
      await act();
      await held(what, told);
    }
    await screenshot(app, path.join(SHOTS, 'decision-retenida.png'));

    step('quitada de otro modo, INICIAR, K y A la traen de vuelta');
    for (const [what, act, told] of [
      ['INICIAR', () => app.driver.executeScript('document.getElementById("btn-iniciar").click()'), PENDING],
      ['K', () => pressKey(app, 'k'), PENDING],
      ['A', () => pressKey(app, 'a'), GJ_REFUSED],
    ]) {
      await clearNotice(app);
      await app.driver.executeScript('kavelCerrarModalRound()');
      await act();
      await held(what, told);
    }
    assert.equal((await kinds(app)).filter((k) => k === 'superiority_required').length, 1, 'the decision chained once');

    step('CHONG POR DECISIÓN termina el round');
    await clickLabel(app, '#contenedor-voto-manual button', '🔵 CHONG POR DECISIÓN');
    await app.waitFor(async () => (await backendState(app)).phase === 'descanso', 8000, 'el descanso');
    const s = await backendState(app);
    assert.deepEqual([s.pendingSuperiority, s.rojo.roundsWon, s.azul.roundsWon], [false, 0, 1]);
    await app.waitFor(async () => (await pageText(app, '#modal-r-titulo')) === 'ROUND 1 TERMINADO', 5000, 'el resultado del round');
    assert.equal(await pageText(app, '#modal-r-criterio'), 'Criterio: SUP – Decisión arbitral de superioridad');
  } catch (e) {
    try { await screenshot(app, path.join(SHOTS, 'fallo.png')); } catch { /* no page */ }
    throw e;
  } finally {
    await stopApp(app);
  }
});
