// How far the page's small text is from the desktop's, pixel by pixel: the three families,
// plain, bold, italic and bold italic, at 8 to 16 pixels, drawn by the desktop (a headless
// snapshot) and by the page in headless Chromium; prints, per face and in all, the pixels
// the desktop inks and the page does not (missing), and the other way round (extra).
// A measurement, not a test: its figures go in docs/web.md.
//
// usage: node text_sweep.mjs TOP VELMO WORKDIR     (the page from TOP/build/web)
import {mkdirSync, writeFileSync, readFileSync} from 'node:fs';
import path from 'node:path';
import {execFileSync} from 'node:child_process';
import {serve, launch, readPng, buildProgram, writePng} from './page_harness.mjs';

const [top, velmo, work] = process.argv.slice(2).map((a) => path.resolve(a));
mkdirSync(work, {recursive: true});
const families = [['sans', ''], ['serif', ' textout_serif=true'], ['mono', ' textout_courier=true']];
const styles = [['plain', ''], ['bold', ' textout_bold=true'], ['italic', ' textout_italic=true'],
                ['bold italic', ' textout_bold=true textout_italic=true']];
const sizes = [8, 9, 10, 11, 12, 13, 14, 15, 16];
const text = 'small print: Hill, minimum 42';
// One board a face, its sizes one under another; each board held two seconds (36 ticks).
const faces = families.flatMap(([f, fa]) => styles.map(([s, sa]) => ({name: `${f} ${s}`, attrs: fa + sa})));
let src = 'program\nfunction main\n  do\n';
for (const face of faces) {
  src += '    draw_fill_box graph_color=16777215\n';
  let y = 9.5;
  for (const px of sizes) {
    y -= (px + 4) / 32;
    src += `    textout textout_text="${text}" graph_color=0 textout_x=0.2 textout_y=${y.toFixed(4)} textout_h=${(px / 32).toFixed(5)}${face.attrs}\n`;
  }
  src += '    wait 2\n';
}
const source = path.join(work, 'text_sweep.vsrc'), program = path.join(work, 'text_sweep.vel');
writeFileSync(source, src);
buildProgram(velmo, source, program);
const snaps = faces.map((f, k) => ({tick: 36 * k + 18, file: `sweep${k}.png`}));
execFileSync(velmo, ['run', '--headless', ...snaps.flatMap((s) => ['--snapshot', `${s.tick}:${path.join(work, 'native.' + s.file)}`]), program]);

const srv = await serve({'/': path.join(top, 'build', 'web'), '/t/': work});
const browser = await launch(top);
const page = await browser.newPage({viewport: {width: 1400, height: 1000}});
await page.goto(srv.base + '/');
const shots = await page.evaluate(async ({url, args}) => {
  const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const run = window.velmoRun;
  await run.start(bytes, {name: 'text_sweep.vel', args, virtualTime: true});
  return run.snapshots.map((s) => s && {width: s.width, height: s.height, data: [...s.data]});
}, {url: '/t/text_sweep.vel', args: snaps.flatMap((s) => ['--snapshot', `${s.tick}:${s.file}`])});
await browser.close();
await srv.close();

let allMissing = 0, allExtra = 0, allInk = 0;
faces.forEach((face, k) => {
  const want = readPng(readFileSync(path.join(work, 'native.' + snaps[k].file))), shot = shots[k];
  writeFileSync(path.join(work, 'canvas.' + snaps[k].file), writePng(shot));
  let missing = 0, extra = 0, ink = 0;
  for (let i = 0; i < want.pixels.length; i++) {
    const n = want.pixels[i] === 0, c = shot.data[i * 4] === 0 && shot.data[i * 4 + 1] === 0 && shot.data[i * 4 + 2] === 0;
    ink += n;
    missing += n && !c;
    extra += c && !n;
  }
  console.log(`${face.name.padEnd(18)} desktop ink ${String(ink).padStart(5)}  missing ${String(missing).padStart(4)}  extra ${String(extra).padStart(4)}  differ ${missing + extra}`);
  allMissing += missing; allExtra += extra; allInk += ink;
});
console.log(`${'all'.padEnd(18)} desktop ink ${String(allInk).padStart(5)}  missing ${String(allMissing).padStart(4)}  extra ${String(allExtra).padStart(4)}  differ ${allMissing + allExtra}`);
