// The page of index.html: a program opened by the file picker, by dropping it on the page or
// by ?program=URL, started by one click (browsers start sound only after a gesture).
(function () {
  'use strict';
  var $ = function (id) { return document.getElementById(id); };
  var canvas = $('board'), overlay = $('overlay'), message = $('message');
  var consoleBox = $('console'), consoleOut = $('console-out');
  var params = new URLSearchParams(location.search);
  var pending = null;  // {bytes, name}: waiting for the click

  function stageArea() {
    var stage = $('stage'), r = stage.getBoundingClientRect();
    var status = $('status');
    return [r.width, r.height - (status.hidden ? 0 : 24)];
  }

  var run = new VelmoPage.Run({
    canvas: canvas,
    status: $('status'),
    screen: stageArea,
    onOutput: function (text) {
      consoleOut.textContent += text;
      consoleOut.scrollTop = consoleOut.scrollHeight;
      if (consoleBox.hidden && text.trim()) consoleBox.hidden = false;
    },
    onCaption: function (text) { document.title = text || 'velmo'; },
    // The program reads a line of its console: the panel is shown, its input line ready.
    onInputWanted: function () {
      consoleBox.hidden = false;
      $('console-in').focus();
    },
    onExit: function (code) {
      message.textContent = (pending ? pending.name : 'The program') + ' ended' + (code ? ' (exit code ' + code + ')' : '') + '.';
      document.body.dataset.state = 'ended';
      document.body.dataset.exitCode = String(code);
    },
  });
  window.velmoRun = run;  // for the page's tests and for curious children

  function offer(bytes, name) {
    if (run.running) run.stop();
    pending = {bytes: bytes, name: name};
    message.textContent = name;
    document.title = name;
    overlay.hidden = false;
    document.body.dataset.state = 'ready';
    $('play').focus();
  }

  function play() {
    if (!pending) return;
    VelmoPage.audioContext();  // in the click: the browser lets the page make sound
    overlay.hidden = true;
    consoleOut.textContent = '';
    document.body.dataset.state = 'running';
    canvas.focus();
    var args = params.getAll('arg');
    run.start(pending.bytes, {name: pending.name, args: args, virtualTime: params.get('time') === 'virtual'});
  }

  $('play').addEventListener('click', play);
  overlay.addEventListener('click', function (e) { if (e.target === overlay) play(); });

  function openFile(file) {
    file.arrayBuffer().then(function (b) { offer(new Uint8Array(b), file.name); });
  }
  $('picker').addEventListener('change', function (e) { if (e.target.files[0]) openFile(e.target.files[0]); });
  document.addEventListener('dragover', function (e) { e.preventDefault(); document.body.classList.add('dropping'); });
  document.addEventListener('dragleave', function () { document.body.classList.remove('dropping'); });
  document.addEventListener('drop', function (e) {
    e.preventDefault();
    document.body.classList.remove('dropping');
    var f = e.dataTransfer.files[0];
    if (f) openFile(f);
  });
  $('fullscreen').addEventListener('click', function () { run.fullscreen(true); });
  // Drive C: while a program runs: its files to download, and files to put there.
  function showDrive() {
    var list = $('drive-files');
    list.textContent = '';
    var files = run.running ? run.driveFiles() : {};
    Object.keys(files).sort().forEach(function (name) {
      var a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([files[name]]));
      a.download = name.split('/').pop();
      a.textContent = 'C:\\' + name.replace(/\//g, '\\');
      var li = document.createElement('li');
      li.appendChild(a);
      list.appendChild(li);
    });
    $('drive-note').textContent = run.running ? (Object.keys(files).length ? '' : 'Drive C: is empty.')
                                              : 'Drive C: can be looked at while a program runs.';
  }
  $('show-drive').addEventListener('click', function () {
    $('drive').hidden = !$('drive').hidden;
    if (!$('drive').hidden) showDrive();
  });
  $('drive-upload').addEventListener('change', function (e) {
    Array.prototype.forEach.call(e.target.files, function (f) {
      f.arrayBuffer().then(function (b) { run.putDriveFile(f.name, new Uint8Array(b)); showDrive(); });
    });
  });
  $('show-console').addEventListener('click', function () { consoleBox.hidden = !consoleBox.hidden; });
  $('console-form').addEventListener('submit', function (e) {
    e.preventDefault();
    var input = $('console-in');
    consoleOut.textContent += input.value + '\n';
    run.sendLine(input.value);
    input.value = '';
  });
  window.addEventListener('resize', function () { run.fit(); });
  document.addEventListener('fullscreenchange', function () { run.fit(); });

  // A page made by `velmo pack --web` carries its program (velmo-program.js); opened from
  // file:// it also needs the engine and the faces from velmo-embed.js (and, in a browser
  // that runs the Asyncify build, that engine from velmo-asyncify-embed.js), since such a
  // page cannot fetch them.
  document.body.dataset.state = 'idle';
  var carried = window.VELMO_PROGRAM, engine = VelmoPage.engine;
  function begin() {
    if (window[engine.embedded]) run.wasmBinary = VelmoPage.base64Bytes(window[engine.embedded]);
    var url = params.get('program');
    if (carried && !url) offer(VelmoPage.base64Bytes(carried.data), carried.name);
    else if (url) load(url);
  }
  function embed(names) {
    if (!names.length) return begin();
    var s = document.createElement('script');
    s.src = names[0];
    s.onload = function () { embed(names.slice(1)); };
    s.onerror = function () { message.textContent = names[0] + ' is missing beside this page.'; };
    document.head.appendChild(s);
  }
  if (location.protocol === 'file:' && carried && !window[engine.embedded]) embed(engine.embeds);
  else begin();
  function load(url) {
    message.textContent = 'Loading ' + url + '…';
    fetch(url).then(function (r) {
      if (!r.ok) throw new Error(r.status + ' ' + r.statusText);
      return r.arrayBuffer();
    }).then(function (b) {
      offer(new Uint8Array(b), decodeURIComponent(url.split('/').pop().split('?')[0]) || 'program.vel');
    }).catch(function (e) { message.textContent = 'Cannot load ' + url + ': ' + e.message; });
  }
})();
