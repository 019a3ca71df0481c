import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { loadPage, FakeShell, click, WEB_ROOT } from "./lib/page_loader.mjs";

const STATUS_OK = { required: false, accepted: true, termsUrl: "https://example.invalid/terminos" };

function boxes(page) {
  return ["#legal-accept-terms", "#legal-accept-privacy", "#legal-accept-support"].map((s) => page.$(s));
}

function tickAll(page) {
  for (const b of boxes(page)) if (!b.checked) click(page, b);
}

test("consent page content", async () => {
  const page = await loadPage("legal.html");
  assert.equal(page.document.title, "KAVEL DORUN · Documentos legales");
  assert.equal(page.text(".legal-kicker"), "KAVEL DORUN · INFORMACIÓN LEGAL");
  assert.equal(page.text(".legal-header h1"), "Antes de continuar");
  assert.equal(page.text(".legal-intro"), "Revisá los documentos vigentes y confirmá su aceptación.");
  assert.equal(page.text(".legal-version-label"), "CONSENTIMIENTO");
  assert.equal(page.text(".legal-version-value"), "2026-09-16 · V2");
  assert.deepEqual(
    page.$$(".legal-tab").map((t) => [t.querySelector(".legal-tab-name").textContent, t.querySelector(".legal-tab-version").textContent]),
    [
      ["TÉRMINOS Y CONDICIONES", "Versión 1.1"],
      ["POLÍTICA DE PRIVACIDAD", "Versión 4.1"],
      ["POLÍTICA DE SOPORTE", "Versión 5.1"],
    ]
  );
  assert.deepEqual(
    page.$$(".legal-check span").map((s) => [s.textContent, s.querySelector("strong").textContent]),
    [
      ["He leído y acepto los Términos y Condiciones.", "Términos y Condiciones"],
      ["He leído y acepto la Política de Privacidad y Datos.", "Política de Privacidad y Datos"],
      ["He leído y acepto la Política de Soporte y Ciclo de Vida.", "Política de Soporte y Ciclo de Vida"],
    ]
  );
  assert.equal(page.$("#legal-doc-frame").getAttribute("src"), "legal/terminos.html");
  assert.equal(page.$("#legal-accept-btn").textContent, "ACEPTAR Y CONTINUAR");
  const order = page.$$("script[data-test-src]").map((s) => s.getAttribute("data-test-src"));
  assert.deepEqual(order, ["js/core/kavel_storage_keys.js", "js/native/kavel_shell_bridge.js", "js/core/kavel_save_alert.js", "js/app/legal-consent.js"]);
});

test("tabs load their document in the frame", async () => {
  const page = await loadPage("legal.html");
  const tabs = page.$$(".legal-tab");
  const frame = page.$("#legal-doc-frame");
  for (const [i, doc] of [[1, "legal/privacidad.html"], [2, "legal/soporte.html"], [0, "legal/terminos.html"]]) {
    click(page, tabs[i]);
    assert.equal(frame.getAttribute("src"), doc);
    assert.deepEqual(tabs.map((t) => t.classList.contains("is-active")), [0, 1, 2].map((j) => j === i));
  }
});

test("the button follows the three boxes", async () => {
  const page = await loadPage("legal.html");
  const btn = page.$("#legal-accept-btn");
  const [a, b, c] = boxes(page);
  assert.equal(btn.disabled, true);
  click(page, a);
  click(page, b);
  assert.equal(btn.disabled, true);
  click(page, c);
  assert.equal(btn.disabled, false);
  click(page, b);
  assert.equal(btn.disabled, true, "unticking one box disables it again");
});

test("without the shell the acceptance cannot be recorded", async () => {
  const page = await loadPage("legal.html");
  tickAll(page);
  click(page, "#legal-accept-btn");
  await page.settle();
  assert.equal(page.text("#legal-error"), "KAVEL Native Core no está disponible.");
  assert.deepEqual(page.navigations, []);
});

