import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { loadPage, click, key, FakeShell, plain } from "./lib/page_loader.mjs";

const RECORD = {
  matchId: "combate_libre_100", keyLlave: "libre", nombreRojo: "ANA PAZ", nombreAzul: "EVA SOL", clubRojo: "HALCONES", clubAzul: "TIGRES",
  paisRojo: "ar", paisAzul: "br", categoria: "Negro (Danes) | SENIOR M -54 Kg", tiempoRound: 120, tiempoDescanso: 60, tiempoMedico: 60,
  tiempoMedicoMax: 120, tiempoGolden: 60, sistema: "best3", rulesProfileId: "WT_2026_BEST_OF_THREE", mandosActivos: 2, coincidenciasRequeridas: 2,
  gamjeomLimiteActivo: true, gamjeomMax: 5, pointGapActivo: true, pointGapPts: 15, passiveLast10DoublePoint: true,
};

function side(name, score = 0) {
  return { name, club: "", country: "", score, gamjeoms: 0, totalGamjeoms: 0, gamjeomHistory: [], roundsWon: 0,
    breakdown: { punio: 0, peto: 0, casco: 0, petogiro: 0, cascogiro: 0, gamjeomPoints: 0, pssImpacts: 0 } };
}

function state(over = {}) {
  return {
    matchId: "6f1c2a4e-0000-4000-8000-000000000001", sourceContext: { ...RECORD }, medicalElapsedMs: 0, correctionPending: false, sequence: 1,
    rules: { rulesProfileId: "WT_2026_BEST_OF_THREE", sistema: "best3", roundDurationMs: 120000, restDurationMs: 60000, medicalDurationMs: 60000,
      goldenDurationMs: 60000, passiveLast10DoublePoint: true, coincidencesRequired: 2 },
    phase: "ready", currentRound: 1, remainingMs: 120000, running: false, rojo: side("ANA PAZ"), azul: side("EVA SOL"), winner: null,
    finishReason: null, pendingSuperiority: false, superiorityReason: null, updatedUtc: "2026-06-01T12:00:00+00:00", ...over,
  };
}

// A tiny backend: the live state, changed by the commands the page sends.
function backend(initial = state({ sequence: 0, sourceContext: null, phase: "configuring" })) {
  const b = { live: initial };
  const bump = (patch) => (b.live = { ...b.live, ...patch, sequence: b.live.sequence + 1 });
  b.shell = new FakeShell({
    commands: {
      kavel_get_state: () => b.live,
      kavel_new_match: () => (b.live = state({ sequence: 0, sourceContext: null, phase: "configuring", matchId: "6f1c2a4e-0000-4000-8000-000000000002" })),
      kavel_bootstrap_match: (args) => {
        const same = b.live.sequence > 0 && !b.live.winner && JSON.stringify(b.live.sourceContext) === JSON.stringify(args.config.activeMatch);
        if (!same) b.live = state({ sequence: 0, phase: "configuring" });
        b.live = { ...b.live, sourceContext: args.config.activeMatch };
        return same ? b.live : bump({ phase: "ready" });
      },
      kavel_toggle_timer: () => bump({ running: !b.live.running, phase: b.live.phase === "ready" ? "pelea" : b.live.phase }),
      kavel_pause_timer: () => bump({ running: false }),
      kavel_score: (a) => {
        const s = { ...b.live[a.side], score: b.live[a.side].score + a.points };
        return bump({ [a.side]: s });
      },
      kavel_gamjeom: (a) => bump({ [a.side]: { ...b.live[a.side], gamjeoms: b.live[a.side].gamjeoms + a.delta } }),
      kavel_adjust_time: (a) => bump({ remainingMs: Math.max(0, b.live.remainingMs + a.deltaMs) }),
      kavel_begin_medical: () => bump({ phase: "kyeshi", running: true }),
      kavel_end_medical: () => bump({ phase: "pelea", running: false }),
      kavel_resolve_period_end: () => bump({ phase: "descanso", rojo: { ...b.live.rojo, roundsWon: 1 } }),
      kavel_begin_next_round: () => bump({ phase: "pelea", running: false, currentRound: b.live.currentRound + 1, remainingMs: 120000 }),
      kavel_set_manual_operator_mode: { ok: true },
      kavel_input_status: null,
      kavel_judge_vote: { status: "pending" },
    },
  });
  b.set = (patch) => (b.live = { ...b.live, ...patch });
  return b;
}

class FakeAudio {
  constructor(src) { this.src = src; this.volume = 1; this.currentTime = 0; FakeAudio.played = FakeAudio.played || []; }
  play() { if (this.volume > 0) FakeAudio.played.push(this.src); return Promise.resolve(); }
  pause() {}
}

async function combat(b, opts = {}) {
  FakeAudio.played = [];
  const page = await loadPage("combate.html", {
    clock: true, shell: b.shell, search: opts.search || "", session: { kavel_active_match_rules: JSON.stringify(RECORD), ...(opts.session || {}) }, local: opts.local || {},
    beforeScripts: (w) => { w.Audio = FakeAudio; },
  });
  await page.tick(50);
  return page;
}

const sentOf = (page, type) => page.hub.sent("kavel_transmision").filter((m) => m.comandoAccion === type);

test("the page bootstraps its fight and mirrors only its own states", async () => {
  const b = backend();
  const page = await combat(b);
  const boot = b.shell.callsOf("kavel_bootstrap_match");
  assert.equal(boot.length, 1);
  assert.deepEqual(boot[0].args.config.activeMatch, RECORD);
  assert.equal(boot[0].args.config.tiempoRound, 120);
  assert.equal(page.$$("#nombre-display-rojo .nombre-linea").length, 2);
  const C = page.window.KavelNativeCombat;
  assert.equal(C.lastState().sequence, 1);

  b.shell.emit("kavel:match-state", JSON.stringify(state({ sequence: 5, rojo: side("ANA PAZ", 7) })));
  await page.tick(10);
  assert.equal(page.text("#pts-rojo"), "7");
  b.shell.emit("kavel:match-state", JSON.stringify(state({ sequence: 4, rojo: side("ANA PAZ", 3) })));
  await page.tick(10);
  assert.equal(page.text("#pts-rojo"), "7", "a lower sequence changes nothing");
  b.shell.emit("kavel:match-state", state({ sequence: 9, rojo: side("ANA PAZ", 11), sourceContext: { ...RECORD, tiempoGolden: 90 } }));
  await page.tick(10);
  assert.equal(page.text("#pts-rojo"), "7", "another fight's golden time: not this page's state");
  b.shell.emit("kavel:match-state", state({ sequence: 9, rojo: side("ANA PAZ", 11), sourceContext: null }));
  await page.tick(10);
  assert.equal(page.text("#pts-rojo"), "7", "no source context: never this page's");
  const pub = sentOf(page, "ESTADO_COMBATE_PUBLICO").at(-1);
  assert.equal(pub.ptsRojo, 7);
  assert.equal(pub.nativeMatchId, state().matchId);
  assert.equal(pub.sequence, 5);
  assert.equal(pub.nombreRojo, "ANA PAZ");
  assert.equal(pub.categoriaCombate, RECORD.categoria);
  page.close();
});

test("inside the shell only the combat page asks the hub not to send it the engine's LAN states; it still opens its socket", async () => {
  const inShell = await combat(backend());
  assert.deepEqual(inShell.sockets.map((s) => s.url), ["ws://localhost/ws?motor=1"]);
  inShell.close();
  const cases = [
    ["combate.html", null, "ws://localhost/ws"],
    ["vista-publico.html", new FakeShell({ commands: {} }), "ws://localhost/ws"],
    ["vista-publico.html", null, "ws://localhost/ws"],
  ];
  for (const [path, shell, want] of cases) {
    const page = await loadPage(path, { clock: true, shell, session: { kavel_active_match_rules: JSON.stringify(RECORD) } });
    await page.tick(50);
    assert.deepEqual(page.sockets.map((s) => s.url), [want], path + (shell ? " in the shell" : ""));
    page.close();
  }
});

