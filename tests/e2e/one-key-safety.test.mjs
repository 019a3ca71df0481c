// One key never costs the operator a fight, driven through the pages with real keys:
// a refused time correction, the way back from the set-up, the lobby's question, a
// rematch with nothing to undo, the readiness check's backup and, after a SIGKILL in
// round 3, the statistics of every round.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import webdriver from 'selenium-webdriver';
import { startApp, makeProfile, waitForPage, screenshot, sleep, By } from './lib/harness.mjs';
import { backendState, pageText, pressKey, stopApp, shown } from './lib/combat_flow.mjs';
import { clickCss, clickLabel, dialogTitle, events, toSetup, startFromSetup, continueFromLobby, mmss, waitPaused, startClock, pauseClock, controlsOutOfReach, runOut } from './lib/fight_steps.mjs';

const { Key } = webdriver;
const SHOTS = process.env.KAVEL_E2E_SHOTS || path.join(os.tmpdir(), 'kavel-one-key-shots');
const step = (what) => console.log(`# paso: ${what}`);

const combatChips = (app) => app.driver.executeScript('return [...document.querySelectorAll("#kavel-v15-combat-chips .kavel-v15-chip")].map((c) => c.textContent.trim())');
async function checkLayout(app, root, name) {
  for (const [width, height] of [[1280, 720], [1440, 900], [1920, 1080]]) {
    await app.driver.manage().window().setRect({ width, height });
    await app.waitFor(async () => (await app.driver.executeScript('return innerWidth')) <= width, 5000, `la ventana de ${width}`);
    await sleep(600);
    assert.deepEqual(await controlsOutOfReach(app, root), [], `${width}×${height}`);
    await screenshot(app, path.join(SHOTS, `${name}-${width}.png`));
  }
}

