import test from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./lib/page_loader.mjs";

test("the keyboard map, by physical key position", async () => {
  const page = await loadScripts(["js/core/kavel_rules.js", "js/core/atajos_teclado.js"], { pagePath: "combate.html" });
  const A = page.window.KavelAtajos;
  const table = [
    [{ code: "Enter" }, { action: "start" }], [{ code: "NumpadEnter" }, { action: "start" }], [{ code: "Space", key: " " }, { action: "toggle" }],
    [{ code: "ArrowUp" }, { action: "time", amount: 1 }], [{ code: "ArrowDown" }, { action: "time", amount: -1 }],
    [{ code: "ArrowUp", shiftKey: true }, { action: "time", amount: 10 }], [{ code: "ArrowDown", shiftKey: true }, { action: "time", amount: -10 }],
    [{ code: "KeyK" }, { action: "medical" }], [{ code: "KeyF" }, { action: "rest" }], [{ code: "F1" }, { action: "help" }], [{ code: "Tab" }, { action: "tab" }],
    [{ code: "KeyZ" }, null],
  ];
  for (const [ev, want] of table) {
    const got = A.tableAction(ev);
    assert.deepEqual(got && { action: got.action, ...(got.amount !== undefined ? { amount: got.amount } : {}) }, want, JSON.stringify(ev));
  }
  assert.equal(A.tableAction({ code: "ArrowDown" }).feedback, "⏱ -1 SEG");
  assert.equal(A.tableAction({ code: "ArrowUp", shiftKey: true }).feedback, "⏱ +10 SEG");
  const scoring = [
    ["KeyQ", false, ["rojo", 1, "punio"]], ["KeyW", false, ["rojo", 2, "peto"]], ["KeyE", false, ["rojo", 3, "casco"]],
    ["KeyR", false, ["rojo", 4, "petogiro"]], ["KeyT", false, ["rojo", 6, "cascogiro"]],
    ["Digit1", false, ["azul", 1, "punio"]], ["Digit2", false, ["azul", 2, "peto"]], ["Digit3", false, ["azul", 3, "casco"]],
    ["Digit4", false, ["azul", 4, "petogiro"]], ["Digit6", false, ["azul", 6, "cascogiro"]],
    ["KeyT", true, ["rojo", -6, null]], ["Digit2", true, ["azul", -2, null]],
  ];
  for (const [code, shiftKey, [side, amount, technique]] of scoring) {
    assert.deepEqual(plain(A.scoreAction({ code, shiftKey })), { action: "score", side, amount, technique }, code + (shiftKey ? "+shift" : ""));
  }
  assert.deepEqual(plain(A.scoreAction({ code: "KeyA" })), { action: "gamjeom", side: "rojo", delta: 1 });
  assert.deepEqual(plain(A.scoreAction({ code: "KeyL", shiftKey: true })), { action: "gamjeom", side: "azul", delta: -1 });
  for (const code of ["Digit5", "Numpad1", "KeyY"]) assert.equal(A.scoreAction({ code }), null, code);
  page.close();
});
