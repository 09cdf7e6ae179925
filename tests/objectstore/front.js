'use strict';
// The object store of the cloud tests: s3rver keeps the objects; this front
// stands before it on its own loopback port, checks every Signature Version 4
// (header-signed GET and HEAD, presigned PUT) with AWS's own signer, checks
// Content-MD5 and x-amz-checksum-sha256 (s3rver checks neither), and injects
// faults. Control requests under /__front/ set keys, the clock and faults.
// Prints "ready <port>" once both listen.

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const S3rver = require('s3rver');
const { SignatureV4 } = require('@smithy/signature-v4');
const { Hash } = require('@smithy/hash-node');

const region = process.env.FRONT_REGION || 'eu-test-1';
const bucket = process.env.FRONT_BUCKET || 'velodia-media';
const presignKey = { accessKeyId: 'PRESIGNKEY', secretAccessKey: 'storesecret-presign' };
const keys = new Map();  // access key id -> { secretAccessKey, sessionToken, expiresAtMs }
const faults = [];       // { method, status, body, etag, mode, times }
const refusals = [];
let nowMs = Date.now();
const skewMs = 15 * 60 * 1000;

function signer(credentials) {
  return new SignatureV4({ credentials, region, service: 's3', sha256: Hash.bind(null, 'sha256'), uriEscapePath: true });
}

function errorDocument(code) {
  return `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>refused</Message></Error>`;
}

function amzDateMs(text) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text || '');
  return m ? Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]) : NaN;
}

function parseTarget(req) {
  const url = new URL(req.url, 'http://front');
  const query = {};
  for (const [name, value] of url.searchParams) {
    if (name in query) query[name] = [].concat(query[name], value); else query[name] = value;
  }
  const decodedPath = url.pathname.split('/').map((s) => decodeURIComponent(s)).join('/');
  return { url, query, decodedPath };
}

async function checkHeaderSigned(req, target) {
  const m = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/s3\/aws4_request, SignedHeaders=([a-z0-9;-]+), Signature=([0-9a-f]{64})$/
    .exec(req.headers.authorization || '');
  if (!m) return 'AccessDenied';
  const key = keys.get(m[1]);
  if (!key) return 'InvalidAccessKeyId';
  if (req.headers['x-amz-security-token'] !== key.sessionToken) return 'InvalidToken';
  if (nowMs >= key.expiresAtMs) return 'ExpiredToken';
  const when = amzDateMs(req.headers['x-amz-date']);
  if (Number.isNaN(when) || Math.abs(nowMs - when) > skewMs) return 'RequestTimeTooSkewed';
  const names = m[4].split(';');
  if (!names.includes('host')) return 'AccessDenied';
  for (const name of Object.keys(req.headers)) {
    if (name.startsWith('x-amz-') && !names.includes(name)) return 'AccessDenied';
  }
  const headers = {};
  for (const name of names) {
    if (!(name in req.headers)) return 'AccessDenied';
    headers[name] = req.headers[name];
  }
  const signed = await signer({ accessKeyId: m[1], secretAccessKey: key.secretAccessKey, sessionToken: key.sessionToken })
    .sign({ method: req.method, protocol: 'http:', hostname: 'front', path: target.decodedPath, query: target.query, headers },
      { signingDate: new Date(when), signableHeaders: new Set(names) });
  const expected = /Signature=([0-9a-f]{64})$/.exec(signed.headers.authorization)[1];
  return expected === m[5] ? null : 'SignatureDoesNotMatch';
}

function presignRequest(decodedPath, host, query) {
  return { method: 'PUT', protocol: 'http:', hostname: 'front', path: decodedPath, query,
    headers: { host, 'x-amz-content-sha256': 'UNSIGNED-PAYLOAD' } };
}
const presignOptions = { unhoistableHeaders: new Set(['x-amz-content-sha256']), unsignableHeaders: new Set(['x-amz-content-sha256']) };

