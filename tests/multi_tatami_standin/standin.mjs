// A stand-in of the multi-tatami event service on 127.0.0.1 (HTTPS with a CA made here, or
// plain HTTP): events, station keys, stations, fight assignments, the command log and the
// station actions, with test hooks (control commands, faults, reset, state, clock) both on the
// returned object and under POST /__test/*.
//
// Fault endpoints (the names `inject` takes): create-event, publish, station-key, stations,
// tatami-assignment, tatami-assignment-status, commands, command-result, station-heartbeat,
// station-action, control-command, or "*" for any of them.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { makeCertificates } from '../support/certificates.mjs';

export const STATION_ONLINE_MS = 7000;
export const MAIN_ONLINE_MS = 6000;
export const MESSAGE_MAX = 180;
const BODY_MAX = 8 * 1024 * 1024;
// 'html200': a captive portal's answer, status 200 with an HTML page instead of JSON;
// 'json200': status 200 with the fault's own `body` (any JSON value), as a broken service answers.
const FAULT_MODES = ['delay', 'status500', 'drop-before', 'drop-after', 'html200', 'json200'];
export const PORTAL_PAGE = '<html>no soy JSON {{{';
const FINAL = ['ACCEPTED', 'CANCELLED'];
const BUSY = ['ASSIGNED', 'RESULT_SUBMITTED', 'REJECTED'];
const DECISIONS = ['ACCEPTED', 'REJECTED', 'CANCELLED'];
const SETTINGS = ['tiempoRound', 'tiempoDescanso', 'tiempoMedico', 'tiempoMedicoMax', 'tiempoGolden', 'sistema',
  'mandosActivos', 'coincidenciasRequeridas', 'gamjeomLimiteActivo', 'gamjeomMax', 'gamjeomMatchMax', 'pointGapActivo',
  'pointGapPts', 'pointGapSeniorMedalRoundExempt', 'rulesProfileId', 'ageDivision', 'competitionStage'];
const FLAT = ['pesoRojo', 'pesoAzul', 'pesoOficialRojo', 'pesoOficialAzul', 'cinturonRojo', 'cinturonAzul'];
const CODE_CHARS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';

const newToken = () => crypto.randomBytes(32).toString('hex');
const digest = (text) => crypto.createHash('sha256').update(String(text)).digest();
// Constant time: both sides hashed to equal-length digests first.
const sameToken = (given, expected) => typeof expected === 'string' && expected !== ''
  && crypto.timingSafeEqual(digest(given), digest(expected));
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isText = (v, max = 200) => typeof v === 'string' && v.trim() !== '' && v.length <= max;
const copy = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

// A failure answer: status and the error text of the body.
class Refusal {
  constructor(status, error) { this.status = status; this.error = error; }
}
const refuse = (status, error) => { throw new Refusal(status, error); };
const badRequest = () => refuse(400, 'BAD_REQUEST');

function newCode(taken) {
  for (;;) {
    const bytes = crypto.randomBytes(6);
    const code = Array.from(bytes, (b) => CODE_CHARS[b % CODE_CHARS.length]).join('');
    if (!taken.has(code)) return code;
  }
}

// The station's assignment from the fight record the main PC sent.
export function assignmentFromMatch({ stationId, assignmentId, match }) {
  const side = (s) => ({
    id: match[`id${s}`] ?? null,
    name: match[`nombre${s}`] ?? null,
    club: match[`club${s}`] ?? null,
    country: match[`pais${s}`] ?? null,
    peso: match[`peso${s}`] ?? null,
    pesoOficialKg: match[`pesoOficial${s}`] ?? null,
    cinturon: match[`cinturon${s}`] ?? null,
  });
  const a = { assignmentId, stationId, matchId: match.matchId, status: 'ASSIGNED', statusMessage: '',
    category: match.categoria ?? match.category ?? null, tournamentId: match.tournamentId ?? null,
    keyLlave: match.keyLlave, bracketSlots: match.bracketSlots ?? null,
    bracketLaunchToken: match.bracketLaunchToken ?? null, rojo: side('Rojo'), azul: side('Azul') };
  for (const k of [...FLAT, ...SETTINGS]) if (match[k] !== undefined) a[k] = copy(match[k]);
  return a;
}

