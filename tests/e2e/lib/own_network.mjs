// Runs a test file in a network namespace of its own, its test addresses on loopback.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import readline from 'node:readline';
import { scaled } from '../../support/deadline.mjs';

const EVENTS_REPORTER = fileURLToPath(new URL('../../support/test_events_reporter.mjs', import.meta.url));

// Outside a namespace of its own (one with loopback as its only link) the file runs itself
// again inside one and its tests there are this file's tests; inside, `addresses` are put on
// loopback and `define` defines its tests.
export function inOwnNetwork(fileUrl, addresses, define, timeoutMs = 600000) {
  const own = execFileSync('ip', ['-o', 'link', 'show'], { encoding: 'utf8' }).trim().split('\n').every((l) => /^\d+: lo:/.test(l));
  if (!own) {
    test('en un espacio de red propio', { timeout: scaled(timeoutMs) }, (t) => runInside(t, fileURLToPath(fileUrl)));
    return;
  }
  execFileSync('ip', ['link', 'set', 'lo', 'up']);
  for (const a of addresses) execFileSync('ip', ['addr', 'replace', `${a}/32`, 'dev', 'lo']);
  define();
}

// The environment of a run of its own: without the outer runner's context, which would make
// the inner runner skip its files.
function ownRunEnv() {
  return Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('NODE_TEST')));
}

// Runs `file` under `node --test` in a new network namespace: its report goes to this process's
// stderr as it runs, its record of finished tests comes on its stdout, and each of its tests
// becomes a subtest of `t` as it ends, with its result.
async function runInside(t, file) {
  const child = spawn('unshare', ['-n', 'sh', '-c', 'ip link set lo up && exec "$0" --test --test-concurrency=1 ' +
    '--test-reporter=tap --test-reporter-destination=stderr ' +
    `--test-reporter="$1" --test-reporter-destination=stdout "$2"`, process.execPath, EVENTS_REPORTER, file],
  { stdio: ['ignore', 'pipe', 'inherit'], env: ownRunEnv(), detached: true });
  const stop = () => { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ } };
  t.signal.addEventListener('abort', stop);
  const exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));

  // Finished tests come children first: the lines at nesting n + 1 since the last one at n are its subtests.
  const pending = [];
  let ran = 0;
  for await (const text of readline.createInterface({ input: child.stdout })) {
    if (!text.trim()) continue;
    const line = JSON.parse(text);
    if (line.event !== 'test') continue;
    if (line.status === 'pass' || line.status === 'fail') ran++;
    const node = { ...line, children: [] };
    while (pending.length && pending.at(-1).nesting > line.nesting) node.children.unshift(pending.pop());
    if (line.nesting > 0) pending.push(node);
    else await mirror(t, node);
  }
  const { code, signal } = await exited;
  t.signal.removeEventListener('abort', stop);
  assert.ok(ran > 0, `${file} no corrió ninguna prueba en su espacio de red`);
  assert.equal(signal, null, `la ejecución en el espacio de red terminó por ${signal}`);
  assert.equal(code, 0, `la ejecución en el espacio de red terminó con ${code}`);
}

// One finished test of the inner run as a subtest of `t`, with its own subtests and result.
function mirror(t, node) {
  if (node.status === 'skip') return t.test(node.name, { skip: node.reason || true });
  if (node.status === 'todo') return t.test(node.name, { todo: node.reason || true });
  return t.test(node.name, async (st) => {
    for (const child of node.children) await mirror(st, child);
    if (node.status === 'fail' && !node.children.some((c) => c.status === 'fail')) {
      const failure = new Error(node.error.split('\n')[0]);
      failure.stack = node.error;  // the inner run's own text and stack
      throw failure;
    }
  });
}
