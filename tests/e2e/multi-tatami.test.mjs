// Multi-tatami end to end: the stand-in event service on 127.0.0.1 and two copies of the
// program side by side, a main PC and a tatami station, each on its own profile. The main PC
// creates the event and the station key, the station joins with the access text, the main PC
// assigns bracket fights, the station runs them on its combat page and sends the results,
// the main PC approves them into its bracket; once with the station's delivery cut by the
// service, once rejected, reopened on the station and sent again. Then a reload of the main PC that must re-apply no command, a reload of the station
// that reconnects by itself, and the secrets found nowhere but in each PC's store file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, waitForPage, screenshot } from './lib/harness.mjs';
import { startClockAsOperator, pressKey, stopApp } from './lib/combat_flow.mjs';
import { text, clickCss, count, visible, toLobby, openTournaments, newTournament, registerAthletes, weighAll, markAllPresent } from './lib/tournament_flow.mjs';
import { startMultiTatamiService } from '../multi_tatami_standin/standin.mjs';

const SHOTS = process.env.KAVEL_E2E_SHOTS || path.join(os.tmpdir(), 'kavel-multi-tatami-shots');
const ATHLETES = [['Lucía Gómez', 'Club Halcones'], ['Eva Sol', 'Tigres Dojo'], ['Ana Ruiz', 'Club Norte'], ['Sofía Paz', 'Dojo Sur']];
const STEP_MS = 90000;
const FIGHTS = {
  first: { matchId: 'match_1', winner: 'rojo' },
  second: { matchId: 'match_2', winner: 'azul' },
};

let service;
let main;
let station;
let code;
let stationId;
const failures = [];

const step = (what) => console.log(`# paso: ${what}`);
const setField = (app, css, value) => app.driver.executeScript(`const n = document.querySelector(arguments[0]); n.value = arguments[1];
  n.dispatchEvent(new Event('input', {bubbles: true})); n.dispatchEvent(new Event('change', {bubbles: true}));`, css, value);
const hidden = (app, css) => app.driver.executeScript('const n = document.querySelector(arguments[0]); return !n || n.hidden || n.offsetParent === null;', css);
const local = (app, key) => app.driver.executeScript('const v = localStorage.getItem(arguments[0]); return v === null ? null : JSON.parse(v);', key);
const requests = (endpoint) => service.state().requests.filter((r) => r.endpoint === endpoint);
const commandsOf = (actionId) => service.state().commands.filter((c) => c.source.actionId === actionId);
const assignmentOf = (matchId) => service.state().assignments.filter((a) => a.matchId === matchId);

// The variant's style sheet hides the feature; the test takes it away on each load.
async function reveal(app) {
  await app.driver.executeScript(`document.querySelectorAll('link[href*="ivro-founder-ui.css"]').forEach((l) => l.remove());`);
}
async function closeNotice(app) {
  await app.waitFor(async () => (await count(app, '#kavel-dialog-root .kd-ok')) === 1, 5000, 'el aviso');
  const said = await text(app, '#kavel-dialog-root .kd-text');
  await clickCss(app, '#kavel-dialog-root .kd-ok');
  await app.waitFor(async () => (await count(app, '#kavel-dialog-root .kd-ok')) === 0, 5000, 'el aviso cerrado');
  return said;
}
const nameIn = (app, matchId, side) => text(app, `.nodo-match[data-match-id=${matchId}] .b-${side} .nombre-llave`);
async function athleteIds(app) {
  return app.driver.executeScript('return Object.fromEntries(window.DB_ATLETAS.map((a) => [a.nombre, a.id]))');
}
const roll = (app) => app.driver.executeScript('return window.DB_ATLETAS.map((a) => [a.id, a.estadoEvento, a.pesoOficialKg, a.pesajeEstado])');

// Files of a profile that hold any of the secrets (as text or as UTF-16, the web view's storage).
function filesHolding(root, secrets) {
  const needles = secrets.flatMap((t) => [Buffer.from(t), Buffer.from(t, 'utf16le')]);
  const found = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile() && needles.some((n) => fs.readFileSync(p).includes(n))) found.push(path.relative(root, p));
    }
  };
  walk(root);
  return found;
}

before(async () => {
  service = await startMultiTatamiService();
  const args = [`--cloud-ca=${service.caFile}`];
  [main, station] = await Promise.all([startApp({ args }), startApp({ args })]);
});

after(async () => {
  for (const [app, name] of [[main, 'principal'], [station, 'estacion']]) {
    if (!app) continue;
    if (failures.length) { try { await screenshot(app, path.join(SHOTS, `fallo-${name}.png`)); } catch { /* no page */ } }
    await stopApp(app);
  }
  await service?.close();
});

