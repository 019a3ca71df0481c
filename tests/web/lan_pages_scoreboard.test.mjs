import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, loadScripts, key, click, BroadcastHub, FakeShell, plain } from "./lib/page_loader.mjs";

const BROADCAST = ["js/core/kavel_storage_keys.js", "js/core/kavel_core.js", "js/combat/combate_config.js", "js/combat/combate_helpers.js", "js/combat/combate_broadcast.js"];

async function board(options = {}) {
  const page = await loadPage("vista-publico.html", { clock: true, ...options });
  assert.deepEqual(page.missing, []);
  return page;
}

function st(over = {}) {
  return { comandoAccion: "ESTADO_COMBATE_PUBLICO", nombreRojo: "ANA PAZ", nombreAzul: "EVA SOL", subtextoRojo: "HALCONES", subtextoAzul: "TIGRES",
    ptsRojo: 0, ptsAzul: 0, fltRojo: 0, fltAzul: 0, cronometro: "02:00", roundActual: 1, lblFase: "ROUND", nativeMatchId: "m1", sequence: 1,
    updatedUtc: "2026-06-01T12:00:01.000Z", ...over };
}

test("socket address rules", async () => {
  // The loader serves pages from http://localhost: rule 2 gives that host.
  const cases = [
    ["", null, "ws://localhost/ws"],
    ["?kavelServer=10.0.0.5", null, "ws://10.0.0.5/ws"],
    ["?kavelServer=%20%20&server=192.168.1.20:5500", null, "ws://192.168.1.20:5500/ws"],
    ["?server=https://10.0.0.9:8443/a?b#c", null, "wss://10.0.0.9:8443/ws"],
    ["", " 10.1.1.1:5500 ", "ws://10.1.1.1:5500/ws"],
    ["?kavelServer=wss://tv.lan", "10.1.1.1", "wss://tv.lan/ws"],
    ["?kavelServer=http://[bad", null, "ws://localhost/ws"],
  ];
  for (const [search, stored, want] of cases) {
    const page = await loadScripts(BROADCAST, { search, local: stored ? { kavel_server_origin: stored } : {} });
    assert.equal(page.window.kavelResolveWebSocketUrl(), want, search + " " + stored);
    assert.equal(page.sockets[0].url, want);
    page.close();
  }
});

test("reconnect delays back off to 10 s and reset after an open", async () => {
  const page = await loadScripts(BROADCAST, { clock: true });
  const delays = [];
  for (let i = 0; i < 7; i++) {
    const s = page.sockets.at(-1);
    s.serverClose();
    const before = page.sockets.length;
    let waited = 0;
    while (page.sockets.length === before) { await page.tick(100); waited += 100; }
    delays.push(waited);
  }
  assert.deepEqual(delays, [500, 1000, 2000, 4000, 8000, 10000, 10000]);
  page.sockets.at(-1).serverOpen();
  page.sockets.at(-1).serverClose();
  let waited = 0;
  const n = page.sockets.length;
  while (page.sockets.length === n) { await page.tick(100); waited += 100; }
  assert.equal(waited, 500);
  page.close();
});

test("a message on both channels and the socket is drawn once; the display asks for state until one arrives", async () => {
  const hub = new BroadcastHub();
  const page = await board({ broadcastHub: hub });
  const sock = page.sockets[0];
  sock.serverOpen();
  await page.tick(80);
  const requests = hub.sent().filter((m) => m.comandoAccion === "PUBLIC_STATE_REQUEST");
  assert.ok(requests.length >= 2, "request on both channels");
  assert.ok(sock.sentJson().some((m) => m.comandoAccion === "PUBLIC_STATE_REQUEST" && m.__source === "KAVEL_PUBLIC_DISPLAY"));
  const events = [];
  page.window.addEventListener("kavel:public-state", (e) => events.push(e.detail));
  const Channel = hub.classFor(page.window);
  const sender = new Channel("kavel_transmision");
  const legacy = new Channel("orlem_transmision");
  const msg = st({ ptsRojo: 3, __kavelMsgId: "combat_1_x" });
  sender.postMessage(msg);
  legacy.postMessage(msg);
  sock.serverSend(msg);
  await page.settle();
  assert.equal(events.length, 1);
  assert.equal(page.text("#pub-pts-rojo"), "3");
  const before = hub.sent().filter((m) => m.comandoAccion === "PUBLIC_STATE_REQUEST").length;
  await page.tick(2000);
  assert.equal(hub.sent().filter((m) => m.comandoAccion === "PUBLIC_STATE_REQUEST").length, before, "no more requests after a state");
  page.close();
});