test("accepting records the consent and goes back to the boot page", async () => {
  let finish;
  const shell = new FakeShell({
    commands: {
      kavel_legal_status: { required: true, ...STATUS_OK },
      kavel_accept_legal: () => new Promise((r) => (finish = r)),
    },
  });
  const page = await loadPage("legal.html", { shell });
  page.$("#legal-error").textContent = "viejo";
  tickAll(page);
  click(page, "#legal-accept-btn");
  const btn = page.$("#legal-accept-btn");
  assert.equal(btn.disabled, true);
  assert.equal(btn.textContent, "REGISTRANDO ACEPTACIÓN...");
  assert.equal(page.text("#legal-error"), "");
  click(page, "#legal-accept-btn");
  finish(STATUS_OK);
  await page.settle();
  assert.equal(shell.callsOf("kavel_accept_legal").length, 1, "one registration at a time");
  assert.deepEqual(page.navigations, [{ url: "http://localhost/boot.html?legal=accepted", replace: true, reload: false }]);
  assert.equal(page.text("#legal-public-links"), ": https://example.invalid/terminos");
});

test("failed registrations keep the operator on the page", async (t) => {
  const cases = [
    { name: "still required", answer: () => ({ required: true }), error: "No se pudo registrar la aceptación." },
    { name: "database error", answer: () => Promise.reject("database is locked"), error: "database is locked" },
    { name: "error without text", answer: () => Promise.reject(""), error: "No se pudo guardar la aceptación." },
    { name: "missing command", answer: undefined, error: "Command kavel_accept_legal not found" },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const commands = c.answer ? { kavel_accept_legal: c.answer } : {};
      const page = await loadPage("legal.html", { shell: new FakeShell({ commands }) });
      tickAll(page);
      click(page, "#legal-accept-btn");
      await page.settle();
      const btn = page.$("#legal-accept-btn");
      assert.equal(page.text("#legal-error"), c.error);
      assert.equal(btn.textContent, "ACEPTAR Y CONTINUAR");
      assert.equal(btn.disabled, false);
      assert.deepEqual(boxes(page).map((b) => b.checked), [true, true, true]);
      assert.deepEqual(page.navigations, []);
    });
  }
});

// The stored consent that cannot be read is an error with its reason (the boot page sends
// the operator here), not a consent that is missing; accepting is still offered.
test("a consent that cannot be read is shown as an error with its reason", async () => {
  const shell = new FakeShell({
    commands: {
      kavel_legal_status: () => Promise.reject("database disk image is malformed"),
      kavel_accept_legal: () => Promise.reject("database disk image is malformed"),
    },
  });
  const page = await loadPage("legal.html", { shell });
  await page.settle();
  assert.equal(page.text("#legal-error"), "No se pudo leer el consentimiento registrado: database disk image is malformed");
  assert.equal(page.text("#legal-public-links"), "");
  tickAll(page);
  click(page, "#legal-accept-btn");
  await page.settle();
  assert.equal(page.text("#legal-error"), "database disk image is malformed");
  assert.equal(page.$("#legal-accept-btn").disabled, false);
  assert.deepEqual(page.navigations, []);
});

test("legal documents: titles, version lines, only the key table and the bridge", async () => {
  const cases = [
    ["legal/terminos.html", "Términos y Condiciones de Uso | KAVEL DORUN", "Versión 1.1 - 16/09/2026"],
    ["legal/privacidad.html", "Política de Privacidad y Datos | KAVEL DORUN", "Versión 4.1 - 16/09/2026"],
    ["legal/soporte.html", "Política de Soporte y Ciclo de Vida | KAVEL DORUN", "Versión 5.1 - 16/09/2026"],
  ];
  for (const [doc, title, version] of cases) {
    const page = await loadPage(doc, { shell: new FakeShell() });
    assert.equal(page.document.title, title);
    assert.equal(page.text(".version"), version);
    assert.deepEqual(page.$$("script[data-test-src]").map((s) => s.getAttribute("data-test-src")), ["js/core/kavel_storage_keys.js", "js/native/kavel_shell_bridge.js"]);
    assert.deepEqual(page.missing, []);
    assert.equal(page.document.documentElement.style.visibility, "");
    assert.equal(page.$$('link[rel="stylesheet"]').length, 0);
    assert.ok(fs.existsSync(path.join(WEB_ROOT, doc)));
  }
});
