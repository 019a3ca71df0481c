// A stand-in for the backend's multi-tatami commands, the tournament page on top of
// it, and the operator dialogs recorded instead of drawn.
import { FakeShell, loadPage, settle } from "./lib/page_loader.mjs";
import { loadTorneo, roll, athlete, KEY } from "./torneo_fixture.mjs";

export { KEY, roll, settle };
export const CODE = "ABC123";
export const STATIONS = {
  tatami: { stationId: "st-tatami", name: "TATAMI 1", role: "TATAMI", online: true, assignment: null },
  registration: { stationId: "st-reg", name: "MESA 1", role: "REGISTRATION", online: true, assignment: null },
  weighin: { stationId: "st-weigh", name: "BALANZA", role: "WEIGHIN", online: true, assignment: null },
  monitor: { stationId: "st-mon", name: "PANTALLA", role: "MONITOR", online: true, assignment: null },
  stranger: { stationId: "st-new", name: "NUEVA", role: "TATAMI", online: true, assignment: null },
};
// Roles the operator approved on the card (the stranger has none).
export const ROLES = { [CODE]: { "st-tatami": "TATAMI", "st-reg": "REGISTRATION", "st-weigh": "WEIGHIN", "st-mon": "MONITOR" } };

export function ok(body, status = 200) {
  return { ok: true, status, error: "", body };
}
export function fail(status, error, body = null) {
  return { ok: false, status, error, body: body || (status ? { error } : null) };
}

// The backend: each command answers from these fields; tests change them between steps.
// `commands` is the service's whole queue; `filterAfter: false` answers all of it at every
// poll, to see that the page itself never applies a sequence twice.
export function cloudBackend(over = {}) {
  const b = {
    status: {
      linked: true, code: CODE, baseUrl: "https://mt.example", eventName: "COPA TEST", createdAt: "2026-06-01T10:00:00.000Z",
      stationKeyVersion: 2, hasPublisherToken: true, hasControlToken: true, hasStationToken: true, stationKeyPrefix: "0123abcd",
      defaultBaseUrl: "https://multitatami.kaveldorun.app",
    },
    stations: Object.values(STATIONS).map((s) => ({ ...s })),
    commands: [],
    filterAfter: true,
    answers: {},
    published: [], results: [], decisions: [], assigns: [], polls: [],
    ...over,
  };
  const answer = (name, fallback) => (b.answers[name] !== undefined ? (typeof b.answers[name] === "function" ? b.answers[name]() : b.answers[name]) : fallback);
  b.commandsTable = {
    kavel_cloud_status: () => b.status,
    kavel_cloud_publish: (a) => { b.published.push(a.patch); return answer("publish", ok({ ok: true })); },
    kavel_cloud_stations: () => answer("stations", ok({ stations: b.stations })),
    kavel_cloud_assign: (a) => { b.assigns.push(a); return answer("assign", ok({ assignment: { assignmentId: a.assignmentId, status: "ASSIGNED" } })); },
    kavel_cloud_assignment_status: (a) => { b.decisions.push(a); return answer("assignmentStatus", ok({ assignment: { status: a.status } })); },
    kavel_cloud_commands: (a) => {
      b.polls.push(a.after);
      const list = b.filterAfter ? b.commands.filter((c) => c.seq > a.after) : b.commands;
      const lastSeq = b.commands.reduce((m, c) => Math.max(m, c.seq), b.lastSeq || 0);
      return answer("commands", ok({ commands: list, lastSeq }));
    },
    kavel_cloud_command_result: (a) => { b.results.push(a); return ok({ ok: true }); },
    kavel_cloud_rotate_station_key: () => ok({ stationKeyVersion: b.status.stationKeyVersion + 1, stationKeyPrefix: "feedbeef" }),
    kavel_cloud_station_access_text: () => ({ text: "KAVELPC:" + CODE + ":" + "f".repeat(64) }),
    kavel_cloud_unlink: () => null,
  };
  b.shell = () => new FakeShell({ commands: b.commandsTable });
  // Adds a command to the service's queue with the next sequence number.
  b.push = (action, payload, source = { kind: "control", role: "CONTROL" }) => {
    const seq = b.commands.reduce((m, c) => Math.max(m, c.seq), 0) + 1;
    // Each command its own creation instant, as the service stamps them.
    b.commands.push({ seq, action, payload, source, createdAt: new Date(Date.UTC(2026, 5, 1, 10) + seq * 1000).toISOString() });
    return seq;
  };
  b.resultOf = (seq) => b.results.filter((r) => r.seq === seq);
  return b;
}