test("the operator answers one public-state request once, whichever path it came by", async () => {
  const page = await loadScripts(BROADCAST, { pagePath: "combate.html", clock: true });
  let answered = 0;
  page.window.kavelEmitCurrentPublicState = () => answered++;
  const req = { comandoAccion: "PUBLIC_STATE_REQUEST", __kavelMsgId: "public-state-request_1_a", clientInstanceId: "tv" };
  page.window.procesarMensajeTransmision({ data: req });
  page.window.procesarMensajeTransmision({ data: { ...req } });
  page.sockets[0].serverOpen();
  page.sockets[0].serverSend(req);
  assert.equal(answered, 1);
  page.close();
});

test("a flood of hellos keeps the presence table bounded and its publications few", async () => {
  const page = await loadScripts(BROADCAST, { clock: true });
  const w = page.window;
  let published = 0;
  w.addEventListener("kavel:presence", () => { published += 1; });
  const sock = page.sockets[0];
  sock.serverOpen();
  const hello = (id, extra = {}) => JSON.stringify({ comandoAccion: "CLIENT_HELLO", role: "screen", clientInstanceId: id, ...extra });
  const started = Date.now();
  for (let i = 0; i < 20000; i++) sock.serverSend(hello("flood-" + i));
  const floodMs = Date.now() - started;
  assert.ok(floodMs < 5000, `20 000 hellos took ${floodMs} ms`);
  assert.ok(published <= 1, `${published} publications during the flood`);
  sock.serverSend(hello("pad-real", { role: "judge_mobile", judgeIndex: 1 }));
  await page.tick(300);
  const clients = w.kavelGetPresenceClients();
  assert.equal(clients.length, 64);
  assert.equal(clients.at(-1).clientId, "pad-real");
  assert.equal(clients.at(-1).judgeIndex, 1);
  assert.ok(published <= 2, `${published} publications`);
  assert.equal(JSON.parse(w.sessionStorage.getItem("kavel_presence_cache_v18")).length, 16);
  // Ten seconds later a new hello finds the silent ones gone.
  await page.tick(10000);
  sock.serverSend(hello("otro"));
  await page.tick(300);
  assert.deepEqual([...w.kavelGetPresenceClients().map((c) => c.clientId)], ["otro"]);
  page.close();
});

test("the TV chips count this PC's public window only, and its window's word decides", async () => {
  const page = await loadScripts(BROADCAST, { clock: true });
  const w = page.window;
  const sock = page.sockets[0];
  sock.serverOpen();
  const tv = (id, peer) => JSON.stringify({ comandoAccion: "CLIENT_HELLO", role: "public_display", clientInstanceId: id, ...(peer ? { __kavelPeer: peer } : {}) });
  const open = (own) => w.kavelDisplayOpen(w.kavelGetPresenceClients(), own);
  sock.serverSend(tv("falsa", "unpaired"));
  sock.serverSend(tv("sin-marca"));
  sock.serverSend(tv("telefono-con-clave", "paired"));
  await page.tick(300);
  assert.deepEqual([...w.kavelGetPresenceClients().map((c) => c.peer)], ["unpaired", "unpaired", "paired"]);
  assert.equal(open(), false, "LAN clients announcing a display, paired or not");
  sock.serverSend(tv("ventana-pc", "local"));
  await page.tick(300);
  assert.equal(open(), true);
  assert.equal(open(false), false, "this PC's window closed: its last greetings count no more");
  await page.tick(12000);
  assert.equal(open(), false, "not heard for the presence age");
  assert.equal(open(true), true);
  // Over the tabs' channels only this PC's windows speak.
  [...page.hub.channels].find((c) => c.name === "kavel_transmision")
    ._deliver({ comandoAccion: "CLIENT_HELLO", role: "public_display", clientInstanceId: "canal", __kavelPeer: "unpaired" });
  await page.tick(300);
  assert.equal(w.kavelGetPresenceClients().find((c) => c.clientId === "canal").peer, "local");
  page.close();
});

