// The page in headless Firefox (Debian's firefox-esr, driven over WebDriver BiDi): each
// program opened by ?program=URL and started by a real click on "Click to play". Every
// example's golden frames from the canvas equal the desktop's snapshots; text boxes within a
// pixel of the desktop's and a Czech text; the sound board's capture byte for byte and the
// music heard; the quiz's form clicked and typed into; the file dialogs; a console program
// answered through the console panel; drive C: across a reload; `pack --web` from file:// and
// from a server; the block editor's Play; the hedgehog steered with the arrow keys and a
// gamepad, full screen with Alt+Enter, ended with Esc.
// All of it twice: Firefox as it ships (it has WebAssembly JSPI: velmo.wasm), and Firefox
// with JSPI switched off by its preference, a browser without it as Safari and older
// Firefox are (the page must pick velmo-asyncify.wasm).
//
// usage: node firefox_test.mjs TOP VELMO WORKDIR   (TOP: the source tree; VELMO: the desktop
// velmo, which builds the programs and makes their snapshots; the page comes from TOP/build/web)
import {mkdirSync, readFileSync, existsSync, readdirSync, writeFileSync, rmSync} from 'node:fs';
import {execFileSync} from 'node:child_process';
import path from 'node:path';
import {serve, readPng, firstDifference, buildProgram, writePng, checkTextBoard, TEXT_COLOURS, differenceBeyondText} from './page_harness.mjs';
import {launchFirefox, pictureFromPage} from './firefox_harness.mjs';

const [top, velmo, work] = process.argv.slice(2).map((a) => path.resolve(a));
mkdirSync(work, {recursive: true});
const expectations = path.join(top, 'tests', 'examples');
const failures = [];
let passed = 0;
let mode = null;  // the pass: {label, prefs, wasm: the engine the page must run, kind}
let browser = null;
function check(ok, what) {
  what = mode.label + what;
  if (ok) passed++;
  else failures.push(what);
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
}

const srv = await serve({'/': path.join(top, 'build', 'web'), '/t/': work, '/editor/': path.join(top, 'web', 'editor')});

// Builds an example or a test program once (both passes use it).
const built = new Set();
function program(source) {
  const out = path.join(work, path.basename(source).replace(/\.vsrc$/, '.vel'));
  if (!built.has(out)) buildProgram(velmo, source, out);
  built.add(out);
  return out;
}
const example = (name) => program(path.join(top, 'examples', name + '.vsrc'));
const testProgram = (name) => program(path.join(top, 'tests', 'web', 'programs', name + '.vsrc'));

// What the page hands back of a run: its console, exit code, title, the canvas pictures of
// its snapshots, the PNG files it wrote, its sound capture (bytes as base64).
const REPORT = `(a) => {
  const b64 = (u8) => {
    let s = '';
    for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
    return btoa(s);
  };
  const run = window.velmoRun, written = {};
  for (const f of a.pngs) {
    const bytes = run.readFile('/run/program/' + f);
    if (bytes) written[f] = b64(bytes);
  }
  return {output: run.output, code: run.exitCode, title: document.title, state: document.body.dataset.state,
          shots: run.snapshots.map((s) => s && {width: s.width, height: s.height, base64: b64(s.data)}),
          written, audio: a.audio ? b64(run.audioCapture()) : null,
          panel: document.getElementById('console-out').textContent};
}`;

