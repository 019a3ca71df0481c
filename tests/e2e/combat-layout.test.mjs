// The combat page fits every window size the program allows: every control, the score
// digits and the clock inside the window and uncovered (at its centre and just inside each
// edge), on the board, in the decree panel, with the rest's docked result, the correction
// bar, the superiority dialog and the final result; the clock's box where its content would
// put it. One program, the window resized.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import webdriver from 'selenium-webdriver';
import { startApp, screenshot, sleep } from './lib/harness.mjs';
import { backendState, pageText, pressKey, stopApp, startClockAsOperator } from './lib/combat_flow.mjs';
import { clickCss, clickLabel, dialogTitle, toSetup, startFromSetup, waitPaused, controlsOutOfReach } from './lib/fight_steps.mjs';

const { Key } = webdriver;
const SHOTS = process.env.KAVEL_E2E_SHOTS || path.join(os.tmpdir(), 'kavel-layout-shots');
const step = (what) => console.log(`# paso: ${what}`);
// From the window's minimum inner size up, landscape and portrait.
const SIZES = [[1100, 700], [1200, 720], [1280, 720], [1920, 1080], [1100, 1280]];
const TEXTS = '#pts-rojo, #pts-azul, #cronometro, #modal-r-titulo, #modal-r-ganador, .correccion-texto strong, .correccion-texto span';

// The window at width × height, once the board has been fitted to it.
async function resize(app, width, height) {
  await app.driver.manage().window().setRect({ width, height });
  await app.waitFor(async () => app.driver.executeScript(`
    if (innerWidth > arguments[0] || innerHeight > arguments[1] || innerWidth < arguments[0] - 40) return false;
    const s = document.getElementById('kavel-canvas-stage');
    const want = Math.min(s.clientWidth / 1920, s.clientHeight / 930);
    return Math.abs(parseFloat(s.style.getPropertyValue('--kavel-canvas-scale')) - want) < 0.001;`, width, height), 5000, `la ventana de ${width}×${height}`);
  await sleep(250);
}

// The clock's box is held to one line of its digits so that a clock step lays out the clock
// alone: what moves (by more than 0.01 px) when its content sizes it again, as before.
const CLOCK_BOX_MOVES = `
  const box = document.querySelector('.reloj');
  const parts = [box, ...box.children, box.nextElementSibling, document.querySelector('.centro')].filter(Boolean);
  const rects = () => parts.map((n) => n.getBoundingClientRect());
  const held = rects();
  box.style.setProperty('contain', 'none');
  box.style.setProperty('height', 'auto');
  const free = rects();
  box.style.removeProperty('contain');
  box.style.removeProperty('height');
  const out = [];
  parts.forEach((n, i) => {
    for (const k of ['left', 'top', 'width', 'height']) {
      if (Math.abs(held[i][k] - free[i][k]) > 0.01) out.push(\`\${n.id || n.className} \${k} \${held[i][k]} (\${free[i][k]} sized by its content)\`);
    }
  });
  return out;`;

// root: the part of the page that must be in reach (a modal dialog covers the board).
async function atEverySize(app, name, root = 'body') {
  const faults = {};
  for (const [width, height] of SIZES) {
    await resize(app, width, height);
    const out = [...await controlsOutOfReach(app, root, TEXTS), ...await app.driver.executeScript(CLOCK_BOX_MOVES)];
    if (out.length || process.env.KAVEL_LAYOUT_ALL_SHOTS) {
      if (out.length) faults[`${width}×${height}`] = out;
      await screenshot(app, path.join(SHOTS, `${name}-${width}x${height}.png`));
    }
  }
  assert.deepEqual(faults, {}, name);
}

// The round's time down to its last second and a half, then the clock started: the period ends.
async function runOut(app) {
  const s = await backendState(app);
  assert.ok((await app.invoke('kavel_adjust_time', { deltaMs: -(s.remainingMs - 1500) })).ok);
  await startClockAsOperator(app);
}

