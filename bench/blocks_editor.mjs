// The block editor's figures, measured in Debian's Chromium (not a test):
//  - ready: from navigation start to the workspace drawn with its toolbox (median of 7 loads);
//  - edit to restart: a text changed in a running game until the rebuilt game is started
//    again (median of 7 edits; needs the game page);
//  - bytes of the editor with Blockly and with the engine, plain and gzipped.
// node bench/blocks_editor.mjs [--page DIR] [--builder DIR] [--screenshot FILE]
//   --page: the game page folder (build/web); --builder: the web build whose velmo.js builds
//   (default: the page's own).
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import {fileURLToPath} from 'node:url';
import {createRequire} from 'node:module';
import {serve, launch} from '../tests/blocks/serve.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const arg = name => { const i = process.argv.indexOf(name); return i > 0 ? process.argv[i + 1] : null; };
const pageDir = arg('--page') ?? path.join(repo, 'build/web');
const builderDir = arg('--builder') ?? pageDir;
const shot = arg('--screenshot');
const median = a => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

// What the editor page loads (its own files, Blockly, its messages and media).
const editor = path.join(repo, 'web/editor');
const editorFiles = ['index.html', 'editor.css', 'keyboard.css', 'blocks.gen.js', 'velmo_blocks.js', 'import_source.js', 'zip.js', 'play.js', 'keyboard.js', 'editor.js',
  'map_painter.js', 'media_panel.js', 'media_panel.css',
  'node_modules/blockly/blockly_compressed.js', 'node_modules/blockly/msg/en.js',
  ...fs.readdirSync(path.join(editor, 'node_modules/blockly/media')).map(f => 'node_modules/blockly/media/' + f)]
  .map(f => path.join(editor, f));
const engineFiles = ['velmo.js', 'velmo.wasm'].map(f => path.join(builderDir, f)).filter(f => fs.existsSync(f));
const size = files => files.reduce((a, f) => {
  const b = fs.readFileSync(f);
  return [a[0] + b.length, a[1] + zlib.gzipSync(b, {level: 9}).length];
}, [0, 0]);
const [eb, eg] = size(editorFiles), [wb, wg] = size(engineFiles);
const kb = n => (n / 1024).toFixed(0) + ' KB';
console.log(`editor with Blockly: ${kb(eb)} (${kb(eg)} gzipped)`);
if (engineFiles.length) console.log(`with the engine:     ${kb(eb + wb)} (${kb(eg + wg)} gzipped)`);

const {server, base} = await serve([['/editor/', editor], ['/builder/', builderDir], ['/', pageDir]]);
const browser = await launch(repo, createRequire);
try {
  const page = await browser.newPage({viewport: {width: 1600, height: 900}});
  const url = `${base}/editor/index.html?engine=/&builder=/builder/`;
  const ready = [];
  for (let i = 0; i < 7; i++) {
    await page.goto(url);
    ready.push(await page.evaluate(async () => { await velmoEditor.ready; return performance.now(); }));
  }
  console.log(`editor ready: ${median(ready).toFixed(0)} ms (median of 7; ${ready.map(r => r.toFixed(0)).join(' ')})`);
  if (fs.existsSync(path.join(pageDir, 'index.html'))) {
    const tutorial = path.join(repo, 'docs/tutorial');
    const media = Object.fromEntries(fs.readdirSync(tutorial).filter(f => f.endsWith('.png'))
        .map(f => [f, [...fs.readFileSync(path.join(tutorial, f))]]));
    const project = JSON.parse(fs.readFileSync(path.join(repo, 'tests/blocks/tutorial/step8.json'), 'utf8'));
    const r = await page.evaluate(async ([p, media]) => {
      p.files = Object.fromEntries(Object.entries(media).map(([k, v]) => [k, new Uint8Array(v)]));
      velmoEditor.open(p);
      if (!await velmoEditor.play()) return {error: document.getElementById('messages').textContent};
      const times = [];
      const text = velmoEditor.ws.getAllBlocks(false).find(b => b.type === 'v_text' && b.getFieldValue('TEXT').startsWith('Find the 6'));
      for (let i = 0; i < 7; i++) {
        await new Promise(r => setTimeout(r, 400));
        velmoEditor.timing.lastRestartMs = null;
        const t0 = performance.now();
        text.setFieldValue(`Find the 6 pieces of cheese! (${i})`, 'TEXT');
        while (velmoEditor.timing.lastRestartMs == null) await new Promise(r => setTimeout(r, 5));
        times.push(performance.now() - t0);
      }
      return {times};
    }, [project, media]);
    if (r.error) console.log('the game did not start: ' + r.error);
    else console.log(`edit to restart: ${median(r.times).toFixed(0)} ms (median of 7; ${r.times.map(t => t.toFixed(0)).join(' ')})` +
                     ' — of which 150 ms is the wait for more edits');
    await page.waitForTimeout(1500);
    if (shot) {
      // The map in the media panel's painter, below the game.
      const map = page.locator('#media-list figure[data-section="maps"] .pick').first();
      if (await map.count()) { await map.click(); await page.evaluate(() => { document.getElementById('side').scrollTop = 0; }); await page.waitForTimeout(300); }
      await page.screenshot({path: shot});
      console.log(`screenshot: ${shot}`);
    }
  } else {
    console.log(`no game page in ${pageDir}: edit to restart not measured`);
  }
} finally {
  await browser.close();
  server.close();
}
