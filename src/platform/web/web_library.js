// The page's side of the web backends, linked into velmo.js (emcc --js-library). Each
// function here serves one entry of a built-in backend table (src/platform/web/*.cpp).
mergeInto(LibraryManager.library, {
  // ---- code pages, case mapping, collation (web_unicode.cpp) ----
  $VelmoText: {
    collators: [null],
    // n UTF-16 units at `ptr`, in slices small enough for fromCharCode's argument list.
    units: function (ptr, n) {
      var s = '', at = ptr >> 1;
      for (var i = 0; i < n; i += 8192)
        s += String.fromCharCode.apply(null, HEAPU16.subarray(at + i, at + Math.min(n, i + 8192)));
      return s;
    },
    locale: function (ptr) {
      var s = UTF8ToString(ptr).replace(/_/g, '-');
      try { return Intl.getCanonicalLocales(s)[0]; } catch (e) { return undefined; }
    },
  },
  velmo_web_code_page__deps: ['$VelmoText'],
  velmo_web_code_page: function (codePage, out) {
    var decoder;
    try { decoder = new TextDecoder('windows-' + codePage, {fatal: true}); } catch (e) { return 0; }
    // TextDecoder knows windows-1252 also under its ISO name: only the code pages named
    // windows-N by the encoding standard are taken.
    if (decoder.encoding !== 'windows-' + codePage) return 0;
    // Some engines (node 20) decode windows-1252 as Latin-1; the encoding standard's
    // characters of 0x80-0x9F are put back then (0 for the five bytes it leaves as they are).
    var fix1252 = codePage === 1252 && decoder.decode(new Uint8Array([0x80])) !== '\u20ac';
    var upper1252 = [0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                     0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
                     0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178];
    for (var b = 0; b < 256; b++) {
      var u = 0xFFFF;
      if (fix1252 && b >= 0x80 && b < 0xA0) {
        HEAPU32[(out >> 2) + b] = upper1252[b - 0x80] || b;
        continue;
      }
      try {
        var s = decoder.decode(new Uint8Array([b]));
        if (s.length === 1) u = s.charCodeAt(0);
      } catch (e) {}
      HEAPU32[(out >> 2) + b] = u;
    }
    return 1;
  },
  velmo_web_map_case__deps: ['$VelmoText'],
  velmo_web_map_case: function (unit, localePtr, toUpper) {
    if (unit >= 0xD800 && unit < 0xE000) return unit;
    var c = String.fromCharCode(unit), loc = VelmoText.locale(localePtr), r;
    try { r = toUpper ? c.toLocaleUpperCase(loc) : c.toLocaleLowerCase(loc); }
    catch (e) { r = toUpper ? c.toUpperCase() : c.toLowerCase(); }
    if (r.length !== 1) r = toUpper ? c.toUpperCase() : c.toLowerCase();
    return r.length === 1 ? r.charCodeAt(0) : unit;
  },
  velmo_web_collator_open__deps: ['$VelmoText'],
  velmo_web_collator_open: function (localePtr) {
    try {
      VelmoText.collators.push(new Intl.Collator(VelmoText.locale(localePtr)));
      return VelmoText.collators.length - 1;
    } catch (e) { return 0; }
  },
  velmo_web_collator_compare__deps: ['$VelmoText'],
  velmo_web_collator_compare: function (id, a, na, b, nb) {
    var s = VelmoText.units(a, na), t = VelmoText.units(b, nb);
    var r = VelmoText.collators[id].compare(s, t);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  },
  velmo_web_collator_close__deps: ['$VelmoText'],
  velmo_web_collator_close: function (id) { VelmoText.collators[id] = null; },
  // ---- the window, its events and the clock (web_window.cpp) ----
  // The page (velmo-page.js) hands its object in as Module.velmoPage; without one (node)
  // there is nothing to show and no input.
  $VelmoPage: {
    page: function () { return Module['velmoPage'] || null; },
    // Without a page (node, the tools in a page) nothing gives a turn: a wait is a plain
    // sleep where the engine may block (node), else nothing.
    sleep: function (ms) {
      if (ms > 0 && ENVIRONMENT_IS_NODE) Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
    },
  },
  velmo_web_now: function () { return performance.now(); },
  velmo_web_virtual_time__deps: ['$VelmoPage'],
  velmo_web_virtual_time: function () {
    var p = VelmoPage.page();
    return p && p.virtualTime ? 1 : 0;
  },
  velmo_web_audio_capture__deps: ['$VelmoPage'],
  velmo_web_audio_capture: function () {
    var p = VelmoPage.page();
    return p && p.captureAudio ? 1 : 0;
  },
  velmo_web_wait__deps: ['$VelmoPage'],
  // The imports that wait for the page answer with a promise there: the engine's stack is
  // suspended until it settles (JSPI, page_pre.js). Without a page nothing waits.
  velmo_web_wait: function (ms) {
    var p = VelmoPage.page();
    if (p) return new Promise(function (resolve) { p.sleep(ms, resolve); });
    VelmoPage.sleep(ms);
  },
  velmo_web_next_input__deps: ['$VelmoPage'],
  velmo_web_next_input: function (out) {
    var p = VelmoPage.page();
    var e = p && p.takeInput();
    if (!e) return 0;
    for (var i = 0; i < 4; i++) HEAP32[(out >> 2) + i] = e[i + 1] | 0;
    return e[0];
  },
  velmo_web_present__deps: ['$VelmoPage'],
  velmo_web_present: function (frame, fw, fh, x, y, w, h) {
    var p = VelmoPage.page();
    if (p) p.present(HEAPU32, frame >> 2, fw, fh, x, y, w, h);
  },
  velmo_web_caption__deps: ['$VelmoPage'],
  velmo_web_caption: function (text) {
    var p = VelmoPage.page();
    if (p) p.setCaption(UTF8ToString(text));
  },
  velmo_web_status__deps: ['$VelmoPage'],
  velmo_web_status: function (text, shown) {
    var p = VelmoPage.page();
    if (p) p.setStatus(UTF8ToString(text), !!shown);
  },
  velmo_web_show__deps: ['$VelmoPage'],
  velmo_web_show: function (shown) {
    var p = VelmoPage.page();
    if (p) p.showBoard(!!shown);
  },
  velmo_web_screen__deps: ['$VelmoPage'],
  velmo_web_screen: function (out) {
    var p = VelmoPage.page();
    var s = p ? p.screenSize() : [0, 0];
    HEAP32[out >> 2] = s[0];
    HEAP32[(out >> 2) + 1] = s[1];
  },
  velmo_web_fullscreen__deps: ['$VelmoPage'],
  velmo_web_fullscreen: function (on) {
    var p = VelmoPage.page();
    return p ? p.fullscreen(!!on) : 0;
  },
  velmo_web_gamepad__deps: ['$VelmoPage'],
  velmo_web_gamepad: function (n, out) {
    var p = VelmoPage.page();
    var g = p && p.gamepad(n);
    if (!g) return 0;
    for (var i = 0; i < 4; i++) HEAP32[(out >> 2) + i] = g[i] | 0;
    return 1;
  },
  velmo_web_snapshot_taken__deps: ['$VelmoPage'],
  velmo_web_snapshot_taken: function (rgb, w, h) {
    var p = VelmoPage.page();
    if (p) p.snapshotTaken(HEAPU32, rgb >> 2, w, h);
  },
  velmo_web_message_box__deps: ['$VelmoPage'],
  velmo_web_message_box: function (caption, text) {
    var p = VelmoPage.page();
    if (!p) return 0;
    p.messageBox(UTF8ToString(caption), UTF8ToString(text));
    return 1;
  },
  // ---- text on the board (web_text.cpp) ----
  // Lines are laid out as the desktop's pango does with hinted metrics: HarfBuzz's advances
  // and kerning in font units, scaled to the font's size in pango units (1/1024 pixel) the way
  // HarfBuzz scales them, each glyph's advance then rounded to a whole pixel. The canvas gives
  // the font units: at a size of one pixel per unit its measures are the font's own numbers
  // (advances, and the kerning of a pair as what the pair measures less its two glyphs).
  // Each glyph is then drawn at its whole-pixel pen position.
  $VelmoFonts: {
    // The faces the page ships, and which family names lead to them (as fontconfig's
    // aliases do on the desktop: Arial, Times New Roman and Courier New are their twins).
    families: ['Liberation Mono', 'Liberation Sans', 'Liberation Serif'],
    // Units per em of every Liberation face.
    upem: 2048,
    resolve: function (name) {
      var n = name.trim().toLowerCase();
      if (/mono|courier|fixed|consol/.test(n)) return 'Liberation Mono';
      if (/serif/.test(n) && !/sans/.test(n) || /times|roman|georgia/.test(n)) return 'Liberation Serif';
      return 'Liberation Sans';
    },
    css: function (family, bold, italic, px) {
      return (italic ? 'italic ' : '') + (bold ? 'bold ' : '') + px + 'px "' + family + '"';
    },
    // Per face: a canvas context set to one pixel per font unit, the face's ascent and
    // descent, and the measures taken so far (string -> font units).
    units: {},
    face: function (family, bold, italic) {
      var key = VelmoFonts.css(family, bold, italic, VelmoFonts.upem), u = VelmoFonts.units[key];
      if (u) return u;
      var c = typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(1, 1) : document.createElement('canvas');
      var ctx = c.getContext('2d');
      ctx.font = key;
      ctx.fontKerning = 'normal';
      var m = ctx.measureText('Hg');
      u = {ctx: ctx, ascent: Math.round(m.fontBoundingBoxAscent), descent: Math.round(m.fontBoundingBoxDescent),
           measured: new Map()};
      VelmoFonts.units[key] = u;
      return u;
    },
    measure: function (u, s) {
      var v = u.measured.get(s);
      if (v === undefined) {
        if (u.measured.size >= 65536) u.measured.clear();  // a program of ever new texts
        v = Math.round(u.ctx.measureText(s).width);
        u.measured.set(s, v);
      }
      return v;
    },
    // HarfBuzz's scaling of font units to a size in pango units: a 16.16 multiplier, rounded.
    scale: function (v, size) {
      var mult = Math.floor(size * 65536 / VelmoFonts.upem);
      return Math.floor((v * mult + 32768) / 65536);
    },
    // Whole pixels, up (pango's metrics with hinting).
    ceilPixels: function (pu) { return Math.ceil(pu / 1024); },
    // The characters of a line as the glyph clusters it is drawn in: a character with the
    // marks that follow it.
    clusters: function (text) {
      var out = [];
      for (var ch of text) {
        if (out.length && /\p{M}/u.test(ch)) out[out.length - 1] += ch;
        else out.push(ch);
      }
      return out;
    },
    // Each cluster's advance in whole pixels, kerning with the next one included. A tab
    // goes on to pango's next default tab stop: stops every 8 spaces (the font's space in
    // whole pixels, as pango shapes "        " to find them) from the line's start, the
    // first one at least a space beyond the text before it. A tab is an item of its own
    // for pango, so nothing kerns with it.
    advances: function (u, clusters, size) {
      var out = [], pen = 0, space = -1;
      for (var i = 0; i < clusters.length; i++) {
        if (clusters[i] === '\t') {
          if (space < 0) space = VelmoFonts.pixels(VelmoFonts.scale(VelmoFonts.measure(u, ' '), size));
          // (pango's stops for a font without a space: every 50 pixels)
          var stop = space > 0 ? 8 * space : 50, least = pen + (space > 0 ? space : stop / 8);
          var next = Math.max(stop, Math.ceil(least / stop) * stop);
          out.push(next - pen);
          pen = next;
          continue;
        }
        var a = VelmoFonts.measure(u, clusters[i]), kern = 0;
        if (i + 1 < clusters.length && clusters[i + 1] !== '\t')
          kern = VelmoFonts.measure(u, clusters[i] + clusters[i + 1]) - a - VelmoFonts.measure(u, clusters[i + 1]);
        var px = VelmoFonts.pixels(VelmoFonts.scale(a, size) + VelmoFonts.scale(kern, size));
        out.push(px);
        pen += px;
      }
      return out;
    },
    // Pango units to whole pixels, to the nearest (pango's rounded glyph positions).
    pixels: function (pu) { return Math.floor((pu + 512) / 1024); },
    // The ink of a cluster drawn with the context's font: [left, right] of the pen, in pixels.
    inks: null,
    ink: function (ctx, s) {
      if (!VelmoFonts.inks) VelmoFonts.inks = new Map();
      var key = ctx.font + '|' + s, v = VelmoFonts.inks.get(key);
      if (v === undefined) {
        if (VelmoFonts.inks.size >= 65536) VelmoFonts.inks.clear();  // a program of ever new texts
        var m = ctx.measureText(s);
        v = m.actualBoundingBoxLeft + m.actualBoundingBoxRight > 0 ? [-m.actualBoundingBoxLeft, m.actualBoundingBoxRight] : null;
        VelmoFonts.inks.set(key, v);
      }
      return v;
    },
    // Underline and strike-out as pango draws them with cairo on the desktop's 1-bit
    // surface: a rectangle in pango units (above the baseline by the font's position, as
    // thick as the font says), its edges taken to cairo's 1/256 pixel (to the nearest, ties
    // to even), and a pixel set where the rectangle covers at least half of it. So a thin
    // line may set no row at all at small sizes, as on the desktop.
    fixed: function (pu) {
      var v = pu / 4, r = Math.round(v);
      return r - v === 0.5 && r % 2 !== 0 ? r - 1 : r;
    },
    // The pixels [first, last] an edge pair (in 1/256 pixel) covers, each with its coverage.
    covered: function (a, b) {
      var out = [];
      for (var p = Math.floor(a / 256); p * 256 < b; p++) {
        var c = Math.min(b, (p + 1) * 256) - Math.max(a, p * 256);
        if (c > 0) out.push([p, c]);
      }
      return out;
    },
    // Fills the rule's pixels: x0, width in pango units along the line (stretched by xs),
    // top and thickness in pango units from the line's top.
    rule: function (ctx, x0, width, top, thick, xs) {
      var l = VelmoFonts.fixed(x0 * xs), t = VelmoFonts.fixed(top);
      var rows = VelmoFonts.covered(t, t + VelmoFonts.fixed(thick)), cols = VelmoFonts.covered(l, l + VelmoFonts.fixed(width * xs));
      for (var r = 0; r < rows.length; r++) {
        var first = null, last = null;
        for (var c = 0; c < cols.length; c++)
          if (rows[r][1] * cols[c][1] >= 128 * 256) {
            if (first === null) first = cols[c][0];
            last = cols[c][0];
          }
        if (first !== null) ctx.fillRect(first, rows[r][0], last - first + 1, 1);
      }
    },
    // The underline's and the strike-out's position (above the baseline) and thickness at a
    // size, in pango units: the face's own, scaled as HarfBuzz scales them, or pango's
    // defaults where the face gives none (or its value comes to nothing at this size).
    lines: function (face, u, size) {
      var given = function (v) {
        var pu = v === null || v === undefined ? 0 : VelmoFonts.scale(v, size);
        return pu !== 0 ? pu : null;
      };
      var f = face || {}, or = function (v, d) { return v !== null ? v : d; };
      return {underlinePosition: or(given(f.underlinePosition), -1024), underlineThickness: or(given(f.underlineThickness), 1024),
              strikePosition: or(given(f.strikeoutPosition), Math.floor(VelmoFonts.scale(u.ascent, size) / 2)),
              strikeThickness: or(given(f.strikeoutSize), 1024)};
    },
    // A glyph's 1-bit mask, OR-ed into ink (w pixels a row) at [x0, y0] from its drawing
    // (alpha in data, RGBA, gw by gh): ink where a pixel is at least half covered, as the
    // desktop's rasteriser sets a pixel whose centre the outline holds; and the dropout rule
    // of TrueType's rasteriser, with which the desktop keeps thin strokes whole: where a
    // stroke crosses a row (or a column) split between two neighbouring pixels, neither of
    // them half covered but the two together more than a third of a pixel (`enough`: the
    // figure that brings a sweep of faces at 8 to 16 pixels nearest the desktop), the more
    // covered one is ink (of two alike, the left or the upper one). A pixel next to ink
    // along the line is the edge of a wider stroke, and left as it is. Each glyph alone, as
    // the desktop rasterises them: neighbouring glyphs' strokes make no pairs together.
    mask: function (data, gw, gh, ink, w, x0, y0) {
      var enough = VelmoFonts.enough;
      var alpha = function (o) { return data[o * 4 + 3]; };
      // Ink by the dropout rule along a line, from pixel o to its neighbours o - d and o + d;
      // k: its place along the line, m: the line's length.
      var dropout = function (o, d, k, m) {
        var v = alpha(o), l = k > 0 ? alpha(o - d) : 0, r = k + 1 < m ? alpha(o + d) : 0;
        return l < 128 && r < 128 && v > l && v >= r && v + Math.max(l, r) >= enough;
      };
      // Down a column, the pair must be the whole stroke (faint beyond the partner): the two
      // top rows of a split upright stroke are its end, not a thin level stroke.
      var across = function (o, k) {
        if (!dropout(o, gw, k, gh)) return false;
        var l = k > 0 ? alpha(o - gw) : 0, r = k + 1 < gh ? alpha(o + gw) : 0;
        var beyond = r >= l ? (k + 2 < gh ? alpha(o + 2 * gw) : 0) : (k > 1 ? alpha(o - 2 * gw) : 0);
        return beyond < VelmoFonts.faint;
      };
      for (var y = 0, o = 0; y < gh; y++)
        for (var x = 0; x < gw; x++, o++) {
          var v = alpha(o);
          if (v >= 128 || (v > 0 && (dropout(o, 1, x, gw) || across(o, y)))) ink[(y0 + y) * w + x0 + x] = 1;
        }
    },
    enough: 96, faint: 48,
    // The pixels a glyph drawn at (x, y) of the context's frame may touch, in whole pixels of
    // the canvas: [x0, y0, x1, y1), a pixel beyond its ink on each side.
    region: function (ctx, s, x, y, w, h) {
      if (!VelmoFonts.extents) VelmoFonts.extents = new Map();
      var key = ctx.font + '|' + s, e = VelmoFonts.extents.get(key);
      if (e === undefined) {
        if (VelmoFonts.extents.size >= 65536) VelmoFonts.extents.clear();  // a program of ever new texts
        var m = ctx.measureText(s);
        e = [-m.actualBoundingBoxLeft, m.actualBoundingBoxRight, -m.actualBoundingBoxAscent, m.actualBoundingBoxDescent];
        VelmoFonts.extents.set(key, e);
      }
      var t = ctx.getTransform(), x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
      for (var i = 0; i < 4; i++) {
        var u = x + e[i & 1], v = y + e[2 + (i >> 1)];
        var px = t.a * u + t.c * v + t.e, py = t.b * u + t.d * v + t.f;
        x0 = Math.min(x0, px); x1 = Math.max(x1, px); y0 = Math.min(y0, py); y1 = Math.max(y1, py);
      }
      x0 = Math.max(0, Math.floor(x0) - 1); y0 = Math.max(0, Math.floor(y0) - 1);
      x1 = Math.min(w, Math.ceil(x1) + 1); y1 = Math.min(h, Math.ceil(y1) + 1);
      return x1 > x0 && y1 > y0 ? [x0, y0, x1, y1] : null;
    },
    // Draws a glyph alone on the scratch canvas, in the text's frame, and takes its mask.
    // A glyph's mask depends only on the font, the frame's turn and scale and where its origin
    // falls within a pixel, so the masks of glyphs drawn whole on the canvas are kept and
    // OR-ed in again: a program that draws its score every tick draws no glyph twice.
    glyph: function (j, s, x, y) {
      var t = j.ctx.getTransform(), ox = t.a * x + t.c * y + t.e, oy = t.b * x + t.d * y + t.f;
      var ix = Math.floor(ox), iy = Math.floor(oy);
      var key = j.ctx.font + '|' + s + '|' + t.a + ',' + t.b + ',' + t.c + ',' + t.d + '|' + (ox - ix) + ',' + (oy - iy);
      if (!VelmoFonts.masks) VelmoFonts.masks = new Map();
      var kept = VelmoFonts.masks.get(key);
      if (kept) {
        VelmoFonts.orMask(j, kept, ix, iy);
        return;
      }
      var r = VelmoFonts.region(j.ctx, s, x, y, j.w, j.h);
      if (!r) return;
      var g = j.scratch, gw = r[2] - r[0], gh = r[3] - r[1];
      g.setTransform(1, 0, 0, 1, 0, 0);
      g.clearRect(r[0], r[1], gw, gh);
      g.setTransform(t);
      g.fillText(s, x, y);
      var bits = new Uint8Array(gw * gh);
      VelmoFonts.mask(g.getImageData(r[0], r[1], gw, gh).data, gw, gh, bits, gw, 0, 0);
      var m = {dx: r[0] - ix, dy: r[1] - iy, w: gw, h: gh, bits: bits};
      VelmoFonts.orMask(j, m, ix, iy);
      // Only a mask that the canvas's edges did not cut is whole.
      if (r[0] > 0 && r[1] > 0 && r[2] < j.w && r[3] < j.h) {
        if (VelmoFonts.masks.size >= 4096) VelmoFonts.masks.clear();  // a program of ever new texts
        VelmoFonts.masks.set(key, m);
      }
    },
    // ORs a glyph's mask into the text's ink with its region's origin at (ix, iy), within
    // the canvas, and widens the box of rows and columns that hold ink.
    orMask: function (j, m, ix, iy) {
      var x0 = Math.max(0, ix + m.dx), y0 = Math.max(0, iy + m.dy);
      var x1 = Math.min(j.w, ix + m.dx + m.w), y1 = Math.min(j.h, iy + m.dy + m.h);
      if (x1 <= x0 || y1 <= y0) return;
      for (var y = y0; y < y1; y++) {
        var from = (y - iy - m.dy) * m.w - ix - m.dx, row = y * j.w;
        for (var x = x0; x < x1; x++) if (m.bits[from + x]) j.ink[row + x] = 1;
      }
      var b = j.box;
      b[0] = Math.min(b[0], x0); b[1] = Math.min(b[1], y0); b[2] = Math.max(b[2], x1); b[3] = Math.max(b[3], y1);
    },
    job: null,
  },
  velmo_web_text_face__deps: ['$VelmoPage', '$VelmoFonts'],
  velmo_web_text_face: function (family, bold, italic) {
    var p = VelmoPage.page();
    if (!p || !p.loadFace) return 0;
    var face = VelmoFonts.resolve(UTF8ToString(family));
    if (p.faceLoaded(face, !!bold, !!italic)) return 1;
    return p.loadFace(face, !!bold, !!italic).then(function (ok) { return ok ? 1 : 0; }, function () { return 0; });
  },
  velmo_web_text_begin__deps: ['$VelmoPage', '$VelmoFonts'],
  velmo_web_text_begin: function (w, h, family, height, bold, italic, underline, strikeout, angle, xScale) {
    var p = VelmoPage.page();
    var face = VelmoFonts.resolve(UTF8ToString(family));
    var canvas = p.textCanvas(w, h);
    var ctx = canvas.getContext('2d', {willReadFrequently: true});
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, w, h);
    // The size whose cell (ascent + descent, each in whole pixels) is the font's height, in
    // pango units as the desktop finds it.
    var u = VelmoFonts.face(face, bold, italic), hu = height * 1024;
    var cell = (VelmoFonts.ceilPixels(VelmoFonts.scale(u.ascent, hu)) +
                VelmoFonts.ceilPixels(VelmoFonts.scale(u.descent, hu))) * 1024;
    var size = cell > 0 ? Math.max(1, Math.round(hu * (hu / cell))) : hu;
    var px = size / 1024;
    // The glyphs at the whole-pixel size the desktop's FreeType hints them at (the Liberation
    // faces ask for whole-pixel sizes); their advances stay those of the exact size.
    ctx.font = VelmoFonts.css(face, bold, italic, Math.max(1, Math.round(px)));
    ctx.fontKerning = 'none';
    ctx.fillStyle = 'black';
    ctx.strokeStyle = 'black';
    ctx.textBaseline = 'alphabetic';
    // The glyphs are drawn one by one on a scratch canvas, the rules on the text's own.
    if (!VelmoFonts.scratchCanvas)
      VelmoFonts.scratchCanvas = typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(w, h) : document.createElement('canvas');
    var sc = VelmoFonts.scratchCanvas;
    if (sc.width < w) sc.width = w;
    if (sc.height < h) sc.height = h;
    var scratch = sc.getContext('2d', {willReadFrequently: true});
    scratch.font = ctx.font;
    scratch.fontKerning = 'none';
    scratch.fillStyle = 'black';
    scratch.textBaseline = 'alphabetic';
    // One ink array for every text of a board's size, cleared where the last text inked it.
    if (!VelmoFonts.inkArray || VelmoFonts.inkArray.length !== w * h) VelmoFonts.inkArray = new Uint8Array(w * h);
    VelmoFonts.job = {ctx: ctx, scratch: scratch, ink: VelmoFonts.inkArray, box: [w, h, 0, 0], ruled: false, w: w, h: h, units: u, size: size, ascent: VelmoFonts.ceilPixels(VelmoFonts.scale(u.ascent, size)),
                      px: px, angle: angle, xScale: xScale, underline: !!underline, strikeout: !!strikeout,
                      lines: VelmoFonts.lines(p.faceLines ? p.faceLines(face, !!bold, !!italic) : null, u, size)};
  },
  velmo_web_text_line__deps: ['$VelmoFonts'],
  velmo_web_text_line: function (utf8, x, y) {
    var j = VelmoFonts.job, ctx = j.ctx, clusters = VelmoFonts.clusters(UTF8ToString(utf8));
    var advances = VelmoFonts.advances(j.units, clusters, j.size);
    ctx.save();
    ctx.translate(x, y);
    ctx.rotate(-j.angle);
    ctx.scale(j.xScale, 1);
    // On a whole-pixel baseline, each glyph at its whole-pixel pen position.
    var base = j.ascent, pens = [0];
    for (var i = 0; i < clusters.length; i++) {
      if (clusters[i] !== '\t') VelmoFonts.glyph(j, clusters[i], pens[i], base);
      pens.push(pens[i] + advances[i]);
    }
    var pen = pens[clusters.length];
    if (pen > 0 && (j.underline || j.strikeout)) {
      // Pango rules each run (each tab, and the text between tabs) by its ink and its pen:
      // the underline from where the ink or the pen starts, the longer of the two long; the
      // strike-out over the ink alone (the ink of a glyph in whole pixels, hinted metrics);
      // and it joins a line's runs, from the first one's start to the last one's end.
      var under = null, strike = null;
      for (var from = 0; from < clusters.length;) {
        var to = from + 1;
        if (clusters[from] !== '\t') while (to < clusters.length && clusters[to] !== '\t') to++;
        var inkL = Infinity, inkR = -Infinity;
        for (var g = from; g < to; g++) {
          var k = clusters[g] === '\t' ? null : VelmoFonts.ink(ctx, clusters[g]);
          if (k) {
            inkL = Math.min(inkL, Math.floor(pens[g] + k[0]));
            inkR = Math.max(inkR, Math.ceil(pens[g] + k[1]));
          }
        }
        var runX = pens[from], logical = pens[to] - pens[from], inked = inkR > inkL;
        var u = inked ? [Math.min(inkL, runX), Math.max(inkR - inkL, logical)] : [runX, logical];
        var t = inked ? [inkL, inkR - inkL] : [runX, 0];
        under = under ? [under[0], u[0] + u[1] - under[0]] : u;
        strike = strike ? [strike[0], t[0] + t[1] - strike[0]] : t;
        from = to;
      }
      // The rules in the turned frame but not stretched: the desktop stretches their
      // rectangles, and the pixels they set are found after that.
      ctx.scale(1 / j.xScale, 1);
      j.ruled = true;
      if (j.strikeout)
        VelmoFonts.rule(ctx, strike[0] * 1024, strike[1] * 1024, base * 1024 - j.lines.strikePosition, j.lines.strikeThickness, j.xScale);
      if (j.underline)
        VelmoFonts.rule(ctx, under[0] * 1024, under[1] * 1024, base * 1024 - j.lines.underlinePosition, j.lines.underlineThickness, j.xScale);
    }
    ctx.restore();
  },
  velmo_web_text_end__deps: ['$VelmoFonts'],
  velmo_web_text_end: function (bits) {
    var j = VelmoFonts.job, n = j.w * j.h;
    if (j.ruled) {
      // The rules where they cover at least half a pixel (they are whole pixels), and the glyphs.
      var data = j.ctx.getImageData(0, 0, j.w, j.h).data;
      for (var i = 0; i < n; i++) HEAPU8[bits + i] = j.ink[i] || data[i * 4 + 3] >= 128 ? 1 : 0;
      j.ink.fill(0);
    } else {
      // The glyphs alone: only their box holds ink.
      HEAPU8.fill(0, bits, bits + n);
      var b = j.box;
      for (var y = b[1]; y < b[3]; y++) {
        var row = y * j.w;
        HEAPU8.set(j.ink.subarray(row + b[0], row + b[2]), bits + row + b[0]);
        j.ink.fill(0, row + b[0], row + b[2]);
      }
    }
    VelmoFonts.job = null;
  },
  velmo_web_text_families__deps: ['$VelmoFonts', 'malloc'],
  velmo_web_text_families: function () {
    var s = VelmoFonts.families.join('\n') + '\n', n = lengthBytesUTF8(s) + 1, p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
  },
  // ---- sound (web_audio.cpp) ----
  velmo_web_audio_open__deps: ['$VelmoPage'],
  velmo_web_audio_open: function () {
    var p = VelmoPage.page();
    return p && p.audioOpen() ? 1 : 0;
  },
  velmo_web_audio_write__deps: ['$VelmoPage'],
  velmo_web_audio_write: function (samples, frames) {
    var p = VelmoPage.page();
    if (p) p.audioWrite(HEAP16.slice(samples >> 1, (samples >> 1) + frames * 2));
  },
  velmo_web_audio_played__deps: ['$VelmoPage'],
  velmo_web_audio_played: function () {
    var p = VelmoPage.page();
    return p ? p.audioPlayed() : 0;
  },
  velmo_web_audio_reset__deps: ['$VelmoPage'],
  velmo_web_audio_reset: function () {
    var p = VelmoPage.page();
    if (p) p.audioReset();
  },
  velmo_web_audio_pause__deps: ['$VelmoPage'],
  velmo_web_audio_pause: function (on) {
    var p = VelmoPage.page();
    if (p) p.audioPause(!!on);
  },
  velmo_web_audio_close__deps: ['$VelmoPage'],
  velmo_web_audio_close: function () {
    var p = VelmoPage.page();
    if (p) p.audioClose();
  },
  // ---- music (web_music.cpp) ----
  $VelmoMusic: {
    synths: [null],
  },
  velmo_web_music_open__deps: ['$VelmoPage', '$VelmoMusic'],
  velmo_web_music_open: function (rate) {
    var p = VelmoPage.page();
    if (!p || !p.loadSynthesizer) return 0;
    return p.loadSynthesizer().then(function (lib) {
      if (!lib) return 0;
      var synth = new lib.JSSynth.Synthesizer();
      synth.init(rate, {gain: 0.5});
      return synth.loadSFont(lib.soundfont.slice(0)).then(function () {
        VelmoMusic.synths.push(synth);
        return VelmoMusic.synths.length - 1;
      });
    }).then(null, function () { return 0; });
  },
  velmo_web_music_message__deps: ['$VelmoMusic'],
  velmo_web_music_message: function (id, status, d1, d2) {
    var s = VelmoMusic.synths[id], ch = status & 15;
    switch (status & 0xF0) {
      case 0x80: s.midiNoteOff(ch, d1); break;
      case 0x90: s.midiNoteOn(ch, d1, d2); break;
      case 0xA0: s.midiKeyPressure(ch, d1, d2); break;
      case 0xB0: s.midiControl(ch, d1, d2); break;
      case 0xC0: s.midiProgramChange(ch, d1); break;
      case 0xD0: s.midiChannelPressure(ch, d1); break;
      case 0xE0: s.midiPitchBend(ch, d1 | (d2 << 7)); break;
    }
  },
  velmo_web_music_sysex__deps: ['$VelmoMusic'],
  velmo_web_music_sysex: function (id, bytes, size) {
    VelmoMusic.synths[id].midiSysEx(HEAPU8.slice(bytes, bytes + size));
  },
  velmo_web_music_notes_off__deps: ['$VelmoMusic'],
  velmo_web_music_notes_off: function (id) { VelmoMusic.synths[id].midiAllNotesOff(); },
  velmo_web_music_reset__deps: ['$VelmoMusic'],
  velmo_web_music_reset: function (id) {
    var s = VelmoMusic.synths[id];
    s.midiAllSoundsOff();
    s.midiSystemReset();
  },
  velmo_web_music_render__deps: ['$VelmoMusic'],
  velmo_web_music_render: function (id, left, right, frames) {
    VelmoMusic.synths[id].render([HEAPF32.subarray(left >> 2, (left >> 2) + frames),
                                  HEAPF32.subarray(right >> 2, (right >> 2) + frames)]);
  },
  velmo_web_music_close__deps: ['$VelmoMusic'],
  velmo_web_music_close: function (id) {
    var s = VelmoMusic.synths[id];
    if (s) s.close();
    VelmoMusic.synths[id] = null;
  },
  // ---- controls and dialogs (web_widgets.cpp) ----
  velmo_web_widget__deps: ['$VelmoPage'],
  velmo_web_widget: function (handle, item, live, kind, parent, x, y, w, h, shown, enabled, readOnly, check, selection,
                              text, lines, align, textRgb, backgroundRgb, fontPx, bold, italic) {
    var p = VelmoPage.page();
    if (!p || !p.widget) return;
    var l = UTF8ToString(lines);
    p.widget({handle: handle, item: item, live: !!live, kind: kind, parent: parent, x: x, y: y, w: w, h: h, shown: !!shown,
              enabled: !!enabled, readOnly: !!readOnly, check: check, selection: selection, text: UTF8ToString(text),
              lines: l ? l.split('\x1f').slice(0, -1) : [], align: align, textRgb: textRgb >>> 0,
              backgroundRgb: backgroundRgb >>> 0, fontPx: fontPx, bold: !!bold, italic: !!italic});
  },
  velmo_web_action_text__deps: ['$VelmoPage', 'malloc'],
  velmo_web_action_text: function () {
    var p = VelmoPage.page(), s = (p && p.actionText) || '';
    var n = lengthBytesUTF8(s) + 1, ptr = _malloc(n);
    stringToUTF8(s, ptr, n);
    return ptr;
  },
  velmo_web_message_box_modal__deps: ['$VelmoPage'],
  velmo_web_message_box_modal: function (caption, text, buttons, icon, defaultButton) {
    var p = VelmoPage.page();
    var sets = [[1], [1, 2], [3, 4, 5], [6, 7, 2], [6, 7], [4, 2]];
    var set = sets[buttons] || sets[0];
    if (!p || !p.dialog) return set[Math.max(0, defaultButton - 1)] || 1;
    var c = UTF8ToString(caption), t = UTF8ToString(text);
    return p.dialog({caption: c, text: t, buttons: set, icon: icon, defaultButton: defaultButton});
  },
  velmo_web_input_dialog_modal__deps: ['$VelmoPage', 'malloc'],
  velmo_web_input_dialog_modal: function (caption, lines, initial, cancel) {
    var p = VelmoPage.page();
    if (!p || !p.dialog) return 0;
    var c = UTF8ToString(caption), l = UTF8ToString(lines), i = UTF8ToString(initial), k = UTF8ToString(cancel);
    return p.dialog({caption: c, text: l.replace(/\n+$/, ''), input: i, cancelLabel: k}).then(function (answer) {
      if (answer === null || answer === undefined) return 0;
      var n = lengthBytesUTF8(answer) + 1, ptr = _malloc(n);
      stringToUTF8(answer, ptr, n);
      return ptr;
    });
  },
  // ---- pointer shapes (web_window.cpp) ----
  velmo_web_make_pointer__deps: ['$VelmoPage'],
  velmo_web_make_pointer: function (id, rgba, hx, hy) {
    var p = VelmoPage.page();
    if (p && p.makePointer) p.makePointer(id, HEAPU8.slice(rgba, rgba + 4096), hx, hy);
  },
  velmo_web_set_pointer__deps: ['$VelmoPage'],
  velmo_web_set_pointer: function (id) {
    var p = VelmoPage.page();
    if (p && p.setPointer) p.setPointer(id);
  },
  velmo_web_file_dialog_modal__deps: ['$VelmoPage', 'malloc'],
  velmo_web_file_dialog_modal: function (save, title, name, filters) {
    var p = VelmoPage.page();
    if (!p || !p.fileDialog) return 0;
    var t = UTF8ToString(title), n = UTF8ToString(name);
    var f = UTF8ToString(filters).split('\x1e').filter(Boolean).map(function (x) { return x.split('\x1f'); });
    return p.fileDialog({save: !!save, title: t, name: n, filters: f}).then(function (path) {
      if (!path) return 0;
      var len = lengthBytesUTF8(path) + 1, ptr = _malloc(len);
      stringToUTF8(path, ptr, len);
      return ptr;
    });
  },
});
