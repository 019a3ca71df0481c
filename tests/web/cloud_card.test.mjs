// The multi-tatami card of the tournament page: the event record follows the backend,
// creation, the station key and its access, role approval, and the variant's hiding.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { click, WEB_ROOT } from "./lib/page_loader.mjs";
import { cloudBackend, cloudTorneo, ok, fail, CODE } from "./cloud_fixture.mjs";

const EVENT = "kavel_cloud_event_v230";
const UNLINKED = { linked: false, defaultBaseUrl: "https://multitatami.kaveldorun.app" };

test("the backend decides whether this PC is linked; the record keeps no secret", async () => {
  const stale = JSON.stringify({ version: 3, code: "OLD111", eventName: "VIEJO" });
  let page = await cloudTorneo(cloudBackend({ status: UNLINKED }), { local: { [EVENT]: stale } });
  assert.equal(page.window.localStorage.getItem(EVENT), null, "a record the backend does not know is dropped");
  assert.equal(page.text(".kavel-cloud-status"), "CLOUD NO VINCULADO · LAN DISPONIBLE");
  assert.ok(page.$(".kavel-cloud-card .kavel-cloud-start"));
  page.close();

  page = await cloudTorneo(cloudBackend(), { local: { [EVENT]: stale } });
  const r = JSON.parse(page.window.localStorage.getItem(EVENT));
  assert.deepEqual(Object.keys(r).sort(), ["apiUrl", "baseUrl", "code", "createdAt", "eventName", "hasControlToken", "hasStationToken",
    "publicUrl", "stationKeyPrefix", "stationKeyVersion", "version", "wsUrl"]);
  assert.deepEqual([r.code, r.publicUrl, r.stationKeyVersion], [CODE, "https://mt.example/e/ABC123", 2]);
  assert.equal(page.text(".kavel-cloud-code-value"), CODE);
  assert.equal(page.text(".kavel-cloud-key-state"), "CLAVE ACTIVA · V2");
  assert.equal(page.text(".kavel-cloud-access"), "KAVELPC:ABC123:0123abcd…");
});

test("creating an event checks the form, never keeps the key and links the card", async () => {
  const b = cloudBackend({ status: UNLINKED });
  b.commandsTable.kavel_cloud_create_event = (a) => {
    b.created = a;
    if (a.creationKey !== "clave-ok") return fail(401, "CREATION_KEY_INVALID");
    b.status = { ...cloudBackend().status, stationKeyVersion: 0, hasStationToken: false, stationKeyPrefix: "" };
    return ok({ code: CODE, stationKeyVersion: 0, publicUrl: "https://mt.example/e/ABC123", apiUrl: "https://mt.example/api/v1/events/ABC123",
      hasControlToken: true, hasStationToken: false, stationKeyPrefix: "" });
  };
  const page = await cloudTorneo(b);
  const form = (base, key) => {
    page.$(".kavel-cloud-base").value = base;
    page.$(".kavel-cloud-key").value = key;
    click(page, ".kavel-cloud-start");
  };
  assert.equal(page.$(".kavel-cloud-base").value, "https://multitatami.kaveldorun.app");
  assert.equal(page.$(".kavel-cloud-name").value, "TORNEO KAVEL DORUN");
  form("ftp://mt.example", "clave-ok");
  form("https://mt.example/", " ");
  await page.settle();
  assert.deepEqual(page.said, ["La URL Cloud debe comenzar con http:// o https://", "Falta la clave de creación Cloud de Beta 1."]);
  assert.equal(b.created, undefined, "nothing reached the backend");
  form("https://mt.example/", "mala");
  await page.settle();
  assert.equal(page.said.at(-1), "CREATION_KEY_INVALID");
  assert.equal(page.$(".kavel-cloud-key").value, "", "the key field is cleared");
  assert.equal(page.window.localStorage.getItem("kavel_cloud_base_url_v230"), "https://mt.example");
  form("https://mt.example/", "clave-ok");
  await page.settle();
  assert.deepEqual(b.created, { baseUrl: "https://mt.example", name: "TORNEO KAVEL DORUN", creationKey: "clave-ok" });
  assert.equal(page.text(".kavel-cloud-code-value"), CODE);
  assert.equal(page.text(".kavel-cloud-key-state"), "CLAVE MULTI-TATAMI NO GENERADA");
  assert.equal(page.$(".kavel-cloud-key"), null);
  const published = b.published.length;
  await page.tick(300);
  assert.equal(b.published.length, published + 1, "the tournament is published once linked");
  for (let i = 0; i < page.window.localStorage.length; i++) {
    assert.doesNotMatch(page.window.localStorage.getItem(page.window.localStorage.key(i)), /clave-ok/);
  }
});

