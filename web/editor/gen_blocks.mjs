// Makes blocks.gen.js, the block definitions of the editor, from the engine's element table
// (docs/elements.json) and the label tables in labels/. `--check` compares instead of writing,
// so a test keeps the committed file fresh.
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const table = JSON.parse(fs.readFileSync(path.join(here, '../../docs/elements.json'), 'utf8'));
const languages = ['en', 'de'];
const labels = Object.fromEntries(languages.map(
    l => [l, JSON.parse(fs.readFileSync(path.join(here, 'labels', l + '.json'), 'utf8'))]));

// Blockly's connection checks, one per kind of value.
const checkOf = kind => ({number: 'Number', logic: 'Logic', text: 'Text', picture: 'Picture',
  background: 'Background', map: 'Map', sprite: 'Sprite', sound: 'Sound', music: 'Music'})[kind] ?? null;
// Elements drawn by blocks of the editor's own (control flow, variables, calls, literals).
const own = new Set(['if', 'while', 'break', 'case', 'repeat']);
const familyColour = {board: 30, comm: 290, console: 5, control: 120, controls: 260, drawing: 330,
  files: 60, graphics: 200, input: 180, logic: 210, music: 310, number: 230, runtime: 20,
  sound: 280, sprites: 160, text: 100, time: 45, variables: 345};