test("the displayed clock follows every 100 ms step of the backend", async () => {
  const b = backend();
  const page = await combat(b);
  const seen = [];
  const sentBefore = sentOf(page, "ESTADO_COMBATE_PUBLICO").length;
  for (let ms = 119900, seq = 2; ms >= 119000; ms -= 100, seq++) {
    b.shell.emit("kavel:match-state", state({ sequence: seq, phase: "pelea", running: true, remainingMs: ms }));
    await page.tick(1);
    seen.push(page.text("#cronometro") + page.text("#cronometro-decimas"));
  }
  assert.equal(new Set(seen).size, seen.length, "each step shows a new time");
  assert.equal(seen[0], "01:59.9");
  assert.equal(seen.at(-1), "01:59.0");
  const sent = sentOf(page, "ESTADO_COMBATE_PUBLICO").slice(sentBefore);
  assert.deepEqual(sent.map((m) => m.cronometro), ["01:59"], "the public message goes out when it changes, not at every step");
  assert.equal(sent.at(-1).sequence, 11);
  // A public display asking for the state gets it even when nothing changed.
  const tv = new page.window.BroadcastChannel("kavel_transmision");
  tv.postMessage({ comandoAccion: "PUBLIC_STATE_REQUEST", clientInstanceId: "tv-1", __kavelMsgId: "req-1" });
  await page.tick(60);
  assert.equal(sentOf(page, "ESTADO_COMBATE_PUBLICO").length, sentBefore + 2);
  // A storm of requests: at most one answer a frame, the newest state, and the screen is not
  // redrawn for them.
  const answeredBefore = sentOf(page, "ESTADO_COMBATE_PUBLICO").length;
  const clock = page.document.querySelector("#cronometro");
  let redrawn = 0;
  const draw = page.window.kavelDibujarReloj;
  page.window.kavelDibujarReloj = function () { redrawn += 1; return draw.apply(this, arguments); };
  for (let i = 0; i < 200; i++) {
    tv.postMessage({ comandoAccion: "PUBLIC_STATE_REQUEST", clientInstanceId: "tv-" + i, __kavelMsgId: "storm-" + i });
    if (i % 20 === 19) await page.tick(10);
  }
  await page.tick(40);
  const answers = sentOf(page, "ESTADO_COMBATE_PUBLICO").slice(answeredBefore);
  assert.ok(answers.length >= 1 && answers.length <= 9, `${answers.length} answers to 200 requests over ~140 ms`);
  assert.equal(answers.at(-1).cronometro, clock.textContent);
  assert.equal(redrawn, 0, "the screen is not redrawn for a request");
  tv.close();
  page.close();
});

test("a step of the wall clock, back or forward, delays no answer to a display nor a judge's light", async () => {
  const b = backend();
  const page = await combat(b);
  b.shell.emit("kavel:match-state", state({ sequence: 2, phase: "pelea", running: false, remainingMs: 74000,
    rojo: side("ANA PAZ", 2), azul: side("EVA SOL", 2) }));
  await page.tick(40);
  const tv = new page.window.BroadcastChannel("kavel_transmision");
  let n = 0;
  for (const [what, step] of [["an hour back", -3600000], ["an hour forward", 3600000], ["back again", -3600000]]) {
    page.clock.stepWall(step);
    const before = sentOf(page, "ESTADO_COMBATE_PUBLICO").length;
    tv.postMessage({ comandoAccion: "PUBLIC_STATE_REQUEST", clientInstanceId: "tv-step", __kavelMsgId: "step-" + n++ });
    await page.tick(40);
    const answers = sentOf(page, "ESTADO_COMBATE_PUBLICO").slice(before);
    assert.equal(answers.length, 1, what);
    const a = answers[0];
    assert.deepEqual([a.ptsRojo, a.ptsAzul, a.subtextoRojo, a.subtextoAzul, a.cronometro], [2, 2, "HALCONES", "TIGRES", "01:14"], what);
  }
  tv.close();
  page.close();
});

test("a step of the running clock redraws only the clock; any other change redraws the screen", async () => {
  const b = backend();
  const page = await combat(b);
  const running = state({ sequence: 2, phase: "pelea", running: true, remainingMs: 60000, rojo: side("ANA PAZ", 3) });
  let seq = 2;
  const cases = [
    ["the clock and its stamp", { remainingMs: 59900, updatedUtc: "2026-06-01T12:00:01+00:00" }, 0],
    ["a score", { rojo: side("ANA PAZ", 4) }, 1],
    ["a gam-jeom", { azul: { ...side("EVA SOL"), gamjeoms: 1 } }, 1],
    ["the clock stopping", { running: false }, 1],
    ["the phase", { phase: "kyeshi" }, 1],
    ["the clock at 0:00", { remainingMs: 0 }, 1],
    ["a field the last state had not", { safetyPauseReason: "mando" }, 1],
  ];
  const draw = page.window.actualizarPantallaCombate;
  let full = 0;
  page.window.actualizarPantallaCombate = function () { full += 1; return draw.apply(this, arguments); };
  for (const [what, patch, redraws] of cases) {
    b.shell.emit("kavel:match-state", { ...running, sequence: ++seq });
    await page.tick(1);
    full = 0;
    b.shell.emit("kavel:match-state", { ...running, ...patch, sequence: ++seq });
    await page.tick(1);
    assert.equal(full, redraws, what);
    assert.equal(page.window.KavelNativeCombat.lastState().sequence, seq, what);
  }
  b.shell.emit("kavel:match-state", { ...running, sequence: ++seq });
  await page.tick(1);
  full = 0;
  b.shell.emit("kavel:match-state", { ...running, remainingMs: 9900, sequence: ++seq });
  await page.tick(1);
  assert.equal(full, 0);
  assert.equal(page.text("#cronometro") + page.text("#cronometro-decimas"), "00:09.9", "the clock shows the step");
  assert.ok(page.document.querySelector("#cronometro").classList.contains("tiempo-critico"));
  assert.equal(page.text("#pts-rojo"), "3");
  // A clock step of another fight record is not this page's.
  b.shell.emit("kavel:match-state", { ...running, remainingMs: 9800, sourceContext: { ...RECORD, nombreRojo: "OTRA" }, sequence: seq + 1 });
  await page.tick(1);
  assert.equal(page.window.KavelNativeCombat.lastState().sequence, seq);
  assert.equal(page.text("#cronometro") + page.text("#cronometro-decimas"), "00:09.9");
  await page.tick(40);
  const sent = sentOf(page, "ESTADO_COMBATE_PUBLICO").at(-1);
  assert.deepEqual([sent.cronometro, sent.sequence], ["00:10", seq], "the displays get the step, in whole seconds up");
  page.close();
});

test("states faster than a frame: the screen draws each, the displays get the first at once and the newest at the frame's end", async () => {
  const b = backend();
  const page = await combat(b);
  await page.tick(100);
  const before = sentOf(page, "ESTADO_COMBATE_PUBLICO").length;
  for (let i = 1; i <= 6; i++) {
    b.shell.emit("kavel:match-state", state({ sequence: 10 + i, phase: "pelea", rojo: side("ANA PAZ", i) }));
    await page.tick(2);
    assert.equal(page.text("#pts-rojo"), String(i), "the screen shows every state");
    if (i === 1) assert.equal(sentOf(page, "ESTADO_COMBATE_PUBLICO").at(-1).ptsRojo, 1, "the first goes out at once");
  }
  await page.tick(20);
  const sent = sentOf(page, "ESTADO_COMBATE_PUBLICO").slice(before);
  assert.deepEqual(sent.map((m) => [m.ptsRojo, m.sequence]), [[1, 11], [6, 16]], "one message for the frame, the newest");
  // Once the frame has passed, a state goes out at once again.
  await page.tick(100);
  b.shell.emit("kavel:match-state", state({ sequence: 17, phase: "pelea", rojo: side("ANA PAZ", 9) }));
  await page.tick(1);
  assert.equal(sentOf(page, "ESTADO_COMBATE_PUBLICO").at(-1).ptsRojo, 9);
  page.close();
});

test("a paused round at 0:00 resolves its period end exactly once, about 80 ms later", async () => {
  const b = backend();
  const page = await combat(b);
  b.set(state({ sequence: 6, phase: "pelea", running: false, remainingMs: 0 }));
  for (let i = 0; i < 3; i++) b.shell.emit("kavel:match-state", b.live);
  await page.tick(60);
  assert.equal(b.shell.callsOf("kavel_resolve_period_end").length, 0);
  await page.tick(40);
  assert.equal(b.shell.callsOf("kavel_resolve_period_end").length, 1);
  await page.tick(500);
  assert.equal(b.shell.callsOf("kavel_resolve_period_end").length, 1);
  assert.ok(page.$("#modal-round").classList.contains("activo"), "the round result opens");
  assert.equal(page.text("#modal-r-titulo"), "ROUND 1 TERMINADO");
  page.close();
});

test("the period-start gong plays once per match and round", async () => {
  const b = backend();
  const page = await combat(b);
  const gongs = () => sentOf(page, "REPRODUCIR_AUDIO").filter((m) => m.tipoAudio === "chicharra").length;
  click(page, "#btn-iniciar"); // ready -> running
  await page.tick(10);
  assert.equal(gongs(), 1);
  assert.equal(page.text("#btn-iniciar"), "❚❚ PAUSAR · ESPACIO");
  b.set({ remainingMs: 119900 });
  click(page, "#btn-iniciar"); // pause at 1:59.9
  await page.tick(800);
  assert.equal(page.text("#btn-iniciar"), "▶ INICIAR · ENTER", "within 250 ms of the round time is still a period start");
  click(page, "#btn-iniciar");
  await page.tick(10);
  assert.equal(gongs(), 1, "same round: no second gong");
  page.close();

  const b2 = backend();
  const p2 = await combat(b2);
  b2.shell.emit("kavel:match-state", b2.set(state({ sequence: 3, phase: "pelea", remainingMs: 90000 })));
  await p2.tick(10);
  click(p2, "#btn-iniciar");
  await p2.tick(10);
  assert.equal(sentOf(p2, "REPRODUCIR_AUDIO").length, 0, "restarting at 1:30 never gongs");
  b2.shell.emit("kavel:match-state", b2.set(state({ sequence: 9, phase: "pelea", running: false, remainingMs: 90000 })));
  await p2.tick(5);
  assert.equal(p2.text("#btn-iniciar"), "▶ REANUDAR · ESPACIO");
  p2.close();
});

