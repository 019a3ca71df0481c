import test from "node:test";
import assert from "node:assert/strict";
import { plain, click, settle, FakeShell } from "./lib/page_loader.mjs";
import { loadTorneo, json, athlete } from "./torneo_fixture.mjs";

const QKEY = "kavel_v15_mobile_weighin_queue";
const PHONE = { requestId: "r1", nombre: "Lucía Pérez", club: "Tigres", cinturon: "Negro (Danes)", peso: "SENIOR F -46 Kg", categoriaPrincipal: "ADULTOS",
  sexo: "F", fechaNacimiento: "2000-05-01", perfilCategoria: "WT_SENIOR_8" };
const REGISTERED = athlete(7, { nombre: "LUCÍA PÉREZ", club: "TIGRES", pesoOficialKg: null, pesajeEstado: "PENDIENTE_PESAJE" });

async function withQueue(entries, athletes = [REGISTERED], opts = {}) {
  const page = await loadTorneo({ local: { kavel_atletas: json(athletes), [QKEY]: json(entries), ...(opts.local || {}) }, search: opts.search, shell: opts.shell,
    beforeScripts: opts.beforeScripts });
  return page;
}
const dialogText = (page) => page.text("#kavel-dialog-root");
const queueIds = (page) => JSON.parse(page.window.localStorage.getItem(QKEY) || "[]").map((e) => e.requestId);
const acceptButton = (page, id) => [...page.$$(`[data-request-id="${id}"] button`)].find((b) => b.textContent === "ACEPTAR DIRECTAMENTE");

test("direct acceptance of a phone weigh-in", async (t) => {
  const cases = [
    { name: "no club: message, then review", entry: { ...PHONE, club: "" }, dialog: /falta CLUB \/ ACADEMIA/, form: "Lucía Pérez", removed: false, athletes: 1 },
    { name: "no belt: message, then review", entry: { ...PHONE, cinturon: " " }, dialog: /falta CINTURÓN/, form: "Lucía Pérez", removed: false, athletes: 1 },
    { name: "name and club match with a weight", entry: { ...PHONE, nombre: " lucía pérez ", club: "tigres", pesoOficialKg: 45.2 }, button: "PESAJE ACTUALIZADO ✓", removed: true, athletes: 1, weight: 45.2 },
    { name: "typed without accents, spaces doubled", entry: { ...PHONE, nombre: "Lucia  Perez", club: " TIGRES ", pesoOficialKg: 45.3 }, button: "PESAJE ACTUALIZADO ✓", removed: true, athletes: 1, weight: 45.3 },
    { name: "already registered, no weight", entry: PHONE, button: "YA INSCRIPTO ✓", removed: true, athletes: 1, weight: null },
    { name: "no match: registered from the form", entry: { ...PHONE, nombre: "Eva Sol", club: "Leones" }, button: "ACEPTADO ✓", removed: true, athletes: 2 },
    { name: "a crafted competitorId naming another athlete", entry: { ...PHONE, nombre: "Intrusa", competitorId: "atleta_7", pesoOficialKg: 45 }, dialog: /no coincide/, form: "Intrusa", removed: false, athletes: 1, weight: null },
    { name: "a competitorId that agrees with name and club", entry: { ...PHONE, competitorId: "atleta_7", pesoOficialKg: 45.1 }, button: "PESAJE ACTUALIZADO ✓", removed: true, athletes: 1, weight: 45.1 },
    { name: "a weight the circuit refuses", entry: { ...PHONE, pesoOficialKg: 5 }, button: "REVISAR EN PC", dialog: /entre 10 y 250 kg/, removed: false, athletes: 1, weight: null },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await withQueue([c.entry]);
      const w = page.window;
      const button = acceptButton(page, "r1");
      const done = w.KavelV15.directAcceptWeigh("r1", button);
      await page.tick(50);
      await done;
      await settle();
      if (c.dialog) assert.match(dialogText(page), c.dialog);
      if (c.button) assert.equal(button.textContent, c.button);
      if (c.form) {
        assert.equal(page.$("#torn-nombre").value, c.form, "the form holds the entry for the operator");
        assert.equal(page.text(".kavel-v15-weigh-card.is-reviewing .kavel-v15-weigh-review"), "EN REVISIÓN", "and its card is marked");
      }
      assert.deepEqual(queueIds(page), c.removed ? [] : ["r1"]);
      assert.equal(w.DB_ATLETAS.length, c.athletes, "never a second athlete for one person");
      if (c.weight !== undefined) assert.equal(w.DB_ATLETAS.find((a) => a.id === "atleta_7").pesoOficialKg, c.weight);
    });
  }
});