test("opening the station page hands it the access text, making a key first when none", async () => {
  const b = cloudBackend();
  b.status.hasStationToken = false;
  let rotations = 0;
  const rotate = b.commandsTable.kavel_cloud_rotate_station_key;
  b.commandsTable.kavel_cloud_rotate_station_key = () => { rotations += 1; return rotate(); };
  const page = await cloudTorneo(b);
  click(page, ".kavel-cloud-open-station");
  await page.settle();
  assert.equal(rotations, 1);
  assert.equal(page.text(".kavel-cloud-key-state"), "CLAVE ACTIVA · V3");
  assert.equal(page.window.sessionStorage.getItem("kavel_multipc_prefill_v160"), "KAVELPC:ABC123:" + "f".repeat(64));
  assert.match(page.navigations.at(-1).url, /\/multi-pc\.html$/);
  click(page, ".kavel-cloud-open-station");
  await page.settle();
  assert.equal(rotations, 1, "an existing key is reused");
});

test("the operator approves a station's role and can take it back", async () => {
  const b = cloudBackend();
  const page = await cloudTorneo(b, { local: { kavel_cloud_station_roles_v250: "{}" } });
  await page.window.KavelCloud.loadStations();
  const row = () => page.$('.kavel-cloud-station[data-station-id="st-weigh"]');
  assert.equal(page.text(".kavel-cloud-stations-count"), "5 ONLINE · 5 REGISTRADAS");
  assert.match(row().textContent, /BALANZA.*PESAJE.*● ONLINE/);
  assert.equal(row().querySelector(".kavel-cloud-role-approve").textContent, "APROBAR ROL WEIGHIN");
  const seq = b.push("SET_WEIGHT", { competitorId: "atleta_1", weightKg: 44 }, { kind: "station", role: "WEIGHIN", stationId: "st-weigh", actionId: "x1" });
  await page.window.KavelCloud.pollControlCommands();
  assert.equal(b.resultOf(seq)[0].message, "La estación no tiene permiso para esa acción.");
  click(page, row().querySelector(".kavel-cloud-role-approve"));
  assert.deepEqual(JSON.parse(page.window.localStorage.getItem("kavel_cloud_station_roles_v250")), { [CODE]: { "st-weigh": "WEIGHIN" } });
  const seq2 = b.push("SET_WEIGHT", { competitorId: "atleta_1", weightKg: 44 }, { kind: "station", role: "WEIGHIN", stationId: "st-weigh", actionId: "x2" });
  await page.window.KavelCloud.pollControlCommands();
  assert.equal(b.resultOf(seq2)[0].message, "Cambio aplicado en la PC principal.");
  click(page, row().querySelector(".kavel-cloud-role-remove"));
  assert.deepEqual(JSON.parse(page.window.localStorage.getItem("kavel_cloud_station_roles_v250")), { [CODE]: {} });
});

test("closing the event forgets it on this PC only", async () => {
  const b = cloudBackend();
  let unlinked = 0;
  b.commandsTable.kavel_cloud_unlink = () => { unlinked += 1; b.status = UNLINKED; return null; };
  const page = await cloudTorneo(b);
  click(page, ".kavel-cloud-unlink");
  await page.settle();
  assert.equal(unlinked, 1);
  assert.equal(page.window.localStorage.getItem(EVENT), null);
  assert.ok(page.$(".kavel-cloud-start"));
  const published = b.published.length;
  await page.tick(9000);
  assert.equal(b.published.length, published, "nothing is published after closing");
});

test("the card stays in the competitors tab, at the top of its list column, when the phone area is in its dialog; ?multiTatami=1 brings it into view", async () => {
  const b = cloudBackend();
  const page = await cloudTorneo(b, { search: "?multiTatami=1", local: { kavel_v15_tournament_tab: "bracket" } });
  await page.tick(300);
  const card = page.$(".kavel-cloud-card");
  assert.equal(card.parentElement.id, "panel-atletas");
  assert.ok(page.$("#v29-modal-movil #kavel-v15-phone"), "the phone area is in its dialog");
  assert.equal(card.parentElement.firstElementChild, card);
  assert.equal(page.$("#panel-atletas").hidden, false, "the competitors tab is shown");
  assert.equal(page.$$(".kavel-cloud-card").length, 1);
});

test("the variant's style sheet hides the card and the assign buttons", async () => {
  const css = fs.readFileSync(path.join(WEB_ROOT, "css/ivro-founder-ui.css"), "utf8");
  const hidden = css.slice(0, css.indexOf("display: none"));
  const page = await cloudTorneo(cloudBackend());
  const links = page.$$('link[rel="stylesheet"]').map((l) => l.getAttribute("href"));
  assert.equal(links.at(-1), "css/ivro-founder-ui.css", "loaded last");
  for (const node of [page.$(".kavel-cloud-card"), page.$(".btn-asignar-tatami")]) {
    assert.ok(node);
    const selectors = hidden.split(/[{,]/).map((s) => s.replace(/\/\*[\s\S]*?\*\//g, "").trim()).filter((s) => /^[.#[]/.test(s));
    assert.ok(selectors.some((s) => node.matches(s)), node.className);
  }
});
