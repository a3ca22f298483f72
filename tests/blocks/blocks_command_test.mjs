// `velmo blocks --no-open`: the editor served from 127.0.0.1 by the native command opens in
// Chromium and is ready; the server gives nothing outside its folders, answers only requests
// addressed to 127.0.0.1 and only GET/HEAD. Of an installed page's links, only its faces and
// soundfont, linked to the system's, lead out of it. node blocks_command_test.mjs REPO VELMO
import {spawn} from 'node:child_process';
import {mkdirSync, mkdtempSync, writeFileSync, symlinkSync, rmSync} from 'node:fs';
import os from 'node:os';
import http from 'node:http';
import path from 'node:path';
import {createRequire} from 'node:module';
import {launch, checks} from './serve.mjs';

const [repo, velmo] = process.argv.slice(2);
const {check, done} = checks();

// Starts `velmo blocks` on an editor folder; resolves with the editor's address and a way to ask
// the server for a path (resolving with the status).
async function start(editor) {
  const child = spawn(velmo, ['blocks', '--no-open', '--editor', editor], {stdio: ['ignore', 'pipe', 'inherit']});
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
  return {child, url, port, ask};
}

// A page folder laid out as the package installs it, with links in it.
{
  const site = mkdtempSync(path.join(os.tmpdir(), 'velmo-blocks-'));
  const {child, ask} = await (async () => {
    mkdirSync(path.join(site, 'editor', 'node_modules', 'blockly'), {recursive: true});
    mkdirSync(path.join(site, 'fonts'));
    mkdirSync(path.join(site, 'music'));
    writeFileSync(path.join(site, 'editor', 'index.html'), '<!doctype html>');
    writeFileSync(path.join(site, 'editor', 'node_modules', 'blockly', 'blockly_compressed.js'), '');
    writeFileSync(path.join(site, 'velmo.js'), '');
    writeFileSync(path.join(site, 'velmo.wasm'), '');
    const face = '/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf';
    symlinkSync(face, path.join(site, 'fonts', 'LiberationSans-Regular.ttf'));
    symlinkSync(path.join(repo, 'CMakeLists.txt'), path.join(site, 'fonts', 'planted.ttf'));
    symlinkSync('/usr/share/sounds/sf2/TimGM6mb.sf2', path.join(site, 'music', 'TimGM6mb.sf2'));
    symlinkSync(face, path.join(site, 'music', 'face.ttf'));
    symlinkSync(face, path.join(site, 'face.ttf'));
    return start(path.join(site, 'editor'));
  })();
  try {
    for (const [p, want] of [['/velmo.wasm', 200], ['/fonts/LiberationSans-Regular.ttf', 200], ['/fonts/planted.ttf', 404],
                             ['/music/TimGM6mb.sf2', 200], ['/music/face.ttf', 404], ['/face.ttf', 404]]) {
      const got = await ask(p);
      check(got === want, `a page's link ${p}: ${got}, not ${want}`);
    }
  } finally {
    child.kill();
    rmSync(site, {recursive: true, force: true});
  }
}

const {child, url, port, ask} = await start(path.join(repo, 'web/editor'));
try {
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
done();