test("queue: one cap, checked fields drawn as text, addressed by requestId", async () => {
  const page = await withQueue([{ ...PHONE, requestId: "a", nombre: "<img src=x onerror=alert(1)>", pesoOficialKg: "45; DROP" }, { ...PHONE, requestId: "b", nombre: "Segunda" }]);
  const w = page.window;
  assert.equal(page.$$("#kavel-v15-weigh-queue img").length, 0);
  const cards = page.$$(".kavel-v15-weigh-card");
  assert.deepEqual(cards.map((c) => c.getAttribute("data-request-id")), ["b", "a"], "newest first");
  assert.equal(cards[1].querySelector(".kavel-v15-weigh-name").textContent, "<img src=x onerror=alert(1)>");
  assert.equal(cards[1].querySelector(".kavel-v15-weigh-kg").textContent, "SIN PESAJE", "a text weight is no weight");
  assert.equal(cards[0].querySelector(".kavel-v15-weigh-state").textContent, "PENDIENTE PESAJE");

  // another window drops "a": the buttons drawn for "b" still act on "b", those for "a" do nothing
  const staleA = acceptButton(page, "a");
  const forB = [...cards[0].querySelectorAll("button")].find((b) => b.textContent === "REVISAR / EDITAR");
  w.localStorage.setItem(QKEY, JSON.stringify([{ ...PHONE, requestId: "b", nombre: "Segunda" }]));
  assert.equal(await w.KavelV15.directAcceptWeigh("a", staleA), false);
  assert.equal(staleA.textContent, "ACEPTAR DIRECTAMENTE");
  click(page, forB);
  assert.equal(page.$("#torn-nombre").value, "Segunda");
  assert.deepEqual(queueIds(page), ["b"], "in review, still queued");
  w.cancelarEdicionAtleta();
  assert.equal(page.$$(".kavel-v15-weigh-card.is-reviewing").length, 0, "a form cleared unsaved puts it back");
  w.localStorage.setItem(QKEY, "[]");
  w.KavelV15.renderWeighQueue();
  assert.equal(page.text("#kavel-v15-weigh-queue"), "Esperando envíos desde el celular…");

  // the single cap of 500 for every writer: past it a newcomer is refused, nothing queued is dropped
  const Q = w.KavelWeighInQueue;
  for (let i = 0; i < 501; i++) Q.add({ nombre: "P" + i, requestId: "q" + i });
  const ids = queueIds(page);
  assert.equal(ids.length, 500);
  assert.equal(ids[0], "q0");
  assert.equal(ids.at(-1), "q499");
  w.localStorage.setItem(QKEY, JSON.stringify(Array.from({ length: 700 }, (_, i) => ({ nombre: "F" + i }))));
  const read = Q.read();
  assert.equal(read.length, 700, "a longer stored list is read whole");
  assert.equal(new Set(read.map((e) => e.requestId)).size, 700, "entries without an id get one");
  assert.deepEqual(plain(Q.read().map((e) => e.requestId)), plain(read.map((e) => e.requestId)), "and keep it");
  assert.equal(Q.sanitize({ nombre: 5, club: "x".repeat(500), compensacion100g: "yes" }, 1).club.length, 120);
  assert.equal(Q.sanitize({ nombre: 5 }, 1).nombre, undefined);
  assert.equal(Q.sanitize("text", 1), null);
});

test("a weigh-in from the backend joins the queue and is drawn", async () => {
  const shell = new FakeShell({ commands: {} });
  const page = await withQueue([], [REGISTERED], { shell });
  shell.emit("kavel:weigh-in-mobile", { ...PHONE, requestId: "live", nombre: "Desde el celular", weightKg: 52.3 });
  await page.tick(1000);
  assert.deepEqual(queueIds(page), ["live"]);
  assert.equal(page.text(".kavel-v15-weigh-card .kavel-v15-weigh-kg"), "52.3 kg");
  assert.ok(page.window.JSON.parse(page.window.localStorage.getItem(QKEY))[0].receivedAt > 0);
});

