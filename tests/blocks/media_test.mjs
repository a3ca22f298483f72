// The editor's media panel in headless Chromium, pages from 127.0.0.1 only:
//  - a small map painted with the mouse (a fill, strokes, the eraser, Ctrl+Z), bound to a new
//    variable through its drop-down, written out, built and run natively: its board snapshot
//    and container equal those of the same map written by hand;
//  - renaming a picture and the map keeps the map's squares and the binding;
//  - a sprite sheet's settings set in the panel (with the preview cutting its frames) reach
//    the container: the same bytes as the hand-written sprite block;
//  - the project with the map and the sprite survives a reload and a .vsrc zip export -> import;
//  - a .vsrc with a map opens with that map in the painter, and one painted square changes
//    only that square;
//  - the panel fits at 200 % zoom;
//  - with WEBDIR (the web build's page folder), the painted project built in the page by the
//    web build's builder is the native container byte for byte, and a .vel with a map,
//    decompiled in the page, opens with its squares in the painter.
// node media_test.mjs REPO VELMO OUTDIR [WEBDIR]
import fs from 'node:fs';
import path from 'node:path';
import {execFileSync} from 'node:child_process';
import {createRequire} from 'node:module';
import {serve, launch, checks} from './serve.mjs';

const [repo, velmo, outDir, webDir] = process.argv.slice(2);
fs.rmSync(outDir, {recursive: true, force: true});
fs.mkdirSync(outDir, {recursive: true});
const {server, base} = await serve(webDir ? [['/editor/', path.join(repo, 'web/editor')], ['/', webDir]] : [['/', path.join(repo, 'web/editor')]]);
const host = webDir ? base + '/editor' : base;

const {check, done} = checks();
const run = (args) => execFileSync(velmo, args, {encoding: 'utf8', stdio: 'pipe'});
// Builds SOURCE (a text) with FILES beside it in DIR; the container and its board at the end.
function buildAndSnap(dir, source, files) {
  fs.mkdirSync(dir, {recursive: true});
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), Buffer.from(bytes));
  fs.writeFileSync(path.join(dir, 'game.vsrc'), source);
  run(['build', path.join(dir, 'game.vsrc'), '-o', path.join(dir, 'game.vel')]);
  run(['run', '--headless', '--max-ticks', '20', '--snapshot', 'exit:' + path.join(dir, 'board.png'), path.join(dir, 'game.vel')]);
  return {vel: fs.readFileSync(path.join(dir, 'game.vel')), board: fs.readFileSync(path.join(dir, 'board.png'))};
}
const tutorial = path.join(repo, 'docs/tutorial');
const media = {
  'wall.png': fs.readFileSync(path.join(tutorial, 'wall.png')),
  'floor.png': fs.readFileSync(path.join(tutorial, 'floor.png')),
  'cheese.png': fs.readFileSync(path.join(tutorial, 'cheese.png')),
  'hedgehog.png': fs.readFileSync(path.join(repo, 'examples/hedgehog/hedgehog.png')),
};
const program = 'global\n  real score = 0\nfunction main\n  do\n    wait 1\n';