const human = name => name.replace(/^character0_/, 'hero ').replace(/_/g, ' ');
// A hover says the element's name, then what it does: the language's own sentence, else the
// English one, else the table's description.
const described = e => e.description.replace(/`/g, '').replace(/\s*Name is ours\./, '');
const tooltip = (e, l) => `${e.name}: ${labels[l].tooltips?.[e.name] ?? labels.en.tooltips?.[e.name] ?? described(e)}`;
const key = s => s.toUpperCase().replace(/[^A-Z0-9]/g, '_');

const blocks = [];          // Blockly JSON definitions
const info = {};            // per block type: what the writer needs
const toolbox = {};         // family -> block types
const messages = Object.fromEntries(languages.map(l => [l, {}]));
const constants = {key: [], angle: []};

function message(id, en, byLanguage) {
  for (const l of languages) messages[l][id] = byLanguage?.[l] ?? en;
}
// A block's label in a language: by its type's name (NAME, or NAME__kind for the value form of
// an element that is a command too), a key's by the key's name; undefined when there is none.
function labelOf(l, type, e) {
  const own = labels[l].elements[type];
  if (own !== undefined || (type.includes('__') && e.forms.some(f => f.as === 'statement'))) return own;
  // A key's block says the key's name, as its drop-down does.
  return labels[l].elements[e.name] ?? labels[l].keys?.[e.name];
}
function elementLabel(type, e, operands) {
  const byLanguage = {};
  for (const l of languages) {
    const text = labelOf(l, type, e);
    if (text !== undefined) byLanguage[l] = text;
  }
  let en = byLanguage.en ?? human(e.name);
  const fill = text => {
    text = text.replace(/\s*%(\d+)/g, (m, k) => (Number(k) <= operands ? m : ''));
    for (let i = 1; i <= operands; i++) if (!text.includes('%' + i)) text += ' %' + i;
    return text;
  };
  for (const l of languages) if (byLanguage[l]) byLanguage[l] = fill(byLanguage[l]);
  return [fill(en), byLanguage];
}
function partLabel(part, e) {
  const byLanguage = {};
  for (const l of languages) if (labels[l].parts[part.name]) byLanguage[l] = labels[l].parts[part.name];
  const short = part.name.startsWith(e.name + '_') ? part.name.slice(e.name.length + 1) : part.name;
  return [byLanguage.en ?? human(short), byLanguage];
}

for (const e of table.elements) {
  if (own.has(e.name) || e.kinds.includes('literal')) continue;
  for (const form of e.forms) {
    const property = form.shape === 'variable' && /^(sprite|list)_/.test(e.name);
    if (form.shape !== 'fixed' && form.shape !== 'list' && !property) continue;
    const type = (property ? 'p_' : 'e_') + e.name + (form.as === 'statement' ? '' : '__' + form.as);
    const def = {type, colour: familyColour[e.family] ?? 0, tooltip: `%{BKY_VT_${key(type)}}`};
    const [en, byLanguage] = elementLabel(type.slice(2), e, form.operands.length);
    const args = [];
    let text = en;
    if (property) {
      // NAME.x: the owner comes first, then the value to set.
      const owner = e.name.startsWith('sprite_')
        ? {type: 'field_variable', name: 'OWNER', variable: null, variableTypes: ['Sprite'], defaultType: 'Sprite'}
        : {type: 'field_input', name: 'OWNER', text: 'list'};
      const prop = e.name.replace(/^(sprite|list)_/, '');
      args.push(owner);
      // %1 is the owner here; labels by element name as for other blocks, else made from the name.
      const made = form.as === 'statement' ? `set %1's ${prop} to %2` : `%1's ${prop}`;
      const t = Object.fromEntries(languages.map(l => [l, labelOf(l, type.slice(2), e)]).filter(x => x[1]));
      message(`VE_${key(type)}`, t.en ?? made, t);
    } else {
      message(`VE_${key(type)}`, en, byLanguage);
    }
    form.operands.forEach((op, i) => args.push({type: 'input_value', name: 'OP' + i, check: checkOf(op.kind)}));
    def.message0 = `%{BKY_VE_${key(type)}}`;
    def.args0 = args;
    let line = 1;
    const parts = [];
    for (const part of form.parts) {
      if (part.many) continue;       // only `case` has these; it has its own block
      const [pen, pby] = partLabel(part, e);
      message(`VP_${key(part.name)}`, pen, pby);
      def['message' + line] = `%{BKY_VP_${key(part.name)}} %1`;
      def['args' + line] = [part.kind === 'block'
        ? {type: 'input_statement', name: 'P_' + part.name}
        : {type: 'input_value', name: 'P_' + part.name, check: checkOf(part.kind), align: 'RIGHT'}];
      parts.push({name: part.name, kind: part.kind});
      line++;
    }
    if (form.as === 'statement') { def.previousStatement = 'Statement'; def.nextStatement = 'Statement'; }
    else def.output = checkOf(form.as);
    def.inputsInline = parts.length === 0;
    if (form.shape === 'list') def.mutator = 'velmo_list';
    // Parts keep the order a program gave them (it is part of the container).
    else if (parts.filter(p => p.kind !== 'block').length > 1) def.mutator = 'velmo_parts';
    blocks.push(def);
    message(`VT_${key(type)}`, tooltip(e, 'en'), Object.fromEntries(languages.map(l => [l, tooltip(e, l)])));
    info[type] = {name: e.name, id: e.id, as: form.as, operands: form.operands.length, parts,
      ...(form.shape === 'list' ? {list: {check: checkOf(form.list.kind), min: form.list.min}} : {}),
      ...(property ? {property: e.name.replace(/^(sprite|list)_/, '')} : {})};
    (toolbox[e.family] ??= []).push(type);
    if (form.as !== 'statement' && form.operands.length === 0 && form.parts.length === 0 && form.shape === 'fixed') {
      if (e.name.startsWith('vk_')) constants.key.push([e.name, e.description]);
      if (e.name.startsWith('angle_')) constants.angle.push([e.name, e.description]);
    }
  }
}

// Keys and angles as drop-downs: the key's own name from its description, arrows drawn.
const arrows = {vk_left: '←', vk_right: '→', vk_up: '↑', vk_down: '↓'};
const keyOptions = constants.key.map(([name, d]) => {
  const said = (d.match(/:\s*(.*?)\.?$/) ?? [null, name.slice(3)])[1];
  return [(arrows[name] ? arrows[name] + ' ' : '') + said, name];
});
const angleOptions = constants.angle.map(([name]) => {
  const deg = Number(name.slice(6));
  const mark = {0: ' →', 90: ' ↑', 180: ' ←', 270: ' ↓'}[deg] ?? '';
  return [`${deg}°${mark}`, name];
});
// Arrows first: they are what most games need. Key names are messages, so they translate.
keyOptions.sort((a, b) => (arrows[b[1]] ? 1 : 0) - (arrows[a[1]] ? 1 : 0));
for (const option of keyOptions) {
  const id = `VK_${key(option[1])}`;
  message(id, option[0], Object.fromEntries(languages.map(l => [l, labels[l].keys?.[option[1]]]).filter(e => e[1])));
  option[0] = `%{BKY_${id}}`;
}

for (const l of languages) for (const [k, v] of Object.entries(labels[l].ui)) messages[l]['VU_' + key(k)] = v;
for (const l of languages) for (const k of Object.keys(labels.en.ui)) messages[l]['VU_' + key(k)] ??= labels.en.ui[k];

const out = `// Generated by gen_blocks.mjs from docs/elements.json and labels/*.json; do not edit.
globalThis.VELMO_BLOCKS = ${JSON.stringify({blocks, info, toolbox, messages, keyOptions, angleOptions})};
`;
const target = path.join(here, 'blocks.gen.js');
if (process.argv.includes('--check')) {
  const now = fs.existsSync(target) ? fs.readFileSync(target, 'utf8') : '';
  if (now !== out) {
    console.error('web/editor/blocks.gen.js is out of date: run node web/editor/gen_blocks.mjs');
    process.exit(1);
  }
  console.log(`blocks.gen.js is fresh: ${blocks.length} block types from ${table.elements.length} elements`);
} else {
  fs.writeFileSync(target, out);
  console.log(`wrote ${target}: ${blocks.length} block types`);
}
