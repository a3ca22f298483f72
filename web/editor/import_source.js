// Source form -> a block project ({media, workspace}): how a program written as text, or
// decompiled from a .vel, opens as blocks. What the blocks cannot show is an error naming the
// line, and the caller then shows the source read-only. Needs blocks.gen.js loaded first.
(function () {
  const G = globalThis.VELMO_BLOCKS;
  const MEDIA = ['pictures', 'backgrounds', 'maps', 'sprites', 'sounds', 'music'];
  const TYPES = {real: 'Number', text: 'Text', logic: 'Logic', picture: 'Picture', background: 'Background',
    map: 'Map', sprite: 'Sprite', sound: 'Sound', music: 'Music'};
  const byName = {};
  for (const [type, info] of Object.entries(G.info)) (byName[info.name] ??= []).push([type, info]);
  const keyNames = new Set(G.keyOptions.map(o => o[1])), angleNames = new Set(G.angleOptions.map(o => o[1]));

  class Unshown extends Error {}
  const fail = (line, what) => { throw new Unshown(`line ${line}: ${what}`); };

  function stripComment(text) {
    let inString = false, inBraces = false;
    for (let i = 0; i < text.length; i++) {
      const c = text[i];
      if (inString) { if (c === '\\') i++; else if (c === '"') inString = false; }
      else if (c === '"') inString = true;
      else if (c === '{') inBraces = true;
      else if (c === '}') inBraces = false;
      else if (c === '#' && !inBraces) return text.slice(0, i);
    }
    return text;
  }
  function tree(source) {
    const root = {children: [], indent: -1};
    const stack = [root];
    source.split('\n').forEach((raw, i) => {
      const text = stripComment(raw.replace(/\r$/, '')).trimEnd();
      if (!text.trim()) return;
      const indent = text.length - text.trimStart().length;
      const node = {text: text.trim(), indent, line: i + 1, children: []};
      while (stack[stack.length - 1].indent >= indent) stack.pop();
      stack[stack.length - 1].children.push(node);
      stack.push(node);
    });
    return root.children;
  }
  // `{...}` as it stands (the text between the braces), quotes inside respected.
  function braces(text, from, line) {
    let quoted = false, j = from + 1;
    for (; j < text.length && (quoted || text[j] !== '}'); j++) {
      if (quoted && text[j] === '\\') j++;
      else if (text[j] === '"') quoted = !quoted;
    }
    if (j >= text.length) fail(line, 'attributes without their }');
    return [text.slice(from + 1, j), j + 1];
  }
  // A line without its attributes, and the attributes (each `{...}` its text).
  function splitAttributes(text, line) {
    const attrs = [];
    let out = '', quoted = false;
    for (let i = 0; i < text.length; i++) {
      const c = text[i];
      if (quoted) { if (c === '\\') { out += c; i++; } else if (c === '"') quoted = false; out += text[i] ?? ''; continue; }
      if (c === '"') quoted = true;
      if (c === '{') { const [a, end] = braces(text, i, line); attrs.push(a); i = end - 1; continue; }
      out += c;
    }
    return [out.trim(), attrs];
  }
  function tokens(text, line) {
    const out = [];
    const re = /\s*(?:("(?:[^"\\]|\\.)*")|(\()|(\))|(\{)|([A-Za-z_@][A-Za-z0-9_.]*)=|(=)|([^\s()="{]+))/y;
    let m;
    while (re.lastIndex < text.length && (m = re.exec(text))) {
      if (m[1]) out.push({str: JSON.parse(m[1].replace(/\\x([0-9a-fA-F]{2})/g, '\\u00$1').replace(/\\0/g, '\\u0000'))});
      else if (m[2]) out.push('(');
      else if (m[3]) out.push(')');
      else if (m[4]) { const [a, end] = braces(text, re.lastIndex - 1, line); out.push({attrs: a}); re.lastIndex = end; }
      else if (m[5]) out.push({named: m[5]});
      else if (m[6]) continue;
      else out.push(m[7]);
      if (re.lastIndex >= text.length || !text.slice(re.lastIndex).trim()) break;
    }
    return out;
  }
  // Tokens -> expressions: a word, a text, a list (HEAD ARG...), or a named {name, value}.
  function expressions(toks, line) {
    let i = 0;
    function one() {
      const t = toks[i++];
      if (t === '(') {
        const items = [], attrs = [];
        while (toks[i] !== ')') {
          if (i >= toks.length) fail(line, 'a ( without its )');
          if (toks[i] && toks[i].attrs !== undefined) attrs.push(toks[i++].attrs); else items.push(one());
        }
        i++;
        return attrs.length ? {list: items, attrs} : {list: items};
      }
      if (t && t.attrs !== undefined) fail(line, 'attributes that follow no element');
      if (t === ')') fail(line, 'a ) too many');
      if (t && t.named) return {name: t.named, value: one()};
      // "default" | 7:"other language" | ...
      if (t && t.str !== undefined) {
        const translations = [];
        while (toks[i] === '|') {
          const id = toks[i + 1], text = toks[i + 2];
          if (typeof id !== 'string' || !/^\d+:$/.test(id) || !text || text.str === undefined) fail(line, 'a text in several languages the blocks cannot show');
          translations.push([Number(id.slice(0, -1)), text.str]);
          i += 3;
        }
        if (translations.length) return {str: t.str, translations};
      }
      return t;
    }
    // Attributes on the line belong to its first element: `ex.attrs`.
    const out = [];
    out.attrs = [];
    while (i < toks.length) {
      if (toks[i] && toks[i].attrs !== undefined && out.length) out.attrs.push(toks[i++].attrs);
      else out.push(one());
    }
    return out;
  }

  // A line with the lines below it as one expression: the lines below are further children,
  // as arguments on the line are.
  function nodeExpr(node) {
    const ex = expressions(tokens(node.text, node.line), node.line);
    if (ex.length === 1 && !node.children.length && !ex.attrs.length) return ex[0];
    const x = {list: [...ex, ...node.children.map(nodeExpr)]};
    if (ex.attrs.length) x.attrs = ex.attrs;
    return x;
  }

  // Attributes into block state (`more`): `off` is a switched-off block; a caption or icon
  // shows on the block; the rest (ids, references, data, flags) is kept unseen, for the
  // container. Each attribute is kept as written.
  const ATTR = /\s*,?\s*([A-Za-z_][A-Za-z0-9_]*)(?:=(#\d+|(?:\d+:)?"(?:[^"\\]|\\.)*"(?:\s*\|\s*\d+:"(?:[^"\\]|\\.)*")*|[^\s,]*))?/y;
  function parseAttributes(texts, line) {
    const items = [];
    let off = false;
    for (const text of texts) {
      ATTR.lastIndex = 0;
      let m;
      while (ATTR.lastIndex < text.length && text.slice(ATTR.lastIndex).trim() && (m = ATTR.exec(text))) {
        if (m[1] === 'off' && m[2] === undefined) off = true;
        else items.push(m[0].trim().replace(/^,\s*/, ''));
      }
      if (text.slice(ATTR.lastIndex).trim()) fail(line, `attributes {${text}} the blocks cannot read`);
    }
    return {items, off};
  }
  function applyAttributes(b, texts, line) {
    if (!texts || !texts.length) return b;
    const {items, off} = parseAttributes(texts, line);
    if (off) b.enabled = false;
    if (items.length) moreOf(b).attrs = items;
    return b;
  }
  // The block's own extra state, where attributes and the shape of its parts are kept.
  function moreOf(b) { b.extraState ??= {}; return (b.extraState.more ??= {}); }
  // Attributes of a part's line (then {off}, do {id=5}) and whether the part stood there at all.
  function partLine(b, attrs, name, line) {
    const {items, off} = parseAttributes(attrs, line);
    if (off) items.unshift('off');
    (moreOf(b).parts ??= {})[name] = items;
  }
  function written(b, name, was) { (moreOf(b).written ??= {})[name] = was; }

  function makeImporter() {
    let ids = 0;
    const variables = new Map();   // name -> {name, id, type}
    const scope = {global: new Map(), local: new Map(), functions: new Map(), lists: new Set()};
    const id = () => 'b' + (++ids);
    // One variable per name and kind: locals of two functions may share a name with other kinds.
    function variable(name, kind) {
      const key = name + ':' + kind;
      if (!variables.has(key)) {
        const taken = [...variables.values()].some(v => v.name === name);
        variables.set(key, {name, id: 'var_' + name + (taken ? '_' + kind : ''), type: kind});
      }
      return {id: variables.get(key).id};
    }
    function chain(blocks) {
      for (let i = blocks.length - 2; i >= 0; i--) blocks[i].next = {block: blocks[i + 1]};
      return blocks[0];
    }
    function lookup(name) { return scope.local.get(name) ?? scope.global.get(name); }

    function decl(node) {
      const [text, attrs] = splitAttributes(node.text, node.line);
      const r = declBlock({...node, text});
      applyAttributes(r[0], attrs, node.line);
      return r;
    }
    function declBlock(node) {
      const m = node.text.match(/^(real|text|logic|picture|background|map|sprite|sound|music)\s+([A-Za-z_][A-Za-z0-9_]*)\s*(?:=\s*(.*))?$/);
      if (m) {
        if (node.children.length) fail(node.line, 'sub-elements of a declaration have no block');
        let value = m[3] ?? '';
        if (m[1] === 'text' && value) {
          const t = expressions(tokens(value, node.line), node.line);
          if (t.length !== 1 || t[0].str === undefined) fail(node.line, 'a text value the blocks cannot show');
          value = t[0].str;
          if (t[0].translations) {
            const b = {type: 'v_decl_text', id: id(), fields: {VAR: variable(m[2], 'Text', node.line), VALUE: value}};
            moreOf(b).translations = t[0].translations;
            return [b, m[2], 'Text'];
          }
        }
        return [{type: 'v_decl_' + m[1], id: id(), fields: {VAR: variable(m[2], TYPES[m[1]], node.line), VALUE: value}}, m[2], TYPES[m[1]]];
      }
      // `function NAME {...}` in global: where the function's declaration stands, with its own attributes.
      const f = node.text.match(/^function\s+([A-Za-z_][A-Za-z0-9_]*|"(?:[^"\\]|\\.)*")$/);
      if (f && !node.children.length && scope.inGlobal) return [{type: 'v_decl_function', id: id(), fields: {NAME: f[1]}}, null, null];
      const l = node.text.match(/^list\s+([A-Za-z_][A-Za-z0-9_]*)$/);
      if (l) {
        const fields = {NAME: l[1], SIZE: '', INDEX: '', STEP: ''};
        const members = [];
        const b = {type: 'v_list', id: id(), fields, members};
        for (const c of node.children) {
          const [text, attrs] = splitAttributes(c.text, c.line);
          const p = text.match(/^(size|index|step)\s+(\S+)$/);
          if (p) {
            fields[p[1].toUpperCase()] = p[2];
            if (attrs.length) partLine(b, attrs, p[1], c.line);
          } else members.push(c);
        }
        return [b, null, null, l[1]];
      }
      fail(node.line, `"${node.text}" is no declaration the blocks know`);
    }
    function decls(nodes, into) {
      const blocks = [];
      for (const n of nodes) {
        const [b, name, kind, list] = decl(n);
        if (list) {
          scope.lists.add(list);
          const inner = decls(b.members, into);
          delete b.members;
          if (inner) b.inputs = {MEMBERS: {block: inner}};
        } else if (name) into.set(name, kind);
        blocks.push(b);
      }
      return blocks.length ? chain(blocks) : null;
    }

    // A number, or a NaN by its 64 bits as decompiled (nan:HHHHHHHHHHHHHHHH).
    function number(word) { return /^-?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i.test(word) || /^nan:[0-9a-f]{16}$/i.test(word); }
    // An expression as a block whose output fits `want` (a check name, or null for any).
    // `inList`: among the operands of an extendable block, where a group may stand.
    function value(x, want, line, inList) {
      if (x && x.list && x.attrs) return applyAttributes(value(x.list.length === 1 ? x.list[0] : {list: x.list}, want, line, inList), x.attrs, line);
      if (x && x.list && x.list.length === 1 && typeof x.list[0] === 'string' && (number(x.list[0]) || lookup(x.list[0]))) return value(x.list[0], want, line);
      if (x && x.str !== undefined) {
        return {type: 'v_text', id: id(), fields: {TEXT: x.str}, ...(x.translations ? {extraState: {translations: x.translations}} : {})};
      }
      if (typeof x === 'string') {
        if (number(x)) return {type: 'v_number', id: id(), fields: {NUM: x}};
        const dot = x.match(/^([A-Za-z_][A-Za-z0-9_]*)\.([a-z]+)$/);
        if (dot) return property(dot[1], dot[2], null, line, want);
        const v = lookup(x);
        if (v) return {type: 'v_get_' + typeName(v), id: id(), fields: {VAR: variable(x, v, line)}};
        if (scope.functions.has(x)) return callValue(x, [], want, line);
        return element(x, [], want, line);
      }
      if (x && x.list) {
        const [head, ...args] = x.list;
        if (x.list.length === 1 && head && head.str !== undefined) return value(head, want, line);  // ("text")
        if (typeof head !== 'string') fail(line, 'a list that does not start with a name');
        if (scope.functions.has(head)) return callValue(head, args, want, line);
        // (group A B ...): its values stand in its place among the operands around it.
        if (head === 'group' && !lookup('group')) {
          if (!inList) fail(line, 'a group outside the operands of an extendable block has no block');
          const items = args.map(a => {
            if (a && a.name !== undefined) fail(line, 'a named part in a group has no block');
            return {block: value(a, want, line)};
          });
          return {type: 'v_group', id: id(), extraState: {items: items.length},
            inputs: Object.fromEntries(items.map((b, i) => ['ITEM' + i, b]))};
        }
        return element(head, args, want, line);
      }
      fail(line, 'a value the blocks cannot show');
    }
    const typeName = kind => Object.keys(TYPES).find(t => TYPES[t] === kind);
    function property(owner, prop, set, line, want) {
      const family = scope.lists.has(owner) ? 'list' : 'sprite';
      const name = `${family}_${prop}`;
      const forms = byName[name] ?? fail(line, `${owner}.${prop} has no block`);
      const found = forms.find(([, info]) => set ? info.as === 'statement' : info.as !== 'statement');
      if (!found) fail(line, `${owner}.${prop} has no block`);
      const b = {type: found[0], id: id(), fields: {OWNER: family === 'sprite' ? variable(owner, 'Sprite', line) : owner}};
      if (set) b.inputs = {OP0: {block: value(set, null, line)}};
      return b;
    }
    function element(name, args, want, line, asStatement) {
      if (!asStatement && keyNames.has(name) && !args.length) return {type: 'c_key', id: id(), fields: {KEY: name}};
      if (!asStatement && angleNames.has(name) && !args.length) return {type: 'c_angle', id: id(), fields: {ANGLE: name}};
      const forms = (byName[name] ?? fail(line, /^@\d+$/.test(name) ? `${name}, an element known only by its number, has no block` : `${name} has no block`))
          .filter(([, info]) => asStatement ? info.as === 'statement' : info.as !== 'statement');
      if (!forms.length) fail(line, `${name} has no ${asStatement ? 'statement' : 'value'} block`);
      const check = k => ({number: 'Number', logic: 'Logic', text: 'Text', picture: 'Picture', background: 'Background',
        map: 'Map', sprite: 'Sprite', sound: 'Sound', music: 'Music'})[k];
      const [type, info] = forms.find(([, i]) => !want || check(i.as) === want) ?? forms[0];
      const b = {type, id: id(), inputs: {}};
      let op = 0;
      const inputCheck = i => G.blocks.find(d => d.type === type);
      for (let a of args) {
        // (PART VALUE) among the arguments is the part, as PART=VALUE is.
        if (a && a.list && a.list.length === 2 && typeof a.list[0] === 'string' && info.parts.some(p => p.name === a.list[0])) {
          if (a.attrs) fail(line, `attributes on the part ${a.list[0]} of a value have no block`);
          a = {name: a.list[0], value: a.list[1]};
        }
        if (a && a.name !== undefined) {
          const part = info.parts.find(p => p.name === a.name) ?? fail(line, `${name} has no part ${a.name}`);
          b.inputs['P_' + a.name] = {block: value(a.value, check(part.kind), line)};
        } else if (info.list) {
          b.inputs['ITEM' + op++] = {block: value(a, info.list.check, line, true)};
        } else {
          if (op >= info.operands) fail(line, `${name} takes ${info.operands} operands`);
          const def = G.blocks.find(d => d.type === type);
          b.inputs['OP' + op] = {block: value(a, def.args0.find(x => x.name === 'OP' + op).check, line)};
          op++;
        }
      }
      if (info.list) b.extraState = {items: Math.max(op, info.list.min)};
      else keepOrder(b, info, args.map(a => a && a.name !== undefined ? a.name : a && a.list && a.list[0]));
      return b;
    }
    // Parts given in another order than the table's keep it (block parts stand below all others).
    function keepOrder(b, info, names) {
      const values = info.parts.filter(p => p.kind !== 'block').map(p => p.name);
      const given = names.filter(n => values.includes(n));
      const table = values.filter(n => given.includes(n));
      if (given.join() !== table.join()) b.extraState = {...b.extraState, order: given};
    }
    function callArgs(name, args, line) {
      const f = scope.functions.get(name);
      const inputs = {};
      for (let a of args) {
        // (PARAMETER VALUE) is the argument PARAMETER=VALUE.
        if (a && a.list && a.list.length === 2 && f.params.some(([n]) => n === a.list[0])) {
          if (a.attrs) fail(line, 'attributes on an argument have no block');
          a = {name: a.list[0], value: a.list[1]};
        }
        if (!a || a.name === undefined) fail(line, `a call of ${name} with an argument not named`);
        const p = f.params.find(([n]) => n === a.name) ?? fail(line, `${name} has no parameter ${a.name}`);
        inputs['ARG_' + a.name] = {block: value(a.value, p[1], line)};
      }
      return [{name, params: f.params}, inputs];
    }
    function callValue(name, args, want, line) {
      const f = scope.functions.get(name);
      const kind = want && f.results.includes(want) ? want : f.results[0];
      if (!kind) fail(line, `${name} gives nothing back`);
      const [extraState, inputs] = callArgs(name, args, line);
      return {type: 'v_callv_' + typeName(kind), id: id(), extraState, inputs};
    }

    const wordOf = text => text.split(/[\s{]/)[0];
    function part(node, name) { return node.children.find(c => wordOf(c.text) === name); }
    // The one value of a part (on its line or below it); the part line's attributes go to `b`.
    function partValue(node, name, want, b) {
      const p = part(node, name);
      if (!p) return null;
      const own = expressions(tokens(p.text, p.line), p.line);
      if (own.attrs.length && b) partLine(b, own.attrs, name, p.line);
      const ex = [...own.slice(1), ...p.children.map(nodeExpr)];
      if (ex.length !== 1) fail(p.line, `${name} with other than one value`);
      return value(ex[0], want, p.line);
    }
    function onlyParts(node, names) {
      for (const c of node.children) {
        if (!names.includes(wordOf(c.text))) fail(c.line, `${c.text} below ${node.text} has no block`);
      }
    }
    function body(nodes) {
      const blocks = nodes.map(statement);
      return blocks.length ? chain(blocks) : null;
    }
    // The statements of a part: written on its line, `while_body (wait)`, and below it.
    function partBody(p, b, name) {
      const own = expressions(tokens(p.text, p.line), p.line);
      if (own.attrs.length && b) partLine(b, own.attrs, name, p.line);
      const inline = own.slice(1).map(x => {
        if (typeof x === 'string' && !number(x)) x = {list: [x]};
        if (!x || !x.list) fail(p.line, `${p.text} holds a value where statements belong`);
        return statement({line: p.line, children: [], ex: Object.assign([...x.list], {attrs: x.attrs ?? []})});
      });
      const blocks = [...inline, ...p.children.map(statement)];
      return blocks.length ? chain(blocks) : null;
    }
    function statement(node) {
      const ex = node.ex ?? expressions(tokens(node.text, node.line), node.line);
      return applyAttributes(statementBlock(node, ex), ex.attrs, node.line);
    }
    function statementBlock(node, ex) {
      const line = node.line;
      const head = ex[0];
      if (typeof head !== 'string') fail(line, 'a statement that does not start with a name');
      const inputs = {};
      const put = (name, block) => { if (block) inputs[name] = {block}; };
      // A part the block always writes, missing in the source; one written only when it
      // holds something, present but empty.
      const always = (b, name) => { if (!part(node, name)) written(b, name, false); };
      const whenFilled = (b, name, input) => { if (part(node, name) && !inputs[input]) written(b, name, true); };
      if (ex.length > 1 && ['if', 'while', 'repeat', 'case'].includes(head)) fail(line, `${head} with values on its line has no block`);
      if (head === 'if') {
        onlyParts(node, ['if_cond', 'then', 'else']);
        const b = {type: part(node, 'else') ? 'v_ifelse' : 'v_if', id: id(), inputs};
        put('COND', partValue(node, 'if_cond', 'Logic', b));
        if (part(node, 'then')) put('THEN', partBody(part(node, 'then'), b, 'then'));
        always(b, 'then');
        if (part(node, 'else')) put('ELSE', partBody(part(node, 'else'), b, 'else'));
        return b;
      }
      if (head === 'while') {
        onlyParts(node, ['while_cond', 'while_body']);
        const c = part(node, 'while_cond');
        const forever = c && c.text.trim() === 'while_cond true';
        const b = {type: forever ? 'v_forever' : 'v_while', id: id(), inputs};
        if (part(node, 'while_body')) put('BODY', partBody(part(node, 'while_body'), b, 'while_body'));
        always(b, 'while_body');
        if (!forever) put('COND', partValue(node, 'while_cond', 'Logic', b));
        return b;
      }
      if (head === 'repeat') {
        onlyParts(node, ['repeat_count', 'while_body']);
        const b = {type: 'v_repeat', id: id(), inputs};
        put('COUNT', partValue(node, 'repeat_count', 'Number', b));
        if (part(node, 'while_body')) put('BODY', partBody(part(node, 'while_body'), b, 'while_body'));
        always(b, 'while_body');
        return b;
      }
      if (head === 'break' && ex.length === 1 && !node.children.length) return {type: 'v_break', id: id()};
      if (head === 'case') {
        onlyParts(node, ['case_expr', 'case_on', 'default']);
        const b = {type: 'v_case', id: id(), inputs};
        put('EXPR', partValue(node, 'case_expr', null, b));
        always(b, 'case_expr');
        const ons = node.children.filter(c => wordOf(c.text) === 'case_on');
        const equs = [];
        ons.forEach((on, i) => {
          const own = expressions(tokens(on.text, on.line), on.line);
          if (own.length > 1) fail(on.line, 'a case_on with values on its line has no block');
          if (own.attrs.length) partLine(b, own.attrs, 'case_on' + i, on.line);
          const equ = on.children.filter(c => wordOf(c.text) === 'case_equ');
          // The values stand first, the statements after them.
          if (on.children.slice(0, equ.length).some(c => wordOf(c.text) !== 'case_equ')) fail(on.line, 'a case_on with its values among its statements has no block');
          equs.push(equ.length);
          equ.forEach((e, k) => {
            const name = k ? `ON${i}_${k}` : 'ON' + i;
            put(name, partValue({children: [e]}, 'case_equ', null, null));
            const attrs = expressions(tokens(e.text, e.line), e.line).attrs;
            if (attrs.length) partLine(b, attrs, name, e.line);
          });
          put('DO' + i, body(on.children.slice(equ.length)));
        });
        if (part(node, 'default')) put('DEFAULT', partBody(part(node, 'default'), b, 'default'));
        whenFilled(b, 'default', 'DEFAULT');
        b.extraState = {...b.extraState, ons: Math.max(1, ons.length)};
        if (equs.some(n => n !== 1)) b.extraState.equs = equs;
        if (!ons.length) written(b, 'case_on', false);
        return b;
      }
      const dot = head.match(/^([A-Za-z_][A-Za-z0-9_]*)\.([a-z]+)$/);
      if (dot) {
        if (ex.length !== 2 || node.children.length) fail(line, 'a property set with other than one value');
        return property(dot[1], dot[2], ex[1], line);
      }
      const v = lookup(head);
      if (v) {
        const values = [...ex.slice(1), ...node.children.map(nodeExpr)];
        if (values.length > 1) fail(line, 'an assignment with other than one value');
        const b = {type: 'v_set_' + typeName(v), id: id(), fields: {VAR: variable(head, v, line)}, inputs};
        if (values.length === 1) put('VALUE', value(values[0], v, line));
        return b;
      }
      if (scope.functions.has(head)) {
        // Arguments may stand below the call, one a line: `t = VALUE`, or `t` with its value below.
        const below = node.children.map(c => {
          const own = expressions(tokens(c.text, c.line), c.line);
          if (own.attrs.length) fail(c.line, 'attributes on an argument have no block');
          const [name, ...rest] = own;
          const values = [...rest, ...c.children.map(nodeExpr)];
          if (typeof name !== 'string' || values.length !== 1) fail(c.line, 'a line below a call that is no argument');
          return {name, value: values[0]};
        });
        const [extraState, args] = callArgs(head, [...ex.slice(1), ...below], line);
        return {type: 'v_call', id: id(), extraState, inputs: args};
      }
      const forms = (byName[head] ?? []).filter(([, i]) => i.as === 'statement');
      const partNames = new Set(forms.flatMap(([, i]) => i.parts.map(p => p.name)));
      // Lines below that are not parts are further operands.
      const operandLines = node.children.filter(c => !partNames.has(wordOf(c.text)));
      node = {...node, children: node.children.filter(c => partNames.has(wordOf(c.text)))};
      const b = element(head, [...ex.slice(1), ...operandLines.map(nodeExpr)], null, line, true);
      const info = G.info[b.type];
      const named = ex.slice(1).map(a => a && a.name !== undefined ? a.name : a && a.list && a.list[0]);
      const below = node.children.map(c => wordOf(c.text));
      const values = info.parts.filter(p => p.kind !== 'block').map(p => p.name);
      if (below.some(n => values.includes(n)) && named.some(n => values.includes(n))) {
        fail(line, `${head} with parts both on its line and below it has no block`);
      }
      if (!info.list) keepOrder(b, info, [...named, ...below]);
      for (const c of node.children) {
        const word = wordOf(c.text);
        const p = info.parts.find(x => x.name === word) ?? fail(c.line, `${word} below ${head} has no block`);
        if (p.kind === 'block') {
          const s = partBody(c, b, word);
          if (s) b.inputs['P_' + word] = {block: s}; else written(b, word, true);
        } else b.inputs['P_' + word] = {block: partValue(node, word, null, b)};
      }
      return b;
    }

    function program(source) {
      const top = tree(source);
      const media = [];
      const blocks = [];
      let y = 0;
      const place = b => { b.x = 20; b.y = y; y += 100; blocks.push(b); };
      // Functions first, so that calls know their parameters wherever they stand.
      const wordOf = text => text.split(/[\s{]/)[0];
      for (const n of top) {
        const m = splitAttributes(n.text, n.line)[0].match(/^function\s+([A-Za-z_][A-Za-z0-9_]*|"(?:[^"\\]|\\.)*")$/);
        if (!m && n.text.startsWith('function')) fail(n.line, 'a function line the blocks cannot show');
        if (!m) continue;
        const params = [], results = [];
        for (const [head, list] of [['iparam', params], ['oparam', results]]) {
          const p = n.children.find(c => wordOf(c.text) === head);
          for (const d of p ? p.children : []) {
            const mm = d.text.match(/^(\w+)\s+(\w+)/);
            if (!mm || !TYPES[mm[1]]) fail(d.line, 'a parameter the blocks cannot show');
            list.push(head === 'iparam' ? [mm[2], TYPES[mm[1]]] : TYPES[mm[1]]);
          }
        }
        scope.functions.set(m[1], {params, results});
      }
      const program = [];
      for (const n of top) {
        const word = n.text.split(/\s/)[0];
        if (n.text === 'program') {
          // Kept as they stand (languages, scrambled, unchecked, first buffer entries...): the
          // program's settings, not blocks.
          const walk = (c, depth) => { program.push('  '.repeat(depth) + c.text); c.children.forEach(k => walk(k, depth + 1)); };
          n.children.forEach(c => walk(c, 0));
        } else if (MEDIA.includes(n.text)) {
          media.push({section: n.text, entries: n.children.map(e => {
            const [, name, src] = e.text.match(/^(\S+)\s*(.*)$/);
            const lines = [];
            const walk = (c, depth) => { lines.push(' '.repeat(depth * 2) + c.text); c.children.forEach(k => walk(k, depth + 1)); };
            e.children.forEach(c => walk(c, 0));
            return {name, source: src, lines};
          })});
        } else if (n.text === 'global') {
          scope.inGlobal = true;
          const d = decls(n.children, scope.global);
          scope.inGlobal = false;
          place({type: 'v_globals', id: id(), inputs: d ? {DECLS: {block: d}} : {}});
        } else if (word === 'function') {
          scope.local = new Map();
          const [text, attrs] = splitAttributes(n.text, n.line);
          // A function named by a text (a title) keeps its quotes: it cannot be called by name.
          const f = {type: 'v_function', id: id(), fields: {NAME: text.replace(/^function\s+/, '')}, inputs: {}};
          applyAttributes(f, attrs, n.line);
          const locals = [];
          let doNode = null;
          for (const c of n.children) {
            const [head, attrs] = splitAttributes(c.text, c.line);
            if (head === 'iparam' || head === 'oparam') {
              if (attrs.length) partLine(f, attrs, head, c.line);
              const d = decls(c.children, scope.local);
              if (d) f.inputs[head === 'iparam' ? 'PARAMS' : 'RESULTS'] = {block: d};
              else written(f, head, true);
            } else if (head === 'do') {
              if (attrs.length) partLine(f, attrs, 'do', c.line);
              doNode = c;
            } else locals.push(c);
          }
          const l = decls(locals, scope.local);
          if (l) f.inputs.LOCALS = {block: l};
          if (doNode) {
            const s = body(doNode.children);
            if (s) f.inputs.BODY = {block: s}; else written(f, 'do', true);
          }
          place(f);
        } else if (word === 'body') {
          fail(n.line, /^body\s*(\{|$)/.test(n.text) ? 'a body that no function names (a body section) has no block'
                                                   : 'a function body written apart from its function (a body section) has no block');
        } else {
          fail(n.line, `the section ${n.text} has no blocks`);
        }
      }
      return {arrange: true, program, media, workspace: {blocks: {languageVersion: 0, blocks}, variables: [...variables.values()]}};
    }
    return {program};
  }

  // {project} or {error, line} when the source has something the blocks cannot show.
  function importSource(source) {
    try {
      return {project: makeImporter().program(source)};
    } catch (e) {
      if (e instanceof Unshown) return {error: e.message};
      throw e;
    }
  }
  globalThis.VelmoImport = {importSource};
})();
