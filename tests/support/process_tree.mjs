// The processes a test run started, as /proc has them: for ending them all, those that left
// the process group or the session of the one that started them included.
import fs from 'node:fs';

// The process and all its descendants now, the process first.
export function processTree(pid) {
  const children = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    let parent;
    try { parent = Number(fs.readFileSync(`/proc/${d}/stat`, 'utf8').replace(/^.*\) /, '').split(' ')[1]); } catch { continue; }
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(d));
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) tree.push(...(children.get(tree[i]) || []));
  return tree;
}

// Kills the process and all its descendants, the youngest first.
export function killTree(pid) {
  for (const p of processTree(pid).reverse()) {
    try { process.kill(p, 'SIGKILL'); } catch { /* gone */ }
  }
}
