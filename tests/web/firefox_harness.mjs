// Debian's Firefox (firefox-esr) driven headless over WebDriver BiDi, with no package of
// its own: a fresh profile that keeps the browser off the network, a WebSocket client on
// node's `net` (node 20 has none without a flag), and the few commands the page's tests need.
// A machine without Firefox fails the test: it is not skipped.
import {spawn, execFileSync} from 'node:child_process';
import {mkdtempSync, writeFileSync, rmSync} from 'node:fs';
import {createConnection} from 'node:net';
import {randomBytes} from 'node:crypto';
import os from 'node:os';
import path from 'node:path';

// Firefox from PATH (or VELMO_FIREFOX).
export function findFirefox() {
  if (process.env.VELMO_FIREFOX) return process.env.VELMO_FIREFOX;
  for (const name of ['firefox-esr', 'firefox']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch {}
  }
  throw new Error('no Firefox on this machine (install the Debian package firefox-esr, or set VELMO_FIREFOX)');
}

// The profile's preferences: nothing the browser does by itself reaches the network (updates,
// media plugins, telemetry, experiments, safe browsing, captive-portal and connectivity probes,
// prefetching),
// no first-run pages, and downloads go to `downloads` without asking.
function profilePrefs(downloads, extra) {
  const prefs = {
    'app.update.disabledForTesting': true, 'app.update.auto': false, 'app.normandy.enabled': false,
    'browser.shell.checkDefaultBrowser': false, 'browser.startup.page': 0, 'browser.startup.homepage': 'about:blank',
    'browser.startup.homepage_override.mstone': 'ignore', 'browser.newtabpage.enabled': false,
    'browser.aboutwelcome.enabled': false, 'browser.search.update': false, 'browser.region.network.url': '',
    'browser.safebrowsing.malware.enabled': false, 'browser.safebrowsing.phishing.enabled': false,
    'browser.safebrowsing.downloads.enabled': false, 'browser.safebrowsing.blockedURIs.enabled': false,
    'browser.safebrowsing.provider.mozilla.updateURL': '', 'browser.ping-centre.telemetry': false,
    'datareporting.policy.dataSubmissionEnabled': false, 'datareporting.healthreport.uploadEnabled': false,
    'toolkit.telemetry.enabled': false, 'toolkit.telemetry.unified': false, 'toolkit.telemetry.server': '',
    'messaging-system.rsexperimentloader.enabled': false, 'nimbus.rollouts.enabled': false,
    'services.settings.server': 'data:,#remote-settings-dummy/v1', 'extensions.update.enabled': false,
    'extensions.getAddons.cache.enabled': false, 'extensions.blocklist.enabled': false,
    'network.captive-portal-service.enabled': false, 'network.connectivity-service.enabled': false,
    'network.dns.disablePrefetch': true, 'network.prefetch-next': false, 'network.predictor.enabled': false,
    'network.http.speculative-parallel-limit': 0, 'network.trr.mode': 5, 'media.gmp-manager.url': '',
    'media.gmp-manager.updateEnabled': false, 'media.gmp-manager.chromium-update-url': '', 'media.gmp-provider.enabled': false,
    'media.gmp-gmpopenh264.enabled': false, 'media.gmp-widevinecdm.enabled': false, 'media.eme.enabled': false, 'browser.download.folderList': 2, 'browser.download.dir': downloads,
    'browser.download.useDownloadDir': true, 'browser.download.always_ask_before_handling_new_types': false,
    'browser.download.start_downloads_in_tmp_dir': false, 'browser.download.panel.shown': true,
    'dom.disable_open_during_load': false, 'toolkit.startup.max_resumed_crashes': -1,
    ...extra,
  };
  return Object.entries(prefs).map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join('');
}

// No crash reports; and the remote settings' server of the profile is honoured (a release
// build ignores the preference otherwise, and asks Mozilla's).
const FIREFOX_ENV = {MOZ_CRASHREPORTER_DISABLE: '1', MOZ_REMOTE_SETTINGS_DEVTOOLS: '1'};

