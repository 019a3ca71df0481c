// The history's export and import with the real program, watched from the public window:
// a counter changed at every frame there, and a kavel_get_state sent from there every 10 ms
// (how long the window thread is held). Shared by the end-to-end test and the bench.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { makeProfile, repoRoot, startApp, waitForBootRoute, waitForPage } from './harness.mjs';
import { openPublicWindow } from './combat_flow.mjs';

const fill = path.join(repoRoot, 'build/bench/persistence/kavel_history_fill');

// Installed in the public window; window.__watch.take() gives what was seen since the last take.
const WATCH = `
  const counter = document.createElement('div');
  counter.id = 'bench-counter';
  counter.style.cssText = 'position:fixed;left:0;top:0;z-index:99999;font:40px monospace;color:#fff;background:#000';
  document.body.appendChild(counter);
  let frames = 0, last = performance.now(), gaps = [], probes = [];
  const frame = (t) => { gaps.push(t - last); last = t; counter.textContent = String(++frames); requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  (async () => {
    for (;;) {
      const t0 = performance.now();
      await window.__KAVEL_SHELL__.core.invoke('kavel_get_state', {});
      probes.push(performance.now() - t0);
      await new Promise((r) => setTimeout(r, 10));
    }
  })();
  const max = (l) => Math.round(Math.max(0, ...l));
  window.__watch = { take() {
    const g = gaps, p = probes.slice().sort((a, b) => a - b);
    gaps = []; probes = [];
    return { frames: g.length, longestFrameGapMs: max(g), gapsOver100: g.filter((x) => x > 100).length,
             getState: { n: p.length, medianMs: +(p[p.length >> 1] || 0).toFixed(1), maxMs: max(p) } };
  } };`;

// A profile whose archive holds `matches` decided matches of `events` audit events.
export function filledProfile(matches, events) {
  const profile = makeProfile();
  execFileSync(fill, [profile.appData, String(matches), String(events)]);
  return profile;
}

// Starts the program on the history page with the public window watched.
export async function openWatched(profile) {
  const app = await startApp({ profile });
  await app.driver.manage().setTimeouts({ script: 900000 });
  await waitForBootRoute(app, 30000);
  const { main, tv } = await openPublicWindow(app);
  await app.driver.switchTo().window(tv);
  await app.waitFor(async () => app.driver.executeScript('return !!(document.body && window.__KAVEL_SHELL__)'), 15000, 'la ventana pública');
  await app.driver.executeScript(WATCH);
  await app.driver.switchTo().window(main);
  await app.driver.get('kavel://localhost/historial.html');
  await waitForPage(app, 'historial.html', 60000);
  await app.waitFor(async () => app.driver.executeScript('return !!window.KavelHistorial'), 15000, 'el historial');
  return { app, main, tv };
}

// Runs `script` (async, in the history page) and answers its result with what the public
// window saw meanwhile and the time it took.
export async function watched(w, script, ...args) {
  await w.app.driver.switchTo().window(w.tv);
  await w.app.driver.executeScript('return window.__watch.take()');
  await w.app.driver.switchTo().window(w.main);
  const t0 = Date.now();
  const result = await w.app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const progress = [], node = document.getElementById('hist-progreso');
    const seen = new MutationObserver(() => { if (!node.hidden && node.textContent && progress[progress.length - 1] !== node.textContent) progress.push(node.textContent); });
    seen.observe(node, { childList: true, characterData: true, subtree: true, attributes: true });
    const end = (r) => { seen.disconnect(); done({ ...r, progress }); };
    (async () => { ${script} })().then((v) => end({ value: v }), (e) => end({ error: String(e && e.message || e) }));`, ...args);
  const ms = Date.now() - t0;
  await w.app.driver.switchTo().window(w.tv);
  const seen = await w.app.driver.executeScript('return window.__watch.take()');
  await w.app.driver.switchTo().window(w.main);
  if (result.error) throw new Error(result.error);
  return { ms, at: t0, value: result.value, seen, progress: result.progress };
}

// EXPORTAR JSON as the operator presses it; answers the written file's path.
export function exportHistory(w) {
  return watched(w, `
    const shown = [];
    const d = window.KavelDialog;
    const success = d.success;
    d.success = (m) => { shown.push(String(m)); return Promise.resolve(true); };
    try {
      const res = await window.KavelHistorial.exportAll();
      if (!res || !res.filePath) throw new Error('no se exportó: ' + shown.join(' | '));
      return res.filePath;
    } finally { d.success = success; }`);
}

// Puts the file's text in the history page (outside the watch) in pieces, as the file
// input would give it.
export async function giveFileText(w, file) {
  const text = fs.readFileSync(file, 'utf8');
  await w.app.driver.executeScript('window.__fileText = []');
  const piece = 8 << 20;
  for (let at = 0; at < text.length; at += piece) {
    await w.app.driver.executeScript('window.__fileText.push(arguments[0])', text.slice(at, at + piece));
  }
  await w.app.driver.executeScript('window.__fileText = window.__fileText.join("")');
}

// IMPORTAR JSON of the text given; answers the page's message and the rows listed after it.
export function importHistory(w) {
  return watched(w, `
    const shown = [];
    const d = window.KavelDialog;
    const success = d.success, alert = d.alert;
    d.success = d.alert = (m) => { shown.push(String(m)); return Promise.resolve(true); };
    try {
      const text = window.__fileText;
      window.__fileText = null;
      await window.KavelHistorial.importText(text);
      return { message: shown.join(' | '), listed: window.KavelHistorial.rows().length };
    } finally { d.success = success; d.alert = alert; }`);
}
