// Parses every PowerShell block of a Markdown file (```powershell, indented
// ones too) with tree-sitter's PowerShell grammar and names each block that
// does not parse. The grammar is stricter than PowerShell in one place: a
// command argument of bare words joined by commas (Format-Table A, B) does
// not parse, so the README quotes them ('A', 'B'), which PowerShell reads
// alike. Run by tools/readme_powershell.sh.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const { Parser, Language } = require('web-tree-sitter');
await Parser.init();
const lang = await Language.load(require.resolve('tree-sitter-powershell/tree-sitter-powershell.wasm'));
const parser = new Parser();
parser.setLanguage(lang);
const text = readFileSync(process.argv[2], 'utf8');
const blocks = [...text.matchAll(/^( *)```powershell\n([\s\S]*?)^\1```/gm)];
let bad = 0;
for (const [, indent, body] of blocks) {
  const code = body.split('\n').map(l => l.startsWith(indent) ? l.slice(indent.length) : l).join('\n');
  const tree = parser.parse(code);
  const errors = [];
  const walk = n => { if (n.type === 'ERROR' || n.isMissing) errors.push(n); for (const c of n.children) walk(c); };
  walk(tree.rootNode);
  if (errors.length) {
    bad++;
    console.log('--- does not parse:\n' + code);
    for (const e of errors) console.log(`  ${e.isMissing ? 'missing' : 'error'} at ${e.startPosition.row + 1}:${e.startPosition.column + 1}: ${JSON.stringify(e.text.slice(0, 60))}`);
  }
}
console.log(`${blocks.length} PowerShell blocks, ${bad} that do not parse`);
process.exit(bad ? 1 : 0);