// --- a WebSocket client, just what BiDi needs: text messages, masked frames, ping, close ---

function connectWebSocket(url) {
  const u = new URL(url);
  return new Promise((resolve, reject) => {
    const socket = createConnection({host: u.hostname, port: Number(u.port)});
    const key = randomBytes(16).toString('base64');
    let buffer = Buffer.alloc(0), open = false, parts = [];
    const ws = {
      onmessage: null, onclose: null,
      send(text) { socket.write(frame(1, Buffer.from(text))); },
      close() { try { socket.write(frame(8, Buffer.alloc(0))); } catch {} socket.end(); },
    };
    function frame(opcode, data) {
      const mask = randomBytes(4);
      const n = data.length;
      const head = n < 126 ? Buffer.from([0x80 | opcode, 0x80 | n])
        : n < 65536 ? Buffer.from([0x80 | opcode, 0x80 | 126, n >> 8, n & 255])
        : Buffer.concat([Buffer.from([0x80 | opcode, 0x80 | 127]), (() => { const b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(n)); return b; })()]);
      const body = Buffer.from(data);
      for (let i = 0; i < body.length; i++) body[i] ^= mask[i & 3];
      return Buffer.concat([head, mask, body]);
    }
    function frames() {
      for (;;) {
        if (buffer.length < 2) return;
        const fin = buffer[0] & 0x80, opcode = buffer[0] & 15;
        let n = buffer[1] & 127, at = 2;
        if (n === 126) {
          if (buffer.length < 4) return;
          n = buffer.readUInt16BE(2);
          at = 4;
        } else if (n === 127) {
          if (buffer.length < 10) return;
          n = Number(buffer.readBigUInt64BE(2));
          at = 10;
        }
        if (buffer.length < at + n) return;
        const data = buffer.subarray(at, at + n);
        buffer = buffer.subarray(at + n);
        if (opcode === 9) socket.write(frame(10, data));
        else if (opcode === 8) { socket.end(); return; }
        else if (opcode === 1 || opcode === 0) {
          parts.push(Buffer.from(data));
          if (fin) {
            const text = Buffer.concat(parts).toString('utf8');
            parts = [];
            if (ws.onmessage) ws.onmessage(text);
          }
        }
      }
    }
    socket.on('connect', () => {
      socket.write(`GET ${u.pathname} HTTP/1.1\r\nHost: ${u.host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
                   `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`);
    });
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      if (!open) {
        const end = buffer.indexOf('\r\n\r\n');
        if (end < 0) return;
        const head = buffer.subarray(0, end).toString('latin1');
        buffer = buffer.subarray(end + 4);
        if (!/^HTTP\/1\.1 101/.test(head)) {
          reject(new Error('the browser refused the WebSocket: ' + head.split('\r\n')[0]));
          socket.destroy();
          return;
        }
        open = true;
        resolve(ws);
      }
      frames();
    });
    socket.on('error', (e) => { if (!open) reject(e); });
    socket.on('close', () => { if (ws.onclose) ws.onclose(); });
  });
}

// --- the browser ---

// WebDriver's codes of the keys the tests press.
export const KEYS = {ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015',
                     Escape: '\uE00C', Enter: '\uE007', Alt: '\uE00A', Shift: '\uE008', Control: '\uE009'};

// Starts Firefox headless with a profile of its own; `prefs` adds preferences (the tests
// switch the browser's WebAssembly JSPI off with one). Resolves with the browser:
//   browser.newTab({width, height}) -> a Tab; browser.close()
export async function launchFirefox({prefs = {}} = {}) {
  const exe = findFirefox();
  const profile = mkdtempSync(path.join(os.tmpdir(), 'velmo-firefox-'));
  const downloads = path.join(profile, 'downloads');
  writeFileSync(path.join(profile, 'user.js'), profilePrefs(downloads, prefs));
  const child = spawn(exe, ['--headless', '--no-remote', '--profile', profile, '--remote-debugging-port=0', 'about:blank'],
                      {stdio: ['ignore', 'ignore', 'pipe'], env: {...process.env, ...FIREFOX_ENV}});
  let stderr = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('Firefox did not open its WebDriver BiDi port:\n' + stderr)), 60000);
    child.stderr.on('data', (d) => {
      stderr += d;
      const m = /WebDriver BiDi listening on (ws:\/\/[0-9.:]+)/.exec(stderr);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`Firefox ended (${code}):\n${stderr}`)); });
  });
  const ws = await connectWebSocket(url + '/session');
  let next = 0;
  const waiting = new Map(), listeners = [];
  ws.onmessage = (text) => {
    const m = JSON.parse(text);
    if (m.id !== undefined && waiting.has(m.id)) {
      const {resolve, reject, method} = waiting.get(m.id);
      waiting.delete(m.id);
      if (m.type === 'error') reject(new Error(`${method}: ${m.error}: ${m.message}`));
      else resolve(m.result);
    } else if (m.type === 'event') listeners.forEach((fn) => fn(m.method, m.params));
  };
  ws.onclose = () => waiting.forEach(({reject, method}) => reject(new Error(method + ': the browser closed the connection')));
  const send = (method, params = {}) => new Promise((resolve, reject) => {
    const id = ++next;
    waiting.set(id, {resolve, reject, method});
    ws.send(JSON.stringify({id, method, params}));
  });
  await send('session.new', {capabilities: {alwaysMatch: {acceptInsecureCerts: false}}});
  await send('session.subscribe', {events: ['log.entryAdded', 'network.beforeRequestSent']});
  const tabs = new Map();  // context -> Tab
  listeners.push((method, p) => {
    if (method === 'log.entryAdded') {
      const tab = tabs.get(p.source && p.source.context);
      if (!tab) return;
      if (p.type === 'javascript') tab.errors.push(p.text);
      else tab.messages.push(p.text);
    } else if (method === 'network.beforeRequestSent') {
      const tab = tabs.get(p.context);
      if (tab && /\.wasm$/.test(p.request.url)) tab.engines.push(p.request.url.split('/').pop());
    }
  });

  const browser = {
    send,
    downloads,
    async newTab({width = 1400, height = 1000} = {}) {
      const {context} = await send('browsingContext.create', {type: 'tab'});
      await send('browsingContext.setViewport', {context, viewport: {width, height}});
      const tab = new Tab(send, context);
      tabs.set(context, tab);
      return tab;
    },
    async close() {
      try { await Promise.race([send('browser.close', {}), new Promise((r) => setTimeout(r, 5000))]); } catch {}
      ws.close();
      await new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        const timer = setTimeout(() => { child.kill('SIGKILL'); }, 10000);
        child.on('exit', () => { clearTimeout(timer); resolve(); });
      });
      rmSync(profile, {recursive: true, force: true});
    },
  };
  return browser;
}

// One tab: what its pages logged (errors: uncaught exceptions; messages: the console), the
// wasm files they fetched, and the commands of the tests.
class Tab {
  constructor(send, context) {
    this.send = send;
    this.context = context;
    this.errors = [];
    this.messages = [];
    this.engines = [];
  }

  goto(url) { return this.send('browsingContext.navigate', {context: this.context, url, wait: 'complete'}); }
  reload() { return this.send('browsingContext.reload', {context: this.context, wait: 'complete'}); }
  close() { return this.send('browsingContext.close', {context: this.context}); }

  // Runs `fn` (a function, or its source) in the page with `arg` (JSON) and resolves with
  // what it returns (awaited, as JSON).
  async evaluate(fn, arg = null) {
    const r = await this.send('script.callFunction', {
      functionDeclaration: `async function (a) { const v = await (${fn})(JSON.parse(a)); return JSON.stringify(v === undefined ? null : v); }`,
      arguments: [{type: 'string', value: JSON.stringify(arg)}],
      target: {context: this.context}, awaitPromise: true, resultOwnership: 'none', userActivation: false,
    });
    if (r.type === 'exception') throw new Error('in the page: ' + r.exceptionDetails.text);
    return JSON.parse(r.result.value);
  }

  // Resolves true once `fn(arg)` is true in the page, false after `timeout` ms.
  async waitFor(fn, arg = null, timeout = 10000) {
    const end = Date.now() + timeout;
    for (;;) {
      try {
        if (await this.evaluate(fn, arg)) return true;
      } catch {}  // the page may be between documents
      if (Date.now() > end) return false;
      await new Promise((r) => setTimeout(r, 25));
    }
  }

  // A real click (the browser's own input: it counts as the user's gesture) in the middle of
  // the element `selector` finds, or at `x`, `y` inside it.
  async click(selector, {x = null, y = null} = {}) {
    const at = await this.evaluate((a) => {
      const el = document.querySelector(a.selector);
      if (!el) return null;
      el.scrollIntoView({block: 'center', inline: 'center'});
      const r = el.getBoundingClientRect();
      return [r.left + (a.x ?? r.width / 2), r.top + (a.y ?? r.height / 2)];
    }, {selector, x, y});
    if (!at) throw new Error('nothing on the page is ' + selector);
    await this.pointer([{type: 'pointerMove', x: Math.round(at[0]), y: Math.round(at[1])},
                        {type: 'pointerDown', button: 0}, {type: 'pointerUp', button: 0}]);
  }

  // Files of this machine chosen in the file input `selector` finds, as the user picks them.
  async setFiles(selector, files) {
    const r = await this.send('script.evaluate', {expression: `document.querySelector(${JSON.stringify(selector)})`,
                                                  target: {context: this.context}, awaitPromise: false, resultOwnership: 'root'});
    if (r.type === 'exception' || !r.result.sharedId) throw new Error('nothing on the page is ' + selector);
    await this.send('input.setFiles', {context: this.context, element: {sharedId: r.result.sharedId}, files});
  }

  // The pointer moved to `x`, `y` of the viewport.
  move(x, y) { return this.pointer([{type: 'pointerMove', x: Math.round(x), y: Math.round(y)}]); }

  pointer(actions) {
    return this.send('input.performActions', {context: this.context, actions: [
      {type: 'pointer', id: 'mouse', parameters: {pointerType: 'mouse'}, actions}]});
  }

  // A key pressed and held `hold` ms (KEYS names the special ones; others are characters).
  key(name, hold = 0) {
    const value = KEYS[name] || name;
    const actions = [{type: 'keyDown', value}];
    if (hold) actions.push({type: 'pause', duration: hold});
    actions.push({type: 'keyUp', value});
    return this.send('input.performActions', {context: this.context, actions: [{type: 'key', id: 'keyboard', actions}]});
  }

  // Keys pressed together and let go in the opposite order (['Alt', 'Enter']).
  chord(names) {
    const values = names.map((n) => KEYS[n] || n);
    const actions = [...values.map((value) => ({type: 'keyDown', value})), ...values.reverse().map((value) => ({type: 'keyUp', value}))];
    return this.send('input.performActions', {context: this.context, actions: [{type: 'key', id: 'keyboard', actions}]});
  }

  // Characters typed into whatever has the focus, then Enter when `enter`.
  type(text, {enter = false} = {}) {
    const actions = [];
    for (const c of text) actions.push({type: 'keyDown', value: c}, {type: 'keyUp', value: c});
    if (enter) actions.push({type: 'keyDown', value: KEYS.Enter}, {type: 'keyUp', value: KEYS.Enter});
    return this.send('input.performActions', {context: this.context, actions: [{type: 'key', id: 'keyboard', actions}]});
  }
}

// A picture the page sent as {width, height, base64} (of its RGBA bytes) back as
// {width, height, data}.
export function pictureFromPage(p) {
  return p && {width: p.width, height: p.height, data: new Uint8Array(Buffer.from(p.base64, 'base64'))};
}
