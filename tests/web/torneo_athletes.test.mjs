import test from "node:test";
import assert from "node:assert/strict";
import { plain, click } from "./lib/page_loader.mjs";
import { loadTorneo, json, roll, athlete, KEY, setField, register, SENIOR } from "./torneo_fixture.mjs";

test("registration through the form", async () => {
  const page = await loadTorneo();
  const w = page.window;
  const cases = [
    { what: "name or club missing", fields: { ...SENIOR, "torn-club": " " }, dialog: /Por favor, completa Nombre y Academia\./ },
    { what: "a weight outside the form's limits", fields: { ...SENIOR, "torn-peso-oficial": "5" }, dialog: /El peso oficial debe estar entre 10 y 250 kg\./ },
    { what: "a weight that fails the division", fields: { ...SENIOR, "torn-peso-oficial": "50" },
      dialog: /El peso oficial no corresponde a la división seleccionada:.*PENDIENTE DE PESAJE\.No puede exceder 46\.0 kg\./ },
    { what: "structural errors", fields: { ...SENIOR, "torn-fecha-nacimiento": "" }, dialog: /Revisá los datos de inscripción:Ingresá la fecha de nacimiento\./ },
    { what: "no weight: pending", fields: SENIOR, state: "PENDIENTE_PESAJE" },
    { what: "a valid weight", fields: { ...SENIOR, "torn-peso-oficial": "45.96" }, state: "APROBADO_WT", kg: 46 },
    { what: "local without weight", fields: { ...SENIOR, "torn-categoria-principal": "INFANTIL", "torn-peso": "LOCAL INFANTIL Hasta 25 Kg" }, state: "PENDIENTE_LOCAL" },
    { what: "local with weight", fields: { ...SENIOR, "torn-categoria-principal": "INFANTIL", "torn-peso": "LOCAL INFANTIL Hasta 25 Kg", "torn-peso-oficial": "24" }, state: "APROBADO_LOCAL" },
  ];
  for (const c of cases) {
    const before = w.DB_ATLETAS.length;
    const { saved, dialog } = await register(page, c.fields);
    if (c.dialog) {
      assert.match(dialog, c.dialog, c.what);
      assert.equal(saved, null, c.what);
      assert.equal(w.DB_ATLETAS.length, before, c.what);
      continue;
    }
    assert.equal(saved.pesajeEstado, c.state, c.what);
    assert.equal(saved.nombre, "LUCÍA <I>PÉREZ</I>");
    assert.equal(saved.club, "TIGRES");
    assert.equal(saved.participacionEstado, "ACTIVO");
    if (c.kg) assert.equal(saved.pesoOficialKg, c.kg);
    assert.equal(w.DB_ATLETAS.at(-1).id, saved.id);
    assert.match(saved.id, /^atleta_\d+_[0-9a-z]+$/);
    assert.equal(page.$("#torn-nombre").value, "", `${c.what}: the form is cleared`);
  }
  assert.equal(JSON.parse(w.localStorage.getItem("kavel_atletas")).length, 4);
  assert.equal(w.localStorage.getItem("orlem_base_atletas"), null, "the legacy twin is not kept");
  assert.equal(page.$$("#v15-athlete-list [data-athlete-id]").length, 4);
  assert.equal(page.$$("#v15-athlete-list i").length, 0, "names are drawn as text");
  assert.equal(w.filtroPesoActual, "LOCAL INFANTIL Hasta 25 Kg", "the filters follow the last athlete");
  page.close();
});