test('una tecla no pierde el combate: corrección rechazada, vuelta del setup, pregunta del lobby, revancha y backup', { timeout: scaled(300000) }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const profile = makeProfile();
  const app = await startApp({ profile });
  try {
    step('combate libre preparado');
    await toSetup(app);
    await startFromSetup(app);
    await waitPaused(app);

    step('con los chips de jueces, la pantalla del combate entera a 1280×720, 1440×900 y 1920×1080 (también el setup y el lobby, más abajo)');
    await app.driver.executeScript('window.kavelV14SetControlMode("judges")');
    await app.waitFor(async () => (await combatChips(app)).some((c) => /SIN ASIGNAR/.test(c)), 8000, 'los chips de los jueces');
    await checkLayout(app, 'body', 'combate-jueces');
    step('sin mandos el reloj queda para el operador: los chips más largos, el aviso bajo la barra');
    await app.driver.manage().window().setRect({ width: 1280, height: 720 });
    await app.waitFor(async () => (await app.driver.executeScript('return innerWidth')) <= 1280, 5000, 'la ventana de 1280');
    await pressKey(app, Key.ENTER);
    await app.waitFor(async () => { const c = await combatChips(app); return c.includes('0 JUECES · CONTROL PC') && c.includes('RELOJ EN PAUSA · ESPACIO PARA CONTINUAR'); },
      10000, 'los chips sin jueces');
    let notice = null;
    await app.waitFor(async () => (notice = await app.driver.executeScript(`
      const n = document.querySelector('#kavel-aviso-mesa.visible');
      return n ? [n.getBoundingClientRect().top, document.querySelector('.kavel-topbar').getBoundingClientRect().bottom] : null;`)), 5000, 'el aviso de la mesa');
    assert.ok(notice[0] >= notice[1], `the table notice under the top bar at 1280: ${notice}`);
    await checkLayout(app, 'body', 'combate');
    await app.driver.executeScript('window.kavelV14SetControlMode("manual")');
    await app.waitFor(async () => (await combatChips(app)).includes('MODO OPERADOR · PC'), 8000, 'el modo operador');

    step('-1 s con el reloj en marcha: el rechazo, sin la píldora de éxito');
    await startClock(app);
    await pressKey(app, Key.ARROW_DOWN);
    await app.waitFor(async () => (await pageText(app, '#kavel-aviso-mesa')) === 'Pausá el cronómetro antes de corregir el tiempo.', 3000, 'el rechazo');
    assert.notEqual(await pageText(app, '#kavel-atajo-feedback'), '⏱ -1 SEG', 'no success pill');
    await pauseClock(app);
    await pressKey(app, Key.ARROW_DOWN);
    await app.waitFor(async () => (await pageText(app, '#kavel-atajo-feedback')) === '⏱ -1 SEG', 3000, 'la píldora de la corrección aceptada');

    step('el aviso de DESHACER por encima de la barra de estado, a 1280×720');
    await app.driver.manage().window().setRect({ width: 1280, height: 720 });
    await app.waitFor(async () => (await app.driver.executeScript('return innerWidth')) <= 1280, 5000, 'la ventana de 1280');
    await pressKey(app, 'q');
    await app.waitFor(async () => (await backendState(app)).rojo.score === 1, 5000, 'HONG 1');
    await app.waitFor(async () => !(await app.driver.executeScript('return document.getElementById("kavel-v14-undo").disabled')), 5000, 'DESHACER listo');
    await clickCss(app, '#kavel-v14-undo');
    await app.waitFor(async () => /^DESHECHO: /.test((await pageText(app, '#kavel-v14-alert.visible')) || ''), 3000, 'el aviso de DESHACER');
    const gap = await app.driver.executeScript(`
      const a = document.getElementById('kavel-v14-alert').getBoundingClientRect();
      const s = document.getElementById('kavel-v15-strip').getBoundingClientRect();
      return { alertBottom: a.bottom, stripTop: s.top, stripHeight: s.height };`);
    assert.ok(gap.stripHeight > 0, 'the strip is shown');
    assert.ok(gap.alertBottom <= gap.stripTop, JSON.stringify(gap));
    await app.waitFor(async () => (await backendState(app)).rojo.score === 0, 5000, 'HONG 0 again');

    step('HONG 5 - 2 CHONG, VOLVER AL SETUP → SALIR → INICIAR COMBATE → Enter: el mismo combate');
    for (const k of ['w', 'e', '2']) await pressKey(app, k);
    await app.waitFor(async () => { const s = await backendState(app); return s.rojo.score === 5 && s.azul.score === 2; }, 5000, 'HONG 5 - 2 CHONG');
    step('volver a la llave con el reloj en marcha: el marcador y el reloj en vivo; ESPACIO pausa');
    await startClock(app);
    await app.driver.executeScript('window.volverALaLlave(); return null;');
    await app.waitFor(async () => (await dialogTitle(app)) === 'SALIR DEL COMBATE', 3000, 'la pregunta de volverALaLlave');
    assert.match(await pageText(app, '#kavel-dialog-root .kd-text'), /^Hay un combate activo\./);
    const asked = await pageText(app, '#kavel-dialog-root .kd-live');
    assert.match(asked, /^Lucía Gómez 5 - 2 Eva Sol · Round 1 · \d\d:\d\d$/);
    await app.waitFor(async () => (await pageText(app, '#kavel-dialog-root .kd-live')) !== asked, 5000, 'la línea en vivo redibujada');
    await pauseClock(app);
    const held = await backendState(app);
    await app.waitFor(async () => (await pageText(app, '#kavel-dialog-root .kd-live')) === `Lucía Gómez 5 - 2 Eva Sol · Round 1 · ${mmss(held.remainingMs)}`,
      3000, 'la línea con el reloj detenido');
    await clickLabel(app, '#kavel-dialog-root .kd-btn', 'CONTINUAR COMBATE');
    assert.equal(await dialogTitle(app), null);

    const before = await backendState(app);
    await clickLabel(app, '.btn-salida', '⚙️ VOLVER AL SETUP');
    await app.waitFor(async () => (await dialogTitle(app)) === 'SALIR DEL COMBATE', 3000, 'la pregunta al salir');
    assert.equal(await pageText(app, '#kavel-dialog-root .kd-live'), `Lucía Gómez 5 - 2 Eva Sol · Round 1 · ${mmss(before.remainingMs)}`);
    await clickLabel(app, '#kavel-dialog-root .kd-btn', 'SALIR');
    await waitForPage(app, 'setup.html');
    await shown(app);
    await sleep(400);
    await checkLayout(app, 'body', 'setup');
    await startFromSetup(app);
    await sleep(800);
    assert.equal(await dialogTitle(app), null, 'the same match needs no question');
    assert.equal(await app.driver.executeScript('return document.getElementById("kavel-recovery-dialog").classList.contains("activo")'), false,
      'nor the reload question');
    await app.waitFor(async () => (await pageText(app, '#pts-rojo')) === '5', 5000, 'el marcador del mismo combate');
    await pressKey(app, Key.ENTER);
    await sleep(500);
    let s = await backendState(app);
    assert.deepEqual([s.matchId, s.rojo.score, s.azul.score], [before.matchId, 5, 2]);
    await app.waitFor(async () => (await pageText(app, '#pts-rojo')) === '5', 5000, 'el marcador en pantalla');
    if ((await backendState(app)).running) await pauseClock(app);

    step('el CREAR COMBATE del lobby con el combate sin terminar → Enter: el combate sigue');
    await app.driver.get('kavel://localhost/index.html');
    await waitForPage(app, 'index.html');
    await shown(app);
    await app.waitFor(async () => !(await app.driver.executeScript('return document.getElementById("kavel-combate-pendiente").hidden')), 5000, 'la tarjeta del combate sin terminar');
    await checkLayout(app, 'body', 'lobby');
    await clickCss(app, '#btn-crear-combate');
    await app.waitFor(async () => (await dialogTitle(app)) === 'COMBATE SIN TERMINAR', 5000, 'la pregunta del lobby');
    assert.equal(await app.driver.executeScript('return document.activeElement && document.activeElement.textContent'), 'CONTINUAR COMBATE');
    await pressKey(app, Key.ENTER);
    await waitForPage(app, 'combate.html');
    await shown(app);
    s = await backendState(app);
    assert.deepEqual([s.matchId, s.rojo.score, s.azul.score], [before.matchId, 5, 2]);

    step('combate ganado, REVANCHA, DESHACER: nada cambia en el motor');
    await clickCss(app, '#btn-decretar-fin');
    await clickLabel(app, '#contenedor-voto-manual button', '🔴 HONG POR KO');
    await app.waitFor(async () => (await pageText(app, '#modal-r-titulo')) === 'COMBATE FINALIZADO', 5000, 'el resultado final');
    await clickCss(app, '.kavel-pf-rematch');
    await waitForPage(app, 'combate.html');
    await shown(app);
    await app.waitFor(async () => { const r = await backendState(app); return r.matchId !== before.matchId && r.phase === 'ready'; }, 10000, 'la revancha');
    await sleep(500);
    const rematch = await backendState(app);
    const log = await events(app);
    assert.equal(await app.driver.executeScript('return document.getElementById("kavel-v14-undo").disabled'), true, 'DESHACER disabled');
    for (let i = 0; i < 2; i++) {
      await app.driver.executeScript('document.getElementById("kavel-v14-undo").click(); return window.kavelV14Undo();');
      await sleep(300);
    }
    const after = await backendState(app);
    assert.deepEqual([after.matchId, after.sequence, after.rojo.score, after.azul.score, after.rojo.breakdown.peto],
      [rematch.matchId, rematch.sequence, 0, 0, 0]);
    assert.deepEqual(await events(app), log, 'the audit log unchanged');

    step('CREAR BACKUP AHORA en el chequeo del evento: el archivo escrito y mostrado');
    await app.driver.get('kavel://localhost/diagnostico.html');
    await waitForPage(app, 'diagnostico.html');
    await shown(app);
    await app.waitFor(async () => (await app.driver.findElements(By.css('.kavel-er-launcher'))).length === 1, 8000, 'el chequeo del evento');
    await clickCss(app, '.kavel-er-launcher');
    await clickLabel(app, '.kavel-er-btn', 'CREAR BACKUP AHORA');
    await app.waitFor(async () => (await app.driver.executeScript('const c = document.querySelector("[data-card=backup]"); return c && c.getAttribute("data-state")')) === 'ok', 10000, 'la tarjeta del backup');
    assert.equal(await pageText(app, '[data-card=backup] h3'), 'Backup reciente');
    const file = await app.driver.executeScript('return localStorage.getItem("kavel_ultimo_backup_path")');
    assert.ok(file && fs.existsSync(file), `backup file ${file}`);
    assert.ok(file.startsWith(profile.downloads), file);
    assert.ok(Array.isArray(JSON.parse(fs.readFileSync(file, 'utf8')).historial ?? []));
    await screenshot(app, path.join(SHOTS, 'backup.png'));
  } catch (e) {
    try { await screenshot(app, path.join(SHOTS, 'fallo-1.png')); } catch { /* no page */ }
    throw e;
  } finally {
    await stopApp(app);
  }
});