const browser = await launch(repo, createRequire);
try {
  const context = await browser.newContext({viewport: {width: 1280, height: 900}});
  const outside = [];
  await context.route('**/*', route => {
    const u = new URL(route.request().url());
    if (u.hostname !== '127.0.0.1' && u.protocol !== 'data:' && u.protocol !== 'blob:') { outside.push(u.href); return route.abort(); }
    return route.continue();
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(String(e)));
  await page.goto(host + '/index.html');
  await page.evaluate(() => velmoEditor.ready);

  // Map lines read and written again: [lines, the squares as PICTURE:VALUE row by row, or the error's start].
  {
    const table = [
      [['size 3 2', 'fill grass 5'], 'grass:5 grass:5 grass:5/grass:5 grass:5 grass:5'],
      [['legend', '  "#" wall', '  "." floor 7', 'rows', '  "#."', '  ".#"'], 'wall:0 floor:7/floor:7 wall:0'],
      [['squares', '  "0 1:5"', '  "-2 wall"'], '0:0 1:5/-2:0 wall:0'],
      [['legend', '  "\\"" q', 'rows', '  "\\"\\""'], 'q:0 q:0'],
      [[], Array(10).fill(Array(15).fill('0:0').join(' ')).join('/')],
      [['legend', '  "#" wall', 'rows', '  "#x"'], "'x' is not"],
      [['rows', '  "ab"', '  "a"'], "'a' is not"],
      [['legend', '  "a" p', 'rows', '  "aa"', '  "a"'], 'the map has rows of different'],
      [['size 100000 100000'], 'a map of 100000 x 100000 is too big'],
      [['tiles 3'], 'a map setting'],
    ];
    const r = await page.evaluate(table => table.map(([lines]) => {
      const show = g => g.error ?? Array.from({length: g.height}, (_, y) => g.squares.slice(y * g.width, (y + 1) * g.width).map(q => q.join(':')).join(' ')).join('/');
      const g = VelmoMaps.parse(lines);
      return [show(g), g.error ? g.error : show(VelmoMaps.parse(VelmoMaps.write(g)))];
    }), table);
    table.forEach(([lines, want], i) => check(r[i][0].startsWith(want) && r[i][1] === r[i][0],
      `map lines ${JSON.stringify(lines)}: ${r[i][0]} (written and read again: ${r[i][1]})`));
  }

  // A new project: a program, three pictures and a sprite sheet added as files.
  await page.evaluate(async ([program, media]) => {
    velmoEditor.openSource(program);
    for (const [name, bytes] of Object.entries(media)) velmoEditor.addMedia(name, new Uint8Array(bytes));
  }, [program, Object.fromEntries(Object.entries(media).map(([k, v]) => [k, [...v]]))]);
  const sections = await page.evaluate(() => velmoEditor.project.media.map(m => m.section + ':' + m.entries.map(e => e.name).join(',')).join(' '));
  check(sections === 'pictures:wall,floor,cheese sprites:hedgehog', `a 32 x 32 PNG is a picture, a 128 x 128 one a sprite sheet: ${sections}`);

  // ---- a map painted with the mouse ----
  await page.click('#new-map');
  await page.fill('.map-painter .map-columns', '5');
  await page.fill('.map-painter .map-rows', '4');
  await page.click('.map-painter .map-resize');
  const box = async () => { const c = page.locator('.map-painter .map-canvas'); await c.scrollIntoViewIfNeeded(); return c.boundingBox(); };
  const at = async (x, y) => { const b = await box(); return [b.x + (x + .5) * b.width / 5, b.y + (y + .5) * b.height / 4]; };
  const tool = t => page.click(`.map-painter .tool[data-tool="${t}"]`);
  const swatch = p => page.click(`.map-painter .swatch[data-picture="${p}"]`);
  const drag = async (from, to) => {
    await page.mouse.move(...await at(...from));
    await page.mouse.down();
    for (let i = 1; i <= 4; i++) {
      const a = await at(...from), b = await at(...to);
      await page.mouse.move(a[0] + (b[0] - a[0]) * i / 4, a[1] + (b[1] - a[1]) * i / 4);
    }
    await page.mouse.up();
  };
  await swatch('floor'); await tool('fill');
  await page.mouse.click(...await at(2, 1));           // every wall square becomes floor
  await tool('paint'); await swatch('cheese');
  await drag([0, 0], [4, 0]);                            // the top row cheese
  await tool('eraser');
  await page.mouse.click(...await at(2, 2));           // one square back to picture 0 (wall)
  await tool('paint'); await swatch('wall');
  await drag([0, 3], [4, 3]);                            // the bottom row wall ...
  await page.locator('.map-painter .map-canvas').focus();
  await page.keyboard.press('Control+z');                // ... and undone
  const rowsOf = () => page.evaluate(() => {
    const g = velmoEditor.project.media.find(m => m.section === 'maps').entries[0];
    const grid = VelmoMaps.parse(g.lines);
    const rows = [];
    for (let y = 0; y < grid.height; y++) rows.push(grid.squares.slice(y * grid.width, (y + 1) * grid.width).map(s => s[0][0]).join(''));
    return rows.join('/');
  });
  check(await rowsOf() === 'ccccc/fffff/ffwff/fffff', `the painted map: ${await rowsOf()}`);
  const blocksUndo = await page.evaluate(() => velmoEditor.ws.getUndoStack().length);
  // Ctrl+Z again undoes the eraser, not a block; Ctrl+Y brings it back.
  await page.keyboard.press('Control+z');
  check(await rowsOf() === 'ccccc/fffff/fffff/fffff', `a second Ctrl+Z undoes the eraser: ${await rowsOf()}`);
  await page.keyboard.press('Control+y');
  check(await rowsOf() === 'ccccc/fffff/ffwff/fffff' && await page.evaluate(() => velmoEditor.ws.getUndoStack().length) === blocksUndo,
        'Ctrl+Y redoes the eraser, and the blocks kept their undo');

  // Bound to a new variable through its drop-down.
  await page.selectOption('#media-list figure[data-section="maps"] select.bind', 'new');
  await page.waitForFunction(() => /\n  map \w+ = level\n/.test(velmoEditor.writeOut().source));
  const painted = await page.evaluate(() => ({source: velmoEditor.writeOut().source,
    files: Object.fromEntries(Object.entries(velmoEditor.project.files).map(([k, v]) => [k, [...v]]))}));
  const mapVar = painted.source.match(/\n  map (\w+) = level\n/)[1];
  const shown = await page.evaluate(() => {
    const s = document.querySelector('#media-list figure[data-section="maps"] select.bind');
    return s.options[s.selectedIndex].textContent;
  });
  check(shown === mapVar, `the map's drop-down shows its variable (${shown}, ${mapVar})`);
  const handMap = `pictures
  wall "wall.png"
  floor "floor.png"
  cheese "cheese.png"
maps
  level
    legend
      "#" wall
      "." floor
      "c" cheese
    rows
      "ccccc"
      "....."
      "..#.."
      "....."
sprites
  hedgehog "hedgehog.png"
global
  real score = 0
  map ${mapVar} = level
function main
  do
    wait 1
`;
  {
    const a = buildAndSnap(path.join(outDir, 'painted'), painted.source, painted.files);
    const b = buildAndSnap(path.join(outDir, 'painted-by-hand'), handMap, media);
    check(Buffer.compare(a.board, b.board) === 0, 'the painted map\'s board snapshot equals the hand-written map\'s');
    check(Buffer.compare(a.vel, b.vel) === 0, 'the painted map\'s container equals the hand-written map\'s');
    if (webDir) {
      const r = await page.evaluate(async () => { const b = await velmoEditor.buildNow(); return b && [...b]; });
      check(r && Buffer.compare(Buffer.from(r), a.vel) === 0, 'the painted map built in the page equals the native build');
    }
  }

  // Renaming a picture and the map: the squares and the binding follow.
  await page.click('#media-list figure[data-section="pictures"][data-name="floor"] .pick');
  await page.fill('#media-edit .media-name', 'grass');
  await page.press('#media-edit .media-name', 'Enter');
  await page.click('#media-list figure[data-section="maps"] .pick');
  await page.fill('#media-edit .media-name', 'garden');
  await page.press('#media-edit .media-name', 'Enter');
  await page.waitForFunction(v => velmoEditor.writeOut().source.includes(`map ${v} = garden`), mapVar);
  check(await page.locator('.map-painter .swatch[data-picture="grass"]').count() === 1, 'the painter\'s palette has the renamed picture');
  const renamed = await page.evaluate(() => velmoEditor.writeOut().source);
  check(/\n  garden\n/.test(renamed) && /"\w" grass\n/.test(renamed) && !/\bfloor\b(?!\.png)/.test(renamed),
        `renamed picture and map in the source:\n${renamed}`);
  {
    const a = buildAndSnap(path.join(outDir, 'renamed'), renamed, painted.files);
    const b = buildAndSnap(path.join(outDir, 'painted-by-hand'), handMap, media);
    check(Buffer.compare(a.board, b.board) === 0, 'after the renames the board is the same');
  }
  // A variable renamed in the blocks keeps its binding.
  await page.evaluate(v => { const map = velmoEditor.ws.getVariableMap(); map.renameVariable(map.getVariable(v, 'Map'), 'board'); }, mapVar);
  await page.waitForFunction(() => velmoEditor.writeOut().source.includes('map board = garden'));
  const boundName = () => {
    const s = document.querySelector('#media-list figure[data-section="maps"] select.bind');
    return s.options[s.selectedIndex].textContent;
  };
  await page.waitForFunction(boundName => eval(boundName)() === 'board', boundName.toString()).catch(() => {});
  const shownAfter = await page.evaluate(boundName);
  check(shownAfter === 'board', `a renamed variable keeps the binding, and the drop-down says so: ${shownAfter}`);

  // ---- a sprite sheet's settings ----
  await page.click('#media-list figure[data-section="sprites"] .pick');
  const noSplit = await page.evaluate(() => document.querySelector('.sprite-preview').dataset.frames);
  for (const [k, v] of [['phases', '4'], ['directions', '4'], ['still', '1'], ['width', '32'], ['height', '32'], ['steps', '4'], ['time', '80']]) {
    await page.fill(`.sprite-settings .sprite-${k}`, v);
  }
  await page.waitForFunction(() => document.querySelector('.sprite-preview')?.dataset.frames === '16');
  const preview = await page.evaluate(() => ({frames: document.querySelector('.sprite-preview').dataset.frames,
    size: document.querySelector('.sprite-preview').dataset.frameSize, walkers: document.querySelectorAll('.sprite-preview .walker').length}));
  check(noSplit === '1' && preview.frames === '16' && preview.size === '32x32' && preview.walkers === 4,
        `the preview cuts the sheet into its frames: ${noSplit} then ${JSON.stringify(preview)}`);
  // A frame too big for the sheet is said in the preview.
  await page.fill('.sprite-settings .sprite-width', '64');
  await page.waitForFunction(() => document.querySelector('.sprite-preview')?.dataset.frames === '0');
  await page.fill('.sprite-settings .sprite-width', '32');
  await page.waitForFunction(() => document.querySelector('.sprite-preview')?.dataset.frames === '16');
  await page.selectOption('#media-list figure[data-section="sprites"] select.bind', 'new');
  await page.waitForFunction(() => /\n  sprite \w+ = hedgehog\n/.test(velmoEditor.writeOut().source));
  const withSprite = await page.evaluate(() => velmoEditor.writeOut().source);
  const spriteVar = withSprite.match(/\n  sprite (\w+) = hedgehog\n/)[1];
  const handSprite = `pictures
  wall "wall.png"
  grass "floor.png"
  cheese "cheese.png"
maps
  garden
    size 5 4
    squares
      "cheese cheese cheese cheese cheese"
      "grass grass grass grass grass"
      "grass grass wall grass grass"
      "grass grass grass grass grass"
sprites
  hedgehog "hedgehog.png"
    phases 4
    directions 4
    time 80
    steps 4
global
  real score = 0
  map board = garden
  sprite ${spriteVar} = hedgehog
function main
  do
    wait 1
`;
  {
    const a = buildAndSnap(path.join(outDir, 'sprite'), withSprite, painted.files);
    const b = buildAndSnap(path.join(outDir, 'sprite-by-hand'), handSprite, media);
    check(Buffer.compare(a.vel, b.vel) === 0, `the sprite settings reach the container:\n${withSprite}`);
  }

  // ---- kept: a reload, and a zip export -> import ----
  await page.waitForTimeout(500);
  await page.evaluate(() => velmoEditor.store('current', velmoEditor.state()));
  await page.reload();
  await page.evaluate(() => velmoEditor.ready);
  const reloaded = await page.evaluate(() => ({source: velmoEditor.writeOut().source, thumbs: document.querySelectorAll('#media-list figure').length}));
  check(reloaded.source === withSprite && reloaded.thumbs === 5, `the map and the sprite survive a reload (${reloaded.thumbs} items)`);
  const exported = await page.evaluate(async () => {
    const e = velmoEditor.exportSource();
    velmoEditor.open({});
    const error = await velmoEditor.importFile(e.name, e.data);
    return {name: e.name, error, source: velmoEditor.writeOut().source, files: Object.keys(velmoEditor.project.files).sort().join()};
  });
  check(!exported.error && exported.source === withSprite && exported.files === 'cheese.png,floor.png,hedgehog.png,wall.png',
        `a zip export opens again the same (${exported.name}, ${exported.error ?? ''})`);
  // The imported map paints again, its binding shown.
  await page.click('#media-list figure[data-section="maps"] .pick');
  check(await rowsOf() === 'ccccc/ggggg/ggwgg/ggggg', `the imported map is in the painter: ${await rowsOf()}`);
  const sel = await page.evaluate(() => {
    const s = document.querySelector('#media-list figure[data-section="sprites"] select.bind');
    return s.options[s.selectedIndex].textContent;
  });
  check(sel === spriteVar, `the imported sprite's drop-down shows its variable: ${sel}`);

  // Removed: the entry and its file go, its variable loses the value.
  {
    const r = await page.evaluate(async () => {
      // extra.png stands before wall.png; a variable bound to cheese by number (2, then 3) follows it.
      velmoEditor.project.media[0].entries.unshift({name: 'extra', source: '"extra.png"', lines: []});
      velmoEditor.addMedia('extra.png', velmoEditor.project.files['wall.png']);
      const d = velmoEditor.ws.getAllBlocks(false).find(b => b.type === 'v_decl_real');
      d.setFieldValue('3', 'VALUE');
      const ws = velmoEditor.ws, v = ws.getVariableMap().createVariable('by_number', 'Picture');
      const decl = ws.newBlock('v_decl_picture'); decl.setFieldValue(v.getId(), 'VAR'); decl.setFieldValue('3', 'VALUE');
      decl.initSvg(); decl.render(); d.nextConnection.connect(decl.previousConnection);
      await new Promise(r => setTimeout(r, 0));
      return document.querySelectorAll('#media-list figure').length;
    });
    await page.click('#media-list figure[data-name="extra"] .pick');
    await page.click('#media-edit .remove');
    const after = await page.evaluate(() => ({items: document.querySelectorAll('#media-list figure').length,
      file: 'extra.png' in velmoEditor.project.files, source: velmoEditor.writeOut().source}));
    const renumbered = after.source.includes('  real score = 3\n  picture by_number = 2\n');
    await page.evaluate(() => {
      const ws = velmoEditor.ws;
      ws.getAllBlocks(false).find(b => b.type === 'v_decl_picture').dispose(true);
      ws.getVariableMap().deleteVariable(ws.getVariableMap().getVariable('by_number', 'Picture'));
      ws.getAllBlocks(false).find(b => b.type === 'v_decl_real').setFieldValue('0', 'VALUE');
    });
    const restored = await page.evaluate(() => velmoEditor.writeOut().source);
    check(r === 6 && after.items === 5 && !after.file && renumbered && restored === withSprite,
          `a picture removed: ${r} then ${after.items} items, a number binding follows, a number variable does not:\n${after.source}`);
  }

  // ---- a .vsrc with a map: opened, one square painted ----
  {
    const hedgehog = fs.readFileSync(path.join(repo, 'examples/hedgehog.vsrc'), 'utf8');
    const error = await page.evaluate(text => velmoEditor.openSource(text), hedgehog);
    if (error) {
      check(/^line \d+/.test(error), `examples/hedgehog.vsrc is refused with its line: ${error}`);
    } else {
      await page.click('#media-list figure[data-section="maps"] .pick');
      const before = await page.evaluate(() => velmoEditor.writeOut().source);
      const canvasBox = await page.locator('.map-painter .map-canvas').boundingBox();
      await page.click('.map-painter .swatch[data-picture="apple"]');
      await page.mouse.click(canvasBox.x + 2.5 * canvasBox.width / 15, canvasBox.y + 1.5 * canvasBox.height / 10);
      const after = await page.evaluate(() => velmoEditor.writeOut().source);
      const rows = s => s.match(/rows\n((?: {6}".*"\n)+)/)[1].trim().split(/\s+/).map(r => JSON.parse(r));
      const a = rows(before), b = rows(after);
      const diff = [];
      a.forEach((r, y) => [...r].forEach((c, x) => { if (b[y][x] !== c) diff.push(`${x},${y}:${c}>${b[y][x]}`); }));
      check(diff.join() === '2,1:.>a', `one square painted on the hedgehog's maze changes that square only: ${diff.join()}`);
      check(before.replace(/ {4}legend\n[\s\S]*?(?=global)/, '') === after.replace(/ {4}legend\n[\s\S]*?(?=global)/, ''),
            'and nothing else in the source');
    }
  }

  // A map whose squares carry a value: its picture paints that value, the legend stays.
  {
    const valued = 'pictures\n  wall "wall.png"\n  floor "floor.png"\nmaps\n  level\n    legend\n      "#" wall\n      "." floor 7\n' +
      '    rows\n      "###"\n      "#.#"\n' + program;
    const error = await page.evaluate(async ([text, m]) => {
      const e = velmoEditor.openSource(text);
      for (const [k, v] of Object.entries(m)) velmoEditor.project.files[k] = new Uint8Array(v);
      velmoEditor.open(velmoEditor.state());
      return e;
    }, [valued, {'wall.png': [...media['wall.png']], 'floor.png': [...media['floor.png']]}]);
    await page.click('#media-list figure[data-section="maps"] .pick');
    const swatches = await page.locator('.map-painter .swatch').allTextContents();
    await page.click('.map-painter .swatch[data-picture="floor"]');
    const b = await box();
    await page.mouse.click(b.x + b.width / 6, b.y + b.height / 4);
    const out = await page.evaluate(() => velmoEditor.writeOut().source);
    check(!error && swatches.join() === 'wall,floor 7' && out.includes('    legend\n      "#" wall\n      "." floor 7\n    rows\n      ".##"\n      "#.#"\n'),
          `a valued square painted keeps its value and legend (${swatches.join()}):\n${out}`);
    // The keyboard: from the clicked square one to the right, Space paints it, Ctrl+Z takes it back.
    const rowsNow = () => page.evaluate(() => velmoEditor.writeOut().source.match(/rows\n((?: {6}".*"\n)+)/)[1].replace(/\s+/g, ''));
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Space');
    const keyed = await rowsNow();
    await page.keyboard.press('Control+z');
    const back = await rowsNow();
    check(keyed === '"..#""#.#"' && back === '".##""#.#"', `arrow keys and Space paint, Ctrl+Z undoes: ${keyed} ${back}`);
  }

  // A sound: bound to a new variable of its kind, heard in the panel, built natively.
  {
    const kick = [...fs.readFileSync(path.join(repo, 'examples/sound_board/kick.wav'))];
    await page.evaluate(([program, kick]) => { velmoEditor.openSource(program); velmoEditor.addMedia('kick.wav', new Uint8Array(kick)); }, [program, kick]);
    await page.selectOption('#media-list figure[data-section="sounds"] select.bind', 'new');
    await page.waitForFunction(() => /\n  sound \w+ = kick\n/.test(velmoEditor.writeOut().source));
    await page.click('#media-list figure[data-section="sounds"] .pick');
    await page.click('#media-edit .listen');
    const r = await page.evaluate(() => ({source: velmoEditor.writeOut().source, options: [...document.querySelector('#media-list figure select.bind').options].map(o => o.textContent)}));
    let built = true;
    try { buildAndSnap(path.join(outDir, 'sound'), r.source, {'kick.wav': kick}); } catch (e) { built = false; console.error(String(e.stderr)); }
    check(built && r.options.length === 3 && /sound kick = kick/.test(r.source), `a sound bound to a new variable builds: ${r.options.join('|')}`);
  }

  // ---- 200 % zoom: the panel with the painter open stays inside the side ----
  await page.evaluate(program => velmoEditor.openSource(program), program);
  await page.evaluate(m => { for (const [k, v] of Object.entries(m)) velmoEditor.addMedia(k, new Uint8Array(v)); },
    Object.fromEntries(Object.entries(media).map(([k, v]) => [k, [...v]])));
  await page.click('#new-map');
  await page.setViewportSize({width: 640, height: 450});
  const zoom = await page.evaluate(() => {
    const side = document.getElementById('side').getBoundingClientRect();
    const wide = [...document.querySelectorAll('#media button, #media select, #media canvas, #media input')]
      .filter(e => { const r = e.getBoundingClientRect(); return r.width && (r.right > side.right + 1 || r.left < side.left - 1); }).length;
    const small = [...document.querySelectorAll('.map-painter .tool, .map-painter .swatch')].filter(e => e.getBoundingClientRect().height < 32).length;
    return {wide, small, scroll: document.documentElement.scrollWidth - innerWidth};
  });
  check(zoom.wide === 0 && zoom.small === 0 && zoom.scroll <= 0, `200 % zoom: ${JSON.stringify(zoom)}`);

  // With the web build: a .vel with a map, decompiled in the page, opens with the map in the painter.
  if (webDir) {
    const vel = buildAndSnap(path.join(outDir, 'vel-import'), handMap, media).vel;
    const error = await page.evaluate(bytes => velmoEditor.importFile('painted.vel', new Uint8Array(bytes)), [...vel]);
    await page.click('#media-list figure[data-section="maps"] .pick');
    const squares = await page.evaluate(() => {
      const pictures = velmoEditor.project.media.find(m => m.section === 'pictures').entries.map(e => e.name);
      const g = VelmoMaps.parse(velmoEditor.project.media.find(m => m.section === 'maps').entries[0].lines);
      const index = p => /^\d+$/.test(p) ? Number(p) : pictures.indexOf(p);
      const rows = [];
      for (let y = 0; y < g.height; y++) rows.push(g.squares.slice(y * g.width, (y + 1) * g.width).map(s => index(s[0])).join(''));
      return {rows: rows.join('/'), painter: !!document.querySelector('.map-painter .map-canvas')};
    });
    check(!error && squares.painter && squares.rows === '22222/11111/11011/11111', `a .vel's map in the painter: ${error ?? ''} ${squares.rows}`);
  }

  // In German the panel and the painter speak German.
  {
    await page.setViewportSize({width: 1280, height: 900});
    await page.evaluate(() => velmoEditor.setLanguage('de'));
    await page.click('#new-map');
    const r = await page.evaluate(() => ({button: document.getElementById('new-map').textContent,
      tools: [...document.querySelectorAll('.map-painter .tool')].map(b => b.textContent.trim()).join(','),
      none: document.querySelector('#media-list select.bind').options[0].textContent}));
    await page.evaluate(() => velmoEditor.setLanguage('en'));
    check(r.button === '+ Neue Karte' && r.tools.startsWith('Malen,Füllen,Radierer') && r.none === '— keine Variable —', `German: ${JSON.stringify(r)}`);
  }

  check(outside.length === 0, `requests that would leave the machine: ${outside.join(' ')}`);
  check(errors.length === 0, `page errors: ${errors.join('\n')}`);
} finally {
  await browser.close();
  server.close();
}
done();
