// The shell's media script: sounds of our own scheme play from a data: copy of their bytes.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { JSDOM } from "jsdom";
import { WEB_ROOT, settle } from "./lib/page_loader.mjs";

const SCRIPT = fs.readFileSync(`${WEB_ROOT}/js/native/kavel_shell_media.js`, "utf8");

// A page of our scheme with the script run, a fetch that answers from `files` (or fails
// with the status given), and the native play/pause recorded.
function page(files = { "kavel://localhost/sonidos/gong.wav": "RIFF" }) {
  const dom = new JSDOM("<!doctype html><body></body>", { url: "kavel://localhost/combate.html", runScripts: "outside-only" });
  const { window } = dom;
  const fetched = [];
  const played = [];
  window.fetch = async (href) => {
    fetched.push(href);
    const body = files[href];
    if (typeof body !== "string") return { ok: false, status: body || 404 };
    return { ok: true, status: 200, blob: async () => new window.Blob([body], { type: "audio/wav" }) };
  };
  const Media = window.HTMLMediaElement.prototype;
  Media.play = function () { played.push(this); return Promise.resolve(); };
  Media.pause = function () {};
  window.eval(SCRIPT);
  // The address the element itself was given, under the script's getter.
  const nativeSrc = (el) => el.getAttribute("src");
  return { window, fetched, played, nativeSrc, close: () => window.close() };
}

const DATA = `data:audio/wav;base64,${Buffer.from("RIFF").toString("base64")}`;

test("a sound of our scheme is given as a data: copy, however its address is set", async () => {
  const p = page();
  const { document, Audio } = p.window;
  const a = document.createElement("audio");
  a.src = "sonidos/gong.wav";
  const b = document.createElement("audio");
  b.setAttribute("src", "kavel://localhost/sonidos/gong.wav");
  const c = new Audio("/sonidos/gong.wav");
  await settle(10);
  for (const el of [a, b, c]) {
    assert.equal(el.src, "kavel://localhost/sonidos/gong.wav", "the page still reads its own address");
    assert.equal(p.nativeSrc(el), DATA);
  }
  assert.deepEqual(p.fetched, ["kavel://localhost/sonidos/gong.wav"], "one copy serves every element");
  assert.ok(c instanceof p.window.HTMLAudioElement);
  p.close();
});

test("other addresses are passed on untouched", async () => {
  const p = page();
  const a = p.window.document.createElement("audio");
  a.src = "http://127.0.0.1:5500/x.wav";
  a.setAttribute("src", "data:audio/wav;base64,AAAA");
  await settle(5);
  assert.equal(p.nativeSrc(a), "data:audio/wav;base64,AAAA");
  assert.deepEqual(p.fetched, []);
  // An own address replaced by another one before its bytes came: the later one stays.
  a.src = "sonidos/gong.wav";
  a.src = "http://127.0.0.1:5500/y.wav";
  await settle(10);
  assert.equal(p.nativeSrc(a), "http://127.0.0.1:5500/y.wav");
  p.close();
});

test("play waits for the bytes; a pause meanwhile stops that play", async () => {
  const p = page();
  const a = p.window.document.createElement("audio");
  a.src = "sonidos/gong.wav";
  const first = a.play();
  assert.equal(p.played.length, 0, "no native play before the copy");
  await first;
  assert.deepEqual(p.played, [a]);
  assert.equal(p.nativeSrc(a), DATA);

  const b = p.window.document.createElement("audio");
  b.src = "sonidos/gong.wav";
  const waiting = b.play();
  b.pause();
  await assert.rejects(waiting, (e) => e.name === "AbortError");
  assert.deepEqual(p.played, [a], "the paused element did not start");
  await b.play();
  assert.deepEqual(p.played, [a, b]);
  p.close();
});

test("a sound that cannot be read keeps its own address, and is asked for again next time", async () => {
  const p = page({ "kavel://localhost/sonidos/falta.wav": 404 });
  const a = p.window.document.createElement("audio");
  a.src = "sonidos/falta.wav";
  await a.play();
  assert.equal(p.nativeSrc(a), "kavel://localhost/sonidos/falta.wav", "the element reports the failure itself");
  a.src = "sonidos/falta.wav";
  await settle(10);
  assert.equal(p.fetched.length, 2);
  p.close();
});
