// The block editor page: the workspace and its toolbox, the language switch, the program as
// text beside the blocks (with each build message pointing at its block), saving in the
// browser (IndexedDB), export and import. The game side uses the web page's engine when the
// page has one (see play.js).
(function () {
  const G = globalThis.VELMO_BLOCKS;
  const B = globalThis.VelmoBlocks;
  const started = performance.now();
  const params = new URLSearchParams(location.search);
  let language = params.get('lang') ?? localStorage.getItem('velmo-blocks-language') ?? 'en';
  if (!G.messages[language]) language = 'en';
  const ui = {
    en: {play: 'Play', stop: 'Stop', restart: 'Restart', export_vsrc: 'Save as .vsrc', export_vel: 'Save as .vel',
      import: 'Open…', language: 'Language', source: 'The program as text', saved: 'Saved.', add_media: 'Add pictures, sounds, music…',
      not_blocks: 'This program cannot be shown as blocks; here is its text, read-only: ',
      play_title: 'Build the blocks and play the game', stop_title: 'Stop the game', restart_title: 'Start the game again',
      blocks: 'Blocks', game: 'Game', media: 'Pictures, sounds and music'},
    de: {play: 'Spielen', stop: 'Anhalten', restart: 'Neu starten', export_vsrc: 'Als .vsrc speichern',
      export_vel: 'Als .vel speichern', import: 'Öffnen…', language: 'Sprache', source: 'Das Programm als Text',
      saved: 'Gespeichert.', add_media: 'Bilder, Klänge, Musik hinzufügen…', not_blocks: 'Dieses Programm lässt sich nicht als Blöcke zeigen; hier ist sein Text, nur zum Lesen: ',
      play_title: 'Aus den Blöcken das Spiel bauen und spielen', stop_title: 'Das Spiel anhalten', restart_title: 'Das Spiel neu starten',
      blocks: 'Blöcke', game: 'Spiel', media: 'Bilder, Klänge und Musik'},
  };
  const say = key => (ui[language] ?? ui.en)[key] ?? ui.en[key];

  B.setLanguage(language);
  B.define();

  // Constants in the drop-downs are left out of their families' lists.
  const inDropdown = new Set([...G.keyOptions, ...G.angleOptions].map(o => 'e_' + o[1] + '__number'));
  const families = ['sprites', 'board', 'input', 'graphics', 'drawing', 'text', 'number', 'logic', 'sound', 'music',
    'time', 'variables', 'files', 'console', 'controls', 'runtime', 'comm', 'control'];
  const colourOf = f => (G.blocks.find(b => b.type === G.toolbox[f]?.[0])?.colour ?? 0);
  const block = (type, extra) => ({kind: 'block', type, ...extra});
  const num = n => ({block: {type: 'v_number', fields: {NUM: String(n)}}});
  function toolbox() {
    const contents = [
      {kind: 'category', name: '%{BKY_VU_CAT_CONTROL}', colour: 120, contents: [
        block('v_if', {inputs: {COND: {block: {type: 'e_key_test__logic', inputs: {OP0: {block: {type: 'c_key', fields: {KEY: 'vk_right'}}}}}}}}),
        block('v_ifelse'), block('v_forever'), block('v_while'), block('v_repeat', {inputs: {COUNT: num(10)}}),
        block('v_break'), block('v_case'), block('e_wait'), block('e_return')]},
      {kind: 'category', name: '%{BKY_VU_CAT_VARIABLES}', colour: 345, custom: 'VELMO_VARIABLES'},
      {kind: 'category', name: '%{BKY_VU_CAT_FUNCTIONS}', colour: 290, custom: 'VELMO_FUNCTIONS'},
      {kind: 'category', name: '%{BKY_VU_CAT_CONSTANTS}', colour: 180, contents: [block('c_key'), block('c_angle')]},
    ];
    for (const f of families) {
      const types = (G.toolbox[f] ?? []).filter(t => !inDropdown.has(t));
      if (f === 'number') types.unshift('v_number');
      if (f === 'text') types.unshift('v_text');
      contents.push({kind: 'category', name: `%{BKY_VU_FAM_${f.toUpperCase()}}`, colour: colourOf(f),
        contents: types.map(t => block(t))});
    }
    return {kind: 'categoryToolbox', contents};
  }

  const ws = Blockly.inject(document.getElementById('blocks'), {
    toolbox: toolbox(), media: 'node_modules/blockly/media/', trashcan: true, sounds: false,
    zoom: {controls: true, wheel: true, startScale: 1, maxScale: 3, minScale: 0.4},
    grid: {spacing: 24, length: 2, colour: '#dde', snap: true}, move: {scrollbars: true, drag: true, wheel: false},
  });

  ws.registerToolboxCategoryCallback('VELMO_VARIABLES', w => {
    const out = [block('v_globals')];
    for (const [t, k] of B.TYPES) out.push(block('v_decl_' + t, {fields: {VAR: {name: t === 'real' ? 'score' : 'my_' + t, type: k}}}));
    out.push(block('v_list'));
    for (const v of w.getVariableMap().getAllVariables().sort((a, b) => a.getName().localeCompare(b.getName()))) {
      const t = B.typeOfKind[v.getType()];
      if (!t) continue;
      out.push(block('v_get_' + t, {fields: {VAR: {id: v.getId()}}}), block('v_set_' + t, {fields: {VAR: {id: v.getId()}}}));
    }
    return out;
  });
  ws.registerToolboxCategoryCallback('VELMO_FUNCTIONS', w => {
    const out = [block('v_function', {fields: {NAME: 'my_function'}})];
    for (const f of w.getBlocksByType('v_function', false)) {
      const sig = signature(f);
      out.push(block('v_call', {extraState: {name: sig.name, params: sig.params}}));
      for (const k of new Set(sig.results)) out.push(block('v_callv_' + B.typeOfKind[k], {extraState: {name: sig.name, params: sig.params}}));
    }
    return out;
  });
  function declsOf(b) {
    const out = [];
    for (let d = b; d; d = d.getNextBlock()) if (d.type.startsWith('v_decl_')) out.push([d.getField('VAR').getText(), B.kindOfType[d.type.slice(7)]]);
    return out;
  }
  function signature(f) {
    return {name: f.getFieldValue('NAME'), params: declsOf(f.getInputTargetBlock('PARAMS')),
      results: declsOf(f.getInputTargetBlock('RESULTS')).map(r => r[1])};
  }
  // Calls follow their function: a parameter added, renamed or retyped shows on every call.
  function syncCalls() {
    const sigs = new Map(ws.getBlocksByType('v_function', false).map(f => [f.getFieldValue('NAME'), signature(f)]));
    for (const b of ws.getAllBlocks(false)) {
      if (b.type !== 'v_call' && !b.type.startsWith('v_callv_')) continue;
      const sig = sigs.get(b.func);
      if (sig && JSON.stringify(sig.params) !== JSON.stringify(b.params)) { b.params = sig.params; b.updateShape_(); }
    }
  }

  // ---- the project: blocks, media, and its saved copy ----
  let project = {name: 'my game', media: [], files: {}};
  const messages = document.getElementById('messages');
  function show(lines, cls) {
    messages.replaceChildren(...lines.map(l => {
      const div = document.createElement('div');
      div.textContent = typeof l === 'string' ? l : l.text;
      div.className = cls + (l.block ? ' msg' : '');
      if (l.block) div.onclick = () => light(l.block);
      return div;
    }));
  }
  function light(id) {
    const b = ws.getBlockById(id);
    if (!b) return;
    Blockly.common.setSelected(b);
    ws.centerOnBlock(id);
  }
  let last = null;
  function writeOut() {
    last = B.write(ws, project.media, project.program);
    document.getElementById('source').textContent = last.source;
    return last;
  }
  // A build message (FILE:LINE[:COLUMN]: text) lit on the block its line came from.
  function placeMessages(text) {
    const out = [];
    for (const raw of text.split('\n')) {
      if (!raw.trim()) continue;
      const m = raw.match(/^[^:\s]*:(\d+)(?::\d+)?: (.*)$/);
      const block = m ? last?.blockOfLine[Number(m[1]) - 1] : null;
      if (block) {
        const b = ws.getBlockById(block);
        b?.setWarningText?.(m[2]);
      }
      out.push({text: m ? m[2] : raw, block});
    }
    return out;
  }
  function clearWarnings() { for (const b of ws.getAllBlocks(false)) if (b.hasIcon(Blockly.icons.IconType.WARNING)) b.setWarningText(null); }

  function state() {
    return {name: project.name, program: project.program, media: project.media, files: project.files, workspace: Blockly.serialization.workspaces.save(ws)};
  }
  function open(p) {
    project = {name: p.name ?? 'my game', program: p.program ?? [], media: p.media ?? [], files: p.files ?? {}};
    showMedia();
    const error = B.load(ws, p.workspace ?? {});
    // A project made from text has no places of its own: its blocks stand in a column, in order.
    if (!error && p.arrange) { Blockly.Events.disable(); ws.cleanUp(); Blockly.Events.enable(); }
    if (error) show([error], 'error'); else show([], 'ok');
    writeOut();
    return error;
  }
  function openSource(text) {
    const r = VelmoImport.importSource(text);
    if (r.error) {
      ws.clear();
      show([say('not_blocks') + r.error], 'error');
      document.getElementById('source').textContent = text;
      document.getElementById('source-box').open = true;
      return r.error;
    }
    return open(r.project);
  }

  // IndexedDB: one store, the current project under "current".
  const db = new Promise((resolve, reject) => {
    const r = indexedDB.open('velmo-blocks', 1);
    r.onupgradeneeded = () => r.result.createObjectStore('projects');
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
  async function store(key, value) {
    const d = await db;
    return new Promise((resolve, reject) => {
      const t = d.transaction('projects', 'readwrite');
      t.objectStore('projects').put(value, key);
      t.oncomplete = resolve; t.onerror = () => reject(t.error);
    });
  }
  async function fetchStored(key) {
    const d = await db;
    return new Promise((resolve, reject) => {
      const r = d.transaction('projects').objectStore('projects').get(key);
      r.onsuccess = () => resolve(r.result); r.onerror = () => reject(r.error);
    });
  }
  let saveTimer = null;
  let loading = true;
  const listeners = [];
  ws.addChangeListener(e => {
    if (loading || e.isUiEvent) return;
    syncCalls();
    clearWarnings();
    writeOut();
    clearTimeout(saveTimer);
    saveTimer = setTimeout(() => store('current', state()), 300);
    for (const f of listeners) f(last);
    if (VelmoPlay.running) { clearTimeout(restartTimer); restartTimer = setTimeout(() => play(performance.now()), 150); }
  });

  // ---- build and play ----
  let restartTimer = null;
  const timing = {};
  async function buildNow() {
    const w = writeOut();
    if (w.problems.length) {
      show(w.problems.map(p => ({text: p.message, block: p.block})), 'error');
      for (const p of w.problems) ws.getBlockById(p.block)?.setWarningText(p.message);
      return null;
    }
    let r;
    try { r = await VelmoPlay.build(w.source, project.files); }
    catch (e) { show([String(e.message ?? e)], 'error'); return null; }
    clearWarnings();
    const lines = placeMessages(r.output);
    show(lines, r.ok ? 'ok' : 'error');
    const first = lines.find(l => l.block);
    if (!r.ok && first) light(first.block);
    return r.ok ? r.bytes : null;
  }
  async function play(since) {
    const t0 = since ?? performance.now();
    const bytes = await buildNow();
    if (!bytes) return false;
    await VelmoPlay.start(bytes);
    timing.lastRestartMs = performance.now() - t0;
    return true;
  }
  document.getElementById('play').onclick = () => play();
  // The keys of the page (Ctrl+Enter plays, F6 goes from panel to panel, ...): keyboard.js.
  VelmoKeys.install({ws, play: () => play(), stop: () => VelmoPlay.stop()});
  document.getElementById('stop').onclick = () => VelmoPlay.stop();
  document.getElementById('restart').onclick = () => VelmoPlay.restart();
  document.getElementById('export-vel').onclick = async () => {
    const bytes = await buildNow();
    if (bytes) download(fileName() + '.vel', bytes, 'application/octet-stream');
  };

  // ---- media: the panel beside the game (media_panel.js, map_painter.js) ----
  const media = VelmoMedia.attach({ws, project: () => project, language: () => language,
    changed: () => { writeOut(); store('current', state()); }});
  const addMedia = (name, bytes) => media.add(name, bytes);
  const showMedia = () => media.reset();
  listeners.push(() => media.refresh());
  document.getElementById('new-map').onclick = () => media.newMap();
  // Files dropped on the page: media join the project, a program opens.
  async function dropped(files) {
    for (const f of files) {
      const bytes = new Uint8Array(await f.arrayBuffer());
      if (!addMedia(f.name, bytes) && /\.(vsrc|vel|zip|json)$/i.test(f.name)) await importFile(f.name, bytes);
    }
  }
  document.getElementById('side').addEventListener('dragover', e => e.preventDefault());
  document.getElementById('side').addEventListener('drop', e => { e.preventDefault(); dropped([...e.dataTransfer.files]); });
  document.getElementById('add-media').onchange = async ev => {
    for (const f of ev.target.files) addMedia(f.name, new Uint8Array(await f.arrayBuffer()));
    ev.target.value = '';
  };

  function download(name, data, type) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([data], {type}));
    a.download = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }
  const fileName = () => (project.name || 'game').replace(/[^A-Za-z0-9_-]+/g, '_');
  // The source form alone, or with its media as a zip (NAME.vsrc beside the files it names).
  function exportSource() {
    const source = writeOut().source;
    if (!Object.keys(project.files).length) return {name: fileName() + '.vsrc', data: new TextEncoder().encode(source)};
    return {name: fileName() + '.zip', data: VelmoZip.write({[fileName() + '.vsrc']: new TextEncoder().encode(source), ...project.files})};
  }
  document.getElementById('export-vsrc').onclick = () => { const e = exportSource(); download(e.name, e.data, 'application/octet-stream'); };
  // A .vsrc, a zip of one with its media, a .vel (decompiled by the web build) or a saved project.
  async function importFile(name, bytes) {
    loading = true;
    let error = null;
    try {
      const text = () => new TextDecoder().decode(bytes);
      if (name.endsWith('.json')) error = open(JSON.parse(text()));
      else if (name.endsWith('.vsrc')) error = openSource(text());
      else if (name.endsWith('.zip')) {
        const files = await VelmoZip.read(bytes);
        const src = Object.keys(files).find(f => f.endsWith('.vsrc'));
        if (!src) throw new Error('the zip holds no .vsrc');
        const source = new TextDecoder().decode(files[src]);
        delete files[src];
        error = openSource(source);
        project.files = files;
        project.name = src.replace(/\.vsrc$/, '');
      } else {
        const d = await VelmoPlay.decompile(bytes);
        delete d.files['game.vsrc'];
        error = openSource(d.source);
        project.files = d.files;
      }
    } catch (e) { error = String(e.message ?? e); show([error], 'error'); }
    showMedia();
    writeOut();
    loading = false;
    await store('current', state());
    return error;
  }
  document.getElementById('import').onchange = async ev => {
    const f = ev.target.files[0];
    if (f) await importFile(f.name, new Uint8Array(await f.arrayBuffer()));
    ev.target.value = '';
  };
  const languageSelect = document.getElementById('language');
  languageSelect.value = language;
  function applyUi() {
    for (const el of document.querySelectorAll('[data-ui]')) el.textContent = say(el.dataset.ui);
    for (const el of document.querySelectorAll('[data-ui-title]')) el.title = say(el.dataset.uiTitle);
    for (const el of document.querySelectorAll('[data-ui-label]')) el.setAttribute('aria-label', say(el.dataset.uiLabel));
    document.documentElement.lang = language;
  }
  languageSelect.onchange = () => setLanguage(languageSelect.value);
  function setLanguage(l) {
    const saved = state();
    language = l;
    localStorage.setItem('velmo-blocks-language', l);
    const s = document.createElement('script');
    s.src = `node_modules/blockly/msg/${l}.js`;
    return new Promise(resolve => {
      s.onload = () => {
        B.setLanguage(l);
        loading = true;
        ws.updateToolbox(toolbox());
        open(saved);
        loading = false;
        applyUi();
        resolve();
      };
      document.head.appendChild(s);
    });
  }

  const ready = (async () => {
    if (language !== 'en') await setLanguage(language);
    applyUi();
    let saved = null;
    try { saved = await fetchStored('current'); } catch (e) { /* a browser without IndexedDB keeps no projects */ }
    if (saved) open(saved);
    else writeOut();
    loading = false;
    return performance.now() - started;
  })();

  globalThis.velmoEditor = {ws, ready, open, openSource, state, writeOut, placeMessages, show, light, setLanguage,
    onChange: f => listeners.push(f), play, buildNow, addMedia, timing, exportSource, importFile, dropped, get project() { return project; }, get last() { return last; },
    store, fetchStored, say};
})();
