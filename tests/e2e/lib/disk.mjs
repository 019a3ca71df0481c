// A small tmpfs over a folder (root only) and a disk filled to the last byte.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// null once mounted; else why not (the tests that need it skip).
export function tryMount(dir, size) {
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${size}`, 'tmpfs', dir], { stdio: 'pipe' });
    return null;
  } catch (e) {
    return String(e.stderr || e.message).trim();
  }
}

export function unmount(dir) {
  try { execFileSync('umount', ['-l', dir], { stdio: 'pipe' }); } catch { /* already gone */ }
}

// Writes until the disk is full; answers the filler's path.
export function fillDisk(dir) {
  const filler = path.join(dir, 'relleno.bin');
  const fd = fs.openSync(filler, 'w');
  const chunk = Buffer.alloc(64 * 1024, 7);
  try {
    for (;;) fs.writeSync(fd, chunk);
  } catch (e) {
    if (e.code !== 'ENOSPC') throw e;
  } finally {
    fs.closeSync(fd);
  }
  return filler;
}
