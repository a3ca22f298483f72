// Source form -> blocks -> source form, without a browser (Blockly on node), for every program
// of the end-to-end tests, the examples, the tutorial and the containers of tests/containers:
//  - a source opened as blocks and written out gives the same container as its own source;
//  - its container decompiled (`velmo decompile`), opened as blocks, written out and built is
//    canonically the same program (`velmo info --canonical`): attributes, empty parts and
//    settings come back from the blocks' state;
//  - what the blocks cannot show is refused with its line, never a fault; a decompiled program
//    may be refused only when read_only.txt names it with the reason (and one that opens as
//    blocks must leave that list).
// node source_round_trip.mjs REPO VELMO OUTDIR SOURCE_OR_CONTAINER...
import fs from 'node:fs';
import path from 'node:path';
import {execFileSync} from 'node:child_process';
import {createRequire} from 'node:module';

const [repo, velmo, outDir, ...sources] = process.argv.slice(2);
const require = createRequire(path.join(repo, 'web/editor/package.json'));
globalThis.Blockly = require('blockly');
for (const f of ['blocks.gen.js', 'velmo_blocks.js', 'import_source.js']) require(path.join(repo, 'web/editor', f));
VelmoBlocks.setLanguage('en');
VelmoBlocks.define();
const ws = new Blockly.Workspace();
fs.rmSync(outDir, {recursive: true, force: true});
fs.mkdirSync(outDir, {recursive: true});

// NAME  REASON: a program that opens read-only, and the words its message must hold.
const readOnly = new Map(fs.readFileSync(path.join(path.dirname(new URL(import.meta.url).pathname), 'read_only.txt'), 'utf8')
  .split('\n').filter(l => l.trim() && !l.startsWith('#')).map(l => { const m = l.match(/^(\S+)\s+(.*)$/); return [m[1], m[2].trim()]; }));

let passed = 0, failed = 0, shown = 0, decompiled = 0, shownDecompiled = 0, plain = 0;
const copies = new Map();  // source folder -> its copy in OUTDIR
const check = (ok, what) => { if (ok) passed++; else { failed++; console.error('FAIL: ' + what); } };
const run = args => execFileSync(velmo, args, {stdio: 'pipe', encoding: 'utf8'});
const build = (src, out) => { try { run(['build', src, '-o', out]); return true; } catch (e) { return false; } };
const canonical = f => run(['info', '--canonical', f]);
// Opens a source as blocks and writes it out again: {source, problems} or {error}.
function throughBlocks(text) {
  const r = VelmoImport.importSource(text);
  if (r.error) return {error: r.error};
  const error = VelmoBlocks.load(ws, r.project.workspace);
  if (error) return {loadError: error};
  return VelmoBlocks.write(ws, r.project.media, r.project.program);
}
// What a child sees of attributes: a caption or an icon on the block, a switched-off block
// greyed, the rest only as ⋯ (kept for the container).
{
  const r = VelmoImport.importSource(`global
  real score = 0 {caption="my score"}
  function main {id=12 caption="Garden Game"}
function main {nocaption}
  do
    draw_flood graph_color=(color {icon=5})
    wait 5 {off}
    score = (add score (2 {off}) 1)
`);
  check(!r.error, `attributes open as blocks: ${r.error}`);
  if (!r.error) {
    check(!VelmoBlocks.load(ws, r.project.workspace), 'attributes load');
    const more = type => ws.getBlocksByType(type, false).map(b => b.getField('MORE')?.getText() ?? '');
    const cases = [
      ['v_decl_real', ['caption “my score”']],
      ['v_decl_function', ['caption “Garden Game” ⋯']],
      ['v_function', ['⋯']],
      ['e_color__number', ['icon 5']],
      ['e_wait', ['']],
    ];
    for (const [type, want] of cases) check(JSON.stringify(more(type)) === JSON.stringify(want), `${type} shows ${JSON.stringify(more(type))}, not ${JSON.stringify(want)}`);
    const off = ws.getAllBlocks(false).filter(b => !b.isEnabled()).map(b => b.type + (b.type === 'v_number' ? b.getFieldValue('NUM') : '')).sort();
    check(off.join() === 'e_wait,v_number2', `switched-off blocks: ${off.join()}`);
    const w = VelmoBlocks.write(ws, r.project.media, r.project.program);
    check(w.source.includes('wait 5 {off}') && w.source.includes('(add score (2 {off}) 1)') && w.source.includes('function main {id=12 caption="Garden Game"}') &&
          w.source.includes('function main {nocaption}\n') && w.source.includes('(color {icon=5})'), `attributes written back:\n${w.source}`);
  }
}

