// velmo in a page: one run of a program, its board on a canvas, its keys, pointer, gamepads
// and console. A small API, so that other pages (a block editor, the tests) can run programs:
//
//   const run = new VelmoPage.Run({canvas, status, onOutput, onCaption, onExit, onInputWanted});
//   run.start(bytes, {name, args, programArgs, files, virtualTime, captureAudio})
//                           -> Promise of the exit code (args: run options; programArgs:
//                           the program's own arguments; files: {name: bytes} beside it)
//   run.stop()              ends the program as closing its window does
//   run.output              everything the program wrote to its console so far
//   run.sendLine(text)      a line typed into the console (onInputWanted: the program waits
//                           for one)
//   run.snapshots           canvas pictures taken when the engine wrote a --snapshot
//   run.readFile(path)      a file the run left in its file system (Uint8Array or null)
//   run.audioCapture()      the sound it played, as WAV bytes (started with captureAudio)
//   run.heardFrames         frames of its sound the browser has played (none where the
//                           page's sound is not heard: no sound output, no click)
//   VelmoPage.audioContext() call in a click handler: browsers start sound only after one
//
// Engine side: src/platform/web/web_library.js calls the methods marked "engine" below.
(function (global) {
  'use strict';

  // X keysyms of the keys by their position (KeyboardEvent.code), for keys that type no
  // character and for those whose character the engine's keysym table does not know.
  var KEYSYM_OF_CODE = {
    Escape: 0xff1b, Tab: 0xff09, Backspace: 0xff08, Enter: 0xff0d, Space: 0x20,
    ShiftLeft: 0xffe1, ShiftRight: 0xffe2, ControlLeft: 0xffe3, ControlRight: 0xffe4,
    AltLeft: 0xffe9, AltRight: 0xffea, MetaLeft: 0xffeb, MetaRight: 0xffec, ContextMenu: 0xff67,
    CapsLock: 0xffe5, NumLock: 0xff7f, ScrollLock: 0xff14, Pause: 0xff13, PrintScreen: 0xff61,
    Insert: 0xff63, Delete: 0xffff, Home: 0xff50, End: 0xff57, PageUp: 0xff55, PageDown: 0xff56,
    ArrowLeft: 0xff51, ArrowUp: 0xff52, ArrowRight: 0xff53, ArrowDown: 0xff54,
    Numpad0: 0xffb0, Numpad1: 0xffb1, Numpad2: 0xffb2, Numpad3: 0xffb3, Numpad4: 0xffb4,
    Numpad5: 0xffb5, Numpad6: 0xffb6, Numpad7: 0xffb7, Numpad8: 0xffb8, Numpad9: 0xffb9,
    NumpadDecimal: 0xffae, NumpadAdd: 0xffab, NumpadSubtract: 0xffad, NumpadMultiply: 0xffaa,
    NumpadDivide: 0xffaf, NumpadEnter: 0xff8d,
    Minus: 0x2d, Equal: 0x3d, BracketLeft: 0x5b, BracketRight: 0x5d, Backslash: 0x5c,
    IntlBackslash: 0x5c, Semicolon: 0x3b, Quote: 0x27, Backquote: 0x60, Comma: 0x2c,
    Period: 0x2e, Slash: 0x2f,
  };
  (function () {
    for (var i = 0; i < 26; i++) KEYSYM_OF_CODE['Key' + String.fromCharCode(65 + i)] = 0x61 + i;
    for (var d = 0; d < 10; d++) KEYSYM_OF_CODE['Digit' + d] = 0x30 + d;
    for (var f = 1; f <= 12; f++) KEYSYM_OF_CODE['F' + f] = 0xffbd + f;
  })();

  // Kinds of input events, as web_window.cpp reads them.
  var KEY = 1, POINTER = 2, BUTTON = 3, FOCUS = 4, QUIT = 5;

  // The character a key press types, as the engine expects it (0 for none).
  function characterOf(e) {
    switch (e.key) {
      case 'Enter': return 13;
      case 'Tab': return 9;
      case 'Backspace': return 8;
      case 'Escape': return 27;
    }
    if ([...e.key].length !== 1) return 0;
    var c = e.key.codePointAt(0);
    if (e.ctrlKey && !e.altKey && /^[a-z]$/i.test(e.key)) return c & 31;
    return c < 32 || c === 0x7f ? 0 : c;
  }

  // The language setting from the browser's language, as from LANG on the desktop.
  function localeOf() {
    var l = (global.navigator && navigator.language) || 'en-US';
    var parts = l.split('-');
    return parts[0] + (parts[1] ? '_' + parts[1].toUpperCase() : '') + '.UTF-8';
  }

  function Run(options) {
    options = options || {};
    this.canvas = options.canvas || null;
    this.statusElement = options.status || null;
    this.onOutput = options.onOutput || null;
    this.onCaption = options.onCaption || null;
    this.onExit = options.onExit || null;
    this.onShow = options.onShow || null;
    this.onInputWanted = options.onInputWanted || null;
    this.setupFileSystem = options.setupFileSystem || null;  // (FS, run) before the program starts
    this.messageBoxHandler = options.messageBox || null;
    this.locateFile = options.locateFile || null;
    this.wasmBinary = options.wasmBinary || null;
    this.screen = options.screen || null;  // () -> [w, h]: the area the board may fill
    this.fontBase = options.fontBase || 'fonts/';
    this.musicBase = options.musicBase || 'music/';
    this.output = '';
    this.snapshots = [];
    this.caption = '';
    this.running = false;
    this.virtualTime = false;
    this.exitCode = null;
    this.heardFrames = 0;
    this._inputs = [];
    this._lines = [];
    this._wake = null;
    this._timer = null;
    this._image = null;
    this._context = null;
    this._listeners = [];
    this._module = null;
    this._downloads = {};  // drive C: paths named in save dialogs: downloaded when closed
  }

  Run.prototype.start = function (bytes, opts) {
    var self = this;
    opts = opts || {};
    if (this.running) throw new Error('a program is running');
    this.output = '';
    this.snapshots = [];
    this.exitCode = null;
    this.virtualTime = !!opts.virtualTime;
    this.captureAudio = !!opts.captureAudio;
    this._capture = [];
    this.heardFrames = 0;
    this._inputs = [];
    this._stopping = false;
    var name = (opts.name || 'program.vel').replace(/[\\/]/g, '_');
    var args = opts.args || [];
    this.running = true;
    if (this._widgetLayer) this._widgetLayer.remove();
    this._widgetLayer = null;
    return new Promise(function (resolve) {
      var finished = false;
      function finish(code) {
        if (finished) return;
        finished = true;
        // What the program left on drive C: is kept before the run counts as ended.
        self._syncDrive(function () { ended(code); });
      }
      function ended(code) {
        self.running = false;
        self.exitCode = code;
        self._detach();
        if (self.onExit) self.onExit(code);
        resolve(code);
      }
      var config = {
        velmoPage: self,
        noInitialRun: true,
        print: function (t) { self._out(t + '\n'); },
        printErr: function (t) { self._out(t + '\n'); if (global.console) console.warn('velmo: ' + t); },
        onExit: finish,
        onAbort: function () { finish(255); },
        stdin: function () { return self._stdin(); },
      };
      if (self.locateFile) config.locateFile = self.locateFile;
      if (self.wasmBinary) config.wasmBinary = self.wasmBinary;
      // The module is compiled once for all the runs of the page.
      if (compiledModule) config.wasmModule = compiledModule;
      config.onWasmModule = function (m) { compiledModule = m; };
      config.preRun = [function (M) {
        var FS = M.FS, ENV = M.ENV;
        ENV.DISPLAY = ':web';
        ENV.LANG = opts.lang || localeOf();
        ENV.HOME = '/home/web_user';
        ENV.XDG_DATA_HOME = '/home/web_user/.local/share';
        ENV.XDG_CONFIG_HOME = '/home/web_user/.config';
        FS.mkdirTree(DRIVE_C);
        // Drive C: lives in the browser's IndexedDB: read before the program starts, written
        // back when a file on it is closed and when the page is hidden.
        if (FS.filesystems.IDBFS && global.indexedDB && !opts.noDrive) {
          FS.mount(FS.filesystems.IDBFS, {}, DRIVE_C);
          M.addRunDependency('velmo-drive-c');
          FS.syncfs(true, function () { M.removeRunDependency('velmo-drive-c'); });
          self._driveMounted = true;
        }
        var close = FS.close;
        FS.close = function (stream) {
          var r = close.apply(this, arguments);
          if (stream && stream.path && stream.path.indexOf(DRIVE_C) === 0 && (stream.flags & 3)) {
            if (self._driveMounted) self._syncSoon();
            self._closed(stream.path);
          }
          return r;
        };
        FS.mkdirTree('/home/web_user/.config/velmo');
        FS.mkdirTree('/run/program');
        FS.writeFile('/run/program/' + name, bytes);
        var files = opts.files || {};
        for (var f in files) FS.writeFile('/run/program/' + f, files[f]);
        FS.chdir('/run/program');
        if (self.setupFileSystem) self.setupFileSystem(FS, self);
      }];
      engineReady().then(function (create) { return create(config); }).then(function (M) {
        self._module = M;
        self._attach();
        // Settles when the program has ended (its exit has called onExit already).
        M.velmoMain(['run'].concat(args, ['/run/program/' + name], opts.programArgs || [])).then(null, function (e) {
          self._out(String(e) + '\n');
          finish(255);
        });
      }, function (e) { self._out('velmo cannot start: ' + e + '\n'); finish(255); });
    });
  };

  // Ends the program as closing its window does.
  Run.prototype.stop = function () {
    if (!this.running) return;
    this._stopping = true;
    this._push([QUIT, 0, 0, 0, 0]);
    this._lineTyped();
  };

  // Drive C: written back to IndexedDB (at once, or soon after a file is closed).
  Run.prototype._syncDrive = function (done) {
    var M = this._module;
    clearTimeout(this._syncTimer);
    if (!M || !this._driveMounted) { if (done) done(); return; }
    M.FS.syncfs(false, function () { if (done) done(); });
  };
  Run.prototype._syncSoon = function () {
    var self = this;
    clearTimeout(this._syncTimer);
    this._syncTimer = setTimeout(function () { self._syncDrive(); }, 200);
  };

  // The files on drive C: as {path: bytes} (paths below the drive, '/' between folders).
  Run.prototype.driveFiles = function () {
    var FS = this._module && this._module.FS, out = {};
    if (!FS) return out;
    (function walk(dir, rel) {
      FS.readdir(dir).forEach(function (n) {
        if (n === '.' || n === '..') return;
        var p = dir + '/' + n, st = FS.stat(p);
        if (FS.isDir(st.mode)) walk(p, rel + n + '/');
        else out[rel + n] = FS.readFile(p);
      });
    })(DRIVE_C, '');
    return out;
  };

  // Puts a file on drive C: (path below the drive).
  Run.prototype.putDriveFile = function (rel, bytes) {
    var FS = this._module && this._module.FS;
    if (!FS) return;
    var parts = rel.split('/').filter(Boolean);
    FS.mkdirTree(DRIVE_C + (parts.length > 1 ? '/' + parts.slice(0, -1).join('/') : ''));
    FS.writeFile(DRIVE_C + '/' + parts.join('/'), bytes);
    this._syncSoon();
  };

  Run.prototype.sendLine = function (text) {
    this._lines.push(text + '\n');
    this._lineTyped();
    this._wakeUp();
  };

  Run.prototype._lineTyped = function () {
    var waiting = this._lineWaiting;
    this._lineWaiting = null;
    if (waiting) waiting();
  };

  Run.prototype.readFile = function (path) {
    try { return this._module.FS.readFile(path); } catch (e) { return null; }
  };

  Run.prototype._out = function (text) {
    this.output += text;
    if (this.onOutput) this.onOutput(text);
  };

  // engine: the program reads its standard input. With nothing typed it waits for the next
  // line (a promise, settled by sendLine; by stop, which makes the read the end of the
  // input); null when a line is there to read.
  Run.prototype.stdinWait = function () {
    var self = this;
    if (this._stopping || this._lines.length || (this._stdinBytes && this._stdinAt < this._stdinBytes.length)) return null;
    var waiting = new Promise(function (resolve) { self._lineWaiting = resolve; });
    if (this.onInputWanted) this.onInputWanted();
    return waiting;
  };

  // Standard input: the console's typed lines, a byte at a time; a read takes what has
  // been typed (stdinWait has waited for a line).
  Run.prototype._stdin = function () {
    if (!this._stdinBytes || this._stdinAt >= this._stdinBytes.length) {
      if (!this._lines.length) return null;
      this._stdinBytes = new TextEncoder().encode(this._lines.shift());
      this._stdinAt = 0;
    }
    return this._stdinBytes[this._stdinAt++];
  };

  Run.prototype._push = function (event) {
    this._inputs.push(event);
    this._wakeUp();
  };

  Run.prototype._wakeUp = function () {
    if (this._wake) {
      var w = this._wake;
      this._wake = null;
      clearTimeout(this._timer);
      w();
    }
  };

  var DRIVE_C = '/home/web_user/.local/share/velmo/drive_c';

  // The engine's wasm compiled for the first run of the page, instantiated again by the others.
  var compiledModule = null;

  // --- the engine this browser runs ---

  // velmo.js where the browser can suspend a WebAssembly stack (JSPI: the engine's waits
  // suspend it, page_pre.js), else velmo-asyncify.js: the same engine linked with Asyncify,
  // which unwinds the stack at each wait and runs slower, but in every browser. Chosen once,
  // when this script runs; the engine's script, beside this one, is fetched at once. A page
  // opened from file:// takes the engine's wasm from the variable `embedded` names
  // (velmo-embed.js, velmo-asyncify-embed.js: what `velmo pack --web` writes).
  function canSuspend() {
    return typeof WebAssembly === 'object' && typeof WebAssembly.Suspending === 'function' &&
           typeof WebAssembly.promising === 'function';
  }
  var ENGINE = canSuspend()
    ? {kind: 'jspi', script: 'velmo.js', create: 'createVelmo', embedded: 'VELMO_WASM', embeds: ['velmo-embed.js']}
    : {kind: 'asyncify', script: 'velmo-asyncify.js', create: 'createVelmoAsyncify', embedded: 'VELMO_WASM_ASYNCIFY',
       embeds: ['velmo-embed.js', 'velmo-asyncify-embed.js']};
  var scriptBase = (global.document && document.currentScript && document.currentScript.src || '').replace(/[^/]*$/, '');
  var engineLoading = null;
  function engineReady() {
    if (global[ENGINE.create]) return Promise.resolve(global[ENGINE.create]);
    if (!engineLoading) {
      engineLoading = loadScript(scriptBase + ENGINE.script).then(function () {
        if (!global[ENGINE.create]) throw new Error(ENGINE.script + ' has no engine');
        return global[ENGINE.create];
      }, function () {
        engineLoading = null;
        throw new Error('no ' + ENGINE.script + ' beside the page');
      });
    }
    return engineLoading;
  }
  if (global.document) {
    // For developers: the children see no difference but speed.
    if (ENGINE.kind === 'asyncify' && global.console)
      console.info('velmo: this browser has no WebAssembly JSPI; the page runs the Asyncify build (velmo-asyncify.wasm)');
    engineReady().then(null, function () {});
  }

  // --- keyboard, pointer and focus ---

  Run.prototype._attach = function () {
    var self = this, canvas = this.canvas;
    function on(target, type, fn, opt) {
      target.addEventListener(type, fn, opt);
      self._listeners.push([target, type, fn, opt]);
    }
    function typing(e) {
      var t = e.target;
      return t && t !== canvas && (/^(INPUT|TEXTAREA|SELECT|BUTTON)$/.test(t.tagName) || t.isContentEditable ||
                                   (t.closest && t.closest('dialog')));
    }
    function key(e, down) {
      if (typing(e) || e.code === 'F12') return;
      if (down && e.altKey && e.key === 'Enter') {
        self.fullscreen(!document.fullscreenElement);
        e.preventDefault();
        return;
      }
      var byChar = 0;
      var chars = [...e.key];
      if (chars.length === 1 && !/^Numpad/.test(e.code)) {
        var c = chars[0].toLowerCase().codePointAt(0);
        if (c >= 0x20 && c <= 0xff) byChar = c;
      }
      var byCode = KEYSYM_OF_CODE[e.code] || 0;
      if (e.code === 'AltRight' && e.key === 'AltGraph') byCode = 0xfe03;
      self._push([KEY, byChar, byCode, down ? 1 : 0, down ? characterOf(e) : 0]);
      e.preventDefault();
    }
    on(document, 'keydown', function (e) { key(e, true); });
    on(document, 'keyup', function (e) { key(e, false); });
    if (canvas) {
      var held = 0;
      function position(e) {
        var r = canvas.getBoundingClientRect();
        var x = Math.floor((e.clientX - r.left) * canvas.width / r.width);
        var y = Math.floor((e.clientY - r.top) * canvas.height / r.height);
        return [x, y];
      }
      function button(e) { return e.button === 0 ? 1 : e.button === 2 ? 2 : 0; }
      on(canvas, 'mousemove', function (e) {
        var p = position(e);
        self._push([POINTER, p[0], p[1], held, 0]);
      });
      on(canvas, 'mousedown', function (e) {
        var b = button(e);
        if (!b) return;
        canvas.focus();
        held |= b;
        var p = position(e);
        self._push([BUTTON, p[0], p[1], b, 0]);
        if (e.detail === 2) self._push([BUTTON, p[0], p[1], b, 2]);
        e.preventDefault();
      });
      on(document, 'mouseup', function (e) {
        var b = button(e);
        if (!b || !(held & b)) return;
        held &= ~b;
        var p = position(e);
        self._push([BUTTON, p[0], p[1], b, 1]);
      });
      on(canvas, 'contextmenu', function (e) { e.preventDefault(); });
    }
    on(document, 'visibilitychange', function () { if (document.hidden) self._syncDrive(); });
    on(global, 'focus', function () { self._push([FOCUS, 1, 0, 0, 0]); });
    on(global, 'blur', function () { self._push([FOCUS, 0, 0, 0, 0]); });
  };

  Run.prototype._detach = function () {
    if (this._widgetLayer) this._widgetLayer.remove();
    this._widgetLayer = null;
    this._widgets = {};
    this._listeners.forEach(function (l) { l[0].removeEventListener(l[1], l[2], l[3]); });
    this._listeners = [];
    this._wake = null;
    this._lineWaiting = null;
    clearTimeout(this._timer);
  };

  // --- engine: time and input ---

  // The engine waits at most `ms` (0: a turn for the page); `wake` resumes it.
  Run.prototype.sleep = function (ms, wake) {
    var self = this;
    if (this._inputs.length || this._lines.length) { setTimeout(wake, 0); return; }
    this._wake = wake;
    if (ms <= 0) {
      // A turn for the page without the 4 ms clamp of nested timeouts.
      var channel = new MessageChannel();
      channel.port1.onmessage = function () { self._wakeUp(); };
      channel.port2.postMessage(0);
    } else {
      this._timer = setTimeout(function () { self._wakeUp(); }, ms);
    }
  };

  Run.prototype.takeInput = function () { return this._inputs.shift() || null; };

  // --- engine: the window ---

  Run.prototype.present = function (heap, at, fw, fh, x, y, w, h) {
    var canvas = this.canvas;
    if (!canvas) return;
    if (!this._image || this._image.width !== fw || this._image.height !== fh) {
      canvas.width = fw;
      canvas.height = fh;
      this._context = canvas.getContext('2d', {alpha: false});
      this._image = this._context.createImageData(fw, fh);
      x = 0; y = 0; w = fw; h = fh;
      this.fit();
    }
    var px = this._image.data;
    for (var row = y; row < y + h; row++) {
      var src = at + row * fw + x, dst = (row * fw + x) * 4;
      for (var col = 0; col < w; col++, src++, dst += 4) {
        var c = heap[src];
        px[dst] = (c >>> 16) & 255;
        px[dst + 1] = (c >>> 8) & 255;
        px[dst + 2] = c & 255;
        px[dst + 3] = 255;
      }
    }
    this._context.putImageData(this._image, 0, 0, x, y, w, h);
  };

  // The canvas at the largest even zoom that fits its area (1 where 2 does not fit).
  Run.prototype.fit = function () {
    var canvas = this.canvas;
    if (!canvas) return;
    var area = this.screen ? this.screen() : [global.innerWidth, global.innerHeight];
    var zoom = 1;
    while (canvas.width * (zoom + 2) <= area[0] && canvas.height * (zoom + 2) <= area[1]) zoom += 2;
    if (zoom === 1 && canvas.width * 2 <= area[0] && canvas.height * 2 <= area[1]) zoom = 2;
    this.zoom = zoom;
    canvas.style.width = canvas.width * zoom + 'px';
    canvas.style.height = canvas.height * zoom + 'px';
    if (this._widgetLayer) {
      this._widgetLayer.style.width = canvas.width + 'px';
      this._widgetLayer.style.height = canvas.height + 'px';
      this._widgetLayer.style.transform = 'scale(' + zoom + ')';
    }
  };

  Run.prototype.setCaption = function (text) {
    this.caption = text;
    if (this.onCaption) this.onCaption(text);
  };

  Run.prototype.setStatus = function (text, shown) {
    var s = this.statusElement;
    if (!s) return;
    s.textContent = text;
    s.hidden = !shown;
    if (this.canvas) s.style.width = this.canvas.style.width;
  };

  Run.prototype.showBoard = function (shown) {
    if (this.onShow) this.onShow(shown);
  };

  Run.prototype.screenSize = function () {
    var area = this.screen ? this.screen() : [global.innerWidth, global.innerHeight];
    return [Math.max(320, Math.floor(area[0])), Math.max(200, Math.floor(area[1]))];
  };

  Run.prototype.fullscreen = function (on) {
    var box = this.canvas && this.canvas.parentElement;
    if (!box || !document.fullscreenEnabled) return 0;
    if (on && !document.fullscreenElement) box.requestFullscreen().catch(function () {});
    if (!on && document.fullscreenElement) document.exitFullscreen().catch(function () {});
    return 1;
  };

  // Gamepad n: x, y and z axes (-32768..32767) and the buttons as bits.
  Run.prototype.gamepad = function (n) {
    var pads = (global.navigator && navigator.getGamepads) ? navigator.getGamepads() : [];
    var g = pads && pads[n];
    if (!g || !g.connected) return null;
    function axis(i) { return Math.round(Math.max(-1, Math.min(1, g.axes[i] || 0)) * 32767); }
    var bits = 0;
    for (var b = 0; b < Math.min(32, g.buttons.length); b++) if (g.buttons[b].pressed) bits |= 1 << b;
    return [axis(0), axis(1), axis(2), bits];
  };

  Run.prototype.messageBox = function (caption, text) {
    if (this.messageBoxHandler) this.messageBoxHandler(caption, text);
    else if (global.alert) global.alert(caption + '\n\n' + text);
  };

  // --- engine: sound ---

  // The worklet that plays the mixer's buffers: 16-bit stereo at 22050 Hz, in order; it tells
  // the page how many frames it has played. A node that is told to stop ends its processing.
  var WORKLET = [
    'class VelmoOutput extends AudioWorkletProcessor {',
    '  constructor() {',
    '    super(); this.queue = []; this.at = 0; this.played = 0; this.told = 0; this.paused = false; this.live = true;',
    '    this.port.onmessage = (e) => { const m = e.data;',
    '      if (m.samples) this.queue.push(m.samples);',
    '      else if (m.reset) { this.queue = []; this.at = 0; }',
    '      else if (m.stop) { this.queue = []; this.live = false; }',
    '      else if ("paused" in m) this.paused = m.paused; };',
    '  }',
    '  process(inputs, outputs) {',
    '    const l = outputs[0][0], r = outputs[0][1] || l;',
    '    for (let i = 0; i < l.length; i++) {',
    '      const b = this.queue[0];',
    '      if (this.paused || !b) { l[i] = r[i] = 0; continue; }',
    '      l[i] = b[this.at] / 32768; r[i] = b[this.at + 1] / 32768; this.at += 2; this.played++;',
    '      if (this.at >= b.length) { this.queue.shift(); this.at = 0; }',
    '    }',
    '    if (this.played !== this.told) { this.port.postMessage(this.played); this.told = this.played; }',
    '    return this.live;',
    '  }',
    '}',
    'registerProcessor("velmo-output", VelmoOutput);',
  ].join('\n');

  var sharedContext = null;
  // The page's sound: made (or woken) in a click, since browsers start sound only after one.
  function audioContext() {
    var AC = global.AudioContext || global.webkitAudioContext;
    if (!AC) return null;
    if (!sharedContext) {
      try { sharedContext = new AC({sampleRate: 22050}); } catch (e) { return null; }
    }
    if (sharedContext.state === 'suspended') sharedContext.resume().catch(function () {});
    return sharedContext;
  }

  // The worklet's module, added once to the page's context: a processor's name can be
  // registered only once there, so every run's node comes from the same module.
  var workletModule = null;
  function workletReady(ctx) {
    if (!workletModule) {
      var url = URL.createObjectURL(new Blob([WORKLET], {type: 'text/javascript'}));
      workletModule = ctx.audioWorklet.addModule(url);
      workletModule.then(null, function () { workletModule = null; });
    }
    return workletModule;
  }

  // A context that has not run for this long is not heard: Firefox keeps it suspended where
  // the machine has no sound output, and every browser where no click let the page make
  // sound. The sound then goes on by the page's clock, unheard, so that sounds end in time
  // and a program waiting for one goes on, as the desktop's does without a sound card.
  // Firefox starts a context made in a click later than Chromium: up to 2 s on a loaded
  // machine; what is played before is heard late, not lost.
  var QUIET_MS = 3000;
  var RATE = 22050;

  // The engine's sound clock (audioPlayed): the frames the worklet has played, and those the
  // page's clock has counted where the context is not heard.
  Run.prototype.audioOpen = function () {
    var self = this;
    this._played = 0;  // frames played since the output was opened
    this._queued = 0;  // frames given to the worklet (or waiting for it), not yet played
    this._unheard = 0;  // frames the page's clock plays, not yet played
    this._unheardSince = now();
    this._audioPaused = false;
    this._pendingAudio = [];
    this._audioOpen = true;
    var ctx = this._audioContext = audioContext();
    if (!ctx || !ctx.audioWorklet) return this.captureAudio;
    if (!this._node && !this._nodeComing) {
      this._nodeComing = true;
      workletReady(ctx).then(function () {
        self._nodeComing = false;
        if (!self._audioOpen) return;  // closed meanwhile
        var node = self._node = new AudioWorkletNode(ctx, 'velmo-output', {outputChannelCount: [2]});
        var seen = 0;
        node.port.onmessage = function (e) {
          var n = Math.min(e.data - seen, self._queued);
          seen = e.data;
          if (self._node !== node || n <= 0) return;
          self._queued -= n;
          self._played += n;
          self.heardFrames += n;
        };
        node.connect(ctx.destination);
        if (self._audioPaused) node.port.postMessage({paused: true});
        self._pendingAudio.forEach(function (b) { node.port.postMessage({samples: b}); });
        self._pendingAudio = [];
      }, function () { self._nodeComing = false; });
    }
    return true;
  };

  function now() { return global.performance ? performance.now() : Date.now(); }

  // Whether what is given to the worklet now will be heard: the context runs, or has not
  // been quiet for long (the page's context, for all its runs).
  var quietSince = null;
  Run.prototype._heard = function () {
    var ctx = this._audioContext;
    if (!ctx || !(this._node || this._nodeComing)) return false;
    if (ctx.state === 'running') {
      quietSince = null;
      return true;
    }
    var t = now();
    if (quietSince === null) quietSince = t;
    return t - quietSince < QUIET_MS;
  };

  // The page's clock plays the unheard frames (none while the sound is paused); what the
  // worklet holds goes there too once the context has been quiet too long.
  Run.prototype._tickUnheard = function () {
    var t = now();
    if (this._queued > 0 && !this._heard()) {
      this._unheard += this._queued;
      this._queued = 0;
      this._pendingAudio = [];
      if (this._node) this._node.port.postMessage({reset: true});
    }
    if (this._audioPaused || this._unheard === 0) {
      this._unheardSince = t;
      return;
    }
    var n = Math.min(this._unheard, Math.floor((t - this._unheardSince) * RATE / 1000));
    if (n <= 0) return;
    this._unheard -= n;
    this._played += n;
    this._unheardSince = this._unheard === 0 ? t : this._unheardSince + n * 1000 / RATE;
  };

  Run.prototype.audioWrite = function (samples) {
    if (this.captureAudio) this._capture.push(samples);
    var frames = samples.length / 2;
    this._tickUnheard();
    if (!this._heard()) {
      if (this._unheard === 0) this._unheardSince = now();
      this._unheard += frames;
      return;
    }
    this._queued += frames;
    if (this._node) this._node.port.postMessage({samples: samples});
    else this._pendingAudio.push(samples);
  };

  Run.prototype.audioPlayed = function () {
    if (this._played === undefined) return 0;
    this._tickUnheard();
    return this._played;
  };
  Run.prototype.audioReset = function () {
    this._pendingAudio = [];
    this._queued = 0;
    this._unheard = 0;
    if (this._node) this._node.port.postMessage({reset: true});
  };
  Run.prototype.audioPause = function (on) {
    this._tickUnheard();
    this._audioPaused = !!on;
    if (this._node) this._node.port.postMessage({paused: !!on});
  };
  Run.prototype.audioClose = function () {
    this._audioOpen = false;
    this._pendingAudio = [];
    this._queued = this._unheard = 0;
    if (this._node) {
      this._node.port.postMessage({stop: true});
      this._node.port.onmessage = null;
      this._node.disconnect();
      this._node = null;
    }
  };

  // The sound of the run as a WAV file, when it was started with captureAudio. On the
  // virtual clock the engine's own capture (web_audio.cpp), the bytes of a desktop
  // --audio-out; on the page's clock what the program sent to the sound output.
  Run.prototype.audioCapture = function () {
    if (this.virtualTime) {
      var kept = this.readFile('/tmp/velmo-audio-capture.wav');
      if (kept) return kept;
    }
    var frames = 0;
    this._capture.forEach(function (b) { frames += b.length / 2; });
    var bytes = new Uint8Array(44 + frames * 4), v = new DataView(bytes.buffer);
    var text = function (at, t) { for (var i = 0; i < t.length; i++) bytes[at + i] = t.charCodeAt(i); };
    text(0, 'RIFF'); v.setUint32(4, 36 + frames * 4, true); text(8, 'WAVEfmt ');
    v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, 2, true);
    v.setUint32(24, 22050, true); v.setUint32(28, 22050 * 4, true); v.setUint16(32, 4, true);
    v.setUint16(34, 16, true); text(36, 'data'); v.setUint32(40, frames * 4, true);
    var at = 44;
    this._capture.forEach(function (b) {
      bytes.set(new Uint8Array(b.buffer, b.byteOffset, b.byteLength), at);
      at += b.byteLength;
    });
    return bytes;
  };

  // --- engine: pointer shapes ---

  Run.prototype.makePointer = function (id, rgba, hx, hy) {
    if (typeof document === 'undefined') return;
    var c = document.createElement('canvas');
    c.width = c.height = 32;
    var ctx = c.getContext('2d');
    var img = ctx.createImageData(32, 32);
    img.data.set(rgba);
    ctx.putImageData(img, 0, 0);
    this._pointers = this._pointers || {};
    this._pointers[id] = 'url(' + c.toDataURL() + ') ' + hx + ' ' + hy + ', auto';
  };
  Run.prototype.setPointer = function (id) {
    if (this.canvas) this.canvas.style.cursor = id && this._pointers && this._pointers[id] ? this._pointers[id] : '';
  };

  // --- engine: controls and dialogs ---

  // The controls sit in a layer over the canvas, in board pixels, scaled with it.
  Run.prototype._layer = function () {
    if (this._widgetLayer) return this._widgetLayer;
    var layer = document.createElement('div');
    layer.className = 'velmo-controls';
    layer.style.cssText = 'position:absolute;left:0;top:0;transform-origin:0 0;pointer-events:none;';
    if (this.canvas && this.canvas.parentElement) this.canvas.parentElement.appendChild(layer);
    this._widgetLayer = layer;
    this._widgets = {};
    this.fit();
    return layer;
  };

  function cssColour(rgb) { return '#' + (rgb & 0xffffff).toString(16).padStart(6, '0'); }

  // Makes the element of a control kind; `act(action, value)` reports what the user did.
  function makeControl(kind, act, run) {
    var el, input;
    switch (kind) {
      case 0: case 1:
        el = document.createElement('div');
        el.className = 'velmo-window';
        el.innerHTML = '<div class="velmo-title"><span></span>' + (kind === 0 ? '<button title="Close">×</button>' : '') + '</div><div class="velmo-body"></div>';
        if (kind === 0) el.querySelector('button').onclick = function () { act(5, 0); };
        break;
      case 2: case 3: case 4:
        el = document.createElement('button');
        el.onclick = function () { act(1, 0); };
        break;
      case 5: case 6: case 7: case 8:
        el = document.createElement('label');
        input = document.createElement('input');
        input.type = kind >= 7 ? 'radio' : 'checkbox';
        el.appendChild(input);
        el.appendChild(document.createElement('span'));
        input.onclick = function (e) { e.preventDefault(); act(1, 0); };
        break;
      case 9: case 13: case 15:
        el = document.createElement('input');
        el.type = 'text';
        el.oninput = function () { run.actionText = el.value; act(2, 0); };
        if (kind !== 9) {
          el.onkeydown = function (e) { if (e.key === 'ArrowDown') act(3, -2); };
        }
        break;
      case 10: case 19:
        el = document.createElement('textarea');
        el.oninput = function () { run.actionText = el.value; act(2, 0); };
        break;
      case 11:
        el = document.createElement('fieldset');
        el.appendChild(document.createElement('legend'));
        break;
      case 12: case 14:
        el = document.createElement('select');
        if (kind === 12) el.size = 2;
        el.onchange = function () { act(3, el.selectedIndex); };
        break;
      default:
        el = document.createElement('div');
        el.onclick = function () { act(1, 0); };
    }
    el.classList.add('velmo-control');
    el.style.position = 'absolute';
    el.style.boxSizing = 'border-box';
    el.style.pointerEvents = 'auto';
    el.style.margin = '0';
    return el;
  }

  function setOptions(select, lines, selection) {
    if (select.options.length !== lines.length || lines.some(function (l, i) { return select.options[i].text !== l; })) {
      select.textContent = '';
      lines.forEach(function (l) { var o = document.createElement('option'); o.text = l; select.add(o); });
    }
    if (select.selectedIndex !== selection) select.selectedIndex = selection;
  }

  // engine: a control's state, to be shown.
  Run.prototype.widget = function (s) {
    var self = this, layer = this._layer(), el = this._widgets[s.handle];
    if (!s.live) {
      if (el) el.remove();
      delete this._widgets[s.handle];
      return;
    }
    if (!el || Number(el.dataset.kind) !== s.kind) {
      if (el) el.remove();
      el = makeControl(s.kind, function (action, value) { self._push([6, action, s.item, value, 0]); }, this);
      el.dataset.kind = s.kind;
      this._widgets[s.handle] = el;
    }
    el.dataset.item = s.item;
    var parent = s.parent && this._widgets[s.parent] ? this._widgets[s.parent].querySelector('.velmo-body') : layer;
    if (el.parentElement !== parent) parent.appendChild(el);
    el.style.left = s.x + 'px';
    el.style.top = s.y + 'px';
    el.style.width = s.w + 'px';
    el.style.height = s.h + 'px';
    el.hidden = !s.shown;
    el.style.display = s.shown ? '' : 'none';
    el.style.font = (s.italic ? 'italic ' : '') + (s.bold ? 'bold ' : '') + Math.max(8, s.fontPx || 13) + 'px "Liberation Sans", sans-serif';
    var input = el.querySelector('input') || el;
    if ('disabled' in input) input.disabled = !s.enabled;
    switch (s.kind) {
      case 0: case 1: el.querySelector('.velmo-title span').textContent = s.text; break;
      case 2: case 3: case 4: el.textContent = s.text; break;
      case 5: case 6: case 7: case 8:
        el.querySelector('span').textContent = s.text;
        input.checked = s.check === 1;
        input.indeterminate = s.check === 2;
        break;
      case 9: case 10: case 19: case 13: case 15:
        if (el.value !== s.text) el.value = s.text;
        el.readOnly = s.readOnly;
        break;
      case 11: el.querySelector('legend').textContent = s.text; break;
      case 12: case 14: setOptions(el, s.lines, s.selection); break;
      default:
        el.textContent = s.text;
        el.style.textAlign = ['left', 'center', 'right'][s.align] || 'left';
        el.style.whiteSpace = 'pre-wrap';
    }
    if (s.kind === 16 || s.kind === 11) el.style.color = cssColour(s.textRgb);
  };

  var BUTTON_LABELS = {1: 'OK', 2: 'Cancel', 3: 'Abort', 4: 'Retry', 5: 'Ignore', 6: 'Yes', 7: 'No'};

  // A modal dialog over the page: its title, the elements of its body, and its row of buttons,
  // which `buttons(add, answer)` fills (add(label, number, onclick) makes one). Resolves with
  // what answer() is given; Esc does not close it.
  function modal(run, title, body, buttons, focus) {
    var box = document.createElement('dialog');
    box.className = 'velmo-dialog';
    var h = document.createElement('h2');
    h.textContent = title;
    box.appendChild(h);
    body.forEach(function (el) { box.appendChild(el); });
    var row = document.createElement('div');
    row.className = 'velmo-dialog-buttons';
    box.appendChild(row);
    (run.canvas && run.canvas.parentElement || document.body).appendChild(box);
    return new Promise(function (resolve) {
      function answer(v) { box.close(); box.remove(); resolve(v); }
      function add(label, n, onclick) {
        var el = document.createElement('button');
        el.textContent = label;
        el.dataset.answer = n;
        el.onclick = onclick;
        row.appendChild(el);
        return el;
      }
      buttons(add, answer);
      box.addEventListener('cancel', function (e) { e.preventDefault(); });
      box.showModal();
      if (focus) focus.focus();
    });
  }

  // engine: a modal dialog over the page; resolves with the button's number (a message box)
  // or the text typed (null: cancelled) when it has an input line.
  Run.prototype.dialog = function (d) {
    var p = document.createElement('p');
    p.textContent = d.text;
    var input = null;
    if (d.input !== undefined) {
      input = document.createElement('input');
      input.value = d.input;
    }
    var buttons = input ? [[1, 'OK'], [2, d.cancelLabel || 'Cancel']] : d.buttons.map(function (n) { return [n, BUTTON_LABELS[n]]; });
    return modal(this, d.caption, input ? [p, input] : [p], function (add, answer) {
      buttons.forEach(function (b, i) {
        var el = add(b[1], b[0], function () { answer(input ? (b[0] === 1 ? input.value : null) : b[0]); });
        if (!input && i === (d.defaultButton || 1) - 1) setTimeout(function () { el.focus(); });
      });
    }, input);
  };

  // engine: the file dialogs. Open: a file of the user's computer is put on drive C: and
  // its path there is the answer. Save: a name on drive C:, and the file is downloaded when
  // the program has written and closed it.
  Run.prototype.fileDialog = function (d) {
    var self = this, FS = this._module && this._module.FS;
    if (!FS) return Promise.resolve(null);
    var input = document.createElement('input');
    if (d.save) {
      input.value = d.name.replace(/\*/g, '');
    } else {
      input.type = 'file';
      var kinds = [];
      d.filters.forEach(function (f) {
        f[1].split(';').forEach(function (p) { var m = /^\*(\.[^*?]+)$/.exec(p.trim()); if (m) kinds.push(m[1]); });
      });
      if (kinds.length) input.accept = kinds.join(',');
    }
    return modal(this, d.title || (d.save ? 'Save as' : 'Open'), [input], function (add, answer) {
      if (d.save) {
        add('Save', 1, function () {
          var name = input.value.replace(/[\\/:*?"<>|]/g, '_').trim();
          if (!name) return;
          var path = DRIVE_C + '/' + name;
          self._downloads[path] = name;
          answer(path);
        });
      } else {
        input.onchange = function () {
          var file = input.files[0];
          if (!file) return;
          file.arrayBuffer().then(function (b) {
            var name = file.name.replace(/[\\/:*?"<>|]/g, '_');
            FS.writeFile(DRIVE_C + '/' + name, new Uint8Array(b));
            self._syncSoon();
            answer(DRIVE_C + '/' + name);
          });
        };
      }
      add('Cancel', 2, function () { answer(null); });
    }, input);
  };

  // A file named in a save dialog, closed after writing: the user gets it as a download.
  Run.prototype._closed = function (path) {
    var name = this._downloads[path];
    if (!name || typeof document === 'undefined') return;
    var bytes = this.readFile(path);
    if (!bytes) return;
    var a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([bytes]));
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
  };

  // --- engine: music ---

  // js-synthesizer, its FluidSynth and the soundfont (music/ beside the page, or the bytes a
  // packed page carries), fetched once, when music first plays.
  var synthesizer = null;
  function loadScript(src) {
    return new Promise(function (resolve, reject) {
      var s = document.createElement('script');
      s.src = src;
      s.onload = resolve;
      s.onerror = reject;
      document.head.appendChild(s);
    });
  }
  Run.prototype.loadSynthesizer = function () {
    var base = this.musicBase;
    if (!synthesizer) {
      synthesizer = loadScript(base + 'libfluidsynth-2.4.6.js').then(function () {
        return loadScript(base + 'js-synthesizer.min.js');
      }).then(function () {
        return global.JSSynth.waitForReady();
      }).then(function () {
        // A page opened from file:// cannot fetch: a packed one carries the soundfont.
        if (location.protocol === 'file:' && !global.VELMO_SOUNDFONT) return loadScript(base + 'velmo-soundfont.js');
      }).then(function () {
        if (global.VELMO_SOUNDFONT) return base64Bytes(global.VELMO_SOUNDFONT).buffer;
        return fetch(base + 'TimGM6mb.sf2').then(function (r) {
          if (!r.ok) throw new Error('no soundfont');
          return r.arrayBuffer();
        });
      }).then(function (sf) {
        return {JSSynth: global.JSSynth, soundfont: sf};
      }, function () { return null; });
    }
    return synthesizer;
  };

  // --- engine: text ---

  var FACE_FILES = {'Liberation Sans': 'LiberationSans', 'Liberation Serif': 'LiberationSerif',
                    'Liberation Mono': 'LiberationMono'};
  var loadedFaces = {};  // shared by the runs of a page: a face is fetched once
  var faceLines = {};    // per face: its underline and strike-out, as its tables give them

  function faceKey(family, bold, italic) { return family + (bold ? ' bold' : '') + (italic ? ' italic' : ''); }

  Run.prototype.faceLoaded = function (family, bold, italic) {
    return loadedFaces[faceKey(family, bold, italic)] === true;
  };

  // The lines a face draws under and through a text, in font units, as the desktop's pango
  // takes them (through HarfBuzz): the post table's underline position (its top, above the
  // baseline) and thickness, the OS/2 table's strike-out size and position. A value missing
  // or zero is null: pango puts its own default there.
  function lineMetrics(bytes) {
    var v = new DataView(bytes), out = {underlinePosition: null, underlineThickness: null,
                                        strikeoutPosition: null, strikeoutSize: null};
    var given = function (n) { return n !== 0 ? n : null; };
    try {
      var tables = v.getUint16(4);
      for (var i = 0; i < tables; i++) {
        var at = 12 + 16 * i, tag = String.fromCharCode(v.getUint8(at), v.getUint8(at + 1), v.getUint8(at + 2), v.getUint8(at + 3));
        var offset = v.getUint32(at + 8), length = v.getUint32(at + 12);
        if (tag === 'post' && length >= 12) {
          out.underlinePosition = given(v.getInt16(offset + 8));
          out.underlineThickness = given(v.getInt16(offset + 10));
        }
        if (tag === 'OS/2' && length >= 30) {
          out.strikeoutSize = given(v.getInt16(offset + 26));
          out.strikeoutPosition = given(v.getInt16(offset + 28));
        }
      }
    } catch (e) {}  // a short or odd file: what was read so far
    return out;
  }

  Run.prototype.faceLines = function (family, bold, italic) {
    return faceLines[faceKey(family, bold, italic)] || null;
  };

  // Fetches a face (fonts/NAME-STYLE.ttf beside the page, or the bytes a packed page
  // carries in VELMO_FONTS), reads its line metrics and adds it to the page's fonts.
  Run.prototype.loadFace = function (family, bold, italic) {
    var key = faceKey(family, bold, italic);
    if (loadedFaces[key] instanceof Promise) return loadedFaces[key];
    var file = FACE_FILES[family] + '-' + (bold ? (italic ? 'BoldItalic' : 'Bold') : (italic ? 'Italic' : 'Regular')) + '.ttf';
    var embedded = global.VELMO_FONTS && global.VELMO_FONTS[file];
    var bytes = embedded ? Promise.resolve(base64Bytes(embedded).buffer)
      : fetch(this.fontBase + file).then(function (r) {
        if (!r.ok) throw new Error('no face ' + file);
        return r.arrayBuffer();
      });
    var promise = bytes.then(function (buffer) {
      faceLines[key] = lineMetrics(buffer);
      return new FontFace(family, buffer, {weight: bold ? '700' : '400', style: italic ? 'italic' : 'normal'}).load();
    }).then(function (f) {
      document.fonts.add(f);
      loadedFaces[key] = true;
      return true;
    }, function () {
      loadedFaces[key] = false;
      return false;
    });
    loadedFaces[key] = promise;
    return promise;
  };

  Run.prototype.textCanvas = function (w, h) {
    var c = this._textCanvas;
    if (!c) c = this._textCanvas = typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(w, h) : document.createElement('canvas');
    if (c.width !== w) c.width = w;
    if (c.height !== h) c.height = h;
    return c;
  };

  function base64Bytes(text) {
    var bin = atob(text), out = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }

  // engine: a --snapshot was written: the canvas as it stands goes with it. A canvas never
  // drawn (the console hid the window from the start) gives the board the engine wrote, as
  // the window would show it.
  Run.prototype.snapshotTaken = function (heap, at, w, h) {
    if (this._context) {
      var c = this.canvas;
      this.snapshots.push(this._context.getImageData(0, 0, c.width, c.height));
      return;
    }
    if (!heap || !(w > 0 && h > 0)) { this.snapshots.push(null); return; }
    var data = new Uint8ClampedArray(w * h * 4);
    for (var i = 0; i < w * h; i++) {
      var p = heap[at + i];
      data[4 * i] = (p >>> 16) & 255;
      data[4 * i + 1] = (p >>> 8) & 255;
      data[4 * i + 2] = p & 255;
      data[4 * i + 3] = 255;
    }
    this.snapshots.push({width: w, height: h, data: data});
  };

  global.VelmoPage = {Run: Run, keysymOfCode: KEYSYM_OF_CODE, base64Bytes: base64Bytes, audioContext: audioContext,
                      engine: ENGINE, engineReady: engineReady};
})(typeof window !== 'undefined' ? window : globalThis);