test("a gam-jeom in the last 10 seconds asks for the reason", async () => {
  const b = backend();
  const page = await combat(b);
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 3, phase: "pelea", remainingMs: 11000 })));
  await page.tick(5);
  page.window.cambiarFalta("rojo", 1);
  await page.tick(5);
  assert.deepEqual(b.shell.callsOf("kavel_gamjeom").at(-1).args, { side: "rojo", delta: 1, reason: "normal" });
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 9, phase: "pelea", remainingMs: 10000 })));
  await page.tick(5);
  key(page, "a", null, { code: "KeyA" });
  await page.tick(5);
  assert.ok(page.$("#kavel-gj-dialog"), "the reason dialog is open");
  assert.equal(page.text(".kavel-gj-kicker"), "WT RULE PACK · 01/06/2026 · ROJO");
  assert.equal(b.shell.callsOf("kavel_gamjeom").length, 1);
  click(page, "[data-value=passive_last_10]");
  await page.tick(5);
  assert.deepEqual(b.shell.callsOf("kavel_gamjeom").at(-1).args, { side: "rojo", delta: 1, reason: "passive_last_10" });
  key(page, "A", null, { code: "KeyA", shiftKey: true });
  await page.tick(5);
  assert.deepEqual(b.shell.callsOf("kavel_gamjeom").at(-1).args, { side: "rojo", delta: -1, reason: null });
  page.close();
});

test("judge votes light the boxes for their time and reach the displays", async () => {
  const b = backend();
  const page = await combat(b);
  b.shell.emit("kavel:judge-vote", JSON.stringify({ status: "confirmed", vote: { judge: 1, side: "azul", points: 2, action: "peto", timestampNs: 5 }, judges: [0, 1], expiresInMs: 0 }));
  await page.tick(5);
  for (const id of ["#j1-azul-box", "#j2-azul-box"]) {
    assert.ok(page.$(id).classList.contains("voto-confirmado"), id);
    assert.equal(page.$(id).getAttribute("data-voto-tipo"), "PETO");
  }
  assert.equal(page.text("#j2-azul-val"), "2");
  await page.tick(700);
  assert.equal(page.text("#j2-azul-val"), "--");
  assert.deepEqual(sentOf(page, "VOTO_JUEZ_VISUAL").map((m) => [m.juez, m.duracionMs, m.estado]), [[0, 700, "confirmed"], [1, 700, "confirmed"]]);
  assert.deepEqual(plain(sentOf(page, "MOSTRAR_IMPACTO_PUNTO").map((m) => [m.bando, m.tipo, m.cantidad])), [["azul", "peto", 2]]);

  b.shell.emit("kavel:judge-vote", { status: "pending", vote: { judge: 0, side: "rojo", points: 3, action: "casco" }, judges: [0], expiresInMs: 400 });
  await page.tick(1090);
  assert.ok(page.$("#j1-rojo-box").classList.contains("voto-pendiente"));
  await page.tick(20);
  assert.equal(page.$("#j1-rojo-box").classList.contains("voto-pendiente"), false);
  assert.equal(sentOf(page, "VOTO_JUEZ_VISUAL").at(-1).duracionMs, 1100);
  page.close();
});

test("a device's press carries its own time to the vote command; a vote without one carries none", async () => {
  const b = backend();
  const page = await combat(b);
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 3, phase: "pelea", running: true, remainingMs: 60000 })));
  await page.tick(50);
  const cases = [
    [{ atUs: 1765000000123456, lateUs: 40000 }, { pressedAtUs: 1765000000123456, pressLateUs: 40000 }],
    [{ atUs: 1765000000123456 }, { pressedAtUs: 1765000000123456 }],
    [undefined, {}],
    [{ atUs: -1, lateUs: 0 }, {}],
    [{ atUs: 1.5 }, {}],
  ];
  for (const [press, extra] of cases) {
    page.window.procesarIntencionVotoDirecto("rojo", 2, "peto", 1, press);
    await page.tick(5);
    assert.deepEqual(plain(b.shell.callsOf("kavel_judge_vote").at(-1).args), { judge: 1, side: "rojo", points: 2, action: "peto", ...extra }, JSON.stringify(press));
  }
  page.close();
});

test("votes faster than frames: each judge's newest light, the newest point and one redraw a frame; votes slower than frames each at once", async () => {
  const b = backend();
  const page = await combat(b);
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 3, phase: "pelea", running: true, remainingMs: 60000 })));
  await page.tick(50);
  let redraws = 0;
  const draw = page.window.actualizarPantallaCombate;
  page.window.actualizarPantallaCombate = (...a) => { redraws += 1; return draw(...a); };
  const confirmed = (n, side = "rojo") => ({ status: "confirmed", vote: { judge: 0, side, points: 1, action: "punio", timestampNs: n }, judges: [0], expiresInMs: 0 });
  const sent = (type) => sentOf(page, type).length;
  const [lights0, points0] = [sent("VOTO_JUEZ_VISUAL"), sent("MOSTRAR_IMPACTO_PUNTO")];
  // Twenty confirmed votes of one judge, each with the state it brought, inside one frame.
  for (let n = 1; n <= 20; n++) {
    b.shell.emit("kavel:judge-vote", confirmed(n, n === 20 ? "azul" : "rojo"));
    b.shell.emit("kavel:match-state", b.set(state({ sequence: 3 + n, phase: "pelea", running: true, remainingMs: 60000, rojo: side("ANA PAZ", n) })));
  }
  await page.tick(1);
  assert.equal(sent("VOTO_JUEZ_VISUAL") - lights0, 1, "the first light at once");
  assert.equal(redraws, 0, "the redraw waits for the frame");
  await page.tick(40);
  assert.equal(sent("VOTO_JUEZ_VISUAL") - lights0, 2, "then the newest, once");
  assert.equal(sent("MOSTRAR_IMPACTO_PUNTO") - points0, 2);
  assert.deepEqual(plain(sentOf(page, "MOSTRAR_IMPACTO_PUNTO").at(-1)).bando, "azul");
  assert.equal(redraws, 1);
  assert.equal(page.text("#pts-rojo"), "20", "the newest state is drawn");
  assert.ok(page.$("#j1-azul-box").classList.contains("voto-confirmado"), "the newest light is shown");

  // A person's pace (200 ms apart): every vote lit and drawn as it comes.
  await page.tick(1000);
  const [lights1, points1, redraws1] = [sent("VOTO_JUEZ_VISUAL"), sent("MOSTRAR_IMPACTO_PUNTO"), redraws];
  for (let n = 21; n <= 25; n++) {
    b.shell.emit("kavel:judge-vote", confirmed(n));
    b.shell.emit("kavel:match-state", b.set(state({ sequence: 3 + n, phase: "pelea", running: true, remainingMs: 60000, rojo: side("ANA PAZ", n) })));
    await page.tick(200);
  }
  assert.equal(sent("VOTO_JUEZ_VISUAL") - lights1, 5);
  assert.equal(sent("MOSTRAR_IMPACTO_PUNTO") - points1, 5);
  assert.equal(redraws - redraws1, 5);
  assert.equal(page.text("#pts-rojo"), "25");
  page.close();
});

test("operator scoring keys and buttons become commands only during the fight", async () => {
  const b = backend();
  const page = await combat(b);
  key(page, "q", null, { code: "KeyQ" });
  await page.tick(5);
  assert.equal(b.shell.callsOf("kavel_score").length, 0, "nothing in phase ready");
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 3, phase: "pelea", running: true, remainingMs: 60000 })));
  await page.tick(5);
  key(page, "q", null, { code: "KeyQ" });
  key(page, "q", null, { code: "KeyQ", repeat: true });
  key(page, "Q", null, { code: "KeyQ", shiftKey: true });
  key(page, "6", null, { code: "Digit6" });
  await page.tick(5);
  assert.deepEqual(b.shell.callsOf("kavel_score").map((c) => c.args), [
    { side: "rojo", points: 1, action: "punio", source: "operator" },
    { side: "rojo", points: -1, action: "punio", source: "operator" },
    { side: "azul", points: 6, action: "cascogiro", source: "operator" },
  ]);
  click(page, page.$$(".lado-azul .fila-restar button")[1]);
  await page.tick(5);
  assert.deepEqual(b.shell.callsOf("kavel_score").at(-1).args, { side: "azul", points: -2, action: "peto", source: "operator" });
  const input = page.document.createElement("input");
  page.document.body.appendChild(input);
  key(page, "w", input, { code: "KeyW" });
  await page.tick(5);
  assert.equal(b.shell.callsOf("kavel_score").length, 4, "typing in a field never scores");
  key(page, "Enter", null, { code: "Enter" });
  await page.tick(5);
  assert.equal(b.shell.callsOf("kavel_toggle_timer").length, 0, "Enter never pauses");
  key(page, " ", null, { code: "Space" });
  await page.tick(5);
  assert.equal(b.shell.callsOf("kavel_toggle_timer").length, 1, "Space pauses");
  key(page, "ArrowUp", null, { code: "ArrowUp", shiftKey: true });
  await page.tick(5);
  assert.deepEqual(b.shell.callsOf("kavel_adjust_time").at(-1).args, { deltaMs: 10000 });
  page.close();
});

