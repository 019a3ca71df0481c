// A tournament as an organiser runs it: a new tournament, five athletes through the form,
// weigh-in and attendance, the bracket, a fight launched into setup and combat, the winner
// advanced in the bracket, and the tournament restored from the database after the web
// view's storage is gone.
import { test } from 'node:test';
import { scaled } from '../support/deadline.mjs';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, makeProfile, waitForPage, screenshot, sleep } from './lib/harness.mjs';
import { text, clickCss, count, visible, openTournaments, newTournament, registerAthletes, weighAll, markAllPresent, fightBout, holdCss } from './lib/tournament_flow.mjs';
import { stopApp } from './lib/combat_flow.mjs';

const SHOTS = process.env.KAVEL_E2E_SHOTS || path.join(os.tmpdir(), 'kavel-tournament-shots');
const ATHLETES = [['Lucía <b>Gómez</b>', 'Club Halcones'], ['Eva Sol', 'Tigres Dojo'], ['Ana Ruiz', 'Club Norte'], ['Sofía Paz', 'Dojo Sur'], ['Marta Díaz', 'Club Este']];

const step = (what) => console.log(`# paso: ${what}`);
// The bracket panel at the top of the window for its screenshot, then the page as it was.
async function bracketShot(app, file) {
  await app.driver.executeScript(`for (const id of ['panel-registro', 'panel-atletas']) document.getElementById(id).style.display = 'none';`);
  await sleep(150);
  await screenshot(app, path.join(SHOTS, file));
  await app.driver.executeScript(`for (const id of ['panel-registro', 'panel-atletas']) document.getElementById(id).style.display = '';`);
}
test('un torneo completo: inscripción, pesaje, asistencia, llave, combate y recuperación desde la base', { timeout: scaled(600000) }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const profile = makeProfile();
  let app = await startApp({ profile });
  try {
    step('nuevo torneo');
    await openTournaments(app);
    await newTournament(app, 'Copa Kavel 2026');
    assert.equal(await count(app, '#kavel-tournament-select option'), 2);

    step('inscripción');
    await registerAthletes(app, ATHLETES);
    // Newest first, each with its weight still to take.
    assert.deepEqual(await app.driver.executeScript('return [...document.querySelectorAll("#v15-athlete-list .athlete-row-name")].map((n) => n.textContent)'),
      ['MARTA DÍAZ', 'SOFÍA PAZ', 'ANA RUIZ', 'EVA SOL', 'LUCÍA <B>GÓMEZ</B>']);
    assert.equal(await text(app, '#v15-athlete-list .athlete-row-weight'), 'SIN PESO');
    assert.equal(await count(app, '#v15-athlete-list b b'), 0, 'names are text');
    assert.match(await text(app, '#contenedor-llave'), /PESAJE PENDIENTE/);

    step('pesaje');
    await weighAll(app, ATHLETES.length);
    await app.waitFor(async () => (await app.driver.executeScript('return [...document.querySelectorAll("#v15-athlete-list .athlete-row-weight")].map((n) => n.textContent).join()'))
      === '45.1 kg,45.2 kg,45.3 kg,45.4 kg,45.5 kg', 5000, 'the official weights in the list');

    step('asistencia');
    await markAllPresent(app, ATHLETES.length);

    step('llave');
    const buttons = async () => app.driver.executeScript('return [...document.querySelectorAll(".btn-lanzar-match")].map(b => b.textContent)');
    await app.waitFor(async () => (await buttons()).filter((b) => b === 'FIGHT MATCH').length === 2, 5000, 'dos combates listos');
    assert.equal(await text(app, '#contador-inscriptos'), 'Atletas: 5');
    // Seed order: the first three of the roll pass round 1, the fourth meets the fifth.
    assert.equal(await text(app, '.nodo-match[data-match-id=r1_m1] .b-rojo .nombre-llave'), 'LUCÍA <B>GÓMEZ</B>');
    assert.equal(await text(app, '.nodo-match[data-match-id=r1_m1] .btn-lanzar-match'), 'PASA DIRECTO');
    assert.equal(await text(app, '.nodo-match[data-match-id=r2_m2] .btn-lanzar-match'), 'FIGHT MATCH');
    await bracketShot(app, 'llave-lista.png');

    step('lanzar combate');
    await clickCss(app, '.nodo-match[data-match-id=r1_m2] .btn-lanzar-match');
    await waitForPage(app, 'setup.html');
    await visible(app);
    await app.waitFor(async () => (await app.driver.executeScript('return document.getElementById("cfg-nombre-rojo").value')) === 'SOFÍA PAZ', 5000, 'el setup con el combate de la llave');
    assert.equal(await app.driver.executeScript('return document.getElementById("cfg-nombre-azul").value'), 'MARTA DÍAZ');
    assert.equal(await app.driver.executeScript('return document.getElementById("cfg-nombre-rojo").readOnly'), true);
    assert.match(await app.driver.executeScript('return document.getElementById("cfg-categoria-torneo-fija").value'), /NEGRO \(DANES\) \| SENIOR F -46 KG - CUARTOS 2/);
    await sleep(400);
    await clickCss(app, '[data-action=iniciar]');
    await waitForPage(app, 'combate.html');
    await app.waitFor(async () => { const r = await app.invoke('kavel_get_state', {}); return r.ok && r.value.rojo.name === 'SOFÍA PAZ'; }, 10000, 'el combate en el motor');

    step('ganador');
    const fin = await app.invoke('kavel_finish_match', { side: 'rojo', reason: 'Decisión arbitral' });
    assert.ok(fin.ok, fin.error);
    await app.waitFor(async () => (await text(app, '#modal-r-titulo')) === 'COMBATE FINALIZADO', 8000, 'el resultado');
    await sleep(300);

    step('la llave avanza');
    await openTournaments(app);
    await app.waitFor(async () => (await text(app, '.nodo-match[data-match-id=r1_m2] .btn-lanzar-match')) === 'COMBATE CERRADO', 5000, 'el combate cerrado');
    assert.equal(await text(app, '.nodo-match[data-match-id=r2_m1] .b-azul .nombre-llave'), 'SOFÍA PAZ');
    assert.equal(await count(app, '.nodo-match[data-match-id=r1_m2] .ganador-rojo'), 1);
    await bracketShot(app, 'llave-avanzada.png');
    // The mirror writes the document 220 ms after the page's first change.
    await app.waitFor(async () => {
      const doc = await app.invoke('kavel_load_tournament_document', { tournamentId: 'kavel-tournament-main' });
      return doc.ok && doc.value && /r1_m2/.test(doc.value.data.kavel_progreso_llaves || '');
    }, 8000, 'la copia del torneo en la base');

    step('hasta la final: cada finalista pelea antes');
    const progress = () => app.driver.executeScript('return JSON.parse(JSON.stringify(window.PROGRESO_LLAVES["Negro__Danes__SENIOR_F__46_Kg"] || {}))');
    assert.equal(await fightBout(app, 'r2_m2', 'rojo'), 'EVA SOL');
    assert.equal(await fightBout(app, 'r2_m1', 'azul'), 'SOFÍA PAZ');
    assert.equal(await fightBout(app, 'match_final', 'azul'), 'EVA SOL');
    assert.equal(await text(app, '.podio-campeon .campeon-nombre'), 'EVA SOL');
    const fought = await progress();
    assert.deepEqual(Object.keys(fought).sort(), ['match_final', 'r1_m2', 'r2_m1', 'r2_m2']);
    // Every athlete is in a fought bout; both finalists won one before the final.
    const bouts = await app.driver.executeScript(`return [...document.querySelectorAll('.nodo-match')].filter(n => /CERRADO/.test(n.querySelector('.btn-lanzar-match').textContent))
      .map(n => [...n.querySelectorAll('.nombre-llave')].map(x => x.textContent))`);
    for (const [name] of ATHLETES) assert.ok(bouts.some((b) => b.includes(name.toUpperCase())), `${name} peleó`);
    assert.equal(bouts.filter((b) => b.includes('EVA SOL')).length, 2);
    assert.equal(bouts.filter((b) => b.includes('SOFÍA PAZ')).length, 3);
    await clickCss(app, '.kavel-v15-tab[data-v15-tab=results]');
    await app.waitFor(async () => (await count(app, '#kavel-v15-results-list .kavel-v15-fight')) === 4, 5000, 'cuatro resultados, ningún pase directo');
    const rect = await app.driver.manage().window().getRect();
    await app.driver.manage().window().setRect({ width: 1100, height: 700 });
    await app.waitFor(() => app.driver.executeScript('return innerWidth <= 1100'), 5000, 'la ventana de 1100 × 700');
    await sleep(300);
    const wrapped = await app.driver.executeScript(`return [...document.querySelectorAll('#kavel-v15-results-list .kavel-v15-fight > *')].filter((n) => {
      const cs = getComputedStyle(n), line = parseFloat(cs.lineHeight) || parseFloat(cs.fontSize) * 1.3;
      return n.getBoundingClientRect().height > line * 1.5;
    }).map((n) => n.textContent)`);
    assert.deepEqual(wrapped, [], 'at 1100 × 700 each result reads on one line');
    await app.driver.manage().window().setRect({ width: rect.width, height: rect.height });
    await clickCss(app, '.kavel-v15-tab[data-v15-tab=bracket]');
    await bracketShot(app, 'llave-final.png');

    step('el ✕ del pase directo de quien peleó después se rechaza; deshecho su combate, eliminar el cruce deja los demás resultados');
    // r1_m1 is the bye of LUCÍA GÓMEZ, who then fought r2_m1.
    await clickCss(app, '.nodo-match[data-match-id=r1_m1] .btn-drop-match');
    await app.waitFor(async () => (await count(app, '#modal-borrar-match .drop-choice[data-mode=REMOVE_BOTH]')) === 1, 5000, 'el diálogo de baja');
    assert.deepEqual(await app.driver.executeScript(`const b = document.querySelector('#modal-borrar-match .drop-choice[data-mode=REMOVE_BOTH]'); return [b.disabled, b.textContent];`),
      [true, 'ELIMINAR AMBOS DEL CRUCE · YA COMPITIÓ EN RONDAS SIGUIENTES']);
    await holdCss(app, '#btn-confirmar-baja');
    await app.waitFor(async () => /ya tiene combates cargados en rondas siguientes/.test(await text(app, '#kavel-dialog-root') || ''), 5000, 'el ✕ rechazado');
    await clickCss(app, '#kavel-dialog-root .kd-ok');
    assert.deepEqual(await progress(), fought, 'no fought result changes');
    await clickCss(app, '.nodo-match[data-match-id=r2_m1] .btn-undo-match');
    await app.waitFor(async () => !Object.keys(await progress()).includes('r2_m1'), 5000, 'su combate deshecho');
    await clickCss(app, '.nodo-match[data-match-id=r1_m1] .btn-drop-match');
    await app.waitFor(async () => (await count(app, '#modal-borrar-match .drop-choice[data-mode=REMOVE_BOTH]')) === 1, 5000, 'el diálogo de baja');
    await clickCss(app, '#modal-borrar-match .drop-choice[data-mode=REMOVE_BOTH]');
    await holdCss(app, '#btn-confirmar-baja');
    await app.waitFor(async () => (await count(app, '#kavel-dialog-root .kd-ok')) === 1, 5000, 'la confirmación');
    await clickCss(app, '#kavel-dialog-root .kd-ok');
    await app.waitFor(async () => (await app.driver.executeScript('return window.DB_ATLETAS.length')) === 4, 5000, 'el cruce eliminado');
    assert.deepEqual(Object.keys(await progress()).sort(), ['r1_m2', 'r2_m2'], 'the others stay');
    assert.equal(await text(app, '.nodo-match[data-match-id=r2_m1] .btn-lanzar-match'), 'PASA DIRECTO');
    assert.equal(await fightBout(app, 'match_final', 'rojo'), 'SOFÍA PAZ');

    step('deshacer a través de un pase directo');
    await clickCss(app, '.nodo-match[data-match-id=r1_m2] .btn-undo-match');
    await app.waitFor(async () => !Object.keys(await progress()).includes('match_final'), 5000, 'la final deshecha');
    assert.deepEqual(Object.keys(await progress()), ['r2_m2']);
    assert.notEqual(await text(app, '.nodo-match[data-match-id=match_final] .btn-lanzar-match'), 'COMBATE CERRADO');
    assert.equal(await fightBout(app, 'r1_m2', 'rojo'), 'SOFÍA PAZ');
    assert.equal(await text(app, '.nodo-match[data-match-id=match_final] .btn-lanzar-match'), 'FIGHT MATCH', 'the final is fought again');
    await app.waitFor(async () => {
      const doc = await app.invoke('kavel_load_tournament_document', { tournamentId: 'kavel-tournament-main' });
      const stored = doc.ok && doc.value ? JSON.parse(doc.value.data.kavel_progreso_llaves || '{}')['Negro__Danes__SENIOR_F__46_Kg'] || {} : {};
      return Object.keys(stored).sort().join() === 'r1_m2,r2_m2';
    }, 8000, 'la copia del torneo en la base al día');

    step('una baja en el pase directo de quien ya peleó no reescribe la llave');
    const NINE = 'SENIOR F 46-49 Kg';
    const nineKey = 'Negro__Danes__SENIOR_F_46_49_Kg';
    // Athletes written through the page's store, weighed and present like the others.
    const addCategory = (peso, n, prefix, kg) => app.driver.executeScript(`
      const base = window.DB_ATLETAS[0];
      for (let i = 1; i <= arguments[1]; i++) {
        const a = { ...base, id: 'atleta_' + arguments[2] + '_' + i, nombre: arguments[2] + ' ' + i, club: 'CLUB ' + i, peso: arguments[0],
          pesoOficialKg: arguments[3], pesoEfectivoKg: arguments[3] };
        delete a.bracketDrops;
        window.DB_ATLETAS.push(a);
      }
      window.kavelSaveAtletas();`, peso, n, prefix, kg);
    const showCategory = (peso) => app.driver.executeScript(`window.kavelSelectOption(document.getElementById('filtro-peso'), arguments[0]);
      document.getElementById('filtro-peso').dispatchEvent(new Event('change', { bubbles: true })); window.renderizarLlaveAutomatica();`, peso);
    const nine = (i) => `atleta_NUEVE_${i}`;
    await addCategory(NINE, 9, 'NUEVE', 47.5);
    await showCategory(NINE);
    // 9 in 16: NUEVE 1 has the bye of r1_m1; the fights before hers are on the roll already.
    await app.driver.executeScript(`window.PROGRESO_LLAVES[arguments[0]] = arguments[1]; window.kavelSaveProgresoLlaves(); window.renderizarLlaveAutomatica();`,
      nineKey, { r1_m2: nine(8), r2_m2: nine(4) });
    assert.equal(await text(app, '.nodo-match[data-match-id=r1_m1] .btn-lanzar-match'), 'PASA DIRECTO');
    assert.equal(await fightBout(app, 'r2_m1', 'rojo'), 'NUEVE 1');
    assert.equal(await fightBout(app, 'r3_m1', 'rojo'), 'NUEVE 1');
    // The other half and the final, lost by NUEVE 1.
    await app.driver.executeScript(`Object.assign(window.PROGRESO_LLAVES[arguments[0]], arguments[1]); window.kavelSaveProgresoLlaves(); window.renderizarLlaveAutomatica();`,
      nineKey, { r2_m3: nine(2), r2_m4: nine(3), r3_m2: nine(2), match_final: nine(2) });
    const nineProgress = () => app.driver.executeScript('return JSON.parse(JSON.stringify(window.PROGRESO_LLAVES[arguments[0]]))', nineKey);
    const before = await nineProgress();
    assert.equal(await text(app, '.podio-campeon .campeon-nombre'), 'NUEVE 2');
    await clickCss(app, '.nodo-match[data-match-id=r1_m1] .btn-drop-match');
    await app.waitFor(async () => (await count(app, '#modal-borrar-match .drop-choice')) === 3, 5000, 'el diálogo de baja');
    assert.deepEqual(await app.driver.executeScript(`const b = document.querySelector('#modal-borrar-match .drop-choice[data-mode=DROP_RED]'); return [b.disabled, b.textContent];`),
      [true, 'BAJA ROJO · NUEVE 1 · CLUB 1 · YA COMPITIÓ EN RONDAS SIGUIENTES']);
    assert.equal(await app.driver.executeScript('return window.matchABorrar.mode'), 'REMOVE_BOTH', 'no withdrawal chosen');
    // Chosen anyway (the choice made by script): the drop is refused.
    await app.driver.executeScript(`window.kavelSeleccionarModoBajaMatch('DROP_RED'); window.matchABorrar.reason = 'DESISTE'; window.ejecutarBorradoMatch();`);
    await app.waitFor(async () => /NUEVE 1 ya tiene combates cargados en rondas siguientes/.test(await text(app, '#kavel-dialog-root') || ''), 5000, 'la baja rechazada');
    await clickCss(app, '#kavel-dialog-root .kd-ok');
    assert.deepEqual(await nineProgress(), before, 'no fought result changes');
    assert.equal(await text(app, '.podio-campeon .campeon-nombre'), 'NUEVE 2', 'the champion stays');
    assert.equal(await app.driver.executeScript('return !!window.kavelGetAthleteById(arguments[0]).bracketDrops', nine(1)), false);

    step('la planilla de 33 y de 40 atletas nombra a quienes no entran');
    for (const [peso, n, prefix, kg] of [['SENIOR F 49-53 Kg', 33, 'TREINTA', 51.5], ['SENIOR F 53-57 Kg', 40, 'CUARENTA', 55.5]]) {
      await addCategory(peso, n, prefix, kg);
      await showCategory(peso);
      const saved = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        window.descargarLlaveSVGOriginal().then((r) => done(r), (e) => done({ error: String(e) }));`);
      assert.equal(saved.native, true, JSON.stringify(saved));
      const svg = fs.readFileSync(saved.filePath, 'utf8');
      const unescape = (t) => t.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&');
      const onCards = [...svg.matchAll(/class="nombre">([^<]*)</g)].map((m) => unescape(m[1]));
      const foot = [...svg.matchAll(/class="fuera-planilla">([^<]*)</g)].map((m) => unescape(m[1])).join(' ');
      const named = foot.slice(foot.indexOf('): ') + 3).split(' · ');
      const all = Array.from({ length: n }, (_, i) => `${prefix} ${i + 1}`);
      assert.deepEqual([...onCards.filter((t) => t.startsWith(prefix)), ...named].sort(), [...all].sort(), `${n}: every athlete on the sheet or named off it`);
      assert.match(svg, new RegExp(`Atletas: ${n} · Boxes: 32`));
      const notice = await text(app, '.llave-aviso-planilla');
      assert.deepEqual(/competidor(?:es)?: (.*)\.$/.exec(notice)[1].split(' · '), named, `${n}: the page names them too`);
      // The page's bracket has 64 places: the sheet is its own, the first 32 in roll order, and says where the results are.
      assert.deepEqual(onCards.filter((t) => t.startsWith(prefix)), all.slice(0, 32), `${n}: the sheet's own pairs`);
      assert.deepEqual(named, all.slice(32), `${n}: only those past the 32nd are off`);
      assert.match(svg, /class="resultados-pagina">LOS RESULTADOS DE ESTA CATEGORÍA ESTÁN EN LA PÁGINA DEL TORNEO \(LLAVE DE 64 LUGARES\)/);
    }
    // The roll as it was for the recovery below.
    await app.driver.executeScript(`window.DB_ATLETAS = window.DB_ATLETAS.filter((a) => !/^atleta_(NUEVE|TREINTA|CUARENTA)_/.test(a.id));
      for (const k of Object.keys(window.PROGRESO_LLAVES)) if (k !== 'Negro__Danes__SENIOR_F__46_Kg') delete window.PROGRESO_LLAVES[k];
      window.kavelSaveAtletas(); window.kavelSaveProgresoLlaves();`);
    await app.waitFor(async () => {
      const doc = await app.invoke('kavel_load_tournament_document', { tournamentId: 'kavel-tournament-main' });
      return doc.ok && doc.value && JSON.parse(doc.value.data.kavel_atletas || '[]').length === 4 && Object.keys(JSON.parse(doc.value.data.kavel_progreso_llaves || '{}')).length === 1;
    }, 8000, 'la copia del torneo sin las categorías de prueba');
  } catch (e) {
    try { await screenshot(app, path.join(SHOTS, 'fallo.png')); } catch { /* no page */ }
    throw e;
  } finally {
    await stopApp(app);
  }

  step('sin almacenamiento de la vista web');
  const webview = path.join(profile.appData, 'webview');
  assert.ok(fs.existsSync(webview), webview);
  fs.rmSync(webview, { recursive: true, force: true });
  app = await startApp({ profile });
  try {
    await openTournaments(app);
    await app.waitFor(async () => (await text(app, '#kavel-tournament-name')) === 'COPA KAVEL 2026', 10000, 'el torneo recuperado');
    await visible(app);
    assert.equal(await count(app, '#kavel-tournament-select option'), 2);
    await app.waitFor(async () => (await count(app, '#v15-athlete-list [data-athlete-id]')) === 4, 5000, 'los cuatro atletas');
    // A new window starts on the default category: the organiser finds the bracket.
    await clickCss(app, '#btn-buscar-llave');
    await app.waitFor(async () => (await count(app, '#finder-lista .finder-row')) === 1, 5000, 'el buscador de llaves');
    assert.match(await text(app, '#finder-lista .finder-row'), /Negro \(Danes\) \| SENIOR F -46 Kg4 atl\.En curso/);
    await clickCss(app, '#finder-lista .finder-open');
    await app.waitFor(async () => (await text(app, '.nodo-match[data-match-id=r2_m1] .b-azul .nombre-llave')) === 'SOFÍA PAZ', 5000, 'el ganador en su lugar');
    assert.equal(await text(app, '.nodo-match[data-match-id=match_final] .btn-lanzar-match'), 'FIGHT MATCH', 'the kept places come back');
    await bracketShot(app, 'llave-recuperada.png');
    // Restored once: the page stays.
    await app.driver.executeScript('window.__kavelStays = true;');
    await sleep(1500);
    assert.equal(await app.driver.executeScript('return window.__kavelStays === true'), true);
  } catch (e) {
    try { await screenshot(app, path.join(SHOTS, 'fallo-recuperacion.png')); } catch { /* no page */ }
    throw e;
  } finally {
    await stopApp(app);
  }
});
