// The tournament files in a real browser: headless Chromium draws the bracket
// sheets (saved as pictures for a look) and imports an .xlsx through the page.
import test from "node:test";
import { scaled } from "../support/deadline.mjs";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { WEB_ROOT } from "./lib/page_loader.mjs";
import { roll, athlete, KEY } from "./torneo_fixture.mjs";
import { XLSX_PATH, workbook, libreOfficeOds } from "./torneo_files_fixture.mjs";

const CHROMIUM = process.env.KAVEL_CHROMIUM || "/usr/bin/chromium";
const SHOTS = process.env.KAVEL_SHEET_SHOTS || path.join(os.tmpdir(), "kavel-sheets");
let chromium = null;
try { ({ chromium } = await import("playwright-core")); } catch { chromium = null; }
const skip = !chromium || !fs.existsSync(CHROMIUM) ? "headless Chromium is not available" : false;

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".json": "application/json", ".svg": "image/svg+xml", ".png": "image/png" };
// The pages as the bundle holds them, on 127.0.0.1 only.
function serve() {
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/^\/+/, "");
    const file = rel === "vendor/xlsx.full.min.js" ? XLSX_PATH : path.join(WEB_ROOT, path.normalize(rel));
    if (!file.startsWith(WEB_ROOT) && file !== XLSX_PATH) { res.writeHead(404); res.end(); return; }
    fs.readFile(file, (err, data) => {
      if (err) { res.writeHead(404); res.end("KAVEL DORUN"); return; }
      res.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream" });
      res.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

test("bracket sheets of 3, 8 and 32 athletes and an .xlsx import in Chromium", { skip, timeout: scaled(120000) }, async () => {
  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ["--no-sandbox"] });
  fs.mkdirSync(SHOTS, { recursive: true });
  try {
    const context = await browser.newContext({ viewport: { width: 1700, height: 1100 } });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(base + "torneo.html");
    const cases = [
      { n: 5, progress: { r1_m2: "atleta_4", r2_m1: "atleta_1", r2_m2: "atleta_3", match_final: "atleta_3" }, champion: "ATLETA 3" },
      { n: 8, progress: { r1_m1: "atleta_1", r1_m2: "atleta_4", r2_m1: "atleta_4" }, champion: "CAMPEON" },
      { n: 32, progress: { r1_m1: "atleta_1", r1_m2: "atleta_16" }, champion: "CAMPEON", longNames: true },
    ];
    // names of 27+ characters that break between words on the narrowest cards
    const broken = ["AGUSTINA BELÉN DOMÍNGUEZ WALKER", "SOFÍA MARTINA RODRÍGUEZ IBÁÑEZ", "JUAN MANUEL GONZÁLEZ MONTENEGRO"];
    for (const c of cases) {
      const athletes = roll(c.n).map((a, i) => c.longNames && i % 3 === 0
        ? { ...a, nombre: `MARIA DE LOS ANGELES FERNANDEZ GUTIERREZ ${i + 1}`, club: "ACADEMIA DE TAEKWONDO DEL GRAN BUENOS AIRES" }
        : c.longNames && i % 3 === 2 ? { ...a, nombre: broken[Math.floor(i / 3) % broken.length] } : a);
      athletes[1] = { ...athletes[1], nombre: `${athletes[1].nombre} <b>&</b>` };
      await page.evaluate(([list, progress, key]) => {
        localStorage.clear();
        localStorage.setItem("kavel_maestros_editables_v13_migrated", "true");
        localStorage.setItem("kavel_atletas", JSON.stringify(list));
        localStorage.setItem("kavel_progreso_llaves", JSON.stringify({ [key]: progress }));
        localStorage.setItem("kavel_dorun_export_boxes", "8");
        localStorage.setItem("kavel_config", JSON.stringify({ bracketPlacement: "seed" }));
      }, [athletes, c.progress, KEY]);
      await page.reload();
      await page.waitForFunction(() => typeof window.imprimirLlaveActual === "function" && document.getElementById("kavel-print-boxes-select"));
      const info = await page.evaluate(() => {
        document.getElementById("filtro-cinturon").value = "Negro (Danes)";
        window.kavelSelectOption(document.getElementById("filtro-peso"), "SENIOR F -46 Kg");
        document.getElementById("kavel-print-boxes-select").value = "8";
        window.imprimirLlaveActual();
        const svg = document.querySelector(".kavel-sheet-paper svg");
        // every name and club stays inside its card, also where a saved sheet's textLength is not honoured
        for (const t of svg.querySelectorAll("[textLength]")) t.removeAttribute("textLength");
        const spill = [];
        for (const card of svg.querySelectorAll(".card")) {
          const box = card.querySelector("rect").getBBox();
          for (const t of card.querySelectorAll("text")) {
            const b = t.getBBox();
            if (b.width && (b.x < box.x - 0.5 || b.x + b.width > box.x + box.width + 0.5)) spill.push(t.textContent);
          }
          // the winner's name ends before "PTOS"
          const won = card.querySelector(".ganador");
          const pts = [...card.querySelectorAll("text")].find((t) => t.textContent === "PTOS");
          if (won && won.getBBox().x + won.getBBox().width > pts.getBBox().x - 2) spill.push(won.textContent);
        }
        return { cards: svg.querySelectorAll(".card").length, champion: svg.querySelector(".campeon").textContent, spill,
          height: svg.viewBox.baseVal.height, names: [...svg.querySelectorAll(".nombre")].map((t) => t.textContent),
          rows: [...svg.querySelectorAll(".fila-rojo, .fila-azul")].map((r) => [...r.querySelectorAll(".nombre")].map((t) => t.textContent).join(" ")) };
      });
      assert.equal(info.cards, Math.max(8, c.n) - 1, `cards of ${c.n}`);
      assert.equal(info.champion, c.champion);
      assert.deepEqual(info.spill, [], `nothing spills out of a card (${c.n})`);
      assert.ok(info.names.includes("ATLETA 2 <b>&</b>"), "names are drawn as text");
      if (c.longNames) for (const n of broken) assert.ok(info.rows.includes(n), `${n} drawn whole on the 32-place sheet: ${JSON.stringify(info.rows.filter((r) => r.startsWith(n.slice(0, 4))))}`);
      // the sheet alone, at its own size, for a look
      const svg = await page.evaluate(() => window.KavelBracketSheet.current().svg);
      const shot = await context.newPage();
      await shot.setViewportSize({ width: 1600, height: Math.min(2400, info.height) });
      await shot.setContent(`<html><body style="margin:0">${svg}</body></html>`);
      await shot.screenshot({ path: path.join(SHOTS, `llave-${c.n}.png`), fullPage: true });
      await shot.close();
      await page.keyboard.press("Escape");
    }

    // An .xlsx made by SheetJS, chosen in the registry dialog's file input.
    await page.evaluate(() => { localStorage.clear(); localStorage.setItem("kavel_maestros_editables_v13_migrated", "true"); });
    await page.reload();
    await page.waitForFunction(() => typeof window.abrirModalMaestros === "function");
    await page.click('[data-v15-tab="bracket"]'); // the masters button sits in the bracket card's action group
    await page.click("#kavel-llave-grupo #btn-padron-maestros");
    const bytes = workbook({
      Maestros: [{ "N°": 3, "Maestro / Profesor": "Ana Ruiz", "Escuela / Club": "Sur" }],
      Precompetitivos: [{ "N° Maestro": 3, Precompetitivo: "Lito", Edad: 6 }],
      Competidores: [{ "N° Maestro": 3, Competidor: "Gael Sosa", Club: "Sur", Cinturón: "Negro (Danes)", Peso: "SENIOR M -54 Kg" }],
    });
    await page.setInputFiles("#maestros-archivo", { name: "padron.xlsx", mimeType: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", buffer: bytes });
    await page.getByRole("button", { name: "IMPORTAR", exact: true }).click();
    await page.waitForFunction(() => [...document.querySelectorAll(".kd-overlay")].some((n) => n.textContent.includes("Importación terminada.")));
    const got = await page.evaluate(() => ({ maestros: window.KavelMaestrosStore.getMaestros().map((m) => [m.numero, m.nombre]),
      pres: window.DB_PRECOMPETITIVOS.length, atletas: window.DB_ATLETAS.map((a) => [a.nombre, !!a.maestroId]) }));
    assert.deepEqual(got, { maestros: [[3, "Ana Ruiz"]], pres: 1, atletas: [["GAEL SOSA", true]] });
    await page.screenshot({ path: path.join(SHOTS, "padron-importado.png") });
    assert.deepEqual(errors, []);

    // A LibreOffice .ods with date cells, imported with the browser's clock in Buenos Aires.
    const west = await browser.newContext({ timezoneId: "America/Argentina/Buenos_Aires" });
    const wpage = await west.newPage();
    wpage.on("pageerror", (e) => errors.push(String(e)));
    await wpage.goto(base + "torneo.html");
    await wpage.evaluate(() => { localStorage.clear(); localStorage.setItem("kavel_maestros_editables_v13_migrated", "true"); });
    await wpage.reload();
    await wpage.waitForFunction(() => typeof window.abrirModalMaestros === "function");
    assert.equal(await wpage.evaluate(() => new Date(2012, 0, 1).getTimezoneOffset()), 180);
    await wpage.evaluate(() => window.abrirModalMaestros());
    const dates = ["2012-01-01", "2011-12-31", "2000-01-01"];
    const ods = libreOfficeOds("Competidores", [["Competidor", "Club", "Cinturón", "Peso", "Fecha de nacimiento"],
      ...dates.map((d, i) => [`Atleta ${i + 1}`, "Sur", "Negro (Danes)", "SENIOR F -46 Kg", { date: d }])]);
    await wpage.setInputFiles("#maestros-archivo", { name: "inscripcion.ods", mimeType: "application/vnd.oasis.opendocument.spreadsheet", buffer: ods });
    await wpage.getByRole("button", { name: "IMPORTAR", exact: true }).click();
    await wpage.waitForFunction(() => [...document.querySelectorAll(".kd-overlay")].some((n) => n.textContent.includes("Importación terminada.")));
    assert.deepEqual(await wpage.evaluate(() => window.DB_ATLETAS.map((a) => a.fechaNacimiento)), dates);
    await west.close();
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    server.close();
  }
});