test("during the rest the round result docks, folds instead of closing and keeps the correction until the rest ends", async () => {
  const b = backend();
  const page = await combat(b);
  const modal = page.$("#modal-round");
  const corregir = page.$("#btn-corregir-round");
  const hidden = () => sentOf(page, "OCULTAR_ESTADISTICAS_PUBLICO").length;
  b.set(state({ sequence: 6, phase: "pelea", running: false, remainingMs: 0 }));
  b.shell.emit("kavel:match-state", b.live);
  await page.tick(200);
  assert.equal(b.live.phase, "descanso");
  assert.ok(modal.classList.contains("activo") && modal.classList.contains("kavel-descanso-dock"), "the round result opens docked");
  assert.equal(corregir.style.display, "", "the correction is offered");
  for (const [how, act] of [["the continue button", () => click(page, "#btn-modal-accion")], ["the ×", () => click(page, "#modal-round .v25-result-close")]]) {
    modal.classList.remove("kavel-dock-plegado");
    const before = hidden();
    act();
    await page.tick(5);
    assert.ok(modal.classList.contains("activo") && modal.classList.contains("kavel-dock-plegado"), `${how} folds the docked result`);
    assert.equal(hidden(), before + 1, `${how} takes it off the displays`);
  }
  assert.equal(corregir.style.display, "", "the correction button stays with the folded result");
  const toggles = b.shell.callsOf("kavel_toggle_timer").length;
  key(page, " ", null, { code: "Space" });
  await page.tick(5);
  assert.equal(b.shell.callsOf("kavel_toggle_timer").length, toggles + 1, "folded, it no longer holds the table keys");

  page.window.abrirDecretoArbitralInmediato();
  await page.tick(5);
  assert.equal(modal.classList.contains("kavel-descanso-dock"), false, "a decree over the rest is a full dialog");
  page.window.abortarDecretoArbitral();
  await page.tick(5);

  page.window.abrirModalFinal("ROUND 1 TERMINADO", "GANADOR ROUND: ANA PAZ (ROJO)", "x", "rojo");
  assert.ok(modal.classList.contains("kavel-descanso-dock") && !modal.classList.contains("kavel-dock-plegado"), "opened again, unfolded");
  for (const [phase, seq] of [["kyeshi", 7], ["descanso", 8]]) {
    b.shell.emit("kavel:match-state", b.set({ phase, sequence: seq }));
    await page.tick(5);
    assert.ok(modal.classList.contains("activo") && modal.classList.contains("kavel-descanso-dock"), `docked through ${phase}`);
  }
  const before = hidden();
  b.shell.emit("kavel:match-state", b.set({ phase: "pelea", currentRound: 2, remainingMs: 120000, running: false, sequence: 9 }));
  await page.tick(5);
  assert.equal(modal.classList.contains("activo"), false, "the rest over, the docked result closes");
  assert.equal(hidden(), before + 1);
  assert.equal(corregir.style.display, "none");

  b.shell.emit("kavel:match-state", b.set({ phase: "finished", winner: "rojo", finishReason: "PTG", rojo: { ...side("ANA PAZ"), roundsWon: 2 }, sequence: 12 }));
  await page.tick(5);
  assert.ok(modal.classList.contains("activo") && !modal.classList.contains("kavel-descanso-dock"), "the final result stays a dialog");
  page.close();
});

test("with the result dialog open only F1, and F during the rest, get through", async () => {
  const b = backend();
  const page = await combat(b);
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 3, phase: "descanso", running: true, remainingMs: 50000, rojo: { ...side("ANA PAZ"), roundsWon: 1 } })));
  await page.tick(5);
  page.window.abrirModalFinal("ROUND 1 TERMINADO", "GANADOR ROUND: ANA PAZ (ROJO)", "x", "rojo");
  key(page, " ", null, { code: "Space" });
  key(page, "q", null, { code: "KeyQ" });
  key(page, "k", null, { code: "KeyK" });
  await page.tick(5);
  assert.equal(b.shell.calls.filter((c) => ["kavel_toggle_timer", "kavel_score", "kavel_begin_medical"].includes(c.cmd)).length, 0);
  key(page, "f", null, { code: "KeyF" });
  await page.tick(5);
  assert.equal(b.shell.callsOf("kavel_begin_next_round").length, 1);
  assert.equal(page.$("#modal-round").classList.contains("activo"), false);
  key(page, "F1", null, { code: "F1" });
  assert.ok(page.$("#kavel-atajos-ayuda"));
  assert.equal(page.text("#kavel-atajos-ayuda h3"), "⌨ ATAJOS DE TECLADO");
  page.close();
});

test("K during Kye-Shi ends the medical time in the match", async () => {
  const b = backend();
  const page = await combat(b);
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 3, phase: "pelea", running: true, remainingMs: 60000 })));
  await page.tick(5);
  key(page, "k", null, { code: "KeyK" });
  await page.tick(5);
  assert.equal(page.text("#btn-medico-toggle"), "■ TIEMPO MÉDICO ACTIVO · K");
  key(page, "k", null, { code: "KeyK" });
  await page.tick(5);
  assert.deepEqual(b.shell.calls.filter((c) => c.cmd.includes("medical")).map((c) => c.cmd), ["kavel_begin_medical", "kavel_end_medical"]);
  page.close();
});

test("a reload in the middle of a round keeps the fight record and offers to continue", async () => {
  const b = backend();
  const page = await combat(b);
  b.set(state({ sequence: 12, phase: "pelea", running: false, remainingMs: 64000, currentRound: 2, rojo: side("ANA PAZ", 4) }));
  page.window.dispatchEvent(new page.window.Event("beforeunload"));
  page.window.dispatchEvent(new page.window.Event("unload"));
  const session = { kavel_active_match_rules: page.window.sessionStorage.getItem("kavel_active_match_rules") };
  assert.ok(session.kavel_active_match_rules, "a reload does not clear the fight record");
  page.close();

  const again = await combat(b, { session });
  assert.ok(again.$("#kavel-recovery-dialog").classList.contains("activo"));
  assert.match(again.text("#kavel-recovery-overview"), /ANA PAZ 4 - 0 EVA SOL.*Round 2 · 01:04/);
  assert.equal(b.shell.callsOf("kavel_bootstrap_match").length, 1, "only the first load bootstrapped so far");
  click(again, "#kavel-recovery-continue");
  await again.tick(5);
  assert.equal(b.shell.callsOf("kavel_bootstrap_match").length, 2);
  assert.equal(b.shell.callsOf("kavel_new_match").length, 0);
  assert.equal(again.text("#pts-rojo"), "4");
  assert.equal(again.text("#round-actual"), "2");
  again.close();
});

test("back from a set-up that kept the fight's id the match goes on without the reload question", async () => {
  const unfinished = () => state({ sequence: 12, phase: "pelea", running: false, remainingMs: 64000, rojo: side("ANA PAZ", 5), azul: side("EVA SOL", 2) });
  const search = "?from=setup&matchId=combate_libre_100&t=1";
  for (const [kept, asks] of [['"combate_libre_100"', false], ['"combate_libre_99"', true], [null, true]]) {
    const b = backend(unfinished());
    const page = await combat(b, { search, session: kept ? { kavel_setup_unfinished_match_id: kept } : {} });
    assert.equal(page.$("#kavel-recovery-dialog").classList.contains("activo"), asks, `kept ${kept}`);
    assert.equal(b.shell.callsOf("kavel_bootstrap_match").length, asks ? 0 : 1, `kept ${kept}`);
    assert.equal(b.shell.callsOf("kavel_new_match").length, 0);
    if (!asks) assert.equal(page.text("#pts-rojo"), "5");
    page.close();
  }
});

test("leaving to the menu clears the fight record; sounds can be switched off", async () => {
  const b = backend();
  const page = await combat(b, { local: { kavel_audio_enabled_v14: "false" } });
  click(page, "#btn-iniciar");
  await page.tick(1000);
  assert.equal(sentOf(page, "REPRODUCIR_AUDIO").length, 0);
  assert.deepEqual(sentOf(page, "CONFIGURAR_AUDIO").map((m) => m.audioHabilitado), [false]);
  assert.equal(page.text("#kavel-classic-sound"), "🔇 SONIDO DESACTIVADO");
  page.window.KavelDialog = { confirm: () => Promise.resolve(true) };
  click(page, page.$$(".btn-salida")[1]);
  await page.tick(200);
  assert.equal(page.window.sessionStorage.getItem("kavel_active_match_rules"), null);
  assert.equal(page.window.sessionStorage.getItem("orlem_active_match_rules"), null);
  assert.match(page.navigations.at(-1).url, /index\.html$/);
  page.close();
});

