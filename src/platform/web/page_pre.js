// The page's start of velmo.wasm (emcc --pre-js of velmo.js): the engine's waits suspend its
// WebAssembly stack (JSPI, WebAssembly.Suspending and WebAssembly.promising) instead of
// unwinding it, so the module needs no transformation and runs at full speed between waits.
//
// The imports below may answer with a promise (web_library.js: a wait, a face or the
// synthesizer loading, a modal dialog; fd_read: the console's input line the program
// waits for); while it is pending the browser runs the page. A suspending import suspends
// on every call, even when it answers at once (about 0.1 us): none of these is called often.
// velmoMain runs main as a promising export: its promise settles when the program has ended.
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
  for (var m in Module['velmoPage'] ? info : {}) {
    var imports = info[m];
    for (var name in imports) {
      var f = imports[name];
      if (typeof f !== 'function' || suspending.indexOf(f) < 0) continue;
      imports[name] = new WebAssembly.Suspending(f === _fd_read ? stdinWait : f);
    }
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
  var main = WebAssembly.promising(velmoMainExport());
  var argc = args.length + 1, argv = stackAlloc((argc + 1) * 4);
  HEAP32[argv >> 2] = allocateUTF8OnStack(thisProgram);
  for (var i = 1; i < argc; i++) HEAP32[(argv >> 2) + i] = allocateUTF8OnStack(args[i - 1]);
  HEAP32[(argv >> 2) + argc] = 0;
  // The program ends by exit(), which throws ExitStatus through the engine's stack.
  function ended(e) {
    if (!(e instanceof ExitStatus || e === 'unwind')) throw e;
  }
  return main(argc, argv).then(function (code) {
    try { exit(code, true); } catch (e) { ended(e); }
  }, ended);
};
