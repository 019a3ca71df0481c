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

// An .ods as LibreOffice Calc writes it, of one sheet of rows. A cell is a text, a number,
// {date: "2012-01-01" (or with "T23:30:00"), shown} (office:date-value as written) or
// {error: "#N/A", formula} (a formula whose result is an error, its text in the cell).
export function libreOfficeOds(sheetName, rows) {
  const esc = (v) => String(v).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/"/g, "&quot;");
  const cell = (v) => {
    if (typeof v === "number") return `<table:table-cell office:value-type="float" office:value="${v}" calcext:value-type="float"><text:p>${v}</text:p></table:table-cell>`;
    if (v && v.date) return `<table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="${v.date}" calcext:value-type="date"><text:p>${esc(v.shown || v.date)}</text:p></table:table-cell>`;
    if (v && v.error) return `<table:table-cell table:formula="${esc(v.formula || "of:=NA()")}" office:value-type="string" office:string-value="" calcext:value-type="error"><text:p>${esc(v.error)}</text:p></table:table-cell>`;
    // a line break inside a cell is a second paragraph
    return `<table:table-cell office:value-type="string" calcext:value-type="string">${String(v).split("\n").map((p) => `<text:p>${esc(p)}</text:p>`).join("")}</table:table-cell>`;
  };
  const content = `<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0" office:version="1.3"><office:automatic-styles><number:date-style style:name="N37"><number:day number:style="long"/><number:text>/</number:text><number:month number:style="long"/><number:text>/</number:text><number:year number:style="long"/></number:date-style><style:style style:name="ce1" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N37"/></office:automatic-styles><office:body><office:spreadsheet><table:table table:name="${esc(sheetName)}">${rows.map((r) => `<table:table-row>${r.map(cell).join("")}</table:table-row>`).join("")}</table:table></office:spreadsheet></office:body></office:document-content>`;
  const manifest = `<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3"><manifest:file-entry manifest:full-path="/" manifest:version="1.3" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>`;
  const zip = XLSX.CFB.utils.cfb_new();
  XLSX.CFB.utils.cfb_add(zip, "mimetype", Buffer.from("application/vnd.oasis.opendocument.spreadsheet"));
  XLSX.CFB.utils.cfb_add(zip, "META-INF/manifest.xml", Buffer.from(manifest));
  XLSX.CFB.utils.cfb_add(zip, "content.xml", Buffer.from(content));
  return XLSX.CFB.write(zip, { fileType: "zip", type: "buffer" });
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
