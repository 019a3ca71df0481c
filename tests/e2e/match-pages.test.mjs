// A whole match as an operator runs it: setup, combat screen, result, history,
// export and import into a fresh profile.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import webdriver from 'selenium-webdriver';
import { startApp, makeProfile, waitForPage, waitForBootRoute, screenshot, sleep, By } from './lib/harness.mjs';
import { stopApp } from './lib/combat_flow.mjs';

const { Key } = webdriver;

const SHOTS = process.env.KAVEL_E2E_SHOTS || path.join(os.tmpdir(), 'kavel-match-pages-shots');

async function text(app, css) {
  return (await app.driver.executeScript('const n = document.querySelector(arguments[0]); return n ? n.textContent.trim() : null;', css));
}
async function clickCss(app, css) {
  await app.driver.executeScript('document.querySelector(arguments[0]).dispatchEvent(new MouseEvent("click", {bubbles: true, cancelable: true}))', css);
}
async function clickText(app, css, label) {
  const ok = await app.driver.executeScript(`
    const b = [...document.querySelectorAll(arguments[0])].find(n => n.textContent.trim() === arguments[1]);
    if (!b) return false;
    b.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}));
    return true;`, css, label);
  assert.ok(ok, `no hay botón ${label}`);
}
const NAMED_KEYS = { Enter: Key.ENTER, Space: Key.SPACE, ArrowDown: Key.ARROW_DOWN, ArrowUp: Key.ARROW_UP };
// A key pressed and released as a person does it (WebDriver keyboard input), Shift held when asked.
async function press(app, keyName, shift = false) {
  const k = NAMED_KEYS[keyName] || keyName;
  let a = app.driver.actions();
  if (shift) a = a.keyDown(Key.SHIFT);
  a = a.keyDown(k).keyUp(k);
  if (shift) a = a.keyUp(Key.SHIFT);
  await a.perform();
  await sleep(120);
}
const step = (what) => console.log(`# paso: ${what}`);
async function backendState(app) {
  const r = await app.invoke('kavel_get_state', {});
  assert.ok(r.ok, r.error);
  return typeof r.value === 'string' ? JSON.parse(r.value) : r.value;
}
async function toLobby(app) {
  const route = await waitForBootRoute(app);
  if (route.startsWith('legal.html')) {
    assert.equal((await app.invoke('kavel_accept_legal', {})).ok, true);
  }
  await app.driver.get('kavel://localhost/index.html');
  await waitForPage(app, 'index.html');
}
async function waitScore(app, side, value) {
  await app.waitFor(async () => (await text(app, `#pts-${side}`)) === String(value), 5000, `puntos ${side} = ${value}`);
}

