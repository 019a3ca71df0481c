import test from "node:test";
import assert from "node:assert/strict";
import { loadScripts, click, key } from "./lib/page_loader.mjs";

const SCRIPTS = ["js/core/kavel_storage_keys.js", "js/native/kavel_shell_bridge.js", "js/core/kavel_dialogs.js"];

async function dialogPage() {
  return loadScripts(SCRIPTS, { clock: true });
}

function cards(page) {
  return page.$$("#kavel-dialog-root .kd-card");
}

function describe(card) {
  return {
    title: card.querySelector(".kd-title").textContent,
    tone: card.getAttribute("data-tone"),
    icon: card.querySelector(".kd-icon").textContent,
    buttons: [...card.querySelectorAll("button")].map((b) => b.textContent),
    danger: !!card.querySelector(".kd-ok.kd-danger"),
    field: !!card.querySelector("input"),
  };
}

test("each dialog kind with its title, tone, icon and buttons", async () => {
  const page = await dialogPage();
  const D = page.window.KavelDialog;
  const cases = [
    [() => D.alert("a"), { title: "KAVEL DORUN", tone: "info", icon: "K", buttons: ["ACEPTAR"], danger: false, field: false }],
    [() => D.alert("a", { tone: "warning", title: "AVISO" }), { title: "AVISO", tone: "warning", icon: "K", buttons: ["ACEPTAR"], danger: false, field: false }],
    [() => D.error("e"), { title: "KAVEL DORUN · ATENCIÓN", tone: "error", icon: "!", buttons: ["ENTENDIDO"], danger: false, field: false }],
    [() => D.success("s"), { title: "KAVEL DORUN", tone: "success", icon: "✓", buttons: ["LISTO"], danger: false, field: false }],
    [() => D.confirm("c"), { title: "CONFIRMAR ACCIÓN", tone: "warning", icon: "K", buttons: ["CANCELAR", "CONFIRMAR"], danger: false, field: false }],
    [() => D.confirm("c", { danger: true, okText: "BORRAR" }), { title: "CONFIRMAR ACCIÓN", tone: "warning", icon: "K", buttons: ["CANCELAR", "BORRAR"], danger: true, field: false }],
    [() => D.prompt("p"), { title: "KAVEL DORUN", tone: "info", icon: "K", buttons: ["CANCELAR", "ACEPTAR"], danger: false, field: true }],
  ];
  for (const [open, expected] of cases) {
    open();
    const all = cards(page);
    assert.deepEqual(describe(all[all.length - 1]), expected);
  }
  assert.equal(cards(page).length, cases.length, "several dialogs may be open at once");
  const root = page.$("#kavel-dialog-root");
  assert.equal(root.parentNode, page.document.documentElement);
  assert.equal(page.$$("#kavel-dialog-style").length, 1);
});

test("message lines with list marks become a list; outside text stays text", async () => {
  const page = await dialogPage();
  const D = page.window.KavelDialog;
  D.alert("No se puede iniciar:\n- J1 sin mando\n  • J2 <b>desconectado</b>\n\n");
  const card = cards(page)[0];
  assert.equal(card.querySelector(".kd-text").textContent, "No se puede iniciar:");
  assert.deepEqual(
    [...card.querySelectorAll(".kd-list li")].map((li) => li.textContent),
    ["J1 sin mando", "J2 <b>desconectado</b>"]
  );
  assert.equal(card.querySelector("b"), null, "never drawn as markup");
  D.alert("  Línea uno\nLínea dos  ");
  const plainCard = cards(page)[1];
  assert.equal(plainCard.querySelector(".kd-text").textContent, "  Línea uno\nLínea dos  ");
  assert.equal(plainCard.querySelector(".kd-list"), null);
  D.alert("· solo\n· ítems", { subtitle: "<i>sub</i>" });
  const listOnly = cards(page)[2];
  assert.equal(listOnly.querySelector(".kd-text"), null);
  assert.equal(listOnly.querySelectorAll("li").length, 2);
  assert.equal(listOnly.querySelector(".kd-subtitle").textContent, "<i>sub</i>");
});

