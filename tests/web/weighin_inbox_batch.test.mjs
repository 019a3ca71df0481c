// Phone weigh-ins reach the pages' queue in batches: however many arrive, a page lists the
// backend's inbox once, reads and writes the queue once and takes once per batch, one batch
// at a time; past the queue's cap the rest waits in the inbox, and nothing queued is dropped.
import test from "node:test";
import assert from "node:assert/strict";
import { loadScripts, FakeShell, plain } from "./lib/page_loader.mjs";
import { loadTorneo, json } from "./torneo_fixture.mjs";

const QKEY = "kavel_v15_mobile_weighin_queue";
const DESKTOP = ["js/core/kavel_storage_keys.js", "js/native/kavel_shell_bridge.js", "js/core/kavel_core.js",
  "js/core/kavel_athlete_fields.js", "js/ux/v15_weighin_queue.js"];
const record = (n) => ({ comandoAccion: "PESAJE_MOBILE", requestId: `mw-${n}`, nombre: `ATLETA ${n}`, club: "HALCONES", peso: "SENIOR F -46 Kg" });

// The backend as the hub and the commands use it: a weigh-in is kept in the inbox, then its
// event goes to the pages. `hold` leaves the next listings unanswered until `release`.
function backend() {
  const b = { inbox: [], hold: false, waiting: [] };
  const list = () => JSON.parse(JSON.stringify(b.inbox));
  b.shell = new FakeShell({ commands: {
    kavel_tournament_inbox: () => (b.hold ? new Promise((r) => b.waiting.push(() => r(list()))) : list()),
    kavel_take_tournament_inbox: (a) => {
      b.inbox = b.inbox.filter((e) => !a.ids.includes(e.id));
      return { ok: true };
    },
  } });
  b.receive = (n) => {
    const r = record(n);
    b.inbox.push({ id: r.requestId, payload: r });
    b.shell.emit("kavel:weigh-in-mobile", r);
  };
  b.release = () => { b.hold = false; b.waiting.splice(0).forEach((f) => f()); };
  b.count = (cmd) => b.shell.callsOf(cmd).length;
  return b;
}

// Counts the queue's storage reads and writes and the copies of a record's fields.
function meter(w) {
  const m = { reads: 0, writes: 0, copies: 0 };
  const { getItem, setItem } = w.Storage.prototype;
  w.Storage.prototype.getItem = function (k) { if (k === QKEY) m.reads++; return getItem.call(this, k); };
  w.Storage.prototype.setItem = function (k, v) { if (k === QKEY) m.writes++; return setItem.call(this, k, v); };
  const fields = w.KavelAthleteFields;
  w.KavelAthleteFields = { ...fields, keep: (r) => { m.copies++; return fields.keep(r); } };
  m.reset = () => { m.reads = 0; m.writes = 0; m.copies = 0; };
  return m;
}
const queued = (w) => JSON.parse(w.localStorage.getItem(QKEY) || "[]").map((e) => e.requestId);

async function desktop(queue = []) {
  const b = backend();
  const page = await loadScripts(DESKTOP, { shell: b.shell, clock: true, local: { [QKEY]: json(queue) } });
  await page.tick(1000);
  return { b, page, m: meter(page.window) };
}

test("a burst and a steady stream of weigh-ins cost a batch each, not a pass over the queue per weigh-in", async () => {
  const { b, page, m } = await desktop();
  const lists = b.count("kavel_tournament_inbox");
  for (let i = 0; i < 300; i++) b.receive(i);
  await page.tick(1000);
  assert.equal(queued(page.window).length, 300);
  assert.deepEqual(b.inbox, [], "every one taken from the inbox once stored");
  assert.equal(b.count("kavel_tournament_inbox") - lists, 1, "one listing for the burst");
  assert.equal(b.count("kavel_take_tournament_inbox"), 1, "one take");
  assert.equal(m.writes, 1, "one write of the queue");
  assert.ok(m.reads <= 2, `reads ${m.reads}`);
  assert.ok(m.copies <= 2 * 300, `copies ${m.copies}`);

  // Then 20 a second for 10 s beside a queue of 300: a batch at most every half second.
  m.reset();
  const before = b.count("kavel_tournament_inbox");
  for (let i = 300; i < 500; i++) {
    b.receive(i);
    await page.tick(50);
  }
  await page.tick(1000);
  const batches = b.count("kavel_tournament_inbox") - before;
  assert.equal(queued(page.window).length, 500);
  assert.deepEqual(b.inbox, []);
  assert.ok(batches <= 22, `batches ${batches}`);
  assert.ok(m.writes <= batches, `writes ${m.writes}`);
  assert.ok(m.copies <= batches * 2 * 500, `copies ${m.copies} for 200 weigh-ins (one pass each would be ${200 * 400})`);
  page.close();
});

