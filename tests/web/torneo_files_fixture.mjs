// The tournament page with the real SheetJS of node_modules, and workbook helpers.
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { WEB_ROOT } from "./lib/page_loader.mjs";
import { loadTorneo } from "./torneo_fixture.mjs";

const require = createRequire(import.meta.url);
export const XLSX_PATH = path.join(WEB_ROOT, "../node_modules/xlsx/dist/xlsx.full.min.js");
export const XLSX = require("xlsx");
const xlsxSource = fs.readFileSync(XLSX_PATH, "utf8");

// The page as the bundle serves it: SheetJS is staged from node_modules into vendor/.
export async function loadFilesPage(options = {}) {
  const page = await loadTorneo({
    exclude: ["vendor/xlsx.full.min.js"],
    ...options,
    beforeScripts(window) {
      window.eval(xlsxSource);
      if (options.beforeScripts) options.beforeScripts(window);
    },
  });
  return page;
}

// A workbook of {sheet name: rows (objects)} as .xlsx bytes.
export function workbook(sheets) {
  const wb = XLSX.utils.book_new();
  for (const [name, rows] of Object.entries(sheets)) XLSX.utils.book_append_sheet(wb, XLSX.utils.json_to_sheet(rows), name);
  return XLSX.write(wb, { type: "buffer", bookType: "xlsx" });
}

// A File of the page's realm.
export function pageFile(page, name, bytes, type = "") {
  return new page.window.File([bytes], name, { type });
}

// Records the page's browser downloads: [{name, blob}]; text(i) reads one back.
export function stubDownloads(page) {
  const w = page.window;
  const made = new Map();
  const list = [];
  let n = 0;
  w.URL.createObjectURL = (blob) => { const u = `blob:test/${++n}`; made.set(u, blob); return u; };
  w.URL.revokeObjectURL = () => {};
  w.HTMLAnchorElement.prototype.click = function () { list.push({ name: this.download, blob: made.get(this.href) }); };
  list.text = (i) => new Promise((resolve, reject) => {
    const r = new w.FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error);
    r.readAsText(list[i].blob);
  });
  return list;
}
