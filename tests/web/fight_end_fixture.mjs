// A small backend for the combat page: the live match state, changed by the
// commands the page sends, and the fight records the tests start from.
import { loadPage, FakeShell } from "./lib/page_loader.mjs";

export const KEY = "Negro__Danes__SENIOR_F__46_Kg";

export const BRACKET = {
  matchId: "match_1", keyLlave: KEY, tournamentId: null, idRojo: "a1", idAzul: "a2", nombreRojo: "ANA PAZ", nombreAzul: "EVA SOL",
  clubRojo: "HALCONES", clubAzul: "TIGRES", paisRojo: "ar", paisAzul: "br", categoria: "NEGRO (DANES) | SENIOR F -46 KG - SEMIFINAL 1",
  tiempoRound: 120, tiempoDescanso: 60, tiempoMedico: 60, tiempoMedicoMax: 120, tiempoGolden: 60, sistema: "best3",
  rulesProfileId: "WT_2026_BEST_OF_THREE", mandosActivos: 2, coincidenciasRequeridas: 2, gamjeomLimiteActivo: true, gamjeomMax: 5,
  pointGapActivo: true, pointGapPts: 15, fromBracket: true, bracketLaunchToken: "1-abcdef", bracketSlots: 4,
};

export const FREE = { ...BRACKET, matchId: "combate_libre_7", keyLlave: "libre", idRojo: null, idAzul: null, bracketLaunchToken: undefined, bracketSlots: undefined };

export function athlete(id, nombre, extra = {}) {
  return { id, nombre, club: "CLUB " + id, cinturon: "Negro (Danes)", peso: "SENIOR F -46 Kg", sexo: "F", fechaNacimiento: "2001-03-01", pais: "AR",
    pesoOficialKg: 45.5, pesajeEstado: "APROBADO", estadoEvento: "PRESENTE", ...extra };
}

export function side(name, score = 0, extra = {}) {
  return { name, score, gamjeoms: 0, roundsWon: 0, breakdown: { punio: 0, peto: 0, casco: 0, petogiro: 0, cascogiro: 0, gamjeomPoints: 0 }, ...extra };
}

export function state(record, over = {}) {
  return {
    matchId: "m-1", sourceContext: { ...record }, sequence: 1, correctionPending: false,
    rules: { sistema: record.sistema, roundDurationMs: 120000, restDurationMs: 60000, goldenDurationMs: 60000, passiveLast10DoublePoint: true },
    phase: "pelea", currentRound: 1, remainingMs: 120000, running: false, rojo: side(record.nombreRojo), azul: side(record.nombreAzul),
    winner: null, finishReason: null, pendingSuperiority: false, superiorityReason: null, ...over,
  };
}

// The backend: every command changes `live` the way the engine would for these tests.
export function backend(record) {
  const b = { live: state(record, { sequence: 0, phase: "configuring", sourceContext: null }) };
  const bump = (patch) => (b.live = { ...b.live, ...patch, sequence: b.live.sequence + 1 });
  const score = (a) => {
    const s = b.live[a.side];
    const breakdown = { ...s.breakdown };
    if (breakdown[a.action] !== undefined) breakdown[a.action] = Math.max(0, breakdown[a.action] + Math.sign(a.points));
    return bump({ [a.side]: { ...s, score: s.score + a.points, breakdown } });
  };
  b.shell = new FakeShell({
    commands: {
      kavel_get_state: () => b.live,
      kavel_new_match: (a) => (b.live = state(a.config, { sequence: 0, phase: "configuring", sourceContext: null, matchId: "m-" + (b.shell.callsOf("kavel_new_match").length + 1) })),
      kavel_bootstrap_match: (a) => {
        const same = b.live.sourceContext && JSON.stringify(b.live.sourceContext) === JSON.stringify(a.config.activeMatch);
        if (same) return b.live;
        b.live = { ...state(a.config.activeMatch, { matchId: b.live.matchId }), sequence: b.live.sequence };
        return bump({ phase: "pelea" });
      },
      kavel_toggle_timer: () => bump({ running: !b.live.running }),
      kavel_pause_timer: (a) => { b.pauses.push(a.reason); return bump({ running: false }); },
      kavel_score: score,
      kavel_gamjeom: (a) => bump({ [a.side]: { ...b.live[a.side], gamjeoms: b.live[a.side].gamjeoms + a.delta } }),
      kavel_adjust_time: (a) => bump({ remainingMs: Math.max(0, b.live.remainingMs + a.deltaMs) }),
      kavel_finish_match: (a) => bump({ winner: a.side, finishReason: a.reason, running: false, phase: "finished" }),
      kavel_set_manual_operator_mode: { ok: true },
    },
  });
  b.pauses = [];
  b.set = (patch) => (b.live = { ...b.live, ...patch });
  b.emit = (patch) => b.shell.emit("kavel:match-state", bump(patch));
  return b;
}

// The combat page on `record`, with the backend when given.
export async function combat(record, opts = {}) {
  const page = await loadPage("combate.html", {
    clock: true, shell: opts.backend ? opts.backend.shell : undefined,
    session: { kavel_active_match_rules: JSON.stringify(record), ...(opts.session || {}) }, local: opts.local || {},
    beforeScripts: (w) => {
      w.Audio = class { play() { return Promise.resolve(); } pause() {} };
      if (opts.beforeScripts) opts.beforeScripts(w);
    },
  });
  await page.tick(50);
  return page;
}
