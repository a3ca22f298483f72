// The editor's own blocks (control flow, variables, functions with typed parameters, literals,
// drop-downs), the extendable operator blocks, and the writer: blocks -> source form, with the
// block each line came from. Needs Blockly and blocks.gen.js loaded first.
(function () {
  const G = globalThis.VELMO_BLOCKS;
  const TYPES = [['real', 'Number'], ['text', 'Text'], ['logic', 'Logic'], ['picture', 'Picture'],
    ['background', 'Background'], ['map', 'Map'], ['sprite', 'Sprite'], ['sound', 'Sound'], ['music', 'Music']];
  const kindOfType = Object.fromEntries(TYPES);
  const typeOfKind = Object.fromEntries(TYPES.map(([t, k]) => [k, t]));
  const svg = (d) => 'data:image/svg+xml;utf8,' + encodeURIComponent(
      `<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><circle cx="8" cy="8" r="7" fill="white" fill-opacity="0.85"/><path d="${d}" stroke="#333" stroke-width="2.2"/></svg>`);
  const PLUS = svg('M4 8h8M8 4v8'), MINUS = svg('M4 8h8');

  const own = [
    {type: 'v_function', message0: '%{BKY_VU_FUNCTION}', args0: [{type: 'field_input', name: 'NAME', text: 'main'}],
      message1: '%{BKY_VU_TAKES} %1', args1: [{type: 'input_statement', name: 'PARAMS', check: 'Decl'}],
      message2: '%{BKY_VU_GIVES} %1', args2: [{type: 'input_statement', name: 'RESULTS', check: 'Decl'}],
      message3: '%{BKY_VU_OWN} %1', args3: [{type: 'input_statement', name: 'LOCALS', check: 'Decl'}],
      message4: '%{BKY_VU_DO} %1', args4: [{type: 'input_statement', name: 'BODY', check: 'Statement'}],
      colour: 290, tooltip: 'function: %{BKY_VU_TIP_FUNCTION}'},
    {type: 'v_globals', message0: '%{BKY_VU_GAME_VARIABLES} %1', args0: [{type: 'input_statement', name: 'DECLS', check: 'Decl'}],
      colour: 345, tooltip: 'global: %{BKY_VU_TIP_GLOBALS}'},
    {type: 'v_list', message0: '%{BKY_VU_LIST}', args0: [{type: 'field_input', name: 'NAME', text: 'scores'},
      {type: 'field_input', name: 'SIZE', text: '5'}, {type: 'field_input', name: 'INDEX', text: '0'},
      {type: 'field_input', name: 'STEP', text: '1'}],
      message1: '%1', args1: [{type: 'input_statement', name: 'MEMBERS', check: 'Decl'}],
      previousStatement: 'Decl', nextStatement: 'Decl', colour: 345, tooltip: 'list: %{BKY_VU_TIP_LIST}'},
    {type: 'v_number', message0: '%1', args0: [{type: 'field_input', name: 'NUM', text: '0'}], output: 'Number',
      colour: 230, tooltip: 'num: %{BKY_VU_TIP_NUMBER}'},
    {type: 'v_text', message0: '“%1”', args0: [{type: 'field_input', name: 'TEXT', text: ''}], output: 'Text',
      colour: 100, tooltip: 'text_const: %{BKY_VU_TIP_TEXT}', mutator: 'velmo_text'},
    {type: 'v_if', message0: '%{BKY_VU_IF}', args0: [{type: 'input_value', name: 'COND', check: 'Logic'}],
      message1: '%{BKY_VU_THEN} %1', args1: [{type: 'input_statement', name: 'THEN', check: 'Statement'}],
      previousStatement: 'Statement', nextStatement: 'Statement', colour: 120, tooltip: 'if: %{BKY_VU_TIP_IF}'},
    {type: 'v_ifelse', message0: '%{BKY_VU_IF}', args0: [{type: 'input_value', name: 'COND', check: 'Logic'}],
      message1: '%{BKY_VU_THEN} %1', args1: [{type: 'input_statement', name: 'THEN', check: 'Statement'}],
      message2: '%{BKY_VU_ELSE} %1', args2: [{type: 'input_statement', name: 'ELSE', check: 'Statement'}],
      previousStatement: 'Statement', nextStatement: 'Statement', colour: 120, tooltip: 'if: %{BKY_VU_TIP_IFELSE}'},
    {type: 'v_while', message0: '%{BKY_VU_WHILE}', args0: [{type: 'input_value', name: 'COND', check: 'Logic'}],
      message1: '%{BKY_VU_DO} %1', args1: [{type: 'input_statement', name: 'BODY', check: 'Statement'}],
      previousStatement: 'Statement', nextStatement: 'Statement', colour: 120, tooltip: 'while: %{BKY_VU_TIP_WHILE}'},
    {type: 'v_forever', message0: '%{BKY_VU_FOREVER}', message1: '%{BKY_VU_DO} %1', args1: [{type: 'input_statement', name: 'BODY', check: 'Statement'}],
      previousStatement: 'Statement', nextStatement: 'Statement', colour: 120, tooltip: 'while true: %{BKY_VU_TIP_FOREVER}'},
    {type: 'v_repeat', message0: '%{BKY_VU_REPEAT}', args0: [{type: 'input_value', name: 'COUNT', check: 'Number'}],
      message1: '%{BKY_VU_DO} %1', args1: [{type: 'input_statement', name: 'BODY', check: 'Statement'}],
      previousStatement: 'Statement', nextStatement: 'Statement', colour: 120, tooltip: 'repeat: %{BKY_VU_TIP_REPEAT}'},
    {type: 'v_break', message0: '%{BKY_VU_BREAK}', previousStatement: 'Statement', nextStatement: 'Statement',
      colour: 120, tooltip: 'break: %{BKY_VU_TIP_BREAK}'},
    {type: 'v_case', message0: '%{BKY_VU_CASE}', args0: [{type: 'input_value', name: 'EXPR'}], mutator: 'velmo_case',
      previousStatement: 'Statement', nextStatement: 'Statement', colour: 120, tooltip: 'case: %{BKY_VU_TIP_CASE}'},
    {type: 'c_key', message0: '%{BKY_VU_KEY} %1', args0: [{type: 'field_dropdown', name: 'KEY', options: G.keyOptions}],
      output: 'Number', colour: 180, tooltip: 'vk_...: %{BKY_VU_TIP_KEY}'},
    {type: 'c_angle', message0: '%{BKY_VU_ANGLE} %1', args0: [{type: 'field_dropdown', name: 'ANGLE', options: G.angleOptions}],
      output: 'Number', colour: 230, tooltip: 'angle_...: %{BKY_VU_TIP_ANGLE}'},
    {type: 'v_group', message0: '%{BKY_VU_GROUP}', output: 'Group', mutator: 'velmo_group', inputsInline: true, colour: 120,
      tooltip: 'group: %{BKY_VU_TIP_GROUP}'},
    {type: 'v_decl_function', message0: '%{BKY_VU_DECL_FUNCTION}', args0: [{type: 'field_input', name: 'NAME', text: 'main'}],
      previousStatement: 'Decl', nextStatement: 'Decl', colour: 290, tooltip: 'function: %{BKY_VU_TIP_DECL_FUNCTION}'},
    {type: 'v_call', message0: '%{BKY_VU_CALL}', args0: [{type: 'field_label', name: 'NAME', text: 'f'}], mutator: 'velmo_call',
      previousStatement: 'Statement', nextStatement: 'Statement', colour: 290, tooltip: '%{BKY_VU_TIP_CALL}'},
  ];
  for (const [t, k] of TYPES) {
    own.push({type: 'v_decl_' + t, message0: `%{BKY_VU_${t.toUpperCase()}} %1 %{BKY_VU_STARTS_AT} %2`,
      args0: [{type: 'field_variable', name: 'VAR', variable: null, variableTypes: [k], defaultType: k},
        {type: 'field_input', name: 'VALUE', text: ''}],
      previousStatement: 'Decl', nextStatement: 'Decl', colour: 345, tooltip: `${t}: %{BKY_VU_TIP_DECL} (%{BKY_VU_${t.toUpperCase()}})`});
    own.push({type: 'v_get_' + t, message0: '%1', args0: [{type: 'field_variable', name: 'VAR', variable: null, variableTypes: [k], defaultType: k}],
      output: k, colour: 345, tooltip: `${t}: %{BKY_VU_TIP_GET} (%{BKY_VU_${t.toUpperCase()}})`});
    own.push({type: 'v_set_' + t, message0: '%{BKY_VU_SET}', args0: [{type: 'field_variable', name: 'VAR', variable: null, variableTypes: [k], defaultType: k},
      {type: 'input_value', name: 'VALUE', check: k}],
      previousStatement: 'Statement', nextStatement: 'Statement', colour: 345, tooltip: `${t} = ...: %{BKY_VU_TIP_SET} (%{BKY_VU_${t.toUpperCase()}})`});
    own.push({type: 'v_callv_' + t, message0: '%1', args0: [{type: 'field_label', name: 'NAME', text: 'f'}], mutator: 'velmo_call',
      output: k, colour: 290, tooltip: `%{BKY_VU_TIP_CALLV} (%{BKY_VU_${t.toUpperCase()}})`});
  }

  function plusMinus(block, input, more, less) {
    input.appendField(new Blockly.FieldImage(PLUS, 16, 16, '+', () => more()), 'PLUS');
    input.appendField(new Blockly.FieldImage(MINUS, 16, 16, '-', () => less()), 'MINUS');
  }
  // Operators with any number of operands: ITEM0, ITEM1, ... and + / - to add and remove one.
  const listMixin = {
    items: 2,
    saveExtraState() { return {items: this.items}; },
    loadExtraState(s) { this.items = s.items; this.updateShape_(); },
    updateShape_() {
      const shape = G.info[this.type].list;
      this.items = Math.max(this.items, shape.min);
      let i = 0;
      // A group fits among the operands too: its values stand in its place.
      for (; i < this.items; i++) {
        if (!this.getInput('ITEM' + i)) this.appendValueInput('ITEM' + i).setCheck(shape.check ? [shape.check, 'Group'] : null);
      }
      while (this.getInput('ITEM' + i)) this.removeInput('ITEM' + i++);
      if (this.getInput('PM')) this.removeInput('PM');
      const pm = this.appendDummyInput('PM');
      plusMinus(this, pm, () => { this.items++; this.updateShape_(); },
                () => { if (this.items > shape.min) { this.items--; this.updateShape_(); } });
    },
  };
  Blockly.Extensions.registerMutator('velmo_list', listMixin, function () { this.updateShape_(); });
  // A group: any number of values of any kind (they take the kind of the slot around it).
  const groupMixin = {
    ...listMixin,
    updateShape_() {
      this.items = Math.max(this.items, 1);
      let i = 0;
      for (; i < this.items; i++) if (!this.getInput('ITEM' + i)) this.appendValueInput('ITEM' + i);
      while (this.getInput('ITEM' + i)) this.removeInput('ITEM' + i++);
      if (this.getInput('PM')) this.removeInput('PM');
      plusMinus(this, this.appendDummyInput('PM'), () => { this.items++; this.updateShape_(); },
                () => { if (this.items > 1) { this.items--; this.updateShape_(); } });
    },
  };
  Blockly.Extensions.registerMutator('velmo_group', groupMixin, function () { this.updateShape_(); });

  // The order of a block's parts when a program gave them in another order than the table's.
  const partsMixin = {
    saveExtraState() { return this.partOrder ? {order: this.partOrder} : null; },
    loadExtraState(s) { this.partOrder = s && s.order; },
  };
  Blockly.Extensions.registerMutator('velmo_parts', partsMixin);

  // A text in other languages too: [language id, text] pairs after the default one, shown
  // below it and kept as the program had them.
  const textMixin = {
    saveExtraState() { return this.translations?.length ? {translations: this.translations} : null; },
    loadExtraState(s) { this.translations = (s && s.translations) || []; this.updateShape_(); },
    updateShape_() {
      if (this.getInput('LANGUAGES')) this.removeInput('LANGUAGES');
      if (!this.translations?.length) return;
      const input = this.appendDummyInput('LANGUAGES');
      for (const [id, text] of this.translations) input.appendField(`${id}: “${text}”`);
      this.setTooltip('text_const: ' + Blockly.Msg.VU_TIP_TEXT_LANGUAGES);
    },
  };
  Blockly.Extensions.registerMutator('velmo_text', textMixin);

  // `equs`: how many values each case_on matches (ON0, then ON0_1, ON0_2, ... "or" ...), 1 unless
  // a program had more or none.
  const caseMixin = {
    ons: 1,
    saveExtraState() { return this.equs ? {ons: this.ons, equs: this.equs} : {ons: this.ons}; },
    loadExtraState(s) { this.ons = s.ons; this.equs = s.equs ?? null; this.updateShape_(); },
    equsOf(i) { return Math.max(1, this.equs?.[i] ?? 1); },
    updateShape_() {
      let i = 0;
      for (; i < this.ons; i++) {
        if (!this.getInput('ON' + i)) {
          this.appendValueInput('ON' + i).appendField(Blockly.Msg.VU_CASE_ON);
          this.appendStatementInput('DO' + i).setCheck('Statement');
        }
        for (let k = 1; k < this.equsOf(i); k++) {
          if (this.getInput(`ON${i}_${k}`)) continue;
          this.appendValueInput(`ON${i}_${k}`).appendField(Blockly.Msg.VU_CASE_OR).setAlign(Blockly.inputs.Align.RIGHT);
          this.moveInputBefore(`ON${i}_${k}`, 'DO' + i);
        }
      }
      for (; this.getInput('ON' + i); i++) {
        for (let k = 1; this.getInput(`ON${i}_${k}`); k++) this.removeInput(`ON${i}_${k}`);
        this.removeInput('ON' + i); this.removeInput('DO' + i);
      }
      for (const name of ['DEFAULT', 'PM']) if (this.getInput(name)) this.removeInput(name);
      this.appendStatementInput('DEFAULT').setCheck('Statement').appendField(Blockly.Msg.VU_CASE_DEFAULT);
      plusMinus(this, this.appendDummyInput('PM'), () => { this.ons++; this.updateShape_(); },
                () => { if (this.ons > 1) { this.ons--; this.updateShape_(); } });
    },
  };
  Blockly.Extensions.registerMutator('velmo_case', caseMixin, function () { this.updateShape_(); });

  // A call names its function and its typed parameters: ARG_name inputs checked by kind.
  const callMixin = {
    saveExtraState() { return {name: this.func, params: this.params}; },
    loadExtraState(s) { this.func = s.name; this.params = s.params; this.updateShape_(); },
    updateShape_() {
      this.setFieldValue(this.func ?? 'f', 'NAME');
      for (const input of [...this.inputList]) if (input.name.startsWith('ARG_')) this.removeInput(input.name);
      for (const [name, kind] of this.params ?? []) {
        this.appendValueInput('ARG_' + name).setCheck(kind).appendField(name).setAlign(Blockly.inputs.Align.RIGHT);
      }
      this.setInputsInline((this.params ?? []).length < 2);
    },
  };
  Blockly.Extensions.registerMutator('velmo_call', callMixin, function () { this.params ??= []; });

  // Labels of the editor's own that the generated tables do not hold yet.
  const ownMessages = {
    en: {VU_GROUP: 'together', VU_TIP_GROUP: 'its values stand in its place among the operands around it (add (group 1 2) 3 is add 1 2 3)',
      VU_TIP_DECL_FUNCTION: 'where the function\'s declaration stands among the variables, as the program had it', VU_CASE_OR: 'or', VU_DECL_FUNCTION: 'function %1 declared here', VU_MORE_CAPTION: 'caption', VU_MORE_ICON: 'icon',
      VU_MORE_HIDDEN: 'kept for the program file', VU_MORE_OFF: 'switched off'},
    de: {VU_GROUP: 'zusammen', VU_TIP_GROUP: 'seine Werte stehen an seiner Stelle zwischen den Werten ringsum (add (group 1 2) 3 ist add 1 2 3)',
      VU_TIP_DECL_FUNCTION: 'wo die Vereinbarung der Funktion zwischen den Variablen steht, wie im Programm', VU_CASE_OR: 'oder', VU_DECL_FUNCTION: 'Funktion %1 hier vereinbart', VU_MORE_CAPTION: 'Beschriftung', VU_MORE_ICON: 'Bild',
      VU_MORE_HIDDEN: 'für die Programmdatei aufbewahrt', VU_MORE_OFF: 'ausgeschaltet'},
  };

  // Every block may carry `more`: attributes of its element as the program had them (caption,
  // icon, ids, references, data, flags), attributes of its parts' lines, and which parts stood
  // there empty or were missing. Kept in the block's extra state beside what its own mutator
  // keeps; a caption, an icon or other languages show on the block, the rest only in its hover.
  function withMore(type) {
    const def = Blockly.Blocks[type];
    const init = def.init;
    def.init = function () {
      init.call(this);
      const save = this.saveExtraState, load = this.loadExtraState;
      this.saveExtraState = function (full) {
        const s = save ? save.call(this, full) : null;
        return this.more ? {...(s ?? {}), more: this.more} : s;
      };
      this.loadExtraState = function (state) {
        const {more, ...rest} = state ?? {};
        if (load && Object.keys(rest).length) load.call(this, rest);
        this.more = more ?? null;
        showMore(this);
      };
    };
  }
  function attributeText(item) {
    const m = item.match(/^([A-Za-z_]\w*)=(.*)$/);
    if (!m) return null;
    if (m[1] === 'caption' && m[2].startsWith('"')) { try { return `${Blockly.Msg.VU_MORE_CAPTION} “${JSON.parse(m[2].replace(/\s*\|.*$/, ''))}”`; } catch (e) { return null; } }
    if (m[1] === 'icon') return `${Blockly.Msg.VU_MORE_ICON} ${m[2]}`;
    return null;
  }
  function showMore(b) {
    if (b.getField('MORE')) b.getField('MORE').getParentInput().removeField('MORE', true);
    const m = b.more;
    if (!m || !b.inputList.length) return;
    const shown = [], hidden = [];
    for (const a of m.attrs ?? []) (attributeText(a) ? shown : hidden).push(a);
    for (const [id, text] of m.translations ?? []) shown.push(`${id}: “${text}”`);
    const unseen = hidden.length || Object.keys(m.parts ?? {}).length;
    if (!shown.length && !unseen) return;
    const label = shown.map(attributeText).map((t, i) => t ?? shown[i]).join(', ') + (unseen ? (shown.length ? ' ' : '') + '⋯' : '');
    const field = new Blockly.FieldLabel(label, 'velmo-more');
    const all = [...(m.attrs ?? []), ...Object.entries(m.parts ?? {}).map(([p, a]) => `${p}: ${a.join(' ')}`)];
    field.setTooltip(`${unseen ? Blockly.Msg.VU_MORE_HIDDEN + ': ' : ''}{${all.join(' ')}}`);
    b.inputList[0].appendField(field, 'MORE');
  }

  function define() {
    Blockly.defineBlocksWithJsonArray(G.blocks);
    Blockly.defineBlocksWithJsonArray(own);
    for (const d of [...G.blocks, ...own]) withMore(d.type);
  }
  function setLanguage(language) {
    Object.assign(Blockly.Msg, G.messages.en, G.messages[language] ?? {}, ownMessages.en, ownMessages[language] ?? {});
  }

  // ---- the writer: blocks -> source form ----
  const escape = s => '"' + s.replace(/[\\"\n\r\t\0]/g, c => ({'\\': '\\\\', '"': '\\"', '\n': '\\n', '\r': '\\r', '\t': '\\t', '\0': '\\0'})[c]) + '"';

  class Writer {
    constructor(ws) {
      this.ws = ws; this.lines = []; this.blockOfLine = []; this.problems = [];
      this.userNames = new Set(ws.getVariableMap().getAllVariables().map(v => v.getName()));
      for (const b of ws.getBlocksByType('v_function', false)) this.userNames.add(b.getFieldValue('NAME'));
    }
    line(indent, text, block) { this.lines.push(' '.repeat(indent * 2) + text); this.blockOfLine.push(block ? block.id : null); }
    varName(block) { return block.getField('VAR').getText(); }
    element(info) { return this.userNames.has(info.name) ? '@' + info.id : info.name; }
    // ` {...}`: a switched-off block and the attributes its element came with.
    attrs(b) {
      const items = [...(b.isEnabled() ? [] : ['off']), ...(b.more?.attrs ?? [])];
      return items.length ? ' {' + items.join(' ') + '}' : '';
    }
    partAttrs(b, name) {
      const items = b.more?.parts?.[name];
      return items?.length ? ' {' + items.join(' ') + '}' : '';
    }
    // Whether a part's line is written: when it holds something, else as the program had it.
    wrote(b, name, filled, byDefault) { return filled || (b.more?.written?.[name] ?? byDefault); }
    // Writes what `write` puts out, then the block's attributes on its first line.
    withAttrs(b, write) {
      const at = this.lines.length;
      write();
      if (this.lines.length > at) this.lines[at] += this.attrs(b);
    }
    decl(block, indent) {
      for (let b = block; b; b = b.getNextBlock()) this.withAttrs(b, () => this.oneDecl(b, indent));
    }
    oneDecl(b, indent) {
      if (b.type === 'v_list') {
        this.line(indent, 'list ' + b.getFieldValue('NAME'), b);
        for (const f of ['SIZE', 'INDEX', 'STEP']) {
          const v = b.getFieldValue(f).trim();
          if (v !== '') this.line(indent + 1, f.toLowerCase() + ' ' + v + this.partAttrs(b, f.toLowerCase()), b);
        }
        this.decl(b.getInputTargetBlock('MEMBERS'), indent + 1);
        return;
      }
      if (b.type === 'v_decl_function') { this.line(indent, 'function ' + b.getFieldValue('NAME'), b); return; }
      const t = b.type.slice('v_decl_'.length);
      let v = b.getFieldValue('VALUE');
      let text = `${t} ${this.varName(b)}`;
      const translations = t === 'text' ? (b.more?.translations ?? []).map(([id, x]) => ` | ${id}:${escape(x)}`).join('') : '';
      if (v !== '' || translations) text += ' = ' + (t === 'text' ? escape(v) + translations : v.trim());
      this.line(indent, text, b);
    }
    statements(block, indent) {
      for (let b = block; b; b = b.getNextBlock()) this.withAttrs(b, () => this.statement(b, indent));
    }
    part(b, input, head, indent, byDefault = true) {
      const inner = b.getInputTargetBlock(input);
      if (!this.wrote(b, head, !!inner, byDefault)) return;
      this.line(indent, head + this.partAttrs(b, head), b);
      this.statements(inner, indent + 1);
    }
    valuePart(b, input, head, indent, byDefault = false) {
      const v = b.getInputTargetBlock(input);
      if (v) this.line(indent, head + ' ' + this.value(v) + this.partAttrs(b, head), b);
      else if (this.wrote(b, head, false, byDefault)) this.line(indent, head + this.partAttrs(b, head), b);
    }
    statement(b, indent) {
      const t = b.type;
      if (t === 'v_if' || t === 'v_ifelse') {
        this.line(indent, 'if', b);
        this.valuePart(b, 'COND', 'if_cond', indent + 1);
        this.part(b, 'THEN', 'then', indent + 1);
        if (t === 'v_ifelse') this.part(b, 'ELSE', 'else', indent + 1);
      } else if (t === 'v_while' || t === 'v_forever') {
        this.line(indent, 'while', b);
        if (t === 'v_forever') this.line(indent + 1, 'while_cond true' + this.partAttrs(b, 'while_cond'), b);
        else this.valuePart(b, 'COND', 'while_cond', indent + 1);
        this.part(b, 'BODY', 'while_body', indent + 1);
      } else if (t === 'v_repeat') {
        this.line(indent, 'repeat', b);
        this.valuePart(b, 'COUNT', 'repeat_count', indent + 1);
        this.part(b, 'BODY', 'while_body', indent + 1);
      } else if (t === 'v_break') {
        this.line(indent, 'break', b);
      } else if (t === 'v_case') {
        this.line(indent, 'case', b);
        this.valuePart(b, 'EXPR', 'case_expr', indent + 1, true);
        for (let i = 0; i < b.ons; i++) {
          const equs = [];
          for (let k = 0; k < b.equsOf(i); k++) equs.push(k ? `ON${i}_${k}` : 'ON' + i);
          const filled = equs.some(n => b.getInputTargetBlock(n)) || b.getInputTargetBlock('DO' + i);
          if (i === 0 && b.ons === 1 && !this.wrote(b, 'case_on', filled, true)) continue;
          this.line(indent + 1, 'case_on' + this.partAttrs(b, 'case_on' + i), b);
          for (const n of equs) {
            const v = b.getInputTargetBlock(n);
            if (v) this.line(indent + 2, 'case_equ ' + this.value(v) + this.partAttrs(b, n), b);
          }
          this.statements(b.getInputTargetBlock('DO' + i), indent + 2);
        }
        this.part(b, 'DEFAULT', 'default', indent + 1, false);
      } else if (t.startsWith('v_set_')) {
        const v = b.getInputTargetBlock('VALUE');
        this.line(indent, `${this.varName(b)} =` + (v ? ' ' + this.value(v) : ''), b);
      } else if (t === 'v_call') {
        this.line(indent, this.call(b, false), b);
      } else if (G.info[t]) {
        const info = G.info[t];
        if (info.property) {
          const owner = b.getField('OWNER').getText();
          const v = b.getInputTargetBlock('OP0');
          this.line(indent, `${owner}.${info.property} =` + (v ? ' ' + this.value(v) : ''), b);
          return;
        }
        // Parts whose lines had attributes are written below the element, all value parts then.
        const below = info.parts.some(p => p.kind !== 'block' && b.more?.parts?.[p.name]);
        const [head, blockParts, valueParts] = this.elementLine(b, info, below);
        this.line(indent, head, b);
        for (const p of valueParts) this.valuePart(b, 'P_' + p, p, indent + 1);
        for (const p of blockParts) this.part(b, 'P_' + p, p, indent + 1, false);
      } else {
        this.problems.push({block: b.id, message: `a ${t} block cannot stand here`});
      }
    }
    // NAME operands part=value...; block parts (and, `below`, value parts) come back to be written below.
    elementLine(b, info, below) {
      const words = [this.element(info)];
      for (let i = 0; i < info.operands; i++) {
        const v = b.getInputTargetBlock('OP' + i);
        if (v) words.push(this.value(v));
      }
      if (info.list) for (let i = 0; i < b.items; i++) {
        const v = b.getInputTargetBlock('ITEM' + i);
        if (v) words.push(this.value(v));
      }
      const blockParts = [], valueParts = [];
      const order = b.partOrder ?? [];
      const parts = [...order.map(n => info.parts.find(p => p.name === n)).filter(Boolean),
        ...info.parts.filter(p => !order.includes(p.name))];
      for (const p of parts) {
        if (p.kind === 'block') { if (this.wrote(b, p.name, !!b.getInputTargetBlock('P_' + p.name), false)) blockParts.push(p.name); continue; }
        const v = b.getInputTargetBlock('P_' + p.name);
        if (below) valueParts.push(p.name);
        else if (v) words.push(`${p.name}=${this.value(v)}`);
      }
      return [words.join(' '), blockParts, valueParts];
    }
    call(b, asValue) {
      const words = [b.func];
      for (const [name] of b.params) {
        const v = b.getInputTargetBlock('ARG_' + name);
        if (v) words.push(`${name}=${this.value(v)}`);
      }
      return words.length > 1 && asValue ? '(' + words.join(' ') + ')' : words.join(' ');
    }
    // A value with attributes stands in parentheses with them: (2 {off}), (add 1 2 {caption="sum"}).
    value(b) {
      const s = this.plainValue(b), a = this.attrs(b);
      if (!a) return s;
      return /^\(.*\)$/.test(s) && !b.type.startsWith('v_text') ? s.slice(0, -1) + a + ')' : `(${s}${a})`;
    }
    plainValue(b) {
      const t = b.type;
      if (t === 'v_number') return b.getFieldValue('NUM').trim() || '0';
      if (t === 'v_text') return [escape(b.getFieldValue('TEXT')), ...(b.translations ?? []).map(([id, x]) => `${id}:${escape(x)}`)].join(' | ');
      if (t === 'c_key') return b.getFieldValue('KEY');
      if (t === 'c_angle') return b.getFieldValue('ANGLE');
      if (t.startsWith('v_get_')) return this.varName(b);
      if (t.startsWith('v_callv_')) return this.call(b, true).replace(/^([^(].*)$/, '($1)');
      if (t === 'v_group') {
        const items = [];
        for (let i = 0; i < b.items; i++) { const v = b.getInputTargetBlock('ITEM' + i); if (v) items.push(this.value(v)); }
        return '(' + ['group', ...items].join(' ') + ')';
      }
      const info = G.info[t];
      if (!info) { this.problems.push({block: b.id, message: `a ${t} block cannot stand here`}); return '0'; }
      if (info.property) return `${b.getField('OWNER').getText()}.${info.property}`;
      const [head] = this.elementLine(b, info);
      return head.includes(' ') || info.list ? '(' + head + ')' : (info.operands || info.parts.length ? '(' + head + ')' : head);
    }
    media(media) {
      for (const section of media ?? []) {
        if (!section.entries.length) continue;
        this.line(0, section.section);
        for (const entry of section.entries) {
          this.line(1, entry.name + (entry.source ? ' ' + entry.source : ''));
          for (const l of entry.lines ?? []) this.line(2, l);
        }
      }
    }
    program(media, program) {
      if (program?.length) { this.line(0, 'program'); for (const l of program) this.line(1, l); }
      this.media(media);
      const all = this.ws.getTopBlocks(true);
      const top = all.filter(b => b.isEnabled());
      const globals = top.filter(b => b.type === 'v_globals');
      if (globals.some(g => g.getInputTargetBlock('DECLS'))) {
        this.line(0, 'global', globals[0]);
        for (const g of globals) this.decl(g.getInputTargetBlock('DECLS'), 1);
      }
      // A switched-off function stays in the program, switched off (as its element was).
      const functions = all.filter(b => b.type === 'v_function');
      for (const f of functions) {
        this.line(0, 'function ' + f.getFieldValue('NAME') + this.attrs(f), f);
        for (const [input, head] of [['PARAMS', 'iparam'], ['RESULTS', 'oparam']]) {
          const d = f.getInputTargetBlock(input);
          if (this.wrote(f, head, !!d, false)) { this.line(1, head + this.partAttrs(f, head), f); this.decl(d, 2); }
        }
        this.decl(f.getInputTargetBlock('LOCALS'), 1);
        const body = f.getInputTargetBlock('BODY');
        if (this.wrote(f, 'do', !!body, false)) { this.line(1, 'do' + this.partAttrs(f, 'do'), f); this.statements(body, 2); }
      }
      for (const b of top) {
        if (b.type !== 'v_globals' && b.type !== 'v_function') {
          this.problems.push({block: b.id, message: Blockly.Msg.VU_OUTSIDE_FUNCTION});
        }
      }
      return {source: this.lines.join('\n') + '\n', blockOfLine: this.blockOfLine, problems: this.problems};
    }
  }
  function write(ws, media, program) { return new Writer(ws).program(media, program); }

  // Loads a saved workspace; when Blockly refuses part of it (a block of a kind we do not
  // have, a value of the wrong kind in an input) the workspace is left empty, not half loaded.
  function load(ws, state) {
    Blockly.Events.disable();
    try {
      ws.clear();
      Blockly.serialization.workspaces.load(state, ws, {recordUndo: false});
      return null;
    } catch (e) {
      ws.clear();
      return Blockly.Msg.VU_NOT_OPENED + (e && e.message || e);
    } finally {
      Blockly.Events.enable();
    }
  }

  globalThis.VelmoBlocks = {define, setLanguage, write, load, TYPES, kindOfType, typeOfKind};
})();
