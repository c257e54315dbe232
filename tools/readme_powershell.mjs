// Parses every PowerShell block of a Markdown file (```powershell, indented
// ones too), or a whole script (.ps1), with tree-sitter's PowerShell grammar
// and names each block that does not parse. The grammar is stricter than
// PowerShell in one place: a command argument of bare words joined by
// commas (Format-Table A, B) does not parse, so the pages quote them ('A',
// 'B'), which PowerShell reads alike.
// A script that claims Windows PowerShell 2.0 (#Requires -Version 2.0) is
// also held to what 2.0 has: none of the constructs that came later.
// A page's block that opens as a shipped script does ("# renew.ps1: ...")
// must be that script of deploy/, byte for byte: the pages carry no copy
// that could differ from what the release ships.
// Run by tools/readme_powershell.sh.
import { existsSync, readFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const { Parser, Language } = require('web-tree-sitter');
await Parser.init();
const lang = await Language.load(require.resolve('tree-sitter-powershell/tree-sitter-powershell.wasm'));
const parser = new Parser();
parser.setLanguage(lang);

// What Windows PowerShell 2.0 lacks, as the scripts would write it.
const LATER = [
  [/\s-(not)?in\s/i, '-in and -notin (3.0)'],
  [/\$PSScriptRoot\b/i, '$PSScriptRoot outside a module (3.0)'],
  [/\[pscustomobject\]/i, '[pscustomobject] (3.0)'],
  [/\[ordered\]/i, '[ordered] (3.0)'],
  [/\$using:/i, '$using: (3.0)'],
  [/RegistryView/, 'Microsoft.Win32.RegistryView (.NET 4)'],
  [/::new\(/, '::new() (5.0)'],
  [/\.(ForEach|Where)\(\s*\{/, '.ForEach() and .Where() (4.0)'],
  [/\bGet-FileHash\b/i, 'Get-FileHash (4.0)'],
  [/\bGet-CimInstance\b/i, 'Get-CimInstance (3.0)'],
  [/\b(ConvertFrom|ConvertTo)-Json\b/i, 'JSON cmdlets (3.0)'],
  [/-ToSession\b|-FromSession\b/i, 'Copy-Item across sessions (5.0)'],
  [/^\s*class\s/im, 'classes (5.0)'],
];

function parses(code) {
  const tree = parser.parse(code);
  const errors = [];
  const walk = n => { if (n.type === 'ERROR' || n.isMissing) errors.push(n); for (const c of n.children) walk(c); };
  walk(tree.rootNode);
  for (const e of errors) console.log(`  ${e.isMissing ? 'missing' : 'error'} at ${e.startPosition.row + 1}:${e.startPosition.column + 1}: ${JSON.stringify(e.text.slice(0, 60))}`);
  return errors.length === 0;
}

// The constructs of later versions in a script that claims 2.0, outside its
// comment lines.
function laterConstructs(code) {
  if (!/^#Requires -Version 2(\.0)?\s*$/m.test(code)) return [];
  const lines = code.split('\n').filter(l => !/^\s*#/.test(l)).join('\n');
  return LATER.filter(([pattern]) => pattern.test(lines)).map(([, what]) => what);
}

const path = process.argv[2];
const text = readFileSync(path, 'utf8');
const deploy = join(dirname(process.argv[1]), '..', 'deploy');
let bad = 0;
if (path.endsWith('.ps1')) {
  if (!parses(text)) { bad++; console.log('--- does not parse: ' + basename(path)); }
  for (const what of laterConstructs(text)) { bad++; console.log(`--- claims 2.0 and uses ${what}`); }
  if (/[^\x00-\x7F]/.test(text)) { bad++; console.log('--- holds a character outside ASCII, which 5.1 reads in the ANSI code page'); }
  console.log(`${basename(path)}: ${bad ? 'refused' : 'parses'}`);
} else {
  const blocks = [...text.matchAll(/^( *)```powershell\n([\s\S]*?)^\1```/gm)];
  for (const [, indent, body] of blocks) {
    const code = body.split('\n').map(l => l.startsWith(indent) ? l.slice(indent.length) : l).join('\n');
    if (!parses(code)) { bad++; console.log('--- does not parse:\n' + code); }
    const shipped = code.match(/^# ([\w-]+\.ps1)\b/);
    if (shipped) {
      const file = join(deploy, shipped[1]);
      if (!existsSync(file)) { bad++; console.log(`--- a block of ${shipped[1]}, which deploy/ does not hold`); }
      else if (readFileSync(file, 'utf8') !== code) { bad++; console.log(`--- a block of ${shipped[1]} that differs from deploy/${shipped[1]}`); }
    }
  }
  console.log(`${blocks.length} PowerShell blocks, ${bad} refused`);
}
process.exit(bad ? 1 : 0);