export async function startMultiTatamiService({ https: secure = true, creationKey = newToken(), now = Date.now } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kavel-multitatami-'));
  const tls = secure ? makeCertificates(dir) : null;
  let offsetMs = 0;
  const clock = () => now() + offsetMs;
  const iso = () => new Date(clock()).toISOString();

  let events; // code → event
  let faults; // [{endpoint, mode, ms, count}]
  let requests; // [{method, path, endpoint, status}]
  function clear() { events = new Map(); faults = []; requests = []; offsetMs = 0; }
  clear();

  let base = '';
  const eventOf = (code) => events.get(code) ?? refuse(404, 'EVENT_NOT_FOUND');

  function newCommand(ev, action, payload, source) {
    const command = { seq: ev.commands.length + 1, action, payload: copy(payload) ?? null, source, createdAt: iso() };
    ev.commands.push(command);
    return command;
  }

  const stationView = (ev, s) => {
    const a = latestAssignment(ev, s.stationId);
    return { stationId: s.stationId, name: s.name, role: s.role, online: clock() - s.seenAt <= STATION_ONLINE_MS,
      assignment: a ? { assignmentId: a.assignmentId, matchId: a.matchId, status: a.status } : null };
  };
  function latestAssignment(ev, stationId) {
    for (let i = ev.assignments.length - 1; i >= 0; i--) if (ev.assignments[i].stationId === stationId) return ev.assignments[i];
    return null;
  }
  const mainOnline = (ev) => ev.mainSeenAt !== null && clock() - ev.mainSeenAt <= MAIN_ONLINE_MS;

  // Each route: method, path pattern, fault name, token kind (creation, publisher, control,
  // station), whether it reads a JSON body, and the handler (event, body, query) → [status, answer].
  const routes = [
    { method: 'POST', re: /^$/, endpoint: 'create-event', token: 'creation', body: true, run: (_ev, b) => {
      if (!isObject(b) || !isText(b.name)) badRequest();
      const code = newCode(events);
      const ev = { code, name: b.name.trim(), publisherToken: newToken(), controlToken: newToken(), stationToken: null,
        stationKeyVersion: 0, createdAt: iso(), tournament: null, combat: null, stations: new Map(), assignments: [],
        commands: [], actions: new Map(), mainSeenAt: null };
      events.set(code, ev);
      return [201, { code, publisherToken: ev.publisherToken, controlToken: ev.controlToken, stationKeyVersion: 0,
        publicUrl: `${base}/e/${code}`, controlUrl: `${base}/c/${code}#token=${ev.controlToken}`,
        apiUrl: `${base}/api/v1/events/${code}` }];
    } },
    { method: 'PUT', re: /^\/([^/]+)$/, endpoint: 'publish', token: 'publisher', body: true, run: (ev, b) => {
      if (!isObject(b) || Object.keys(b).length === 0) badRequest();
      if (b.event !== undefined && (!isObject(b.event) || (b.event.name !== undefined && !isText(b.event.name)))) badRequest();
      for (const k of ['tournament', 'combat']) if (b[k] !== undefined && !isObject(b[k])) badRequest();
      if (b.event?.name !== undefined) ev.name = b.event.name.trim();
      if (b.tournament !== undefined) ev.tournament = copy(b.tournament);
      if (b.combat !== undefined) ev.combat = copy(b.combat);
      return [200, { ok: true }];
    } },
    { method: 'POST', re: /^\/([^/]+)\/station-key$/, endpoint: 'station-key', token: 'publisher', run: (ev) => {
      ev.stationToken = newToken();
      ev.stationKeyVersion += 1;
      return [200, { stationToken: ev.stationToken, stationKeyVersion: ev.stationKeyVersion }];
    } },
    { method: 'GET', re: /^\/([^/]+)\/stations$/, endpoint: 'stations', token: 'publisher', run: (ev) =>
      [200, { stations: [...ev.stations.values()].map((s) => stationView(ev, s)) }] },
    { method: 'POST', re: /^\/([^/]+)\/tatami-assignment$/, endpoint: 'tatami-assignment', token: 'publisher', body: true, run: (ev, b) => {
      if (!isObject(b) || !isText(b.stationId) || !isText(b.assignmentId) || !isObject(b.match)
        || !isText(b.match.matchId) || !isText(b.match.keyLlave)) badRequest();
      const same = ev.assignments.find((a) => a.assignmentId === b.assignmentId);
      if (same) return [200, { assignment: copy(same) }];
      if (!ev.stations.has(b.stationId)) refuse(404, 'STATION_NOT_FOUND');
      if (BUSY.includes(latestAssignment(ev, b.stationId)?.status)) refuse(409, 'TATAMI_STATION_BUSY');
      const m = b.match;
      const holder = ev.assignments.find((a) => BUSY.includes(a.status) && a.matchId === m.matchId
        && a.keyLlave === m.keyLlave && (a.tournamentId ?? null) === (m.tournamentId ?? null));
      if (holder) refuse(409, 'TATAMI_MATCH_ALREADY_ASSIGNED');
      const a = { ...assignmentFromMatch(b), createdAt: iso(), updatedAt: iso() };
      ev.assignments.push(a);
      return [200, { assignment: copy(a) }];
    } },
    { method: 'POST', re: /^\/([^/]+)\/tatami-assignment-status$/, endpoint: 'tatami-assignment-status', token: 'publisher', body: true, run: (ev, b) => {
      if (!isObject(b) || !isText(b.stationId) || !isText(b.assignmentId) || !DECISIONS.includes(b.status)
        || (b.message !== undefined && (typeof b.message !== 'string' || b.message.length > MESSAGE_MAX))) badRequest();
      const a = ev.assignments.find((x) => x.assignmentId === b.assignmentId && x.stationId === b.stationId)
        ?? refuse(404, 'ASSIGNMENT_NOT_FOUND');
      if (FINAL.includes(a.status)) {
        if (a.status !== b.status) refuse(409, 'ASSIGNMENT_CLOSED');
        return [200, { assignment: copy(a) }];
      }
      Object.assign(a, { status: b.status, statusMessage: b.message ?? '', updatedAt: iso() });
      return [200, { assignment: copy(a) }];
    } },
    { method: 'GET', re: /^\/([^/]+)\/commands$/, endpoint: 'commands', token: 'publisher', run: (ev, _b, query) => {
      const after = query.get('after');
      if (after === null || !/^\d{1,15}$/.test(after)) badRequest();
      ev.mainSeenAt = clock();
      return [200, { commands: copy(ev.commands.filter((c) => c.seq > Number(after)).map(({ result, ...c }) => c)),
        lastSeq: ev.commands.length }];
    } },
    { method: 'POST', re: /^\/([^/]+)\/command-result$/, endpoint: 'command-result', token: 'publisher', body: true, run: (ev, b) => {
      if (!isObject(b) || !Number.isInteger(b.seq) || typeof b.ok !== 'boolean'
        || (b.message !== undefined && (typeof b.message !== 'string' || b.message.length > MESSAGE_MAX))) badRequest();
      const command = ev.commands[b.seq - 1] ?? badRequest();
      command.result = { ok: b.ok, message: b.message ?? '' };
      return [200, { ok: true }];
    } },
    { method: 'POST', re: /^\/([^/]+)\/station-heartbeat$/, endpoint: 'station-heartbeat', token: 'station', body: true, run: (ev, b) => {
      if (!isObject(b) || !isText(b.stationId) || !isText(b.name) || !isText(b.role, 40)) badRequest();
      ev.stations.set(b.stationId, { stationId: b.stationId, name: b.name, role: b.role, seenAt: clock() });
      return [200, { state: { event: { code: ev.code, name: ev.name }, tournament: copy(ev.tournament), combat: copy(ev.combat) },
        assignment: copy(latestAssignment(ev, b.stationId)), mainOnline: mainOnline(ev) }];
    } },
    { method: 'POST', re: /^\/([^/]+)\/station-action$/, endpoint: 'station-action', token: 'station', body: true, run: (ev, b) => {
      if (!isObject(b) || !isText(b.actionId) || !isText(b.action, 40) || !isText(b.stationId)) badRequest();
      const seen = ev.actions.get(b.actionId);
      if (seen) {
        const { result } = ev.commands[seen - 1];
        return [200, result ? { result: copy(result) } : { queued: true }];
      }
      const station = ev.stations.get(b.stationId) ?? refuse(404, 'STATION_NOT_FOUND');
      if (b.action === 'TATAMI_RESULT') {
        if (!isText(b.assignmentId)) badRequest();
        const a = ev.assignments.find((x) => x.assignmentId === b.assignmentId && x.stationId === station.stationId)
          ?? refuse(404, 'ASSIGNMENT_NOT_FOUND');
        if (FINAL.includes(a.status)) refuse(409, 'ASSIGNMENT_CLOSED');
        if (a.status === 'RESULT_SUBMITTED') refuse(409, 'RESULT_ALREADY_SUBMITTED');
        Object.assign(a, { status: 'RESULT_SUBMITTED', statusMessage: '', resultActionId: b.actionId, updatedAt: iso() });
      }
      // An administrative row carries its payload; a result row is its own payload.
      const command = newCommand(ev, b.action, isObject(b.payload) ? b.payload : b, { kind: 'station', role: station.role,
        stationId: station.stationId, stationName: station.name, actionId: b.actionId });
      ev.actions.set(b.actionId, command.seq);
      return [200, { queued: true, seq: command.seq }];
    } },
    { method: 'POST', re: /^\/([^/]+)\/control-command$/, endpoint: 'control-command', token: 'control', body: true, run: (ev, b) => {
      if (!isObject(b) || !isText(b.action, 40) || (b.payload !== undefined && !isObject(b.payload))) badRequest();
      return [200, { seq: newCommand(ev, b.action, b.payload ?? {}, { kind: 'control', role: 'CONTROL' }).seq }];
    } },
  ];

  function authorize(route, ev, req) {
    const m = /^Bearer (\S+)$/i.exec(req.headers.authorization ?? '');
    const given = m ? m[1] : '';
    if (route.token === 'creation') {
      if (!sameToken(given, creationKey)) refuse(401, 'CREATION_KEY_INVALID');
      return;
    }
    const expected = { publisher: ev.publisherToken, control: ev.controlToken, station: ev.stationToken }[route.token];
    if (!sameToken(given, expected)) refuse(401, 'UNAUTHORIZED');
  }

  // The body as text; above the cap it is read to the end and refused.
  function readBody(req) {
    return new Promise((resolve, reject) => {
      const parts = [];
      let size = 0;
      req.on('data', (c) => { size += c.length; if (size <= BODY_MAX) parts.push(c); });
      req.on('end', () => (size > BODY_MAX ? reject(new Refusal(413, 'PAYLOAD_TOO_LARGE'))
        : resolve(Buffer.concat(parts).toString('utf8'))));
      req.on('error', reject);
    });
  }

  async function parseJson(req) {
    const text = await readBody(req);
    if (!/^application\/json\b/i.test(req.headers['content-type'] ?? '')) badRequest();
    try { return JSON.parse(text); } catch { return badRequest(); }
  }

  function takeFault(endpoint) {
    const i = faults.findIndex((f) => f.endpoint === endpoint || f.endpoint === '*');
    if (i < 0) return null;
    const f = faults[i];
    if (--f.count <= 0) faults.splice(i, 1);
    return f;
  }

  // Service calls: the route, its fault, the event, the token, the body, then the handler.
  async function serveApi(req, res, url, record) {
    const rest = url.pathname.slice('/api/v1/events'.length);
    const route = routes.find((r) => r.method === req.method && r.re.test(rest));
    if (!route) return send(res, 404, { error: 'NOT_FOUND' }, record);
    record.endpoint = route.endpoint;
    const fault = takeFault(route.endpoint);
    if (fault?.mode === 'delay') {
      await new Promise((r) => { const timer = setTimeout(() => { delays.delete(timer); r(); }, fault.ms); delays.add(timer); });
      if (res.destroyed) return undefined;
    }
    if (fault?.mode === 'drop-before') return drop(req, record);
    if (fault?.mode === 'status500') { req.resume(); return send(res, 500, { error: 'INTERNAL_ERROR' }, record); }
    if (fault?.mode === 'html200') {
      req.resume();
      record.status = 200;
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'content-length': Buffer.byteLength(PORTAL_PAGE) });
      return res.end(PORTAL_PAGE);
    }
    if (fault?.mode === 'json200') { req.resume(); return send(res, 200, fault.body, record); }
    let answer;
    try {
      let code = '';
      try { code = decodeURIComponent(route.re.exec(rest)[1] ?? ''); } catch { badRequest(); }
      const ev = route.token === 'creation' ? null : eventOf(code);
      authorize(route, ev, req);
      const body = route.body ? await parseJson(req) : (req.resume(), undefined);
      answer = route.run(ev, body, url.searchParams);
    } catch (e) {
      if (!(e instanceof Refusal)) throw e;
      req.resume();
      answer = [e.status, { error: e.error }];
    }
    if (fault?.mode === 'drop-after') return drop(req, record);
    return send(res, answer[0], answer[1], record);
  }

  function drop(req, record) {
    record.status = 0;
    req.socket.destroy();
  }

  function send(res, status, body, record) {
    record.status = status;
    const text = JSON.stringify(body);
    res.writeHead(status, { 'content-type': 'application/json; charset=utf-8', 'cache-control': 'no-store',
      'content-length': Buffer.byteLength(text) });
    res.end(text);
  }

  // The test hooks, for other processes.
  const hooks = {
    'control-command': (b) => service.controlCommand(b.code, b.action, b.payload),
    inject: (b) => service.inject(b),
    'clear-faults': () => service.clearFaults(),
    reset: () => service.reset(),
    state: () => service.state(),
    advance: (b) => service.advance(b.ms),
  };
  async function serveHook(req, res, url, record) {
    const hook = req.method === 'POST' ? hooks[url.pathname.slice('/__test/'.length)] : null;
    const text = await readBody(req);
    if (!hook) return send(res, 404, { error: 'NOT_FOUND' }, record);
    try {
      const body = text.trim() === '' ? {} : JSON.parse(text);
      return send(res, 200, hook(isObject(body) ? body : {}) ?? { ok: true }, record);
    } catch (e) {
      return send(res, 400, { error: String(e.message) }, record);
    }
  }

  const notFound = async (req, res, _url, record) => { await readBody(req); send(res, 404, { error: 'NOT_FOUND' }, record); };
  const handler = (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const record = { method: req.method, path: url.pathname, endpoint: null, status: null };
    const isHook = url.pathname.startsWith('/__test/');
    if (!isHook) requests.push(record);
    const isApi = url.pathname === '/api/v1/events' || url.pathname.startsWith('/api/v1/events/');
    const serve = isHook ? serveHook : isApi ? serveApi : notFound;
    serve(req, res, url, record).catch((e) => {
      if (res.headersSent || res.destroyed) return;
      if (e instanceof Refusal) send(res, e.status, { error: e.error }, record);
      else send(res, 500, { error: 'INTERNAL_ERROR' }, record);
    });
  };
  const server = secure ? https.createServer({ key: tls.key, cert: tls.cert }, handler) : http.createServer(handler);
  const sockets = new Set();
  const delays = new Set(); // timers of delayed answers, cleared at close
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  await new Promise((resolve, reject) => { server.once('error', reject); server.listen(0, '127.0.0.1', resolve); });
  base = `${secure ? 'https' : 'http'}://127.0.0.1:${server.address().port}`;

  const service = {
    url: base,
    port: server.address().port,
    caFile: tls?.caFile ?? null,
    creationKey,
    // A command of the control link, as POST /{code}/control-command would queue it.
    controlCommand(code, action, payload = {}) {
      if (!isText(action, 40) || !isObject(payload)) throw new Error('controlCommand: action and payload object');
      const ev = events.get(code);
      if (!ev) throw new Error(`controlCommand: no event ${code}`);
      return { seq: newCommand(ev, action, payload, { kind: 'control', role: 'CONTROL' }).seq };
    },
    // The next `count` calls of `endpoint` fail in `mode` (delay waits `ms` and then answers;
    // json200 answers `body`).
    inject({ endpoint, mode, ms = 0, count = 1, body = null } = {}) {
      const names = [...routes.map((r) => r.endpoint), '*'];
      if (!names.includes(endpoint)) throw new Error(`inject: unknown endpoint ${endpoint}`);
      if (!FAULT_MODES.includes(mode)) throw new Error(`inject: unknown mode ${mode}`);
      if (!Number.isInteger(count) || count < 1 || !Number.isFinite(ms) || ms < 0) throw new Error('inject: count ≥ 1, ms ≥ 0');
      faults.push({ endpoint, mode, ms, count, body: copy(body) });
      return { ok: true };
    },
    clearFaults() { faults = []; return { ok: true }; },
    // Moves the service's clock forward (online windows, createdAt).
    advance(ms) {
      if (!Number.isFinite(ms)) throw new Error('advance: ms');
      offsetMs += ms;
      return { now: clock() };
    },
    reset() { clear(); return { ok: true }; },
    // Everything the service holds, tokens included, for assertions.
    state() {
      const list = [...events.values()];
      return copy({
        now: clock(),
        events: list.map((ev) => ({ code: ev.code, name: ev.name, createdAt: ev.createdAt, publisherToken: ev.publisherToken,
          controlToken: ev.controlToken, stationToken: ev.stationToken, stationKeyVersion: ev.stationKeyVersion,
          tournament: ev.tournament, combat: ev.combat, mainSeenAt: ev.mainSeenAt, mainOnline: mainOnline(ev) })),
        stations: list.flatMap((ev) => [...ev.stations.values()].map((s) => ({ code: ev.code, ...stationView(ev, s), seenAt: s.seenAt }))),
        assignments: list.flatMap((ev) => ev.assignments.map((a) => ({ code: ev.code, ...a }))),
        commands: list.flatMap((ev) => ev.commands.map((c) => ({ code: ev.code, ...c, result: c.result ?? null }))),
        faults,
        requests,
      });
    },
    async close() {
      for (const timer of delays) clearTimeout(timer);
      for (const s of sockets) s.destroy();
      await new Promise((r) => server.close(r));
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
  return service;
}
