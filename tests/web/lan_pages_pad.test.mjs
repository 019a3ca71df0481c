import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, click } from "./lib/page_loader.mjs";

async function pad(options = {}) {
  const page = await loadPage("mando-mobile.html", { clock: true, hash: "#k=AbC_d-123xyz0", ...options });
  assert.deepEqual(page.missing, []);
  assert.deepEqual(page.errors, []);
  return page;
}
const btn = (page, side, pts) => page.$(`[data-bando="${side}"][data-puntos="${pts}"]`);

test("first visit: J2 chosen and announced; the pairing key goes on the socket URL", async () => {
  const page = await pad();
  assert.ok(page.$("#btn-juez-2").classList.contains("activo"));
  assert.equal(page.text("#estado-conexion"), "INICIANDO CONEXIÓN");
  const roles = page.hub.sent("kavel_transmision").filter((m) => m.comandoAccion === "CLIENT_ROLE_UPDATE");
  assert.equal(roles[0].judgeIndex, 1);
  assert.equal(roles[0].role, "judge_mobile");
  assert.equal(roles[0].__source, "KAVEL_PAD");
  assert.equal(page.sockets[0].url, "ws://localhost/ws?k=AbC_d-123xyz0");
  page.close();
});

test("status from its own acknowledgement; role switch announced at once", async () => {
  const page = await pad({ local: { kavel_mobile_juez: "1" } });
  const s = page.sockets[0];
  s.serverOpen();
  assert.equal(page.text("#estado-conexion"), "RED LOCAL ONLINE · REGISTRANDO JUEZ...");
  assert.ok(page.$("#estado-conexion").classList.contains("online"));
  const id = page.window.KavelPad.instanceId;
  s.serverSend({ comandoAccion: "MOBILE_JUDGE_ACK", judgeIndex: 0, clientInstanceId: "someone-else", connected: true });
  assert.equal(page.text("#estado-conexion"), "RED LOCAL ONLINE · REGISTRANDO JUEZ...");
  click(page, "#btn-juez-1");
  const last = s.sentJson().at(-1);
  assert.equal(last.comandoAccion, "CLIENT_ROLE_UPDATE");
  assert.equal(last.judgeIndex, 0);
  assert.equal(page.window.localStorage.getItem("kavel_mobile_juez"), "0");
  s.serverSend({ comandoAccion: "MOBILE_JUDGE_ACK", judgeIndex: 0, clientInstanceId: id, connected: true });
  assert.equal(page.text("#estado-conexion"), "JUEZ 1 ASIGNADO EN PC · ONLINE");
  s.serverSend("not json");
  await page.tick(2000);
  assert.ok(s.sentJson().some((m) => m.comandoAccion === "CLIENT_HEARTBEAT"));
  page.close();
});

