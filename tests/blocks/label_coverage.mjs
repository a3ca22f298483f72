// Every block of the editor has a label of its own in a language: node label_coverage.mjs LANG.
// Fails listing each element form and part without one, each label whose %1 %2 ... do not
// match what the block puts there, each label naming no block, and (beyond English, whose hover
// falls back to the element table's description) each element without a hover sentence.
// The forms and keys are the ones web/editor/gen_blocks.mjs makes blocks of and looks up.
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '../..');
const lang = process.argv[2];
if (!lang) { console.error('usage: label_coverage.mjs LANG'); process.exit(2); }
const read = f => JSON.parse(fs.readFileSync(path.join(root, f), 'utf8'));
const table = read('docs/elements.json');
const labels = read(`web/editor/labels/${lang}.json`);
const en = read('web/editor/labels/en.json');
const elements = labels.elements ?? {}, parts = labels.parts ?? {}, keys = labels.keys ?? {};

const own = new Set(['if', 'while', 'break', 'case', 'repeat']);
const problems = [];
const usedElements = new Set(), usedParts = new Set(), named = new Set();
const placeholders = text => [...text.matchAll(/%(\d+)/g)].map(m => Number(m[1])).sort((a, b) => a - b);

for (const e of table.elements) {
  if (own.has(e.name) || e.kinds.includes('literal')) continue;
  const hasStatement = e.forms.some(f => f.as === 'statement');
  for (const form of e.forms) {
    const property = form.shape === 'variable' && /^(sprite|list)_/.test(e.name);
    if (form.shape !== 'fixed' && form.shape !== 'list' && !property) continue;
    named.add(e.name);
    const typeKey = e.name + (form.as === 'statement' ? '' : '__' + form.as);
    const byName = !(form.as !== 'statement' && hasStatement);
    let where, text;
    if (elements[typeKey] !== undefined) [where, text] = [`elements["${typeKey}"]`, elements[typeKey]];
    else if (byName && elements[e.name] !== undefined) [where, text] = [`elements["${e.name}"]`, elements[e.name]];
    else if (byName && keys[e.name] !== undefined) [where, text] = [`keys["${e.name}"]`, keys[e.name]];
    usedElements.add(typeKey);
    if (byName) usedElements.add(e.name);
    if (text === undefined) {
      problems.push(`no label: elements["${byName ? e.name : typeKey}"] (${e.family}, ${form.as}, ` +
                    `${form.operands.length} operand(s)): ${e.description}`);
    } else {
      // A property's owner comes first, as %1.
      const want = form.operands.length + (property ? 1 : 0);
      const got = placeholders(text);
      if (got.join() !== Array.from({length: want}, (_, i) => i + 1).join())
        problems.push(`${where} = "${text}" has ${got.map(n => '%' + n).join(' ') || 'no %N'}; the block has ${want} place(s)`);
    }
    for (const part of form.parts) {
      if (part.many) continue;
      usedParts.add(part.name);
      if (parts[part.name] === undefined) problems.push(`no label: parts["${part.name}"] (part of ${e.name}, ${part.kind})`);
      else if (placeholders(parts[part.name]).length) problems.push(`parts["${part.name}"] = "${parts[part.name]}" has a %N; a part has none`);
    }
  }
}
for (const k of Object.keys(elements)) if (!usedElements.has(k)) problems.push(`elements["${k}"] names no block`);
for (const k of Object.keys(parts)) if (!usedParts.has(k)) problems.push(`parts["${k}"] names no part`);
for (const k of Object.keys(keys)) if (!named.has(k) || !k.startsWith('vk_')) problems.push(`keys["${k}"] names no key`);
for (const k of Object.keys(en.ui)) {
  if (labels.ui?.[k] === undefined) problems.push(`no label: ui["${k}"] (English: "${en.ui[k]}")`);
  else if (placeholders(labels.ui[k]).join() !== placeholders(en.ui[k]).join())
    problems.push(`ui["${k}"] = "${labels.ui[k]}" has other %N than the English "${en.ui[k]}"`);
}
if (lang !== 'en') for (const n of named) if (!labels.tooltips?.[n]) problems.push(`no hover: tooltips["${n}"]`);
for (const k of Object.keys(labels.tooltips ?? {})) if (!named.has(k)) problems.push(`tooltips["${k}"] names no block`);

if (problems.length) {
  console.error(problems.join('\n'));
  console.error(`${problems.length} problem(s) in web/editor/labels/${lang}.json`);
  process.exitCode = 1;     // not exit(): that would cut a long list short on a pipe
} else {
  console.log(`web/editor/labels/${lang}.json labels every block (${named.size} elements)`);
}
