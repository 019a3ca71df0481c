// node files_ran_tests.mjs EVENTS FILE...: fails, naming them, when a FILE ran no test in the
// lines test_events_reporter.mjs wrote to EVENTS, or a nested run in one skipped its files.
// The runner reports a file that defined no test (or failed before defining one) as one entry
// named by the file's path; a test carries the file it was defined in, so a file whose own
// tests were all skipped or left to do ran none either.
import fs from 'node:fs';
import path from 'node:path';

const [eventsFile, ...files] = process.argv.slice(2);
const listed = new Set(files.map((f) => path.resolve(f)));
const noTest = new Set();
const tests = new Map();  // file → [ran, skipped]
const warnings = [];
for (const text of fs.readFileSync(eventsFile, 'utf8').split('\n')) {
  if (!text.trim()) continue;
  const line = JSON.parse(text);
  const file = line.file && path.resolve(line.file);
  if (line.event === 'warning') { warnings.push(`${file}: ${line.message}`); continue; }
  if (line.nesting === 0 && line.name && path.isAbsolute(line.name) && path.resolve(line.name) === file) { noTest.add(file); continue; }
  const counts = tests.get(file) ?? [0, 0];
  counts[line.status === 'pass' || line.status === 'fail' ? 0 : 1]++;
  tests.set(file, counts);
}
const empty = [...listed].filter((f) => noTest.has(f) || (tests.get(f)?.[0] === 0));
for (const f of empty) console.error(`SIN PRUEBAS: ${path.relative(process.cwd(), f)} no corrió ninguna prueba`);
for (const w of warnings) console.error(`EJECUCIÓN ANIDADA OMITIDA: ${w}`);
if (empty.length || warnings.length) process.exit(1);