test("taps: the 180 ms guard, socket or channels but never both, the flash", async () => {
  const page = await pad();
  const s = page.sockets[0];
  s.serverOpen();
  // Not yet acknowledged as judge (a key of another role gets no acknowledgement): refused.
  click(page, btn(page, "azul", 2));
  assert.equal(page.text("#pulso-envio"), "VOTO NO ENVIADO · JUEZ SIN CONFIRMAR EN LA PC");
  await page.tick(200);
  s.serverSend({ comandoAccion: "MOBILE_JUDGE_ACK", judgeIndex: 1, clientInstanceId: page.window.KavelPad.instanceId, connected: true });
  const votes = () => s.sentJson().filter((m) => m.comandoAccion === "VOTO_MOBILE");
  const chanVotes = () => page.hub.sent().filter((m) => m.comandoAccion === "VOTO_MOBILE");
  click(page, btn(page, "azul", 3));
  await page.tick(100);
  click(page, btn(page, "rojo", 2));
  assert.equal(votes().length, 1);
  assert.deepEqual({ ...votes()[0], __kavelMsgId: undefined, clientInstanceId: undefined },
    { comandoAccion: "VOTO_MOBILE", bando: "azul", cantidad: 3, tipo: "casco", juez: 1, __source: "KAVEL_PAD", __kavelMsgId: undefined, clientInstanceId: undefined });
  assert.equal(chanVotes().length, 0);
  assert.equal(page.text("#pulso-envio"), "AZUL +3 / J2 / RED");
  assert.ok(page.$("#pulso-envio").classList.contains("activo"));
  await page.tick(450);
  assert.ok(!page.$("#pulso-envio").classList.contains("activo"));
  // The phone's clock set back an hour (or forward): the guard is 180 ms still.
  for (const step of [-3600000, 3600000]) {
    page.clock.stepWall(step);
    const sent = votes().length;
    click(page, btn(page, "rojo", 1));
    assert.equal(votes().length, sent + 1, `a tap after a step of ${step} ms`);
    await page.tick(200);
  }
  // Its link cut: a tap flashes a refusal, not a vote, and goes nowhere.
  const sentBeforeCut = votes().length;
  s.serverClose();
  assert.equal(page.text("#estado-conexion"), "RECONECTANDO / CANAL LOCAL");
  click(page, btn(page, "rojo", 6));
  assert.equal(votes().length, sentBeforeCut);
  assert.equal(chanVotes().length, 0);
  assert.equal(page.text("#pulso-envio"), "VOTO NO ENVIADO · SIN CONEXIÓN CON LA PC");
  page.close();
  // Before its socket ever opened, the same.
  const early = await pad();
  click(early, btn(early, "azul", 1));
  assert.equal(early.text("#pulso-envio"), "VOTO NO ENVIADO · SIN CONEXIÓN CON LA PC");
  assert.equal(early.hub.sent().filter((m) => m.comandoAccion === "VOTO_MOBILE").length, 0);
  early.close();
});

test("a second pad of one device is refused as judge and says why; the key stays out of storage", async () => {
  const page = await pad({ session: { kavel_mobile_pairing_key: "Viej0-Guardad" } });
  const s = page.sockets[0];
  s.serverOpen();
  const id = page.window.KavelPad.instanceId;
  s.serverSend({ comandoAccion: "MOBILE_JUDGE_REFUSED", judgeIndex: 1, clientInstanceId: "otro" });
  assert.equal(page.text("#estado-conexion"), "RED LOCAL ONLINE · REGISTRANDO JUEZ...");
  s.serverSend({ comandoAccion: "MOBILE_JUDGE_REFUSED", judgeIndex: 1, clientInstanceId: id });
  assert.equal(page.text("#estado-conexion"), "OTRO MANDO DE ESTE EQUIPO YA ES JUEZ · UNO POR EQUIPO");
  click(page, btn(page, "rojo", 2));
  assert.equal(page.text("#pulso-envio"), "VOTO NO ENVIADO · ESTE EQUIPO YA TIENE UN JUEZ");
  assert.equal(s.sentJson().filter((m) => m.comandoAccion === "VOTO_MOBILE").length, 0);
  // The slot freed, the next acknowledgement lets it vote.
  s.serverSend({ comandoAccion: "MOBILE_JUDGE_ACK", judgeIndex: 1, clientInstanceId: id, connected: true });
  await page.tick(200);
  click(page, btn(page, "rojo", 2));
  assert.equal(page.text("#pulso-envio"), "ROJO +2 / J2 / RED");
  const stored = [page.window.sessionStorage, page.window.localStorage].flatMap((st) => Object.keys(st).map((k) => st.getItem(k)));
  assert.ok(!stored.some((v) => String(v).includes("AbC_d-123xyz0") || String(v).includes("Viej0-Guardad")), JSON.stringify(stored));
  page.close();
});

test("reconnect after 500, 1000, 2000, 4000, 8000, then 10000 ms", async () => {
  const page = await pad();
  const delays = [];
  for (let i = 0; i < 7; i++) {
    page.sockets.at(-1).serverClose();
    const n = page.sockets.length;
    let waited = 0;
    while (page.sockets.length === n) { await page.tick(100); waited += 100; }
    delays.push(waited);
  }
  assert.deepEqual(delays, [500, 1000, 2000, 4000, 8000, 10000, 10000]);
  page.close();
});