test('tras un SIGKILL en el round 3 las estadísticas muestran los rounds 1, 2 y 3 con sus propios conteos', { timeout: scaled(300000) }, async () => {
  const profile = makeProfile();
  let app = await startApp({ profile });
  try {
    step('round 1 para HONG 2 - 0, round 2 para CHONG 0 - 3, HONG +1 en el round 3');
    await toSetup(app);
    await startFromSetup(app);
    await waitPaused(app);
    await startClock(app);
    await pauseClock(app);
    await pressKey(app, 'w');
    await runOut(app);
    await app.waitFor(async () => (await backendState(app)).phase === 'descanso', 10000, 'el descanso del round 1');
    await pressKey(app, 'f');
    await app.waitFor(async () => (await backendState(app)).currentRound === 2, 5000, 'el round 2');
    await pressKey(app, '3');
    await runOut(app);
    await app.waitFor(async () => (await backendState(app)).phase === 'descanso', 10000, 'el descanso del round 2');
    await pressKey(app, 'f');
    await app.waitFor(async () => (await backendState(app)).currentRound === 3, 5000, 'el round 3');
    await pressKey(app, 'q');
    await app.waitFor(async () => (await backendState(app)).rojo.score === 1, 5000, 'HONG +1');
    process.kill(app.pid(), 'SIGKILL');
  } finally {
    await stopApp(app);
  }

  app = await startApp({ profile });
  try {
    step('de vuelta por el lobby: las estadísticas de cada round');
    await continueFromLobby(app);
    await app.waitFor(async () => (await pageText(app, '#pts-rojo')) === '1', 10000, 'el marcador restaurado');
    await sleep(500);
    await app.driver.executeScript('window.kavelMostrarEstadisticasRounds()');
    await app.waitFor(async () => (await app.driver.executeScript('return document.querySelectorAll(".kavel-rs-tab").length')) === 3, 5000, 'tres rounds');
    assert.deepEqual(await app.driver.executeScript('return [...document.querySelectorAll(".kavel-rs-tab")].map((t) => t.textContent)'),
      ['ROUND 1 2 - 0', 'ROUND 2 0 - 3', 'ROUND 3 1 - 0']);
    const techniques = async (i) => app.driver.executeScript(`
      document.querySelectorAll('.kavel-rs-tab')[arguments[0]].click();
      const row = [...document.querySelectorAll('.kavel-rs-table .fila-estadistica')].find((r) => r.children[1].textContent === 'PUNTOS DE TÉCNICA');
      return [row.children[0].textContent, row.children[2].textContent];`, i);
    assert.deepEqual(await techniques(0), ['2', '0']);
    assert.deepEqual(await techniques(1), ['0', '3']);
    assert.deepEqual(await techniques(2), ['1', '0']);
    await screenshot(app, path.join(SHOTS, 'estadisticas.png'));
  } catch (e) {
    try { await screenshot(app, path.join(SHOTS, 'fallo-2.png')); } catch { /* no page */ }
    throw e;
  } finally {
    await stopApp(app);
  }
});

