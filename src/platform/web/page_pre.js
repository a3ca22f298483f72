// The page's start of the engine (emcc --pre-js of velmo.js and of velmo-asyncify.js).
//
// In velmo.js the engine's waits suspend its WebAssembly stack (JSPI, WebAssembly.Suspending
// and WebAssembly.promising) instead of unwinding it, so the module needs no transformation
// and runs at full speed between waits. velmo-asyncify.js, for browsers without JSPI, is the
// same engine linked with Asyncify: there a wait unwinds the stack and rewinds it when the
// promise settles (Asyncify.handleSleep).
//
// The imports below may answer with a promise (web_library.js: a wait, a face or the
// synthesizer loading, a modal dialog; fd_read: the console's input line the program
// waits for); while it is pending the browser runs the page. A suspending import suspends
// on every call, even when it answers at once (about 0.1 us): none of these is called often.
// velmoMain runs main and answers with a promise that settles when the program has ended.
// (Asyncify's runtime is defined after this script runs: asked at each use.)
function velmoAsyncify() { return typeof Asyncify === 'object'; }

// An import of the Asyncify build that may answer with a promise: the engine sleeps until it
// settles (a rejection answers 0). Rewinding comes back through the same call, which then
// gives the value the promise settled with.
function velmoAsyncified(f) {
  return function () {
    if (Asyncify.state !== Asyncify.State.Normal) return Asyncify.handleSleep(function () {});
    var answer = f.apply(null, arguments);
    if (!answer || typeof answer.then !== 'function') return answer;
    return Asyncify.handleSleep(function (wakeUp) {
      answer.then(wakeUp, function () { wakeUp(0); });
    });
  };
}

Module['instantiateWasm'] = function (info, receive) {
  var suspending = [_velmo_web_wait, _velmo_web_text_face, _velmo_web_music_open, _velmo_web_message_box_modal,
                    _velmo_web_input_dialog_modal, _velmo_web_file_dialog_modal, _fd_read];
  var readLine = _fd_read;
  var stdinWait = function (fd, iov, iovcnt, pnum) {
    var p = Module['velmoPage'];
    var waiting = fd === 0 && p && p.stdinWait && p.stdinWait();
    if (waiting) return waiting.then(function () { return readLine(fd, iov, iovcnt, pnum); });
    return readLine(fd, iov, iovcnt, pnum);
  };
  // Only a page's run waits (a run of the tools in a page, as the editor's build, does not
  // and is called as a plain export).
  try {
    for (var m in Module['velmoPage'] ? info : {}) {
      var imports = info[m];
      for (var name in imports) {
        var f = imports[name];
        if (typeof f !== 'function' || suspending.indexOf(f) < 0) continue;
        var g = f === _fd_read ? stdinWait : f;
        imports[name] = velmoAsyncify() ? velmoAsyncified(g) : new WebAssembly.Suspending(g);
      }
    }
  } catch (e) {  // velmo.js in a browser without JSPI: the run ends at once
    failed(e);
    return {};
  }
  function started(result) {
    if (Module['onWasmModule']) Module['onWasmModule'](result.module);
    receive(result.instance, result.module);
  }
  function failed(e) {
    err('velmo.wasm cannot start: ' + e);
    readyPromiseReject(e);
  }
  function fromBytes(bytes) { return WebAssembly.instantiate(bytes, info); }
  var compiled = Module['wasmModule'];  // the module compiled for an earlier run of the page
  if (compiled) {
    WebAssembly.instantiate(compiled, info).then(function (instance) {
      started({instance: instance, module: compiled});
    }, failed);
  } else if (wasmBinary) {
    fromBytes(wasmBinary).then(started, failed);
  } else {
    var fetched = function () {
      return fetch(wasmBinaryFile, {credentials: 'same-origin'}).then(function (r) {
        if (!r.ok) throw new Error('no ' + wasmBinaryFile);
        return r.arrayBuffer();
      });
    };
    var streamed = typeof WebAssembly.instantiateStreaming === 'function'
        ? WebAssembly.instantiateStreaming(fetch(wasmBinaryFile, {credentials: 'same-origin'}), info)
              .then(null, function () { return fetched().then(fromBytes); })
        : fetched().then(fromBytes);
    streamed.then(started, failed);
  }
  return {};
};

// The export behind _main: emcc shortens export names and _main reads its own from the
// exports on first use (Module["asm"]["NAME"]).
function velmoMainExport() {
  var m = /\["asm"\]\["([^"]+)"\]/.exec(String(_main));
  var f = Module['asm'][m ? m[1] : 'main'];
  if (typeof f !== 'function') throw new Error('velmo.js: no main export');
  return f;
}

Module['velmoMain'] = function (args) {
  var main = velmoAsyncify() ? velmoMainExport() : WebAssembly.promising(velmoMainExport());
  var argc = args.length + 1, argv = stackAlloc((argc + 1) * 4);
  HEAP32[argv >> 2] = allocateUTF8OnStack(thisProgram);
  for (var i = 1; i < argc; i++) HEAP32[(argv >> 2) + i] = allocateUTF8OnStack(args[i - 1]);
  HEAP32[(argv >> 2) + argc] = 0;
  // The program ends by exit(), which throws ExitStatus through the engine's stack.
  function ended(e) {
    if (!(e instanceof ExitStatus || e === 'unwind')) throw e;
  }
  var done;
  if (velmoAsyncify()) {
    // main returns at its first wait, the stack unwound; Asyncify settles whenDone's promise
    // when the rewound main has ended.
    try {
      var code = main(argc, argv);
      done = Asyncify.currData ? Asyncify.whenDone() : Promise.resolve(code);
    } catch (e) {
      done = Promise.reject(e);
    }
  } else {
    done = main(argc, argv);
  }
  return done.then(function (code) {
    try { exit(code, true); } catch (e) { ended(e); }
  }, ended);
};
