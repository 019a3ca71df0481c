// A stand-in of the update service on 127.0.0.1: HTTPS with a CA made here, minisign keys
// made here, manifests and packages served in the ways the updater must cope with.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { makeCertificates } from '../support/certificates.mjs';

const run = (cmd, args, opts = {}) => execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...opts });

// A minisign key pair without a password.
function makeKey(dir, name) {
  const pub = path.join(dir, `${name}.pub`);
  const sec = path.join(dir, `${name}.key`);
  run('minisign', ['-G', '-W', '-p', pub, '-s', sec]);
  return {
    sec,
    // The build setting's form: Base64 of the public key file's two lines.
    setting: fs.readFileSync(pub).toString('base64'),
    sign(file, trusted) {
      const sig = `${file}.${name}.minisig`;
      run('minisign', ['-S', '-s', sec, '-m', file, '-x', sig, '-t', trusted]);
      return fs.readFileSync(sig, 'utf8');
    },
  };
}

// Zips the contents of `folder` (the install tree at the archive's root).
export function zipFolder(folder, out) {
  run('zip', ['-q', '-r', '-X', out, '.'], { cwd: folder });
  return out;
}

// A package whose program entry says it holds `declared` bytes and inflates to `actual`
// (zeros): its local and central headers rewritten after zipping.
export function lyingZip(dir, out, { declared = 1024, actual = 32 << 20 } = {}) {
  const tree = fs.mkdtempSync(path.join(dir, 'lying-'));
  fs.writeFileSync(path.join(tree, 'kavel-dorun'), Buffer.alloc(actual), { mode: 0o755 });
  const zip = fs.readFileSync(zipFolder(tree, out));
  const name = Buffer.from('kavel-dorun');
  for (let at = 0; at + 46 < zip.length; at++) {
    const sig = zip.readUInt32LE(at);
    if (sig === 0x04034b50 && zip.readUInt16LE(at + 26) === name.length && zip.subarray(at + 30, at + 30 + name.length).equals(name)) zip.writeUInt32LE(declared, at + 22);
    if (sig === 0x02014b50 && zip.readUInt16LE(at + 28) === name.length && zip.subarray(at + 46, at + 46 + name.length).equals(name)) zip.writeUInt32LE(declared, at + 24);
  }
  fs.writeFileSync(out, zip);
  fs.rmSync(tree, { recursive: true, force: true });
  return out;
}

export async function startStandin() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kavel-standin-'));
  const tls = makeCertificates(dir);
  const key = makeKey(dir, 'release');
  const otherKey = makeKey(dir, 'other');
  const manifests = new Map(); // name → {status, body, delayMs}
  const packages = new Map(); // name → {bytes, mode}
  let port = 0;
  const requests = [];

  const server = https.createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1');
    requests.push(url.pathname);
    const m = url.pathname.match(/^\/updates\/public\/([\w.-]+)\.json$/);
    if (m && manifests.has(m[1])) {
      const { status = 200, body = '', delayMs = 0 } = manifests.get(m[1]);
      const send = () => { res.writeHead(status, { 'Content-Type': 'application/json' }); res.end(body); };
      if (delayMs) setTimeout(send, delayMs).unref(); else send();
      return;
    }
    const p = url.pathname.match(/^\/packages\/([\w.-]+)$/);
    if (p && packages.has(p[1])) return servePackage(res, packages.get(p[1]));
    if (url.pathname === '/redirect-http') {
      res.writeHead(302, { Location: `http://127.0.0.1:${port}${url.searchParams.get('to') || '/'}` });
      return res.end();
    }
    res.writeHead(404);
    res.end();
  });

  function servePackage(res, { bytes, mode, announce }) {
    if (mode === 'trickle') {
      // Announces `announce` bytes (10 MB unless given) and sends 2 bytes a second.
      res.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': announce ?? 10_000_000 });
      let at = 0;
      const timer = setInterval(() => { res.write(bytes.subarray(at % bytes.length, (at % bytes.length) + 1)); at += 1; }, 500);
      res.on('close', () => clearInterval(timer));
      return;
    }
    if (mode === 'chunked') {
      res.writeHead(200, { 'Content-Type': 'application/zip' }); // no Content-Length: chunked
      const half = Math.floor(bytes.length / 2);
      res.write(bytes.subarray(0, half));
      setTimeout(() => res.end(bytes.subarray(half)), 20).unref();
    } else if (mode === 'truncated') {
      res.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': bytes.length });
      res.write(bytes.subarray(0, Math.floor(bytes.length / 2)), () => res.socket?.destroy());
    } else if (mode === 'slow') {
      res.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': bytes.length });
      res.flushHeaders(); // then nothing more
    } else {
      res.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': bytes.length });
      // Several chunks, so progress is reported more than once.
      const step = Math.max(1, Math.ceil(bytes.length / 8));
      let at = 0;
      const next = () => {
        if (at >= bytes.length) return res.end();
        const part = bytes.subarray(at, at + step);
        at += step;
        res.write(part, () => setImmediate(next));
      };
      next();
    }
  }

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;
  const sockets = new Set();
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });

  const standin = {
    dir, port, caFile: tls.caFile, publicKey: key.setting, otherPublicKey: otherKey.setting, requests,
    url: (p) => `https://127.0.0.1:${port}${p}`,
    endpoint: (name) => `https://127.0.0.1:${port}/updates/public/${name}.json`,
    // Serves `file` as /packages/<name> in `mode` (as a whole; 'chunked' without a length;
    // 'truncated'; 'slow': headers only; 'trickle': 2 B/s of `announce` bytes); `sign`: 'release' (default), 'other' (wrong key) or
    // 'changed' (a byte of the served copy changed after signing). Answers {url, signature}.
    addPackage(name, file, { version, mode, announce, sign = 'release' } = {}) {
      const signer = sign === 'other' ? otherKey : key;
      const signature = signer.sign(file, `version:${version} file:${path.basename(file)}`);
      let bytes = fs.readFileSync(file);
      if (sign === 'changed') { bytes = Buffer.from(bytes); bytes[Math.floor(bytes.length / 2)] ^= 0xff; }
      packages.set(name, { bytes, mode, announce });
      return { url: standin.url(`/packages/${name}`), signature };
    },
    // A manifest: an object (written as JSON), a text, or {status, body, delayMs}.
    setManifest(name, value, { status = 200, delayMs = 0 } = {}) {
      const body = typeof value === 'string' ? value : JSON.stringify(value);
      manifests.set(name, { status, body, delayMs });
    },
    async close() {
      for (const s of sockets) s.destroy();
      await new Promise((r) => server.close(r));
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
  return standin;
}