test("the LAN scoreboard shows when it is not connected and when the PC serves no more viewers, and asks again later", async () => {
  const page = await board();
  const w = page.window;
  const T = w.KAVEL_PUBLIC_LINK_TEXTS;
  const shown = () => {
    const n = w.document.getElementById("pub-enlace");
    return n && !n.classList.contains("pub-hidden") ? n.textContent : "";
  };
  const nextSocket = async () => {
    const n = page.sockets.length;
    let waited = 0;
    while (page.sockets.length === n) { await page.tick(100); waited += 100; }
    return waited;
  };
  page.sockets[0].serverOpen();
  await page.tick(1100);
  assert.equal(shown(), "");
  page.sockets.at(-1).serverClose();
  assert.equal(shown(), T.offline);
  assert.equal(await nextSocket(), 500);
  // Refused: the hub's close says the PC is full.
  page.sockets.at(-1).serverOpen();
  page.sockets.at(-1).serverClose(4013);
  assert.equal(shown(), T.fullTitle + T.fullBody);
  assert.equal(await nextSocket(), 10000);
  page.sockets.at(-1).serverOpen();
  await page.tick(100);
  assert.equal(shown(), T.fullTitle + T.fullBody, "a retry refused again does not flicker");
  page.sockets.at(-1).serverClose(4013);
  assert.equal(await nextSocket(), 10000);
  page.sockets.at(-1).serverError();
  assert.equal(shown(), T.fullTitle + T.fullBody);
  page.sockets.at(-1).serverOpen();
  await page.tick(1100);
  assert.equal(shown(), "", "let in: the board is back");
  page.close();
});

test("fast-repeat guard and de-duplication", async () => {
  const page = await loadScripts(BROADCAST, { clock: true });
  const w = page.window;
  assert.equal(w.kavelVotoRepetidoMuyRapido("rojo", 2, "peto", 0), false);
  await page.tick(100);
  assert.equal(w.kavelVotoRepetidoMuyRapido("rojo", 2, "peto", 0), true);
  await page.tick(200);
  assert.equal(w.kavelVotoRepetidoMuyRapido("rojo", 2, "peto", 0), false);
  assert.equal(w.kavelVotoRepetidoMuyRapido("rojo", 2, "", undefined), false, "other key");
  assert.equal(w.kavelMensajeYaProcesado({}), false);
  assert.equal(w.kavelMensajeYaProcesado({ __kavelMsgId: "a" }), false);
  assert.equal(w.kavelMensajeYaProcesado({ __kavelMsgId: "a" }), true);
  await page.tick(8000);
  assert.equal(w.kavelMensajeYaProcesado({ __kavelMsgId: "a" }), false, "forgotten after 8 s");
  page.close();
});

