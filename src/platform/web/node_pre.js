// Under node the engine sees the real environment (drive C: from XDG_DATA_HOME, the
// language from LANG), as the native command line does.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  for (var k in process.env) ENV[k] = process.env[k];
});
// This emscripten hands node's utimesSync milliseconds where it takes seconds.
Module['preRun'].push(function () {
  var utime = FS.utime;
  FS.utime = function (path, atime, mtime) { utime(path, atime / 1000, mtime / 1000); };
});
