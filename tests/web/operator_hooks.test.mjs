// The combat page's hook list around its operator functions.
import test from "node:test";
import assert from "node:assert/strict";
import { loadScripts } from "./lib/page_loader.mjs";

test("hooks run around the operator function whatever was registered first", async () => {
  const page = await loadScripts(["js/combat/combate_helpers.js"]);
  const w = page.window;
  const H = w.KavelOperatorHooks;
  const log = [];
  const hook = (tag) => function (call, args) {
    log.push(`${tag}>`);
    const out = call.apply(this, args);
    log.push(`<${tag}`);
    return out;
  };
  // The page's own function, hooked, then replaced by an implementation set later.
  w.eval("function sumar(a, b) { return a + b; }");
  H.around("sumar", hook("historial"));
  assert.equal(w.sumar(2, 3), 5);
  H.set("sumar", (a, b) => a * b);
  H.around("sumar", hook("estadisticas"));
  log.length = 0;
  assert.equal(w.sumar(2, 3), 6, "the implementation set later is the one called");
  assert.deepEqual(log, ["estadisticas>", "historial>", "<historial", "<estadisticas"], "every hook, the first innermost");
  // A hook for a name nobody implements yet applies once the implementation arrives.
  H.around("restar", hook("historial"));
  assert.equal(w.restar, undefined);
  H.set("restar", (a, b) => a - b);
  log.length = 0;
  assert.equal(w.restar(5, 2), 3);
  assert.deepEqual(log, ["historial>", "<historial"]);
  page.close();
});
