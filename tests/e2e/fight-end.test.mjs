// The end of bracket fights as an operator meets it: undo with the clock
// stopped, a reload in round 2, a missing judge, a win by points with its
// result dialog and statistics, the next fight in one press, a decree (RSC)
// and a rematch.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import webdriver from 'selenium-webdriver';
import { startApp, makeProfile, waitForPage, waitForBootRoute, screenshot, sleep, By } from './lib/harness.mjs';
import { stopApp, openPublicWindow } from './lib/combat_flow.mjs';
import { toSetup, startFromSetup, waitPaused, startClock, pauseClock, events } from './lib/fight_steps.mjs';

const { Key } = webdriver;
const SHOTS = process.env.KAVEL_E2E_SHOTS || path.join(os.tmpdir(), 'kavel-fight-end-shots');
const NAMES = ['Lucía Gómez', 'Eva Sol', 'Ana Ruiz', 'Sofía Paz'];
// The roll order whose seed places pair the first name with the second and the third with the fourth.
const SEEDED = [0, 2, 3, 1];

const step = (what) => console.log(`# paso: ${what}`);
const text = (app, css) => app.driver.executeScript('const n = document.querySelector(arguments[0]); return n ? n.textContent.trim() : null;', css);
async function state(app) {
  const r = await app.invoke('kavel_get_state', {});
  assert.ok(r.ok, r.error);
  return typeof r.value === 'string' ? JSON.parse(r.value) : r.value;
}
async function clickCss(app, css) {
  await (await app.driver.findElement(By.css(css))).click();
  await sleep(150);
}
async function clickLabel(app, css, label) {
  for (const el of await app.driver.findElements(By.css(css))) {
    if ((await el.getText()).trim().startsWith(label)) { await el.click(); await sleep(150); return; }
  }
  throw new Error(`no hay botón ${label}`);
}
async function press(app, key) {
  await app.driver.actions().keyDown(key).keyUp(key).perform();
  await sleep(200);
}
async function shown(app) {
  await app.waitFor(async () => (await app.driver.executeScript(
    'return getComputedStyle(document.body).visibility === "visible" && !document.documentElement.classList.contains("kavel-ui-loading")')), 10000, 'la página visible');
}
// The round's time down to its last second and a half (the operator's time
// correction), then the clock started: the period ends and is decided.
async function runOut(app) {
  const s = await state(app);
  assert.ok((await app.invoke('kavel_adjust_time', { deltaMs: -(s.remainingMs - 1500) })).ok);
  await sleep(300);
  await press(app, Key.ENTER);
}
async function combatReady(app, red) {
  await waitForPage(app, 'combate.html');
  await app.waitFor(async () => (await state(app)).rojo.name === red && (await text(app, '#estado-combate')) === 'ROUND 1 · EN PAUSA', 10000, `el combate de ${red}`);
  await shown(app);
}

