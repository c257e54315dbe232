#!/usr/bin/env bash
# Installs what building and testing zqrenew needs on Debian: CMake and Ninja, a host
# compiler and GoogleTest for the unit tests (its sources too, which the
# Win32 build compiles), MinGW-w64 for the 32-bit Windows build, 32-bit Wine
# to run it, pefile for the release test, tmux for the console tests,
# hyperfine for the benchmark, MinGW-w64's x86_64 compiler for a 64-bit
# stand-in package that the 32-bit tool must refuse, clang with its
# sanitizer and libFuzzer runtimes for the PE reader's fuzz target,
# osslsigncode and openssl for the signing step (tools/sign.sh) and its test,
# and Node.js with npm to parse the PowerShell snippets of the README and docs/.
# Does nothing when everything is there already.
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev googletest python3 python3-pefile tmux g++-mingw-w64-i686 wine wine32:i386
          hyperfine g++-mingw-w64-x86-64 clang libclang-rt-14-dev osslsigncode openssl)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js and npm by their commands: a Node.js from elsewhere brings its own npm,
# which Debian's npm package would conflict with.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" dpkg --add-architecture i386
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
