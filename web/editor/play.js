// Build and play beside the blocks: the engine's own builder, compiled into the web build
// (velmo.js + velmo.wasm beside the game page, one folder up), makes the container from the
// written source; the game page (../index.html, in the frame) plays it. An edit rebuilds and
// restarts a running game. Without the web build the page says so and the blocks still work.
(function () {
  const query = new URLSearchParams(location.search);
  const engineBase = query.get('engine') ?? '../';
  // The builder may come from another web build than the game page (?builder=FOLDER/).
  const builderBase = query.get('builder') ?? engineBase;
  let engine = null;
  function loadEngine() {
    engine ??= new Promise((resolve, reject) => {
      if (globalThis.createVelmo) return resolve(globalThis.createVelmo);
      const s = document.createElement('script');
      s.src = builderBase + 'velmo.js';
      s.onload = () => globalThis.createVelmo ? resolve(globalThis.createVelmo) : reject(new Error('velmo.js has no engine'));
      s.onerror = () => reject(new Error('the web build of velmo is not beside the editor (scripts/web makes it)'));
      document.head.appendChild(s);
    });
    return engine;
  }
  // One engine instance per command: the web build ends its run-time when main returns.
  async function command(args, files, outputs) {
    const create = await loadEngine();
    let text = '', code = null;
    const M = await create({
      noInitialRun: true, locateFile: f => builderBase + f,
      print: t => { text += t + '\n'; }, printErr: t => { text += t + '\n'; },
      onExit: c => { code = c; },
    });
    M.FS.mkdirTree('/project');
    for (const [name, bytes] of Object.entries(files)) M.FS.writeFile('/project/' + name, bytes);
    M.FS.chdir('/project');
    try { const r = M.callMain(args); if (code === null) code = r; }
    catch (e) { if (!(e && e.name === 'ExitStatus')) { text += String(e) + '\n'; code = 255; } else code = e.status; }
    const out = {};
    const names = outputs === 'all' ? M.FS.readdir('/project').filter(n => n !== '.' && n !== '..' && !(n in files)) : outputs;
    for (const name of names) {
      try { out[name] = M.FS.readFile('/project/' + name); } catch (e) { /* not written */ }
    }
    return {code, text, files: out};
  }
  async function build(source, media) {
    const files = {...(media ?? {}), 'game.vsrc': new TextEncoder().encode(source)};
    const r = await command(['build', 'game.vsrc', '-o', 'game.vel'], files, ['game.vel']);
    return {ok: r.code === 0 && !!r.files['game.vel'], bytes: r.files['game.vel'] ?? null, output: r.text};
  }
  async function decompile(bytes) {
    const r = await command(['decompile', 'game.vel', '-o', 'game.vsrc'], {'game.vel': bytes}, 'all');
    if (!r.files['game.vsrc']) throw new Error(r.text.trim() || 'the program could not be decompiled');
    return {source: new TextDecoder().decode(r.files['game.vsrc']), files: r.files};
  }

  // The game frame: the web page, asked to run a container through its own Run object.
  let frame = null, running = null, lastBytes = null;
  function gameFrame() {
    if (frame) return frame;
    frame = new Promise(resolve => {
      const f = document.createElement('iframe');
      f.title = 'the game';
      f.src = engineBase + 'index.html';
      f.onload = () => resolve(f.contentWindow);
      const box = document.getElementById('game');
      box.replaceChildren(f);
    });
    return frame;
  }
  async function stop() {
    const w = await (frame ?? Promise.resolve(null));
    if (!w || !w.velmoRun || !running) return;
    const done = running;
    w.velmoRun.stop();
    await done;
  }
  async function start(bytes) {
    const w = await gameFrame();
    await stop();
    lastBytes = bytes;
    w.document.getElementById('overlay')?.setAttribute('hidden', '');
    running = w.velmoRun.start(bytes, {name: 'game.vel'}).finally(() => { running = null; });
    // The page's own line still tells of the run that a restart ended.
    const line = w.document.getElementById('message');
    if (line) line.textContent = '';
    w.document.body.dataset.state = 'running';
    w.document.getElementById('board')?.focus();
  }
  globalThis.VelmoPlay = {loadEngine, build, decompile, start, stop,
    restart: () => lastBytes && start(lastBytes), get running() { return !!running; }};
})();
