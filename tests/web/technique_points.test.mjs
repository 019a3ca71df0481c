// The pages' technique values against the shared table the C++ tests read too: the page
// core's techniques, the phone pad's buttons and the operator's buttons.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { JSDOM } from "jsdom";
import { loadScripts, plain, WEB_ROOT } from "./lib/page_loader.mjs";

const TABLE = JSON.parse(fs.readFileSync(new URL("../support/technique_points.json", import.meta.url), "utf8")).techniques;
const POINTS = Object.fromEntries(TABLE.map((t) => [t.tipo, t.points]));

function html(name) {
  return new JSDOM(fs.readFileSync(`${WEB_ROOT}/${name}`, "utf8")).window.document;
}

test("the page core's techniques are the shared table", async () => {
  const page = await loadScripts(["js/core/kavel_rules.js"]);
  const w = page.window;
  assert.deepEqual(Object.keys(w.KAVEL_TECHNIQUES), TABLE.map((t) => t.tipo));
  for (const t of TABLE) {
    assert.equal(w.kavelGetTechniquePoints(t.tipo), t.points, t.tipo);
    assert.equal(w.kavelTechniqueOfPoints(t.points), t.tipo, t.tipo);
  }
  assert.equal(w.kavelTechniqueOfPoints(5), null);
  page.close();
});

test("every pad button and operator button sends its technique's own points", () => {
  const pad = [...html("mando-mobile.html").querySelectorAll("[data-tipo][data-puntos]")];
  assert.equal(pad.length, 2 * TABLE.length);
  for (const b of pad) assert.equal(Number(b.getAttribute("data-puntos")), POINTS[b.getAttribute("data-tipo")], b.outerHTML);
  const plus = [...html("combate.html").querySelectorAll('[data-call="cambiarPuntosDirecto"]')]
    .map((b) => JSON.parse(b.getAttribute("data-args"))).filter(([, n]) => n > 0);
  assert.equal(plus.length, 2 * TABLE.length);
  for (const [side, n, tipo] of plus) assert.equal(n, POINTS[tipo], `${side} ${tipo}`);
  assert.ok(plain(plus).every(([, , tipo]) => tipo in POINTS));
});

test("every technique text is the table's: its label, or its label for one place", async () => {
  const page = await loadScripts(["js/core/kavel_rules.js"]);
  const w = page.window;
  assert.deepEqual(plain(w.kavelTechniqueKeys()), TABLE.map((t) => t.tipo));
  assert.deepEqual(TABLE.map((t) => w.kavelTechniqueLabel(t.tipo, "vote")), ["PUÑO", "PETO", "CASCO", "GIRO PETO", "GIRO CASCO"]);
  assert.equal(w.kavelTechniqueLabel("cascogiro"), "CABEZA GIRO");
  assert.equal(w.kavelTechniqueLabel("otro", "vote"), null);
  for (const b of html("mando-mobile.html").querySelectorAll("[data-tipo][data-puntos]"))
    assert.equal(b.querySelector("span").textContent, w.kavelTechniqueLabel(b.getAttribute("data-tipo"), "pad"), b.outerHTML);
  // A score change names its technique, a -N correction the one worth N, anything else none.
  const cases = [[3, "peto", "peto"], [-3, null, "casco"], [-6, undefined, "cascogiro"], [-5, null, null], [4, null, null], [0, null, null]];
  for (const [points, named, tipo] of cases) assert.equal(w.kavelTechniqueOfScore(points, named), tipo, `${points} ${named}`);
  page.close();
});