// The page opened on a program with run options `args`, `files` put beside it (and the
// sound captured when `audio`), started by a click on "Click to play"; resolves with the tab.
async function openProgram(file, {args = [], files = {}, virtualTime = false, audio = false} = {}) {
  const tab = await browser.newTab();
  const query = ['program=' + encodeURIComponent('/t/' + path.basename(file)), ...args.map((a) => 'arg=' + encodeURIComponent(a))];
  if (virtualTime) query.push('time=virtual');
  await tab.goto(srv.base + '/?' + query.join('&'));
  const ready = await tab.waitFor(() => document.body.dataset.state === 'ready', null, 15000);
  if (!ready) throw new Error('the page did not offer ' + path.basename(file));
  if (Object.keys(files).length || audio) {
    // Before the program starts (the run's file system made, the sound not yet opened).
    await tab.evaluate((a) => {
      window.velmoRun.setupFileSystem = (FS, run) => {
        for (const name in a.files) FS.writeFile('/run/program/' + name, Uint8Array.from(atob(a.files[name]), (c) => c.charCodeAt(0)));
        if (a.audio) run.captureAudio = true;
      };
    }, {files: Object.fromEntries(Object.entries(files).map(([k, v]) => [k, v.toString('base64')])), audio});
  }
  await tab.click('#play');
  return tab;
}

// Plays a program to its end (on the virtual clock when asked) and reports the run.
async function playToEnd(file, {args = [], files = {}, virtualTime = true, audio = false, pngs = [], timeout = 60000} = {}) {
  const tab = await openProgram(file, {args, files, virtualTime, audio});
  const ended = await tab.waitFor(() => document.body.dataset.state === 'ended', null, timeout);
  const r = await tab.evaluate(REPORT, {pngs, audio});
  await tab.close();
  r.ended = ended;
  r.errors = tab.errors;
  r.messages = tab.messages;
  r.engines = tab.engines;
  r.shots = r.shots.map(pictureFromPage);
  return r;
}

