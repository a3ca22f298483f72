// A static file server on 127.0.0.1 for the editor's tests: URL prefixes mapped to folders.
import fs from 'node:fs';
import path from 'node:path';
import http from 'node:http';

const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml',
  '.png': 'image/png', '.json': 'application/json', '.wasm': 'application/wasm', '.cur': 'image/x-icon',
  '.ttf': 'font/ttf', '.sf2': 'application/octet-stream'};

export async function serve(mounts) {
  const server = http.createServer((req, res) => {
    const url = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    for (const [prefix, dir] of mounts) {
      if (!url.startsWith(prefix)) continue;
      const file = path.resolve(dir, url.slice(prefix.length) || 'index.html');
      if (!file.startsWith(path.resolve(dir) + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) break;
      res.writeHead(200, {'content-type': types[path.extname(file)] ?? 'application/octet-stream'});
      fs.createReadStream(file).pipe(res);
      return;
    }
    res.writeHead(404); res.end();
  });
  await new Promise(r => server.listen(0, '127.0.0.1', r));
  return {server, base: `http://127.0.0.1:${server.address().port}`};
}

// Debian's Chromium through playwright-core from web/editor/node_modules; a missing one fails.
export async function launch(repo, createRequire) {
  const require = createRequire(path.join(repo, 'web/editor/package.json'));
  let chromium;
  try { ({chromium} = require('playwright-core')); } catch (e) {
    console.error('playwright-core is missing in web/editor/node_modules: run scripts/setup'); process.exit(1);
  }
  const browserPath = process.env.VELMO_CHROMIUM ?? '/usr/bin/chromium';
  if (!fs.existsSync(browserPath)) { console.error(`no browser at ${browserPath}`); process.exit(1); }
  return chromium.launch({executablePath: browserPath, args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required']});
}

// The tests' tally: check(OK, WHAT) reports a failed WHAT; done() prints the counts and ends
// the process, failing if any check failed.
export function checks() {
  let passed = 0, failed = 0;
  return {
    check(ok, what) { if (ok) passed++; else { failed++; console.error('FAIL: ' + what); } },
    done() { console.log(`${passed} passed, ${failed} failed`); process.exit(failed ? 1 : 0); },
  };
}
