// The bare WebKitGTK window (build/bench/startup/kavel_bare_webkit_window) as the yardstick of
// the start-up, memory and clock-CPU rows. Run under Xvfb (xvfb-run -a node ...): time to the
// window shown, Rss and Pss of its process tree 5 s after, then with a clock text changed ten
// times a second the CPU of the tree over 30 s (KAVEL_CPU_SECONDS).
import { loadAverage as load } from '../lib/processes.mjs';
import { runBareWindow } from '../lib/bare_window.mjs';

const SECONDS = Number(process.env.KAVEL_CPU_SECONDS || 30);

const line = await runBareWindow([], SECONDS);
console.log(`bare window, one line of HTML (load ${load()}): shown in ${line.startMs} ms; MiB ${JSON.stringify(line.memory)}`);
const clock = await runBareWindow(['--clock'], SECONDS);
console.log(`bare window, clock text changed ten times a second (load ${load()}): CPU of its processes over ${SECONDS} s ${clock.cpu} % of one core`);
