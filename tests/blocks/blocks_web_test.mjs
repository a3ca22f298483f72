// The editor with the web build beside it (node blocks_web_test.mjs REPO VELMO WEBDIR OUTDIR):
//  - every tutorial step made of blocks, built in the page by the engine's own builder
//    compiled to WebAssembly, is byte for byte the native build of the tutorial's source;
//  - a build message lights the block its line came from;
//  - a .vel opened in the page (decompiled there) comes back as blocks that build the same;
//  - Play runs the game beside the blocks (the game page, WEBDIR/index.html) and an edit
//    restarts it, as Chromium runs it (JSPI) and in a page where JSPI is hidden (the game
//    page's Asyncify build).
// WEBDIR is the page folder (build/web).
import fs from 'node:fs';
import path from 'node:path';
import {execFileSync} from 'node:child_process';
import {createRequire} from 'node:module';
import {serve, launch, checks} from './serve.mjs';

const [repo, velmo, webDir, outDir] = process.argv.slice(2);
fs.rmSync(outDir, {recursive: true, force: true});
fs.mkdirSync(outDir, {recursive: true});
for (const f of ['velmo.js', 'velmo.wasm', 'velmo-asyncify.js', 'velmo-asyncify.wasm', 'index.html']) {
  if (!fs.existsSync(path.join(webDir, f))) { console.error(`no ${f} in ${webDir}: run scripts/web`); process.exit(1); }
}
const {server, base} = await serve([['/editor/', path.join(repo, 'web/editor')], ['/', webDir]]);
const {check, done} = checks();

const tutorial = path.join(repo, 'docs/tutorial');
const media = Object.fromEntries(fs.readdirSync(tutorial).filter(f => f.endsWith('.png'))
    .map(f => [f, [...fs.readFileSync(path.join(tutorial, f))]]));
const native = step => {
  const out = path.join(outDir, step + '.vel');
  execFileSync(velmo, ['build', path.join(tutorial, step + '.vsrc'), '-o', out], {stdio: 'pipe'});
  return fs.readFileSync(out);
};

// Play runs the first tutorial step beside the blocks, in the engine `engine` (the game
// page's choice: jspi or asyncify); an edit restarts it.
async function playBesideBlocks(page, label, engine) {
  const p = JSON.parse(fs.readFileSync(path.join(repo, 'tests/blocks/tutorial/step1.json'), 'utf8'));
  const r = await page.evaluate(async ([p, media]) => {
    p.files = Object.fromEntries(Object.entries(media).map(([k, v]) => [k, new Uint8Array(v)]));
    velmoEditor.open(p);
    const played = await velmoEditor.play();
    const first = velmoEditor.timing.lastRestartMs;
    await new Promise(r => setTimeout(r, 500));
    const running = VelmoPlay.running;
    // An edit: a new status text. The game restarts by itself.
    const b = velmoEditor.ws.getAllBlocks(false).find(b => b.type === 'v_text' && b.getFieldValue('TEXT').startsWith('Hello'));
    velmoEditor.timing.lastRestartMs = null;
    b.setFieldValue('Walk, Mia, walk!', 'TEXT');
    for (let i = 0; i < 100 && velmoEditor.timing.lastRestartMs == null; i++) await new Promise(r => setTimeout(r, 50));
    await new Promise(r => setTimeout(r, 300));
    const game = document.querySelector('#game iframe').contentWindow;
    const status = game.document.getElementById('status')?.textContent;
    return {played, first, running, restart: velmoEditor.timing.lastRestartMs, status, stillRunning: VelmoPlay.running,
            engine: game.VelmoPage.engine.kind};
  }, [p, media]);
  console.log(`${label}play: first start ${r.first?.toFixed(0)} ms, edit to restart ${r.restart?.toFixed(0)} ms`);
  check(r.engine === engine, `${label}the game page runs the ${engine} engine (${r.engine})`);
  check(r.played && r.running && r.stillRunning, `${label}the game plays beside the blocks: ${JSON.stringify(r)}`);
  check(r.restart != null && r.status === 'Walk, Mia, walk!', `${label}an edit restarts the game: ${JSON.stringify(r)}`);
}

