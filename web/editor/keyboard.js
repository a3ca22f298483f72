// Keyboard and screen-reader access to the editor page. Blockly's own keyboard navigation does
// the work inside the workspace (T opens the toolbox, the arrows pick a block, Enter takes it to
// the workspace, the arrows choose its connection, Enter puts it there; M moves a block, Delete
// removes it); this file adds what the page around it needs: Ctrl+Enter plays (Blockly's own
// Ctrl+Enter menu stays on Shift+F10 and the menu key), Ctrl+Shift+Enter stops, F6 and Shift+F6
// go from panel to panel, F1 lists the keys; every button and panel gets a name, the file
// pickers take Enter and Space, and a live region says which block has the focus. The build
// messages have their own live region (#messages).
(function () {
  const words = {
    en: {blocks: 'Blocks', bar: 'Editor controls', side: 'Game and messages', game: 'Game', messages: 'Build messages',
      media: 'Pictures, sounds and music', source: 'The program as text', keys: 'Keys', keys_title: 'Keys of the editor',
      close: 'Close', block: 'Block: ', panel: 'Panel: ', toolbox: 'Blocks to add'},
    de: {blocks: 'Blöcke', bar: 'Bedienleiste', side: 'Spiel und Meldungen', game: 'Spiel', messages: 'Meldungen beim Bauen',
      media: 'Bilder, Klänge und Musik', source: 'Das Programm als Text', keys: 'Tasten', keys_title: 'Tasten des Editors',
      close: 'Schließen', block: 'Block: ', panel: 'Bereich: ', toolbox: 'Blöcke zum Einfügen'},
  };
  // The documented keys (docs/blocks.md has the same table).
  const KEYS = {
    en: [
      ['F6 / Shift+F6', 'next / previous panel: controls, blocks, game, messages, media, program text'],
      ['Tab / Shift+Tab', 'next / previous button or control'],
      ['T', 'open the toolbox (in the blocks panel)'],
      ['↑ ↓', 'pick a category or a block; walk the blocks of the workspace'],
      ['→ / ←', 'open a category / go back; into and out of a block\'s slots'],
      ['Enter or Space', 'take the picked block to the workspace; edit a field; open a drop-down'],
      ['↑ ↓ ← → while moving', 'choose the connection the block goes to'],
      ['Enter / Escape while moving', 'put the block there / leave it where it was'],
      ['M', 'move the block that has the focus (Shift+M: with the blocks below it)'],
      ['Delete or Backspace', 'delete the block that has the focus'],
      ['X', 'take the block out of its place (Shift+X: with the blocks below it)'],
      ['W', 'go to the workspace'],
      ['N / B', 'next / previous stack of blocks'],
      ['I / Shift+I', 'say what the block is / where it stands'],
      ['Ctrl+C, Ctrl+X, Ctrl+V, D', 'copy, cut, paste, duplicate'],
      ['Ctrl+Z / Ctrl+Shift+Z', 'undo / redo'],
      ['Shift+F10 or the menu key', 'the block\'s menu'],
      ['Ctrl+Enter', 'play (builds the blocks and starts the game)'],
      ['Ctrl+Shift+Enter', 'stop the game'],
      ['F1', 'this list'],
    ],
    de: [
      ['F6 / Umschalt+F6', 'nächster / voriger Bereich: Leiste, Blöcke, Spiel, Meldungen, Medien, Programmtext'],
      ['Tab / Umschalt+Tab', 'nächster / voriger Knopf'],
      ['T', 'die Blockauswahl öffnen (im Bereich der Blöcke)'],
      ['↑ ↓', 'eine Gruppe oder einen Block wählen; durch die Blöcke gehen'],
      ['→ / ←', 'eine Gruppe öffnen / zurück; in die Felder eines Blocks und heraus'],
      ['Eingabe oder Leertaste', 'den gewählten Block holen; ein Feld bearbeiten; eine Auswahl öffnen'],
      ['↑ ↓ ← → beim Verschieben', 'die Stelle wählen, an die der Block kommt'],
      ['Eingabe / Esc beim Verschieben', 'den Block dort ablegen / wo er war lassen'],
      ['M', 'den Block verschieben (Umschalt+M: mit den Blöcken darunter)'],
      ['Entf oder Rücktaste', 'den Block löschen'],
      ['X', 'den Block herausnehmen (Umschalt+X: mit den Blöcken darunter)'],
      ['W', 'zur Arbeitsfläche'],
      ['N / B', 'nächster / voriger Blockstapel'],
      ['I / Umschalt+I', 'sagen, was der Block ist / wo er steht'],
      ['Strg+C, Strg+X, Strg+V, D', 'kopieren, ausschneiden, einfügen, verdoppeln'],
      ['Strg+Z / Strg+Umschalt+Z', 'rückgängig / wiederholen'],
      ['Umschalt+F10 oder Menütaste', 'das Menü des Blocks'],
      ['Strg+Eingabe', 'spielen (baut die Blöcke und startet das Spiel)'],
      ['Strg+Umschalt+Eingabe', 'das Spiel anhalten'],
      ['F1', 'diese Liste'],
    ],
  };
  const PANELS = ['bar', 'blocks', 'game', 'messages', 'media', 'source-box'];
  const $ = id => document.getElementById(id);
  let ws = null, actions = {}, announcer = null, dialog = null, lastBlock = null;
  const lang = () => (words[document.documentElement.lang] ? document.documentElement.lang : 'en');
  const say = key => words[lang()][key];

  function announce(text) {
    if (!announcer) return;
    // The same words again are said again: empty first.
    announcer.textContent = '';
    setTimeout(() => { announcer.textContent = text; }, 30);
  }
  const blockLabel = b => b.toString().replace(/\s*\?\s*/g, ' … ').replace(/\s+/g, ' ').trim();

  // ---- names ----
  function name() {
    const set = (el, key, role) => {
      if (!el) return;
      if (!el.dataset.uiLabel) el.setAttribute('aria-label', say(key));  // else editor.js names it
      if (role) el.setAttribute('role', role);
    };
    set($('bar'), 'bar');
    set($('blocks'), 'blocks');
    set($('side'), 'side');
    set($('game'), 'game', 'region');
    set($('messages'), 'messages');
    set($('media'), 'media', 'region');
    set($('source-box'), 'source', 'region');
    const keys = $('keys');
    if (keys) { keys.textContent = say('keys'); keys.title = 'F1'; }
    if (dialog) {
      dialog.querySelector('h2').textContent = say('keys_title');
      dialog.querySelector('button').textContent = say('close');
      fillKeys();
    }
    const toolbox = $('blocks')?.querySelector('[role=tree]');
    if (toolbox) toolbox.setAttribute('aria-label', say('toolbox'));
  }
  // Labels holding a hidden file picker act as buttons: focus, Enter and Space.
  function fileButtons() {
    for (const label of document.querySelectorAll('label.button')) {
      const input = label.querySelector('input[type=file]');
      if (!input || label.dataset.keys) continue;
      label.dataset.keys = '1';
      label.tabIndex = 0;
      label.setAttribute('role', 'button');
      label.addEventListener('keydown', e => {
        if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); input.click(); }
      });
    }
  }

  // ---- the list of keys ----
  function fillKeys() {
    const body = dialog.querySelector('tbody');
    body.replaceChildren(...KEYS[lang()].map(([k, what]) => {
      const tr = document.createElement('tr');
      const th = Object.assign(document.createElement('th'), {scope: 'row'});
      th.append(Object.assign(document.createElement('kbd'), {textContent: k}));
      tr.append(th, Object.assign(document.createElement('td'), {textContent: what}));
      return tr;
    }));
  }
  function keysDialog() {
    dialog = document.createElement('dialog');
    dialog.id = 'keys-help';
    dialog.setAttribute('aria-labelledby', 'keys-help-title');
    dialog.innerHTML = '<h2 id="keys-help-title"></h2><table><tbody></tbody></table><form method="dialog"><button></button></form>';
    document.body.append(dialog);
    let opener = null;
    dialog.addEventListener('close', () => opener?.focus?.());
    const button = document.createElement('button');
    button.id = 'keys';
    button.type = 'button';
    button.setAttribute('aria-haspopup', 'dialog');
    button.onclick = () => showKeys();
    $('bar')?.append(button);
    return function showKeys() {
      if (dialog.open) return;
      opener = document.activeElement;
      fillKeys();
      dialog.showModal();
      dialog.querySelector('button').focus();
    };
  }
  let showKeys = () => {};

  // ---- panels ----
  function panels() { return PANELS.map($).filter(p => p && p.offsetParent !== null); }
  function panelOf(el) {
    if (!el) return -1;
    if (ws && (ws.getParentSvg().contains(el) || document.querySelector('.blocklyWidgetDiv')?.contains(el) ||
               document.querySelector('.blocklyDropDownDiv')?.contains(el))) {
      return panels().indexOf($('blocks'));
    }
    return panels().findIndex(p => p.contains(el));
  }
  function focusPanel(p) {
    if (p.id === 'blocks') { Blockly.getFocusManager().focusTree(ws); return; }
    const first = p.id === 'bar' || p.id === 'media' || p.id === 'source-box'
      ? p.querySelector('button, [tabindex="0"], select, summary, iframe, a[href]') : p.querySelector('iframe');
    if (first) { first.focus(); return; }
    if (!p.hasAttribute('tabindex')) p.tabIndex = -1;
    p.focus();
  }
  function nextPanel(back) {
    const list = panels();
    if (!list.length) return;
    const at = panelOf(document.activeElement);
    const to = at < 0 ? (back ? list.length - 1 : 0) : (at + (back ? list.length - 1 : 1)) % list.length;
    focusPanel(list[to]);
    announce(say('panel') + (list[to].getAttribute('aria-label') ?? list[to].textContent.trim().slice(0, 40)));
  }

  function onKey(e) {
    const ctrl = e.ctrlKey || e.metaKey;
    let done = true;
    if (e.key === 'F6' && !ctrl && !e.altKey) nextPanel(e.shiftKey);
    else if (e.key === 'Enter' && ctrl && e.shiftKey) actions.stop?.();
    else if (e.key === 'Enter' && ctrl && !e.altKey) actions.play?.();
    else if (e.key === 'F1' && !ctrl) showKeys();
    else done = false;
    if (done) { e.preventDefault(); e.stopPropagation(); }
  }

  // ---- the block with the focus, said; focus kept after a keyboard move ----
  function watchFocus() {
    const fm = Blockly.getFocusManager();
    // The block of what has the focus (itself, a field or a slot of it), said when it changes.
    let said = null;
    document.addEventListener('focusin', () => setTimeout(() => {
      const node = fm.getFocusedNode(), tree = fm.getFocusedTree();
      const block = node && tree?.getNavigator ? tree.getNavigator().getSourceBlockFromNode(node) : null;
      if (!block) { said = null; return; }
      if (block.workspace === ws) lastBlock = block.id;
      const text = say('block') + blockLabel(block);
      if (text !== said) announce(said = text);
    }, 0));
    // A block put in place from the toolbox by the keyboard keeps the focus (the toolbox that
    // had it closes), so that the next key goes on from there.
    ws.addChangeListener(e => {
      if (e.type === Blockly.Events.BLOCK_DRAG && !e.isStart) {
        const id = lastBlock = e.blockId;
        // After Blockly has drawn the drop and moved its own focus.
        Blockly.renderManagement.finishQueuedRenders().then(() => setTimeout(() => {
          const b = ws.getBlockById(id);
          if (!b || b.isDeadOrDying?.() || !Blockly.keyboardNavigationController.getIsActive()) return;
          const node = fm.getFocusedNode();
          const at = node && fm.getFocusedTree() === ws ? ws.getNavigator().getSourceBlockFromNode(node) : null;
          if (at !== b && (!node || fm.getFocusedTree() === ws)) fm.focusNode(b);
        }, 0));
      }
    });
  }

  function install(options) {
    ws = options.ws;
    actions = options;
    // Ctrl+Enter plays; Blockly's menu keeps Shift+F10 and the menu key.
    const reg = Blockly.ShortcutRegistry.registry;
    const ctrlEnter = reg.createSerializedKey(Blockly.utils.KeyCodes.ENTER, [Blockly.utils.KeyCodes.CTRL_CMD]);
    if (reg.getShortcutNamesByKeyCode(ctrlEnter)?.includes('menu')) reg.removeKeyMapping(ctrlEnter, 'menu', true);
    announcer = $('announce') ?? Object.assign(document.createElement('div'), {id: 'announce', className: 'visually-hidden'});
    announcer.setAttribute('role', 'status');
    announcer.setAttribute('aria-live', 'polite');
    document.body.append(announcer);
    showKeys = keysDialog();
    fileButtons();
    name();
    // The names follow the page's language.
    new MutationObserver(name).observe(document.documentElement, {attributes: true, attributeFilter: ['lang']});
    document.addEventListener('keydown', onKey, true);
    watchFocus();
  }

  globalThis.VelmoKeys = {install, KEYS, nextPanel, announce};
})();
