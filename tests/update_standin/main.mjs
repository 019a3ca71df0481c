// The stand-in for the C++ tests: the scenarios below, then one JSON line on stdout with the
// address, CA and key. Ends when stdin closes (or after ten minutes).
import fs from 'node:fs';
import path from 'node:path';
import { lyingZip, startStandin, zipFolder } from './standin.mjs';

const s = await startStandin();
const tree = path.join(s.dir, 'tree');
fs.mkdirSync(path.join(tree, 'resources'), { recursive: true });
fs.writeFileSync(path.join(tree, 'kavel-dorun'), 'programa 2.5.0\n', { mode: 0o755 });
fs.writeFileSync(path.join(tree, 'resources', 'TERMINOS.txt'), 'términos\n');
const zip = zipFolder(tree, path.join(s.dir, 'kavel-dorun-2.5.0.zip'));

const release = (pkg, extra = {}) => ({
  version: '2.5.0', notes: 'Novedades de 2.5.0', publishedUtc: '2026-12-15T10:00:00Z',
  packages: { 'linux-x86_64': pkg }, ...extra,
});
const packages = {
  good: s.addPackage('good.zip', zip, { version: '2.5.0' }),
  chunked: s.addPackage('chunked.zip', zip, { version: '2.5.0', mode: 'chunked' }),
  truncated: s.addPackage('truncated.zip', zip, { version: '2.5.0', mode: 'truncated' }),
  slow: s.addPackage('slow.zip', zip, { version: '2.5.0', mode: 'slow' }),
  trickle: s.addPackage('trickle.zip', zip, { version: '2.5.0', mode: 'trickle' }),
  lying: s.addPackage('lying.zip', lyingZip(s.dir, path.join(s.dir, 'lying.zip')), { version: '2.5.0' }),
  badSignature: s.addPackage('changed.zip', zip, { version: '2.5.0', sign: 'changed' }),
  wrongKey: s.addPackage('other-key.zip', zip, { version: '2.5.0', sign: 'other' }),
  redirectHttp: { ...s.addPackage('plain.zip', zip, { version: '2.5.0' }), url: s.url('/redirect-http?to=/packages/plain.zip') },
  // The same server by a name its certificate (for 127.0.0.1 only) does not carry.
  otherName: { ...s.addPackage('other-name.zip', zip, { version: '2.5.0' }), url: s.url('/packages/other-name.zip').replace('127.0.0.1', 'localhost') },
};
for (const [name, pkg] of Object.entries(packages)) s.setManifest(`package-${name}`, release(pkg));
s.setManifest('newer', release(packages.good));
s.setManifest('newer-without-notes', release(packages.good, { notes: undefined }));
s.setManifest('equal', release(packages.good, { version: '2.4.9' }));
s.setManifest('lower', release(packages.good, { version: '2.4.0' }));
s.setManifest('invalid', '{"version": 2.5}');
s.setManifest('server-error', 'fallo', { status: 500 });
s.setManifest('slow', release(packages.good), { delayMs: 5000 });
s.setManifest('redirect', release(packages.good));
s.setManifest('redirect-http', release(packages.good));

process.stdout.write(JSON.stringify({ port: s.port, caFile: s.caFile, publicKey: s.publicKey,
  redirectHttp: s.url('/redirect-http?to=/updates/public/newer.json') }) + '\n');

const end = async () => { await s.close(); process.exit(0); };
process.stdin.on('end', end);
process.stdin.on('close', end);
process.stdin.resume();
setTimeout(end, 600000).unref();