test("a sound setting received from another page is applied and not sent back; the operator's toggle is", async () => {
  const b = backend();
  const page = await combat(b);
  await page.tick(1000);
  assert.deepEqual(sentOf(page, "CONFIGURAR_AUDIO").map((m) => m.audioHabilitado), [true], "once after load");
  const other = new page.window.BroadcastChannel("kavel_transmision");
  other.postMessage({ comandoAccion: "CONFIGURAR_AUDIO", audioHabilitado: false, idMensaje: "otra-consola-1" });
  await page.tick(50);
  assert.equal(page.text("#kavel-classic-sound"), "🔇 SONIDO DESACTIVADO");
  assert.deepEqual(sentOf(page, "CONFIGURAR_AUDIO").map((m) => m.audioHabilitado), [true, false], "only the received one went by");
  click(page, "#kavel-classic-sound");
  await page.tick(50);
  assert.equal(page.text("#kavel-classic-sound"), "🔊 SONIDO ACTIVO");
  assert.deepEqual(sentOf(page, "CONFIGURAR_AUDIO").map((m) => m.audioHabilitado), [true, false, true]);
  other.close();
  page.close();
});

const dialogCard = (page) => page.$("#kavel-dialog-root .kd-card");

test("VOLVER AL SETUP mid-match asks first; continue keeps everything, leaving pauses the clock and cleans up", async () => {
  const b = backend();
  const page = await combat(b);
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 4, phase: "pelea", running: true, remainingMs: 70000, rojo: side("ANA PAZ", 4) })));
  await page.tick(5);
  const setupButton = page.$$(".btn-salida")[0];
  click(page, setupButton);
  await page.tick(5);
  const card = dialogCard(page);
  assert.equal(card.querySelector(".kd-title").textContent, "SALIR DEL COMBATE");
  assert.equal(card.querySelector(".kd-text").textContent, "Hay un combate activo. El estado quedará guardado para recuperarlo.");
  click(page, card.querySelector(".kd-cancel"));
  await page.tick(200);
  assert.equal(card.querySelector(".kd-cancel").textContent, "CONTINUAR COMBATE");
  assert.deepEqual(page.navigations, []);
  assert.equal(b.shell.callsOf("kavel_pause_timer").length, 0, "continue leaves the clock running");
  assert.ok(page.window.sessionStorage.getItem("kavel_active_match_rules"));
  assert.equal(page.window.localStorage.getItem("kavel_return_setup_v220"), null, "no clean-up before the operator leaves");

  click(page, setupButton);
  await page.tick(5);
  click(page, dialogCard(page).querySelector(".kd-ok"));
  await page.tick(50);
  assert.deepEqual(plain(b.shell.callsOf("kavel_pause_timer").map((c) => c.args)), [{ reason: "Pausa al volver al Setup" }]);
  assert.deepEqual(page.navigations.map((n) => n.url), ["http://localhost/setup.html?modo=libre&retorno=combate"]);
  assert.equal(JSON.parse(page.window.localStorage.getItem("kavel_return_setup_v220")).match.matchId, RECORD.matchId);
  assert.equal(JSON.parse(page.window.localStorage.getItem("kavel_return_setup_v220")).unfinished, true, "the set-up keeps the fight id");
  page.close();

  const idle = await combat(backend());
  click(idle, idle.$$(".btn-salida")[0]);
  await idle.tick(50);
  assert.equal(dialogCard(idle), null, "a fight without activity is left at once");
  assert.equal(idle.navigations.length, 1);
  idle.close();
});

test("a gam-jeom asked in the last seconds counts for its round whatever the clock does meanwhile", async (t) => {
  const open = async () => {
    const b = backend();
    b.shell.commands.kavel_reopen_last_round = () => b.set({ ...b.live, sequence: b.live.sequence + 1, phase: "pelea", running: false, remainingMs: 0, correctionPending: true });
    const page = await combat(b);
    b.shell.emit("kavel:match-state", b.set(state({ sequence: 3, phase: "pelea", running: true, remainingMs: 4000 })));
    await page.tick(5);
    key(page, "l", null, { code: "KeyL" });
    await page.tick(5);
    assert.ok(page.$("#kavel-gj-dialog"));
    assert.equal(page.text(".kavel-gj-nota"), "El round no se decide hasta que elijas · ESPACIO detiene el reloj");
    return { b, page };
  };
  const order = (b) => b.shell.calls.map((c) => c.cmd).filter((c) => ["kavel_gamjeom", "kavel_resolve_period_end", "kavel_reopen_last_round"].includes(c));
  await t.test("Space under the question pauses the clock; Enter does nothing", async () => {
    const { b, page } = await open();
    key(page, "Enter", null, { code: "Enter" });
    key(page, " ", null, { code: "Space" });
    await page.tick(5);
    assert.deepEqual(plain(b.shell.callsOf("kavel_pause_timer").map((c) => c.args)), [{ reason: null }]);
    assert.equal(b.shell.callsOf("kavel_toggle_timer").length, 0);
    assert.ok(page.$("#kavel-gj-dialog"), "the question stays");
    page.close();
  });
  await t.test("the clock reaches 0:00 under the question: the period waits for the answer and is decided with it", async () => {
    const { b, page } = await open();
    b.shell.emit("kavel:match-state", b.set(state({ sequence: 4, phase: "pelea", running: false, remainingMs: 0 })));
    await page.tick(3000);
    assert.deepEqual(order(b), [], "nothing is decided while the operator chooses");
    click(page, "[data-value=passive_last_10]");
    await page.tick(200);
    assert.deepEqual(order(b), ["kavel_gamjeom", "kavel_resolve_period_end"]);
    assert.deepEqual(b.shell.callsOf("kavel_gamjeom")[0].args, { side: "azul", delta: 1, reason: "passive_last_10" });
    page.close();
  });
  await t.test("cancelled: the period ends without it", async () => {
    const { b, page } = await open();
    b.shell.emit("kavel:match-state", b.set(state({ sequence: 4, phase: "pelea", running: false, remainingMs: 0 })));
    await page.tick(200);
    key(page, "Escape", null, { code: "Escape" });
    await page.tick(200);
    assert.equal(page.$("#kavel-gj-dialog"), null);
    assert.deepEqual(order(b), ["kavel_resolve_period_end"]);
    page.close();
  });
  await t.test("the round was decided elsewhere meanwhile: reopened, given the gam-jeom and decided again, and said", async () => {
    const { b, page } = await open();
    b.shell.emit("kavel:match-state", b.set(state({ sequence: 4, phase: "descanso", running: true, remainingMs: 60000, rojo: { ...side("ANA PAZ"), roundsWon: 1 } })));
    await page.tick(5);
    assert.ok(page.$("#kavel-gj-dialog"), "the question stays open over the round's result");
    click(page, "[data-value=normal]");
    await page.tick(200);
    assert.deepEqual(order(b), ["kavel_reopen_last_round", "kavel_gamjeom", "kavel_resolve_period_end"]);
    assert.equal(page.text("#kavel-aviso-mesa"), "Gam-Jeom aplicado al round 1 ya terminado: el round se reabrió y se decidió de nuevo con él.");
    page.close();
  });
  await t.test("the round had ended on a point gap: reopened with its time left; the notice says what the gam-jeom did", async () => {
    const cases = [
      ["decided again by the gam-jeom", { phase: "descanso", running: true, remainingMs: 60000, azul: { ...side("EVA SOL"), roundsWon: 1 } },
        "Gam-Jeom aplicado al round 1 ya terminado: el round se reabrió y se decidió de nuevo con él.", false],
      ["still open", { phase: "pelea", running: false, remainingMs: 3000 },
        "Gam-Jeom aplicado al round 1 reabierto: revisá el tiempo y confirmá la corrección.", true],
    ];
    for (const [what, after, notice, bar] of cases) {
      const { b, page } = await open();
      b.shell.commands.kavel_reopen_last_round = () => b.set({ ...b.live, sequence: b.live.sequence + 1, phase: "pelea", running: false, remainingMs: 3000, correctionPending: true });
      b.shell.commands.kavel_gamjeom = () => b.set({ ...b.live, sequence: b.live.sequence + 1, correctionPending: false, ...after });
      b.shell.emit("kavel:match-state", b.set(state({ sequence: 4, phase: "descanso", running: true, remainingMs: 60000, rojo: { ...side("ANA PAZ"), roundsWon: 1 } })));
      await page.tick(5);
      click(page, "[data-value=normal]");
      await page.tick(200);
      assert.deepEqual(order(b), ["kavel_reopen_last_round", "kavel_gamjeom"], what);
      assert.equal(page.text("#kavel-aviso-mesa"), notice, what);
      assert.equal(page.$("#kavel-correccion-bar").classList.contains("activo"), bar, what + ": the correction bar");
      page.close();
    }
  });
  await t.test("another round already began: not applied, and said", async () => {
    const { b, page } = await open();
    b.set(state({ sequence: 4, phase: "pelea", currentRound: 2, running: false, remainingMs: 120000 }));
    click(page, "[data-value=passive_last_10]");
    await page.tick(5);
    assert.deepEqual(order(b), []);
    assert.equal(dialogCard(page).querySelector(".kd-title").textContent, "GAM-JEOM NO APLICADO");
    page.close();
  });
  await t.test("a superiority decision never opens under the question", async () => {
    const { b, page } = await open();
    b.shell.emit("kavel:match-state", b.set(state({ sequence: 4, phase: "pelea", running: false, remainingMs: 0, pendingSuperiority: true })));
    await page.tick(5);
    assert.equal(page.$("#kavel-gj-dialog"), null);
    assert.equal(page.text("#modal-r-titulo"), "DECISIÓN DE SUPERIORIDAD WT");
    assert.match(page.text("#kavel-aviso-mesa"), /no se aplicó/);
    page.close();
  });
});

