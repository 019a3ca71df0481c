// node bounded_run.mjs LIMIT_MS NAME COMMAND...: runs COMMAND and ends with its status; when it
// has not ended after LIMIT_MS stretched by deadlineFactor() (tests/support/deadline.mjs), it
// and every process it started (those in a session of their own too) are killed, NAME is told
// on stderr as not ended in time, and the status is 124. A signal to this process ends them too.
import { spawn } from 'node:child_process';
import os from 'node:os';
import { scaled } from './deadline.mjs';
import { killTree } from './process_tree.mjs';

const [limitText, name, command, ...args] = process.argv.slice(2);
const limitMs = scaled(Number(limitText));
if (!(limitMs > 0) || !name || !command) {
  console.error('uso: node bounded_run.mjs LIMITE_MS NOMBRE ORDEN [ARGUMENTO...]');
  process.exit(2);
}

const child = spawn(command, args, { stdio: 'inherit' });
let timedOut = false;
const timer = setTimeout(() => {
  timedOut = true;
  console.error(`SIN TERMINAR: ${name} no terminó en ${Math.round(limitMs / 1000)} s; se terminó con todo lo que inició`);
  killTree(child.pid);
}, limitMs);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => { killTree(child.pid); process.exit(128 + os.constants.signals[signal]); });
}
child.on('error', (e) => { clearTimeout(timer); console.error(`${name}: ${e.message}`); process.exit(127); });
child.on('exit', (code, signal) => {
  clearTimeout(timer);
  process.exit(timedOut ? 124 : code ?? 128 + (os.constants.signals[signal] ?? 0));
});