// The steps share the two programs: after a failed one the rest are skipped, and both
// windows are kept as screenshots.
function flowTest(name, fn) {
  test(name, { timeout: STEP_MS + 5000 }, async (t) => {
    if (failures.length) return t.skip(`falló antes: ${failures[0]}`);
    let timer;
    const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`más de ${STEP_MS} ms`)), STEP_MS); });
    try { await Promise.race([fn(), late]); } catch (e) { failures.push(name); throw e; } finally { clearTimeout(timer); }
  });
}

flowTest('la PC principal crea el evento con la clave de creación y la estación se une con el texto de acceso', async () => {
  step('torneo con cuatro atletas pesados y presentes');
  await Promise.all([openTournaments(main), toLobby(station)]);
  await newTournament(main, 'Copa Multi Tatami');
  // The roll order whose seed places pair the first with the second and the third with the fourth.
  await registerAthletes(main, [0, 2, 3, 1].map((i) => ATHLETES[i]));
  await weighAll(main, ATHLETES.length);
  await markAllPresent(main, ATHLETES.length);
  await main.waitFor(async () => (await count(main, '.btn-asignar-tatami')) === 2, 5000, 'dos combates para asignar');

  step('evento en el servicio');
  // The variant's style sheet keeps the feature out of sight until the test takes it away.
  assert.deepEqual(await main.driver.executeScript(`return [...document.querySelectorAll('#kavel-cloud-card, .btn-asignar-tatami')]
    .map((n) => getComputedStyle(n).display)`), ['none', 'none', 'none']);
  await reveal(main);
  await main.waitFor(async () => !(await hidden(main, '#kavel-cloud-card')), 8000, 'la tarjeta sin la hoja de la variante');
  assert.equal(await text(main, '#kavel-cloud-card .kavel-cloud-status'), 'CLOUD NO VINCULADO · LAN DISPONIBLE');
  assert.equal(await text(main, '#kavel-cloud-card .kavel-cloud-title'), '🥋 MULTI-TATAMI 4');
  await setField(main, '#kavel-cloud-card .kavel-cloud-base', service.url);
  await setField(main, '#kavel-cloud-card .kavel-cloud-name', 'Copa Multi Tatami');
  await setField(main, '#kavel-cloud-card .kavel-cloud-key', service.creationKey);
  await clickCss(main, '#kavel-cloud-card .kavel-cloud-start');
  await main.waitFor(async () => !!(await text(main, '#kavel-cloud-card .kavel-cloud-code-value')), 10000, 'el código del evento');
  const [ev] = service.state().events;
  code = ev.code;
  assert.equal(await text(main, '#kavel-cloud-card .kavel-cloud-code-value'), code);
  assert.equal(ev.name, 'Copa Multi Tatami');
  assert.equal(await text(main, '#kavel-cloud-card .kavel-cloud-key-state'), 'CLAVE MULTI-TATAMI NO GENERADA');
  // The tournament is published once linked.
  await main.waitFor(() => service.state().events[0].tournament?.summary?.competitors === 4, 10000, 'el torneo publicado');

  step('clave de estación y texto de acceso');
  await clickCss(main, '#kavel-cloud-card .kavel-cloud-rotate');
  await main.waitFor(async () => (await text(main, '#kavel-cloud-card .kavel-cloud-key-state')) === 'CLAVE ACTIVA · V1', 10000, 'la clave activa');
  const { stationToken } = service.state().events[0];
  assert.match(stationToken, /^[0-9a-f]{64}$/);
  assert.equal(await text(main, '#kavel-cloud-card .kavel-cloud-access'), `KAVELPC:${code}:${stationToken.slice(0, 8)}…`);
  const access = await main.invoke('kavel_cloud_station_access_text', {});
  assert.ok(access.ok, access.error);
  assert.equal(access.value.text, `KAVELPC:${code}:${stationToken}`);
  // No token of the event in the page's storage.
  const stored = await main.driver.executeScript('return JSON.stringify(Object.entries(localStorage)) + JSON.stringify(Object.entries(sessionStorage))');
  for (const t of [ev.publisherToken, ev.controlToken, stationToken]) assert.ok(!stored.includes(t), 'a token in page storage');

  step('la estación se une');
  await station.driver.get('kavel://localhost/multi-pc.html');
  await waitForPage(station, 'multi-pc.html');
  await station.waitFor(async () => !(await hidden(station, '#mpc-join')), 8000, 'el formulario de la estación');
  await setField(station, '#mpc-access', access.value.text);
  assert.equal(await station.driver.executeScript('return document.getElementById("mpc-code").value'), code);
  assert.equal(await station.driver.executeScript('return document.getElementById("mpc-key").value'), stationToken);
  await setField(station, '#mpc-base', service.url);
  await clickCss(station, '#mpc-join .mpc-connect');
  await station.waitFor(async () => (await text(station, '#mpc-badge')) === '● CLOUD CONECTADO', 10000, 'la estación conectada');
  assert.equal(await hidden(station, '#mpc-station'), false);
  assert.equal(await text(station, '#mpc-combat .mpc-combat-title'), 'ESPERANDO COMBATE');
  assert.equal(await text(station, '#mpc-station .mpc-event'), 'Copa Multi Tatami');
  // The tournament as the main PC published it.
  await station.waitFor(async () => (await text(station, '#mpc-station [data-counter=present] strong')) === '4', 8000, 'los presentes en la estación');
  assert.equal(await text(station, '#mpc-station [data-counter=competitors] strong'), '4');
  ({ stationId } = service.state().stations[0]);
  assert.equal(service.state().stations[0].role, 'TATAMI');

  step('la PC principal aprueba el rol de la estación');
  const row = `#kavel-cloud-card .kavel-cloud-station[data-station-id="${stationId}"]`;
  await main.waitFor(async () => (await text(main, `${row} .kavel-cloud-role-approve`)) === 'APROBAR ROL TATAMI', 10000, 'la estación en la lista');
  assert.match(await text(main, `${row} .kavel-cloud-station-online`), /ONLINE/);
  await clickCss(main, `${row} .kavel-cloud-role-approve`);
  await main.waitFor(async () => (await text(main, `${row} .kavel-cloud-role-remove`)) === 'QUITAR APROBACIÓN', 5000, 'el rol aprobado');
});