test("the final result: kept on the displays, Escape closes only the topmost layer and the result can always come back", async () => {
  const b = backend();
  const page = await combat(b);
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 3, phase: "pelea", running: false, remainingMs: 50000 })));
  await page.tick(5);
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 4, phase: "finished", running: false, remainingMs: 50000, winner: "rojo", finishReason: "Ganador por KO" })));
  await page.tick(50);
  const final = sentOf(page, "MONTAJE_PERMANENTE_CAMPEON_TOTAL");
  assert.deepEqual(final.map((m) => [m.bando, m.nombre, m.club]), [["rojo", "ANA PAZ", "HALCONES"]]);
  assert.equal(sentOf(page, "MOSTRAR_GANADOR_PUBLICO").length, 0, "no result that hides itself");
  const resultUp = () => page.$("#modal-round").classList.contains("activo") && !!page.$("#kavel-postfight-actions");
  const back = () => page.$("#kavel-pf-volver-resultado");
  assert.ok(resultUp());
  click(page, ".kavel-pf-stats");
  assert.ok(page.$("#kavel-round-stats"));
  key(page, "Escape", null, { code: "Escape" });
  await page.tick(5);
  assert.equal(page.$("#kavel-round-stats"), null, "the statistics close");
  assert.ok(resultUp(), "the final result stays beneath");
  assert.equal(sentOf(page, "OCULTAR_ESTADISTICAS_PUBLICO").length, 0);
  key(page, "Escape", null, { code: "Escape" });
  await page.tick(5);
  assert.equal(page.$("#modal-round").classList.contains("activo"), false);
  assert.equal(sentOf(page, "OCULTAR_ESTADISTICAS_PUBLICO").length, 1, "taken off the displays by the operator");
  assert.equal(back().hidden, false);
  assert.equal(back().textContent, "🏆 VER RESULTADO FINAL");
  assert.equal(page.$("#btn-iniciar").style.display, "none", "no clock to start under COMBATE FINALIZADO");
  assert.equal(back().parentNode, page.$("#btn-iniciar").parentNode, "the way back sits in the start button's place");
  click(page, back());
  await page.tick(5);
  assert.ok(resultUp(), "the result and its bar are back");
  assert.equal(back().hidden, true);
  assert.equal(sentOf(page, "MONTAJE_PERMANENTE_CAMPEON_TOTAL").length, 2, "and on the displays");
  page.close();
});

test("a superiority decision the engine waits for stays on screen; the clock keys, K and A show it and change nothing", async () => {
  const PENDING = "Hay una decisión de superioridad pendiente.";
  const GJ_REFUSED = "No se puede modificar Gam-Jeom mientras hay una decisión de superioridad pendiente.";
  const b = backend();
  const refuse = (text, cmd) => (a) => { if (b.live.pendingSuperiority) throw new Error(text); return cmd(a); };
  const c = b.shell.commands;
  c.kavel_toggle_timer = refuse(PENDING, c.kavel_toggle_timer);
  c.kavel_gamjeom = refuse(GJ_REFUSED, c.kavel_gamjeom);
  c.kavel_award_round = (a) => b.set({ ...b.live, sequence: b.live.sequence + 1, pendingSuperiority: false, phase: "descanso", running: true,
    remainingMs: 60000, [a.side]: { ...b.live[a.side], roundsWon: 1 } });
  const page = await combat(b);
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 3, phase: "pelea", running: false, remainingMs: 0 })));
  await page.tick(5);
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 4, phase: "pelea", running: false, remainingMs: 0, pendingSuperiority: true,
    superiorityReason: "WT Art. 15.5.4: decisión de superioridad por los oficiales" })));
  await page.tick(5);
  const decisionUp = () => page.$("#modal-round").classList.contains("activo") && page.text("#modal-r-titulo") === "DECISIÓN DE SUPERIORIDAD WT" &&
    page.$("#contenedor-voto-manual").style.display !== "none";
  const notice = () => page.text("#kavel-aviso-mesa");
  const engineCalls = () => b.shell.calls.map((x) => x.cmd).filter((cmd) => /toggle|medical|gamjeom|award|finish/.test(cmd));
  assert.ok(decisionUp());
  const tries = [
    ["Escape", () => key(page, "Escape", null, { code: "Escape" }), PENDING],
    ["the ×", () => click(page, ".v25-result-close"), PENDING],
    ["❌ ERROR: VOLVER", () => click(page, ".btn-decreto-abortar"), null],
    ["Space", () => key(page, " ", null, { code: "Space" }), PENDING],
    ["Enter", () => key(page, "Enter", null, { code: "Enter" }), PENDING],
    ["K", () => key(page, "k", null, { code: "KeyK" }), null],
    ["A", () => key(page, "a", null, { code: "KeyA" }), null],
  ];
  for (const [what, act, told] of tries) {
    page.window.kavelMostrarAvisoMesa("-");
    act();
    await page.tick(5);
    assert.ok(decisionUp(), what + ": the decision stays");
    if (told) assert.equal(notice(), told, what + ": told");
  }
  assert.deepEqual(engineCalls(), ["kavel_toggle_timer", "kavel_toggle_timer"], "only the clock keys reach the engine, which refuses them");
  assert.equal(page.$("#kavel-gj-dialog"), null, "no gam-jeom question");

  // Taken off some other way: the board's own controls bring it back.
  page.window.kavelCerrarModalRound();
  const board = [
    ["the start button", () => click(page, "#btn-iniciar"), PENDING],
    ["K", () => page.window.iniciarKyeShi(), PENDING],
    ["A", () => page.window.cambiarFalta("rojo", 1), GJ_REFUSED],
  ];
  for (const [what, act, told] of board) {
    page.window.kavelCerrarModalRound();
    act();
    await page.tick(5);
    assert.ok(decisionUp(), what + ": the decision is back");
    assert.equal(notice(), told, what + ": told");
  }
  assert.equal(page.$("#kavel-gj-dialog"), null, "no late gam-jeom question");
  assert.deepEqual(b.shell.callsOf("kavel_begin_medical"), []);

  click(page, "#contenedor-voto-manual [data-call=asignarGanadorManual][data-args='[\"azul\"]']");
  await page.tick(5);
  assert.deepEqual(b.shell.callsOf("kavel_award_round").map((x) => x.args), [{ side: "azul", reason: "SUP – Decisión arbitral de superioridad" }]);
  assert.equal(page.text("#modal-r-titulo"), "ROUND 1 TERMINADO");
  assert.equal(page.text("#modal-r-criterio"), "Criterio: SUP – Decisión arbitral de superioridad");
  key(page, "Escape", null, { code: "Escape" });
  await page.tick(5);
  assert.notEqual(page.text("#modal-r-titulo"), "DECISIÓN DE SUPERIORIDAD WT", "decided: Escape is Escape again");
  page.close();
});

test("at 0:00 of the medical time the board says what the operator can do", async () => {
  const b = backend();
  const page = await combat(b);
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 3, phase: "kyeshi", running: true, remainingMs: 2000 })));
  await page.tick(5);
  assert.ok(!page.$("#kavel-medico-agotado") || page.$("#kavel-medico-agotado").hidden);
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 4, phase: "kyeshi", running: false, remainingMs: 0 })));
  await page.tick(5);
  const hint = "TIEMPO MÉDICO AGOTADO · K: volver al combate · ↑: extender el tiempo médico · ⚠️ GANADOR POR KO / ABANDONO: decidir el combate";
  assert.equal(page.$("#kavel-medico-agotado").hidden, false);
  assert.equal(page.text("#kavel-medico-agotado"), hint);
  key(page, " ", null, { code: "Space" });
  await page.tick(5);
  assert.equal(b.shell.callsOf("kavel_toggle_timer").length, 0);
  assert.equal(page.text("#kavel-aviso-mesa"), hint, "Space tells it again");
  key(page, "k", null, { code: "KeyK" });
  await page.tick(5);
  assert.equal(b.shell.callsOf("kavel_end_medical").length, 1);
  assert.equal(page.$("#kavel-medico-agotado").hidden, true);
  page.close();
});

