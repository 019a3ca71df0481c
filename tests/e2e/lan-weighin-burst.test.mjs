// Two sessions of the weigh-in form's key send their bursts of weigh-ins during a fight, then
// this PC's own window a thousand at once: the combat page goes on answering all through, and
// every weigh-in the console acknowledged is kept (in the pages' queue or the console's inbox);
// past the cap the sender is told no.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { scaled } from '../support/deadline.mjs';
import { startApp, sleep } from './lib/harness.mjs';
import { openPreparedFight, startClockByCommand, backendState, stopApp } from './lib/combat_flow.mjs';
import { connect, lanServerInfo } from './lib/lan_client.mjs';

const QUEUE = 'kavel_v15_mobile_weighin_queue';
const record = (session, n) => ({ comandoAccion: 'PESAJE_MOBILE', schemaVersion: 2, operation: 'REGISTRATION_OR_WEIGHIN',
  requestId: `mw-${session}-${n}`, nombre: `ATLETA ${session} ${n}`, club: 'HALCONES', cinturon: 'Negro (Danes)', sexo: 'F',
  fechaNacimiento: '2000-04-02', anoEvento: 2026, pesoOficialKg: 45.4, alturaCm: null, perfilCategoria: 'WT_SENIOR_8',
  peso: 'SENIOR F -46 Kg', categoriaLabel: 'SENIOR F -46 Kg', pesajeEstado: 'APROBADO_WT', participacionEstado: 'ACTIVO',
  estadoEvento: 'SIN_MARCAR', compensacion100g: false, validacionPesaje: { ok: true, pending: false, errors: [], warnings: [] },
  createdAt: new Date().toISOString() });

// The combat page's answer to a script and its clock, as seen from outside.
async function probe(app) {
  const t0 = Date.now();
  const clock = await app.driver.executeScript('return document.getElementById("cronometro").textContent');
  return { ms: Date.now() - t0, clock };
}