test("an athlete or a deletion the storage did not take: the list shows what is stored and the messages name what failed", async () => {
  const page = await loadTorneo({ local: { kavel_atletas: json(roll(3)) } });
  const w = page.window;
  const setItem = w.Storage.prototype.setItem;
  w.Storage.prototype.setItem = function (k, v) {
    if (k === "kavel_atletas") throw new w.DOMException("The quota has been exceeded.", "QuotaExceededError");
    return setItem.call(this, k, v);
  };
  const listed = async () => { await page.tick(1300); return page.$$("#v15-athlete-list [data-athlete-id]").length; };
  const { saved, dialog } = await register(page, SENIOR);
  assert.equal(saved, null);
  assert.match(dialog, /COMPETIDOR NO GUARDADONo se guardó la inscripción de LUCÍA <I>PÉREZ<\/I>: el almacenamiento de este equipo está lleno/);
  assert.equal(w.DB_ATLETAS.length, 3);
  assert.equal(await listed(), 3);
  assert.equal(page.$("#torn-nombre").value, SENIOR["torn-nombre"], "the form keeps what was typed");
  assert.match(page.text("#kavel-storage-alert"), /NO quedó guardado: la inscripción de LUCÍA <I>PÉREZ<\/I>\. Guardá un respaldo.*Sin guardar: kavel_atletas/);

  const gone = w.DB_ATLETAS[0];
  const removed = w.kavelEliminarCompetidor(gone.id, { skipConfirm: true });
  await page.tick(30);
  assert.match(page.text("#kavel-dialog-root"), new RegExp("ELIMINACIÓN NO GUARDADANo se guardó la eliminación de " + gone.nombre + ":"));
  click(page, "#kavel-dialog-root .kd-ok");
  assert.equal(await removed, false);
  assert.deepEqual(plain(w.DB_ATLETAS.map((a) => a.id)), roll(3).map((a) => a.id));
  assert.equal(await listed(), 3);
  assert.match(page.text("#kavel-storage-alert"), new RegExp("NO quedó guardado: la eliminación de " + gone.nombre));
  assert.doesNotMatch(page.text("#kavel-storage-alert"), /Lo último que cargaste/);

  // With room the same deletion is kept.
  w.Storage.prototype.setItem = setItem;
  assert.equal(await w.kavelEliminarCompetidor(gone.id, { skipConfirm: true }), true);
  assert.equal(JSON.parse(w.localStorage.getItem("kavel_atletas")).length, 2);
  assert.equal(page.$("#kavel-storage-alert"), null);
  page.close();
});

test("editing an athlete with bracket progress asks before clearing it", async () => {
  const page = await loadTorneo({ local: { kavel_atletas: json(roll(3)), kavel_progreso_llaves: json({ [KEY]: { match_1: "atleta_1", match_2: "atleta_3" } }) } });
  const w = page.window;
  await w.editarAtletaDesdeAptos("atleta_1");
  await page.tick(300);
  assert.equal(page.text("#titulo-alta"), "EDITAR COMPETIDOR · ATLETA 1");
  assert.equal(page.text("#btn-guardar-atleta"), "💾 GUARDAR CAMBIOS");
  assert.equal(page.$("#torn-peso").value, "SENIOR F -46 Kg");
  setField(page, "torn-peso", "SENIOR F 46-49 Kg");
  setField(page, "torn-peso-oficial", "47");
  const done = w.guardarAtletaNuevo();
  await page.tick(30);
  assert.match(page.text("#kavel-dialog-root"), /CAMBIO DE CATEGORÍA.*ya tiene avance registrado en Negro \(Danes\) \| SENIOR F -46 Kg/);
  click(page, "#kavel-dialog-root .kd-ok");
  const saved = await done;
  assert.equal(saved.id, "atleta_1");
  assert.equal(saved.peso, "SENIOR F 46-49 Kg");
  assert.deepEqual(plain(w.PROGRESO_LLAVES[KEY]), { match_2: "atleta_3" });
  assert.equal(page.$("#btn-cancelar-edicion"), null);
  const unknown = w.editarAtletaDesdeAptos("nadie");
  await page.tick(30);
  assert.match(page.text("#kavel-dialog-root"), /No se encontró el competidor seleccionado\./);
  click(page, "#kavel-dialog-root .kd-ok");
  await unknown;
  page.close();
});

