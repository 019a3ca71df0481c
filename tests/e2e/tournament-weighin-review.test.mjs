// A phone weigh-in the console acknowledged, taken to the registration form with REVISAR /
// EDITAR: a reload of the tournament page and a switch to another tournament and back before
// INSCRIBIR lose nothing; INSCRIBIR stores the athlete once and only then the entry leaves the
// queue. Runs in a private network namespace (the LAN port is fixed).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { scaled } from '../support/deadline.mjs';
import { startApp, waitForPage } from './lib/harness.mjs';
import { clickCss, openTournaments, newTournament, visible } from './lib/tournament_flow.mjs';
import { stopApp } from './lib/combat_flow.mjs';
import { connect, lanServerInfo, type } from './lib/lan_client.mjs';

const QUEUE = 'kavel_v15_mobile_weighin_queue';
const ID = 'mw-review-1';
const RECORD = { comandoAccion: 'PESAJE_MOBILE', schemaVersion: 2, operation: 'REGISTRATION_OR_WEIGHIN', requestId: ID,
  nombre: 'Eva Revisada', club: 'Halcones', cinturon: 'Negro (Danes)', sexo: 'F', fechaNacimiento: '2000-04-02', anoEvento: 2026,
  pesoOficialKg: null, alturaCm: null, perfilCategoria: 'WT_SENIOR_8', peso: 'SENIOR F -46 Kg', categoriaLabel: 'SENIOR F -46 Kg',
  pesajeEstado: 'PENDIENTE_PESAJE', compensacion100g: false, createdAt: new Date().toISOString() };

test('un pesaje del celular en revisión sigue en la cola tras recargar y cambiar de torneo; INSCRIBIR lo guarda una vez', { timeout: scaled(180000) }, async () => {
  const app = await startApp();
  let phone = null;
  try {
    const info = await lanServerInfo(app);
    await openTournaments(app);
    await newTournament(app, 'Copa Revisión');
    const home = await app.driver.executeScript('return KavelTournamentStore.getActiveId()');
    phone = await connect(`ws://127.0.0.1:${info.port}/ws?k=${new URL(info.weighInUrl).hash.slice(3)}`);
    phone.send(RECORD);
    await phone.take((m) => type('PESAJE_RECIBIDO')(m) && m.requestId === ID);

    const card = `#kavel-v15-weigh-queue [data-request-id="${ID}"]`;
    const cardShown = (what) => app.waitFor(async () => (await app.driver.executeScript('return !!document.querySelector(arguments[0])', card)), 10000, what);
    const review = () => app.driver.executeScript(`const b = [...document.querySelectorAll(arguments[0] + ' button')].find((x) => x.textContent === 'REVISAR / EDITAR');
      b.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));`, card);
    const state = () => app.driver.executeScript(`return { queued: JSON.parse(localStorage.getItem(arguments[0]) || '[]').map((e) => e.requestId),
      form: document.getElementById('torn-nombre').value, marked: !!document.querySelector(arguments[1] + '.is-reviewing'),
      roll: (window.DB_ATLETAS || []).filter((a) => a.nombre === 'EVA REVISADA').length }`, QUEUE, card);

    await cardShown('la tarjeta del pesaje recibido');
    await review();
    assert.deepEqual(await state(), { queued: [ID], form: 'Eva Revisada', marked: true, roll: 0 });

    await app.driver.navigate().refresh();
    await waitForPage(app, 'torneo.html');
    await visible(app);
    await cardShown('la tarjeta tras recargar');
    assert.deepEqual(await state(), { queued: [ID], form: '', marked: false, roll: 0 }, 'after a reload');

    await review();
    await newTournament(app, 'Otra Copa');
    await app.waitFor(async () => (await app.driver.executeScript('return KavelTournamentStore.getActiveId()')) !== home, 10000, 'el otro torneo');
    assert.equal((await state()).form, '', 'the form left with the tournament');
    assert.equal(await app.driver.executeAsyncScript('const done = arguments[arguments.length - 1]; kavelTournamentSwitch(arguments[0]).then(done);', home), true);
    await cardShown('la tarjeta tras volver al torneo');
    assert.deepEqual(await state(), { queued: [ID], form: '', marked: false, roll: 0 }, 'after a switch and back');

    await review();
    await clickCss(app, '#btn-guardar-atleta');
    await app.waitFor(async () => (await state()).roll === 1, 10000, 'el competidor inscripto');
    await app.waitFor(async () => (await state()).queued.length === 0, 10000, 'la cola sin el pesaje');
    await app.driver.navigate().refresh();
    await waitForPage(app, 'torneo.html');
    await visible(app);
    assert.deepEqual(await state(), { queued: [], form: '', marked: false, roll: 1 }, 'stored once, and only then gone from the queue');
  } finally {
    if (phone && phone.close) phone.close();
    await stopApp(app);
  }
});
