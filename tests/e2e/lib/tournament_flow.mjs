// The tournament page as an organiser fills it: a new tournament, athletes through the form,
// the weigh-in of each and the attendance of all.
import assert from 'node:assert/strict';
import { waitForPage, waitForBootRoute } from './harness.mjs';

export async function text(app, css) {
  return app.driver.executeScript('const n = document.querySelector(arguments[0]); return n ? n.textContent.trim() : null;', css);
}
export async function clickCss(app, css) {
  const ok = await app.driver.executeScript(`const n = document.querySelector(arguments[0]); if (!n) return false;
    n.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true})); return true;`, css);
  assert.ok(ok, `nada que pulsar: ${css}`);
}
export const count = (app, css) => app.driver.executeScript('return document.querySelectorAll(arguments[0]).length', css);

export async function visible(app) {
  await app.waitFor(async () => (await app.driver.executeScript('return document.documentElement.style.visibility')) !== 'hidden', 8000, 'la página visible');
}
export async function toLobby(app) {
  const route = await waitForBootRoute(app);
  if (route.startsWith('legal.html')) assert.equal((await app.invoke('kavel_accept_legal', {})).ok, true);
  await app.driver.get('kavel://localhost/index.html');
  await waitForPage(app, 'index.html');
}
export async function openTournaments(app) {
  await toLobby(app);
  await visible(app);
  await clickCss(app, '#btn-abrir-torneo');
  await waitForPage(app, 'torneo.html');
  await visible(app);
}

// Name as typed; shown in upper case once created.
export async function newTournament(app, name) {
  await clickCss(app, '#btn-torneo-nuevo');
  await app.waitFor(async () => (await count(app, '.kavel-tm-input')) === 1, 5000, 'el diálogo de nuevo torneo');
  await app.driver.executeScript(`document.querySelector('.kavel-tm-input').value = arguments[0];`, name);
  await clickCss(app, '.kavel-tm-ok');
  // The page reloads on the new tournament: a script may meet the unload.
  await app.waitFor(async () => {
    try { return (await text(app, '#kavel-tournament-name')) === name.toUpperCase() && (await count(app, '.kavel-tm-input')) === 0; } catch { return false; }
  }, 8000, 'el torneo nuevo activo');
  await waitForPage(app, 'torneo.html');
  await visible(app);
}

// [name, club] pairs, all in SENIOR F -46 Kg.
export async function registerAthletes(app, athletes) {
  for (const [i, [name, club]] of athletes.entries()) {
    await app.driver.executeScript(`
      const set = (id, v) => { const n = document.getElementById(id); n.value = v; n.dispatchEvent(new Event('input', {bubbles: true})); n.dispatchEvent(new Event('change', {bubbles: true})); };
      set('torn-nombre', arguments[0]); set('torn-club', arguments[1]);
      set('torn-categoria-principal', 'ADULTOS'); set('torn-sexo', 'F'); set('torn-peso', 'SENIOR F -46 Kg');
      set('torn-fecha-nacimiento', '2001-03-0' + (arguments[2] + 1));`, name, club, i);
    await clickCss(app, '#btn-guardar-atleta');
    await app.waitFor(async () => (await count(app, '#v15-athlete-list [data-athlete-id]')) === i + 1, 5000, `el atleta ${i + 1} inscripto`);
  }
}