test("weigh-in states by profile, weight and path", async () => {
  const local = { perfilCategoria: "LOCAL_CUSTOM", peso: "LOCAL INFANTIL Hasta 25 Kg", pesajeEstado: "PENDIENTE_LOCAL", pesoOficialKg: null };
  const page = await loadTorneo({ local: { kavel_atletas: json([athlete(1, { pesajeEstado: "PENDIENTE_PESAJE", pesoOficialKg: null }), athlete(2, local)]) } });
  const f = page.window.KavelWeighInFlow;
  const a = (id) => page.window.kavelGetAthleteById(id);
  const cases = [
    // [athlete, path, weight, expected status or refusal]
    ["atleta_1", "phone", 45, "APROBADO_WT"],
    ["atleta_1", "phone", 47, "NO_APTO_PESAJE"],
    ["atleta_1", "phone", 0, "PENDIENTE_PESAJE"],
    ["atleta_1", "phone", 260, /entre 10 y 250 kg/],
    ["atleta_1", "modal", 47, /No puede exceder 46\.0 kg\./],
    ["atleta_1", "modal", 301, /entre 1 y 300 kg/],
    ["atleta_1", "modal", 46, "APROBADO_WT"],
    ["atleta_1", "reweigh", 46, "PENDIENTE_REPESAJE"],
    ["atleta_2", "phone", 30, "NO_APTO_PESAJE"],
    ["atleta_2", "phone", null, "PENDIENTE_LOCAL"],
    ["atleta_2", "modal", 24.3, "APROBADO_LOCAL"],
  ];
  for (const [id, path, weight, expected] of cases) {
    const r = path === "phone" ? f.recordMeasurement(id, weight, null, false, { source: "MOBILE_WEIGH_IN" })
      : path === "modal" ? f.approve(id, weight, null, false) : f.markReweigh(id, weight, null, false);
    const what = `${id} ${path} ${weight}`;
    if (expected instanceof RegExp) {
      assert.equal(r.ok, false, what);
      assert.match(r.message, expected, what);
    } else {
      assert.equal(a(id).pesajeEstado, expected, what);
      if (path === "phone") assert.equal(a(id).pesajeOrigen, "MOBILE_WEIGH_IN");
    }
  }
  assert.equal(a("atleta_2").pesoOficialKg, 24.3);
  assert.equal(a("atleta_2").pesoEfectivoKg, 24.3);
  assert.deepEqual(plain(f.SOURCE_LIMITS.PC), { min: 1, max: 300 });
  page.close();
});

test("can fight: weigh-in × attendance, and a weighing that no longer validates", async () => {
  const page = await loadTorneo();
  const f = page.window.KavelWeighInFlow;
  const weigh = { apto: {}, pendiente: { pesajeEstado: "PENDIENTE_PESAJE", pesoOficialKg: null }, noApto: { pesajeEstado: "NO_APTO_PESAJE", pesoOficialKg: 50 },
    repesaje: { pesajeEstado: "PENDIENTE_REPESAJE" }, noDio: { pesajeEstado: "NO_DIO_PESO", participacionEstado: "BAJA_PESAJE" },
    revisar: { pesoOficialKg: 48 }, legado: { pesajeEstado: "apto" } };
  const attend = { PRESENTE: true, LISTO: true, AUSENTE: false, SIN_MARCAR: false, raro: false };
  for (const [wk, wo] of Object.entries(weigh)) {
    for (const [ak, ok] of Object.entries(attend)) {
      const a = athlete(1, { ...wo, estadoEvento: ak === "SIN_MARCAR" ? undefined : ak });
      const expected = ok && ["apto", "legado"].includes(wk);
      assert.equal(f.canFight(a), expected, `${wk} × ${ak}`);
      assert.equal(f.excludedFromBracket(a), wk === "noDio" || ak === "AUSENTE", `excluded ${wk} × ${ak}`);
    }
  }
  assert.equal(f.statusMeta(athlete(1, weigh.revisar)).label, "REVISAR PESAJE");
  assert.equal(f.statusMeta(athlete(1, weigh.repesaje)).state, "warning");
  page.close();
});

