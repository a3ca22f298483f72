// The block editor with the keyboard only, in headless Chromium (Debian's), served from 127.0.0.1:
//  - F6 and Shift+F6 go round the panels in order;
//  - a small program is made without the mouse: a function from the toolbox, a statement into
//    it, a text into the statement, its words typed; a second statement moved above the first
//    with M and the arrows, then deleted; the source is what the keys made and builds natively;
//  - Ctrl+Enter builds (the build message comes in the live region of the messages; Blockly's
//    menu does not open), and the live region for the focus names the block;
//  - F1 lists the keys and Escape gives the focus back; the file pickers open with Enter;
//  - the accessibility tree names every button and the main panels; the focus shows.
// node keyboard_test.mjs REPO VELMO OUTDIR
import fs from 'node:fs';
import path from 'node:path';
import {execFileSync} from 'node:child_process';
import {createRequire} from 'node:module';
import {serve, launch, checks} from './serve.mjs';

const [repo, velmo, outDir] = process.argv.slice(2);
fs.rmSync(outDir, {recursive: true, force: true});
fs.mkdirSync(outDir, {recursive: true});
const {server, base} = await serve([['/', path.join(repo, 'web/editor')]]);

const {check, done} = checks();

const browser = await launch(repo, createRequire);
try {
  const context = await browser.newContext({viewport: {width: 1280, height: 800}});
  await context.route('**/*', route => new URL(route.request().url()).hostname === '127.0.0.1' ? route.continue() : route.abort());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(String(e)));
  // File pickers are caught from the start (catching them later races with the key).
  let choosers = 0;
  page.on('filechooser', () => { choosers++; });
  let mouse = 0;
  for (const f of ['click', 'move', 'down', 'up', 'wheel', 'dblclick']) {
    const own = page.mouse[f].bind(page.mouse);
    page.mouse[f] = (...a) => { mouse++; return own(...a); };
  }
  await page.goto(base + '/index.html');
  await page.evaluate(() => velmoEditor.ready);
  await page.evaluate(() => velmoEditor.open({}));   // an empty project to start from

  const key = k => page.keyboard.press(k);
  const focusedNode = () => page.evaluate(() => {
    const n = Blockly.getFocusManager().getFocusedNode();
    return n instanceof Blockly.BlockSvg ? {type: n.type, id: n.id, flyout: n.isInFlyout} : n?.getName ? {category: n.getName()} : null;
  });
  const source = () => page.evaluate(() => velmoEditor.writeOut().source);
  const panelOfFocus = () => page.evaluate(() => {
    const a = document.activeElement;
    return ['bar', 'blocks', 'game', 'messages', 'media', 'source-box'].find(id => document.getElementById(id)?.contains(a)) ?? a.tagName;
  });

  // F6 round the panels, Shift+F6 back.
  {
    const seen = [];
    for (let i = 0; i < 7; i++) { await key('F6'); seen.push(await panelOfFocus()); }
    check(seen.join() === 'bar,blocks,game,messages,media,source-box,bar', `F6 goes round the panels: ${seen.join()}`);
    await key('Shift+F6');
    const back = await panelOfFocus();
    check(back === 'source-box', `Shift+F6 goes back: ${back}`);
    await key('F6'); await key('F6');
    check(await panelOfFocus() === 'blocks', 'F6 reaches the blocks');
  }

  // The toolbox by keys: T, then the arrows to a category and into its blocks.
  async function category(name) {
    await key('t');
    for (let i = 0; i < 30; i++) {
      if ((await focusedNode())?.category === name) return true;
      await key('ArrowDown');
    }
    return false;
  }
  async function pick(type) {
    await key('ArrowRight');
    for (let i = 0; i < 80; i++) {
      const n = await focusedNode();
      if (n?.type === type && n.flyout) return true;
      await key('ArrowDown');
    }
    return false;
  }
  // Enter takes the block to the workspace at the first connection it fits; Enter puts it there.
  async function insert(cat, type) {
    const ok = await category(cat) && await pick(type);
    check(ok, `the toolbox reaches ${type} in ${cat} by keys`);
    await key('Enter');
    await key('Enter');
    // The focus settles on the placed block (the toolbox that had it closes) once it is drawn.
    await page.evaluate(() => Blockly.renderManagement.finishQueuedRenders().then(() => new Promise(r => setTimeout(r, 50))));
    await page.waitForFunction(t => {
      const n = Blockly.getFocusManager().getFocusedNode();
      return document.activeElement !== document.body && n instanceof Blockly.BlockSvg && n.type === t && !n.isInFlyout;
    }, type, {timeout: 5000}).catch(() => {});
    const n = await focusedNode();
    check(n?.type === type && !n.flyout, `${type} is placed and keeps the focus: ${JSON.stringify(n)} ` +
          await page.evaluate(() => document.activeElement.tagName + ' ' + (document.activeElement.getAttribute('aria-label') ?? '')));
    return n;
  }
  await insert('My functions', 'v_function');
  await insert('Screen', 'e_caption_text');
  await insert('Texts', 'v_text');
  // Into the text's field, Enter edits it, Enter ends.
  await key('ArrowRight');
  await page.waitForFunction(() => Blockly.getFocusManager().getFocusedNode() instanceof Blockly.Field, null, {timeout: 5000}).catch(() => {});
  await key('Enter');
  await page.waitForSelector('.blocklyHtmlInput', {timeout: 5000}).catch(() => {});
  await page.keyboard.type('Hi there');
  await key('Enter');
  const one = 'function my_function\n  do\n    caption_text "Hi there"\n';
  check(await source() === one, `made by keys:\n${await source()}`);

  // A second statement goes below the first; M, the arrows and Enter move it above; Delete removes it.
  const status = await insert('Screen', 'e_status_text');
  const order = () => page.evaluate(() => {
    const f = velmoEditor.ws.getBlocksByType('v_function', false)[0];
    const out = [];
    for (let b = f.getInputTargetBlock('BODY'); b; b = b.getNextBlock()) out.push(b.type);
    return out.join();
  });
  check(await order() === 'e_caption_text,e_status_text', `the second statement goes below the first: ${await order()}`);
  await key('m');
  // Up goes from connection to connection; Blockly says where the block would go.
  const where = async () => { await page.waitForTimeout(150); return page.evaluate(() => (document.getElementById('blocklyAriaAnnounce')?.textContent ?? '').trim().split('\n').pop()); };
  const trail = [await where()];
  for (let i = 0; i < 6 && !/inside function/.test(trail[trail.length - 1]); i++) { await key('ArrowUp'); trail.push(await where()); }
  await key('Enter');
  check(await order() === 'e_status_text,e_caption_text', `M and the arrows move it above: ${await order()} (${trail.join(' / ')})`);
  check((await focusedNode())?.id === status.id, 'the moved block keeps the focus');
  await key('Delete');
  check(await order() === 'e_caption_text' && await source() === one, `Delete removes it: ${await order()}`);

  // The program the keys made builds natively.
  fs.writeFileSync(path.join(outDir, 'keys.vsrc'), await source());
  let built = true;
  try { execFileSync(velmo, ['build', path.join(outDir, 'keys.vsrc'), '-o', path.join(outDir, 'keys.vel')], {stdio: 'pipe'}); }
  catch (e) { built = false; console.error(String(e.stderr)); }
  check(built, 'the program made by keys builds');

  // The live region names the block with the focus.
  await key('ArrowUp');
  await page.waitForTimeout(150);
  const said = await page.evaluate(() => {
    const n = Blockly.getFocusManager().getFocusedNode();
    const b = velmoEditor.ws.getNavigator().getSourceBlockFromNode(n);
    return {text: document.getElementById('announce').textContent, first: b?.toString().split(' ')[0]};
  });
  check(/^Block: /.test(said.text) && said.first && said.text.startsWith('Block: ' + said.first), `the focus is said: ${JSON.stringify(said)}`);

  // Ctrl+Enter builds: the message arrives in the messages' live region; no menu opens.
  await page.evaluate(() => { document.getElementById('messages').textContent = ''; });
  await key('Control+Enter');
  await page.waitForFunction(() => document.getElementById('messages').textContent.length > 0, null, {timeout: 10000}).catch(() => {});
  const messages = await page.evaluate(() => ({text: document.getElementById('messages').textContent,
    live: document.getElementById('messages').getAttribute('aria-live'), role: document.getElementById('messages').getAttribute('role'),
    menu: !!document.querySelector('.blocklyContextMenu, .blocklyWidgetDiv .blocklyMenu')}));
  check(messages.text.length > 0 && messages.role === 'status' && messages.live === 'polite' && !messages.menu,
        `Ctrl+Enter builds and says so: ${JSON.stringify(messages)}`);

  // F1: the list of keys, as a dialog; Escape closes it and the focus comes back.
  {
    await key('F6'); await key('F6');   // to the controls (the bar) and back to the blocks... round once more
    const before = await panelOfFocus();
    await key('F1');
    const dialog = page.getByRole('dialog', {name: 'Keys of the editor'});
    const open = await dialog.isVisible();
    const rows = await dialog.locator('tr').allTextContents();
    check(open && rows.some(r => r.startsWith('F6')) && rows.some(r => r.startsWith('Ctrl+Enter')) && rows.some(r => r.startsWith('M')),
          `F1 lists the keys: ${rows.length} rows`);
    await key('Escape');
    check(!(await dialog.isVisible()) && await panelOfFocus() === before, `Escape closes the list, the focus back in ${before}`);
  }

  // The file pickers take Enter.
  {
    // F6 to the controls, Tab to Open….
    while (await panelOfFocus() !== 'bar') await key('F6');
    for (let i = 0; i < 12 && !(await page.evaluate(() => document.activeElement.contains(document.getElementById('import')))); i++) await key('Tab');
    const before = choosers;
    await key('Enter');
    await page.waitForTimeout(300);
    check(choosers === before + 1, `Open… opens its file picker with Enter (${choosers - before})`);
  }

  // The accessibility tree: every button named, the main controls and panels found by name.
  {
    const tree = await page.locator('body').ariaSnapshot();
    fs.writeFileSync(path.join(outDir, 'aria.yaml'), tree);
    const unnamed = tree.split('\n').filter(l => /^\s*- (button|combobox|region|treeitem|tree|dialog|checkbox|textbox)\s*(\[[^\]]*\])?:?$/.test(l));
    check(unnamed.length === 0, `unnamed controls in the accessibility tree: ${unnamed.join(' | ')}`);
    const want = [['button', 'Play'], ['button', 'Stop'], ['button', 'Restart'], ['button', 'Save as .vsrc'], ['button', 'Save as .vel'],
      ['button', 'Open…'], ['button', 'Keys'], ['button', 'Add pictures, sounds, music…'], ['combobox', 'Language'],
      ['region', 'Blocks'], ['region', 'Game'], ['region', 'Pictures, sounds and music'], ['region', 'The program as text'],
      ['status', 'Build messages'], ['tree', 'Blocks to add'], ['banner', 'Editor controls'], ['complementary', 'Game and messages']];
    for (const [role, name] of want) {
      const n = await page.getByRole(role, {name, exact: true}).count();
      check(n === 1, `${role} "${name}" in the accessibility tree (${n})`);
    }
  }

  // The focus shows: a ring on the control the keyboard reached.
  {
    await page.evaluate(() => document.getElementById('restart').focus());
    await key('Shift+Tab');
    const ring = await page.evaluate(() => {
      const a = document.activeElement, s = getComputedStyle(a);
      return {id: a.id, outline: s.outlineStyle, width: parseFloat(s.outlineWidth)};
    });
    check(ring.id === 'stop' && ring.outline !== 'none' && ring.width >= 2, `the focus ring: ${JSON.stringify(ring)}`);
  }
  // The names follow the language.
  {
    await page.evaluate(() => velmoEditor.setLanguage('de'));
    const de = await page.getByRole('region', {name: 'Spiel', exact: true}).count() + await page.getByRole('button', {name: 'Tasten', exact: true}).count();
    await page.evaluate(() => velmoEditor.setLanguage('en'));
    check(de === 2, `the names in German: ${de}`);
  }

  check(mouse === 0, `the mouse was not used (${mouse})`);
  check(errors.length === 0, `page errors: ${errors.join('\n')}`);
} finally {
  await browser.close();
  server.close();
}
done();
