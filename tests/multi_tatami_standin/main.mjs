// The multi-tatami stand-in for other processes: prints one JSON line {url, caFile, creationKey}
// and ends when stdin closes. Options: --http (plain HTTP), --creation-key=KEY.
// The test hooks are under POST {url}/__test/* (control-command, inject, clear-faults, reset,
// state, advance).
import { startMultiTatamiService } from './standin.mjs';

const arg = (name) => process.argv.slice(2).find((a) => a.startsWith(`${name}=`))?.slice(name.length + 1);
const s = await startMultiTatamiService({ https: !process.argv.includes('--http'), creationKey: arg('--creation-key') });
process.stdout.write(JSON.stringify({ url: s.url, caFile: s.caFile, creationKey: s.creationKey }) + '\n');

const end = async () => { await s.close(); process.exit(0); };
process.stdin.on('end', end);
process.stdin.on('close', end);
process.stdin.resume();