// Main PC: the fight's "ASIGNAR TATAMI", then the station in the picker.
async function assign(matchId) {
  await clickCss(main, `.nodo-match[data-match-id=${matchId}] .btn-asignar-tatami`);
  const choice = `#kavel-cloud-assign-modal .kavel-cloud-assign-station[data-station-id="${stationId}"]`;
  await main.waitFor(async () => (await count(main, choice)) === 1, 8000, 'el selector de estación');
  assert.match(await text(main, choice), /· DISPONIBLE$/);
  await clickCss(main, choice);
  assert.equal(await closeNotice(main), `COMBATE ${matchId} ASIGNADO A TATAMI`);
  const [a] = assignmentOf(matchId);
  assert.equal(a.stationId, stationId);
  assert.equal(a.status, 'ASSIGNED');
  return a;
}

// Station: the assignment arrives by heartbeat; the fight is loaded, set up and run to a
// winner by the operator's decree.
async function runOnStation(matchId, red, blue, winner, { reopened = false } = {}) {
  if (!reopened) {
    await station.waitFor(async () => (await text(station, '#mpc-combat .mpc-combat-title')) === `COMBATE ASIGNADO · ${matchId}`, 10000, 'la asignación en la estación');
    assert.equal(await text(station, '#mpc-combat .mpc-combat-state'), 'LISTO PARA CARGAR');
    assert.equal(await text(station, '#mpc-combat .mpc-side-rojo .mpc-side-name'), red);
    assert.equal(await text(station, '#mpc-combat .mpc-side-azul .mpc-side-name'), blue);
    await clickCss(station, '#mpc-combat .mpc-open');
  }
  await waitForPage(station, 'setup.html');
  await visible(station);
  await station.waitFor(async () => (await station.driver.executeScript('return document.getElementById("cfg-nombre-rojo").value')) === red, 8000, 'el setup del combate asignado');
  assert.equal(await station.driver.executeScript('return document.getElementById("cfg-nombre-azul").value'), blue);
  await clickCss(station, '[data-action=iniciar]');
  await waitForPage(station, 'combate.html');
  await station.waitFor(async () => (await text(station, '#estado-combate')) === 'ROUND 1 · EN PAUSA', 10000, 'el combate preparado');
  await startClockAsOperator(station);
  await pressKey(station, winner === 'rojo' ? 'r' : 'a');
  await clickCss(station, '#btn-decretar-fin');
  const label = winner === 'rojo' ? '🔴 HONG POR KO' : '🔵 CHONG POR KO';
  const clicked = await station.driver.executeScript(`const b = [...document.querySelectorAll('#contenedor-voto-manual button')].find((n) => n.textContent.trim() === arguments[0]);
    if (b) b.click(); return !!b;`, label);
  assert.ok(clicked, label);
  await station.waitFor(async () => (await text(station, '#modal-r-titulo')) === 'COMBATE FINALIZADO', 8000, 'el resultado');
  await station.waitFor(async () => (await count(station, '#kavel-tatami-postfight')) === 1, 5000, 'el panel de la estación');
  assert.equal(await text(station, '#kavel-tatami-postfight .kavel-tatami-note'), 'Esta PC no avanza la llave. La PC principal debe aprobar el resultado.');
  assert.equal(await station.driver.executeScript(`const r = kavelGetActiveMatch(); const p = kavelGetProgress() || {};
    return r.matchId === arguments[0] && (p[r.keyLlave] || {})[r.matchId] === undefined`, matchId), true, 'the station writes no bracket progress');
}