// The element's centre, and whether the element there is it (or inside it).
const uncovered = (app, css) => app.driver.executeScript(`
  const n = document.querySelector(arguments[0]);
  const r = n.getBoundingClientRect();
  const inside = r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
  const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return inside && !!top && (top === n || n.contains(top));`, css);

test('en el descanso el resultado del round deja ver el reloj del descanso y CORREGIR ÚLTIMO ROUND sigue a mano', { timeout: scaled(300000) }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const app = await startApp();
  try {
    step('round 1 para HONG, a 1280×720');
    await toSetup(app);
    await startFromSetup(app);
    await waitPaused(app);
    await app.driver.manage().window().setRect({ width: 1280, height: 720 });
    await app.waitFor(async () => (await app.driver.executeScript('return innerWidth')) <= 1280, 5000, 'la ventana de 1280');
    await startClock(app);
    await pauseClock(app);
    await pressKey(app, 'w');
    await runOut(app);
    await app.waitFor(async () => (await backendState(app)).phase === 'descanso', 10000, 'el descanso del round 1');
    await app.waitFor(async () => (await pageText(app, '#modal-r-titulo')) === 'ROUND 1 TERMINADO', 5000, 'el resultado del round');

    step('el reloj del descanso y todos los controles, visibles y sin tapar, con el resultado a la vista');
    assert.match(await pageText(app, '#modal-r-ganador'), /^GANADOR ROUND: /);
    for (const [width, height] of [[1440, 900], [1920, 1080], [1280, 720]]) {
      await app.driver.manage().window().setRect({ width, height });
      await app.waitFor(async () => (await app.driver.executeScript('return innerWidth')) <= width, 5000, `la ventana de ${width}`);
      await app.waitFor(async () => uncovered(app, '#cronometro'), 5000, `el reloj del descanso sin tapar a ${width}`);
      await sleep(600);
      assert.equal(await uncovered(app, '#cronometro'), true, `${width}×${height}`);
      assert.deepEqual(await controlsOutOfReach(app, 'body'), [], `${width}×${height}`);
      await screenshot(app, path.join(SHOTS, `descanso-resultado-${width}.png`));
    }
    assert.equal(await pageText(app, '#estado-combate'), 'ROUND 1 · DESCANSO');

    step('QUITAR CARTEL: el resultado se pliega y CORREGIR ÚLTIMO ROUND queda');
    await clickLabel(app, '#btn-modal-accion', '▶ SELLO TÁCTICO: QUITAR CARTEL Y DEJAR DESCANSO');
    await sleep(400);
    assert.equal(await uncovered(app, '#cronometro'), true);
    assert.deepEqual(await controlsOutOfReach(app, 'body'), []);
    await screenshot(app, path.join(SHOTS, 'descanso-plegado.png'));
    step('plegado, ESPACIO vuelve a pausar y reanudar el reloj del descanso');
    await pauseClock(app);
    await pressKey(app, Key.SPACE);
    await app.waitFor(async () => (await backendState(app)).running, 5000, 'el descanso en marcha otra vez');

    step('CORREGIR ÚLTIMO ROUND durante el descanso reabre el round');
    assert.equal((await backendState(app)).phase, 'descanso');
    await clickCss(app, '#btn-corregir-round');
    await app.waitFor(async () => (await dialogTitle(app)) === 'CORREGIR ÚLTIMO ROUND', 3000, 'la pregunta de la corrección');
    await clickLabel(app, '#kavel-dialog-root .kd-btn', 'REABRIR ROUND');
    await app.waitFor(async () => { const s = await backendState(app); return s.phase === 'pelea' && s.currentRound === 1 && s.correctionPending; }, 5000, 'el round 1 reabierto');
    await app.waitFor(async () => app.driver.executeScript('return document.getElementById("kavel-correccion-bar").classList.contains("activo")'), 3000, 'la barra de corrección');
    assert.equal(await app.driver.executeScript('return document.getElementById("modal-round").classList.contains("activo")'), false);

    step('confirmado, el round vuelve a cerrarse y el descanso sigue con su resultado');
    await clickLabel(app, '#kavel-correccion-bar button', 'CONFIRMAR / RECALCULAR');
    await app.waitFor(async () => { const s = await backendState(app); return s.phase === 'descanso' && s.rojo.roundsWon === 1; }, 10000, 'el descanso otra vez');
    await app.waitFor(async () => (await pageText(app, '#modal-r-titulo')) === 'ROUND 1 TERMINADO', 5000, 'el resultado otra vez');
    await app.waitFor(async () => uncovered(app, '#cronometro'), 5000, 'el reloj del descanso sin tapar');

    step('F termina el descanso: el round 2 sin el resultado');
    await pressKey(app, 'f');
    await app.waitFor(async () => (await backendState(app)).currentRound === 2, 5000, 'el round 2');
    await app.waitFor(async () => !(await app.driver.executeScript('return document.getElementById("modal-round").classList.contains("activo")')), 3000, 'el resultado cerrado');
  } catch (e) {
    try { await screenshot(app, path.join(SHOTS, 'fallo-3.png')); } catch { /* no page */ }
    throw e;
  } finally {
    await stopApp(app);
  }
});