test('un combate completo: setup, combate, resultado, historial, exportar e importar', { timeout: scaled(300000) }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const profile = makeProfile();
  let app = await startApp({ profile });
  let exported;
  try {
    await toLobby(app);
    await clickCss(app, '#btn-crear-combate');
    await waitForPage(app, 'setup.html');
    await app.waitFor(async () => (await app.driver.executeScript('return document.documentElement.style.visibility')) !== 'hidden', 8000, 'el setup visible');
    await sleep(400);
    await app.driver.executeScript(`
      const set = (id, v) => { const n = document.getElementById(id); n.value = v; n.dispatchEvent(new Event('input', {bubbles: true})); n.dispatchEvent(new Event('change', {bubbles: true})); };
      set('cfg-nombre-rojo', 'Lucía Gómez'); set('cfg-subtexto-rojo', 'Club Halcones');
      set('cfg-nombre-azul', 'Eva Sol'); set('cfg-subtexto-azul', 'Tigres Dojo');
      set('lbl-min', '00'); set('lbl-seg', '45');
      const pg = document.getElementById('cfg-pg-act'); pg.checked = true; pg.dispatchEvent(new Event('change', {bubbles: true}));`);
    await clickText(app, '#grupo-jueces button', '2 JUECES');
    // 15:00 is beyond the engine's range: the field shows what will run.
    await app.driver.executeScript(`const n = document.getElementById('lbl-desc-min'); n.value = '15'; n.dispatchEvent(new Event('change'));`);
    assert.equal(await app.driver.executeScript('return document.getElementById("lbl-desc-min").value'), '05');
    await app.driver.executeScript(`const n = document.getElementById('lbl-desc-min'); n.value = '00'; n.dispatchEvent(new Event('change'));
      const s = document.getElementById('lbl-desc-seg'); s.value = '20'; s.dispatchEvent(new Event('change'));`);
    await sleep(200);
    // The country picker at the smallest window: favourites' names whole; "corea" finds the favourite first.
    const rect = await app.driver.manage().window().getRect();
    await app.driver.manage().window().setRect({ width: 1100, height: 700 });
    await app.waitFor(() => app.driver.executeScript('return innerWidth <= 1100'), 5000, 'la ventana de 1100 × 700');
    await clickCss(app, '#grupo-pais-rojo .kcs-button');
    await app.waitFor(async () => (await app.driver.findElements(By.css('.kcs-fav-grid .kcs-item'))).length === 12, 5000, 'el selector de país');
    assert.deepEqual(await app.driver.executeScript(`return [...document.querySelectorAll('.kcs-fav-grid .kcs-item-name')]
      .filter((n) => n.scrollWidth > n.clientWidth + 1 || n.scrollHeight > n.clientHeight + 1).map((n) => n.textContent)`), [], 'no favourite cut');
    await (await app.driver.findElement(By.css('.kcs-search'))).sendKeys('corea');
    await app.waitFor(async () => (await text(app, '.kcs-list .kcs-item .kcs-item-name')) === 'Corea del Sur', 3000, 'Corea del Sur primero');
    await screenshot(app, path.join(SHOTS, 'paises.png'));
    await clickCss(app, '.kcs-close');
    await app.driver.manage().window().setRect({ width: rect.width, height: rect.height });
    await sleep(300);
    await screenshot(app, path.join(SHOTS, 'setup.png'));
    await clickCss(app, '[data-action=iniciar]');
    await waitForPage(app, 'combate.html');
    await app.waitFor(async () => (await text(app, '#estado-combate')) === 'ROUND 1 · EN PAUSA' && (await text(app, '#cronometro')) === '00:45', 10000, 'el combate preparado');
    let s = await backendState(app);
    assert.equal(s.rojo.name, 'Lucía Gómez');
    assert.equal(s.rules.roundDurationMs, 45000);
    assert.equal(s.rules.restDurationMs, 20000);
    assert.equal(s.rules.coincidencesRequired, 2);
    assert.equal(s.rules.pointGapEnabled, true);
    const matchId = s.matchId;

    // Start with Enter, then watch the displayed clock for 30 s while the match goes on.
    await app.driver.executeScript(`
      window.__clockChanges = [];
      const read = () => document.getElementById('cronometro').textContent + document.getElementById('cronometro-decimas').textContent;
      let lastText = read();
      const obs = new MutationObserver(() => { const t = read(); if (t !== lastText) { lastText = t; window.__clockChanges.push(performance.now()); } });
      obs.observe(document.querySelector('.reloj'), {subtree: true, characterData: true, childList: true});`);
    await press(app, 'Enter');
    // No judge has an input here: the judge supervisor pauses the fight for the operator,
    // who starts it again and keeps control.
    await app.waitFor(async () => {
      const st = await backendState(app);
      return !st.running && /sin conexión/.test(st.safetyPauseReason || '');
    }, 5000, 'la pausa por falta de jueces');
    await press(app, 'Enter');
    await app.waitFor(async () => (await backendState(app)).running, 3000, 'el reloj en marcha');
    // The gaps count from here: the safety pause before is the clock stopped, not a late frame.
    await app.driver.executeScript('window.__clockChanges = []');
    const t0 = Date.now();

    // Both judges press the same technique: one point for red.
    assert.equal((await app.invoke('kavel_judge_vote', { judge: 0, side: 'rojo', points: 2, action: 'peto' })).ok, true);
    assert.equal((await app.invoke('kavel_judge_vote', { judge: 1, side: 'rojo', points: 2, action: 'peto' })).ok, true);
    await waitScore(app, 'rojo', 2);
    // Operator buttons and shortcuts.
    await clickCss(app, '.lado-rojo .fila-sumar [data-hotkey=E]');
    await waitScore(app, 'rojo', 5);
    await press(app, 'w');
    await waitScore(app, 'rojo', 7);
    await press(app, '1');
    await waitScore(app, 'azul', 1);
    await press(app, 'w', true);
    await waitScore(app, 'rojo', 5);
    // A gam-jeom for blue gives red a point.
    await clickText(app, '.lado-azul .btn-gj', '+ GAM-JEOM');
    await app.waitFor(async () => (await text(app, '#flt-azul')) === '1', 5000, 'gam-jeom azul');
    await waitScore(app, 'rojo', 6);
    const remaining = Number(process.env.KAVEL_E2E_CLOCK_MS || 30000) - (Date.now() - t0);
    if (remaining > 0) await sleep(remaining);
    const changes = await app.driver.executeScript('return window.__clockChanges');
    let maxGap = 0;
    for (let i = 1; i < changes.length; i++) maxGap = Math.max(maxGap, changes[i] - changes[i - 1]);
    console.log(`# clock: ${changes.length} changes in 30 s, largest gap ${Math.round(maxGap)} ms`);
    fs.writeFileSync(path.join(SHOTS, 'clock-gap.txt'), `${changes.length} ${Math.round(maxGap)}\n`);
    if (!process.env.KAVEL_E2E_CLOCK_MS) assert.ok(changes.length > 250, `too few clock changes: ${changes.length}`);
    await screenshot(app, path.join(SHOTS, 'combate-mid-round.png'));

    // Medical time with K, back with K.
    step('tiempo médico');
    await press(app, 'k');
    await app.waitFor(async () => (await backendState(app)).phase === 'kyeshi', 3000, 'tiempo médico');
    assert.equal(await text(app, '#btn-medico-toggle'), '■ TIEMPO MÉDICO ACTIVO · K');
    await press(app, 'k');
    await app.waitFor(async () => (await backendState(app)).phase === 'pelea', 3000, 'fin del tiempo médico');

    // Reload in the middle of the round: the same match comes back.
    step('recarga');
    s = await backendState(app);
    if (s.running) await press(app, 'Space');
    await app.driver.navigate().refresh();
    await waitForPage(app, 'combate.html');
    await app.waitFor(async () => (await app.driver.executeScript('return document.getElementById("kavel-recovery-dialog").classList.contains("activo")')), 8000, 'la pregunta de recuperación');
    await clickCss(app, '#kavel-recovery-continue');
    await waitScore(app, 'rojo', 6);
    s = await backendState(app);
    assert.equal(s.matchId, matchId);
    assert.equal(await text(app, '#flt-azul'), '1');

    // Round 1 ends by point gap.
    step('fin del round 1');
    await press(app, 'Space');
    for (let i = 0; i < 2; i++) await press(app, 't');
    await app.waitFor(async () => (await text(app, '#modal-r-titulo')) === 'ROUND 1 TERMINADO' &&
      (await app.driver.executeScript('return document.getElementById("modal-round").classList.contains("activo")')), 8000, 'fin del round 1');
    assert.match(await text(app, '#modal-r-ganador'), /^GANADOR ROUND: Lucía Gómez \(ROJO\)$/);
    assert.equal(await text(app, '#modal-r-criterio'), 'Criterio: PTG – 15 puntos de diferencia en el round', 'what decided the round');
    // F ends the rest with the result dialog open.
    step('fin del descanso');
    await press(app, 'f');
    await app.waitFor(async () => { const st = await backendState(app); return st.phase === 'pelea' && st.currentRound === 2; }, 5000, 'round 2');

    // Round 2: red scores, the clock runs out, red wins the match.
    step('round 2');
    await press(app, 'Space');
    step('round 2 en marcha');
    await press(app, 'q');
    await waitScore(app, 'rojo', 1);
    step('round 2 punto');
    // The clock is corrected while paused (Space), then runs out.
    await press(app, 'Space');
    for (let i = 0; i < 3; i++) await press(app, 'ArrowDown', true);
    await app.waitFor(async () => (await backendState(app)).remainingMs <= 16000, 3000, 'el reloj corregido');
    await press(app, 'Space');
    step('round 2 reloj ajustado');
    await app.waitFor(async () => (await text(app, '#modal-r-titulo')) === 'COMBATE FINALIZADO', 30000, 'el resultado final');
    assert.equal(await text(app, '#modal-r-ganador'), 'GANADOR TOTAL: Lucía Gómez (ROJO) · ROUNDS 2 - 0');
    assert.equal(await text(app, '#modal-r-criterio'), 'Criterio: PTF – Puntuación del round');
    await app.waitFor(async () => (await text(app, '#kavel-postfight-actions')) !== null, 3000, 'acciones post-combate');
    await screenshot(app, path.join(SHOTS, 'resultado.png'));
    s = await backendState(app);
    assert.equal(s.winner, 'rojo');

    // History: the match with its audit log, detail, export.
    step('historial');
    await app.driver.get('kavel://localhost/historial.html');
    await waitForPage(app, 'historial.html');
    await app.waitFor(async () => (await app.driver.executeScript('return document.querySelectorAll(".hist-card").length')) === 1, 8000, 'la tarjeta del historial');
    assert.match(await text(app, '.hist-card'), /Lucía Gómez/);
    assert.equal(await text(app, '.hist-badge'), 'HONG GANADOR');
    assert.equal(await text(app, '.hist-marcador'), '2 — 0', 'the rounds won');
    const list = (await app.invoke('kavel_history_list', {})).value;
    assert.equal(list[0].matchId, matchId);
    assert.ok(list[0].audit.length > 5, 'the audit log is archived');
    assert.ok(list[0].audit.some((e) => JSON.stringify(e).includes('judge_vote')));
    await clickCss(app, '.hist-card');
    assert.match(await text(app, '#hist-detalle-cuerpo'), /ID: /);
    await clickCss(app, '#hist-detalle-cerrar');
    await clickCss(app, '#hist-exportar');
    await app.waitFor(() => fs.readdirSync(profile.downloads).some((f) => /^kavel-historial-\d+\.json$/.test(f)), 5000, 'el archivo exportado');
    const file = fs.readdirSync(profile.downloads).find((f) => /^kavel-historial-\d+\.json$/.test(f));
    exported = path.join(profile.downloads, file);
    const data = JSON.parse(fs.readFileSync(exported, 'utf8'));
    assert.equal(data.product, 'KAVEL DORUN');
    assert.equal(data.matches.length, 1);
  } catch (e) {
    console.log('# error: ' + String(e && e.stack || e).split('\n').slice(0, 4).join(' | '));
    try { await screenshot(app, path.join(SHOTS, 'fallo.png')); } catch { /* no page */ }
    throw e;
  } finally {
    await stopApp(app);
  }

  // A fresh profile imports the export through the page.
  step('importar');
  app = await startApp({ profile: makeProfile() });
  try {
    await toLobby(app);
    await app.driver.get('kavel://localhost/historial.html');
    await waitForPage(app, 'historial.html');
    await app.driver.executeScript('document.getElementById("hist-archivo").hidden = false;');
    await app.driver.findElement(By.id('hist-archivo')).sendKeys(exported);
    await app.waitFor(async () => (await app.driver.executeScript('return document.querySelectorAll(".hist-card").length')) === 1, 8000, 'la tarjeta importada');
    assert.match(await text(app, '.hist-card'), /Lucía Gómez/);
  } finally {
    await stopApp(app);
  }
});
