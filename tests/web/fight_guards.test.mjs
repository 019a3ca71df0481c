// The combat page's guards of a fight: no undo once the match is decided, the rest's
// result back after a restart of the program, and a refused score that says why.
import test from "node:test";
import assert from "node:assert/strict";
import { click } from "./lib/page_loader.mjs";
import { BRACKET, FREE, backend, combat, side } from "./fight_end_fixture.mjs";

const undoButton = (page) => page.$("#kavel-v14-undo");

test("once the match is decided DESHACER is disabled and sends nothing, on the engine and on the page alone", async () => {
  const b = backend(BRACKET);
  const page = await combat(BRACKET, { backend: b });
  await page.window.modificarTiempo(-10);
  await page.window.cambiarPuntosDirecto("rojo", 2, "peto");
  assert.equal(undoButton(page).disabled, false);
  b.emit({ winner: "rojo", finishReason: "Ganador por K.O. (Knockout)", phase: "finished" });
  await page.tick(20);
  assert.equal(undoButton(page).disabled, true);
  const before = b.shell.calls.length;
  for (let i = 0; i < 3; i++) { click(page, undoButton(page)); await page.window.kavelV14Undo(); await page.tick(10); }
  assert.deepEqual(b.shell.calls.slice(before).map((c) => c.cmd), [], "no command after the decision");
  assert.match(page.text("#kavel-v14-alert"), /DESHACER NO DISPONIBLE/);
  page.close();

  // Without the backend the page decides the match itself.
  const alone = await combat(FREE);
  alone.window.cambiarPuntosDirecto("rojo", 3, "casco");
  assert.equal(undoButton(alone).disabled, false);
  alone.window.asignarGanadorPorDecreto("rojo", "Ganador por K.O. (Knockout)");
  await alone.tick(20);
  assert.equal(undoButton(alone).disabled, true);
  assert.equal(await alone.window.kavelV14Undo(), false);
  assert.equal(alone.window.ganadorDelCombate, "rojo", "the result stands");
  alone.close();
});

test("a rest the page did not see begin docks its round result again, without the gong, with CORREGIR ÚLTIMO ROUND", async () => {
  const cases = [
    // [state in the rest, winner line, criterion]
    [{ rojo: side("ANA PAZ", 5, { roundsWon: 1 }), azul: side("EVA SOL", 2),
      resolutionSnapshot: { rules: { sistema: "best3" }, remainingMs: 0, rojo: side("ANA PAZ", 5), azul: side("EVA SOL", 2) } },
    "GANADOR ROUND: ANA PAZ (ROJO)", "Criterio: PTF – Puntuación del round"],
    [{ rojo: side("ANA PAZ", 1), azul: side("EVA SOL", 1) }, "PREPARAR SIGUIENTE ROUND", "Criterio: Resultado validado por KAVEL CORE."],
  ];
  for (const [rest, winnerLine, criterion] of cases) {
    const b = backend(BRACKET);
    const page = await combat(BRACKET, { backend: b });
    const played = [];
    page.window.dispararSonido = (type) => played.push(type);
    // The restored match's first state on this page.
    b.emit({ ...rest, matchId: "m-restored", phase: "descanso", currentRound: 1, remainingMs: 41000 });
    await page.tick(20);
    const modal = page.$("#modal-round");
    assert.ok(modal.classList.contains("activo") && modal.classList.contains("kavel-descanso-dock"), "docked");
    assert.equal(page.text("#modal-r-titulo"), "ROUND 1 TERMINADO");
    assert.equal(page.text("#modal-r-ganador"), winnerLine);
    assert.equal(page.text("#modal-r-criterio"), criterion);
    assert.notEqual(page.$("#btn-corregir-round").style.display, "none");
    assert.deepEqual(played, [], "no gong for a result shown again");
    // A later state of the same rest leaves the operator's folding alone.
    page.window.avanzarSiguientePaso();
    b.emit({ remainingMs: 40000 });
    await page.tick(20);
    assert.ok(modal.classList.contains("kavel-dock-plegado"));
    page.close();
  }
});

test("a score the page refuses says why on the table line; the engine's refusal too", async () => {
  const b = backend(BRACKET);
  b.shell.commands.kavel_score = () => { throw new Error("No se puede puntuar mientras se decide la superioridad."); };
  const page = await combat(BRACKET, { backend: b });
  const cases = [
    [{ phase: "ready" }, "Iniciá el combate con ENTER antes de puntuar."],
    [{ phase: "descanso" }, "En el descanso no se puntúa."],
    [{ phase: "kyeshi" }, "Durante el tiempo médico no se puntúa."],
    [{ phase: "pelea" }, "No se puede puntuar mientras se decide la superioridad."],
    [{ phase: "finished", winner: "azul" }, "El combate está finalizado."],
  ];
  for (const [patch, line] of cases) {
    b.emit(patch);
    await page.tick(10);
    page.$("#kavel-aviso-mesa").textContent = "";
    const before = b.shell.callsOf("kavel_score").length;
    assert.equal(await page.window.cambiarPuntosDirecto("azul", -2, null), null);
    assert.equal(page.text("#kavel-aviso-mesa"), line, JSON.stringify(patch));
    assert.equal(b.shell.callsOf("kavel_score").length - before, patch.phase === "pelea" ? 1 : 0);
  }
  page.close();
});
