// The pages' QR encoder: its symbols decode back to the same text with an independent
// reader (jsQR), its limits and its SVG.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { JSDOM } from "jsdom";
import { WEB_ROOT, loadScripts } from "./lib/page_loader.mjs";

const require = createRequire(import.meta.url);
const KavelQR = require(path.join(WEB_ROOT, "js/vendor/kavel_qr.js"));
const jsQR = require("jsqr");

// The matrix as an RGBA image with a quiet zone, read by jsQR.
function decode(matrix, scale = 4, quiet = 4) {
  const n = (matrix.length + 2 * quiet) * scale;
  const pixels = new Uint8ClampedArray(n * n * 4).fill(255);
  matrix.forEach((row, r) => row.forEach((dark, c) => {
    if (!dark) return;
    for (let y = 0; y < scale; y++)
      for (let x = 0; x < scale; x++) {
        const at = (((r + quiet) * scale + y) * n + (c + quiet) * scale + x) * 4;
        pixels[at] = pixels[at + 1] = pixels[at + 2] = 0;
      }
  }));
  return jsQR(pixels, n, n, { inversionAttempts: "dontInvert" });
}

const KEY = "Ab3-_xYz09KLm";
const LINKS = [
  "http://192.168.1.20:5500/mando-mobile.html",
  `http://192.168.1.20:5500/mando-mobile.html#k=${KEY}`,
  `http://192.168.100.200:5500/pesaje-mobile.html#k=${KEY}`, // the longest link: 62 bytes
  "http://10.0.0.5:5500/vista-publico.html",
  "http://127.0.0.1:5500/evento-mobile.html",
  "",
];

test("los enlaces del servidor se leen igual con un lector independiente", () => {
  for (const text of LINKS) {
    const m = KavelQR.encode(text);
    assert.equal(m.length, 33);
    assert.ok(m.every((row) => row.length === 33 && row.every((v) => typeof v === "boolean")));
    const read = decode(m);
    assert.ok(read, `sin lectura: ${text}`);
    assert.equal(read.data, text);
    assert.equal(read.version, 4);
    assert.deepEqual(KavelQR.encode(text), m); // the same text, the same symbol
  }
});

test("límite de 62 bytes: ASCII y caracteres de dos bytes", () => {
  assert.equal(decode(KavelQR.encode("a".repeat(62))).data, "a".repeat(62));
  assert.throws(() => KavelQR.encode("a".repeat(63)), { message: "La URL es demasiado larga para el QR local de KAVEL." });
  const twoByte = "ñ".repeat(31);
  const read = decode(KavelQR.encode(twoByte));
  assert.deepEqual(Buffer.from(read.binaryData), Buffer.from(twoByte, "utf8"));
  assert.throws(() => KavelQR.encode("ñ".repeat(32)));
  assert.equal(KavelQR.version, 4);
  assert.equal(KavelQR.maxBytes, 62);
});

test("el SVG mide 246 px por defecto y dibuja un cuadrado por módulo oscuro", () => {
  const text = LINKS[1];
  const out = KavelQR.svg(text);
  assert.match(out, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" viewBox="0 0 246 246" width="246" height="246" role="img" aria-label="Código QR">/);
  assert.match(out, /<rect width="100%" height="100%" fill="#ffffff"\/><path fill="#000000" d="M24 24h6v6h-6z/);
  const dark = KavelQR.encode(text).flat().filter(Boolean).length;
  assert.equal((out.match(/z/g) || []).length, dark);
  const small = KavelQR.svg(text, { quiet: 2, scale: 3, background: "#eee", foreground: '"><script>' });
  assert.match(small, /width="111"/);
  assert.ok(!small.includes("<script>"));
});

test("renderSvg pone la imagen como elementos y vacía el contenedor sin texto", () => {
  const { window } = new JSDOM("<div id=q><b>viejo</b></div>");
  const box = window.document.getElementById("q");
  KavelQR.renderSvg(box, LINKS[0]);
  assert.equal(box.dataset.qrValue, LINKS[0]);
  const image = box.querySelector("svg");
  assert.equal(image.getAttribute("width"), "246");
  assert.equal(image.querySelector("path").getAttribute("d"), KavelQR.svg(LINKS[0]).match(/ d="([^"]+)"/)[1]);
  KavelQR.renderSvg(box, "");
  assert.equal(box.childNodes.length, 0);
  assert.equal(box.dataset.qrValue, "");
  KavelQR.renderSvg(null, "x"); // nothing without a container
});

test("los enlaces de celular salen de la información del servidor, con su clave, en la dirección elegida", async () => {
  const page = await loadScripts(["js/vendor/kavel_qr.js", "js/core/kavel_phone_links.js"]);
  const L = page.window.KavelPhoneLinks;
  const info = { port: 5500, mobileUrl: `http://192.168.1.20:5500/mando-mobile.html#k=${KEY}`, weighInUrl: `http://192.168.1.20:5500/pesaje-mobile.html#k=${KEY}`, publicUrl: "http://192.168.1.20:5500/vista-publico.html" };
  const cases = [
    [info, "mando-mobile.html", "10.0.0.7", `http://10.0.0.7:5500/mando-mobile.html#k=${KEY}`],
    [info, "mando-mobile.html", null, info.mobileUrl],
    [info, "pesaje-mobile.html", "192.168.100.200", `http://192.168.100.200:5500/pesaje-mobile.html#k=${KEY}`],
    [info, "vista-publico.html", "10.0.0.7", "http://10.0.0.7:5500/vista-publico.html"],
    [info, "evento-mobile.html", "10.0.0.7", null],
    [info, "otra.html", "10.0.0.7", null],
    [info, "mando-mobile.html", "10.0.0.7/x", null],
    [{ mobileUrl: "javascript:alert(1)" }, "mando-mobile.html", "10.0.0.7", null],
    [null, "mando-mobile.html", "10.0.0.7", null],
  ];
  for (const [given, name, host, want] of cases) assert.equal(L.link(given, name, host), want, `${name} ${host}`);
  const box = page.window.document.createElement("div");
  assert.equal(L.drawQr(box, cases[2][3]), true);
  assert.equal(decode(KavelQR.encode(box.dataset.qrValue)).data, cases[2][3]);
  assert.equal(L.drawQr(box, "a".repeat(63)), false);
  assert.equal(box.childNodes.length, 0);
  assert.equal(box.dataset.qrValue, "");
  page.close();
});