// The multi-tatami card at the top of the window for its screenshot, then the page as it was.
async function cardShot(file) {
  const hide = `const card = document.getElementById('kavel-cloud-card');
    const above = [...document.querySelectorAll('#panel-atletas > *, #kavel-v15-phone > *')].filter((n) => !n.contains(card) && (n.compareDocumentPosition(card) & Node.DOCUMENT_POSITION_FOLLOWING));`;
  await main.driver.executeScript(`${hide} above.forEach((n) => { n.dataset.shotHidden = n.style.display; n.style.setProperty('display', 'none', 'important'); });`);
  await screenshot(main, path.join(SHOTS, file));
  await main.driver.executeScript(`document.querySelectorAll('[data-shot-hidden]').forEach((n) => { n.style.display = n.dataset.shotHidden; delete n.dataset.shotHidden; });`);
}

const postfightState = (app) => text(app, '#kavel-tatami-postfight .kavel-tatami-state');

// Main PC: the proposal of that fight, approved.
async function approve(matchId, winnerName) {
  const row = '#kavel-cloud-card .kavel-cloud-proposal.is-pending';
  await main.waitFor(async () => (await text(main, `${row} .kavel-cloud-proposal-match`)) === matchId, 15000, 'la propuesta del Tatami');
  assert.equal(await text(main, `${row} .kavel-cloud-proposal-winner`), `GANADOR PROPUESTO: ${winnerName}`);
  await clickCss(main, `${row} .kavel-cloud-approve`);
  await main.waitFor(async () => (await text(main, '#kavel-cloud-card .kavel-cloud-status')) === `TATAMI APROBADO · ${winnerName}`, 5000, 'la aprobación');
  await main.waitFor(() => assignmentOf(matchId)[0].status === 'ACCEPTED', 5000, 'la decisión en el servicio');
}