// A round snapshot as the engine keeps it: this round's counts of each side.
function snapshot(red, blue, over = {}) {
  const breakdown = (c) => ({ punio: 0, peto: 0, casco: 0, petogiro: 0, cascogiro: 0, gamjeomPoints: 0, pssImpacts: 0, ...c });
  return {
    rules: { sistema: "best3", pointGapEnabled: true, pointGapPoints: 15, gamjeomLimitEnabled: true, gamjeomMax: 5 }, remainingMs: 0,
    rojo: { score: red.score ?? 0, gamjeoms: red.gamjeoms ?? 0, breakdown: breakdown(red.b) },
    azul: { score: blue.score ?? 0, gamjeoms: blue.gamjeoms ?? 0, breakdown: breakdown(blue.b) },
    roundStartBreakdownRojo: breakdown({}), roundStartBreakdownAzul: breakdown({}), ...over,
  };
}

test("result dialogs say what decided the round and the rounds won", async () => {
  const b = backend();
  const page = await combat(b);
  const won = (red, blue) => ({ rojo: { ...side("ANA PAZ", 6), roundsWon: red }, azul: { ...side("EVA SOL", 6), roundsWon: blue } });
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 3, phase: "pelea", remainingMs: 0, ...won(0, 0) })));
  await page.tick(5);
  const snap = snapshot({ score: 6, b: { casco: 2 } }, { score: 6, b: { peto: 3 } });
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 4, phase: "descanso", running: true, remainingMs: 60000, resolutionSnapshot: snap, ...won(1, 0) })));
  await page.tick(5);
  assert.equal(page.text("#modal-r-titulo"), "ROUND 1 TERMINADO");
  assert.equal(page.text("#modal-r-criterio"), "Criterio: SUP – Mayor puntuación de cabeza");

  // The officials' decision the page sent names the round.
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 5, phase: "pelea", currentRound: 2, remainingMs: 0, pendingSuperiority: true, ...won(1, 0) })));
  await page.tick(5);
  page.window.asignarGanadorManual("azul");
  await page.tick(5);
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 7, phase: "descanso", currentRound: 2, running: true, remainingMs: 60000,
    resolutionSnapshot: snapshot({}, {}), ...won(1, 1) })));
  await page.tick(5);
  assert.equal(page.text("#modal-r-criterio"), "Criterio: SUP – Decisión arbitral de superioridad");

  b.shell.emit("kavel:match-state", b.set(state({ sequence: 9, phase: "finished", currentRound: 3, winner: "rojo",
    finishReason: "SUP – Mayor puntuación de tronco", ...won(2, 1) })));
  await page.tick(5);
  assert.equal(page.text("#modal-r-ganador"), "GANADOR TOTAL: ANA PAZ (ROJO) · ROUNDS 2 - 1");
  assert.equal(page.text("#modal-r-criterio"), "Criterio: SUP – Mayor puntuación de tronco");
  page.close();
});

test("a decree before the rounds are won names no rounds score", async () => {
  for (const [won, reason, text] of [[[0, 0], "Ganador por K.O. (Knockout)", "GANADOR TOTAL: EVA SOL (AZUL)"],
    [[1, 0], "Ganador por Abandono (WDR)", "GANADOR TOTAL: EVA SOL (AZUL)"]]) {
    const b = backend();
    const page = await combat(b);
    const sides = { rojo: { ...side("ANA PAZ", 2), roundsWon: won[0] }, azul: { ...side("EVA SOL", 1), roundsWon: won[1] } };
    b.shell.emit("kavel:match-state", b.set(state({ sequence: 3, phase: "pelea", running: true, remainingMs: 50000, ...sides })));
    await page.tick(5);
    b.shell.emit("kavel:match-state", b.set(state({ sequence: 4, phase: "finished", winner: "azul", finishReason: reason, ...sides })));
    await page.tick(5);
    assert.equal(page.text("#modal-r-ganador"), text, reason);
    page.close();
  }
});

test("opened from CONTINUAR COMBATE the page takes up its match; another unfinished fight is asked about", async () => {
  const mid = state({ sequence: 12, phase: "pelea", running: false, remainingMs: 64000, currentRound: 2, rojo: side("ANA PAZ", 4) });
  const b = backend(mid);
  const page = await combat(b, { search: "?from=continuar&matchId=combate_libre_100" });
  assert.equal(page.$("#kavel-recovery-dialog").classList.contains("activo"), false, "the operator has chosen already");
  assert.equal(b.shell.callsOf("kavel_bootstrap_match").length, 1);
  assert.equal(page.text("#pts-rojo"), "4");
  page.close();

  const other = { ...RECORD, matchId: "combate_libre_99", nombreRojo: "LIA" };
  const ask = async (button) => {
    const b2 = backend(state({ ...mid, sourceContext: other, rojo: side("LIA", 4) }));
    const p = await combat(b2);
    const card = dialogCard(p);
    assert.match(card.querySelector(".kd-text").textContent, /^Hay un combate sin terminar: LIA 4 - 0 EVA SOL · ROUND 2\./);
    assert.equal(b2.shell.callsOf("kavel_bootstrap_match").length, 0, "nothing replaced before the answer");
    click(p, card.querySelector(button));
    await p.tick(5);
    return { b2, p };
  };
  const kept = await ask(".kd-cancel");
  assert.equal(kept.b2.shell.callsOf("kavel_bootstrap_match").length, 0);
  assert.deepEqual(JSON.parse(kept.p.window.sessionStorage.getItem("kavel_active_match_rules")), other);
  assert.match(kept.p.navigations.at(-1).url, /combate\.html\?from=continuar&matchId=combate_libre_99/);
  kept.p.close();
  const dropped = await ask(".kd-ok");
  assert.equal(dropped.b2.shell.callsOf("kavel_bootstrap_match").length, 1);
  assert.equal(dialogCard(dropped.p).querySelector(".kd-text").textContent, "El combate sin terminar se descartó. No se archivó en el historial.");
  dropped.p.close();
});

test("without the desktop backend the page's own superiority ends with the PSS impacts", async () => {
  const page = await loadPage("combate.html", { clock: true });
  const w = page.window;
  w.eval("fase = 'pelea'; ganadorDelCombate = null; combate.rojo = kavelLadoVacio(); combate.azul = kavelLadoVacio();");
  const decide = "kavelLegacyRoundWinner(combate.rojo, combate.azul, kavelLegacyRoundStart.rojo, kavelLegacyRoundStart.azul)";
  assert.equal(w.eval(decide), null, "all level");
  w.kavelRegistrarImpactoPSS("azul", 2);
  w.kavelRegistrarImpactoPSS("rojo");
  assert.deepEqual(plain(w.eval(decide)), { side: "azul", reason: "SUP – Impactos PSS." });
  w.eval("combate.rojo.punio = 1;");
  assert.deepEqual(plain(w.eval(decide)), { side: "rojo", reason: "SUP – Puño." }, "the earlier criteria come first");
  page.close();
});

// The page's own order answers the engine's case table: the same winner, its short text.
test("without the desktop backend a round ended on time is decided as the engine decides it", async () => {
  const table = JSON.parse(fs.readFileSync(new URL("../support/superiority_cases.json", import.meta.url), "utf8"));
  const page = await loadPage("combate.html", { clock: true });
  const w = page.window;
  const side = (s, key) => ({ puntos: s.score ?? 0, ...(s[key] || {}), pssImpactos: (s[key] || {}).pssImpacts ?? 0 });
  for (const c of table.cases) {
    const got = plain(w.kavelLegacyRoundWinner(side(c.red, "now"), side(c.blue, "now"), side({ atStart: c.red.atStart, score: 0 }, "atStart"),
      side({ atStart: c.blue.atStart, score: 0 }, "atStart")));
    assert.deepEqual(got, c.winner === null ? null : { side: c.winner, reason: c.fallbackReason }, c.what);
  }
  page.close();
});

test("the undo history belongs to one engine match: a new match starts without it", async () => {
  const b = backend();
  const page = await combat(b);
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 3, phase: "pelea", running: false, remainingMs: 90000 })));
  await page.tick(5);
  key(page, "w", null, { code: "KeyW" });
  await page.tick(300);
  assert.equal(page.$("#kavel-v14-undo").disabled, false);
  const history = page.window.localStorage.getItem("kavel_combat_history_v14");
  page.close();

  // The rematch: the same fight record, a new engine match.
  const bootstrap = b.shell.commands.kavel_bootstrap_match;
  b.shell.commands.kavel_bootstrap_match = (args) => ({ ...bootstrap(args), matchId: "6f1c2a4e-0000-4000-8000-000000000003" });
  b.shell.commands.kavel_new_match({});
  const again = await combat(b, { local: { kavel_combat_history_v14: history } });
  assert.equal(again.$("#kavel-v14-undo").disabled, true, "nothing to undo in the new match");
  const scores = b.shell.callsOf("kavel_score").length;
  await again.window.kavelV14Undo();
  await again.window.kavelV14Undo();
  await again.tick(5);
  assert.equal(b.shell.callsOf("kavel_score").length, scores, "no inverse of an old action reaches the new match");
  assert.equal(again.text("#pts-rojo"), "0");
  again.close();
});