test("rebuilds and their events", async () => {
  const progress = { [KEY]: { match_1: "atleta_1", match_2: "atleta_3" }, other: { match_final: "x" } };
  const page = await loadTorneo({ local: { kavel_atletas: json(roll(4, { estadoEvento: undefined })), kavel_progreso_llaves: json(progress) } });
  const w = page.window;
  const events = [];
  for (const name of ["kavel:bracket-rebuilt-after-weighin", "kavel:bracket-rebuilt-after-attendance"]) {
    w.addEventListener(name, (e) => events.push([name.split("-after-")[1], plain(e.detail)]));
  }
  const confirm = async (done, pattern) => {
    await page.tick(30);
    assert.match(page.text("#kavel-dialog-root"), pattern);
    click(page, "#kavel-dialog-root .kd-ok");
    return done;
  };
  // Marking everyone present rebuilds nothing.
  await confirm(w.KavelAttendanceFlow.markAllPresent(), /Se marcarán 4 competidor\(es\)/);
  assert.equal(page.$("#kavel-attendance-panel [data-status=PRESENTE] b").textContent, "4");
  assert.equal(events.length, 0);
  // NO DIO EL PESO deletes every result of that bracket, not only the athlete's.
  await confirm(w.KavelWeighInFlow.markNoWeight("atleta_2", 50, null, false), /NO DIO EL PESO.*tiene resultados\/avances guardados/);
  assert.equal(w.PROGRESO_LLAVES[KEY], undefined);
  assert.deepEqual(plain(w.PROGRESO_LLAVES.other), { match_final: "x" });
  assert.equal(w.kavelGetAthleteById("atleta_2").bajaMotivo, "NO_DIO_PESAJE");
  assert.equal(w.KavelWeighInFlow.recordMeasurement("atleta_2", 45, null, false, { source: "MOBILE_WEIGH_IN" }).final, true);
  assert.equal(w.KavelWeighInFlow.approve("atleta_2", 45, null, false).ok, true);
  assert.equal(w.kavelGetAthleteById("atleta_2").participacionEstado, "ACTIVO");
  // Attendance into and out of AUSENTE.
  await confirm(w.KavelAttendanceFlow.setStatus("atleta_3", "AUSENTE"), /AUSENTE \/ NO SE PRESENTÓ.*Su inscripción se conserva/);
  assert.equal(w.kavelGetAthleteById("atleta_3").ausenciaMotivo, "NO_SE_PRESENTO");
  await confirm(w.KavelAttendanceFlow.setStatus("atleta_3", "LISTO"), /Se reincorporará a ATLETA 3 como LISTO/);
  assert.equal(w.kavelGetAthleteById("atleta_3").ausenciaMotivo, undefined);
  const same = await w.KavelAttendanceFlow.setStatus("atleta_3", "LISTO");
  assert.equal(same.changed, false);
  await w.KavelAttendanceFlow.setStatus("atleta_3", "SIN_MARCAR", { skipConfirm: true });
  assert.equal("estadoEvento" in w.kavelGetAthleteById("atleta_3"), false);
  assert.deepEqual(events.map((e) => [e[0], e[1].athleteId, e[1].reason, e[1].hadProgress]), [
    ["weighin", "atleta_2", "NO_DIO_PESAJE", true],
    ["weighin", "atleta_2", "REINCORPORACION_PESAJE", false],
    ["attendance", "atleta_3", "AUSENTE", false],
    ["attendance", "atleta_3", "REINCORPORACION_ASISTENCIA", false],
  ]);
  assert.equal(events[0][1].keyLlave, KEY);
  page.close();
});

test("weigh-in modal", async () => {
  const page = await loadTorneo({ local: { kavel_atletas: json([athlete(1, { pesajeEstado: "PENDIENTE_PESAJE", pesoOficialKg: null, nombre: "<b>X</b>" })]) } });
  const w = page.window;
  click(page, "#v15-athlete-list .btn-weighin-row");
  const weight = page.$("#weighin-peso");
  assert.equal(page.$(".weighin-name").textContent, "<b>X</b>");
  assert.equal(page.$$(".weighin-modal b").length, 0);
  assert.equal(page.text(".weighin-verdict-title"), "PENDIENTE DE PESAJE");
  assert.equal(page.$(".btn-weighin-ok").disabled, true);
  weight.value = "47";
  weight.dispatchEvent(new w.Event("input"));
  assert.equal(page.text(".weighin-verdict-title"), "✕ NO APTO PARA SENIOR F -46 Kg");
  assert.equal(page.$(".btn-weighin-noweight").style.display, "");
  weight.value = "45.5";
  weight.dispatchEvent(new w.Event("input"));
  assert.equal(page.text(".weighin-verdict"), "✓ APTO PARA SENIOR F -46 KgPeso oficial: 45.5 kg");
  assert.equal(page.$(".btn-weighin-noweight").style.display, "none");
  click(page, ".btn-weighin-ok");
  assert.equal(page.$("#kavel-weighin-modal"), null);
  assert.equal(w.kavelGetAthleteById("atleta_1").pesajeEstado, "APROBADO_WT");
  await page.tick(1);
  assert.equal(page.text("#v15-athlete-list .weighin-badge"), "✓ APTO");
  page.close();
});

