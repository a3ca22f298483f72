// Writes a block project (JSON) for a source file: how the tests' tutorial projects were made.
// node web/editor/make_fixture.mjs SOURCE.vsrc > PROJECT.json
import fs from 'node:fs';
import {createRequire} from 'node:module';
const require = createRequire(import.meta.url);
require('./blocks.gen.js');
require('./import_source.js');
const r = globalThis.VelmoImport.importSource(fs.readFileSync(process.argv[2], 'utf8'));
if (r.error) { console.error(r.error); process.exit(1); }
process.stdout.write(JSON.stringify(r.project, null, 1) + '\n');
