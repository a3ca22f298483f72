// Maps painted in the page: a map entry's lines in the source form (size/fill, legend and rows,
// or squares) read into a grid of squares and written back, and the painter that edits the
// grid with the project's pictures (a brush, a fill, an eraser to picture 0, undo).
(function () {
  const DEFAULT_SIZE = [15, 10];  // the board without a map
  const MAX_SIDE = 128;
  // Legend characters, after a picture's own first letter: none needs an escape in a text.
  const POOL = '.#*+=-~o@%&$!?/<>^:;,_|abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';

  const unquote = t => t.slice(1, -1).replace(/\\(.)/g, (_, c) => ({n: '\n', t: '\t', r: '\r', 0: '\0'}[c] ?? c));
  const TEXT = '"(?:[^"\\\\]|\\\\.)*"';
  const below = (lines, at) => {
    const out = [];
    for (let i = at + 1; i < lines.length && /^\s/.test(lines[i]); i++) out.push(lines[i].trim());
    return out;
  };

  // {width, height, squares: [[PICTURE, VALUE], ...] row by row from the top} or {error}.
  function parse(lines) {
    let size = null, fill = ['0', 0], legend = new Map(), rows = null, rowsForm = false;
    for (let i = 0; i < lines.length; i++) {
      const l = lines[i];
      if (/^\s/.test(l)) continue;
      const w = l.trim().split(/\s+/);
      if (w[0] === 'size' && w.length === 3) size = [Number(w[1]), Number(w[2])];
      else if (w[0] === 'fill' && (w.length === 2 || w.length === 3)) fill = [w[1], Number(w[2] ?? 0)];
      else if (w[0] === 'legend') {
        for (const k of below(lines, i)) {
          const m = k.match(new RegExp(`^(${TEXT})\\s+(\\S+)(?:\\s+(\\d+))?$`));
          if (!m) return {error: 'a legend line this painter cannot read: ' + k};
          legend.set(unquote(m[1]), [m[2], Number(m[3] ?? 0)]);
        }
      } else if (w[0] === 'rows' || w[0] === 'squares') {
        rows = [];
        rowsForm = w[0] === 'rows';
        for (const r of below(lines, i)) {
          if (!new RegExp(`^${TEXT}$`).test(r)) return {error: 'a row this painter cannot read: ' + r};
          const text = unquote(r);
          if (w[0] === 'rows') {
            const row = [];
            for (const c of text) {
              if (!legend.has(c)) return {error: `'${c}' is not in the map's legend`};
              row.push([...legend.get(c)]);
            }
            rows.push(row);
          } else {
            rows.push(text.split(' ').filter(Boolean).map(t => { const [p, v] = t.split(':'); return [p, Number(v ?? 0)]; }));
          }
        }
      } else return {error: 'a map setting this painter cannot read: ' + l.trim()};
    }
    if (rows && (rows.length > MAX_SIDE || rows.some(r => r.length > MAX_SIDE))) return {error: 'the map is too big to paint here'};
    if (rows && rows.length && rows.every(r => r.length === rows[0].length && r.length)) {
      // The legend's characters are kept for writing back, so that a map painted anew reads as before.
      return {width: rows[0].length, height: rows.length, squares: rows.flat(), legend: rowsForm ? [...legend] : null};
    }
    if (rows) return {error: 'the map has rows of different lengths'};
    const [width, height] = size ?? DEFAULT_SIZE;
    if (!(width >= 1 && height >= 1)) return {error: 'the map has no size'};
    if (width > MAX_SIDE || height > MAX_SIDE) return {error: `a map of ${width} x ${height} is too big to paint here`};
    return {width, height, squares: Array.from({length: width * height}, () => [...fill])};
  }

  // The grid as source lines: a legend of one character per kind of square and its rows, or
  // (with more kinds than characters) every square written out.
  function write(grid) {
    const kinds = new Map();
    for (const [p, v] of grid.squares) {
      const key = p + ':' + v;
      if (!kinds.has(key)) kinds.set(key, [p, v]);
    }
    if (kinds.size <= POOL.length) {
      const chars = new Map(), used = new Set();
      const order = new Map();
      for (const [c, [p, v]] of grid.legend ?? []) {
        const key = p + ':' + v;
        if (kinds.has(key) && !chars.has(key) && !used.has(c) && c !== '"' && c !== '\\') { chars.set(key, c); used.add(c); order.set(key, kinds.get(key)); }
      }
      for (const [key, kind] of kinds) order.set(key, kind);
      for (const [key, [p]] of order) {
        if (chars.has(key)) continue;
        const own = /^[A-Za-z]/.test(p) ? p[0] : '';
        const c = own && !used.has(own) ? own : [...POOL].find(x => !used.has(x));
        used.add(c); chars.set(key, c);
      }
      const lines = ['legend'];
      for (const [key, [p, v]] of order) lines.push(`  "${chars.get(key)}" ${p}` + (v ? ' ' + v : ''));
      lines.push('rows');
      for (let y = 0; y < grid.height; y++) {
        let row = '';
        for (let x = 0; x < grid.width; x++) { const [p, v] = grid.squares[y * grid.width + x]; row += chars.get(p + ':' + v); }
        lines.push(`  "${row}"`);
      }
      return lines;
    }
    const lines = ['squares'];
    for (let y = 0; y < grid.height; y++) {
      lines.push('  "' + grid.squares.slice(y * grid.width, (y + 1) * grid.width).map(([p, v]) => v ? `${p}:${v}` : p).join(' ') + '"');
    }
    return lines;
  }

  // A picture renamed: the map's lines name it by its new name (a name in the legend, a fill,
  // a square), everything else stays as written.
  function renamePicture(lines, from, to) {
    let inSquares = false;
    return lines.map(l => {
      if (!/^\s/.test(l)) inSquares = l.trim() === 'squares';
      if (/^\s/.test(l) && inSquares) {
        return l.replace(new RegExp(`(["\\s])${from}(?=[:"\\s])`, 'g'), `$1${to}`);
      }
      return l.replace(new RegExp(`^(\\s+${TEXT}\\s+)${from}(?=\\s|$)`), `$1${to}`)
        .replace(new RegExp(`^(fill\\s+)${from}(?=\\s|$)`), `$1${to}`);
    });
  }

  function resized(grid, width, height, blank) {
    const squares = [];
    for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) {
      squares.push(x < grid.width && y < grid.height ? grid.squares[y * grid.width + x] : [...blank]);
    }
    return {width, height, squares, legend: grid.legend};
  }

  // Squares of the same kind joined to (x, y) by their sides.
  function flood(grid, x, y, paint) {
    const w = grid.width, at = y * w + x;
    const [p0, v0] = grid.squares[at];
    if (p0 === paint[0] && v0 === paint[1]) return 0;
    const todo = [at];
    let n = 0;
    while (todo.length) {
      const i = todo.pop();
      const [p, v] = grid.squares[i];
      if (p !== p0 || v !== v0) continue;
      grid.squares[i] = [...paint];
      n++;
      const cx = i % w, cy = (i - cx) / w;
      if (cx > 0) todo.push(i - 1);
      if (cx < w - 1) todo.push(i + 1);
      if (cy > 0) todo.push(i - w);
      if (cy < grid.height - 1) todo.push(i + w);
    }
    return n;
  }

  // The tools' pictures, drawn here so that they need no font of pictographs.
  const svg = body => `<svg viewBox="0 0 20 20" width="1.2em" height="1.2em" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linejoin="round">${body}</svg>`;
  const ICONS = {
    paint: svg('<path d="M3 17l1.5-5L13 3.5l3.5 3.5L8 15.5z"/><path d="M11 5.5l3.5 3.5"/>'),
    fill: svg('<path d="M3.5 9.5L9.5 3.5l7 7-6 6z"/><path d="M3.5 9.5h13"/><path d="M17.5 13c1.2 1.7 1.7 2.7 1.7 3.4a1.7 1.7 0 0 1-3.4 0c0-.7.5-1.7 1.7-3.4z" fill="currentColor"/>'),
    eraser: svg('<path d="M2.5 13.5l8-8 6 6-5.5 5.5H6z"/><path d="M6.5 9.5l6 6M9 17h9"/>'),
  };
  const words = {
    en: {paint: 'Paint', fill: 'Fill', eraser: 'Eraser', undo: 'Undo', redo: 'Redo', columns: 'Columns', rows: 'Rows',
      resize: 'Set size', no_pictures: 'Add pictures first: they are the paint.', palette: 'Pictures to paint with',
      keys: 'The map: arrow keys move, Space paints'},
    de: {paint: 'Malen', fill: 'Füllen', eraser: 'Radierer', undo: 'Rückgängig', redo: 'Wiederholen', columns: 'Spalten',
      rows: 'Zeilen', resize: 'Größe setzen', no_pictures: 'Füge zuerst Bilder hinzu: sie sind die Farbe.', palette: 'Bilder zum Malen',
      keys: 'Die Karte: Pfeiltasten bewegen, Leertaste malt'},
  };

  // The painter for one map entry, drawn into `box`. opts: {pictures: [{name, image: Promise<ImageBitmap|null>}],
  // language, commit(lines)} — commit is called after every stroke, fill, resize, undo and redo.
  function painter(box, entry, opts) {
    const say = k => (words[opts.language] ?? words.en)[k] ?? words.en[k];
    const parsed = parse(entry.lines ?? []);
    if (parsed.error) {
      box.append(Object.assign(document.createElement('p'), {className: 'error', textContent: parsed.error}));
      return null;
    }
    let grid = parsed;
    const pictures = opts.pictures;
    // A picture's squares in this map may carry a value (`"." floor 7`): its swatches paint the
    // values the map already has, so painting keeps them; a picture not in the map paints value 0.
    const valuesOf = new Map();
    for (const [p, v] of [...(grid.legend ?? []).map(l => l[1]), ...grid.squares]) {
      if (!valuesOf.has(p)) valuesOf.set(p, []);
      if (!valuesOf.get(p).includes(v)) valuesOf.get(p).push(v);
    }
    const kindsOf = name => valuesOf.get(name) ?? [0];
    const blank = [pictures[0]?.name ?? '0', pictures[0] ? kindsOf(pictures[0].name)[0] : 0];
    let tool = 'paint', brush = [...blank];
    const undo = [], redo = [];
    const copy = g => ({width: g.width, height: g.height, squares: g.squares.map(s => [...s]), legend: g.legend});

    const el = (tag, props, ...kids) => { const e = Object.assign(document.createElement(tag), props); e.append(...kids); return e; };
    const root = el('div', {className: 'map-painter', tabIndex: -1});
    const tools = el('div', {className: 'tools', role: 'toolbar'});
    const toolButtons = {};
    for (const t of ['paint', 'fill', 'eraser']) {
      const icon = el('span', {className: 'icon', ariaHidden: 'true'});
      icon.innerHTML = ICONS[t];
      const b = el('button', {type: 'button', className: 'tool', title: say(t)}, icon, ' ' + say(t));
      b.dataset.tool = t;
      b.onclick = () => { tool = t; showTools(); };
      toolButtons[t] = b;
      tools.append(b);
    }
    const undoButton = el('button', {type: 'button', className: 'tool', title: say('undo') + ' (Ctrl+Z)'}, '↶ ' + say('undo'));
    undoButton.dataset.tool = 'undo';
    undoButton.onclick = () => step(undo, redo);
    const redoButton = el('button', {type: 'button', className: 'tool', title: say('redo') + ' (Ctrl+Y)'}, '↷ ' + say('redo'));
    redoButton.dataset.tool = 'redo';
    redoButton.onclick = () => step(redo, undo);
    tools.append(undoButton, redoButton);

    const cols = el('input', {type: 'number', min: 1, max: MAX_SIDE, value: grid.width, className: 'map-columns'});
    const rowsIn = el('input', {type: 'number', min: 1, max: MAX_SIDE, value: grid.height, className: 'map-rows'});
    const resize = el('button', {type: 'button', className: 'map-resize'}, say('resize'));
    resize.onclick = () => {
      const w = Math.round(Number(cols.value)), h = Math.round(Number(rowsIn.value));
      if (!(w >= 1 && h >= 1 && w <= MAX_SIDE && h <= MAX_SIDE) || (w === grid.width && h === grid.height)) return;
      change(() => { grid = resized(grid, w, h, blank); });
    };
    const sizeRow = el('div', {className: 'map-size'}, el('label', {}, say('columns') + ' ', cols), ' × ',
      el('label', {}, say('rows') + ' ', rowsIn), ' ', resize);

    const palette = el('div', {className: 'palette', role: 'radiogroup', ariaLabel: say('palette')});
    const swatches = [];
    for (const p of pictures) for (const v of kindsOf(p.name)) {
      const c = el('canvas', {width: 32, height: 32});
      p.image.then(img => { if (img) c.getContext('2d').drawImage(img, 0, 0, 32, 32); });
      const label = v ? `${p.name} ${v}` : p.name;
      const b = el('button', {type: 'button', className: 'swatch', title: label}, c, el('span', {textContent: label}));
      b.dataset.picture = p.name;
      b.dataset.value = String(v);
      b.onclick = () => { brush = [p.name, v]; if (tool === 'eraser') tool = 'paint'; showTools(); };
      swatches.push(b);
      palette.append(b);
    }
    if (!pictures.length) palette.append(el('p', {textContent: say('no_pictures')}));

    const canvas = el('canvas', {className: 'map-canvas', tabIndex: 0, role: 'img'});
    canvas.setAttribute('aria-label', say('keys'));
    canvas.style.touchAction = 'none';
    const cursor = {x: 0, y: 0};
    root.append(tools, palette, sizeRow, canvas);
    box.append(root);

    // Every picture is decoded once; the grid is then drawn in one go.
    const decoded = Promise.all(pictures.map(p => p.image.catch(() => null)));
    const cell = 48;
    let drawing = 0, images = null, keyboard = false;
    function square(g, i) {
      const [p] = grid.squares[i];
      const img = images.byName.get(p) ?? (/^\d+$/.test(p) ? images.list[Number(p)] : null);
      const x = (i % grid.width) * cell, y = Math.floor(i / grid.width) * cell;
      if (img) { g.clearRect(x, y, cell, cell); g.drawImage(img, x, y, cell, cell); }
      else { g.fillStyle = '#999'; g.fillRect(x, y, cell, cell); }
      g.strokeStyle = 'rgba(0,0,0,.25)';
      g.strokeRect(x + .5, y + .5, cell - 1, cell - 1);
    }
    async function draw() {
      const token = ++drawing;
      const list = await decoded;
      if (token !== drawing) return;
      images ??= {list, byName: new Map(pictures.map((p, i) => [p.name, list[i]]))};
      canvas.width = grid.width * cell;
      canvas.height = grid.height * cell;
      const g = canvas.getContext('2d');
      for (let i = 0; i < grid.squares.length; i++) square(g, i);
      // The keyboard's square, while the map has the focus.
      if (keyboard && document.activeElement === canvas) {
        g.lineWidth = 4; g.strokeStyle = '#ffcc33';
        g.strokeRect(cursor.x * cell + 2, cursor.y * cell + 2, cell - 4, cell - 4);
        g.lineWidth = 1;
      }
      canvas.dataset.drawn = String(token);
    }
    // One square again, during a stroke (a big map is not drawn whole at every move).
    function drawOne(i) {
      if (!images || canvas.width !== grid.width * cell || canvas.height !== grid.height * cell) return draw();
      square(canvas.getContext('2d'), i);
    }
    function showTools() {
      cursor.x = Math.min(cursor.x, grid.width - 1); cursor.y = Math.min(cursor.y, grid.height - 1);
      for (const [t, b] of Object.entries(toolButtons)) b.setAttribute('aria-pressed', String(t === tool));
      for (const s of swatches) s.setAttribute('aria-pressed', String(tool !== 'eraser' && s.dataset.picture === brush[0] && s.dataset.value === String(brush[1])));
      undoButton.disabled = !undo.length;
      redoButton.disabled = !redo.length;
      cols.value = grid.width; rowsIn.value = grid.height;
    }
    function commit() {
      entry.lines = write(grid);
      showTools();
      opts.commit(entry.lines);
    }
    function change(f) {
      undo.push(copy(grid)); redo.length = 0;
      f();
      draw();
      commit();
    }
    function step(from, to) {
      if (!from.length) return;
      to.push(copy(grid));
      grid = from.pop();
      draw();
      commit();
    }

    // A stroke: the squares under the pointer while the button is down, one undo step.
    const squareAt = e => {
      const r = canvas.getBoundingClientRect();
      const x = Math.floor((e.clientX - r.left) / r.width * grid.width), y = Math.floor((e.clientY - r.top) / r.height * grid.height);
      return x >= 0 && y >= 0 && x < grid.width && y < grid.height ? [x, y] : null;
    };
    let stroke = null;
    const paintAt = e => {
      const at = squareAt(e);
      if (!at) return;
      const i = at[1] * grid.width + at[0];
      const paint = tool === 'eraser' ? blank : brush;
      if (grid.squares[i][0] === paint[0] && grid.squares[i][1] === paint[1]) return;
      grid.squares[i] = [...paint];
      stroke.changed = true;
      drawOne(i);
    };
    canvas.addEventListener('pointerdown', e => {
      if (e.button !== 0) return;
      canvas.focus({preventScroll: true});
      keyboard = false;
      const at = squareAt(e);
      if (!at) return;
      [cursor.x, cursor.y] = at;
      if (tool === 'fill') {
        const before = copy(grid);
        if (flood(grid, at[0], at[1], brush)) { undo.push(before); redo.length = 0; draw(); commit(); }
        return;
      }
      canvas.setPointerCapture(e.pointerId);
      stroke = {before: copy(grid), changed: false};
      paintAt(e);
    });
    canvas.addEventListener('pointermove', e => { if (stroke) paintAt(e); });
    const end = () => {
      if (!stroke) return;
      if (stroke.changed) { undo.push(stroke.before); redo.length = 0; commit(); }
      stroke = null;
    };
    canvas.addEventListener('pointerup', end);
    canvas.addEventListener('pointercancel', end);
    // Without a mouse: the arrow keys move a square, Space or Enter uses the tool on it.
    canvas.addEventListener('focus', () => draw());
    canvas.addEventListener('blur', () => draw());
    const moves = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]};
    canvas.addEventListener('keydown', e => {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      if (moves[e.key] || e.key === ' ' || e.key === 'Enter') keyboard = true;
      if (moves[e.key]) {
        cursor.x = Math.max(0, Math.min(grid.width - 1, cursor.x + moves[e.key][0]));
        cursor.y = Math.max(0, Math.min(grid.height - 1, cursor.y + moves[e.key][1]));
        draw();
      } else if (e.key === ' ' || e.key === 'Enter') {
        const paint = tool === 'eraser' ? blank : brush;
        const i = cursor.y * grid.width + cursor.x;
        if (tool === 'fill') {
          const before = copy(grid);
          if (flood(grid, cursor.x, cursor.y, brush)) { undo.push(before); redo.length = 0; draw(); commit(); }
        } else if (grid.squares[i][0] !== paint[0] || grid.squares[i][1] !== paint[1]) {
          change(() => { grid.squares[i] = [...paint]; });
        }
      } else return;
      e.preventDefault();
      e.stopPropagation();
    });
    // Ctrl+Z and Ctrl+Y (or Ctrl+Shift+Z) here undo painting, not the blocks.
    root.addEventListener('keydown', e => {
      if (!(e.ctrlKey || e.metaKey) || e.target.tagName === 'INPUT') return;
      const k = e.key.toLowerCase();
      if (k === 'z' && !e.shiftKey) step(undo, redo);
      else if (k === 'y' || (k === 'z' && e.shiftKey)) step(redo, undo);
      else return;
      e.preventDefault();
      e.stopPropagation();
    });
    showTools();
    draw();
    return {root, canvas, get grid() { return grid; }, undo: () => step(undo, redo), redo: () => step(redo, undo)};
  }

  globalThis.VelmoMaps = {parse, write, renamePicture, resized, flood, painter, DEFAULT_SIZE};
})();