// The backend's inbox of acknowledged phone weigh-ins, as the commands answer it.
function inboxShell(items) {
  const inbox = items.map((payload) => ({ id: String(payload.requestId), payload }));
  const shell = new FakeShell({ commands: {
    kavel_tournament_inbox: (a) => (a.kind === "weigh_in" ? inbox : []),
    kavel_take_tournament_inbox: (a) => { a.ids.forEach((id) => inbox.splice(inbox.findIndex((e) => e.id === id), 1)); return { ok: true }; },
  } });
  return { shell, inbox };
}
const refuseQueue = (w) => {
  const setItem = w.Storage.prototype.setItem;
  w.Storage.prototype.setItem = function (k, v) {
    if (k === QKEY) throw new w.DOMException("The quota has been exceeded.", "QuotaExceededError");
    return setItem.call(this, k, v);
  };
  return () => { w.Storage.prototype.setItem = setItem; };
};

test("weigh-ins the PC acknowledged stay in the backend until the queue holds them", async () => {
  const { shell, inbox } = inboxShell([{ ...PHONE, requestId: "r1" }, { ...PHONE, requestId: 17, nombre: "Otra" }]);
  let allow;
  const page = await withQueue([], [REGISTERED], { shell, beforeScripts: (w) => { allow = refuseQueue(w); } });
  await page.tick(1000);
  // The page's storage is full: nothing is shown as queued, the banner names the queue, the backend keeps both.
  assert.deepEqual(queueIds(page), []);
  assert.equal(page.$$(".kavel-v15-weigh-card").length, 0);
  assert.match(page.text("#kavel-storage-alert"), /Sin guardar: kavel_v15_mobile_weighin_queue/);
  shell.emit("kavel:weigh-in-mobile", { ...PHONE, requestId: "r3" });
  inbox.push({ id: "r3", payload: { ...PHONE, requestId: "r3" } });
  await page.tick(1000);
  assert.equal(shell.calls.filter((c) => c.cmd === "kavel_take_tournament_inbox").length, 0);
  assert.equal(inbox.length, 3);

  // Room again: the next take stores them all, and only then the backend lets them go.
  allow();
  await page.window.kavelTakeMobileWeighIns();
  await settle();
  assert.deepEqual(queueIds(page).sort(), ["17", "r1", "r3"]);
  assert.equal(page.$$(".kavel-v15-weigh-card").length, 3);
  assert.deepEqual(inbox, []);
  assert.equal(page.$("#kavel-storage-alert"), null);
  page.close();
});

test("tabs: the query, the stored tab, unknown values", async (t) => {
  const cases = [
    { name: "query results", search: "?tab=results", tab: "results" },
    { name: "stored bracket", local: { kavel_v15_tournament_tab: "bracket" }, tab: "bracket" },
    { name: "unknown value", search: "?tab=nada", tab: "competitors" },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await withQueue([], [REGISTERED], { search: c.search, local: c.local });
      assert.equal(page.window.localStorage.getItem("kavel_v15_tournament_tab"), c.tab);
      assert.equal(page.$(".kavel-v15-tab.is-active").getAttribute("data-v15-tab"), c.tab);
      assert.equal(page.$("#panel-registro").hidden, c.tab !== "competitors");
      assert.equal(page.$("#panel-llave").hidden, c.tab !== "bracket");
      assert.equal(page.$("#kavel-v15-results").hidden, c.tab !== "results");
    });
  }
  const page = await withQueue([]);
  assert.deepEqual(page.$$("#kavel-v15-tabs button").map((b) => b.textContent), ["1 · COMPETIDORES", "2 · LLAVE", "3 · COMBATES", "4 · RESULTADOS", "⋯ HERRAMIENTAS"]);
  click(page, ".kavel-v15-tab-tools");
  assert.equal(page.$("#kavel-v15-tools").hidden, false);
  assert.ok(page.$("#kavel-v15-tools #kavel-archivos-torneo #kavel-export-tools #kavel-print-boxes-select"), "the files block and its export row sit in the drawer");
  assert.deepEqual(page.$$("#kavel-print-boxes-select option").map((o) => [o.value, o.selected]), [["2", false], ["4", false], ["8", true], ["16", false], ["32", false]]);
  click(page, "#kavel-v15-tools");
  assert.equal(page.$("#kavel-v15-tools").hidden, true);
  page.window.KavelV15SetTournamentTab("matches");
  await page.tick(40);
  assert.equal(page.text("#kavel-v15-matches-list"), "Generá una llave para ver los cruces.");
  assert.equal(page.text("#kavel-v15-results-list"), "Los resultados aparecerán acá.");
});