flowTest('una página de portal o un latido sin sus campos es un fallo: la estación y la PC principal conservan todo', async () => {
  const { matchId } = FIGHTS.first;
  await assign(matchId);
  await station.waitFor(async () => (await text(station, '#mpc-combat .mpc-combat-title')) === `COMBATE ASIGNADO · ${matchId}`, 10000, 'la asignación en la estación');
  const keptOnStation = () => station.driver.executeScript(`return ['kavel_multipc_cache_v160', 'kavel_multipc_outbox_v160', 'kavel_tatami_result_outbox_v170']
    .map((k) => localStorage.getItem(k))`);
  const keptOnMain = () => main.driver.executeScript(`return ['kavel_tatami_assignment_bindings_v249', 'kavel_tatami_pending_results_v170',
    'kavel_cloud_command_cursor_v250', 'kavel_progreso_llaves'].map((k) => localStorage.getItem(k))`);
  const [stationBefore, mainBefore] = [await keptOnStation(), await keptOnMain()];
  assert.match(stationBefore[0], new RegExp(matchId));
  await main.driver.executeScript(`window.__cloudControl = [];
    window.addEventListener('kavel:cloud-control', (e) => window.__cloudControl.push(e.detail));`);

  step('el servicio contesta 200 con una página HTML');
  for (const endpoint of ['station-heartbeat', 'commands', 'stations']) service.inject({ endpoint, mode: 'html200', count: 1000 });
  await clickCss(station, '#mpc-station .mpc-sync');
  await station.waitFor(async () => /^No se pudo sincronizar: /.test(await text(station, '#mpc-notice')), 8000, 'el fallo en la estación');
  const said = await text(station, '#mpc-notice');
  assert.doesNotMatch(said, /html|JSON \{/i, 'the page is never shown');
  assert.equal(await text(station, '#mpc-badge'), 'RESPUESTA INVÁLIDA DEL SERVICIO');
  const poll = await main.waitFor(() => main.driver.executeScript('return window.__cloudControl.at(-1) || null'), 8000, 'el fallo del sondeo');
  assert.deepEqual(poll, { online: false, error: said.replace('No se pudo sincronizar: ', '') });
  // Several rounds of both PCs' timers go by.
  const beats = requests('station-heartbeat').length;
  await station.waitFor(() => requests('station-heartbeat').length >= beats + 3, 15000, 'tres latidos más');
  assert.deepEqual(await keptOnStation(), stationBefore);
  assert.deepEqual(await keptOnMain(), mainBefore);
  assert.equal(await text(station, '#mpc-combat .mpc-combat-title'), `COMBATE ASIGNADO · ${matchId}`);
  assert.equal(await text(station, '#mpc-combat .mpc-combat-state'), 'LISTO PARA CARGAR');
  assert.equal(await station.driver.executeScript('return document.querySelector("#mpc-combat .mpc-open").disabled'), false, 'the fight can still be opened');
  assert.equal(await text(station, '#mpc-station .mpc-event'), 'Copa Multi Tatami');
  assert.equal(await text(station, '#mpc-station [data-counter=present] strong'), '4');
  assert.equal(await text(station, '.mpc-offline'), 'EL SERVICIO RESPONDIÓ MAL · COPIA LOCAL ACTIVA');
  await screenshot(station, path.join(SHOTS, 'estacion-portal.png'));

  step('el servicio vuelve');
  service.clearFaults();
  await station.waitFor(async () => (await text(station, '#mpc-badge')) === '● CLOUD CONECTADO', 10000, 'la estación conectada otra vez');

  step('latidos contestados 200 {} y 200 {"state": 5, "assignment": "x"}');
  const cacheBefore = await keptOnStation();
  service.inject({ endpoint: 'station-heartbeat', mode: 'json200', body: {}, count: 1 });
  service.inject({ endpoint: 'station-heartbeat', mode: 'json200', body: { state: 5, assignment: 'x' }, count: 1000 });
  const good = requests('station-heartbeat').length;
  await station.waitFor(() => requests('station-heartbeat').length >= good + 2, 15000, 'dos latidos mal contestados');
  assert.equal(await text(station, '#mpc-badge'), 'RESPUESTA INVÁLIDA DEL SERVICIO');
  assert.equal(await text(station, '.mpc-offline'), 'EL SERVICIO RESPONDIÓ MAL · COPIA LOCAL ACTIVA');
  assert.deepEqual(await keptOnStation(), cacheBefore);
  assert.equal(await text(station, '#mpc-combat .mpc-combat-title'), `COMBATE ASIGNADO · ${matchId}`);
  assert.equal(await text(station, '#mpc-station .mpc-event'), 'Copa Multi Tatami');
  assert.equal(await text(station, '#mpc-station [data-counter=present] strong'), '4');
  assert.equal(await text(station, '#mpc-station .mpc-main .mpc-line-value'), '● ONLINE', 'the main PC as last seen');
  await clickCss(station, '#mpc-station .mpc-sync');
  await station.waitFor(async () => (await text(station, '#mpc-notice')) === 'No se pudo sincronizar: El servicio respondió de forma incorrecta: faltan los datos del evento o de la asignación.', 8000, 'el aviso del latido mal contestado');
  service.clearFaults();
  await station.waitFor(async () => (await text(station, '#mpc-badge')) === '● CLOUD CONECTADO', 10000, 'la estación conectada otra vez');
});

flowTest('un combate asignado se corre en la estación y su resultado aprobado avanza la llave de la PC principal', async () => {
  const { matchId } = FIGHTS.first;
  const [red, blue] = [ATHLETES[0][0].toUpperCase(), ATHLETES[1][0].toUpperCase()];
  step('un sondeo de comandos contestado con lastSeq 1e9');
  const cursor = async () => ((await local(main, 'kavel_cloud_command_cursor_v250')) || {})[code];
  service.inject({ endpoint: 'commands', mode: 'json200', body: { commands: [], lastSeq: 1e9 }, count: 1 });
  await main.waitFor(async () => (await cursor()) === 1e9, 8000, 'el cursor llevado lejos');
  // Assigned by the step before; the service numbers its commands from 1, below the cursor.
  await runOnStation(matchId, red, blue, FIGHTS.first.winner);
  const [sent] = await local(station, 'kavel_tatami_result_outbox_v170');
  assert.equal(sent.winnerSide, 'rojo');
  assert.equal(sent.assignmentId, assignmentOf(matchId)[0].assignmentId);
  await station.waitFor(async () => /ESPERANDO/.test(await postfightState(station)), 8000, 'el resultado entregado');
  assert.equal(commandsOf(sent.actionId).length, 1);
  assert.equal(commandsOf(sent.actionId)[0].seq, 1);

  await approve(matchId, red);
  assert.equal(await cursor(), 1);
  await main.waitFor(async () => (await text(main, '#kavel-cloud-card .kavel-cloud-restart')) === '', 8000, 'la numeración nueva ya no se anuncia');
  await main.waitFor(async () => (await nameIn(main, 'match_final', 'rojo')) === red, 5000, 'el ganador en la final');
  assert.equal(await count(main, `.nodo-match[data-match-id=${matchId}] .ganador-rojo`), 1);
  // The station learns the decision with its next round.
  await station.waitFor(async () => (await postfightState(station)) === '✓ RESULTADO APROBADO POR PC PRINCIPAL', 12000, 'la aprobación en la estación');
  await cardShot('principal-aprobado.png');
  await screenshot(station, path.join(SHOTS, 'estacion-aprobado.png'));
});

flowTest('con la conexión cortada a mitad de la entrega el resultado queda en la estación y llega una sola vez', async () => {
  const { matchId } = FIGHTS.second;
  const [red, blue] = [ATHLETES[2][0].toUpperCase(), ATHLETES[3][0].toUpperCase()];
  await clickCss(station, '#kavel-tatami-postfight .kavel-tatami-back');
  await waitForPage(station, 'multi-pc.html');
  await assign(matchId);
  // The first delivery is taken by the service and its answer lost; the next ones are cut
  // before they arrive, until the connection comes back.
  const tried = requests('station-action').length;
  service.inject({ endpoint: 'station-action', mode: 'drop-after', count: 1 });
  service.inject({ endpoint: 'station-action', mode: 'drop-before', count: 1000 });
  await runOnStation(matchId, red, blue, FIGHTS.second.winner);

  step('el resultado queda guardado en la estación');
  await station.waitFor(async () => (await postfightState(station)) === 'SIN INTERNET · RESULTADO GUARDADO EN ESTA PC', 8000, 'el resultado guardado localmente');
  const row = (await local(station, 'kavel_tatami_result_outbox_v170')).at(-1);
  assert.equal(row.matchId, matchId);
  assert.equal(row.cloudStatus, 'LOCAL_QUEUE');
  assert.equal(row.commandAccepted, false);
  // The service took it before the cut.
  assert.equal(commandsOf(row.actionId).length, 1);
  assert.equal(assignmentOf(matchId)[0].status, 'RESULT_SUBMITTED');

  // The main PC has it already and takes it as a proposal.
  await main.waitFor(async () => (await text(main, '#kavel-cloud-card .kavel-cloud-proposal.is-pending .kavel-cloud-proposal-match')) === matchId, 10000, 'la propuesta durante el corte');

  step('con la conexión de vuelta, la próxima entrega repite el mismo actionId');
  service.clearFaults();
  await station.waitFor(async () => (await postfightState(station)) === '✓ RESULTADO RECIBIDO · ESPERANDO APROBACIÓN', 30000, 'la entrega después del corte');
  const tries = requests('station-action').slice(tried).map((r) => r.status);
  const delivered = tries.indexOf(200);
  assert.ok(delivered >= 1 && tries.slice(0, delivered).every((st) => st === 0) && tries.slice(delivered).every((st) => st === 200), tries.join(' '));
  assert.equal((await local(station, 'kavel_tatami_result_outbox_v170')).at(-1).cloudStatus, 'RECEIVED_MAIN');
  assert.equal(commandsOf(row.actionId).length, 1, 'one command for the action');
  assert.equal(service.state().commands.filter((c) => c.action === 'TATAMI_RESULT').length, 2);

  await approve(matchId, blue);
  await main.waitFor(async () => (await nameIn(main, 'match_final', 'azul')) === blue, 5000, 'el segundo finalista');
  await station.waitFor(async () => (await postfightState(station)) === '✓ RESULTADO APROBADO POR PC PRINCIPAL', 12000, 'la aprobación en la estación');
  await main.driver.executeScript("window.KavelV15SetTournamentTab('bracket')");
  await screenshot(main, path.join(SHOTS, 'principal-llave.png'));
  await main.driver.executeScript("window.KavelV15SetTournamentTab('competitors')");
});

flowTest('un resultado rechazado se reabre en la estación y el nuevo reemplaza la propuesta', async () => {
  const matchId = 'match_final';
  const [red, blue] = [ATHLETES[0][0].toUpperCase(), ATHLETES[3][0].toUpperCase()];
  await clickCss(station, '#kavel-tatami-postfight .kavel-tatami-back');
  await waitForPage(station, 'multi-pc.html');
  const { assignmentId } = await assign(matchId);
  await runOnStation(matchId, red, blue, 'rojo');

  step('la PC principal rechaza');
  const pending = '#kavel-cloud-card .kavel-cloud-proposal.is-pending';
  await main.waitFor(async () => (await text(main, `${pending} .kavel-cloud-proposal-match`)) === matchId, 15000, 'la propuesta de la final');
  await clickCss(main, `${pending} .kavel-cloud-reject`);
  await main.waitFor(async () => (await count(main, '#kavel-dialog-root .kd-input')) === 1, 5000, 'el motivo del rechazo');
  assert.equal(await text(main, '#kavel-dialog-root .kd-text'), 'Motivo del rechazo (opcional):');
  await setField(main, '#kavel-dialog-root .kd-input', 'Revisar el marcador');
  await clickCss(main, '#kavel-dialog-root .kd-ok');
  await main.waitFor(async () => (await text(main, '#kavel-cloud-card .kavel-cloud-status')) === 'RESULTADO TATAMI RECHAZADO · LA LLAVE NO CAMBIÓ', 5000, 'el rechazo');
  await main.waitFor(() => assignmentOf(matchId)[0].status === 'REJECTED', 5000, 'el rechazo en el servicio');
  assert.equal(await count(main, `.nodo-match[data-match-id=${matchId}] .ganador-rojo, .nodo-match[data-match-id=${matchId}] .ganador-azul`), 0, 'the bracket did not move');
  await station.waitFor(async () => (await postfightState(station)) === '⚠ RESULTADO RECHAZADO · VOLVÉ A LA ESTACIÓN', 12000, 'el rechazo en la estación');
  assert.equal(await text(station, '#kavel-tatami-postfight .kavel-tatami-message'), 'Revisar el marcador');

  step('la estación reabre el combate y envía otro ganador');
  await clickCss(station, '#kavel-tatami-postfight .kavel-tatami-back');
  await waitForPage(station, 'multi-pc.html');
  await station.waitFor(async () => (await text(station, '#mpc-combat .mpc-combat-state')) === 'RESULTADO RECHAZADO · REVISAR', 10000, 'el combate rechazado');
  assert.equal(await text(station, '#mpc-combat .mpc-open'), 'REABRIR COMBATE');
  await clickCss(station, '#mpc-combat .mpc-open');
  await runOnStation(matchId, red, blue, 'azul', { reopened: true });
  const rows = (await local(station, 'kavel_tatami_result_outbox_v170')).filter((r) => r.assignmentId === assignmentId);
  assert.deepEqual(rows.map((r) => r.winnerSide), ['azul'], 'the rejected result was dropped');

  await approve(matchId, blue);
  const mine = (await local(main, 'kavel_tatami_pending_results_v170')).filter((p) => p.assignmentId === assignmentId);
  assert.deepEqual(mine.map((p) => [p.status, p.winnerSide]), [['ACCEPTED', 'azul']], 'the new result replaced the rejected one');
  await main.waitFor(async () => (await count(main, `.nodo-match[data-match-id=${matchId}] .ganador-azul`)) === 1, 5000, 'la campeona');
});

flowTest('al recargar, la PC principal no vuelve a aplicar ningún comando', async () => {
  const ids = await athleteIds(main);
  const who = ATHLETES[0][0].toUpperCase();
  const status = `#v15-athlete-list [data-athlete-id="${ids[who]}"] .btn-attendance-row`;
  const listos = () => text(main, '#kavel-attendance-panel [data-status=LISTO] b');

  step('un SET_STATUS del enlace de control');
  const { seq } = service.controlCommand(code, 'SET_STATUS', { competitorId: ids[who], status: 'LISTO' });
  await main.waitFor(async () => (await listos()) === '1', 8000, 'el competidor LISTO');
  await main.waitFor(() => service.state().commands[seq - 1].result?.ok === true, 5000, 'el resultado del comando');
  assert.equal(service.state().commands[seq - 1].result.message, 'Cambio aplicado en la PC principal.');

  step('el operador lo vuelve a PRESENTE');
  await clickCss(main, status);
  await main.waitFor(async () => (await count(main, '#kavel-attendance-modal .attendance-choice[data-status=PRESENTE]')) === 1, 5000, 'el control de asistencia');
  await clickCss(main, '#kavel-attendance-modal .attendance-choice[data-status=PRESENTE]');
  await main.waitFor(async () => (await listos()) === '0', 5000, 'el competidor PRESENTE');

  const reported = requests('command-result').length;
  const commands = service.state().commands.length;
  const rollBefore = await roll(main);
  const proposals = await local(main, 'kavel_tatami_pending_results_v170');
  const finalists = [await nameIn(main, 'match_final', 'rojo'), await nameIn(main, 'match_final', 'azul')];

  step('recarga');
  await main.driver.navigate().refresh();
  await waitForPage(main, 'torneo.html');
  await visible(main);
  await reveal(main);
  await main.waitFor(async () => (await text(main, '#kavel-cloud-card .kavel-cloud-code-value')) === code, 8000, 'el evento vinculado tras la recarga');
  // Three command polls after the reload.
  const polled = requests('commands').length;
  await main.waitFor(() => requests('commands').length >= polled + 3, 10000, 'tres consultas de comandos');

  assert.equal(requests('command-result').length, reported, 'no command reported again');
  assert.deepEqual(await roll(main), rollBefore);
  assert.equal(await listos(), '0');
  assert.match(await text(main, status), /PRESENTE/);
  assert.deepEqual(await local(main, 'kavel_tatami_pending_results_v170'), proposals);
  assert.deepEqual([await nameIn(main, 'match_final', 'rojo'), await nameIn(main, 'match_final', 'azul')], finalists);
  assert.equal(service.state().commands.length, commands, 'no new command');
  await cardShot('principal-recargado.png');

  step('una réplica atrasada (lastSeq por debajo del cursor), luego "1e3" como texto, luego respuestas genuinas');
  const cursor = async () => ((await local(main, 'kavel_cloud_command_cursor_v250')) || {})[code];
  const at = await cursor();
  assert.equal(at, commands);
  service.inject({ endpoint: 'commands', mode: 'json200', body: { commands: [], lastSeq: at - 1 }, count: 1 });
  service.inject({ endpoint: 'commands', mode: 'json200', body: { commands: [], lastSeq: '1e3' }, count: 1 });
  const answered = service.state().commands.map((c) => c.result);
  const lagging = requests('commands').length;
  await main.waitFor(() => requests('commands').length >= lagging + 5, 15000, 'la réplica atrasada y tres respuestas genuinas');
  await main.waitFor(async () => (await cursor()) === at, 8000, 'el cursor otra vez en el último comando');
  // Read again, none applied again; each answered once more, as it was the first time.
  await main.waitFor(() => requests('command-result').length === reported + commands, 8000, 'las respuestas de los comandos releídos');
  assert.deepEqual(service.state().commands.map((c) => c.result), answered, 'no old command applied again');
  assert.deepEqual(await roll(main), rollBefore);
  assert.match(await text(main, status), /PRESENTE/);
  assert.equal(await listos(), '0');

  step('un comando nuevo después de la numeración nueva');
  const other = ATHLETES[1][0].toUpperCase();
  const fresh = service.controlCommand(code, 'SET_STATUS', { competitorId: ids[other], status: 'LISTO' });
  await main.waitFor(async () => (await listos()) === '1', 8000, 'el comando nuevo aplicado');
  const polledAfter = requests('commands').length;
  await main.waitFor(() => requests('commands').length >= polledAfter + 2, 10000, 'dos consultas más');
  assert.equal(requests('command-result').length, reported + commands + 1, 'the new command once');
  assert.equal(service.state().commands[fresh.seq - 1].result?.ok, true);
  assert.match(await text(main, status), /PRESENTE/);
});

flowTest('la estación vuelve de su combate y, recargada, se conecta sola con su asignación', async () => {
  await clickCss(station, '#kavel-tatami-postfight .kavel-tatami-back');
  await waitForPage(station, 'multi-pc.html');
  await station.waitFor(async () => (await text(station, '#mpc-badge')) === '● CLOUD CONECTADO', 10000, 'la estación de vuelta');
  await station.driver.executeScript('window.__kavelBefore = true');
  await station.driver.navigate().refresh();
  await waitForPage(station, 'multi-pc.html');
  assert.equal(await station.driver.executeScript('return window.__kavelBefore === undefined'), true, 'a new page');
  await station.waitFor(async () => (await text(station, '#mpc-badge')) === '● CLOUD CONECTADO', 10000, 'la estación conectada otra vez');
  assert.equal(await hidden(station, '#mpc-join'), true, 'no join form for a stored station');
  assert.equal(await text(station, '#mpc-combat .mpc-combat-title'), 'COMBATE ASIGNADO · match_final');
  assert.equal(await text(station, '#mpc-combat .mpc-combat-state'), 'RESULTADO APROBADO POR PC PRINCIPAL');
  assert.equal(await station.driver.executeScript('return document.querySelector("#mpc-combat .mpc-open").disabled'), true);
  assert.equal(service.state().stations.length, 1, 'the same station');
  await screenshot(station, path.join(SHOTS, 'estacion-recargada.png'));
});

flowTest('las claves quedan solo en el archivo de cada PC y la clave de creación en ninguna parte', async () => {
  const [ev] = service.state().events;
  const store = (app) => path.relative(app.profile.root, path.join(app.profile.appData, 'multi-tatami.json'));
  assert.deepEqual(filesHolding(main.profile.root, [ev.publisherToken, ev.controlToken]), [store(main)]);
  assert.deepEqual(filesHolding(station.profile.root, [ev.stationToken]), [store(station)]);
  assert.deepEqual(filesHolding(main.profile.root, [service.creationKey]), []);
  for (const app of [main, station]) assert.equal(fs.statSync(path.join(app.profile.appData, 'multi-tatami.json')).mode & 0o777, 0o600);
});
