// Imports every roster file of a folder through the registry dialog's file input, in this
// process's time zone (TZ set by the caller), and prints {file: [[name, birth date]]} as JSON.
import fs from "node:fs";
import path from "node:path";
import { click } from "./lib/page_loader.mjs";
import { loadFilesPage, pageFile } from "./torneo_files_fixture.mjs";

const dir = process.argv[2];
const out = { offsetMinutes: new Date(2012, 0, 1).getTimezoneOffset(), files: {} };
for (const name of fs.readdirSync(dir).sort()) {
  const page = await loadFilesPage({});
  await page.tick(10);
  const w = page.window;
  w.abrirModalMaestros();
  await page.tick(10);
  const input = page.$("#maestros-archivo");
  Object.defineProperty(input, "files", { value: [pageFile(page, name, fs.readFileSync(path.join(dir, name)))], configurable: true });
  input.dispatchEvent(new w.Event("change"));
  for (let i = 0; i < 2; i++) {
    await page.tick(20);
    for (const b of page.$$(".kd-overlay button")) if (/IMPORTAR|ACEPTAR/.test(b.textContent)) click(page, b);
  }
  await page.tick(20);
  out.files[name] = { athletes: w.DB_ATLETAS.map((a) => [a.nombre, a.fechaNacimiento]), errors: page.errors.map(String) };
  page.close();
}
process.stdout.write(JSON.stringify(out));
