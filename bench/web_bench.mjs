// The web build side by side with the desktop one, in one run (a benchmark, not a test):
// the executor cases of bench/peers in bench/web/bench.html against `velmo run --headless`,
// the time until the page is ready for input, and the size of the engine's wasm.
//
// usage: node bench/web_bench.mjs [RUNS] [CASE ...]
//                                           (after scripts/build release and scripts/web;
//                                           cases of bench/peers, by default loop fib text list)
//        node bench/web_bench.mjs --no-jspi [RUNS]
//                                           (pages where JSPI is hidden, as in a browser without
//                                           it: the Asyncify build, velmo-asyncify.wasm)
//        node bench/web_bench.mjs --firefox [--no-jspi] [RUNS]
//                                           (headless Firefox, firefox-esr: as it ships, with
//                                           JSPI, or with JSPI switched off by its preference)
//        VELMO_BENCH_CHROMIUM_FLAGS='--js-flags=--no-liftoff' node bench/web_bench.mjs
//                                           (Chromium's own flags, to see where time goes)
import {execFileSync} from 'node:child_process';
import {mkdtempSync, copyFileSync, readFileSync, statSync, symlinkSync, readdirSync} from 'node:fs';
import {gzipSync} from 'node:zlib';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {serve, launch, buildProgram} from '../tests/web/page_harness.mjs';
import {launchFirefox} from '../tests/web/firefox_harness.mjs';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const options = process.argv.slice(2);
const noJspi = options.includes('--no-jspi');
const firefox = options.includes('--firefox');
const words = options.filter((o) => !o.startsWith('--'));
const runs = Number(words[0] || 7);
const engine = noJspi ? 'velmo-asyncify' : 'velmo';
// The browser, and a page of the mode: in Chromium JSPI is hidden before any script of the
// page runs, in Firefox it is switched off by its preference. A page: goto, waitFor(fn,
// arg, ms), evaluate(fn, arg), close.
async function openBrowser() {
  if (firefox) {
    const b = await launchFirefox({prefs: noJspi ? {'javascript.options.wasm_js_promise_integration': false} : {}});
    return {close: () => b.close(), newPage: () => b.newTab()};
  }
  const b = await launch(top, (process.env.VELMO_BENCH_CHROMIUM_FLAGS || '').split(' ').filter(Boolean));
  return {
    close: () => b.close(),
    async newPage() {
      const p = await b.newPage();
      if (noJspi) await p.addInitScript(() => { delete WebAssembly.Suspending; delete WebAssembly.promising; });
      return {goto: (url) => p.goto(url), evaluate: (fn, arg) => p.evaluate(fn, arg), close: () => p.close(),
              waitFor: (fn, arg, ms) => p.waitForFunction(fn, arg, {timeout: ms}).then(() => true)};
    },
  };
}
const velmo = path.join(top, 'build', 'release', 'velmo');
const page = path.join(top, 'build', 'web');
const work = mkdtempSync(path.join(os.tmpdir(), 'velmo-web-bench-'));
const cases = words.length > 1 ? words.slice(1) : ['loop', 'fib', 'text', 'list'];
for (const c of ['empty', ...cases]) buildProgram(velmo, path.join(top, 'bench', 'peers', c + '.vsrc'), path.join(work, c + '.vel'));
copyFileSync(path.join(top, 'bench', 'web', 'bench.html'), path.join(work, 'bench.html'));
// bench.html loads the engine and the page's script beside itself: they are the page's.
for (const f of readdirSync(page)) if (/^velmo|^fonts$/.test(f)) symlinkSync(path.join(page, f), path.join(work, f));

const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
// The desktop's runs are made before and after the page's, so that a busy moment of the
// machine weighs on both sides alike; the median of all of them counts.
const nativeTimes = Object.fromEntries(cases.map((c) => [c, []]));
function runNative() {
  for (const c of cases)
    for (let i = 0; i < runs; i++) {
      const t = process.hrtime.bigint();
      execFileSync(velmo, ['run', '--headless', path.join(work, c + '.vel')], {stdio: 'ignore'});
      nativeTimes[c].push(Number(process.hrtime.bigint() - t) / 1e6);
    }
}
runNative();

const srv = await serve({'/': page, '/b/': work});
const browser = await openBrowser();
const bench = await browser.newPage();
await bench.goto(srv.base + '/b/bench.html?runs=' + runs + cases.map((c) => '&case=' + c + '.vel').join(''));
if (!(await bench.waitFor(() => !!window.benchResults, null, 600000))) throw new Error('the benchmark page did not finish');
const web = await bench.evaluate(() => window.benchResults);
const ran = await bench.evaluate(() => VelmoPage.engine.kind);
if (ran !== (noJspi ? 'asyncify' : 'jspi')) throw new Error('the page ran the ' + ran + ' build');
runNative();
const native = Object.fromEntries(cases.map((c) => [c, median(nativeTimes[c])]));

// Ready for input: from the click on "play" to the board's first frame (the engine
// fetched, compiled and started), and from navigation to the play button (the page and
// the program loaded).
const ready = [], loaded = [];
for (let i = 0; i < runs; i++) {
  const p = await browser.newPage();
  await p.goto(srv.base + '/?program=/b/empty.vel');
  await p.waitFor(() => document.body.dataset.state === 'ready', null, 30000);
  loaded.push(await p.evaluate(() => performance.now()));
  await p.evaluate(() => {
    const run = window.velmoRun, present = run.present.bind(run);
    window.firstFrame = null;
    run.present = function () { if (window.firstFrame === null) window.firstFrame = performance.now(); return present(...arguments); };
    window.clicked = performance.now();
    document.getElementById('play').click();
  });
  await p.waitFor(() => window.firstFrame !== null || document.body.dataset.state === 'ended', null, 20000);
  ready.push(await p.evaluate(() => (window.firstFrame ?? performance.now()) - window.clicked));
  await p.close();
}
await browser.close();
await srv.close();

const wasm = readFileSync(path.join(page, engine + '.wasm'));
console.log(`velmo in the browser (headless ${firefox ? 'Firefox' : 'Chromium'}${noJspi ? ', without JSPI: the Asyncify build' : ''}) against the desktop velmo, ${runs} runs each, medians`);
console.log('(desktop: the whole process, its runs made before and after the page\'s; page: a run from');
console.log(` its start to its end, after the page's first, which also compiles ${engine}.wasm and is shown apart)`);
console.log('case        desktop ms   page ms   ratio   page first run ms');
for (const c of cases) {
  const w = web[c + '.vel'].median;
  console.log(`${c.padEnd(10)} ${native[c].toFixed(1).padStart(10)} ${w.toFixed(1).padStart(9)} ${(w / native[c]).toFixed(2).padStart(7)}x ${web[c + '.vel'].first.toFixed(1).padStart(9)}`);
}
console.log(`page loaded with its program: ${median(loaded).toFixed(0)} ms; click to first frame: ${median(ready).toFixed(0)} ms`);
console.log(`${engine}.wasm: ${(wasm.length / 1048576).toFixed(2)} MiB, ${(gzipSync(wasm, {level: 9}).length / 1048576).toFixed(2)} MiB gzipped; ` +
            `${engine}.js ${(statSync(path.join(page, engine + '.js')).size / 1024).toFixed(0)} KiB`);