const browser = await launch(repo, createRequire);
try {
  const page = await browser.newPage({viewport: {width: 1400, height: 800}});
  const errors = [];
  page.on('pageerror', e => errors.push(String(e)));
  await page.goto(base + '/editor/index.html');
  await page.evaluate(() => velmoEditor.ready);
  const fixtures = fs.readdirSync(path.join(repo, 'tests/blocks/tutorial')).filter(f => f.endsWith('.json')).sort();
  for (const f of fixtures) {
    const step = f.replace('.json', '');
    const project = JSON.parse(fs.readFileSync(path.join(repo, 'tests/blocks/tutorial', f), 'utf8'));
    const r = await page.evaluate(async ([p, media]) => {
      p.files = Object.fromEntries(Object.entries(media).map(([k, v]) => [k, new Uint8Array(v)]));
      velmoEditor.open(p);
      const t0 = performance.now();
      const bytes = await velmoEditor.buildNow();
      return {bytes: bytes && [...bytes], ms: performance.now() - t0, messages: document.getElementById('messages').textContent};
    }, [project, media]);
    check(r.bytes && Buffer.compare(Buffer.from(r.bytes), native(step)) === 0,
          `${step}: built in the page equals the native build (${r.messages})`);
    if (step === 'step8') console.log(`build in the page (step8): ${r.ms.toFixed(0)} ms`);
  }

  // A caption_text without its text: the builder's message lights that block.
  {
    const r = await page.evaluate(async () => {
      velmoEditor.open({workspace: {blocks: {languageVersion: 0, blocks: [
        {type: 'v_function', id: 'f', x: 10, y: 10, fields: {NAME: 'main'}, inputs: {BODY: {block:
          {type: 'e_status_text', id: 'ok', inputs: {OP0: {block: {type: 'v_text', fields: {TEXT: 'hi'}}}},
           next: {block: {type: 'e_caption_text', id: 'bad'}}}}}}]}}});
      const bytes = await velmoEditor.buildNow();
      const b = velmoEditor.ws.getBlockById('bad'), good = velmoEditor.ws.getBlockById('ok');
      return {bytes: !!bytes, warning: b.getIcon(Blockly.icons.IconType.WARNING)?.getText() ?? null,
        selected: Blockly.common.getSelected()?.id, other: good.hasIcon(Blockly.icons.IconType.WARNING), shown: document.getElementById('messages').textContent};
    });
    check(!r.bytes && r.warning?.includes('needs a Text') && r.selected === 'bad' && !r.other && r.shown.length > 0, `a build message lights its block: ${JSON.stringify(r)}`);
  }

  // A .vel opened in the page: decompiled there, shown as blocks, built back the same.
  {
    const vel = [...native('step4')];
    const r = await page.evaluate(async vel => {
      const d = await VelmoPlay.decompile(new Uint8Array(vel));
      const error = velmoEditor.openSource(d.source);
      delete d.files['game.vsrc'];
      velmoEditor.project.files = d.files;
      const bytes = await velmoEditor.buildNow();
      return {error, bytes: bytes && [...bytes], blocks: velmoEditor.ws.getAllBlocks(false).length};
    }, vel);
    check(!r.error && r.blocks > 10 && r.bytes, `a .vel opens as blocks and builds (${r.error})`);
    if (r.bytes) {
      fs.writeFileSync(path.join(outDir, 'reopened.vel'), Buffer.from(r.bytes));
      const canon = f => execFileSync(velmo, ['info', '--canonical', f], {encoding: 'utf8'});
      check(canon(path.join(outDir, 'reopened.vel')) === canon(path.join(outDir, 'step4.vel')),
            '.vel -> blocks -> .vel is canonically equal');
    }
  }

  await playBesideBlocks(page, '', 'jspi');
  await page.screenshot({path: path.join(outDir, 'editor.png')});
  // A browser without JSPI: the builder (velmo.js, whose tools never wait) builds there too,
  // and the game page runs the Asyncify build.
  const bare = await browser.newPage({viewport: {width: 1400, height: 800}});
  bare.on('pageerror', e => errors.push(String(e)));
  await bare.addInitScript(() => { delete WebAssembly.Suspending; delete WebAssembly.promising; });
  await bare.goto(base + '/editor/index.html');
  await bare.evaluate(() => velmoEditor.ready);
  await playBesideBlocks(bare, 'no JSPI: ', 'asyncify');
  await bare.close();
  check(errors.length === 0, `page errors: ${errors.join('\n')}`);
} finally {
  await browser.close();
  server.close();
}
done();
