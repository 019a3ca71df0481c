// An athlete's fields have one list (KAVEL_ATHLETE_FIELDS): what the phone's weigh-in form
// sends is all on it, and the PC's weigh-in queue keeps every field on it.
import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, loadScripts, plain } from "./lib/page_loader.mjs";

const DESKTOP = ["js/core/kavel_storage_keys.js", "js/core/kavel_athlete_fields.js", "js/ux/v15_weighin_queue.js"];

function fill(page, fields) {
  for (const [id, value] of Object.entries(fields)) {
    const el = page.$("#" + id);
    if (el.type === "checkbox") el.checked = !!value;
    else el.value = value;
    el.dispatchEvent(new page.window.Event("change", { bubbles: true }));
  }
}

// A value of each field's type.
const SAMPLE = { text: (k) => "T-" + k, id: (k) => "id-" + k, number: () => 42.5, flag: () => true, record: () => ({ ok: true, errors: ["x"] }) };

test("the phone's weigh-in sends only listed fields and each reaches the PC's queue as sent", async () => {
  const phone = await loadPage("pesaje-mobile.html", { clock: true, hash: "#k=KEY0123456789" });
  fill(phone, { "mw-name": "ANA PAZ", "mw-club": "HALCONES", "mw-sex": "F", "mw-year": "2026", "mw-birth": "2000-04-02",
    "mw-profile": "WT_SENIOR_8", "mw-weight": "45.6", "mw-height": "170", "mw-comp": true });
  fill(phone, { "mw-category-select": "SENIOR F -46 Kg" });
  await phone.window.KavelMobileWeighIn.save();
  const sent = plain(phone.window.KavelMobileWeighIn.readList()[0].payload);
  phone.close();

  const pc = await loadScripts(DESKTOP);
  const F = plain(pc.window.KAVEL_ATHLETE_FIELDS);
  const listed = new Set(Object.values(F).flat());
  assert.deepEqual(Object.keys(sent).filter((k) => !listed.has(k)), [], "fields the phone sends outside the one list");
  const [kept] = plain(pc.window.KavelWeighInQueue.add(sent));
  for (const k of Object.keys(sent)) if (sent[k] !== null) assert.deepEqual(kept[k], sent[k], k);
  pc.close();
});

test("the queue keeps every field of the one list, of its type, and no other", async () => {
  const pc = await loadScripts(DESKTOP);
  const F = plain(pc.window.KAVEL_ATHLETE_FIELDS);
  const record = { otro: "x", __proto__x: 1 };
  for (const [type, keys] of Object.entries(F)) for (const k of keys) record[k] = SAMPLE[type](k);
  const [kept] = plain(pc.window.KavelWeighInQueue.add(record));
  for (const [type, keys] of Object.entries(F)) for (const k of keys) assert.deepEqual(kept[k], record[k], `${type} ${k}`);
  assert.equal(kept.otro, undefined);
  const wrong = plain(pc.window.KavelWeighInQueue.sanitize({ nombre: 5, pesoOficialKg: "45", compensacion100g: "sí", validacionPesaje: [1] }, 1));
  assert.deepEqual(Object.keys(wrong).sort(), ["receivedAt", "requestId"]);
  pc.close();
});
