// The block editor in headless Chromium (Debian's, driven by playwright-core), its pages
// served from 127.0.0.1 only:
//  - it loads without a request leaving the machine (Blockly's media from the local copy);
//  - every tutorial step made only of blocks (tutorial/*.json), written out as source form
//    and built by the native `velmo build`, is byte for byte the tutorial's own container;
//  - wrong-kind connections are refused, right ones made;
//  - a saved workspace with a wrong kind in it opens empty, with a message;
//  - a block dragged by the mouse snaps into place and the program builds;
//  - the project survives a reload (IndexedDB); the labels and hovers switch to German and back.
// node blocks_test.mjs REPO VELMO OUTDIR
import fs from 'node:fs';
import path from 'node:path';
import {execFileSync} from 'node:child_process';
import {createRequire} from 'node:module';
import {serve, launch, checks} from './serve.mjs';

const [repo, velmo, outDir] = process.argv.slice(2);
const editorDir = path.join(repo, 'web/editor');
fs.rmSync(outDir, {recursive: true, force: true});
fs.mkdirSync(outDir, {recursive: true});

const {server, base: host} = await serve([['/', editorDir]]);
const base = host + '/';

const {check, done} = checks();

const browser = await launch(repo, createRequire);
try {
  const context = await browser.newContext({viewport: {width: 1280, height: 800}});
  const outside = [];
  await context.route('**/*', route => {
    const u = new URL(route.request().url());
    if (u.hostname !== '127.0.0.1' && u.protocol !== 'data:' && u.protocol !== 'blob:') {
      outside.push(u.href); return route.abort();
    }
    return route.continue();
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(String(e)));
  await page.goto(base + 'index.html');
  const readyMs = await page.evaluate(() => velmoEditor.ready);
  console.log(`editor ready in ${readyMs.toFixed(0)} ms`);
  // Open every category once, so that every block type is drawn at least in its flyout.
  const categories = await page.evaluate(() => {
    const tb = velmoEditor.ws.getToolbox();
    const items = tb.getToolboxItems().filter(i => i.isSelectable && i.isSelectable());
    for (const i of items) tb.setSelectedItem(i);
    tb.clearSelection();
    return items.length;
  });
  check(categories > 10, `toolbox categories: ${categories}`);

  // Every tutorial step from blocks only: same container as the tutorial's source.
  const tutorial = path.join(repo, 'docs/tutorial');
  for (const f of fs.readdirSync(tutorial)) if (f.endsWith('.png')) fs.copyFileSync(path.join(tutorial, f), path.join(outDir, f));
  const fixtures = fs.readdirSync(path.join(repo, 'tests/blocks/tutorial')).filter(f => f.endsWith('.json')).sort();
  check(fixtures.length === fs.readdirSync(tutorial).filter(f => /^step\d+\.vsrc$/.test(f)).length, 'a block project for every tutorial step');
  for (const f of fixtures) {
    const step = f.replace('.json', '');
    const project = JSON.parse(fs.readFileSync(path.join(repo, 'tests/blocks/tutorial', f), 'utf8'));
    const r = await page.evaluate(p => {
      const error = velmoEditor.open(p);
      const w = velmoEditor.writeOut();
      return {error, source: w.source, problems: w.problems, blocks: velmoEditor.ws.getAllBlocks(false).length};
    }, project);
    check(!r.error && r.problems.length === 0 && r.blocks > 0, `${step}: opens as blocks (${r.error ?? JSON.stringify(r.problems)})`);
    const fromBlocks = path.join(outDir, `${step}.blocks.vsrc`);
    fs.writeFileSync(fromBlocks, r.source);
    fs.copyFileSync(path.join(tutorial, `${step}.vsrc`), path.join(outDir, `${step}.vsrc`));
    let built = true;
    for (const [src, out] of [[fromBlocks, `${step}.blocks.vel`], [path.join(outDir, `${step}.vsrc`), `${step}.vel`]]) {
      try { execFileSync(velmo, ['build', src, '-o', path.join(outDir, out)], {stdio: ['ignore', 'ignore', 'pipe']}); }
      catch (e) { built = false; console.error(String(e.stderr)); }
    }
    check(built && Buffer.compare(fs.readFileSync(path.join(outDir, `${step}.blocks.vel`)),
                                  fs.readFileSync(path.join(outDir, `${step}.vel`))) === 0,
          `${step}: the container built from blocks equals the tutorial's`);
  }

  // Every example and tutorial step as a .vel, decompiled, opened as blocks, written out and
  // built again: canonically the same program, or (for what blocks cannot show) a message
  // naming the line, and the workspace left empty.
  {
    const work = path.join(outDir, 'examples');
    fs.cpSync(path.join(repo, 'examples'), work, {recursive: true});
    const sources = [...fs.readdirSync(work).filter(f => f.endsWith('.vsrc')).map(f => path.join(work, f)),
      ...fixtures.map(f => path.join(outDir, f.replace('.json', '.vsrc')))];
    const canon = f => execFileSync(velmo, ['info', '--canonical', f], {encoding: 'utf8'});
    let shown = 0;
    for (const src of sources) {
      const name = path.basename(src, '.vsrc');
      const dir = path.join(outDir, 'vel-' + name);
      fs.mkdirSync(dir, {recursive: true});
      const vel = path.join(dir, name + '.vel');
      execFileSync(velmo, ['build', src, '-o', vel], {stdio: 'pipe'});
      execFileSync(velmo, ['decompile', vel, '-o', path.join(dir, name + '.vsrc')], {stdio: 'pipe'});
      const r = await page.evaluate(text => {
        const error = velmoEditor.openSource(text);
        return {error, source: velmoEditor.writeOut().source, blocks: velmoEditor.ws.getAllBlocks(false).length};
      }, fs.readFileSync(path.join(dir, name + '.vsrc'), 'utf8'));
      if (r.error) {
        check(/^line \d+: /.test(r.error) && r.blocks === 0, `${name}: not shown as blocks, with a message (${r.error})`);
        continue;
      }
      shown++;
      fs.writeFileSync(path.join(dir, name + '.blocks.vsrc'), r.source);
      const again = path.join(dir, name + '.blocks.vel');
      let built = true;
      try { execFileSync(velmo, ['build', path.join(dir, name + '.blocks.vsrc'), '-o', again], {stdio: 'pipe'}); }
      catch (e) { built = false; console.error(String(e.stderr)); }
      check(built && canon(again) === canon(vel), `${name}: .vel -> blocks -> .vel is canonically the same`);
    }
    console.log(`${shown} of ${sources.length} programs shown as blocks and rebuilt`);
  }

  // One program with every block type, each slot filled with a value of its kind: it builds
  // and runs (below an `if` that is false, so that it deletes no file and opens no window).
  {
    const r = await page.evaluate(() => {
      velmoEditor.open({});
      const ws = velmoEditor.ws;
      const T = VelmoBlocks.TYPES;
      const mk = (type, fields) => { const b = ws.newBlock(type); for (const [k, v] of Object.entries(fields ?? {})) b.setFieldValue(v, k); return b; };
      const vars = {};
      for (const [t, k] of T) vars[k] = ws.getVariableMap().createVariable('v_' + t, k);
      const globals = mk('v_globals');
      let last = null;
      const decl = b => { (last ? last.nextConnection : globals.getInput('DECLS').connection).connect(b.previousConnection); last = b; };
      for (const [t, k] of T) { const d = mk('v_decl_' + t); d.getField('VAR').setValue(vars[k].getId()); decl(d); }
      const list = mk('v_list', {NAME: 'items'});
      ws.getVariableMap().createVariable('member', 'Number');
      const m = mk('v_decl_real'); m.getField('VAR').setValue(ws.getVariableMap().getVariable('member', 'Number').getId());
      list.getInput('MEMBERS').connection.connect(m.previousConnection);
      decl(list);
      const helper = mk('v_function', {NAME: 'helper'});
      ws.getVariableMap().createVariable('x', 'Number');
      ws.getVariableMap().createVariable('r', 'Number');
      const px = mk('v_decl_real'); px.getField('VAR').setValue(ws.getVariableMap().getVariable('x', 'Number').getId());
      const pr = mk('v_decl_real'); pr.getField('VAR').setValue(ws.getVariableMap().getVariable('r', 'Number').getId());
      helper.getInput('PARAMS').connection.connect(px.previousConnection);
      helper.getInput('RESULTS').connection.connect(pr.previousConnection);
      const leaf = check => {
        const k = check && check[0];
        if (!k || k === 'Number') return mk('v_number', {NUM: '1'});
        if (k === 'Logic') return mk('e_true__logic');
        if (k === 'Text') return mk('v_text', {TEXT: 'a'});
        const g = mk('v_get_' + VelmoBlocks.typeOfKind[k]); g.getField('VAR').setValue(vars[k].getId()); return g;
      };
      const fill = b => {
        if (b.getField('OWNER') && b.type.startsWith('p_list_')) b.setFieldValue('items', 'OWNER');
        else if (b.getField('OWNER')) b.getField('OWNER').setValue(vars.Sprite.getId());
        if (b.getField('VAR')) { const k = b.outputConnection?.getCheck()?.[0] ?? b.getInput('VALUE')?.connection.getCheck()?.[0] ?? 'Number'; b.getField('VAR').setValue(vars[k].getId()); }
        for (const input of b.inputList) {
          if (input.type !== Blockly.inputs.inputTypes.VALUE || input.connection.targetBlock()) continue;
          const v = leaf(input.connection.getCheck());
          input.connection.connect(v.outputConnection);
          fill(v);
        }
      };
      const types = Object.keys(Blockly.Blocks).filter(t => /^(e_|p_|v_|c_)/.test(t) && !['v_globals', 'v_function', 'v_list'].includes(t) && !t.startsWith('v_decl_'));
      const main = mk('v_function', {NAME: 'main'});
      const iff = mk('v_if');
      iff.getInput('COND').connection.connect(mk('e_false__logic').outputConnection);
      main.getInput('BODY').connection.connect(iff.previousConnection);
      let tail = null;
      const put = b => { (tail ? tail.nextConnection : iff.getInput('THEN').connection).connect(b.previousConnection); tail = b; };
      const sig = {name: 'helper', params: [['x', 'Number']]};
      for (const t of types) {
        const b = mk(t);
        if (t === 'v_call' || t.startsWith('v_callv_')) b.loadExtraState(sig);
        if (t.startsWith('v_callv_') && t !== 'v_callv_real') { b.dispose(); continue; }
        fill(b);
        if (b.previousConnection) { put(b); continue; }
        // A value: given to a variable of its kind (a group: among the operands of an add).
        let out = b;
        if (t === 'v_group') { out = mk('e_add__number'); out.getInput('ITEM0').connection.connect(b.outputConnection); fill(out); }
        const k = out.outputConnection.getCheck()[0];
        const set = mk('v_set_' + VelmoBlocks.typeOfKind[k]); set.getField('VAR').setValue(vars[k].getId());
        set.getInput('VALUE').connection.connect(out.outputConnection);
        put(set);
      }
      // The main function first: it stands at the top.
      globals.moveBy(0, -2000); main.moveBy(0, -1000);
      const w = velmoEditor.writeOut();
      return {types: types.length, source: w.source, problems: w.problems};
    });
    const src = path.join(outDir, 'every_block.vsrc');
    fs.writeFileSync(src, r.source);
    let out = '';
    try {
      out += execFileSync(velmo, ['build', src, '-o', path.join(outDir, 'every_block.vel')], {encoding: 'utf8', stdio: 'pipe'});
      out += execFileSync(velmo, ['run', '--headless', '--max-ticks', '5', path.join(outDir, 'every_block.vel')], {encoding: 'utf8', stdio: 'pipe'});
      check(r.problems.length === 0, `every block: ${JSON.stringify(r.problems)}`);
    } catch (e) {
      check(false, `a program of all ${r.types} block types builds and runs: ${String(e.stderr).slice(0, 3000)}`);
    }
    console.log(`a program of all ${r.types} block types: ${r.source.split('\n').length} lines`);
  }

  // Connections: [value block, target block, input, should connect].
  const table = [
    ['v_text', 'e_key_test__logic', 'OP0', false],
    ['c_key', 'e_key_test__logic', 'OP0', true],
    ['v_number', 'v_if', 'COND', false],
    ['e_true__logic', 'v_if', 'COND', true],
    ['e_key_vkey__number', 'e_caption_text', 'OP0', false],
    ['v_text', 'e_caption_text', 'OP0', true],
    ['e_take_pos__picture', 'e_add__number', 'ITEM0', false],
    ['v_number', 'e_add__number', 'ITEM1', true],
    ['v_get_logic', 'e_text_add__text', 'ITEM0', false],
    ['e_take_pos__picture', 'e_sound_play', 'P_sound_play_sound', false],
    ['v_text', 'v_repeat', 'COUNT', false],
    ['e_true__logic', 'v_set_real', 'VALUE', false],
    ['v_number', 'v_set_real', 'VALUE', true],
  ];
  for (const [value, target, input, ok] of table) {
    const r = await page.evaluate(([value, target, input]) => {
      const ws = velmoEditor.ws;
      ws.clear();
      const t = ws.newBlock(target); t.initSvg(); t.render();
      const v = ws.newBlock(value); v.initSvg(); v.render();
      const c = t.getInput(input).connection;
      const can = ws.connectionChecker.canConnect(c, v.outputConnection, false);
      try { c.connect(v.outputConnection); } catch (e) { /* refused */ }
      return {can, joined: c.targetBlock() === v};
    }, [value, target, input]);
    check(r.can === ok && r.joined === ok, `${value} into ${target}.${input}: ${ok ? 'joins' : 'refused'} (can ${r.can}, joined ${r.joined})`);
  }

  // A saved workspace with a Text in a Number input: opened empty, with a message.
  {
    const p = JSON.parse(fs.readFileSync(path.join(repo, 'tests/blocks/tutorial/step4.json'), 'utf8'));
    const text = JSON.stringify(p).replace('{"type":"c_key","id":"', '{"type":"v_text","fields":{"TEXT":"right"},"id":"');
    check(text !== JSON.stringify(p), 'the broken fixture differs');
    const r = await page.evaluate(p => {
      const error = velmoEditor.open(p);
      return {error, blocks: velmoEditor.ws.getAllBlocks(false).length, shown: document.getElementById('messages').textContent};
    }, JSON.parse(text));
    check(r.error && r.blocks === 0 && r.shown.includes('could not be opened'), `broken workspace: ${JSON.stringify(r)}`);
  }

  // A block dragged with the mouse from one place to its slot snaps and builds.
  {
    await page.evaluate(() => {
      const ws = velmoEditor.ws;
      ws.clear();
      ws.setScale(1);
      const f = ws.newBlock('v_function'); f.setFieldValue('main', 'NAME'); f.initSvg(); f.render(); f.moveBy(40, 40);
      const s = ws.newBlock('e_caption_text'); s.initSvg(); s.render(); s.moveBy(300, 320);
      const t = ws.newBlock('v_text'); t.setFieldValue('Dragged!', 'TEXT'); t.initSvg(); t.render();
      s.getInput('OP0').connection.connect(t.outputConnection);
      ws.scrollCenter();
    });
    const box = async (type, where) => page.evaluate(([type, where]) => {
      const b = velmoEditor.ws.getBlocksByType(type, false)[0];
      const r = b.getSvgRoot().getBoundingClientRect();
      if (where === 'body') {
        const c = b.getInput('BODY').connection;
        const xy = Blockly.utils.svgMath.wsToScreenCoordinates(velmoEditor.ws, new Blockly.utils.Coordinate(c.x, c.y));
        return {x: xy.x, y: xy.y};
      }
      return {x: r.left + 4, y: r.top + 6};
    }, [type, where]);
    const from = await box('e_caption_text', 'grab');
    const to = await box('v_function', 'body');
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 20, from.y + 20, {steps: 5});
    await page.mouse.move(to.x + 6, to.y + 8, {steps: 10});
    await page.mouse.up();
    const r = await page.evaluate(() => ({source: velmoEditor.writeOut().source,
      joined: velmoEditor.ws.getBlocksByType('v_function', false)[0].getInputTargetBlock('BODY')?.type}));
    check(r.joined === 'e_caption_text', `dragged block snapped: ${r.joined}`);
    const src = path.join(outDir, 'dragged.vsrc');
    fs.writeFileSync(src, r.source);
    let ok = true;
    try { execFileSync(velmo, ['build', src, '-o', path.join(outDir, 'dragged.vel')], {stdio: 'pipe'}); } catch (e) { ok = false; }
    check(ok && r.source.includes('caption_text "Dragged!"'), `the dragged program builds:\n${r.source}`);
  }

  // The project survives a reload; the labels switch language and the program stays the same.
  {
    const p = JSON.parse(fs.readFileSync(path.join(repo, 'tests/blocks/tutorial/step8.json'), 'utf8'));
    const before = await page.evaluate(async p => {
      velmoEditor.open(p);
      await velmoEditor.store('current', velmoEditor.state());
      return velmoEditor.writeOut().source;
    }, p);
    await page.reload();
    const after = await page.evaluate(async () => { await velmoEditor.ready; return velmoEditor.writeOut().source; });
    check(before === after, 'the project survives a reload');
    const label = () => page.evaluate(() => velmoEditor.ws.getBlocksByType('e_key_test__logic', false)[0].toString());
    // The hovers of a generated block, of the hand-made block around it, of a fresh property
    // block and of the play button: name first, then what it does, in the page's language.
    const hovers = () => page.evaluate(() => {
      const b = velmoEditor.ws.getBlocksByType('e_key_test__logic', false)[0];
      const tip = x => Blockly.Tooltip.getTooltipOfObject(x);
      const p = velmoEditor.ws.newBlock('p_sprite_x');
      const out = {key: tip(b), around: tip(b.getSurroundParent()), property: p.toString(), propertyTip: tip(p),
        play: document.getElementById('play').title};
      p.dispose();
      return out;
    });
    const en = await label(), enTips = await hovers();
    await page.evaluate(() => velmoEditor.setLanguage('de'));
    const de = await label(), deTips = await hovers();
    const deSource = await page.evaluate(() => velmoEditor.writeOut().source);
    await page.evaluate(() => velmoEditor.setLanguage('en'));
    const back = await label(), backTips = await hovers();
    check(en.includes('→ right arrow is held down') && de.includes('Pfeil rechts ist gedrückt') && back === en, `labels: ${en} / ${de} / ${back}`);
    check(deSource === before, 'the program is the same in German');
    const name = t => t.split(':')[0];
    for (const k of ['key', 'around', 'propertyTip'])
      check(name(enTips[k]) === name(deTips[k]) && /^[a-z_ ]+$/.test(name(enTips[k])) && enTips[k] !== deTips[k] &&
            backTips[k] === enTips[k], `the ${k} hover names its element and switches language: ${enTips[k]} / ${deTips[k]}`);
    check(deTips.key === 'key_test: Ja, solange die Taste gedrückt gehalten wird (ohne Taste: ja, wenn gar keine gedrückt ist).',
          `German key_test hover: ${deTips.key}`);
    check(deTips.property.startsWith('setze die Spalte von') && !enTips.property.includes('Spalte'),
          `property label: ${enTips.property} / ${deTips.property}`);
    check(deTips.play === 'Aus den Blöcken das Spiel bauen und spielen' && backTips.play === enTips.play && enTips.play !== deTips.play,
          `button hover: ${enTips.play} / ${deTips.play}`);
  }
  // Export as a zip (the source with its media) and import it again; a zip packed by another
  // tool (deflated) opens too.
  {
    const p = JSON.parse(fs.readFileSync(path.join(repo, 'tests/blocks/tutorial/step8.json'), 'utf8'));
    const media = Object.fromEntries(fs.readdirSync(tutorial).filter(f => f.endsWith('.png'))
        .map(f => [f, [...fs.readFileSync(path.join(tutorial, f))]]));
    const r = await page.evaluate(async ([p, media]) => {
      p.files = Object.fromEntries(Object.entries(media).map(([k, v]) => [k, new Uint8Array(v)]));
      p.name = 'cheese hunt';
      velmoEditor.open(p);
      const e = velmoEditor.exportSource();
      return {name: e.name, data: [...e.data], source: velmoEditor.writeOut().source};
    }, [p, media]);
    const dir = path.join(outDir, 'zip');
    fs.mkdirSync(dir, {recursive: true});
    const zip = path.join(dir, r.name);
    fs.writeFileSync(zip, Buffer.from(r.data));
    execFileSync('python3', ['-m', 'zipfile', '-e', zip, path.join(dir, 'out')]);
    const src = path.join(dir, 'out', r.name.replace('.zip', '.vsrc'));
    execFileSync(velmo, ['build', src, '-o', path.join(dir, 'zip.vel')], {stdio: 'pipe'});
    check(r.name === 'cheese_hunt.zip' && Buffer.compare(fs.readFileSync(path.join(dir, 'zip.vel')), fs.readFileSync(path.join(outDir, 'step8.vel'))) === 0,
          `the exported zip (${r.name}) builds the tutorial's container`);
    execFileSync('python3', ['-c', `import zipfile, sys, os
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
for f in sorted(os.listdir(sys.argv[2])): z.write(os.path.join(sys.argv[2], f), f)
z.close()`, path.join(dir, 'deflated.zip'), path.join(dir, 'out')]);
    for (const z of [zip, path.join(dir, 'deflated.zip')]) {
      const back = await page.evaluate(async bytes => {
        velmoEditor.open({});
        const error = await velmoEditor.importFile('again.zip', new Uint8Array(bytes));
        return {error, source: velmoEditor.writeOut().source, files: Object.keys(velmoEditor.project.files).sort()};
      }, [...fs.readFileSync(z)]);
      check(!back.error && back.source === r.source && back.files.join() === Object.keys(media).sort().join(),
            `${path.basename(z)} opens again as the same project (${back.error}; ${back.files})`);
    }
  }
  // A parameter added to a function shows on its calls, typed; an argument of another kind is refused.
  {
    const p = JSON.parse(fs.readFileSync(path.join(repo, 'tests/blocks/tutorial/step4.json'), 'utf8'));
    const r = await page.evaluate(async p => {
      velmoEditor.open(p);
      const ws = velmoEditor.ws;
      const go = ws.getBlocksByType('v_function', false).find(f => f.getFieldValue('NAME') === 'go');
      const v = ws.getVariableMap().createVariable('steps', 'Number');
      const d = ws.newBlock('v_decl_real'); d.initSvg(); d.render();
      d.getField('VAR').setValue(v.getId());
      let last = go.getInputTargetBlock('PARAMS');
      while (last.getNextBlock()) last = last.getNextBlock();
      last.nextConnection.connect(d.previousConnection);
      await new Promise(r => setTimeout(r, 50));
      const calls = ws.getBlocksByType('v_call', false).filter(c => c.func === 'go');
      const input = calls[0].getInput('ARG_steps');
      const text = ws.newBlock('v_text'); text.initSvg(); text.render();
      return {calls: calls.length, all: calls.every(c => c.getInput('ARG_steps')),
        check: input?.connection.getCheck(), refused: !ws.connectionChecker.canConnect(input.connection, text.outputConnection, false)};
    }, p);
    check(r.calls === 4 && r.all && r.check?.join() === 'Number' && r.refused, `calls follow their function: ${JSON.stringify(r)}`);
  }
  // A picture dropped on the side panel joins the project as a media entry named after it.
  {
    const png = [...fs.readFileSync(path.join(tutorial, 'cheese.png'))];
    const r = await page.evaluate(async png => {
      velmoEditor.open({});
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(png)], 'big cheese.png', {type: 'image/png'}));
      document.getElementById('side').dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));
      for (let i = 0; i < 50 && !velmoEditor.project.files['big cheese.png']; i++) await new Promise(r => setTimeout(r, 20));
      return {source: velmoEditor.writeOut().source, thumbs: document.querySelectorAll('#media-list img').length};
    }, png);
    check(r.source.includes('pictures\n  big_cheese "big cheese.png"') && r.thumbs === 1, `a dropped picture: ${JSON.stringify(r)}`);
  }
  // Keyboard: the workspace takes the focus and the arrow keys walk its blocks.
  {
    const p = JSON.parse(fs.readFileSync(path.join(repo, 'tests/blocks/tutorial/step4.json'), 'utf8'));
    await page.evaluate(p => { velmoEditor.open(p); Blockly.getFocusManager().focusTree(velmoEditor.ws); }, p);
    const focused = () => page.evaluate(() => {
      const n = Blockly.getFocusManager().getFocusedNode();
      return n instanceof Blockly.BlockSvg ? n.type : n ? 'other' : null;
    });
    await page.keyboard.press('ArrowDown');
    const first = await focused();
    check(first === 'v_function', `an arrow key from the workspace goes to the first block: ${first}`);
  }
  // At 200 % zoom (half the room in CSS pixels) the bar and both sides still fit the window.
  {
    await page.setViewportSize({width: 640, height: 400});
    const r = await page.evaluate(() => {
      const w = innerWidth;
      const out = [...document.querySelectorAll('#bar button, #bar label')].filter(b => b.getBoundingClientRect().right > w + 1).length;
      const blocks = document.getElementById('blocks').getBoundingClientRect();
      return {out, blocksWidth: blocks.width, blocksHeight: blocks.height, scroll: document.documentElement.scrollWidth - w};
    });
    check(r.out === 0 && r.blocksWidth > 250 && r.blocksHeight > 150 && r.scroll <= 0, `200 % zoom: ${JSON.stringify(r)}`);
    await page.setViewportSize({width: 1280, height: 800});
  }
  check(outside.length === 0, `requests that would leave the machine: ${outside.join(' ')}`);
  check(errors.length === 0, `page errors: ${errors.join('\n')}`);
} finally {
  await browser.close();
  server.close();
}
done();
