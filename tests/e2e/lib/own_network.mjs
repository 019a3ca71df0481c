// Runs a test file in a network namespace of its own, its test addresses on loopback.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { scaled } from '../../support/deadline.mjs';

// Outside a namespace of its own (one with loopback as its only link) the file runs itself
// again inside one; inside, `addresses` are put on loopback and `define` defines its tests.
export function inOwnNetwork(fileUrl, addresses, define, timeoutMs = 600000) {
  const own = execFileSync('ip', ['-o', 'link', 'show'], { encoding: 'utf8' }).trim().split('\n').every((l) => /^\d+: lo:/.test(l));
  if (!own) {
    test('en un espacio de red propio', { timeout: scaled(timeoutMs) }, () => {
      const file = fileURLToPath(fileUrl);
      const r = spawnSync('unshare', ['-n', 'sh', '-c', 'ip link set lo up && exec node --test --test-concurrency=1 "$0"', file], { stdio: 'inherit' });
      assert.equal(r.status, 0);
    });
    return;
  }
  execFileSync('ip', ['link', 'set', 'lo', 'up']);
  for (const a of addresses) execFileSync('ip', ['addr', 'replace', `${a}/32`, 'dev', 'lo']);
  define();
}