test('fin de pelea: deshacer, recarga, juez faltante, resultado, siguiente pelea, RSC y revancha', { timeout: scaled(300000) }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const app = await startApp({ profile: makeProfile() });
  try {
    step('torneo con cuatro atletas pesados y presentes');
    const route = await waitForBootRoute(app);
    if (route.startsWith('legal.html')) assert.equal((await app.invoke('kavel_accept_legal', {})).ok, true);
    await app.driver.get('kavel://localhost/torneo.html');
    await waitForPage(app, 'torneo.html');
    await app.driver.executeScript(`
      const list = arguments[0].map(([n, i]) => ({ id: 'atl_' + (i + 1), nombre: n, club: 'Club ' + (i + 1), cinturon: 'Negro (Danes)', peso: 'SENIOR F -46 Kg',
        categoriaPrincipal: 'ADULTOS', sexo: 'F', fechaNacimiento: '2001-03-0' + (i + 1), pais: 'ar', pesoOficialKg: 45.5, pesajeEstado: 'APROBADO', estadoEvento: 'PRESENTE' }));
      localStorage.setItem('kavel_atletas', JSON.stringify(list));
      window.KavelTournamentStore.syncActiveWorkspace({ atletas: list });`, SEEDED.map((i) => [NAMES[i], i]));
    await app.driver.navigate().refresh();
    await waitForPage(app, 'torneo.html');
    await app.waitFor(async () => (await app.driver.executeScript('return document.querySelectorAll("#v15-athlete-list [data-athlete-id]").length')) === 4, 8000, 'los atletas');
    await app.driver.executeScript('document.getElementById("btn-buscar-llave").click()');
    await app.waitFor(async () => (await app.driver.executeScript('return document.querySelectorAll("#finder-lista .finder-open").length')) === 1, 5000, 'el buscador de llaves');
    await app.driver.executeScript('document.querySelector("#finder-lista .finder-open").click()');
    await app.waitFor(async () => (await app.driver.executeScript('return [...document.querySelectorAll(".btn-lanzar-match")].filter(b => b.textContent === "FIGHT MATCH").length')) === 2, 10000, 'dos combates listos');
    await app.driver.executeScript('document.querySelector(".nodo-match[data-match-id=match_1] .btn-lanzar-match").click()');
    await waitForPage(app, 'setup.html');
    await shown(app);
    await sleep(400);
    await clickCss(app, '[data-action=iniciar]');
    await combatReady(app, 'Lucía Gómez');

    step('deshacer un punto con el reloj parado');
    // No judge has an input here: the supervisor may pause the first start; the operator starts again.
    await press(app, Key.ENTER);
    await sleep(1000);
    if (!(await state(app)).running) await press(app, Key.ENTER);
    await app.waitFor(async () => (await state(app)).running, 3000, 'el reloj en marcha');
    await press(app, Key.SPACE);
    await app.waitFor(async () => !(await state(app)).running, 5000, 'el reloj parado');
    await press(app, 'w');
    await app.waitFor(async () => (await state(app)).rojo.score === 2 && (await text(app, '#pts-rojo')) === '2', 5000, 'el +2');
    await clickCss(app, '#kavel-v14-undo');
    await app.waitFor(async () => (await state(app)).rojo.score === 0, 5000, 'el motor en 0');
    assert.equal(await text(app, '#pts-rojo'), '0');
    assert.equal((await state(app)).rojo.breakdown.peto, 0);

    step('round 1 a Hong, descanso y round 2');
    for (let i = 0; i < 3; i++) await press(app, 't');
    await runOut(app);
    await app.waitFor(async () => (await state(app)).phase === 'descanso', 8000, 'el round 1 decidido');
    await app.waitFor(async () => (await text(app, '#modal-r-titulo')) === 'ROUND 1 TERMINADO', 5000, 'el diálogo del round');
    await screenshot(app, path.join(SHOTS, 'resultado-round.png'));
    await clickCss(app, '#btn-modal-accion');
    await clickCss(app, '#btn-finalizar-descanso');
    await app.waitFor(async () => (await state(app)).currentRound === 2, 5000, 'el round 2');
    await press(app, '2');
    await app.waitFor(async () => (await state(app)).azul.score === 2, 5000, 'el +2 de Chong');

    step('recarga en el round 2');
    const before = await state(app);
    await app.driver.navigate().refresh();
    await waitForPage(app, 'combate.html');
    await app.waitFor(async () => (await app.driver.executeScript('return document.getElementById("kavel-recovery-dialog").classList.contains("activo")')), 10000, 'el diálogo de recuperación');
    await shown(app);
    await clickCss(app, '#kavel-recovery-continue');
    await app.waitFor(async () => (await text(app, '#round-actual')) === '2' && (await text(app, '#pts-azul')) === '2', 5000, 'el round 2 en la página');
    const after = await state(app);
    assert.equal(after.matchId, before.matchId);
    assert.equal(after.azul.score, 2);
    assert.equal(after.rojo.roundsWon, 1);

    step('un juez faltante con el reloj en marcha');
    // The strip's judge report without the backend's effective count: no judge available.
    await app.driver.executeScript('const V = window.KavelV15; V.__status = V.systemStatus; V.systemStatus = () => ({ judges: [false, false], effectiveJudges: null });');
    await press(app, Key.ENTER);
    await app.waitFor(async () => (await text(app, '#kavel-v14-alert')) === '0 JUECES · RELOJ PAUSADO · TECLADO / MOUSE DISPONIBLE', 5000, 'la alerta');
    await app.waitFor(async () => !(await state(app)).running, 3000, 'el reloj pausado');
    await screenshot(app, path.join(SHOTS, 'juez-faltante.png'));
    await app.driver.executeScript('const V = window.KavelV15; V.systemStatus = V.__status; delete V.__status;');

    step('Hong gana por puntos');
    for (let i = 0; i < 3; i++) await press(app, 't');
    await runOut(app);
    await app.waitFor(async () => (await state(app)).winner === 'rojo', 8000, 'el ganador');
    await app.waitFor(async () => (await text(app, '.kavel-pf-next')) === '▶ SIGUIENTE PELEA · ANA RUIZ VS SOFÍA PAZ', 5000, 'la siguiente pelea ofrecida');
    assert.equal(await text(app, '#modal-r-titulo'), 'COMBATE FINALIZADO');
    assert.match(await text(app, '#modal-r-ganador'), /^GANADOR TOTAL: Lucía Gómez \(ROJO\) · ROUNDS 2 - 0$/);
    await screenshot(app, path.join(SHOTS, 'resultado-final.png'));
    const progress = await app.driver.executeScript('return JSON.parse(localStorage.getItem("kavel_progreso_llaves"))');
    assert.equal(Object.values(progress)[0].match_1, 'atl_1');
    await clickCss(app, '.kavel-pf-stats');
    await app.waitFor(async () => (await app.driver.executeScript('return document.querySelectorAll(".kavel-rs-tab").length')) === 2, 3000, 'dos rounds');
    assert.equal(await text(app, '.kavel-rs-middle strong'), 'HONG');
    await screenshot(app, path.join(SHOTS, 'estadisticas.png'));
    await clickCss(app, '.kavel-rs-done');

    step('la auditoría del combate archivado');
    const rows = (await app.invoke('kavel_history_list', {})).value;
    assert.equal(rows.length, 1);
    const audit = rows[0].audit;
    const scores = audit.filter((e) => e.kind === 'score_changed').map((e) => e.detail);
    console.log('# auditoría de puntos:', JSON.stringify(scores.slice(0, 2)));
    assert.ok(scores.length >= 8, 'the +2, its undo and the rest are audited changes');
    assert.ok(audit.some((e) => e.kind === 'safety_pause' && e.detail === '0 JUECES · RELOJ PAUSADO · TECLADO / MOUSE DISPONIBLE'), 'the monitor pause is a safety pause');

    step('siguiente pelea');
    await clickCss(app, '.kavel-pf-next');
    await combatReady(app, 'Ana Ruiz');
    assert.equal(await app.driver.executeScript('return document.getElementById("nombre-display-azul").getAttribute("data-nombre")'), 'Sofía Paz');
    const second = await state(app);
    assert.equal(second.sourceContext.matchId, 'match_2');
    assert.match(second.sourceContext.categoria, / - SEMIFINAL 2$/);
    assert.equal(second.winner, null);

    step('decreto RSC');
    await clickCss(app, '#btn-decretar-fin');
    await app.waitFor(async () => (await text(app, '#modal-r-titulo')) === 'RESOLUCIÓN DE MESA WT EXCEPCIONAL', 3000, 'el panel de decreto');
    await screenshot(app, path.join(SHOTS, 'decreto.png'));
    await clickLabel(app, '.btn-decreto-azul', '🔵 CHONG POR RSC');
    await app.waitFor(async () => (await state(app)).winner === 'azul', 5000, 'el ganador por RSC');
    await app.waitFor(async () => (await text(app, '#modal-r-criterio')) === 'Criterio: Ganador por detención referí (RSC)', 5000, 'el criterio');
    await app.waitFor(async () => (await text(app, '.kavel-pf-next')) === '▶ SIGUIENTE PELEA · LUCÍA GÓMEZ VS SOFÍA PAZ', 5000, 'la final ofrecida');

    step('revancha');
    await clickCss(app, '.kavel-pf-rematch');
    await waitForPage(app, 'combate.html');
    await app.waitFor(async () => { const s = await state(app); return s.sourceContext && s.sourceContext.isRematch === true && !s.winner; }, 10000, 'la revancha');
    const rematch = await state(app);
    assert.equal(rematch.rojo.name, 'Ana Ruiz');
    assert.equal(rematch.rojo.score + rematch.azul.score, 0);
    await app.waitFor(async () => (await text(app, '#estado-combate')) === 'ROUND 1 · EN PAUSA', 5000, 'la revancha preparada');
    const kept = await app.driver.executeScript('return JSON.parse(localStorage.getItem("kavel_progreso_llaves"))');
    assert.equal(Object.values(kept)[0].match_2, 'atl_4', 'the rematch leaves the bracket as decided');
  } catch (e) {
    try { await screenshot(app, path.join(SHOTS, 'fallo.png')); } catch { /* no page */ }
    throw e;
  } finally {
    await stopApp(app);
  }
});