test("one take at a time: weigh-ins heard during a take make one more after it", async () => {
  const { b, page } = await desktop();
  b.hold = true;
  b.receive(1);
  await page.tick(600);
  const lists = b.count("kavel_tournament_inbox");
  for (let i = 2; i <= 40; i++) b.receive(i);
  await page.tick(3000);
  assert.equal(b.count("kavel_tournament_inbox"), lists, "no second listing while the first is unanswered");
  b.release();
  await page.tick(1000);
  b.release();
  await page.tick(1000);
  assert.equal(queued(page.window).length, 40);
  assert.deepEqual(b.inbox, []);
  assert.equal(b.count("kavel_tournament_inbox"), lists + 1, "one more listing for all heard meanwhile");
  page.close();
});

test("past the cap the weigh-ins wait in the inbox, nothing queued is dropped, and room made takes them", async () => {
  const full = Array.from({ length: 499 }, (_, i) => ({ ...record(1000 + i), receivedAt: 1 }));
  const { b, page } = await desktop(full);
  const w = page.window;
  for (let i = 1; i <= 3; i++) b.receive(i);
  await page.tick(1000);
  let ids = queued(w);
  assert.equal(ids.length, 500);
  assert.equal(ids[0], "mw-1000", "the oldest stays");
  assert.equal(ids.at(-1), "mw-1");
  assert.deepEqual(b.inbox.map((e) => e.id), ["mw-2", "mw-3"], "acknowledged and kept by the backend");

  // The operator handles one: the next waiting one comes in.
  assert.equal(w.KavelWeighInQueue.remove("mw-1000"), true);
  await page.tick(1000);
  ids = queued(w);
  assert.equal(ids.length, 500);
  assert.equal(ids.at(-1), "mw-2");
  assert.deepEqual(b.inbox.map((e) => e.id), ["mw-3"]);
  w.KavelWeighInQueue.clear();
  await page.tick(1000);
  assert.deepEqual(queued(w), ["mw-3"]);
  assert.deepEqual(b.inbox, []);
  page.close();
});

test("a page without the queue takes nothing; the inbox keeps it for a page with the queue, which stores it checked", async () => {
  const b = backend();
  const bare = await loadScripts(DESKTOP.filter((f) => f !== "js/ux/v15_weighin_queue.js"), { shell: b.shell, clock: true });
  await bare.tick(1000);
  const dirty = { ...record(1), club: "x".repeat(500), intruso: "<img src=x>", compensacion100g: "yes" };
  b.inbox.push({ id: dirty.requestId, payload: dirty });
  b.shell.emit("kavel:weigh-in-mobile", dirty);
  await bare.tick(2000);
  assert.deepEqual([b.count("kavel_tournament_inbox"), b.count("kavel_take_tournament_inbox")], [0, 0]);
  assert.equal(bare.window.localStorage.getItem(QKEY), null);
  assert.deepEqual(b.inbox.map((e) => e.id), ["mw-1"]);
  bare.close();

  const next = backend();
  next.inbox = b.inbox;
  const page = await loadScripts(DESKTOP, { shell: next.shell, clock: true });
  await page.tick(1000);
  const [entry] = JSON.parse(page.window.localStorage.getItem(QKEY));
  assert.deepEqual([entry.requestId, entry.club.length, entry.intruso, entry.compensacion100g], ["mw-1", 120, undefined, undefined]);
  assert.deepEqual(next.inbox, []);
  page.close();
});

test("the tournament page stores a burst in one batch and draws it", async () => {
  const b = backend();
  const page = await loadTorneo({ shell: b.shell, local: { kavel_atletas: json([]), [QKEY]: json([]) } });
  await page.tick(1000);
  const m = meter(page.window);
  for (let i = 0; i < 200; i++) b.receive(i);
  await page.tick(1000);
  assert.equal(queued(page.window).length, 200);
  assert.deepEqual(b.inbox, []);
  assert.equal(m.writes, 1);
  assert.equal(page.$$(".kavel-v15-weigh-card").length, 200);
  assert.equal(plain(page.$$(".kavel-v15-weigh-card").map((c) => c.getAttribute("data-request-id")))[0], "mw-199", "newest first");
  page.close();
});