// Every athlete of the list weighed in at 45.n kg.
export async function weighAll(app, n) {
  for (let i = 0; i < n; i++) {
    await app.driver.executeScript(`document.querySelectorAll('#v15-athlete-list .btn-weighin-row')[arguments[0]].click();`, i);
    await app.waitFor(async () => (await count(app, '#weighin-peso')) === 1, 5000, 'el modal de pesaje');
    // The header's name, club and belt, each on its own line as drawn.
    const head = await app.driver.executeScript(`const h = document.querySelector('.weighin-athlete');
      return { lines: h.innerText.split('\\n').map((l) => l.trim()).filter(Boolean), parts: [...h.children].map((c) => c.textContent.trim()) };`);
    assert.deepEqual(head.lines, head.parts, 'the weigh-in header as separate lines');
    await app.driver.executeScript(`const n = document.getElementById('weighin-peso'); n.value = '45.' + arguments[0]; n.dispatchEvent(new Event('input'));`, i + 1);
    assert.match(await text(app, '.weighin-verdict-title'), /^✓ APTO PARA SENIOR F -46 Kg$/);
    await clickCss(app, '.btn-weighin-ok');
    await app.waitFor(async () => (await count(app, '#weighin-peso')) === 0, 5000, 'el modal cerrado');
  }
  await app.waitFor(async () => (await count(app, '.weighin-badge[data-state=ok]')) === n, 5000, `${n} pesajes aptos`);
}

export async function markAllPresent(app, n) {
  await clickCss(app, '#btn-marcar-presentes');
  await app.waitFor(async () => (await count(app, '#kavel-dialog-root .kd-ok')) === 1, 5000, 'la confirmación');
  assert.match(await text(app, '#kavel-dialog-root'), new RegExp(`Se marcarán ${n} competidor\\(es\\)`));
  await clickCss(app, '#kavel-dialog-root .kd-ok');
  await app.waitFor(async () => (await text(app, '#kavel-attendance-panel [data-status=PRESENTE] b')) === String(n), 5000, `${n} presentes`);
}

// A ready bout of the bracket fought through setup and combat, won by `side`; back on the
// tournament page with the bout closed.
export async function fightBout(app, matchId, side) {
  await app.waitFor(async () => (await text(app, `.nodo-match[data-match-id=${matchId}] .btn-lanzar-match`)) === 'FIGHT MATCH', 8000, `${matchId} listo`);
  const names = await app.driver.executeScript(`const m = document.querySelector('.nodo-match[data-match-id=' + arguments[0] + ']');
    return [m.querySelector('.b-rojo .nombre-llave').textContent, m.querySelector('.b-azul .nombre-llave').textContent];`, matchId);
  await clickCss(app, `.nodo-match[data-match-id=${matchId}] .btn-lanzar-match`);
  await waitForPage(app, 'setup.html');
  await visible(app);
  await app.waitFor(async () => (await app.driver.executeScript('return document.getElementById("cfg-nombre-rojo").value')) === names[0], 8000, 'el setup del combate');
  await clickCss(app, '[data-action=iniciar]');
  await waitForPage(app, 'combate.html');
  await app.waitFor(async () => { const r = await app.invoke('kavel_get_state', {}); return r.ok && r.value.rojo.name === names[0] && r.value.azul.name === names[1] && !r.value.winner; }, 10000, 'el combate en el motor');
  const fin = await app.invoke('kavel_finish_match', { side, reason: 'Decisión arbitral' });
  assert.ok(fin.ok, fin.error);
  await app.waitFor(async () => (await text(app, '#modal-r-titulo')) === 'COMBATE FINALIZADO', 8000, 'el resultado');
  await openTournaments(app);
  await app.waitFor(async () => (await text(app, `.nodo-match[data-match-id=${matchId}] .btn-lanzar-match`)) === 'COMBATE CERRADO', 8000, `${matchId} cerrado`);
  return names[side === 'rojo' ? 0 : 1];
}

// A two-second hold button, pressed as an operator does.
export async function holdCss(app, css) {
  await app.driver.executeScript(`document.querySelector(arguments[0]).dispatchEvent(new PointerEvent('pointerdown', {bubbles: true, button: 0}));`, css);
  await new Promise((r) => setTimeout(r, 2300));
  await app.driver.executeScript(`const n = document.querySelector(arguments[0]); if (n) n.dispatchEvent(new PointerEvent('pointerup', {bubbles: true}));`, css);
}