// The public clock's text inside its box, and the box inside the centre column.
const clockFits = (app) => app.driver.executeScript(`
  const n = document.getElementById('pub-cronometro'), rg = document.createRange();
  rg.selectNodeContents(n);
  const t = rg.getBoundingClientRect(), b = n.getBoundingClientRect(), c = n.parentNode.getBoundingClientRect();
  return { text: Math.round(t.width), box: Math.round(b.width), fits: t.left >= b.left - 0.5 && t.right <= b.right + 0.5 && b.left >= c.left - 0.5 && b.right <= c.right + 0.5 };`);
const tvResult = (app) => app.driver.executeScript(`
  const m = document.getElementById('pub-modal-round');
  return m && !m.classList.contains('pub-hidden') ? document.getElementById('pub-modal-r-ganador').textContent : null;`);
const resultWithBar = (app) => app.driver.executeScript(`
  const m = document.getElementById('modal-round'), bar = document.getElementById('kavel-postfight-actions');
  return m.classList.contains('activo') && !!bar && bar.getBoundingClientRect().height > 0 && !document.getElementById('kavel-round-stats');`);

test('los últimos segundos y el final: el gam-jeom elegido tras el 0:00 decide su round, la TV guarda al ganador, Escape cierra solo la capa de arriba', { timeout: 300000 }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const app = await startApp({ profile: makeProfile() });
  try {
    await toSetup(app);
    await startFromSetup(app);
    await waitPaused(app);
    const { main, tv } = await openPublicWindow(app);
    await app.driver.switchTo().window(tv);
    await waitForPage(app, 'vista-publico.html');
    step('el reloj de la TV entra en su caja en cada tamaño de ventana');
    for (const [width, height] of [[1920, 1080], [1600, 900], [1280, 720], [1100, 700]]) {
      await app.driver.manage().window().setRect({ width, height });
      await app.waitFor(async () => (await app.driver.executeScript('return innerWidth <= arguments[0] && innerWidth > arguments[0] - 40', width)), 5000, `la TV de ${width}×${height}`);
      await sleep(250);
      const fit = await clockFits(app);
      assert.ok(fit.fits, `${width}×${height}: ${fit.text} px de texto en ${fit.box}`);
    }
    await app.driver.switchTo().window(main);

    step('HONG 2 - 0; A a los 9 s: la pregunta abierta, Espacio no hace falta; se elige 3 s después del 0:00');
    await startClock(app);
    await press(app, 'w');
    await app.waitFor(async () => (await state(app)).rojo.score === 2, 5000, 'HONG 2');
    await pauseClock(app);
    let s = await state(app);
    assert.ok((await app.invoke('kavel_adjust_time', { deltaMs: -(s.remainingMs - 9800) })).ok);
    await startClock(app);
    await app.waitFor(async () => (await state(app)).remainingMs <= 9000, 5000, 'los 9 s');
    await press(app, 'a');
    await app.waitFor(async () => (await app.driver.findElements(By.css('#kavel-gj-dialog'))).length === 1, 3000, 'la pregunta del gam-jeom');
    await sleep((await state(app)).remainingMs + 3000);
    s = await state(app);
    assert.deepEqual([s.phase, s.remainingMs, s.running, s.rojo.roundsWon, s.azul.roundsWon, s.pendingSuperiority], ['pelea', 0, false, 0, 0, false], 'the round waits for the choice');
    await screenshot(app, path.join(SHOTS, 'gamjeom-tras-el-cero.png'));
    await clickCss(app, '#kavel-gj-dialog [data-value=passive_last_10]');
    await app.waitFor(async () => (await state(app)).phase === 'descanso', 8000, 'el round 1 decidido');
    s = await state(app);
    assert.deepEqual(s.rojo.gamjeomHistory.map((g) => [g.round, g.reason, g.pointsAwarded]), [[1, 'passive_last_10', 2]]);
    assert.equal(s.azul.score, 2);
    const log = await events(app);
    const list = typeof log === 'string' ? JSON.parse(log) : log;
    const awarded = (Array.isArray(list) ? list : list.events).filter((e) => e.kind === 'round_awarded').map((e) => e.detail);
    assert.deepEqual(awarded, ['Round para Rojo: SUP – Mayor puntuación de tronco'], 'decided 2 - 2 on superiority, not 2 - 0 on points');

    step('round 2: L a los 9 s y Espacio bajo la pregunta detiene el reloj; la elección cuenta');
    await press(app, 'f');
    await app.waitFor(async () => (await state(app)).currentRound === 2, 5000, 'el round 2');
    s = await state(app);
    assert.ok((await app.invoke('kavel_adjust_time', { deltaMs: -(s.remainingMs - 9800) })).ok);
    await startClock(app);
    await app.waitFor(async () => (await state(app)).remainingMs <= 9000, 5000, 'los 9 s');
    await press(app, 'l');
    await app.waitFor(async () => (await app.driver.findElements(By.css('#kavel-gj-dialog'))).length === 1, 3000, 'la pregunta del gam-jeom');
    await press(app, Key.SPACE);
    await app.waitFor(async () => !(await state(app)).running, 3000, 'el reloj detenido bajo la pregunta');
    const held = (await state(app)).remainingMs;
    assert.ok(held > 0);
    await clickCss(app, '#kavel-gj-dialog [data-value=normal]');
    await app.waitFor(async () => (await state(app)).azul.gamjeoms === 1, 5000, 'el gam-jeom de CHONG');
    s = await state(app);
    assert.deepEqual([s.phase, s.running, s.remainingMs, s.rojo.score], ['pelea', false, held, 1]);

    step('KO: la TV guarda al ganador 20 s después; estadísticas → Escape deja el resultado y su barra');
    await clickCss(app, '#btn-decretar-fin');
    await clickLabel(app, '.btn-decreto-rojo', '🔴 HONG POR KO');
    await app.waitFor(async () => (await state(app)).winner === 'rojo', 5000, 'el ganador por KO');
    const ko = Date.now();
    await app.waitFor(() => resultWithBar(app), 5000, 'el resultado final con su barra');
    await clickCss(app, '.kavel-pf-stats');
    await app.waitFor(async () => (await app.driver.findElements(By.css('#kavel-round-stats'))).length === 1, 3000, 'las estadísticas');
    await press(app, Key.ESCAPE);
    await app.waitFor(() => resultWithBar(app), 3000, 'el resultado final bajo las estadísticas');
    await app.driver.switchTo().window(tv);
    await app.waitFor(async () => /Lucía Gómez/.test((await tvResult(app)) || ''), 5000, 'el ganador en la TV');
    await sleep(Math.max(0, ko + 20000 - Date.now()));
    assert.match((await tvResult(app)) || '', /Lucía Gómez/, 'the winner stays on the public window');
    await screenshot(app, path.join(SHOTS, 'tv-ganador-20s.png'));
    await app.driver.switchTo().window(main);

    step('Escape sobre el resultado lo quita; VER RESULTADO FINAL lo trae con su barra; la revancha limpia la TV');
    await press(app, Key.ESCAPE);
    await app.waitFor(async () => (await text(app, '#kavel-pf-volver-resultado')) === '🏆 VER RESULTADO FINAL' &&
      !(await app.driver.executeScript('return document.getElementById("modal-round").classList.contains("activo")')), 3000, 'el botón para volver al resultado');
    await clickCss(app, '#kavel-pf-volver-resultado');
    await app.waitFor(() => resultWithBar(app), 3000, 'el resultado final de vuelta');
    await clickCss(app, '.kavel-pf-rematch');
    await waitForPage(app, 'combate.html');
    await app.waitFor(async () => { const x = await state(app); return x.sourceContext && x.sourceContext.isRematch === true && !x.winner; }, 10000, 'la revancha');
    await app.driver.switchTo().window(tv);
    await app.waitFor(async () => (await tvResult(app)) === null, 8000, 'la TV sin el ganador al empezar la revancha');
  } catch (e) {
    try { await screenshot(app, path.join(SHOTS, 'fallo-final.png')); } catch { /* no page */ }
    throw e;
  } finally {
    await stopApp(app);
  }
});
