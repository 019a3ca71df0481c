// Birth dates of one roster as date cells of a LibreOffice .ods, a SheetJS .ods, an .xlsx and
// as CSV text, imported with the PC's clock west of UTC, at UTC and east of it: every stored
// date is the one written in the cell.
import test from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { scaled } from "../support/deadline.mjs";
import { XLSX, libreOfficeOds } from "./torneo_files_fixture.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROSTER = [
  ["Ana Peña", "2012-01-01"],
  ["Eva Núñez", "2011-12-31"],
  ["Lía Sosa", "2000-01-01"],
  ["Mía Gil", "1999-12-31"],
  ["Sol Ruiz", "2007-12-30"],
  ["Isa Paz", "2010-06-15"],
];
// A date cell with a time of day in it: the date is the day written.
const WITH_TIME = ["Ema Luz", "2013-12-31T23:30:00", "2013-12-31"];
const HEAD = ["Competidor", "Club", "Cinturón", "Peso", "Fecha de nacimiento"];
const fields = (name) => [name, "Dragón Rojo", "Negro (Danes)", "SENIOR F -46 Kg"];
const serial = (iso) => (Date.parse(iso + "Z") - Date.UTC(1899, 11, 30)) / 86400000;
const dmy = (iso) => iso.slice(8, 10) + "/" + iso.slice(5, 7) + "/" + iso.slice(0, 4);

function book(cell, bookType) {
  const ws = XLSX.utils.aoa_to_sheet([HEAD, ...ROSTER.map(([n]) => fields(n)), fields(WITH_TIME[0])]);
  [...ROSTER.map((r) => r[1]), WITH_TIME[1]].forEach((d, i) => { ws[XLSX.utils.encode_cell({ r: i + 1, c: 4 })] = cell(d); });
  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, ws, "Competidores");
  return XLSX.write(wb, { type: "buffer", bookType });
}
function csv() {
  const rows = [HEAD, ...ROSTER.map(([n, d]) => [...fields(n), dmy(d)]), [...fields(WITH_TIME[0]), dmy(WITH_TIME[2])]];
  return Buffer.from(rows.map((r) => r.join(";")).join("\r\n") + "\r\n", "utf8");
}

const FILES = {
  "libreoffice.ods": libreOfficeOds("Competidores", [HEAD, ...ROSTER.map(([n, d]) => [...fields(n), { date: d, shown: dmy(d) }]),
    [...fields(WITH_TIME[0]), { date: WITH_TIME[1], shown: dmy(WITH_TIME[2]) + " 23:30" }]]),
  // SheetJS writes a date cell's instant: office:date-value="2012-01-01T00:00:00.000Z".
  "sheetjs.ods": book((d) => ({ t: "d", v: new Date(Date.parse(d.length > 10 ? d + "Z" : d + "T00:00:00Z")) }), "ods"),
  // as Excel and LibreOffice write it: the day number with a date format
  "roster.xlsx": book((d) => ({ t: "n", v: serial(d.length > 10 ? d : d + "T00:00:00"), z: "dd/mm/yyyy" }), "xlsx"),
  "roster.csv": csv(),
};
const ZONES = [["America/Argentina/Buenos_Aires", 180], ["UTC", 0], ["Asia/Tokyo", -540]];

test("date cells of an .ods, an .xlsx and a CSV are stored as written west of UTC, at UTC and east of it", { timeout: scaled(180000) }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kavel-zones-"));
  try {
    for (const [name, bytes] of Object.entries(FILES)) fs.writeFileSync(path.join(dir, name), bytes);
    const want = [...ROSTER, [WITH_TIME[0], WITH_TIME[2]]].map(([n, d]) => [n.toUpperCase(), d]);
    for (const [zone, offset] of ZONES) {
      const stdout = await new Promise((resolve, reject) => {
        execFile(process.execPath, [path.join(HERE, "torneo_files_zone_import.mjs"), dir], { env: { ...process.env, TZ: zone }, timeout: scaled(150000), maxBuffer: 1 << 20 },
          (err, out, errText) => (err ? reject(new Error(`${zone}: ${err.message}\n${errText}`)) : resolve(out)));
      });
      const got = JSON.parse(stdout);
      assert.equal(got.offsetMinutes, offset, `${zone} is the zone of the import`);
      assert.deepEqual(Object.keys(got.files), Object.keys(FILES).sort());
      for (const [name, res] of Object.entries(got.files)) {
        assert.deepEqual(res.athletes, want, `${name} in ${zone}`);
        assert.deepEqual(res.errors, [], `${name} in ${zone}`);
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
