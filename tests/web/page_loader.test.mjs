// The loader's own guarantees that page tests rely on.
import test from "node:test";
import assert from "node:assert/strict";
import { loadPage, FakeShell, BroadcastHub, plain } from "./lib/page_loader.mjs";

const PAGE = `<!doctype html><html><head><script>
  window.seen = [];
  window.__KAVEL_SHELL__.core.invoke("echo", { a: 1 }).then((v) => seen.push(v));
  window.__KAVEL_SHELL__.core.invoke("nope").catch((e) => seen.push(String(e)));
  setTimeout(() => { seen.push("timer"); location.replace("legal.html"); }, 100);
</script></head><body><script src="js/missing.js"></script><script defer src="js/missing-defer.js"></script></body></html>`;

test("loader: shell fake, fake clock, navigation capture, missing scripts", async () => {
  const shell = new FakeShell({ commands: { echo: (args) => ({ got: args.a }) } });
  const page = await loadPage("probe.html", { shell, clock: true, html: PAGE });
  assert.deepEqual(plain(page.window.seen), [{ got: 1 }, "Command nope not found"]);
  assert.equal(page.navigations.length, 0);
  await page.tick(99);
  assert.equal(page.window.seen.length, 2);
  await page.tick(1);
  assert.deepEqual(page.navigations, [{ url: "http://localhost/legal.html", replace: true, reload: false }]);
  page.window.location.hash = "#x";
  assert.equal(page.navigations.length, 1, "a fragment change is not a navigation");
  assert.deepEqual(page.missing, ["js/missing.js", "js/missing-defer.js"]);
  assert.deepEqual(shell.callsOf("echo").map((c) => c.args), [{ a: 1 }]);
});

test("loader: broadcast channels of two pages on one hub", async () => {
  const hub = new BroadcastHub();
  const html = `<!doctype html><html><body><script>
    window.got = []; const ch = new BroadcastChannel("kavel_transmision");
    ch.onmessage = (e) => got.push(e.data); window.ch = ch;</script></body></html>`;
  const a = await loadPage("a.html", { html, broadcastHub: hub });
  const b = await loadPage("b.html", { html, broadcastHub: hub });
  a.window.ch.postMessage({ comandoAccion: "PING" });
  await a.settle();
  assert.deepEqual(plain(b.window.got), [{ comandoAccion: "PING" }]);
  assert.deepEqual(plain(a.window.got), [], "a channel never hears itself");
});
