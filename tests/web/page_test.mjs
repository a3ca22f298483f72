// The page in headless Chromium: every example's golden frames, taken from the canvas, equal
// the desktop's snapshots (the run on the virtual clock, with the example's input script);
// the hedgehog is steered with the arrow keys and Esc ends it; the caption is the title.
// All of it twice: as Chromium runs it (JSPI: velmo.wasm), and in pages where JSPI is hidden,
// as in a browser without it (the Asyncify build: velmo-asyncify.wasm).
//
// usage: node page_test.mjs TOP VELMO WORKDIR     (TOP: the source tree; VELMO: the desktop
// velmo, which builds the examples; the page comes from TOP/build/web)
import {mkdirSync, readFileSync, existsSync, readdirSync} from 'node:fs';
import path from 'node:path';
import {writeFileSync} from 'node:fs';
import {serve, launch, readPng, firstDifference, buildProgram, writePng, checkTextBoard, TEXT_COLOURS, differenceBeyondText} from './page_harness.mjs';

const [top, velmo, work] = process.argv.slice(2).map((a) => path.resolve(a));
mkdirSync(work, {recursive: true});
const expectations = path.join(top, 'tests', 'examples');
const failures = [];
let passed = 0;
let mode = null;  // the pass: {label, hideJspi, wasm: the engine the page must run}
function check(ok, what) {
  what = mode.label + what;
  if (ok) passed++;
  else failures.push(what);
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
}

const srv = await serve({'/': path.join(top, 'build', 'web'), '/t/': work});
const browser = await launch(top);

// A page of this pass; `engines` lists the wasm files it fetches.
async function newPage(options = {}) {
  const page = await browser.newPage(options);
  if (mode.hideJspi) await page.addInitScript(() => { delete WebAssembly.Suspending; delete WebAssembly.promising; });
  page.engines = [];
  page.on('request', (r) => { if (/\.wasm$/.test(r.url())) page.engines.push(r.url().split('/').pop()); });
  return page;
}

// Runs a program in a fresh page; resolves with what the page saw.
async function runInPage(program, {args = [], files = {}, virtualTime = false, captureAudio = false}) {
  const page = await newPage({viewport: {width: 1400, height: 1000}});
  const errors = [], messages = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => messages.push(m.text()));
  await page.goto(srv.base + '/');
  const fileData = Object.fromEntries(Object.entries(files).map(([k, v]) => [k, [...v]]));
  const result = await page.evaluate(async ({url, args, fileData, virtualTime, captureAudio}) => {
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    const files = {};
    for (const k in fileData) files[k] = new Uint8Array(fileData[k]);
    const run = window.velmoRun;
    const code = await run.start(bytes, {name: url.split('/').pop(), args, files, virtualTime, captureAudio});
    const shots = run.snapshots.map((s) => s && {width: s.width, height: s.height, data: [...s.data]});
    const written = {};
    for (const a of args) {
      const m = /^[^:]+:(.+\.png)$/.exec(a);
      if (m) {
        const b = run.readFile('/run/program/' + m[1]);
        if (b) written[m[1]] = [...b];
      }
    }
    const audio = captureAudio ? [...run.audioCapture()] : null;
    return {code, output: run.output, shots, written, title: document.title, audio};
  }, {url: '/t/' + path.basename(program), args, fileData, virtualTime, captureAudio});
  await page.close();
  result.errors = errors;
  result.engines = page.engines;
  result.messages = messages;
  return result;
}

