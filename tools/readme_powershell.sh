#!/usr/bin/env bash
# Checks that the PowerShell snippets of the README and of every page of docs/,
# and the deployment's scripts (deploy/*.ps1), parse in PowerShell's grammar
# (tree-sitter's, run by Node.js from the npm registry's packages, installed
# into build/readme-check the first time); that a script claiming Windows
# PowerShell 2.0 uses nothing 2.0 lacks; and that a page's block of a
# shipped script is that script.
set -euo pipefail
cd "$(dirname "$0")/.."

folder=build/readme-check
if [ ! -d "$folder/node_modules/tree-sitter-powershell" ]; then
  mkdir -p "$folder"
  npm install --prefix "$folder" --ignore-scripts --no-audit --no-fund --silent \
    web-tree-sitter@0.25.10 tree-sitter-powershell@0.26.4 >/dev/null
fi
status=0
for page in README.md docs/*.md deploy/*.ps1; do
  echo "$page:"
  NODE_PATH="$PWD/$folder/node_modules" node --preserve-symlinks "$PWD/tools/readme_powershell.mjs" "$page" || status=1
done
exit $status