test("the destructive tournament buttons need a two-second hold", async () => {
  const page = await withQueue([]);
  const w = page.window;
  let resets = 0;
  w.resetearLlaveActual = () => resets++;
  const b = page.$("#btn-reset-llave");
  assert.equal(b.textContent, "MANTENER 2 SEG · REINICIAR LLAVE");
  assert.equal(page.$("#btn-torneo-eliminar").textContent, "MANTENER 2 SEG · ELIMINAR");
  b.click();
  b.dispatchEvent(new w.Event("pointerdown"));
  await page.tick(1500);
  b.dispatchEvent(new w.Event("pointerup"));
  assert.equal(resets, 0);
  b.dispatchEvent(new w.Event("pointerdown"));
  await page.tick(2000);
  assert.equal(resets, 1);
  w.abrirModalBorrado();
  await settle();
  assert.equal(page.text("#modal-purga h3"), "⚠ ELIMINAR DATOS DEL TORNEO");
  assert.equal(page.text("#modal-purga .purge-text"), "Se eliminarán competidores y resultados locales del torneo. Esta acción no se puede deshacer.");
  assert.equal(page.text("#btn-reset-absoluto"), "MANTENER 2 SEG · BORRAR TODO");
  page.$("#btn-reset-absoluto").click();
  assert.equal(w.DB_ATLETAS.length, 1, "a click deletes nothing");
});

test("the bracket tab: the CONFIGURAR LLAVE card, its buttons in one group and the hold-to-reset in the GENERAR LLAVE header", async () => {
  const page = await withQueue([]);
  const w = page.window;
  let resets = 0;
  w.resetearLlaveActual = () => resets++;
  await page.tick(900);
  w.KavelV15SetTournamentTab("bracket");
  assert.equal(page.$("#panel-llave").hidden, false);
  assert.equal(page.text("#kavel-llave-config h2"), "CONFIGURAR LLAVE");
  assert.ok(page.$("#kavel-llave-config #filtro-cinturon") && page.$("#kavel-llave-config #tamano-llave"), "the bracket settings sit in the card");
  assert.deepEqual(page.$$("#kavel-llave-config #kavel-llave-grupo button").map((b) => b.id), ["btn-wizard-categoria", "btn-padron-maestros", "btn-ordenar"]);
  assert.equal(page.$("#filtro-peso").closest(".campo").hidden, true, "the category's field went with its chooser");
  const reset = page.$("#btn-reset-llave");
  assert.equal(reset.parentNode, page.$("#kavel-llave-dibujo h2").parentNode, "the reset sits in the bracket's header");
  assert.equal(page.text("#kavel-llave-dibujo h2"), "GENERAR LLAVE");
  assert.deepEqual([...reset.children].map((n) => n.textContent), ["↻", "REINICIAR", "MANTENER 2 SEG"]);
  assert.equal(reset.getAttribute("aria-label"), "Mantener dos segundos para reiniciar la llave actual");
  assert.equal(page.$("#kavel-llave-actual").hidden, true);
  assert.equal(page.$("#contador-inscriptos").hidden, true);
  assert.deepEqual(page.$$(".llave-acciones button").map((b) => b.id), ["btn-purga"], "the row keeps the purge");
  reset.click();
  reset.dispatchEvent(new w.Event("pointerdown"));
  await page.tick(1500);
  reset.dispatchEvent(new w.Event("pointerup"));
  assert.equal(resets, 0, "released early: nothing");
  reset.dispatchEvent(new w.Event("pointerdown"));
  await page.tick(2000);
  assert.equal(resets, 1);
  await page.tick(1500);
  assert.equal(page.$$("#kavel-llave-grupo").length, 1, "tidied once");
  page.close();
});

test("the pending tray accepts through the same checks as the queue cards", async () => {
  const page = await withQueue([{ ...PHONE, requestId: "t1", nombre: "Intrusa", competitorId: "atleta_7", pesoOficialKg: 45 }]);
  const w = page.window;
  click(page, "#v27-pending-btn");
  click(page, ".v27-accept");
  await page.tick(50);
  await settle();
  assert.match(dialogText(page), /no coincide/);
  assert.equal(w.DB_ATLETAS.find((a) => a.id === "atleta_7").pesoOficialKg, null, "a crafted id never weighs another athlete");
  assert.equal(page.$("#torn-nombre").value, "Intrusa");
  assert.equal(page.$("#v29-modal-competidor").style.display, "", "the form is shown");
  assert.equal(page.$("#v27-pending-drawer"), null, "the tray makes way for it");
  assert.deepEqual(queueIds(page), ["t1"], "kept until the form is saved");
});