test("order and merge of the two state forms", async () => {
  const page = await board();
  const w = page.window;
  const draw = (m) => w.manejarTransmision(m);
  draw(st({ sequence: 42, srcBanderaRojo: "banderas/ar.png", rankRojo: "3", mostrarGapHUD: true, gapTexto: "GAP 12", roundActual: "G", lblFase: "GOLDEN", ptsRojo: 5 }));
  assert.equal(page.text("#pub-round-actual"), "G");
  // runtime form, lower sequence: dropped
  draw(st({ nativeCore: true, sequence: 41, ptsRojo: 1, roundActual: 4, lblFase: "ROUND", subtextoRojo: "" }));
  assert.equal(page.text("#pub-pts-rojo"), "5");
  // runtime form, higher sequence: drawn, keeps flags, gap, round and phase of the page form
  draw(st({ nativeCore: true, sequence: 43, ptsRojo: 7, roundActual: 4, lblFase: "ROUND", subtextoRojo: "" , updatedUtc: "2026-06-01T12:00:02.000Z"}));
  assert.equal(page.text("#pub-pts-rojo"), "7");
  assert.equal(page.text("#pub-round-actual"), "G");
  assert.equal(page.text("#pub-lbl-fase"), "GOLDEN");
  assert.equal(page.text("#pub-subtexto-rojo"), "HALCONES");
  assert.equal(page.$("#pub-bandera-rojo").getAttribute("src"), "banderas/ar.png");
  assert.equal(page.$("#pub-gap-hud-bar").classList.contains("pub-hidden"), false);
  assert.equal(w.__kavelLastPublicSnapshot.rankRojo, "3");
  // the other form of the same sequence with more time on its clock: dropped
  draw(st({ sequence: 43, ptsRojo: 9, cronometro: "02:01", updatedUtc: "2026-06-01T12:00:03.000Z" }));
  assert.equal(page.text("#pub-pts-rojo"), "7");
  // a new match, later time, lower sequence: drawn, nothing inherited
  draw(st({ nativeMatchId: "m2", sequence: 0, ptsRojo: 0, updatedUtc: "2026-06-01T12:00:30.000Z", nativeCore: true, roundActual: 1 }));
  assert.equal(page.text("#pub-pts-rojo"), "0");
  assert.equal(page.text("#pub-round-actual"), "1");
  assert.equal(w.__kavelLastPublicSnapshot.srcBanderaRojo, undefined);
  // without a match id: always drawn
  draw(st({ nativeMatchId: undefined, sequence: -5, ptsAzul: 4, updatedUtc: "2020-01-01T00:00:00.000Z" }));
  assert.equal(page.text("#pub-pts-azul"), "4");
  // the old form without comandoAccion
  draw({ cronometro: "0:59", ptsRojo: 1, ptsAzul: 2 });
  assert.equal(page.text("#pub-pts-azul"), "2");
  page.close();
});

test("a state far ahead of the engine is not taken, and whatever got in ahead holds back one of the engine's states at most", async () => {
  const page = await board();
  const w = page.window;
  const draw = (m) => w.manejarTransmision(m);
  const eng = (seq, pts, utc = "2026-06-01T12:00:00.000Z") => st({ nativeCore: true, sequence: seq, ptsRojo: pts, updatedUtc: utc });
  draw(eng(5, 1));
  // a page-form state far ahead of the engine's sequence
  draw(st({ sequence: 1e12, ptsRojo: 99 }));
  draw(st({ sequence: 5 + 33, ptsRojo: 98 }));
  assert.equal(page.text("#pub-pts-rojo"), "1");
  draw(st({ sequence: 5 + 32, ptsRojo: 2 }));
  assert.equal(page.text("#pub-pts-rojo"), "2");
  draw(eng(8, 3));
  assert.equal(page.text("#pub-pts-rojo"), "2", "one engine state under it: held back");
  draw(eng(9, 4));
  assert.equal(page.text("#pub-pts-rojo"), "4", "the next one is drawn");
  draw(eng(8, 9));
  assert.equal(page.text("#pub-pts-rojo"), "4", "a late engine state: dropped");
  draw(st({ sequence: 9, ptsRojo: 5 }));
  assert.equal(page.text("#pub-pts-rojo"), "5");
  page.close();
});