test("Enter and Escape on the unfinished-match question keep the match; discarding takes its own click", async () => {
  const other = { ...RECORD, matchId: "combate_libre_99", nombreRojo: "LIA" };
  const mid = state({ sequence: 12, phase: "pelea", running: false, remainingMs: 64000, currentRound: 2, sourceContext: other, rojo: side("LIA", 4) });
  for (const k of ["Enter", "Escape"]) {
    const b = backend(mid);
    const p = await combat(b);
    await p.tick(30);
    const card = dialogCard(p);
    assert.equal(p.document.activeElement, card.querySelector(".kd-cancel"), "CONTINUAR COMBATE is the default");
    assert.equal(card.querySelector(".kd-cancel").textContent, "CONTINUAR COMBATE");
    key(p, k, null, { code: k });
    await p.tick(5);
    assert.equal(b.shell.callsOf("kavel_bootstrap_match").length, 0, k);
    assert.equal(b.shell.callsOf("kavel_new_match").length, 0, k);
    assert.match(p.navigations.at(-1).url, /combate\.html\?from=continuar&matchId=combate_libre_99/, k);
    p.close();
  }
});

test("a refused time correction shows the engine's text and no success pill", async () => {
  const b = backend();
  b.shell.commands.kavel_adjust_time = (a) => {
    if (b.live.running) throw new Error("Pausá el cronómetro antes de corregir el tiempo.");
    return { ...b.live, remainingMs: b.live.remainingMs + a.deltaMs, sequence: b.live.sequence + 1 };
  };
  const page = await combat(b);
  b.shell.emit("kavel:match-state", b.set(state({ sequence: 3, phase: "pelea", running: true, remainingMs: 90000 })));
  await page.tick(5);
  key(page, "ArrowDown", null, { code: "ArrowDown" });
  await page.tick(5);
  const pill = page.$("#kavel-atajo-feedback");
  assert.ok(!pill || !pill.classList.contains("visible"), "no success pill");
  assert.equal(page.text("#kavel-aviso-mesa"), "Pausá el cronómetro antes de corregir el tiempo.");
  assert.ok(page.$("#kavel-aviso-mesa").classList.contains("visible"));
  page.close();

  const paused = backend();
  const p2 = await combat(paused);
  paused.shell.emit("kavel:match-state", paused.set(state({ sequence: 3, phase: "pelea", running: false, remainingMs: 90000 })));
  await p2.tick(5);
  key(p2, "ArrowDown", null, { code: "ArrowDown" });
  await p2.tick(5);
  assert.equal(p2.text("#kavel-atajo-feedback"), "⏱ -1 SEG");
  assert.equal(p2.text("#crono") || paused.live.remainingMs, 89000);
  p2.close();
});

test("while the reload or leave question is open Space pauses the clock and both show the live time", async () => {
  const b = backend(state({ sequence: 12, phase: "pelea", running: true, remainingMs: 109000, rojo: side("ANA PAZ", 4) }));
  const again = await combat(b);
  assert.ok(again.$("#kavel-recovery-dialog").classList.contains("activo"));
  assert.match(again.text("#kavel-recovery-overview"), /Round 1 · 01:49/);
  b.shell.emit("kavel:match-state", b.set({ remainingMs: 105000, sequence: 12 }));
  await again.tick(5);
  assert.match(again.text("#kavel-recovery-overview"), /Round 1 · 01:45/);
  key(again, " ", null, { code: "Space" });
  await again.tick(5);
  assert.equal(b.shell.callsOf("kavel_pause_timer").length, 1);
  assert.equal(b.live.running, false);
  assert.ok(again.$("#kavel-recovery-dialog").classList.contains("activo"), "the question stays open");
  click(again, "#kavel-recovery-continue");
  await again.tick(5);

  const leaves = [
    ["VOLVER AL SETUP", () => click(again, again.$$(".btn-salida")[0]), "Hay un combate activo."],
    ["volverALaLlave", () => again.window.volverALaLlave(), "Hay un combate activo."],
  ];
  let seq = 20;
  for (const [how, open, opening] of leaves) {
    b.shell.emit("kavel:match-state", b.set(state({ sequence: seq++, phase: "pelea", running: true, remainingMs: 80000, rojo: side("ANA PAZ", 4) })));
    await again.tick(5);
    const pauses = b.shell.callsOf("kavel_pause_timer").length;
    open();
    await again.tick(5);
    assert.equal(dialogCard(again).querySelector(".kd-title").textContent, "SALIR DEL COMBATE", how);
    assert.ok(dialogCard(again).querySelector(".kd-text").textContent.startsWith(opening), how);
    const liveLine = () => dialogCard(again).querySelector(".kd-live").textContent;
    assert.equal(liveLine(), "ANA PAZ 4 - 0 EVA SOL · Round 1 · 01:20", how);
    b.shell.emit("kavel:match-state", b.set({ remainingMs: 76000, sequence: seq++ }));
    await again.tick(300);
    assert.equal(liveLine(), "ANA PAZ 4 - 0 EVA SOL · Round 1 · 01:16", `${how}: the board's time, not the time it was asked at`);
    key(again, " ", null, { code: "Space" });
    await again.tick(5);
    assert.equal(b.shell.callsOf("kavel_pause_timer").length, pauses + 1, how);
    assert.deepEqual(again.navigations, [], `${how}: the question is still open`);
    click(again, dialogCard(again).querySelector(".kd-cancel"));
    await again.tick(5);
  }
  again.close();
});

test("taken up again after a restart, the statistics rebuild every round from the engine's audit log", async () => {
  const ev = (sequence, round, kind, detail) => ({ sequence, round, kind, detail });
  const events = [
    ev(1, 1, "competitors_configured", "x"), ev(2, 1, "timer_started", "x"),
    ev(3, 1, "score_changed", "Rojo +2 (peto, operator)"), ev(4, 1, "score_changed", "Rojo +3 (casco, judge)"),
    ev(5, 1, "gamjeom_changed", "Azul gam-jeom +1 · motivo=normal · puntos_rival=+1 · reloj=5000ms"),
    ev(6, 1, "period_time_expired", "x"), ev(7, 1, "round_awarded", "Round para Rojo: PTF – Mayor puntuación"), ev(8, 1, "rest_started", "x"),
    ev(9, 2, "round_started", "Round 2 preparado"), ev(10, 2, "score_changed", "Azul +4 (petogiro, operator)"),
    ev(11, 2, "score_changed", "Azul +1 (punio, operator)"), ev(12, 2, "score_changed", "Azul -1 (punio, operator)"),
    ev(13, 2, "round_awarded", "Round para Azul: PTF – Mayor puntuación"),
    ev(14, 3, "round_started", "Round 3 preparado"), ev(15, 3, "score_changed", "Rojo +2 (peto, operator)"),
  ];
  const breakdown = (o) => ({ punio: 0, peto: 0, casco: 0, petogiro: 0, cascogiro: 0, gamjeomPoints: 0, pssImpacts: 0, ...o });
  const live = state({ sequence: 15, phase: "pelea", running: false, currentRound: 3, remainingMs: 100000,
    rojo: { ...side("ANA PAZ", 2), roundsWon: 1, breakdown: breakdown({ peto: 2, casco: 1, gamjeomPoints: 1 }) },
    azul: { ...side("EVA SOL", 0), roundsWon: 1, breakdown: breakdown({ petogiro: 1 }) } });
  const b = backend(live);
  b.shell.commands.kavel_match_events = () => ({ matchId: b.live.matchId, events });
  const page = await combat(b, { search: "?from=continuar&matchId=combate_libre_100" });
  await page.tick(20);
  page.window.kavelMostrarEstadisticasRounds();
  const tabs = [...page.$$(".kavel-rs-tab")].map((t) => t.textContent);
  assert.deepEqual(tabs, ["ROUND 1 6 - 0", "ROUND 2 0 - 4", "ROUND 3 2 - 0"]);
  const rows = () => Object.fromEntries([...page.$$(".kavel-rs-table > *")].map((r) => [r.children[1]?.textContent, [r.children[0]?.textContent, r.children[2]?.textContent]]));
  const technique = (i) => { click(page, page.$$(".kavel-rs-tab")[i]); return rows()["PUNTOS DE TÉCNICA"]; };
  assert.deepEqual(technique(0), ["5", "0"]);
  assert.deepEqual(technique(1), ["0", "4"]);
  assert.deepEqual(technique(2), ["2", "0"], "the live round counts only its own techniques");
  assert.equal(page.text(".kavel-rs-winner"), "EN CURSO");
  page.close();
});
