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
});