test("a wall-clock step on the engine's PC or the display's never freezes a display: states go by match and sequence", async () => {
  const H = 3600000;
  const at = (ms) => new Date(Date.UTC(2026, 5, 1, 12, 0, 0) + ms).toISOString();
  const page = await board();
  const w = page.window;
  const draw = (m) => w.manejarTransmision(m);
  const eng = (seq, pts, clock, utc, over = {}) => st({ nativeCore: true, sequence: seq, ptsRojo: pts, cronometro: clock, updatedUtc: utc, ...over });
  const shown = () => [page.text("#pub-pts-rojo"), page.text("#pub-cronometro")];
  draw(eng(10, 1, "01:25", at(0)));
  draw(st({ sequence: 10, ptsRojo: 1, cronometro: "01:25", updatedUtc: at(0) }));
  // the engine's PC steps back 1 h while the clock runs
  draw(eng(10, 1, "01:24", at(-H + 100)));
  assert.deepEqual(shown(), ["1", "01:24"], "the clock goes on");
  draw(eng(11, 2, "01:24", at(-H + 200)));
  draw(st({ sequence: 11, ptsRojo: 2, cronometro: "01:23", updatedUtc: at(-H + 900) }));
  assert.deepEqual(shown(), ["2", "01:23"], "a later point in both forms");
  // then forward 1 h (far past the display's own clock)
  draw(eng(12, 4, "01:00", at(H + 24000)));
  assert.deepEqual(shown(), ["4", "01:00"]);
  draw(eng(12, 4, "00:59", at(H + 25000)));
  assert.deepEqual(shown(), ["4", "00:59"]);
  // the display's own clock steps as well
  page.clock.now += H;
  draw(eng(13, 6, "00:58", at(-H)));
  assert.deepEqual(shown(), ["6", "00:58"]);
  // late states of the same match stay out, whatever their stamps
  draw(eng(12, 9, "00:59", at(2 * H)));
  draw(st({ sequence: 12, ptsRojo: 9, cronometro: "00:59", updatedUtc: at(2 * H) }));
  assert.deepEqual(shown(), ["6", "00:58"]);
  // a new match stamped before the old one is drawn; the old match's late states stay out
  draw(eng(0, 0, "02:00", at(-2 * H), { nativeMatchId: "m2" }));
  assert.deepEqual(shown(), ["0", "02:00"]);
  draw(eng(14, 8, "00:50", at(3 * H)));
  draw(st({ sequence: 14, ptsRojo: 8, cronometro: "00:50", updatedUtc: at(3 * H) }));
  assert.deepEqual(shown(), ["0", "02:00"], "the match the engine moved on from");
  draw(eng(1, 2, "01:59", at(-3 * H), { nativeMatchId: "m2" }));
  assert.deepEqual(shown(), ["2", "01:59"]);
  page.close();
});

