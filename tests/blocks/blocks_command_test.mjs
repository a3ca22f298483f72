// `velmo blocks --no-open`: the editor served from 127.0.0.1 by the native command opens in
// Chromium and is ready; the server gives nothing outside its folders, answers only requests
// addressed to 127.0.0.1 and only GET/HEAD. node blocks_command_test.mjs REPO VELMO
import {spawn} from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import {createRequire} from 'node:module';
import {launch} from './serve.mjs';

const [repo, velmo] = process.argv.slice(2);
const child = spawn(velmo, ['blocks', '--no-open', '--editor', path.join(repo, 'web/editor')], {stdio: ['ignore', 'pipe', 'inherit']});
let failed = 0, passed = 0;
const check = (ok, what) => { if (ok) passed++; else { failed++; console.error('FAIL: ' + what); } };
try {
  const url = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', d => { out += d; const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/editor\/index\.html/); if (m) resolve(m[0]); });
    child.on('exit', c => reject(new Error('velmo blocks ended with ' + c)));
    setTimeout(() => reject(new Error('velmo blocks printed no address')), 10000);
  });
  const port = Number(new URL(url).port);
  const ask = (p, {method = 'GET', host} = {}) => new Promise((resolve, reject) => {
    const r = http.request({host: '127.0.0.1', port, path: p, method, headers: host ? {host} : {}}, res => {
      res.resume(); res.on('end', () => resolve(res.statusCode));
    });
    r.on('error', reject); r.end();
  });
  const table = [
    ['/editor/index.html', {}, 200],
    ['/editor/node_modules/blockly/media/sprites.svg', {}, 200],
    ['/', {}, 302],
    ['/editor/../../CMakeLists.txt', {}, 404],
    ['/editor/%2e%2e/%2e%2e/CMakeLists.txt', {}, 404],
    ['/editor/..%2f..%2fCMakeLists.txt', {}, 404],
    ['/editor/', {}, 200],
    ['/editor/index.html', {host: 'games.example:' + port}, 403],
    ['/editor/index.html', {method: 'POST'}, 405],
    ['/editor/nothing.js', {}, 404],
  ];
  for (const [p, o, want] of table) {
    const got = await ask(p, o);
    check(got === want, `${o.method ?? 'GET'} ${p} ${o.host ?? ''}: ${got}, not ${want}`);
  }
  const browser = await launch(repo, createRequire);
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', e => errors.push(String(e)));
    await page.goto(url);
    const ms = await page.evaluate(() => velmoEditor.ready);
    const blocks = await page.evaluate(() => velmoEditor.ws.getToolbox().getToolboxItems().length);
    check(ms > 0 && blocks > 10 && errors.length === 0, `the editor from velmo blocks: ${blocks} categories, ${errors.join(' ')}`);
  } finally {
    await browser.close();
  }
} finally {
  child.kill();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