async function checkPage() {
  // --- the engine this Firefox gets; text on the board within a pixel of the desktop's, and
  // the rows its underline and strike-out set the desktop's ---
  {
    const file = testProgram('text_boxes');
    // The program's two boards: faces, sizes and angles; then underline, strike-out and tabs.
    const boards = [{tick: '20', name: 'text_boxes', texts: 11, whole: [0x008383]},
                    {tick: 'exit', name: 'text_lines', texts: 16, rules: 11}];
    const nativeOut = execFileSync(velmo, ['run', '--headless', '--language', '5',
      ...boards.flatMap((b) => ['--snapshot', `${b.tick}:${path.join(work, b.name + '.native.png')}`]), file]).toString();
    const r = await playToEnd(file, {args: ['--language', '5', ...boards.flatMap((b) => ['--snapshot', `${b.tick}:${b.name}.png`])]});
    check(r.engines.join() === mode.wasm, `engine: the page runs ${mode.wasm} (${r.engines.join(', ')})`);
    const told = r.messages.filter((m) => /JSPI/.test(m));
    check(mode.kind === 'asyncify' ? told.length === 1 : told.length === 0,
          `engine: the browser's console ${mode.kind === 'asyncify' ? 'says' : 'does not say'} which build runs (${told.join('; ')})`);
    check(r.ended && r.code === 0, `text: the program runs to its end after the click (${r.state}, exit code ${r.code})`);
    check(r.output === nativeOut && /Počítáme: ŽLUŤOUČKÝ KŮŇ/.test(r.output), `text: the Czech text round-trips (${r.output.trim()})`);
    check(r.panel === r.output, 'text: the console panel shows what the program wrote');
    check(r.errors.length === 0, `text: no page errors ${r.errors.join('; ')}`);
    boards.forEach((board, k) => {
      const want = readPng(readFileSync(path.join(work, board.name + '.native.png'))), shot = r.shots[k];
      if (shot) writeFileSync(path.join(work, `${board.name}.${mode.kind}.canvas.png`), writePng(shot));
      checkTextBoard(check, board, want, shot);
    });
  }

  // --- every example's golden frames, from the canvas ---
  const examples = readdirSync(expectations).filter((f) => f.endsWith('.args')).map((f) => f.slice(0, -5));
  for (const name of examples.sort()) {
    if (!readdirSync(expectations).some((f) => f.startsWith(name + '.') && f.endsWith('.png'))) continue;
    const file = example(name);
    const args = readFileSync(path.join(expectations, name + '.args'), 'utf8').split('\n').filter(Boolean);
    const files = {};
    if (existsSync(path.join(expectations, name + '.input'))) {
      files[name + '.input'] = readFileSync(path.join(expectations, name + '.input'));
      args.push('--input', name + '.input');
    }
    const asked = [];
    for (let i = 0; i + 1 < args.length; i++)
      if (args[i] === '--snapshot') {
        const [tick, f] = args[i + 1].split(':');
        asked.push({tick: tick === 'exit' ? Infinity : Number(tick), file: f, order: asked.length});
      }
    const r = await playToEnd(file, {args, files, pngs: asked.map((s) => s.file)});
    check(r.ended && r.errors.length === 0, `${name}: plays to its end, no page errors ${r.errors.join('; ')}`);
    const wantOut = existsSync(path.join(expectations, name + '.out')) ? readFileSync(path.join(expectations, name + '.out'), 'utf8') : null;
    if (wantOut !== null) check(r.output === wantOut, `${name}: console output as on the desktop` + (r.output === wantOut ? '' : `\n--- got\n${r.output}\n--- expected\n${wantOut}`));
    // The snapshots in the order the engine wrote them: by tick, those at exit last.
    const written = asked.filter((s) => r.written[s.file]).sort((a, b) => a.tick - b.tick || a.order - b.order);
    check(written.length === r.shots.length, `${name}: a canvas picture for each snapshot written (${written.length}, ${r.shots.length})`);
    written.forEach((s, i) => {
      const golden = path.join(expectations, `${name}.${s.file}`);
      if (!existsSync(golden)) return;
      const want = readPng(readFileSync(golden));
      const shot = r.shots[i];
      const diff = !shot ? 'nothing on the canvas' : TEXT_COLOURS[name] ? differenceBeyondText(shot, want, TEXT_COLOURS[name])
                                                                    : firstDifference(shot, want);
      if (diff && shot) writeFileSync(path.join(work, `${name}.${mode.kind}.canvas.${s.file}`), writePng(shot));
      check(!diff, `${name}: the canvas at ${s.file} equals the desktop's snapshot ${diff || ''}`);
    });
  }

  // --- sound: the page's capture equals the desktop's --audio-out, byte for byte ---
  {
    const file = example('sound_board');
    const native = path.join(work, 'sound_board.native.wav');
    execFileSync(velmo, ['run', '--headless', '--max-ticks', '300', '--audio-out', native, file]);
    const r = await playToEnd(file, {args: ['--max-ticks', '300'], audio: true});
    const want = readFileSync(native), got = Buffer.from(r.audio || '', 'base64');
    check(want.length > 44 + 22050 * 4, `sound: the desktop's capture holds sound (${want.length} bytes)`);
    check(r.ended && got.equals(want), `sound: the page's capture equals the desktop's (${got.length} bytes against ${want.length})`);
    check(r.errors.length === 0, `sound: no page errors ${r.errors.join('; ')}`);
  }

  // --- music: js-synthesizer with timgm6mb is heard, the capture as long as the desktop's ---
  {
    const file = example('music');
    const native = path.join(work, 'music.native.wav');
    execFileSync(velmo, ['run', '--headless', '--max-ticks', '110', '--audio-out', native, file], {cwd: work});
    const r = await playToEnd(file, {args: ['--max-ticks', '110'], audio: true});
    const want = readFileSync(native), got = Buffer.from(r.audio || '', 'base64');
    let loud = 0;
    for (let i = 44; i + 1 < got.length; i += 2) loud = Math.max(loud, Math.abs(got.readInt16LE(i)));
    check(r.ended && got.length === want.length, `music: the page's capture is as long as the desktop's (${got.length} bytes against ${want.length})`);
    check(loud > 1000, `music: the tune is heard in the page (peak ${loud})`);
    check(r.errors.length === 0, `music: no page errors ${r.errors.join('; ')}`);
  }

  // --- velmo pack --web: the folder plays from file:// and from a static server ---
  {
    const file = example('drawing');
    const folder = path.join(work, 'drawing-web');
    execFileSync(velmo, ['pack', '--web', file, '-o', folder], {env: {...process.env, VELMO_WEB_DIR: path.join(top, 'build', 'web')}});
    const want = readFileSync(path.join(expectations, 'drawing.out'), 'utf8');
    const folderServer = await serve({'/': folder});
    for (const [how, url] of [['file://', 'file://' + path.join(folder, 'index.html')], ['a static server', folderServer.base + '/']]) {
      const tab = await browser.newTab();
      await tab.goto(url);
      await tab.waitFor(() => document.body.dataset.state === 'ready', null, 15000);
      await tab.click('#play');
      const ended = await tab.waitFor(() => document.body.dataset.state === 'ended', null, 20000);
      const r = await tab.evaluate(() => {
        const c = document.getElementById('board'), d = c.getContext('2d').getImageData(0, 0, c.width, 60).data;
        let red = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i] === 255 && d[i + 1] === 0 && d[i + 2] === 0) red++;
        return {output: window.velmoRun.output, red, engine: VelmoPage.engine.kind, embedded: !!window[VelmoPage.engine.embedded]};
      });
      // From file:// the engine comes as text (velmo-embed.js or velmo-asyncify-embed.js).
      const fromFile = how === 'file://';
      check(r.engine === mode.kind && r.embedded === fromFile && tab.engines.join() === (fromFile ? '' : mode.wasm),
            `pack --web from ${how}: the ${mode.kind} engine, ${fromFile ? 'embedded' : 'fetched'} (${r.engine}, ${tab.engines.join(', ')})`);
      check(ended && r.output === want, `pack --web from ${how}: the drawing example plays to its end, its console as on the desktop`);
      check(r.red > 200, `pack --web from ${how}: its title text is drawn (${r.red} red pixels)`);
      check(tab.errors.length === 0, `pack --web from ${how}: no page errors ${tab.errors.join('; ')}`);
      await tab.close();
    }
    await folderServer.close();
  }

  // --- a packed folder opened from file://: its drive C: survives a reload too ---
  {
    const file = example('high_scores');
    const folder = path.join(work, 'high_scores-web');
    execFileSync(velmo, ['pack', '--web', file, '-o', folder], {env: {...process.env, VELMO_WEB_DIR: path.join(top, 'build', 'web')}});
    const tab = await browser.newTab();
    const play = async () => {
      await tab.waitFor(() => document.body.dataset.state === 'ready', null, 15000);
      await tab.click('#play');
      await tab.waitFor(() => document.body.dataset.state === 'ended', null, 20000);
      return tab.evaluate(() => ({code: window.velmoRun.exitCode, output: window.velmoRun.output}));
    };
    await tab.goto('file://' + path.join(folder, 'index.html'));
    const first = await play();
    await tab.reload();
    const second = await play();
    const players = (r) => r.output.split('\r\n').filter((l) => /^\d\d\.  .*Player$/.test(l)).length;
    check(first.code === 0 && second.code === 0 && players(first) === 1 && players(second) === 2,
          `pack --web from file://: the table on drive C: survives a reload (${players(first)}, then ${players(second)} scores)`);
    check(tab.errors.length === 0, `pack --web from file://: no page errors across the reload ${tab.errors.join('; ')}`);
    await tab.close();
  }

  // --- a packed folder opened from file://: its music (the soundfont as text) is heard ---
  {
    const file = example('music');
    const folder = path.join(work, 'music-web');
    execFileSync(velmo, ['pack', '--web', file, '-o', folder], {env: {...process.env, VELMO_WEB_DIR: path.join(top, 'build', 'web')}});
    const tab = await browser.newTab();
    await tab.goto('file://' + path.join(folder, 'index.html') + '?time=virtual&arg=--max-ticks&arg=110');
    await tab.waitFor(() => document.body.dataset.state === 'ready', null, 15000);
    await tab.evaluate(() => { window.velmoRun.setupFileSystem = (FS, run) => { run.captureAudio = true; }; });
    await tab.click('#play');
    const ended = await tab.waitFor(() => document.body.dataset.state === 'ended', null, 30000);
    const peak = await tab.evaluate(() => {
      const a = window.velmoRun.audioCapture(), v = new DataView(a.buffer, a.byteOffset, a.byteLength);
      let loud = 0;
      for (let i = 44; i + 1 < a.length; i += 2) loud = Math.max(loud, Math.abs(v.getInt16(i, true)));
      return loud;
    });
    check(ended && peak > 1000, `pack --web from file://: the music example's tune is heard (peak ${peak})`);
    check(tab.errors.length === 0, `pack --web from file://: no page errors with music ${tab.errors.join('; ')}`);
    await tab.close();
  }

  // --- the quiz: its form clicked and typed into, its message boxes answered ---
  {
    const tab = await openProgram(example('quiz'));
    const item = (n) => `.velmo-control[data-item="${n}"]`;
    const visible = (sel) => tab.waitFor((s) => { const e = document.querySelector(s); return !!e && e.getClientRects().length > 0; }, sel, 15000);
    await visible(item(2));
    // As the example's input script plays it: Anna answers "six" unsure, then "eight" and sure.
    await tab.click(item(2));
    await tab.type('Anna');
    const steps = [];
    const answer = async () => {
      const box = 'dialog.velmo-dialog button[data-answer="1"]';
      const ok = await tab.waitFor((s) => !!document.querySelector(s), box, 5000);
      steps.push(ok ? await tab.evaluate(() => document.querySelector('dialog.velmo-dialog p').textContent) : 'no message box');
      if (ok) await tab.click(box);
    };
    await tab.click(item(4) + ' input');
    await tab.click(item(8));
    await answer();
    await tab.click(item(5) + ' input');
    await tab.click(item(7) + ' input');
    const checked = await tab.evaluate((a) => [document.querySelector(a[0]).checked, document.querySelector(a[1]).checked],
                                       [item(5) + ' input', item(4) + ' input']);
    check(checked[0] && !checked[1], 'quiz: the radio buttons are one group (eight checked, six not)');
    await tab.click(item(8));
    await answer();
    await tab.click(item(9));
    const ended = await tab.waitFor(() => document.body.dataset.state === 'ended', null, 10000);
    const output = await tab.evaluate(() => window.velmoRun.output);
    const want = readFileSync(path.join(expectations, 'quiz.out'), 'utf8');
    check(ended && output === want, `quiz: played in the page's form, its console as the input script's (${JSON.stringify(output)}; ${steps.join(' / ')})`);
    check(tab.errors.length === 0, `quiz: no page errors ${tab.errors.join('; ')}`);
    await tab.close();
  }

  // --- the file dialogs: open takes a file onto drive C:, save hands one over ---
  {
    const note = path.join(work, 'note.txt');
    writeFileSync(note, 'hello from the desk\r\n');
    const saved = path.join(browser.downloads, 'answer.txt');
    rmSync(saved, {force: true});
    const tab = await openProgram(testProgram('file_dialogs'));
    await tab.waitFor(() => !!document.querySelector('dialog.velmo-dialog input[type=file]'));
    await tab.setFiles('dialog.velmo-dialog input[type=file]', [note]);
    const box = 'dialog.velmo-dialog button[data-answer="1"]';
    await tab.waitFor((s) => !!document.querySelector(s), box);
    await tab.click(box);
    await tab.waitFor(() => document.body.dataset.state === 'ended');
    const output = await tab.evaluate(() => window.velmoRun.output);
    check(/opened C:\\note\.txt\r\nit says hello from the desk\r\nsaving C:\\answer\.txt/.test(output),
          `file dialogs: the opened file is read from drive C: (${JSON.stringify(output)})`);
    // The browser saves the download in its folder (a .part file until it is whole).
    for (let i = 0; i < 200 && !(existsSync(saved) && !existsSync(saved + '.part')); i++) await new Promise((r) => setTimeout(r, 25));
    const got = existsSync(saved) ? readFileSync(saved, 'latin1') : null;
    check(got === 'You said: hello from the desk\r\n', `file dialogs: the saved file is downloaded as answer.txt (${JSON.stringify(got)})`);
    check(tab.errors.length === 0, `file dialogs: no page errors ${tab.errors.join('; ')}`);
    await tab.close();
  }

  // --- sound on the page's clock: a program that waits for its sounds to end goes on, in
  // this run and the page's next one, heard or not (Firefox keeps its sound suspended where
  // the machine has no sound output) ---
  {
    const tab = await openProgram(testProgram('sound_wait'));
    const ended = await tab.waitFor(() => document.body.dataset.state === 'ended', null, 15000);
    const first = await tab.evaluate(() => ({output: window.velmoRun.output, heard: window.velmoRun.heardFrames,
                                             running: VelmoPage.audioContext().state === 'running'}));
    const second = await tab.evaluate(async () => {
      const bytes = new Uint8Array(await (await fetch('/t/sound_wait.vel')).arrayBuffer());
      const run = window.velmoRun;
      if (run.running) return {code: 'the first run still waits', output: run.output};
      const code = await Promise.race([run.start(bytes, {name: 'sound_wait.vel'}), new Promise((r) => setTimeout(() => r('still waiting'), 15000))]);
      return {code, output: run.output, heard: run.heardFrames, running: VelmoPage.audioContext().state === 'running'};
    });
    // Where the browser has a sound output both runs are heard.
    const heard = (r) => typeof r.heard === 'number' && (r.running ? r.heard > 8000 : r.heard === 0);
    check(ended && first.output === 'playing\r\nheard\r\n' && heard(first),
          `sound clock: the program's sounds end and it goes on (${JSON.stringify(first.output)}, ${first.heard} frames heard)`);
    check(second.code === 0 && second.output === 'playing\r\nheard\r\n' && heard(second),
          `sound clock: so do the page's next run's (${second.code}, ${second.heard} frames heard)`);
    check(tab.errors.length === 0, `sound clock: no page errors ${tab.errors.join('; ')}`);
    await tab.close();
  }

  // --- a console program: its questions in the console panel, answered in its input line ---
  {
    const file = testProgram('console_wait');
    const want = execFileSync(velmo, ['run', '--headless', file], {input: 'apple\npear\n'}).toString();
    const tab = await openProgram(file);
    const state = () => tab.evaluate(() => ({running: window.velmoRun.running, output: window.velmoRun.output,
                                             shown: !document.getElementById('console').hidden,
                                             focused: document.activeElement && document.activeElement.id === 'console-in'}));
    const asked = async (question) => {
      await tab.waitFor((q) => window.velmoRun.output.includes(q), question);
      await new Promise((r) => setTimeout(r, 300));
      return state();
    };
    const first = await asked('First?');
    check(first.running && first.output === 'First?\r\n', `console: the first read waits for a line (${JSON.stringify(first.output)})`);
    check(first.shown && first.focused, 'console: the waiting read shows the console panel, its input line focused');
    await tab.type('apple', {enter: true});
    const second = await asked('Second?');
    check(second.running && second.output === 'First?\r\nSecond?\r\n', `console: the second read waits too (${JSON.stringify(second.output)})`);
    await tab.type('pear', {enter: true});
    const ended = await tab.waitFor(() => document.body.dataset.state === 'ended');
    const r = await tab.evaluate(() => ({output: window.velmoRun.output, code: window.velmoRun.exitCode,
                                         panel: document.getElementById('console-out').textContent}));
    check(ended && r.code === 0 && r.output === want, `console: the typed lines are read (${JSON.stringify(r.output)} against ${JSON.stringify(want)})`);
    check(r.panel === 'First?\r\napple\nSecond?\r\npear\napple+pear\r\n', `console: the panel shows the questions and the answers (${JSON.stringify(r.panel)})`);
    check(tab.errors.length === 0, `console: no page errors ${tab.errors.join('; ')}`);
    await tab.close();
  }

  // --- drive C: in IndexedDB: the high-score table survives a reload ---
  {
    example('high_scores');
    const tab = await browser.newTab();
    const play = (args) => tab.evaluate(async (a) => {
      const bytes = new Uint8Array(await (await fetch(a.url)).arrayBuffer());
      const code = await window.velmoRun.start(bytes, {name: 'high_scores.vel', args: ['--headless'], programArgs: a.args});
      return {code, output: window.velmoRun.output};
    }, {url: '/t/high_scores.vel', args});
    await tab.goto(srv.base + '/');
    const first = await play(['420', 'Anna']);
    await tab.reload();
    const second = await play(['100', 'Ben']);
    const names = second.output.split('\r\n').filter((l) => /^\d\d\.  /.test(l)).map((l) => l.split(/\s+/).pop());
    check(first.code === 0 && second.code === 0 && names.join(',') === 'Anna,Ben',
          `files: the table on drive C: survives a reload (${names.join(',')})`);
    check(tab.errors.length === 0, `files: no page errors ${tab.errors.join('; ')}`);
    await tab.close();
  }

  // --- the block editor: Play runs the game beside the blocks, an edit restarts it ---
  {
    const tab = await browser.newTab({width: 1400, height: 800});
    await tab.goto(srv.base + '/editor/index.html');
    const ready = await tab.evaluate(() => velmoEditor.ready.then(() => true, () => false));
    const tutorial = path.join(top, 'docs', 'tutorial');
    const media = Object.fromEntries(readdirSync(tutorial).filter((f) => f.endsWith('.png'))
      .map((f) => [f, readFileSync(path.join(tutorial, f)).toString('base64')]));
    const project = JSON.parse(readFileSync(path.join(top, 'tests', 'blocks', 'tutorial', 'step1.json'), 'utf8'));
    const r = ready && await tab.evaluate(async ([p, media]) => {
      p.files = Object.fromEntries(Object.entries(media).map(([k, v]) => [k, Uint8Array.from(atob(v), (c) => c.charCodeAt(0))]));
      velmoEditor.open(p);
      const played = !!(await velmoEditor.play());
      await new Promise((r) => setTimeout(r, 500));
      const running = VelmoPlay.running;
      const b = velmoEditor.ws.getAllBlocks(false).find((b) => b.type === 'v_text' && b.getFieldValue('TEXT').startsWith('Hello'));
      velmoEditor.timing.lastRestartMs = null;
      b.setFieldValue('Walk, Mia, walk!', 'TEXT');
      for (let i = 0; i < 100 && velmoEditor.timing.lastRestartMs == null; i++) await new Promise((r) => setTimeout(r, 50));
      await new Promise((r) => setTimeout(r, 300));
      const game = document.querySelector('#game iframe').contentWindow;
      return {played, running, restarted: velmoEditor.timing.lastRestartMs != null, stillRunning: VelmoPlay.running,
              status: game.document.getElementById('status')?.textContent, engine: game.VelmoPage.engine.kind};
    }, [project, media]);
    check(r && r.engine === mode.kind && r.played && r.running, `editor: Play runs the game beside the blocks, the ${mode.kind} engine (${JSON.stringify(r)})`);
    check(r && r.restarted && r.stillRunning && r.status === 'Walk, Mia, walk!', 'editor: an edit restarts the game with the new status text');
    check(tab.errors.length === 0, `editor: no page errors ${tab.errors.join('; ')}`);
    await tab.close();
  }

  // --- the hedgehog, steered in real time ---
  {
    const tab = await openProgram(example('hedgehog'));
    const status = () => tab.evaluate(() => document.getElementById('status').textContent);
    check(await tab.waitFor(() => document.title === "Hedgehog's Apple Hunt", null, 15000), 'hedgehog: the caption is the page title');
    await tab.waitFor(() => /Arrow keys/.test(document.getElementById('status').textContent), null, 15000);
    // The first moves of the input script that plays it: left (into the hedge: no step),
    // right, right, up (the first apple).
    for (const [key, want] of [['ArrowLeft', 'Arrow keys'], ['ArrowRight', 'Steps: 1\\b'], ['ArrowRight', 'Apples: 0 of 10 +Steps: 2\\b'],
                               ['ArrowUp', 'Apples: 1 of 10 +Steps: 3\\b']]) {
      await tab.key(key, 60);
      const ok = await tab.waitFor((w) => new RegExp(w).test(document.getElementById('status').textContent), want, 5000);
      check(ok, `hedgehog: ${key} -> ${want.replace(/\\b/g, '')} (${await status()})`);
    }
    // A gamepad (the Gamepad API, read on each tick): the stick pushed left is the next step.
    await tab.evaluate(() => {
      window.fakePad = {connected: true, axes: [0, 0, 0, 0], buttons: []};
      navigator.getGamepads = () => [window.fakePad];
    });
    await new Promise((r) => setTimeout(r, 300));
    await tab.evaluate(() => { window.fakePad.axes[0] = -1; });
    const stepped = await tab.waitFor(() => /Steps: 4\b/.test(document.getElementById('status').textContent), null, 5000);
    await tab.evaluate(() => { window.fakePad.axes[0] = 0; });
    check(stepped, `hedgehog: the gamepad's stick pushed left makes a step (${await status()})`);
    // Over the locked gate (square 12, 1) the pointer is an apple: a CSS cursor of its own.
    const box = await tab.evaluate(() => { const r = document.getElementById('board').getBoundingClientRect(); return [r.x, r.y, r.width]; });
    const scale = box[2] / 480;
    await tab.move(box[0] + 400 * scale, box[1] + 48 * scale);
    check(await tab.waitFor(() => /^url\("?data:image\/png/.test(document.getElementById('board').style.cursor), null, 5000),
          'hedgehog: over the gate the pointer is the program\'s shape (a CSS cursor)');
    await tab.move(box[0] + 40 * scale, box[1] + 290 * scale);
    check(await tab.waitFor(() => document.getElementById('board').style.cursor === '', null, 5000), 'hedgehog: away from the gate it is the arrow again');
    // Alt+Enter makes the board full screen, and again leaves it.
    await tab.chord(['Alt', 'Enter']);
    const full = await tab.waitFor(() => document.fullscreenElement === document.getElementById('board-box'), null, 5000);
    await tab.chord(['Alt', 'Enter']);
    const back = await tab.waitFor(() => !document.fullscreenElement, null, 5000);
    check(full && back, `hedgehog: Alt+Enter makes the board full screen and leaves it again (${full}, ${back})`);
    await tab.key('Escape');
    const ended = await tab.waitFor(() => document.body.dataset.state === 'ended', null, 10000);
    check(ended && (await tab.evaluate(() => window.velmoRun.exitCode)) === 0, 'hedgehog: Esc ends it, exit code 0');
    check(tab.errors.length === 0, `hedgehog: no page errors ${tab.errors.join('; ')}`);
    await tab.close();
  }
}

for (mode of [{label: '', prefs: {}, wasm: 'velmo.wasm', kind: 'jspi'},
              {label: 'no JSPI: ', prefs: {'javascript.options.wasm_js_promise_integration': false},
               wasm: 'velmo-asyncify.wasm', kind: 'asyncify'}]) {
  // VELMO_FIREFOX_PREFS (JSON) adds preferences to both passes, for experiments by hand.
  browser = await launchFirefox({prefs: {...mode.prefs, ...JSON.parse(process.env.VELMO_FIREFOX_PREFS || '{}')}});
  try {
    await checkPage();
  } catch (e) {
    check(false, 'the checks stopped: ' + (e.stack || e));
  }
  await browser.close();
}

await srv.close();
console.log(`${passed} passed, ${failures.length} failed`);
process.exit(failures.length ? 1 : 0);