test("a pad the hub does not take says so, and its taps flash no vote", async () => {
  const cases = [
    ["a link without key", { hash: "" }, []],
    ["a key the hub refused", {}, [{ comandoAccion: "SERVER_WELCOME", message: "Conectado a KAVEL DORUN", paired: false }]],
  ];
  for (const [name, options, greet] of cases) {
    const page = await pad(options);
    const s = page.sockets[0];
    s.serverOpen();
    greet.forEach((m) => s.serverSend(m));
    assert.equal(page.text("#estado-conexion"), "MANDO SIN EMPAREJAR · ABRÍ EL QR DE LA PC", name);
    s.serverSend({ comandoAccion: "MOBILE_JUDGE_ACK", judgeIndex: 1, clientInstanceId: page.window.KavelPad.instanceId, connected: true });
    assert.equal(page.text("#estado-conexion"), "MANDO SIN EMPAREJAR · ABRÍ EL QR DE LA PC", name);
    click(page, btn(page, "rojo", 2));
    assert.equal(page.text("#pulso-envio"), "VOTO NO ENVIADO · MANDO SIN EMPAREJAR", name);
    assert.equal(s.sentJson().filter((m) => m.comandoAccion === "VOTO_MOBILE").length, 0, name);
    page.close();
  }
  // A paired pad's welcome changes nothing.
  const page = await pad();
  page.sockets[0].serverOpen();
  page.sockets[0].serverSend({ comandoAccion: "SERVER_WELCOME", paired: true });
  assert.equal(page.text("#estado-conexion"), "RED LOCAL ONLINE · REGISTRANDO JUEZ...");
  page.close();
});

test("while the clock runs, a second without a state shows a weak signal; a stop or the states back clear it", async () => {
  const page = await pad();
  const s = page.sockets[0];
  s.serverOpen();
  const id = page.window.KavelPad.instanceId;
  s.serverSend({ comandoAccion: "MOBILE_JUDGE_ACK", judgeIndex: 1, clientInstanceId: id, connected: true });
  const acked = "JUEZ 2 ASIGNADO EN PC · ONLINE", weak = "SEÑAL DÉBIL · LOS VOTOS PUEDEN LLEGAR TARDE";
  const state = (sequence) => s.serverSend({ comandoAccion: "ESTADO_COMBATE_PUBLICO", sequence, cronometro: "01:30" });
  const run = async (n, sequence = 7) => { for (let i = 0; i < n; i++) { state(sequence); await page.tick(100); } };
  // The clock runs: ten states a second; a fade of 2 s.
  await run(10);
  assert.equal(page.text("#estado-conexion"), acked);
  await page.tick(800);
  assert.equal(page.text("#estado-conexion"), acked, "not before a second");
  await page.tick(500);
  assert.equal(page.text("#estado-conexion"), weak);
  assert.ok(page.$("#estado-conexion").classList.contains("offline"));
  await page.tick(700);
  state(7);
  assert.equal(page.text("#estado-conexion"), acked);
  assert.ok(page.$("#estado-conexion").classList.contains("online"));
  // A tap while weak is still sent.
  await run(5);
  await page.tick(1300);
  assert.equal(page.text("#estado-conexion"), weak);
  page.$(`[data-bando="rojo"][data-puntos="2"]`).click();
  assert.equal(s.sentJson().filter((m) => m.comandoAccion === "VOTO_MOBILE").length, 1);
  // The link answers with no state: the clock stopped, not the signal.
  s.serverSend({ comandoAccion: "MOBILE_JUDGE_ACK", judgeIndex: 1, clientInstanceId: id, connected: true });
  assert.equal(page.text("#estado-conexion"), acked);
  await page.tick(3000);
  assert.equal(page.text("#estado-conexion"), acked);
  // The operator stops the clock (a new sequence), then nothing: no alarm.
  await run(5, 8);
  state(9);
  await page.tick(3000);
  assert.equal(page.text("#estado-conexion"), acked);
  // Closed while weak: the reconnecting status, then the pads-full refusal says so.
  await run(5, 9);
  await page.tick(1300);
  assert.equal(page.text("#estado-conexion"), weak);
  s.serverClose();
  assert.equal(page.text("#estado-conexion"), "RECONECTANDO / CANAL LOCAL");
  await page.tick(600);
  page.sockets.at(-1).serverClose(4013);
  assert.equal(page.text("#estado-conexion"), "MANDOS COMPLETOS EN LA PC · REINTENTANDO");
  page.close();
});