test("the athlete list: newest first, each row's texts, and a large roll drawn in slices that totals count whole", async () => {
  const rows = [
    athlete(1, { nombre: "", pesoOficialKg: null, pesajeEstado: "PENDIENTE_PESAJE" }),
    athlete(2, { nombre: "ANA <b>SOL</b>", pesoOficialKg: 45.96 }),
    athlete(3, { pesoOficialKg: 44, peso: "SENIOR M -54 Kg", sexo: "M" }),
  ];
  const page = await loadTorneo({ local: { kavel_atletas: json(rows) } });
  const w = page.window;
  const shown = () => page.$$("#v15-athlete-list [data-athlete-id]").map((r) => [r.getAttribute("data-athlete-id"), r.querySelector(".athlete-row-name").textContent,
    r.querySelector(".athlete-row-meta").textContent, r.querySelector(".weighin-badge").textContent]);
  // Newest first within its group; groups in the order of their newest athlete.
  assert.deepEqual(shown(), [
    ["atleta_3", "ATLETA 3", "CLUB 3 · Negro (Danes) | SENIOR M -54 Kg · 44.0 kg", "✓ APTO"],
    ["atleta_2", "ANA <b>SOL</b>", "CLUB 2 · Negro (Danes) | SENIOR F -46 Kg · 46.0 kg", "✓ APTO"],
    ["atleta_1", "SIN NOMBRE", "CLUB 1 · Negro (Danes) | SENIOR F -46 Kg · SIN PESO", "PENDIENTE"],
  ]);
  assert.equal(page.$$("#v15-athlete-list b").length, 0, "names are text");
  const edit = page.$("#v15-athlete-list .btn-edit-athlete");
  assert.equal(edit.textContent, "✎ EDITAR");
  assert.equal(edit.title, "Modificar datos del competidor");
  // One changed athlete: only its row is drawn again.
  const kept = page.$('[data-athlete-id="atleta_2"]');
  w.DB_ATLETAS[2].pesoOficialKg = 53.5;
  w.kavelRenderListaAtletas();
  assert.equal(page.$('[data-athlete-id="atleta_2"]'), kept);
  assert.equal(page.text('[data-athlete-id="atleta_3"] .athlete-row-weight'), "53.5 kg");

  w.DB_ATLETAS = [];
  w.kavelRenderListaAtletas();
  assert.equal(page.text("#v15-athlete-list"), "Todavía no hay competidores cargados.");

  const many = Array.from({ length: 400 }, (_, i) => athlete(i + 1, i % 4 === 0 ? { peso: "SENIOR M -54 Kg" } : {}));
  w.DB_ATLETAS = many;
  w.localStorage.setItem("kavel_v27_athlete_filter", json(KEY));
  w.kavelRenderListaAtletas();
  const drawn = () => page.$$("#v15-athlete-list [data-athlete-id]").length;
  assert.ok(drawn() >= 100 && drawn() < 400, `a first screen at once (${drawn()})`);
  assert.equal(w.kavelAthleteListPending(), true);
  assert.equal(page.text("#v27-athlete-count"), "300 EN ESTA CATEGORÍA", "the count sees rows not drawn yet");
  assert.deepEqual(page.$$(".v29-group-count").map((n) => n.textContent).sort(), ["100 COMPETIDORES", "300 COMPETIDORES"]);
  assert.equal(page.text("#v29-roster-count"), "400 COMPETIDORES · 2 CATEGORÍAS");
  for (let i = 0; i < 100 && w.kavelAthleteListPending(); i++) await page.tick(20);
  assert.equal(w.kavelAthleteListPending(), false);
  assert.equal(drawn(), 400);
  assert.equal(new Set(page.$$("#v15-athlete-list [data-athlete-id]").map((r) => r.getAttribute("data-athlete-id"))).size, 400, "each athlete once");
  const visible = page.$$("#v15-athlete-list [data-athlete-id]").filter((r) => r.style.display !== "none");
  assert.equal(visible.length, 300, "the filter reaches the rows drawn later");
  assert.equal(page.$$("#v15-athlete-list .btn-weighin-row").length, 400, "every row has its weigh-in button");
  assert.equal(page.$$("#v15-athlete-list .btn-attendance-row").length, 400);
  assert.equal(page.$$("#v15-athlete-list .btn-eliminar-competidor").length, 400);
  page.close();
});

