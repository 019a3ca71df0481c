// A crash in the middle of a round, as the operator meets it: the program is killed with
// the clock running, started again on the same profile, and the lobby leads back to the
// same match, which is then finished and archived with its whole audit chain.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import os from 'node:os';
import path from 'node:path';
import webdriver from 'selenium-webdriver';
import { startApp, makeProfile, waitForPage, waitForBootRoute, screenshot, sleep, By } from './lib/harness.mjs';
import { assertUnbrokenChain } from './lib/audit_chain.mjs';
import { startClockAsOperator, shown, clickLabel, stopApp } from './lib/combat_flow.mjs';

const { Key } = webdriver;
const SHOTS = process.env.KAVEL_E2E_SHOTS || path.join(os.tmpdir(), 'kavel-crash-recovery-shots');

async function state(app) {
  const r = await app.invoke('kavel_get_state', {});
  assert.ok(r.ok, r.error);
  return typeof r.value === 'string' ? JSON.parse(r.value) : r.value;
}
const text = (app, css) => app.driver.executeScript('const n = document.querySelector(arguments[0]); return n ? n.textContent.trim() : null;', css);

async function clickCss(app, css) {
  await (await app.driver.findElement(By.css(css))).click();
}
async function press(app, key) {
  await app.driver.actions().keyDown(key).keyUp(key).perform();
  await sleep(150);
}
async function dialogText(app) {
  return app.driver.executeScript('const n = document.querySelector("#kavel-dialog-root .kd-text"); return n ? n.textContent : null;');
}
// The operator's clock: whole seconds and tenths.
const clockText = (ms) => {
  const s = Math.floor(Math.max(0, ms) / 1000);
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}.${Math.floor((ms % 1000) / 100)}`;
};
test('tras un SIGKILL con el reloj en marcha el lobby vuelve al mismo combate, que termina archivado', { timeout: scaled(240000) }, async () => {
  const profile = makeProfile();
  let app = await startApp({ profile });
  let before;
  try {
    // Consent, lobby, quick match, setup: all through the pages.
    assert.equal(await waitForBootRoute(app), 'legal.html');
    for (const id of ['legal-accept-terms', 'legal-accept-privacy', 'legal-accept-support']) await clickCss(app, `#${id}`);
    await clickCss(app, '#legal-accept-btn');
    await waitForPage(app, 'index.html');
    await shown(app);
    assert.equal(await app.driver.executeScript('return document.getElementById("kavel-combate-pendiente").hidden'), true);
    // A fresh profile gets the welcome first.
    if ((await app.driver.findElements(By.css('#kavel-v15-welcome'))).length) await clickLabel(app, '#kavel-v15-welcome button', 'COMENZAR');
    await clickCss(app, '#btn-crear-combate');
    await waitForPage(app, 'setup.html');
    await shown(app);
    for (const [id, name] of [['cfg-nombre-rojo', 'Lucía Gómez'], ['cfg-nombre-azul', 'Eva Sol']]) {
      const field = await app.driver.findElement(By.id(id));
      await field.clear();
      await field.sendKeys(name);
    }
    await sleep(300);
    await clickCss(app, '[data-action=iniciar]');
    await waitForPage(app, 'combate.html');
    await app.waitFor(async () => (await text(app, '#estado-combate')) === 'ROUND 1 · EN PAUSA', 10000, 'el combate preparado');
    await shown(app);

    // 4–3 with a gam-jeom, the clock running.
    await startClockAsOperator(app);
    await press(app, 'r');
    await press(app, '2');
    await press(app, 'a');
    await app.waitFor(async () => {
      const s = await state(app);
      return s.running && s.rojo.score === 4 && s.azul.score === 3 && s.rojo.gamjeoms === 1;
    }, 5000, 'el marcador 4–3 con un gam-jeom');
    await sleep(1500);
    before = await state(app);
    assert.equal(before.running, true);
    process.kill(app.pid(), 'SIGKILL');
  } finally {
    await stopApp(app);
  }

  app = await startApp({ profile });
  try {
    assert.equal(await waitForBootRoute(app), 'index.html');
    assert.match(app.startupLog(), /Combate activo restaurado desde SQLite/);
    const restored = await state(app);
    assert.equal(restored.matchId, before.matchId);
    assert.equal(restored.running, false, 'the restored clock is stopped');
    assert.ok(restored.remainingMs < 120000 && Math.abs(restored.remainingMs - before.remainingMs) < 2000,
      `restored at ${restored.remainingMs} ms, ${before.remainingMs} ms before the kill`);

    // The lobby's card, drawn from the runtime's state.
    await shown(app);
    assert.equal(await app.driver.executeScript('return document.getElementById("kavel-combate-pendiente").hidden'), false);
    assert.deepEqual(await app.driver.executeScript(`return ['pendiente-nombre-rojo', 'pendiente-puntos-rojo', 'pendiente-round', 'pendiente-puntos-azul',
      'pendiente-nombre-azul'].map((id) => document.getElementById(id).textContent)`), ['Lucía Gómez', '4', 'ROUND 1', '3', 'Eva Sol']);
    await screenshot(app, path.join(SHOTS, 'lobby-continuar.png'));
    await clickCss(app, '#btn-continuar-combate');

    // The same match on the combat page, the clock stopped at the restored time.
    await waitForPage(app, 'combate.html');
    await app.waitFor(async () => (await text(app, '#pts-rojo')) === '4' && (await text(app, '#pts-azul')) === '3', 10000, 'el marcador restaurado');
    await shown(app);
    assert.equal(await text(app, '#flt-rojo'), '1');
    assert.equal((await text(app, '#cronometro')) + (await text(app, '#cronometro-decimas')), clockText(restored.remainingMs));
    assert.equal(await app.driver.executeScript('return document.getElementById("kavel-recovery-dialog").classList.contains("activo")'), false);
    let s = await state(app);
    assert.equal(s.matchId, before.matchId, 'nothing was reset');
    assert.equal(s.sequence, restored.sequence);
    assert.equal(s.remainingMs, restored.remainingMs);
    assert.equal(s.running, false);
    await screenshot(app, path.join(SHOTS, 'combate-restaurado.png'));

    // VOLVER AL SETUP mid-match asks; continuing keeps everything.
    await startClockAsOperator(app);
    await app.waitFor(async () => (await state(app)).running, 3000, 'el reloj en marcha');
    await clickLabel(app, '.btn-salida', '⚙️ VOLVER AL SETUP');
    await app.waitFor(async () => (await dialogText(app)) !== null, 3000, 'la pregunta al salir');
    assert.equal(await dialogText(app), 'Hay un combate activo. El estado quedará guardado para recuperarlo.');
    await clickLabel(app, '#kavel-dialog-root .kd-btn', 'CONTINUAR COMBATE');
    await sleep(500);
    assert.match(await app.driver.getCurrentUrl(), /\/combate\.html\?/);
    s = await state(app);
    assert.equal(s.running, true, 'continuing leaves the clock running');
    assert.deepEqual([s.matchId, s.rojo.score, s.azul.score, s.rojo.gamjeoms], [before.matchId, 4, 3, 1]);
    assert.ok(await app.driver.executeScript('return sessionStorage.getItem("kavel_active_match_rules") !== null'));

    // The match is decided and archived with one unbroken chain across the crash.
    await clickCss(app, '#btn-decretar-fin');
    await clickLabel(app, '#contenedor-voto-manual button', '🔴 HONG POR KO');
    await app.waitFor(async () => (await text(app, '#modal-r-titulo')) === 'COMBATE FINALIZADO', 5000, 'el resultado final');
    s = await state(app);
    assert.equal(s.winner, 'rojo');
    await app.driver.get('kavel://localhost/historial.html');
    await waitForPage(app, 'historial.html');
    await app.waitFor(async () => (await app.driver.executeScript('return document.querySelectorAll(".hist-card").length')) === 1, 8000, 'la tarjeta del historial');
    assert.match(await text(app, '.hist-card'), /Lucía Gómez/);
    const rows = (await app.invoke('kavel_history_list', {})).value;
    assert.equal(rows.length, 1);
    assert.equal(rows[0].matchId, before.matchId);
    const audit = rows[0].audit;
    assertUnbrokenChain(audit);
    assert.equal(audit.at(-1).sequence, s.sequence);
    assert.equal(rows[0].auditHead, audit.at(-1).eventHash);
    const kinds = audit.map((e) => e.kind);
    for (const k of ['competitors_configured', 'gamjeom_changed', 'match_finished']) assert.ok(kinds.includes(k), k);
  } catch (e) {
    try { await screenshot(app, path.join(SHOTS, 'fallo.png')); } catch { /* no page */ }
    throw e;
  } finally {
    await stopApp(app);
  }
});