// The checks of one pass.
async function checkPage() {
  // --- text on the board: each text's box within a pixel of the desktop's, and the rows its
  // underline and strike-out set the desktop's ---
  {
    const source = path.join(top, 'tests', 'web', 'programs', 'text_boxes.vsrc');
    const program = path.join(work, 'text_boxes.vel');
    buildProgram(velmo, source, program);
    // The program's two boards: faces, sizes and angles; then underline, strike-out and tabs.
    // `whole`: the colours (as the palette has them) of small texts whose strokes must not
    // break up (the small print, 11 pixels).
    const boards = [{tick: '20', name: 'text_boxes', texts: 11, whole: [0x008383]},
                    {tick: 'exit', name: 'text_lines', texts: 16, rules: 11}];
    const {execFileSync} = await import('node:child_process');
    const nativeOut = execFileSync(velmo, ['run', '--headless', '--language', '5',
      ...boards.flatMap((b) => ['--snapshot', `${b.tick}:${path.join(work, b.name + '.native.png')}`]), program]).toString();
    const r = await runInPage(program, {args: ['--language', '5', ...boards.flatMap((b) => ['--snapshot', `${b.tick}:${b.name}.png`])],
                                        virtualTime: true});
    check(r.output === nativeOut && /Počítáme: ŽLUŤOUČKÝ KŮŇ/.test(r.output), `text: the Czech text round-trips (${r.output.trim()})`);
    // The engine the browser gets, and a word for developers only where it is the fallback.
    check(r.engines.join() === mode.wasm, `engine: the page runs ${mode.wasm} (${r.engines.join(', ')})`);
    const told = r.messages.filter((m) => /JSPI/.test(m));
    check(mode.hideJspi ? told.length === 1 : told.length === 0, `engine: the browser's console ${mode.hideJspi ? 'says' : 'does not say'} which build runs (${told.join('; ')})`);
    boards.forEach((board, k) => {
      const want = readPng(readFileSync(path.join(work, board.name + '.native.png'))), shot = r.shots[k];
      if (shot) writeFileSync(path.join(work, board.name + '.canvas.png'), writePng(shot));
      checkTextBoard(check, board, want, shot);
    });
  }

  // --- sound: the page's capture equals the desktop's --audio-out, byte for byte ---
  {
    const program = path.join(work, 'sound_board.vel');
    buildProgram(velmo, path.join(top, 'examples', 'sound_board.vsrc'), program);
    const native = path.join(work, 'sound_board.native.wav');
    const {execFileSync} = await import('node:child_process');
    execFileSync(velmo, ['run', '--headless', '--max-ticks', '300', '--audio-out', native, program]);
    const r = await runInPage(program, {args: ['--max-ticks', '300'], virtualTime: true, captureAudio: true});
    const want = readFileSync(native), got = Buffer.from(r.audio);
    check(want.length > 44 + 22050 * 4, `sound: the desktop's capture holds sound (${want.length} bytes)`);
    check(got.equals(want), `sound: the page's capture equals the desktop's (${got.length} bytes against ${want.length})`);
  }

  // --- music: js-synthesizer with timgm6mb is heard, the capture as long as the desktop's ---
  {
    const program = path.join(work, 'music.vel');
    buildProgram(velmo, path.join(top, 'examples', 'music.vsrc'), program);
    const native = path.join(work, 'music.native.wav');
    const {execFileSync} = await import('node:child_process');
    execFileSync(velmo, ['run', '--headless', '--max-ticks', '110', '--audio-out', native, program], {cwd: work});
    const r = await runInPage(program, {args: ['--max-ticks', '110'], virtualTime: true, captureAudio: true});
    const want = readFileSync(native), got = Buffer.from(r.audio);
    let loud = 0;
    for (let i = 44; i + 1 < got.length; i += 2) loud = Math.max(loud, Math.abs(got.readInt16LE(i)));
    check(got.length === want.length, `music: the page's capture is as long as the desktop's (${got.length} bytes against ${want.length})`);
    check(loud > 1000, `music: the tune is heard in the page (peak ${loud})`);
    check(r.errors.length === 0, `music: no page errors ${r.errors.join('; ')}`);
  }

  // --- sound on the page's clock: where the browser's sound never runs (as Firefox's on a
  // machine without a sound output) a program that waits for its sound to end goes on;
  // after a click every run of the page is heard ---
  {
    const program = path.join(work, 'sound_wait.vel');
    buildProgram(velmo, path.join(top, 'tests', 'web', 'programs', 'sound_wait.vsrc'), program);
    const quiet = await newPage();
    await quiet.addInitScript(() => {
      const AC = window.AudioContext;
      window.AudioContext = class extends AC {
        constructor(o) { super(o); this.suspend(); }
        resume() { return new Promise(() => {}); }
      };
    });
    const page = await newPage();
    const errors = [];
    for (const p of [quiet, page]) p.on('pageerror', (e) => errors.push(e.message));
    const play = (page) => page.evaluate(async (url) => {
      const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
      const run = window.velmoRun;
      if (run.running) return {code: 'the first run still waits', output: run.output};
      const code = await Promise.race([run.start(bytes, {name: 'sound_wait.vel'}),
                                       new Promise((r) => setTimeout(() => r('still waiting'), 15000))]);
      return {code, output: run.output, heard: run.heardFrames};
    }, '/t/sound_wait.vel');
    await quiet.goto(srv.base + '/');
    const unheard = await play(quiet);
    check(unheard.code === 0 && unheard.output === 'playing\r\nheard\r\n' && unheard.heard === 0,
          `sound clock: where the sound does not run the sounds end unheard and the program goes on (${unheard.code}, ${JSON.stringify(unheard.output)}, ${unheard.heard} frames heard)`);
    await quiet.close();
    await page.goto(srv.base + '/?program=/t/sound_wait.vel');
    await page.click('#play');
    await page.waitForFunction(() => document.body.dataset.state === 'ended', null, {timeout: 15000}).catch(() => {});
    const first = await page.evaluate(() => ({output: window.velmoRun.output, heard: window.velmoRun.heardFrames}));
    const second = await play(page);
    check(first.output === 'playing\r\nheard\r\n' && first.heard > 8000, `sound clock: after the click the sounds are heard (${first.heard} frames)`);
    check(second.code === 0 && second.heard > 8000, `sound clock: and so are those of the page's next run (${second.heard} frames)`);
    check(errors.length === 0, `sound clock: no page errors ${errors.join('; ')}`);
    await page.close();
  }

  // --- drive C: in IndexedDB: the high-score table survives a reload ---
  {
    const program = path.join(work, 'high_scores.vel');
    buildProgram(velmo, path.join(top, 'examples', 'high_scores.vsrc'), program);
    const page = await newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    const play = (args) => page.evaluate(async ({url, args}) => {
      const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
      const code = await window.velmoRun.start(bytes, {name: 'high_scores.vel', args: ['--headless'], programArgs: args});
      return {code, output: window.velmoRun.output};
    }, {url: '/t/high_scores.vel', args});
    await page.goto(srv.base + '/');
    const first = await play(['420', 'Anna']);
    await page.reload();
    const second = await play(['100', 'Ben']);
    const names = second.output.split('\r\n').filter((l) => /^\d\d\.  /.test(l)).map((l) => l.split(/\s+/).pop());
    check(first.code === 0 && second.code === 0 && names.join(',') === 'Anna,Ben',
          `files: the table on drive C: survives a reload (${names.join(',')})`);
    check(errors.length === 0, `files: no page errors ${errors.join('; ')}`);
    await page.close();
  }

  // --- velmo pack --web: the folder plays from file:// and from a static server ---
  {
    const program = path.join(work, 'drawing.vel');
    buildProgram(velmo, path.join(top, 'examples', 'drawing.vsrc'), program);
    const folder = path.join(work, 'drawing-web');
    const {execFileSync} = await import('node:child_process');
    execFileSync(velmo, ['pack', '--web', program, '-o', folder], {env: {...process.env, VELMO_WEB_DIR: path.join(top, 'build', 'web')}});
    const want = readFileSync(path.join(expectations, 'drawing.out'), 'utf8');
    const folderServer = await serve({'/': folder});
    for (const [how, url] of [['file://', 'file://' + path.join(folder, 'index.html')], ['a static server', folderServer.base + '/']]) {
      const page = await newPage({viewport: {width: 1400, height: 1000}});
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(url);
      await page.click('#play');
      const ended = await page.waitForFunction(() => document.body.dataset.state === 'ended', null, {timeout: 20000}).then(() => true, () => false);
      const r = await page.evaluate(() => {
        const c = document.getElementById('board'), d = c.getContext('2d').getImageData(0, 0, c.width, 60).data;
        let red = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i] === 255 && d[i + 1] === 0 && d[i + 2] === 0) red++;
        return {output: window.velmoRun.output, title: document.title, red, engine: VelmoPage.engine.kind,
                embedded: !!window[VelmoPage.engine.embedded]};
      });
      // From file:// the engine comes as text (velmo-embed.js or velmo-asyncify-embed.js).
      const kind = mode.hideJspi ? 'asyncify' : 'jspi';
      const fromFile = how === 'file://';
      check(r.engine === kind && r.embedded === fromFile && page.engines.join() === (fromFile ? '' : mode.wasm),
            `pack --web from ${how}: the ${kind} engine, ${fromFile ? 'embedded' : 'fetched'} (${r.engine}, ${page.engines.join(', ')})`);
      check(ended && r.output === want, `pack --web from ${how}: the drawing example plays to its end, its console as on the desktop`);
      check(r.red > 200, `pack --web from ${how}: its title text is drawn (${r.red} red pixels)`);
      check(errors.length === 0, `pack --web from ${how}: no page errors ${errors.join('; ')}`);
      await page.close();
    }
    await folderServer.close();
  }

  // --- every example's golden frames ---
  const examples = readdirSync(expectations).filter((f) => f.endsWith('.args')).map((f) => f.slice(0, -5));
  for (const name of examples.sort()) {
    const goldens = readdirSync(expectations).filter((f) => f.startsWith(name + '.') && f.endsWith('.png'));
    if (!goldens.length) continue;
    const program = path.join(work, name + '.vel');
    buildProgram(velmo, path.join(top, 'examples', name + '.vsrc'), program);
    const args = readFileSync(path.join(expectations, name + '.args'), 'utf8').split('\n').filter(Boolean);
    const files = {};
    if (existsSync(path.join(expectations, name + '.input'))) {
      files[name + '.input'] = readFileSync(path.join(expectations, name + '.input'));
      args.push('--input', name + '.input');
    }
    const r = await runInPage(program, {args, files, virtualTime: true});
    check(r.errors.length === 0, `${name}: no page errors ${r.errors.join('; ')}`);
    const wantOut = existsSync(path.join(expectations, name + '.out')) ? readFileSync(path.join(expectations, name + '.out'), 'utf8') : null;
    if (wantOut !== null) check(r.output === wantOut, `${name}: console output as on the desktop` + (r.output === wantOut ? '' : `\n--- got\n${r.output}\n--- expected\n${wantOut}`));
    // The snapshots in the order the engine wrote them: by tick, those at exit last.
    const asked = [];
    for (let i = 0; i + 1 < args.length; i++)
      if (args[i] === '--snapshot') {
        const [tick, file] = args[i + 1].split(':');
        asked.push({tick: tick === 'exit' ? Infinity : Number(tick), file, order: asked.length});
      }
    const written = asked.filter((s) => r.written[s.file]).sort((a, b) => a.tick - b.tick || a.order - b.order);
    check(written.length === r.shots.length, `${name}: a canvas picture for each snapshot written (${written.length}, ${r.shots.length})`);
    written.forEach((s, i) => {
      const golden = path.join(expectations, `${name}.${s.file}`);
      if (!existsSync(golden)) return;
      const want = readPng(readFileSync(golden));
      const engine = readPng(Buffer.from(r.written[s.file]));
      const asPicture = {width: engine.width, height: engine.height, data: new Uint8Array(engine.pixels.length * 4)};
      engine.pixels.forEach((p, k) => asPicture.data.set([p >> 16, (p >> 8) & 255, p & 255, 255], k * 4));
      const engineDiff = engine.width !== want.width || engine.height !== want.height ? 'size differs'
        : TEXT_COLOURS[name] ? differenceBeyondText(asPicture, want, TEXT_COLOURS[name]) : firstDifference(asPicture, want);
      check(!engineDiff, `${name}: the engine's ${s.file} equals the desktop's ${engineDiff || ''}`);
      const shot = r.shots[i];
      // Glyphs come from the browser's rasteriser, not pango: the text itself is checked by
      // its boxes (below); here every pixel of the example must agree but those of its texts.
      const diff = !shot ? 'nothing on the canvas' : TEXT_COLOURS[name] ? differenceBeyondText(shot, want, TEXT_COLOURS[name])
                                                                    : firstDifference(shot, want);
      if (diff && shot) writeFileSync(path.join(work, `${name}.canvas.${s.file}`), writePng(shot));
      check(!diff, `${name}: the canvas at ${s.file} equals the desktop's snapshot ${diff || ''}`);
    });
  }

  // --- the quiz: its form clicked and typed into, its message boxes answered ---
  {
    const program = path.join(work, 'quiz.vel');
    buildProgram(velmo, path.join(top, 'examples', 'quiz.vsrc'), program);
    const page = await newPage({viewport: {width: 1400, height: 1000}});
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(srv.base + '/?program=/t/quiz.vel');
    await page.click('#play');
    const item = (n) => `.velmo-control[data-item="${n}"]`;
    await page.waitForSelector(item(2), {state: 'visible', timeout: 15000});
    // As the example's input script plays it: Anna answers "six" unsure, then "eight" and sure.
    await page.fill(item(2), 'Anna');
    const steps = [];
    const answer = async () => {
      const ok = await page.waitForSelector('dialog.velmo-dialog button[data-answer="1"]', {timeout: 5000}).then(() => true, () => false);
      steps.push(ok ? await page.textContent('dialog.velmo-dialog p') : 'no message box');
      if (ok) await page.click('dialog.velmo-dialog button[data-answer="1"]');
    };
    await page.click(item(4) + ' input');
    await page.click(item(8));
    await answer();
    await page.click(item(5) + ' input');
    await page.click(item(7) + ' input');
    check(await page.isChecked(item(5) + ' input') && !(await page.isChecked(item(4) + ' input')),
          'quiz: the radio buttons are one group (eight checked, six not)');
    await page.click(item(8));
    await answer();
    await page.click(item(9));
    const ended = await page.waitForFunction(() => document.body.dataset.state === 'ended', null, {timeout: 10000}).then(() => true, () => false);
    const output = await page.evaluate(() => window.velmoRun.output);
    const want = readFileSync(path.join(expectations, 'quiz.out'), 'utf8');
    check(ended && output === want, `quiz: played in the page's form, its console as the input script's (${JSON.stringify(output)}; ${steps.join(' / ')})`);
    check(errors.length === 0, `quiz: no page errors ${errors.join('; ')}`);
    await page.close();
  }

  // --- the file dialogs: open takes a file onto drive C:, save hands one over ---
  {
    const program = path.join(work, 'file_dialogs.vel');
    buildProgram(velmo, path.join(top, 'tests', 'web', 'programs', 'file_dialogs.vsrc'), program);
    const note = path.join(work, 'note.txt');
    writeFileSync(note, 'hello from the desk\r\n');
    const page = await newPage({acceptDownloads: true});
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(srv.base + '/?program=/t/file_dialogs.vel');
    await page.click('#play');
    await page.setInputFiles('dialog.velmo-dialog input[type=file]', note);
    await page.waitForSelector('dialog.velmo-dialog button[data-answer="1"]', {timeout: 10000});
    const downloaded = page.waitForEvent('download', {timeout: 10000});
    await page.click('dialog.velmo-dialog button[data-answer="1"]');
    const download = await downloaded.then((d) => d, () => null);
    const saved = download ? readFileSync(await download.path(), 'latin1') : null;
    await page.waitForFunction(() => document.body.dataset.state === 'ended', null, {timeout: 10000}).catch(() => {});
    const output = await page.evaluate(() => window.velmoRun.output);
    check(/opened C:\\note\.txt\r\nit says hello from the desk\r\nsaving C:\\answer\.txt/.test(output),
          `file dialogs: the opened file is read from drive C: (${JSON.stringify(output)})`);
    check(download && download.suggestedFilename() === 'answer.txt' && saved === 'You said: hello from the desk\r\n',
          `file dialogs: the saved file is downloaded (${download && download.suggestedFilename()}: ${JSON.stringify(saved)})`);
    check(errors.length === 0, `file dialogs: no page errors ${errors.join('; ')}`);
    await page.close();
  }

  // --- console input: a read with nothing typed waits for the line the user types ---
  {
    const program = path.join(work, 'console_wait.vel');
    buildProgram(velmo, path.join(top, 'tests', 'web', 'programs', 'console_wait.vsrc'), program);
    const {execFileSync} = await import('node:child_process');
    const want = execFileSync(velmo, ['run', '--headless', program], {input: 'apple\npear\n'}).toString();
    const page = await newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(srv.base + '/');
    await page.evaluate(async (url) => {
      const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
      window.consoleRun = window.velmoRun.start(bytes, {name: 'console_wait.vel', args: ['--headless']});
    }, '/t/console_wait.vel');
    const output = () => page.evaluate(() => window.velmoRun.output);
    // Each question is asked; a while later the program still waits for its answer.
    const asked = async (question) => {
      await page.waitForFunction((q) => window.velmoRun.output.includes(q), question, {timeout: 10000}).catch(() => {});
      await page.waitForTimeout(300);
      return page.evaluate(() => ({running: window.velmoRun.running, output: window.velmoRun.output,
                                   shown: !document.getElementById('console').hidden,
                                   focused: document.activeElement && document.activeElement.id === 'console-in'}));
    };
    // The lines are typed into the console panel's input line, as a child types them.
    const type = async (line) => {
      await page.fill('#console-in', line);
      await page.press('#console-in', 'Enter');
    };
    const first = await asked('First?');
    check(first.running && first.output === 'First?\r\n', `console: the first read waits for a line (${JSON.stringify(first.output)})`);
    check(first.shown && first.focused, `console: the waiting read shows the console panel, its input line focused`);
    await type('apple');
    const second = await asked('Second?');
    check(second.running && second.output === 'First?\r\nSecond?\r\n', `console: the second read waits too (${JSON.stringify(second.output)})`);
    await type('pear');
    const code = await page.evaluate(() => window.consoleRun);
    const got = await output();
    check(code === 0 && got === want, `console: the typed lines are read (${JSON.stringify(got)} against ${JSON.stringify(want)})`);
    check(errors.length === 0, `console: no page errors ${errors.join('; ')}`);
    await page.close();
  }

  // --- the hedgehog, steered in real time ---
  {
    const program = path.join(work, 'hedgehog.vel');
    const page = await newPage({viewport: {width: 1400, height: 1000}});
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(srv.base + '/?program=/t/hedgehog.vel');
    await page.click('#play');
    await page.waitForFunction(() => document.title === "Hedgehog's Apple Hunt", null, {timeout: 15000});
    check(true, 'hedgehog: the caption is the page title');
    const status = () => page.evaluate(() => document.getElementById('status').textContent);
    await page.waitForFunction(() => /Arrow keys/.test(document.getElementById('status').textContent), null, {timeout: 15000});
    // The first moves of the input script that plays it: left (into the hedge: no step),
    // right, right, up (the first apple).
    const seen = [];
    for (const [key, want] of [['ArrowLeft', 'Arrow keys'], ['ArrowRight', 'Steps: 1\\b'], ['ArrowRight', 'Apples: 0 of 10 +Steps: 2\\b'],
                               ['ArrowUp', 'Apples: 1 of 10 +Steps: 3\\b']]) {
      await page.keyboard.down(key);
      await page.waitForTimeout(60);
      await page.keyboard.up(key);
      const ok = await page.waitForFunction((w) => new RegExp(w).test(document.getElementById('status').textContent), want, {timeout: 5000})
        .then(() => true, () => false);
      seen.push(await status());
      check(ok, `hedgehog: ${key} -> ${want.replace(/\\b/g, '')} (${seen[seen.length - 1]})`);
    }
    // A gamepad (the Gamepad API, read on each tick): the stick pushed left is the next step.
    await page.evaluate(() => {
      window.fakePad = {connected: true, axes: [0, 0, 0, 0], buttons: []};
      navigator.getGamepads = () => [window.fakePad];
    });
    await page.waitForTimeout(300);
    await page.evaluate(() => { window.fakePad.axes[0] = -1; });
    const stepped = await page.waitForFunction(() => /Steps: 4\b/.test(document.getElementById('status').textContent), null, {timeout: 5000})
      .then(() => true, () => false);
    await page.evaluate(() => { window.fakePad.axes[0] = 0; });
    check(stepped, `hedgehog: the gamepad's stick pushed left makes a step (${await status()})`);
    // Over the locked gate (square 12, 1) the pointer is an apple: a CSS cursor of its own.
    const box = await page.locator('#board').boundingBox();
    const scale = box.width / 480;
    await page.mouse.move(box.x + 400 * scale, box.y + 48 * scale);
    const apple = await page.waitForFunction(() => /^url\("?data:image\/png/.test(document.getElementById('board').style.cursor), null, {timeout: 5000})
      .then(() => true, () => false);
    check(apple, 'hedgehog: over the gate the pointer is the program\'s shape (a CSS cursor)');
    await page.mouse.move(box.x + 40 * scale, box.y + 290 * scale);
    const arrow = await page.waitForFunction(() => document.getElementById('board').style.cursor === '', null, {timeout: 5000})
      .then(() => true, () => false);
    check(arrow, 'hedgehog: away from the gate it is the arrow again');
    await page.keyboard.press('Escape');
    const ended = await page.waitForFunction(() => document.body.dataset.state === 'ended', null, {timeout: 10000}).then(() => true, () => false);
    check(ended, 'hedgehog: Esc ends it');
    check(ended && (await page.evaluate(() => window.velmoRun.exitCode)) === 0, 'hedgehog: exit code 0');
    check(errors.length === 0, `hedgehog: no page errors ${errors.join('; ')}`);
    await page.close();
  }
}

for (mode of [{label: '', hideJspi: false, wasm: 'velmo.wasm'},
              {label: 'no JSPI: ', hideJspi: true, wasm: 'velmo-asyncify.wasm'}])
  await checkPage();

await browser.close();
await srv.close();
console.log(`${passed} passed, ${failures.length} failed`);
process.exit(failures.length ? 1 : 0);