async function checkPresigned(req, target) {
  const q = target.query;
  if (!q['X-Amz-Signature']) return 'AccessDenied';
  if (!String(q['X-Amz-Credential'] || '').startsWith(presignKey.accessKeyId + '/')) return 'InvalidAccessKeyId';
  const when = amzDateMs(q['X-Amz-Date']);
  const expires = parseInt(q['X-Amz-Expires'], 10);
  if (Number.isNaN(when) || nowMs > when + expires * 1000) return 'AccessDenied';
  const rest = {};
  for (const [name, value] of Object.entries(q)) if (!name.startsWith('X-Amz-')) rest[name] = value;
  const again = await signer(presignKey).presign(presignRequest(target.decodedPath, req.headers.host, rest),
    { ...presignOptions, signingDate: new Date(when), expiresIn: expires });
  return again.query['X-Amz-Signature'] === q['X-Amz-Signature'] ? null : 'SignatureDoesNotMatch';
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function answer(res, status, body, headers = {}) {
  const bytes = Buffer.from(body || '');
  res.writeHead(status, { 'content-length': bytes.length, ...headers });
  res.end(res.req.method === 'HEAD' ? undefined : bytes);
}

async function control(req, res, target, body) {
  const json = body.length ? JSON.parse(body.toString('utf8')) : {};
  switch (target.url.pathname) {
    case '/__front/key':
      keys.set(json.accessKeyId, json);
      return answer(res, 200, '{}');
    case '/__front/clock':
      nowMs = json.nowMs;
      return answer(res, 200, '{}');
    case '/__front/fault':
      faults.push({ times: 1, ...json });
      return answer(res, 200, '{}');
    case '/__front/refusals':
      return answer(res, 200, JSON.stringify(refusals));
    case '/__front/presign': {
      const decodedPath = `/${bucket}/${json.key}`;
      const signed = await signer(presignKey).presign(presignRequest(decodedPath, req.headers.host, {}),
        { ...presignOptions, signingDate: new Date(nowMs), expiresIn: json.seconds || 900 });
      const url = new URL(`http://${req.headers.host}`);
      url.pathname = decodedPath.split('/').map((s) => encodeURIComponent(s)).join('/');
      for (const [name, value] of Object.entries(signed.query)) url.searchParams.append(name, value);
      return answer(res, 200, JSON.stringify({ url: url.toString() }));
    }
    default:
      return answer(res, 404, '{}');
  }
}

function takeFault(method) {
  const i = faults.findIndex((f) => f.method === method);
  if (i < 0) return null;
  const fault = faults[i];
  if (--fault.times <= 0) faults.splice(i, 1);
  return fault;
}

function forward(req, res, target, body, s3Port, fault) {
  const headers = { ...req.headers, host: `127.0.0.1:${s3Port}` };
  for (const name of ['authorization', 'x-amz-security-token', 'x-amz-date', 'x-amz-content-sha256', 'content-md5',
    'x-amz-checksum-sha256']) delete headers[name];
  const params = new URLSearchParams();
  for (const [name, value] of target.url.searchParams) if (!name.startsWith('X-Amz-')) params.append(name, value);
  const query = params.toString();
  const upstream = http.request({ host: '127.0.0.1', port: s3Port, method: req.method,
    path: target.url.pathname + (query ? `?${query}` : ''), headers }, (up) => {
    const out = { ...up.headers };
    if (fault && fault.etag) out.etag = fault.etag;
    res.writeHead(up.statusCode, out);
    up.pipe(res);
  });
  upstream.on('error', () => res.destroy());
  upstream.end(body);
}

async function main() {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'front-store-'));
  const store = new S3rver({ address: '127.0.0.1', port: 0, silent: true, directory, configureBuckets: [{ name: bucket }] });
  const { port: s3Port } = await store.run();
  const front = http.createServer(async (req, res) => {
    try {
      const target = parseTarget(req);
      const body = await readBody(req);
      if (target.url.pathname.startsWith('/__front/')) return await control(req, res, target, body);
      const refused = req.method === 'PUT' ? await checkPresigned(req, target) : await checkHeaderSigned(req, target);
      if (refused) {
        refusals.push(refused);
        return answer(res, 403, errorDocument(refused), { 'content-type': 'application/xml' });
      }
      if (req.method === 'PUT') {
        const md5 = req.headers['content-md5'];
        const sha = req.headers['x-amz-checksum-sha256'];
        if ((md5 && md5 !== crypto.createHash('md5').update(body).digest('base64')) ||
            (sha && sha !== crypto.createHash('sha256').update(body).digest('base64'))) {
          refusals.push('BadDigest');
          return answer(res, 400, errorDocument('BadDigest'), { 'content-type': 'application/xml' });
        }
      }
      const fault = takeFault(req.method);
      if (fault && fault.mode === 'cut') {
        res.writeHead(200, { 'content-length': 1000 });
        res.write(Buffer.alloc(500, 120));
        // end, not destroy: what was written must go out before the close
        return res.socket.end();
      }
      if (fault && fault.status) {
        return answer(res, fault.status, fault.code ? errorDocument(fault.code) : '', { 'content-type': 'application/xml' });
      }
      forward(req, res, target, body, s3Port, fault);
    } catch (e) {
      answer(res, 500, errorDocument('InternalError'));
    }
  });
  front.listen(0, '127.0.0.1', () => {
    process.stdout.write(`ready ${front.address().port}\n`);
  });
  const stop = () => store.close().finally(() => {
    fs.rmSync(directory, { recursive: true, force: true });
    process.exit(0);
  });
  process.stdin.on('end', stop);
  process.stdin.resume();
  process.on('SIGTERM', stop);
}

main().catch((e) => {
  process.stderr.write(`front failed: ${e && e.message}\n`);
  process.exit(1);
});