test("a reviewed weigh-in stays queued through a reload and a tournament switch until the form saves it, once", async () => {
  const entry = { ...PHONE, requestId: "rv", nombre: "Eva Sol", club: "Leones" };
  const reviewButton = (page) => [...page.$$('[data-request-id="rv"] button')].find((b) => b.textContent === "REVISAR / EDITAR");
  const marked = (page) => page.$$(".kavel-v15-weigh-card.is-reviewing").map((c) => c.getAttribute("data-request-id"));
  const storage = (page) => {
    const s = page.window.localStorage;
    return Object.fromEntries(Array.from({ length: s.length }, (_, i) => [s.key(i), s.getItem(s.key(i))]));
  };
  const first = await withQueue([entry]);
  click(first, reviewButton(first));
  assert.equal(first.$("#torn-nombre").value, "Eva Sol");
  assert.deepEqual([queueIds(first), marked(first)], [["rv"], ["rv"]]);

  // A reload (a trip to a fight and back) before INSCRIBIR: the entry is there, as an ordinary one.
  const local = storage(first);
  first.close();
  const page = await loadTorneo({ local });
  const w = page.window;
  assert.deepEqual([queueIds(page), marked(page), page.$("#torn-nombre").value], [["rv"], [], ""]);

  // Reviewed again, then a switch to another tournament and back: put back, still finishable.
  click(page, reviewButton(page));
  const s = w.KavelTournamentStore;
  const home = s.getActiveId();
  const other = s.createTournament("COPA DOS").id;
  s.switchTournament(home);
  assert.equal(await w.kavelTournamentSwitch(other), true);
  await page.tick(50);
  assert.deepEqual([queueIds(page), marked(page), page.$("#torn-nombre").value], [["rv"], [], ""]);
  assert.equal(await w.kavelTournamentSwitch(home), true);
  await page.tick(50);
  assert.deepEqual(queueIds(page), ["rv"]);

  // A save the storage refuses keeps the entry and the form.
  click(page, reviewButton(page));
  const setItem = w.Storage.prototype.setItem;
  w.Storage.prototype.setItem = function (k, v) {
    if (k !== QKEY) throw new w.DOMException("The quota has been exceeded.", "QuotaExceededError");
    return setItem.call(this, k, v);
  };
  const refused = w.guardarAtletaNuevo();
  await page.tick(50);
  w.Storage.prototype.setItem = setItem;
  assert.match(dialogText(page), /EVA SOL/, "the operator is told what was not saved");
  while (page.$("#kavel-dialog-root .kd-ok")) { click(page, "#kavel-dialog-root .kd-ok"); await page.tick(400); }
  await refused;
  assert.deepEqual([queueIds(page), marked(page), page.$("#torn-nombre").value], [["rv"], ["rv"], "Eva Sol"]);
  assert.equal(w.DB_ATLETAS.filter((a) => a.nombre === "EVA SOL").length, 0);

  // INSCRIBIR: stored once, the entry gone once; the next save of the form takes nothing else.
  click(page, "#btn-guardar-atleta");
  await page.tick(50);
  await settle();
  assert.deepEqual(queueIds(page), []);
  assert.equal(w.DB_ATLETAS.filter((a) => a.nombre === "EVA SOL").length, 1);
  assert.equal(JSON.parse(w.localStorage.getItem("kavel_atletas")).filter((a) => a.nombre === "EVA SOL").length, 1);
  assert.equal(page.text("#kavel-v15-weigh-queue"), "Esperando envíos desde el celular…");
  page.close();
});

test("an entry under review that another accepted entry replaces in the form goes back to the queue", async () => {
  const page = await withQueue([{ ...PHONE, requestId: "a", nombre: "Ana Uno", club: "Leones" }, { ...PHONE, requestId: "b", nombre: "Bea Dos", club: "Pumas" }]);
  const w = page.window;
  click(page, [...page.$$('[data-request-id="a"] button')].find((b) => b.textContent === "REVISAR / EDITAR"));
  const done = w.KavelV15.directAcceptWeigh("b", acceptButton(page, "b"));
  await page.tick(50);
  assert.equal(await done, true);
  assert.deepEqual(queueIds(page), ["a"], "the accepted one went, the reviewed one stays");
  assert.equal(page.$$(".kavel-v15-weigh-card.is-reviewing").length, 0);
  // an athlete loaded for editing lets the reviewed entry go too
  click(page, [...page.$$('[data-request-id="a"] button')].find((b) => b.textContent === "REVISAR / EDITAR"));
  await w.editarAtletaDesdeAptos("atleta_7");
  click(page, "#btn-guardar-atleta");
  await page.tick(50);
  await settle();
  assert.deepEqual(queueIds(page), ["a"], "saving another athlete's edit is not this entry's save");
});