test("a category change the storage refused leaves the athlete and the old bracket's progress as stored and says so; with room both are kept", async () => {
  // The roll refused, or the roll taken and the progress refused (the athlete is put back).
  for (const key of ["kavel_atletas", "kavel_progreso_llaves"]) {
    const progress = { [KEY]: { match_1: "atleta_1", match_2: "atleta_3" } };
    const page = await loadTorneo({ local: { kavel_atletas: json(roll(3)), kavel_progreso_llaves: json(progress) } });
    const w = page.window;
    const stored = () => plain({ roll: JSON.parse(w.localStorage.getItem("kavel_atletas")), progress: w.KavelTournamentStore.getProgressForTournament("") });
    const before = stored();
    const screen = page.text("#contenedor-llave");
    const setItem = w.Storage.prototype.setItem;
    w.Storage.prototype.setItem = function (k, v) {
      if (k === key) throw new w.DOMException("The quota has been exceeded.", "QuotaExceededError");
      return setItem.call(this, k, v);
    };
    const change = async () => {
      await w.editarAtletaDesdeAptos("atleta_1");
      await page.tick(300);
      setField(page, "torn-peso", "SENIOR F 46-49 Kg");
      setField(page, "torn-peso-oficial", "47");
      const done = w.guardarAtletaNuevo();
      await page.tick(30);
      assert.match(page.text("#kavel-dialog-root"), /CAMBIO DE CATEGORÍA/, key);
      click(page, "#kavel-dialog-root .kd-ok");
      await page.tick(30);
      return { done };
    };
    const refused = (await change()).done;
    assert.match(page.text("#kavel-dialog-root"), /COMPETIDOR NO GUARDADONo se guardó los cambios de ATLETA 1: el almacenamiento de este equipo está lleno/, key);
    click(page, "#kavel-dialog-root .kd-ok");
    assert.equal(await refused, null, key);
    assert.deepEqual(stored(), before, `${key}: the stored athlete and progress are as they were`);
    assert.deepEqual(plain(w.PROGRESO_LLAVES), progress, `${key}: the page keeps the old bracket's progress`);
    assert.equal(w.kavelGetAthleteById("atleta_1").peso, "SENIOR F -46 Kg", key);
    assert.equal(page.text("#contenedor-llave"), screen, key);
    assert.match(page.text("#kavel-storage-alert"), new RegExp(`NO quedó guardado: los cambios de ATLETA 1\\..*Sin guardar: ${key}`), key);

    // With room the change is kept with the progress cleared.
    w.Storage.prototype.setItem = setItem;
    const saved = await (await change()).done;
    assert.equal(saved.peso, "SENIOR F 46-49 Kg", key);
    const kept = stored();
    assert.deepEqual(kept.progress[KEY], { match_2: "atleta_3" }, key);
    assert.equal(kept.roll.find((a) => a.id === "atleta_1").peso, "SENIOR F 46-49 Kg", key);
    assert.equal(page.$("#kavel-storage-alert"), null, key);
    page.close();
  }
});
