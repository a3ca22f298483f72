// Source form -> blocks -> source form, without a browser (Blockly on node): every program of
// the end-to-end tests, the examples and the tutorial that the blocks can show gives the same
// container as its own source; what they cannot show is refused with its line, never a fault.
// node source_round_trip.mjs REPO VELMO OUTDIR SOURCE...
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

let passed = 0, failed = 0, shown = 0;
const copies = new Map();  // source folder -> its copy in OUTDIR
const check = (ok, what) => { if (ok) passed++; else { failed++; console.error('FAIL: ' + what); } };
const build = (src, out) => {
  try { execFileSync(velmo, ['build', src, '-o', out], {stdio: 'pipe'}); return true; } catch (e) { return false; }
};
for (const src of sources) {
  const name = path.basename(src, '.vsrc');
  const own = path.join(outDir, name + '.vel');
  if (!build(src, own)) continue;  // programs that test the builder's refusals
  const r = VelmoImport.importSource(fs.readFileSync(src, 'utf8'));
  if (r.error) { check(/^line \d+: /.test(r.error), `${name}: ${r.error}`); continue; }
  const error = VelmoBlocks.load(ws, r.project.workspace);
  if (error) { check(false, `${name}: ${error}`); continue; }
  const w = VelmoBlocks.write(ws, r.project.media, r.project.program);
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
console.log(`${shown} of ${sources.length} sources shown as blocks (the others refused with their line, or not built)`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