test("keys: Escape cancels only with a cancel button, Enter confirms", async (t) => {
  await t.test("confirm answered with Escape resolves false", async () => {
    const page = await dialogPage();
    const p = page.window.KavelDialog.confirm("¿Seguro?");
    key(page, "Escape");
    assert.equal(await p, false);
    assert.equal(cards(page).length, 0);
  });
  await t.test("confirm answered with Enter resolves true", async () => {
    const page = await dialogPage();
    const p = page.window.KavelDialog.confirm("¿Seguro?");
    key(page, "Enter");
    assert.equal(await p, true);
  });
  await t.test("alert ignores Escape and closes on Enter", async () => {
    const page = await dialogPage();
    let done = false;
    const p = page.window.KavelDialog.alert("Hola").then((v) => ((done = true), v));
    const esc = key(page, "Escape");
    await page.settle();
    assert.equal(done, false);
    assert.equal(esc.defaultPrevented, false);
    assert.equal(cards(page).length, 1);
    key(page, "Enter");
    assert.equal(await p, true);
  });
  await t.test("prompt: Enter in the focused field gives its text, Escape gives null", async () => {
    const page = await dialogPage();
    const D = page.window.KavelDialog;
    const p = D.prompt("Nombre del torneo", { value: "Copa", placeholder: "Nombre" });
    const field = page.$("#kavel-dialog-root input");
    assert.equal(field.placeholder, "Nombre");
    await page.tick(20);
    assert.equal(page.document.activeElement, field, "the field gets the focus 20 ms after opening");
    field.value = "Copa Austral";
    key(page, "Enter", field);
    assert.equal(await p, "Copa Austral");
    const q = D.prompt("Otra");
    key(page, "Escape");
    assert.equal(await q, null);
  });
  await t.test("Enter does nothing in a prompt while the field is not focused", async () => {
    const page = await dialogPage();
    const p = page.window.KavelDialog.prompt("x");
    key(page, "Enter");
    await page.settle();
    assert.equal(cards(page).length, 1);
    click(page, "#kavel-dialog-root .kd-cancel");
    assert.equal(await p, null);
  });
  await t.test("only the newest open dialog reacts", async () => {
    const page = await dialogPage();
    const D = page.window.KavelDialog;
    const first = D.confirm("uno");
    const second = D.confirm("dos");
    key(page, "Escape");
    assert.equal(await second, false);
    assert.equal(cards(page).length, 1);
    key(page, "Enter");
    assert.equal(await first, true);
  });
});

test("buttons and backdrop", async () => {
  const page = await dialogPage();
  const D = page.window.KavelDialog;
  const c = D.confirm("Borrar");
  click(page, "#kavel-dialog-root .kd-ok");
  assert.equal(await c, true);
  const d = D.confirm("Borrar");
  click(page, "#kavel-dialog-root .kd-overlay");
  await page.settle();
  assert.equal(cards(page).length, 1, "the backdrop does not cancel by default");
  click(page, "#kavel-dialog-root .kd-cancel");
  assert.equal(await d, false);
  const e = D.confirm("Borrar", { dismissOnBackdrop: true });
  click(page, "#kavel-dialog-root .kd-overlay");
  assert.equal(await e, false);
  const a = D.alert("x", { dismissOnBackdrop: true });
  click(page, "#kavel-dialog-root .kd-card");
  await page.settle();
  assert.equal(cards(page).length, 1, "a click inside the card is not the backdrop");
  click(page, "#kavel-dialog-root .kd-overlay");
  assert.equal(await a, true);
});

test("the browser alert goes through the dialog, and a second load changes nothing", async () => {
  const page = await loadScripts([...SCRIPTS, "js/core/kavel_dialogs.js"], { clock: true });
  const first = page.window.KavelDialog;
  const r = page.window.alert("No bloquea");
  assert.equal(typeof r.then, "function");
  assert.equal(cards(page)[0].querySelector(".kd-text").textContent, "No bloquea");
  assert.equal(page.window.KavelDialog, first);
});
