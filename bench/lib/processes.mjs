// The program's processes as the benchmarks read them from /proc.
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';

export const CLK_TCK = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;

// The process and all its descendants (the program, its web and network processes).
export function processTree(pid) {
  const out = [pid];
  for (let i = 0; i < out.length; i++) {
    try {
      out.push(...execFileSync('pgrep', ['-P', String(out[i])]).toString().trim().split('\n').filter(Boolean).map(Number));
    } catch { /* no children */ }
  }
  return out;
}

// User and system time in clock ticks; 0 for a process that is gone.
export function cpuTicks(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(f[11]) + Number(f[12]);
  } catch { return 0; }
}

function rollup(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kb = (k) => Number((new RegExp(`^${k}:\\s+(\\d+)`, 'm').exec(text) || [])[1] || 0);
    return { rss: kb('Rss'), pss: kb('Pss') };
  } catch { return { rss: 0, pss: 0 }; }
}

// Rss and Pss in MiB of the process and of its whole tree.
export function treeMemory(pid) {
  const pids = processTree(pid);
  const all = pids.map(rollup);
  const mib = (kb) => Math.round(kb / 102.4) / 10;
  return {
    processes: pids.length,
    program: { rss: mib(all[0].rss), pss: mib(all[0].pss) },
    all: { rss: mib(all.reduce((a, r) => a + r.rss, 0)), pss: mib(all.reduce((a, r) => a + r.pss, 0)) },
  };
}

// The load average over 1, 5 and 15 minutes.
export const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
