// A node:test reporter that writes one JSON line per finished test (its file, name, nesting,
// and whether it passed, failed, or was skipped or left to do, with the failure's text) and one
// per warning that a nested run skipped its files. Read by files_ran_tests.mjs (every file ran
// a test) and by the end-to-end files that run themselves again in a namespace of their own.
import { fileURLToPath } from 'node:url';

const SKIPPED_FILES = /skipping running files/;

const pathOf = (file) => (typeof file === 'string' && file.startsWith('file:') ? fileURLToPath(file) : file ?? null);

function failureText(error) {
  const cause = error?.cause ?? error;
  if (cause == null) return 'falló';
  return String(cause.stack || cause.message || cause);
}

export default async function* testEvents(source) {
  for await (const { type, data } of source) {
    if (type === 'test:pass' || type === 'test:fail') {
      const status = data.skip !== undefined ? 'skip' : data.todo !== undefined ? 'todo' : type === 'test:pass' ? 'pass' : 'fail';
      const line = { event: 'test', file: pathOf(data.file), name: data.name, nesting: data.nesting, status };
      if (status === 'skip' || status === 'todo') line.reason = typeof (data.skip ?? data.todo) === 'string' ? (data.skip ?? data.todo) : '';
      if (type === 'test:fail') line.error = failureText(data.details?.error);
      yield JSON.stringify(line) + '\n';
    } else if ((type === 'test:stderr' || type === 'test:stdout') && SKIPPED_FILES.test(data.message ?? '')) {
      yield JSON.stringify({ event: 'warning', file: pathOf(data.file), message: String(data.message).trim() }) + '\n';
    }
  }
}
