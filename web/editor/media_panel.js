// The media panel: pictures, sprite sheets, backgrounds, maps, sounds and music of the project,
// shown as thumbnails. Each item gives its value to a variable of its kind, picked from a
// drop-down (the binding is the value of that variable's declaration, so the source form holds
// it and a renamed variable keeps it); a picture can be used as a background or a sprite sheet,
// a sprite sheet has its frame settings with a live preview, a map is painted here
// (map_painter.js). The entries stay in the source form's own words (project.media), so saving,
// export and import keep them as they are.
(function () {
  const SECTIONS = ['pictures', 'backgrounds', 'maps', 'sprites', 'sounds', 'music'];
  const TYPE = {pictures: 'picture', backgrounds: 'background', maps: 'map', sprites: 'sprite', sounds: 'sound', music: 'music'};
  const KIND = {pictures: 'Picture', backgrounds: 'Background', maps: 'Map', sprites: 'Sprite', sounds: 'Sound', music: 'Music'};
  const IMAGES = new Set(['pictures', 'backgrounds', 'sprites']);
  // Sprite settings in the order written, with their defaults (the builder's).
  const SPRITE = [['phases', 1], ['directions', 1], ['still', 1], ['time', 55], ['level', 1000], ['steps', 8], ['size', null], ['columns', null]];
  const words = {
    en: {new_map: '+ New map', name: 'Name', gives_to: 'Gives its value to', no_variable: '— no variable —',
      new_variable: '+ new variable', use_as: 'Use as', pictures: 'Picture (one square)', backgrounds: 'Background',
      sprites: 'Sprite sheet', maps: 'Map', sounds: 'Sound', music: 'Music', bad_name: 'A name is letters, digits and _, not starting with a digit, and not used twice.',
      phases: 'Frames per direction', directions: 'Directions (rows)', still: 'Frames when standing still',
      time: 'Time per frame (ms)', level: 'Level (higher is in front, below 0 behind the squares)', steps: 'Steps per square', width: 'Frame width',
      height: 'Frame height', columns: 'Frames per sheet row', no_split: 'The sheet does not split into these frames: give the frame size.',
      too_small: 'The sheet is too small for these frames.', preview: 'Preview', remove: 'Remove', board: '(the board)', listen: 'Listen'},
    de: {new_map: '+ Neue Karte', name: 'Name', gives_to: 'Gibt seinen Wert an', no_variable: '— keine Variable —',
      new_variable: '+ neue Variable', use_as: 'Verwenden als', pictures: 'Bild (ein Feld)', backgrounds: 'Hintergrund',
      sprites: 'Figurenblatt', maps: 'Karte', sounds: 'Klang', music: 'Musik', bad_name: 'Ein Name besteht aus Buchstaben, Ziffern und _, beginnt nicht mit einer Ziffer und kommt nur einmal vor.',
      phases: 'Bilder je Richtung', directions: 'Richtungen (Zeilen)', still: 'Bilder im Stehen', time: 'Zeit je Bild (ms)',
      level: 'Ebene (höher ist vorn, unter 0 hinter den Feldern)', steps: 'Schritte je Feld', width: 'Bildbreite', height: 'Bildhöhe',
      columns: 'Bilder je Blattzeile', no_split: 'Das Blatt teilt sich nicht in diese Bilder: gib die Bildgröße an.',
      too_small: 'Das Blatt ist zu klein für diese Bilder.', preview: 'Vorschau', remove: 'Entfernen', board: '(das Spielfeld)', listen: 'Anhören'},
  };
  const IDENT = /^[A-Za-z_][A-Za-z0-9_]*$/;
  const fileOf = e => (e.source?.match(/^"(.*)"$/) ?? [])[1];
  const el = (tag, props, ...kids) => { const e = Object.assign(document.createElement(tag), props ?? {}); e.append(...kids); return e; };
  // A PNG's width and height from its header, or null.
  function pngSize(bytes) {
    if (bytes.length < 24 || bytes[0] !== 0x89 || bytes[1] !== 0x50) return null;
    const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    return [v.getUint32(16), v.getUint32(20)];
  }

  // ctx: {ws, project(), language(), changed()} — changed() writes the source out and saves.
  function attach(ctx) {
    const say = k => (words[ctx.language()] ?? words.en)[k] ?? words.en[k];
    let selected = null;  // {section, name}
    let painter = null;   // {entry, instance}
    let animation = null;
    const bitmaps = new WeakMap();
    function bitmap(bytes) {
      if (!bytes) return Promise.resolve(null);
      if (!bitmaps.has(bytes)) bitmaps.set(bytes, createImageBitmap(new Blob([bytes], {type: 'image/png'})).catch(() => null));
      return bitmaps.get(bytes);
    }
    const project = () => ctx.project();
    const section = name => project().media.find(m => m.section === name);
    const entriesOf = name => section(name)?.entries ?? [];
    function sectionFor(name) {
      let s = section(name);
      if (s) return s;
      s = {section: name, entries: []};
      const media = project().media;
      const at = media.findIndex(m => SECTIONS.indexOf(m.section) > SECTIONS.indexOf(name));
      media.splice(at < 0 ? media.length : at, 0, s);
      return s;
    }
    function unique(name, taken) {
      let n = name, k = 2;
      while (taken(n)) n = name + k++;
      return n;
    }
    // A picture of one colour (NAME fill N): see-through for 0, a shadow for 1, else grey with its
    // number (the palette's colours are the engine's).
    function fillImage(n) {
      const c = el('canvas', {width: 32, height: 32});
      const g = c.getContext('2d');
      if (n === 0) for (let y = 0; y < 4; y++) for (let x = 0; x < 4; x++) { g.fillStyle = (x + y) % 2 ? '#ddd' : '#fff'; g.fillRect(x * 8, y * 8, 8, 8); }
      else if (n === 1) { g.fillStyle = 'rgba(0,0,0,.5)'; g.fillRect(0, 0, 32, 32); }
      else { g.fillStyle = '#aaa'; g.fillRect(0, 0, 32, 32); g.fillStyle = '#222'; g.font = '12px sans-serif'; g.textAlign = 'center'; g.fillText(String(n), 16, 20); }
      return c;
    }
    function imageOf(e) {
      const f = (e.source ?? '').match(/^fill\s+(\d+)/);
      return f ? Promise.resolve(fillImage(Number(f[1]))) : bitmap(project().files[fileOf(e)]);
    }
    const pictureList = () => entriesOf('pictures').map(e => ({name: e.name, image: imageOf(e)}));

    // ---- adding ----
    // A PNG of 32 x 32 is a picture, a bigger one up to 256 a side a sprite sheet, a larger one
    // a background; "Use as" changes it.
    const kindOfFile = {png: 'pictures', wav: 'sounds', mid: 'music', midi: 'music'};
    function add(name, bytes) {
      const ext = name.split('.').pop().toLowerCase();
      let where = kindOfFile[ext];
      if (!where) return false;
      if (where === 'pictures') {
        const size = pngSize(bytes);
        if (size && (size[0] !== 32 || size[1] !== 32)) where = size[0] <= 256 && size[1] <= 256 ? 'sprites' : 'backgrounds';
      }
      project().files[name] = bytes;
      const quoted = JSON.stringify(name);
      if (!project().media.some(m => m.entries.some(e => e.source === quoted))) {
        const base = name.replace(/\.[^.]*$/, '').replace(/[^A-Za-z0-9_]/g, '_').replace(/^(\d)/, '_$1') || 'media';
        const s = sectionFor(where);
        s.entries.push({name: unique(base, n => s.entries.some(e => e.name === n)), source: quoted, lines: []});
      }
      show();
      ctx.changed();
      return true;
    }
    function newMap() {
      const s = sectionFor('maps');
      const first = s.entries[0] ? VelmoMaps.parse(s.entries[0].lines ?? []) : null;
      const [w, h] = first && !first.error ? [first.width, first.height] : VelmoMaps.DEFAULT_SIZE;
      const blank = [entriesOf('pictures')[0]?.name ?? '0', 0];
      const grid = {width: w, height: h, squares: Array.from({length: w * h}, () => [...blank])};
      const name = unique(s.entries.length ? 'level' + (s.entries.length + 1) : 'level', n => s.entries.some(e => e.name === n));
      s.entries.push({name, source: '', lines: VelmoMaps.write(grid)});
      selected = {section: 'maps', name};
      show();
      ctx.changed();
      return name;
    }

    // ---- binding: a variable's declaration whose value names (or numbers) the entry ----
    const declsOf = sec => ctx.ws.getAllBlocks(false).filter(b => b.type === 'v_decl_' + TYPE[sec]);
    function boundDecls(sec, entry) {
      const index = String(entriesOf(sec).indexOf(entry));
      return declsOf(sec).filter(b => { const v = b.getFieldValue('VALUE').trim(); return v === entry.name || v === index; });
    }
    function variablesOf(sec) {
      const seen = new Map();
      for (const b of declsOf(sec)) { const v = b.getField('VAR').getVariable?.() ?? null; if (v && !seen.has(v.getId())) seen.set(v.getId(), v); }
      return [...seen.values()].sort((a, b) => a.getName().localeCompare(b.getName()));
    }
    // Gives the entry's value to the variable `id` ('' for none, 'new' for a new global one).
    function bind(sec, entry, id) {
      Blockly.Events.setGroup(true);
      try {
        let target = id;
        if (id === 'new') target = newVariable(sec, entry);
        for (const b of boundDecls(sec, entry)) if (b.getFieldValue('VAR') !== target) b.setFieldValue('', 'VALUE');
        if (target) for (const b of declsOf(sec)) if (b.getFieldValue('VAR') === target) b.setFieldValue(entry.name, 'VALUE');
        return target;
      } finally { Blockly.Events.setGroup(false); }
    }
    function newVariable(sec, entry) {
      const ws = ctx.ws;
      const names = new Set(ws.getVariableMap().getAllVariables().map(v => v.getName().toLowerCase()));
      const elements = new Set(Object.values(globalThis.VELMO_BLOCKS.info).map(i => i.name));
      for (const f of ws.getBlocksByType('v_function', false)) names.add(f.getFieldValue('NAME').toLowerCase());
      const base = elements.has(entry.name) ? entry.name + '_' + TYPE[sec] : entry.name;
      const name = unique(base, n => names.has(n.toLowerCase()) || elements.has(n));
      const v = ws.getVariableMap().createVariable(name, KIND[sec]);
      const decl = ws.newBlock('v_decl_' + TYPE[sec]);
      decl.setFieldValue(v.getId(), 'VAR');
      decl.initSvg(); decl.render();
      let globals = ws.getTopBlocks(true).find(b => b.type === 'v_globals');
      if (!globals) {
        globals = ws.newBlock('v_globals');
        globals.initSvg(); globals.render();
        const box = ws.getBlocksBoundingBox();
        globals.moveBy(20, (Number.isFinite(box.top) ? box.top : 0) - 100);
      }
      let last = globals.getInputTargetBlock('DECLS');
      if (!last) globals.getInput('DECLS').connection.connect(decl.previousConnection);
      else { while (last.getNextBlock()) last = last.getNextBlock(); last.nextConnection.connect(decl.previousConnection); }
      return v.getId();
    }
    function bindSelect(sec, entry) {
      const s = el('select', {className: 'bind', title: say('gives_to')});
      s.setAttribute('aria-label', say('gives_to') + ' — ' + entry.name);
      s.append(el('option', {value: '', textContent: say('no_variable')}));
      for (const v of variablesOf(sec)) s.append(el('option', {value: v.getId(), textContent: v.getName()}));
      s.append(el('option', {value: 'new', textContent: say('new_variable')}));
      const bound = boundDecls(sec, entry)[0];
      s.value = bound ? bound.getFieldValue('VAR') : '';
      s.onchange = () => { bind(sec, entry, s.value); refresh(); };
      return s;
    }

    // ---- renaming, using as ----
    function rename(sec, entry, to) {
      const from = entry.name;
      if (to === from) return true;
      if (!IDENT.test(to) || entriesOf(sec).some(e => e.name === to)) return false;
      Blockly.Events.setGroup(true);
      try {
        for (const b of declsOf(sec)) if (b.getFieldValue('VALUE').trim() === from) b.setFieldValue(to, 'VALUE');
      } finally { Blockly.Events.setGroup(false); }
      entry.name = to;
      if (sec === 'pictures') for (const m of entriesOf('maps')) m.lines = VelmoMaps.renamePicture(m.lines ?? [], from, to);
      if (selected?.name === from && selected.section === sec) selected.name = to;
      show();
      ctx.changed();
      return true;
    }
    // An entry taken out: its variables lose their value, its file goes when nothing else uses it.
    function remove(sec, entry) {
      bind(sec, entry, '');
      const from = section(sec);
      const at = from.entries.indexOf(entry);
      // Variables bound by number keep their item, which moves up by one.
      Blockly.Events.setGroup(true);
      try {
        for (const b of declsOf(sec)) {
          const v = b.getFieldValue('VALUE').trim();
          if (/^\d+$/.test(v) && Number(v) > at) b.setFieldValue(String(Number(v) - 1), 'VALUE');
        }
      } finally { Blockly.Events.setGroup(false); }
      from.entries.splice(at, 1);
      if (!from.entries.length) project().media.splice(project().media.indexOf(from), 1);
      const file = fileOf(entry);
      if (file && !project().media.some(m => m.entries.some(e => fileOf(e) === file))) delete project().files[file];
      selected = null;
      show();
      ctx.changed();
    }
    function useAs(sec, entry, to) {
      if (sec === to || !IMAGES.has(to)) return;
      bind(sec, entry, '');
      const from = section(sec);
      from.entries.splice(from.entries.indexOf(entry), 1);
      if (!from.entries.length) project().media.splice(project().media.indexOf(from), 1);
      const s = sectionFor(to);
      entry.name = unique(entry.name, n => s.entries.some(e => e.name === n));
      if (to !== 'sprites') entry.lines = [];
      s.entries.push(entry);
      selected = {section: to, name: entry.name};
      show();
      ctx.changed();
    }

    // ---- sprite sheets: settings as the sprite block's lines, the frames they cut ----
    function spriteSettings(entry) {
      const out = {};
      for (const l of entry.lines ?? []) {
        const w = l.trim().split(/\s+/);
        if (w[0] === 'size') { out.width = w[1]; out.height = w[2]; } else out[w[0]] = w.slice(1).join(' ');
      }
      return out;
    }
    function writeSprite(entry, settings) {
      const lines = [];
      for (const [k] of SPRITE) {
        if (k === 'size') { if (settings.width && settings.height) lines.push(`size ${settings.width} ${settings.height}`); continue; }
        if (settings[k] !== undefined && settings[k] !== '') lines.push(`${k} ${settings[k]}`);
      }
      if (settings.fill !== undefined) lines.push('fill ' + settings.fill);
      entry.lines = lines;
    }
    // The frames of a sheet: [{x, y, w, h}] in stored order (direction by direction), or {error}.
    function frames(settings, sheet) {
      const num = (k, d) => { const v = Number(settings[k]); return settings[k] !== undefined && settings[k] !== '' && Number.isFinite(v) ? Math.trunc(v) : d; };
      const phases = Math.max(1, num('phases', 1)), directions = Math.max(1, num('directions', 1));
      const columns = Math.max(1, num('columns', phases));
      const count = phases * directions, rows = Math.ceil(count / columns);
      let w = num('width', -1), h = num('height', -1);
      if (w < 1 || h < 1) {
        if (sheet.width % columns || sheet.height % rows) return {error: 'no_split'};
        w = sheet.width / columns; h = sheet.height / rows;
      }
      if (w * columns > sheet.width || h * rows > sheet.height) return {error: 'too_small'};
      const out = [];
      for (let i = 0; i < count; i++) out.push({x: (i % columns) * w, y: Math.floor(i / columns) * h, w, h});
      return {phases, directions, list: out, time: Math.max(30, num('time', 55))};
    }
    function spriteForm(box, entry) {
      const settings = spriteSettings(entry);
      const form = el('div', {className: 'sprite-settings'});
      const preview = el('div', {className: 'sprite-preview', ariaLabel: say('preview')});
      const fields = [['phases', 1, 64], ['directions', 1, 64], ['still', 1, 64], ['time', 1, 10000], ['level', -100000, 100000],
        ['steps', 1, 64], ['width', 1, 1024], ['height', 1, 1024], ['columns', 1, 256]];
      const defaults = {phases: 1, directions: 1, still: 1, time: 55, level: 1000, steps: 8, width: 'auto', height: 'auto', columns: 'auto'};
      for (const [k, min, max] of fields) {
        const input = el('input', {type: 'number', min, max, value: settings[k] ?? '', placeholder: String(defaults[k]), className: 'sprite-' + k});
        input.oninput = () => {
          settings[k] = input.value.trim();
          writeSprite(entry, settings);
          ctx.changed();
          drawPreview();
        };
        form.append(el('label', {}, el('span', {textContent: say(k)}), input));
      }
      box.append(form, preview);
      const image = bitmap(project().files[fileOf(entry)]);
      async function drawPreview() {
        clearInterval(animation);
        const sheet = await image;
        if (!sheet) { preview.replaceChildren(); return; }
        const f = frames(settings, sheet);
        if (f.error) { preview.replaceChildren(el('p', {className: 'error', textContent: say(f.error)})); preview.dataset.frames = '0'; return; }
        const scale = Math.max(1, Math.min(4, Math.floor(256 / Math.max(sheet.width, sheet.height))));
        const whole = el('canvas', {width: sheet.width * scale, height: sheet.height * scale, className: 'sheet'});
        const g = whole.getContext('2d');
        g.imageSmoothingEnabled = false;
        g.drawImage(sheet, 0, 0, whole.width, whole.height);
        g.strokeStyle = '#ff3399'; g.lineWidth = 2;
        for (const r of f.list) g.strokeRect(r.x * scale + 1, r.y * scale + 1, r.w * scale - 2, r.h * scale - 2);
        // One walking figure per direction, its frames in turn.
        const walkers = [];
        for (let d = 0; d < f.directions; d++) {
          const c = el('canvas', {width: f.list[0].w * 2, height: f.list[0].h * 2, className: 'walker'});
          c.dataset.direction = String(d);
          walkers.push(c);
        }
        let phase = 0;
        const tick = () => {
          walkers.forEach((c, d) => {
            const r = f.list[d * f.phases + phase % f.phases];
            const cg = c.getContext('2d');
            cg.imageSmoothingEnabled = false;
            cg.clearRect(0, 0, c.width, c.height);
            cg.drawImage(sheet, r.x, r.y, r.w, r.h, 0, 0, c.width, c.height);
          });
          phase++;
        };
        tick();
        animation = setInterval(tick, f.time);
        preview.dataset.frames = String(f.list.length);
        preview.dataset.frameSize = `${f.list[0].w}x${f.list[0].h}`;
        preview.replaceChildren(whole, el('div', {className: 'walkers'}, ...walkers));
      }
      drawPreview();
    }

    // ---- showing ----
    function mapThumbnail(entry) {
      const grid = VelmoMaps.parse(entry.lines ?? []);
      const canvas = el('canvas', {className: 'thumb'});
      if (grid.error) return canvas;
      const cell = Math.max(1, Math.floor(48 / Math.max(grid.width, grid.height)));
      canvas.width = grid.width * cell; canvas.height = grid.height * cell;
      const pics = pictureList();
      Promise.all(pics.map(p => p.image)).then(list => {
        const g = canvas.getContext('2d');
        const byName = new Map(pics.map((p, i) => [p.name, list[i]]));
        grid.squares.forEach(([p], i) => {
          const img = byName.get(p) ?? (/^\d+$/.test(p) ? list[Number(p)] : null);
          const x = (i % grid.width) * cell, y = Math.floor(i / grid.width) * cell;
          if (img) g.drawImage(img, x, y, cell, cell); else { g.fillStyle = '#999'; g.fillRect(x, y, cell, cell); }
        });
      });
      return canvas;
    }
    function thumbnail(sec, entry) {
      if (sec === 'maps') return mapThumbnail(entry);
      const bytes = project().files[fileOf(entry)];
      const fill = (entry.source ?? '').match(/^fill\s+(\d+)/);
      if (sec === 'pictures' && fill) return Object.assign(fillImage(Number(fill[1])), {className: 'thumb'});
      if (IMAGES.has(sec) && bytes) {
        const img = el('img', {alt: entry.name, src: URL.createObjectURL(new Blob([bytes], {type: 'image/png'}))});
        img.onload = () => URL.revokeObjectURL(img.src);
        return img;
      }
      return el('span', {className: 'icon', textContent: {sounds: '🔊', music: '🎵'}[sec] ?? '🖼'});
    }
    function show() {
      clearInterval(animation);
      const list = document.getElementById('media-list');
      if (!list) return;
      const button = document.getElementById('new-map');
      if (button) button.textContent = say('new_map');
      const items = [];
      for (const m of project().media) for (const entry of m.entries) {
        // The first map is the board the game starts on.
        const board = m.section === 'maps' && m.entries[0] === entry ? el('span', {className: 'board', textContent: say('board')}) : '';
        const pick = el('button', {type: 'button', className: 'pick', title: entry.name}, thumbnail(m.section, entry),
          el('span', {className: 'name', textContent: entry.name}), board);
        pick.onclick = () => { selected = {section: m.section, name: entry.name}; show(); };
        const isSelected = selected?.section === m.section && selected.name === entry.name;
        pick.setAttribute('aria-pressed', String(isSelected));
        const fig = el('figure', {className: isSelected ? 'selected' : ''}, pick, bindSelect(m.section, entry));
        fig.dataset.section = m.section;
        fig.dataset.name = entry.name;
        items.push(fig);
      }
      list.replaceChildren(...items);
      showSelected();
    }
    function showSelected() {
      const box = document.getElementById('media-edit');
      if (!box) return;
      const entry = selected && entriesOf(selected.section).find(e => e.name === selected.name);
      if (!entry) { selected = null; box.replaceChildren(); box.hidden = true; return; }
      const sec = selected.section;
      box.hidden = false;
      const nameIn = el('input', {value: entry.name, className: 'media-name', spellcheck: false});
      const nameNote = el('span', {className: 'note'});
      nameIn.onchange = () => {
        const ok = rename(sec, entry, nameIn.value.trim());
        if (!ok) { nameNote.textContent = say('bad_name'); nameIn.value = entry.name; }
      };
      const drop = el('button', {type: 'button', className: 'remove', title: say('remove') + ' ' + entry.name}, '✕ ' + say('remove'));
      drop.onclick = () => remove(sec, entry);
      const head = el('div', {className: 'media-head'}, el('label', {}, say('name') + ' ', nameIn), drop, nameNote);
      box.replaceChildren(head);
      if (IMAGES.has(sec) && fileOf(entry)) {
        const as = el('select', {className: 'use-as'});
        for (const s of IMAGES) as.append(el('option', {value: s, textContent: say(s)}));
        as.value = sec;
        as.onchange = () => useAs(sec, entry, as.value);
        box.append(el('label', {className: 'use-as-row'}, say('use_as') + ' ', as));
      }
      // A sound heard here before it is in the game (the browser plays WAV files itself).
      const wav = sec === 'sounds' && project().files[fileOf(entry)];
      if (wav) {
        const listen = el('button', {type: 'button', className: 'listen'}, '▶ ' + say('listen'));
        listen.onclick = () => {
          const url = URL.createObjectURL(new Blob([wav], {type: 'audio/wav'}));
          const a = new Audio(url);
          a.onended = a.onerror = () => URL.revokeObjectURL(url);
          a.play().catch(() => URL.revokeObjectURL(url));
        };
        box.append(listen);
      }
      if (sec === 'sprites') spriteForm(box, entry);
      if (sec === 'maps') {
        // A new painter when the pictures changed (added, renamed): its palette and squares follow.
        const key = entriesOf('pictures').map(e => e.name + '=' + e.source).join('|');
        if (painter?.entry !== entry || painter.key !== key) {
          const holder = el('div');
          painter = {entry, key, holder, instance: VelmoMaps.painter(holder, entry, {pictures: pictureList(), language: ctx.language(),
            commit: () => { ctx.changed(); refreshThumb(entry); }})};
        }
        box.append(painter.holder);
      }
    }
    function refreshThumb(entry) {
      for (const fig of document.querySelectorAll('#media-list figure[data-section="maps"]')) {
        if (fig.dataset.name === entry.name) fig.querySelector('.thumb')?.replaceWith(mapThumbnail(entry));
      }
    }
    // The drop-downs follow the blocks: a variable added, renamed or given another value.
    function refresh() {
      for (const fig of document.querySelectorAll('#media-list figure')) {
        const entry = entriesOf(fig.dataset.section).find(e => e.name === fig.dataset.name);
        if (entry) fig.querySelector('select.bind').replaceWith(bindSelect(fig.dataset.section, entry));
      }
    }
    // A project opened anew: the painter and selection start over.
    function reset() { selected = null; painter = null; show(); }
    return {add, newMap, bind, rename, useAs, remove, show, refresh, reset, select(sec, name) { selected = {section: sec, name}; show(); },
      get painter() { return painter?.instance ?? null; }, boundDecls, frames};
  }

  globalThis.VelmoMedia = {attach, pngSize};
})();
