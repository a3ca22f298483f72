// What the page tests share: a static server on 127.0.0.1 (an ephemeral port) for the page
// and the test's own files, and Debian's Chromium driven by Playwright (playwright-core from
// web/node_modules). A machine without Chromium fails the test: it is not skipped.
import {createServer} from 'node:http';
import {readFile} from 'node:fs/promises';
import {existsSync} from 'node:fs';
import {createRequire} from 'node:module';
import {execFileSync} from 'node:child_process';
import path from 'node:path';
import {inflateSync} from 'node:zlib';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.css': 'text/css', '.wasm': 'application/wasm', '.png': 'image/png', '.ttf': 'font/ttf',
  '.sf2': 'application/octet-stream', '.vel': 'application/octet-stream', '.json': 'application/json',
};

// Serves each URL prefix from a folder: {'/': pageDir, '/t/': testDir}.
export async function serve(roots) {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const prefix = Object.keys(roots).filter((p) => url.pathname.startsWith(p)).sort((a, b) => b.length - a.length)[0];
    const rel = decodeURIComponent(url.pathname.slice(prefix.length)) || 'index.html';
    const file = path.join(roots[prefix], rel);
    if (!file.startsWith(path.resolve(roots[prefix])) || !existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    const body = await readFile(file);
    res.writeHead(200, {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store'});
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {server, base: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r))};
}

// Chromium from PATH (or VELMO_CHROMIUM), with the flags that keep it off the network.
export function findChromium() {
  if (process.env.VELMO_CHROMIUM) return process.env.VELMO_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch {}
  }
  throw new Error('no Chromium on this machine (install the Debian package chromium, or set VELMO_CHROMIUM)');
}

// `extra`: more Chromium flags (the benchmark's experiments; the tests use none).
export async function launch(top, extra = []) {
  const require = createRequire(path.join(top, 'web', 'package.json'));
  let playwright;
  try {
    playwright = require('playwright-core');
  } catch {
    throw new Error('playwright-core is missing: run scripts/setup (npm install in web/)');
  }
  return playwright.chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--autoplay-policy=user-gesture-required', ...extra],
  });
}

// The pixels of a PNG file as 0xRRGGBB, read with zlib alone (8-bit grey, RGB, RGBA or
// palette images, not interlaced: what the engine and libpng write for snapshots).
export function readPng(bytes) {
  const u32 = (o) => bytes.readUInt32BE(o);
  let at = 8, width = 0, height = 0, type = 0, depth = 0, palette = null;
  const idat = [];
  while (at < bytes.length) {
    const n = u32(at), kind = bytes.toString('latin1', at + 4, at + 8), data = bytes.subarray(at + 8, at + 8 + n);
    if (kind === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      depth = data[8];
      type = data[9];
      if (data[12] !== 0) throw new Error('interlaced PNG');
    } else if (kind === 'PLTE') palette = data;
    else if (kind === 'IDAT') idat.push(data);
    at += 12 + n;
  }
  if (depth !== 8) throw new Error('PNG depth ' + depth);
  const channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[type];
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels, rows = [];
  let prev = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)], line = Uint8Array.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
      let p = 0;
      if (f === 1) p = a;
      else if (f === 2) p = b;
      else if (f === 3) p = (a + b) >> 1;
      else if (f === 4) {
        const q = a + b - c, pa = Math.abs(q - a), pb = Math.abs(q - b), pc = Math.abs(q - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + p) & 255;
    }
    rows.push(line);
    prev = line;
  }
  const pixels = new Uint32Array(width * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const o = x * channels, l = rows[y];
      let r, g, b;
      if (type === 3) [r, g, b] = [palette[l[o] * 3], palette[l[o] * 3 + 1], palette[l[o] * 3 + 2]];
      else if (channels < 3) r = g = b = l[o];
      else [r, g, b] = [l[o], l[o + 1], l[o + 2]];
      pixels[y * width + x] = (r << 16) | (g << 8) | b;
    }
  return {width, height, pixels};
}