export function stationSource(station, actionId = "act-" + Math.random().toString(36).slice(2)) {
  return { kind: "station", role: station.role, stationId: station.stationId, stationName: station.name, actionId };
}

// Replaces the operator dialogs: alerts are recorded, confirmations say yes, a prompt
// answers `page.promptAnswer`.
export function recordDialogs(page) {
  page.said = [];
  page.promptAnswer = "Revisar resultado en Tatami";
  page.window.KavelDialog = {
    alert: (m) => { page.said.push(String(m)); return Promise.resolve(true); },
    error: (m) => { page.said.push(String(m)); return Promise.resolve(true); },
    success: (m) => { page.said.push(String(m)); return Promise.resolve(true); },
    confirm: () => Promise.resolve(true),
    prompt: () => Promise.resolve(page.promptAnswer),
    openCount: () => 0,
  };
  return page;
}

// Four athletes in the roll order whose seed places pair 1 with 2 (match_1) and 3 with 4 (match_2).
export const PAIRED = [1, 3, 4, 2].map((n) => athlete(n));

// The tournament page on the backend with a roll, the approved roles and any storage given.
export async function cloudTorneo(b, { athletes = PAIRED, local = {}, session = {}, exclude = [], search } = {}) {
  const page = await loadTorneo({
    shell: b.shell(), exclude, search,
    session: { kavel_torneo_filtros: JSON.stringify({ cinturon: "Negro (Danes)", peso: "SENIOR F -46 Kg" }), ...session },
    local: { kavel_config: JSON.stringify({ bracketPlacement: "seed" }), kavel_atletas: JSON.stringify(athletes), kavel_cloud_station_roles_v250: JSON.stringify(ROLES), ...local },
  });
  recordDialogs(page);
  return page;
}

// A bare page with only the bridge and the client (no timers of the tournament page).
export async function cloudAlone(b, options = {}) {
  const page = await loadPage("test.html", {
    clock: true, shell: b ? b.shell() : undefined,
    html: `<!doctype html><html><body><script src="js/core/kavel_storage_keys.js"></script><script src="js/native/kavel_shell_bridge.js"></script><script src="js/core/kavel_core.js"></script><script src="js/cloud/kavel_cloud.js"></script></body></html>`,
    ...options,
  });
  await page.tick(10);
  return page;
}

// The storage of a page as `local` entries for the next load (a reload of the same profile).
export function storageOf(page) {
  const out = {};
  const s = page.window.localStorage;
  for (let i = 0; i < s.length; i++) out[s.key(i)] = s.getItem(s.key(i));
  return out;
}

export function athleteOf(page, id) {
  return JSON.parse(JSON.stringify(page.window.DB_ATLETAS.find((a) => a.id === id) || null));
}

// The backend's service commands carried to the multi-tatami stand-in (plain HTTP on
// 127.0.0.1) for one event made there: what the page answers reaches the service itself.
export async function standinBackend(svc) {
  const call = async (method, path, token, body) => {
    const res = await fetch(`${svc.url}/api/v1/events${path}`, {
      method, headers: { authorization: `Bearer ${token}`, ...(body === undefined ? {} : { "content-type": "application/json" }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const parsed = await res.json().catch(() => null);
    return res.ok ? ok(parsed, res.status) : fail(res.status, (parsed && parsed.error) || `HTTP ${res.status}`, parsed);
  };
  const made = await call("POST", "", svc.creationKey, { name: "COPA STANDIN" });
  const { code, publisherToken } = made.body;
  const b = cloudBackend({ status: { ...cloudBackend().status, code } });
  const on = (path) => `/${code}${path}`;
  Object.assign(b.commandsTable, {
    kavel_cloud_publish: (a) => call("PUT", on(""), publisherToken, a.patch),
    kavel_cloud_stations: () => call("GET", on("/stations"), publisherToken),
    kavel_cloud_commands: (a) => { b.polls.push(a.after); return call("GET", on(`/commands?after=${a.after}`), publisherToken); },
    kavel_cloud_command_result: (a) => call("POST", on("/command-result"), publisherToken, a),
  });
  b.code = code;
  b.logged = () => svc.state().commands.filter((c) => c.code === code);
  return b;
}