test('la pantalla del combate entra y queda sin tapar en cada tamaño de ventana', { timeout: scaled(300000) }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const app = await startApp();
  const t0 = Date.now();
  try {
    await toSetup(app);
    await startFromSetup(app);
    await waitPaused(app);
    await app.driver.executeScript('window.kavelV14SetControlMode("judges")');

    step('con los jueces y sus chips más largos: sin mandos el reloj queda para el operador');
    await pressKey(app, Key.ENTER);
    await app.waitFor(async () => {
      const chips = await app.driver.executeScript('return [...document.querySelectorAll("#kavel-v15-combat-chips .kavel-v15-chip")].map((c) => c.textContent.trim())');
      return chips.includes('0 JUECES · CONTROL PC') && chips.includes('RELOJ EN PAUSA · ESPACIO PARA CONTINUAR');
    }, 10000, 'los chips sin jueces');
    await atEverySize(app, 'tablero');

    step('el panel del dictamen');
    await clickCss(app, '#btn-decretar-fin');
    await app.waitFor(async () => app.driver.executeScript('return getComputedStyle(document.getElementById("contenedor-voto-manual")).display !== "none"'), 3000, 'el panel');
    await atEverySize(app, 'dictamen', '#modal-round');
    await clickLabel(app, '#contenedor-voto-manual button', '❌ ERROR: VOLVER TRAS EL DICTAMEN');

    step('el descanso con el resultado acoplado');
    await pressKey(app, 'w');
    await app.waitFor(async () => (await backendState(app)).rojo.score === 2, 5000, 'HONG 2');
    await runOut(app);
    await app.waitFor(async () => (await backendState(app)).phase === 'descanso', 10000, 'el descanso');
    await app.waitFor(async () => (await pageText(app, '#modal-r-titulo')) === 'ROUND 1 TERMINADO', 5000, 'el resultado del round');
    await atEverySize(app, 'descanso');

    step('la barra de corrección');
    await clickCss(app, '#btn-corregir-round');
    await app.waitFor(async () => (await dialogTitle(app)) === 'CORREGIR ÚLTIMO ROUND', 3000, 'la pregunta');
    await clickLabel(app, '#kavel-dialog-root .kd-btn', 'REABRIR ROUND');
    await app.waitFor(async () => app.driver.executeScript('return document.getElementById("kavel-correccion-bar").classList.contains("activo")'), 5000, 'la barra');
    await atEverySize(app, 'correccion');
    await clickLabel(app, '#kavel-correccion-bar button', 'CONFIRMAR / RECALCULAR');
    await app.waitFor(async () => (await backendState(app)).phase === 'descanso', 10000, 'el descanso otra vez');

    step('el round 2 empatado: la decisión de superioridad');
    await pressKey(app, 'f');
    await app.waitFor(async () => (await backendState(app)).currentRound === 2, 5000, 'el round 2');
    await runOut(app);
    await app.waitFor(async () => (await backendState(app)).pendingSuperiority, 10000, 'la superioridad');
    await app.waitFor(async () => (await pageText(app, '#modal-r-titulo')) === 'DECISIÓN DE SUPERIORIDAD WT', 5000, 'el diálogo de superioridad');
    await atEverySize(app, 'superioridad', '#modal-round');

    step('el resultado final');
    await clickLabel(app, '#contenedor-voto-manual button', '🔴 HONG POR DECISIÓN');
    await app.waitFor(async () => (await pageText(app, '#modal-r-titulo')) === 'COMBATE FINALIZADO', 10000, 'el resultado final');
    await app.waitFor(async () => (await app.driver.executeScript('return document.querySelectorAll(".kavel-pf-rematch").length')) === 1, 5000, 'las acciones finales');
    await atEverySize(app, 'final', '#modal-round');

    step('el resultado final quitado: VER RESULTADO FINAL en el lugar del reloj, sin tapar la categoría ni el round');
    await app.driver.executeScript('window.kavelOcultarResultadoCombate()');
    await app.waitFor(async () => app.driver.executeScript('const b = document.getElementById("kavel-pf-volver-resultado"); return !!b && !b.hidden'), 5000, 'VER RESULTADO FINAL');
    assert.equal(await app.driver.executeScript('return getComputedStyle(document.getElementById("btn-iniciar")).display'), 'none', 'no REANUDAR under COMBATE FINALIZADO');
    const labels = await app.driver.executeScript(`
      const out = [];
      for (const sel of ['#categoria-display', '.fase-round', '#estado-combate']) {
        const r = document.querySelector(sel).getBoundingClientRect();
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (top && top.closest('#kavel-pf-volver-resultado')) out.push(sel);
      }
      return out;`);
    assert.deepEqual(labels, [], 'the labels stay in view');
    await atEverySize(app, 'final-quitado');
    console.log(`# layout: ${((Date.now() - t0) / 1000).toFixed(1)} s`);
  } catch (e) {
    try { await screenshot(app, path.join(SHOTS, 'fallo.png')); } catch { /* no page */ }
    throw e;
  } finally {
    await stopApp(app);
  }
});