// The first pixel where a canvas picture (RGBA rows) and a PNG differ, or null when the
// picture's top-left corner of the PNG's size holds the same colours.
export function firstDifference(picture, png) {
  if (picture.width < png.width || picture.height < png.height)
    return `the canvas is ${picture.width}x${picture.height}, the snapshot ${png.width}x${png.height}`;
  for (let y = 0; y < png.height; y++)
    for (let x = 0; x < png.width; x++) {
      const o = (y * picture.width + x) * 4;
      const c = (picture.data[o] << 16) | (picture.data[o + 1] << 8) | picture.data[o + 2];
      const want = png.pixels[y * png.width + x];
      if (c !== want)
        return `first difference at ${x},${y}: ${c.toString(16).padStart(6, '0')} against ${want.toString(16).padStart(6, '0')}`;
    }
  return null;
}

// Builds a program from source with the desktop velmo.
export function buildProgram(velmo, source, out) {
  execFileSync(velmo, ['build', source, '-o', out], {stdio: ['ignore', 'ignore', 'inherit']});
}

// A canvas picture (RGBA rows) as a PNG file's bytes, to look at when a comparison fails.
export function writePng(picture) {
  const {deflateSync} = createRequire(import.meta.url)('node:zlib');
  const crcTable = Array.from({length: 256}, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    let c = 0xffffffff;
    for (const b of Buffer.concat([head.subarray(4), data])) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE((c ^ 0xffffffff) >>> 0, 0);
    return Buffer.concat([head, data, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(picture.width, 0);
  ihdr.writeUInt32BE(picture.height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const raw = Buffer.alloc((picture.width * 3 + 1) * picture.height);
  for (let y = 0, o = 0; y < picture.height; y++) {
    raw[o++] = 0;
    for (let x = 0; x < picture.width; x++) {
      const i = (y * picture.width + x) * 4;
      raw[o++] = picture.data[i];
      raw[o++] = picture.data[i + 1];
      raw[o++] = picture.data[i + 2];
    }
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
                        chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// Each colour's box in a picture: colour -> [left, top, right, bottom] of its pixels.
export function boxes(width, height, colourAt) {
  const out = new Map();
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const c = colourAt(x, y), b = out.get(c);
      if (!b) out.set(c, [x, y, x, y]);
      else {
        b[0] = Math.min(b[0], x); b[1] = Math.min(b[1], y); b[2] = Math.max(b[2], x); b[3] = Math.max(b[3], y);
      }
    }
  return out;
}

// The rules crossing a text's box (left, top, right, bottom): [row, first, last] where the
// colour runs unbroken over at least four fifths of the box (no glyph's own row does); for a
// box higher than wide (a line turned upright) the same of its columns, [column, top, bottom].
export function rules(colourAt, colour, [left, top, right, bottom]) {
  const upright = bottom - top > right - left;
  const at = upright ? (u, v) => colourAt(v, u) : colourAt;
  const [u0, u1, v0, v1] = upright ? [top, bottom, left, right] : [left, right, top, bottom];
  const out = [], need = Math.max(3, Math.ceil((u1 - u0 + 1) * 0.8));
  for (let v = v0; v <= v1; v++) {
    let run = 0, longest = [0, 0, -1];
    for (let u = u0; u <= u1; u++) {
      run = at(u, v) === colour ? run + 1 : 0;
      if (run > longest[2] - longest[1] + 1) longest = [v, u - run + 1, u];
    }
    if (longest[2] - longest[1] + 1 >= need) out.push(longest);
  }
  return out;
}

// The upright strokes of a text: [column, top, bottom] of each run of its colour at least
// three pixels long down a column of its box.
function stems(colourAt, colour, [left, top, right, bottom]) {
  const out = [];
  for (let x = left; x <= right; x++)
    for (let y = top, run = 0; y <= bottom + 1; y++) {
      if (y <= bottom && colourAt(x, y) === colour) run++;
      else {
        if (run >= 3) out.push([x, y - run, y - 1]);
        run = 0;
      }
    }
  return out;
}

// One board of the text program: the desktop's snapshot `want` (readPng) against the page's
// `shot` (RGBA pixels, or null when none came). Each text's box within a pixel of the
// desktop's, its underline and strike-out on the desktop's rows, and the upright strokes of
// the texts whose colours `board.whole` lists unbroken; check(ok, message) takes each result.
export function checkTextBoard(check, board, want, shot) {
  const nativeAt = (x, y) => want.pixels[y * want.width + x];
  const pageAt = (x, y) => {
    const o = (y * shot.width + x) * 4;
    return (shot.data[o] << 16) | (shot.data[o + 1] << 8) | shot.data[o + 2];
  };
  const nb = boxes(want.width, want.height, nativeAt);
  const cb = shot ? boxes(want.width, want.height, pageAt) : new Map();
  // The board's own colour is the one most of it has.
  let ground = 0, most = -1;
  const counts = new Map();
  for (const p of want.pixels) counts.set(p, (counts.get(p) || 0) + 1);
  for (const [c, n] of counts) if (n > most) [ground, most] = [c, n];
  nb.delete(ground);
  check(nb.size === board.texts, `text: ${board.texts} texts on the desktop's board ${board.name} (${nb.size})`);
  let ruled = 0;
  for (const [colour, b] of nb) {
    // Where a line starts, how high and how long it is: within a pixel, since the page lays
    // lines out with the desktop's whole-pixel advances, kerning and tab stops (the
    // glyphs' shapes are the browser's).
    const c = cb.get(colour), name = colour.toString(16).padStart(6, '0');
    const close = c && c.every((v, k) => Math.abs(v - b[k]) <= 1);
    check(close, `text: ${board.name}: the box of colour ${name} is within 1 pixel of the desktop's (${c ? c.join(',') : 'none'} against ${b.join(',')})`);
    // Underline and strike-out come from the face's metrics as the desktop's: on the same
    // rows, from and to within a pixel of the desktop's.
    const want = rules(nativeAt, colour, b), got = shot ? rules(pageAt, colour, b) : [];
    if (want.length) ruled++;
    const same = got.length === want.length &&
      got.every((g, k) => g[0] === want[k][0] && Math.abs(g[1] - want[k][1]) <= 1 && Math.abs(g[2] - want[k][2]) <= 1);
    const show = (list) => list.map(([y, from, to]) => `${y}:${from}-${to}`).join(' ');
    if (want.length || got.length)
      check(same, `text: ${board.name}: the rules of colour ${name} as the desktop's (${show(got)} against ${show(want)})`);
    // A small text's upright strokes whole: each of the desktop's has the page's ink on
    // every row but its ends (the page's glyphs are not hinted: a stroke may be a pixel
    // shorter at either end, or a column aside).
    if ((board.whole || []).includes(colour)) {
      const upright = stems(nativeAt, colour, b);
      const broken = upright.filter(([x, t, bt]) => {
        for (let y = t + 1; y < bt; y++) if (![x - 1, x, x + 1].some((u) => shot && pageAt(u, y) === colour)) return true;
        return false;
      });
      check(upright.length > 5 && broken.length === 0,
            `text: ${board.name}: the ${upright.length} upright strokes of colour ${name} are whole in the page (broken: ${broken.map(([x, t, bt]) => `${x}:${t}-${bt}`).join(' ')})`);
    }
  }
  if (board.rules) check(ruled >= board.rules, `text: rules through ${ruled} texts on the desktop's board ${board.name}`);
}

// The colours an example draws its texts in.
export const TEXT_COLOURS = {drawing: [0xff0000, 0x000083, 0x000000]};  // as the palette has them

// The first pixel that differs where neither picture shows text (a text colour).
export function differenceBeyondText(picture, png, colours) {
  for (let y = 0; y < png.height; y++)
    for (let x = 0; x < png.width; x++) {
      const o = (y * picture.width + x) * 4;
      const c = (picture.data[o] << 16) | (picture.data[o + 1] << 8) | picture.data[o + 2], want = png.pixels[y * png.width + x];
      if (c !== want && !colours.includes(c) && !colours.includes(want))
        return `first difference beyond the texts at ${x},${y}: ${c.toString(16)} against ${want.toString(16)}`;
    }
  return null;
}