test("clock text, judge boxes, flags and outside texts drawn as text", async () => {
  const page = await board();
  const w = page.window;
  for (const [v, want] of [["1:05", "1:05"], ["12:30", "12:30"], ["130", "00:00"], [90, "00:00"], ["1:5", "00:00"]]) {
    w.manejarTransmision(st({ nativeMatchId: undefined, cronometro: v }));
    assert.equal(page.text("#pub-cronometro"), want, String(v));
  }
  w.manejarTransmision(st({ nativeMatchId: undefined, esTiempoCritico: true, mandosActivos: 1 }));
  assert.ok(page.$("#pub-cronometro").classList.contains("alerta-critica"));
  assert.equal(page.$("#pub-j2-rojo-box").style.display, "none");
  assert.equal(page.$("#pub-j2-azul-box").style.display, "none");
  assert.equal(page.$("#pub-j1-azul-box").style.display, "flex");
  const evil = "<img src=x onerror=alert(1)>";
  w.manejarTransmision(st({ nativeMatchId: undefined, nombreRojo: evil, subtextoAzul: evil, mandosActivos: 2 }));
  assert.equal(page.$$("#pub-nombre-rojo img").length + page.$$("#pub-subtexto-azul img").length, 0);
  assert.equal(page.text("#pub-nombre-rojo").replace(/\s/g, ""), evil.replace(/\s/g, ""));
  assert.equal(page.text("#pub-subtexto-azul"), evil);
  for (const [src, shown] of [["banderas/ar.png", "banderas/ar.png"], ["data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
    ["javascript:alert(1)", null], ["https://evil.example/x.png", null], ["banderas/../../x", null], ["", null]]) {
    w.manejarTransmision(st({ nativeMatchId: undefined, srcBanderaAzul: src }));
    const img = page.$("#pub-bandera-azul");
    assert.equal(img.getAttribute("src"), shown, src);
    assert.equal(img.style.display, shown ? "" : "none", src);
  }
  w.manejarTransmision(st({ nativeMatchId: undefined }));
  assert.equal(page.$("#pub-bandera-azul").style.display, "none", "a missing flag leaves the image as it was");
  page.close();
});

test("a point's floating text and icon on the public screen come from the technique table", async () => {
  const page = await board();
  const w = page.window;
  for (const key of [...w.kavelTechniqueKeys(), "desconocida"]) {
    w.manejarTransmision({ comandoAccion: "MOSTRAR_IMPACTO_PUNTO", bando: "rojo", tipo: key, cantidad: 2 });
    const t = w.kavelGetTechnique(key);
    assert.equal(page.$$(".texto-flotante-tv-tecnica").at(-1).textContent, t ? w.kavelTechniqueLabel(key) : "PUNTOS", key);
    assert.equal(page.$("#pub-hit-rojo").className, `icono-hit-reciente tkd-icon${t ? " " + t.icon : ""} show`, key);
  }
  page.close();
});

test("vote lights keep their hold; the winner panels", async () => {
  const page = await board();
  const w = page.window;
  w.manejarTransmision({ comandoAccion: "VOTO_JUEZ_VISUAL", juez: 0, bando: "azul", cantidad: 3, tipo: "casco", estado: "confirmed", duracionMs: 300 });
  assert.equal(page.text("#pub-j1-azul-val"), "3");
  await page.tick(200);
  w.manejarTransmision({ comandoAccion: "VOTO_JUEZ_LIMPIAR", juez: 0 });
  assert.equal(page.text("#pub-j1-azul-val"), "3", "held");
  await page.tick(499);
  assert.equal(page.text("#pub-j1-azul-val"), "3");
  await page.tick(2);
  assert.equal(page.text("#pub-j1-azul-val"), "--");
  w.manejarTransmision({ comandoAccion: "VOTO_JUEZ_VISUAL", juez: 1, bando: "rojo", cantidad: 2, tipo: "peto", estado: "pending" });
  assert.ok(page.$("#pub-j2-rojo-box").classList.contains("voto-pendiente"));
  await page.tick(1100);
  assert.equal(page.text("#pub-j2-rojo-val"), "--");

  const show = (t) => w.manejarTransmision({ comandoAccion: "MOSTRAR_GANADOR_PUBLICO", tituloRound: "ROUND 1", ganadorRoundTexto: "ROJO\n<b>ANA</b>", criterioRoundTexto: t, bandoGanador: "rojo" });
  show("PUNTOS");
  const modal = page.$("#pub-modal-round");
  assert.equal(modal.classList.contains("pub-hidden"), false);
  assert.equal(page.$$("#pub-modal-r-ganador b").length, 0);
  assert.equal(page.$$("#pub-modal-r-ganador br").length, 1);
  assert.ok(page.$(".bando.rojo").classList.contains("round-win-glow"));
  await page.tick(5000);
  show("PUNTOS 2");
  await page.tick(7999);
  assert.equal(modal.classList.contains("pub-hidden"), false);
  await page.tick(2);
  assert.equal(modal.classList.contains("pub-hidden"), true);
  w.manejarTransmision({ comandoAccion: "MONTAJE_PERMANENTE_CAMPEON_TOTAL", nombre: "EVA <i>SOL</i>", club: "TIGRES", bando: "azul" });
  assert.equal(page.text("#pub-modal-r-titulo"), "🏆 FIN DEL COMBATE 🏆");
  assert.equal(page.text("#pub-modal-r-ganador"), "GANADOR TOTAL:EVA <i>SOL</i>");
  assert.equal(page.text("#pub-modal-r-criterio"), "ACADEMIA: TIGRES");
  assert.ok(page.$(".bando.azul").classList.contains("round-win-glow"));
  assert.ok(!page.$(".bando.rojo").classList.contains("round-win-glow"));
  await page.tick(20000);
  assert.equal(modal.classList.contains("pub-hidden"), false, "stays");
  w.manejarTransmision({ comandoAccion: "RESET_TV_NUEVO_COMBATE" });
  assert.equal(modal.classList.contains("pub-hidden"), true);
  assert.ok(!page.$(".bando.azul").classList.contains("round-win-glow"));
  page.close();
});

test("window controls: Escape closes through the bridge, F11 toggles once, exit button", async () => {
  const shell = new FakeShell({ label: "public-display", commands: { kavel_close_current_window: null, kavel_toggle_fullscreen: null } });
  const page = await board({ shell });
  key(page, "Escape");
  key(page, "F11");
  await page.settle();
  assert.equal(shell.callsOf("kavel_close_current_window").length, 1);
  assert.equal(shell.callsOf("kavel_toggle_fullscreen").length, 1);
  const btn = page.$("#kavel-public-exit-control");
  assert.equal(btn.textContent, "✕ CERRAR TV");
  assert.equal(btn.getAttribute("aria-label"), "Cerrar pantalla pública");
  click(page, btn);
  await page.settle();
  assert.equal(shell.callsOf("kavel_close_current_window").length, 2);
  page.close();
});

// A 2D context that keeps what was drawn, and blob addresses that can be told apart.
function fakeCanvas(window, log) {
  const ctx = { fills: [], gradients: [] };
  ["save", "restore", "translate", "scale"].forEach((m) => { ctx[m] = () => {}; });
  ctx.fillRect = (x, y, w, h) => ctx.fills.push({ style: ctx.fillStyle, x, y, w, h });
  ctx.createRadialGradient = () => { const g = { stops: [], addColorStop: (at, c) => g.stops.push([at, c]) }; ctx.gradients.push(g); return g; };
  window.HTMLCanvasElement.prototype.getContext = function () { log.canvases.push(this); return ctx; };
  window.HTMLCanvasElement.prototype.toBlob = function (done) { done(new window.Blob(["png"])); };
  let n = 0;
  window.URL.createObjectURL = () => `blob:fondo-${++n}`;
  window.URL.revokeObjectURL = (u) => log.revoked.push(u);
  log.ctx = ctx;
}

test("the scoreboard's backdrop is painted once into an image of the window's size, again after a resize", async () => {
  const log = { canvases: [], revoked: [] };
  const page = await board({ beforeScripts: (w) => fakeCanvas(w, log) });
  const body = page.window.document.body;
  assert.equal(log.canvases.length, 1);
  assert.equal(log.canvases[0].width, page.window.innerWidth);
  assert.equal(log.canvases[0].height, page.window.innerHeight);
  assert.match(body.style.backgroundImage, /url\("?blob:fondo-1"?\)/);
  assert.equal(body.style.backgroundSize, "100% 100%");
  // The base colour first, then the grid lines, then the two glows fading out at 55 %.
  const fills = log.ctx.fills;
  assert.deepEqual([fills[0].style, fills[0].w, fills[0].h], ["#05060a", page.window.innerWidth, page.window.innerHeight]);
  assert.ok(fills.filter((f) => f.style === "rgba(255, 214, 0, .04)").length >= page.window.innerWidth / 40);
  assert.deepEqual(log.ctx.gradients.map((g) => g.stops.map((s) => s[0])), [[0, 0.55, 1], [0, 0.55, 1]]);
  assert.deepEqual(log.ctx.gradients.map((g) => g.stops[0][1]).sort(), ["rgba(0, 110, 255, 0.35)", "rgba(230, 20, 40, 0.35)"]);

  for (let i = 0; i < 5; i++) { page.window.dispatchEvent(new page.window.Event("resize")); await page.tick(50); }
  assert.equal(log.canvases.length, 1, "a resize in progress paints nothing yet");
  await page.tick(200);
  assert.equal(log.canvases.length, 2, "one new image once the size settles");
  assert.match(body.style.backgroundImage, /blob:fondo-2/);
  assert.deepEqual(log.revoked, ["blob:fondo-1"]);
  page.close();
});

test("without a canvas the scoreboard keeps the stylesheet's backdrop", async () => {
  const page = await board({ beforeScripts: (w) => { w.HTMLCanvasElement.prototype.getContext = () => null; } });
  assert.equal(page.window.document.body.style.backgroundImage, "");
  page.close();
});

test("fight after fight the display keeps what it holds: one element per sound, the same elements and timers", async () => {
  const made = [];
  class CountedAudio {
    constructor(src) { this.src = src; this.volume = 1; this.currentTime = 0; this.paused = true; made.push(src); }
    play() { this.paused = false; return Promise.resolve(); }
    pause() { this.paused = true; }
  }
  const page = await board({ beforeScripts: (w) => { w.Audio = CountedAudio; } });
  const w = page.window;
  const base = Date.parse("2026-06-01T12:00:00.000Z");
  const after = [];
  for (let n = 1; n <= 30; n++) {
    const m = `m${n}`, at = (s) => new Date(base + n * 600000 + s * 1000).toISOString();
    // What a combat page sends a display in a fight: its sound setting on load, the states
    // with their points, the judges' lights, the gong, the result.
    w.manejarTransmision({ comandoAccion: "RESET_TV_NUEVO_COMBATE" });
    w.manejarTransmision({ comandoAccion: "CONFIGURAR_AUDIO", audioHabilitado: true, __kavelMsgId: `audio-${n}` });
    for (let i = 0; i < 300; i++) {
      const hit = i % 50 === 25 ? { hitBando: "rojo", hitTipo: "peto", hitCantidad: 2 } : {};
      w.manejarTransmision(st({ nativeMatchId: m, sequence: i, nativeCore: i % 2 === 0, ptsRojo: Math.floor(i / 50) * 2, updatedUtc: at(i / 10), ...hit }));
      if (i % 60 === 0) w.manejarTransmision({ comandoAccion: "VOTO_JUEZ_VISUAL", juez: i % 120 ? 1 : 0, bando: "azul", cantidad: 1, tipo: "punio", estado: "pending" });
      if (i % 10 === 0) await page.tick(100);
    }
    w.manejarTransmision({ comandoAccion: "REPRODUCIR_AUDIO", tipoAudio: "chicharra" });
    w.manejarTransmision({ comandoAccion: "MOSTRAR_GANADOR_PUBLICO", tituloRound: "ROUND 1", ganadorRoundTexto: "HONG\nANA PAZ", bandoGanador: "rojo" });
    w.manejarTransmision({ comandoAccion: "MONTAJE_PERMANENTE_CAMPEON_TOTAL", bando: "rojo", nombre: "ANA PAZ", club: "HALCONES" });
    w.manejarTransmision({ comandoAccion: "REPRODUCIR_AUDIO", tipoAudio: "victoria" });
    await page.tick(10000);
    after.push({ elements: page.document.getElementsByTagName("*").length, timers: page.clock.pending() });
  }
  assert.ok(made.length <= 4, `audio elements made: ${made.length}`);
  assert.deepEqual(after.at(-1), after[1], "fight 30 holds what fight 2 held");
  page.close();
});