const seen = new Set();
for (const src of sources) {
  const kind = src.endsWith('.vel') ? 'container' : 'source';
  let name = path.basename(src).replace(/\.(vsrc|vel)$/, '');
  if (seen.has(name)) name = path.basename(path.dirname(src)) + '_' + name;  // tutorial steps beside programs
  seen.add(name);
  const own = path.join(outDir, name + '.vel');
  if (kind === 'container') fs.copyFileSync(src, own);
  else if (!build(src, own)) continue;  // programs that test the builder's refusals

  if (kind === 'source') {
    plain++;
    const w = throughBlocks(fs.readFileSync(src, 'utf8'));
    if (w.error) check(/^line \d+: /.test(w.error), `${name}: ${w.error}`);
    else if (w.loadError) check(false, `${name}: ${w.loadError}`);
    else {
      // In a copy of the source's folder, so that its pictures and sounds are found.
      const dir = path.dirname(path.resolve(src));
      if (!copies.has(dir)) {
        copies.set(dir, path.join(outDir, 'folder' + copies.size));
        fs.cpSync(dir, copies.get(dir), {recursive: true});
      }
      const again = path.join(copies.get(dir), `${name}.blocks.vsrc`);
      fs.writeFileSync(again, w.source);
      const ok = build(again, path.join(outDir, name + '.blocks.vel'));
      shown++;
      check(ok && w.problems.length === 0 &&
            Buffer.compare(fs.readFileSync(own), fs.readFileSync(path.join(outDir, name + '.blocks.vel'))) === 0,
            `${name}: the program from blocks is not its own container`);
    }
  }

  // The container decompiled, as the editor opens a .vel.
  const dir = path.join(outDir, 'decompiled-' + name);
  fs.mkdirSync(dir);
  const dsrc = path.join(dir, name + '.vsrc');
  try { run(['decompile', own, '-o', dsrc]); } catch (e) { continue; }  // what no source can say
  decompiled++;
  const w = throughBlocks(fs.readFileSync(dsrc, 'utf8'));
  const listed = readOnly.get(name);
  if (w.error || w.loadError) {
    const error = w.error ?? w.loadError;
    check(listed !== undefined && /^line \d+: /.test(error) && error.includes(listed),
          `${name}: decompiled, it opens read-only: ${error}` + (listed ? ` (read_only.txt expects "${listed}")` : ' (not in read_only.txt)'));
    continue;
  }
  check(listed === undefined, `${name}: decompiled, it opens as blocks now: take it out of read_only.txt`);
  fs.writeFileSync(path.join(dir, name + '.blocks.vsrc'), w.source);
  const again = path.join(dir, name + '.blocks.vel');
  const ok = build(path.join(dir, name + '.blocks.vsrc'), again);
  shownDecompiled++;
  check(ok && w.problems.length === 0 && canonical(again) === canonical(own),
        `${name}: decompiled, as blocks and built again it is not canonically the same program`);
}
for (const name of readOnly.keys()) check(seen.has(name), `read_only.txt names ${name}, which is no program here`);
console.log(`${shown} of ${plain} sources shown as blocks (the others refused with their line)`);
console.log(`${shownDecompiled} of ${decompiled} decompiled programs shown as blocks and canonically the same; ${readOnly.size} read-only (read_only.txt)`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