test('ráfagas de pesajes de dos sesiones durante un combate: la pantalla responde y nada acusado se pierde', { timeout: scaled(240000) }, async () => {
  const app = await startApp();
  const forms = [];
  const own = [];
  try {
    const info = await lanServerInfo(app);
    const key = new URL(info.weighInUrl).hash.slice(3);
    await openPreparedFight(app);
    await startClockByCommand(app);

    const usual = [];
    for (let i = 0; i < 10; i++) { usual.push((await probe(app)).ms); await sleep(100); }

    for (let s = 0; s < 2; s++) forms.push(await connect(`ws://127.0.0.1:${info.port}/ws?k=${key}`));
    // Each session as a phone's burst: 100 at once, then 20 a second for 10 s.
    let sending = true;
    const sent = [[], []];
    const burst = (async () => {
      for (let s = 0; s < 2; s++) for (let n = 0; n < 100; n++) { forms[s].send(record(s, n)); sent[s].push(`mw-${s}-${n}`); }
      for (let n = 100; n < 300; n++) {
        await sleep(50);
        for (let s = 0; s < 2; s++) { forms[s].send(record(s, n)); sent[s].push(`mw-${s}-${n}`); }
      }
      sending = false;
    })();
    const during = [];
    const clocks = new Set();
    while (sending) {
      const p = await probe(app);
      during.push(p.ms);
      clocks.add(p.clock);
      await sleep(100);
    }
    await burst;
    const slowest = Math.max(...during);
    console.log(`# respuesta de la página: habitual ≤ ${Math.max(...usual)} ms, durante las ráfagas ≤ ${slowest} ms (${during.length} pruebas)`);
    assert.ok(slowest < scaled(1000), `la página tardó ${slowest} ms en responder`);
    assert.ok(clocks.size >= 5, `el reloj avanzó en pantalla (${clocks.size} valores)`);
    assert.equal((await backendState(app)).running, true);

    // The hub's budget lets through what a desk sends; the rest is not acknowledged and stays
    // on the phone.
    const acked = new Set();
    const ackedNow = () => {
      for (const f of [...forms, ...own]) for (const m of f.messages) if (m.comandoAccion === 'PESAJE_RECIBIDO') acked.add(m.requestId);
      return acked.size;
    };
    const settled = async (what) => {
      let last = -1;
      await app.waitFor(async () => {
        const n = ackedNow();
        const still = n === last;
        last = n;
        await sleep(scaled(1000));
        return still;
      }, scaled(60000), what);
      await sleep(scaled(2000));
    };
    const queueIds = () => app.driver.executeScript('return JSON.parse(localStorage.getItem(arguments[0]) || "[]").map((e) => e.requestId)', QUEUE);
    const inboxIds = async () => {
      const r = await app.invoke('kavel_tournament_inbox', { kind: 'weigh_in' });
      assert.ok(r.ok, r.error);
      return (typeof r.value === 'string' ? JSON.parse(r.value) : r.value).map((e) => e.id);
    };
    const keptNow = async () => new Set([...(await queueIds()), ...(await inboxIds())]);
    await settled('los acuses de recibo de los formularios');
    const fromForms = acked.size;
    assert.ok(fromForms > 0 && fromForms < 600, `${fromForms} acusados a los formularios`);
    let kept = await keptNow();
    assert.deepEqual([...acked].filter((id) => !kept.has(id)), [], 'acusados y no guardados');
    assert.equal(kept.size, acked.size, 'nada que no se acusó');

    // Hundreds at once, as this PC's own window may send them (no budget): the page still
    // answers; the queue fills to its cap, then the inbox holds the rest, all acknowledged.
    own.push(await connect(`ws://127.0.0.1:${info.port}/ws`, 'kavel://localhost'));
    let n = 0;
    const sendOwn = async (count) => {
      for (let i = 0; i < count; i++) own[0].send(record('pc', n++));
      const busy = [];
      for (let i = 0; i < 30; i++) { busy.push((await probe(app)).ms); await sleep(100); }
      const slowest = Math.max(...busy);
      console.log(`# ${count} de una vez: la página responde en ≤ ${slowest} ms`);
      assert.ok(slowest < scaled(1000), `la página tardó ${slowest} ms en responder`);
      await settled('los acuses de recibo de la ventana');
    };
    await sendOwn(500 - fromForms);
    assert.equal((await queueIds()).length, 500, 'la cola llena hasta su tope');
    await sendOwn(500);
    const queued = await queueIds();
    const waiting = await inboxIds();
    console.log(`# ${acked.size} acusados: ${queued.length} en la cola, ${waiting.length} en la bandeja`);
    kept = new Set([...queued, ...waiting]);
    assert.deepEqual([...acked].filter((id) => !kept.has(id)), [], 'acusados y no guardados');
    assert.equal(queued.length, 500, 'la cola llena hasta su tope');
    assert.equal(new Set(queued).size, queued.length);
    assert.equal(kept.size, acked.size, 'nada que no se acusó');

    // The inbox is full too: a newcomer past both is refused to its sender, never acknowledged.
    let refusal = null;
    for (const last = n + 200; n < last && !refusal; ) {
      own[0].send(record('pc', n++));
      await sleep(50);
      refusal = own[0].messages.find((m) => m.comandoAccion === 'PESAJE_RECHAZADO') || null;
    }
    assert.ok(refusal, 'un rechazo con la bandeja llena');
    assert.equal(refusal.motivo, 'COLA_LLENA');
    assert.equal((await inboxIds()).length, 500);
    await sleep(scaled(2000));
    ackedNow();
    assert.equal(acked.has(refusal.requestId), false, 'el rechazado no se acusa');
    assert.deepEqual(await queueIds(), queued, 'nada de la cola se descartó');
    const finalKept = await keptNow();
    assert.deepEqual([...acked].filter((id) => !finalKept.has(id)), [], 'acusados y no guardados, al final');
  } finally {
    for (const f of [...forms, ...own]) f.close();
    await stopApp(app);
  }
});
