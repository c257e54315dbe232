#!/usr/bin/env bash
# Signs a copy of the release with an organisation's code-signing
# certificate (Authenticode, SHA-256, with osslsigncode), checks the
# signature, and writes the copy's own SHA-256 beside it. The release itself
# (build/win32/zqrenew.exe and its .sha256) is left as the build made it.
#
#   tools/sign.sh --pkcs12 FILE [--password-file FILE] [options] --out SIGNED.exe
#   tools/sign.sh --cert FILE --key FILE [--password-file FILE] [options] --out SIGNED.exe
#
#   --pkcs12 FILE         the certificate, its chain and its private key (.pfx, .p12)
#   --cert FILE           the certificate and its chain (PEM or DER), signer's first
#   --key FILE            its private key (PEM or DER)
#   --password-file FILE  the password of the PKCS#12 file or of the key, on the
#                         file's first line (- reads it from standard input)
#   --timestamp URL       an RFC 3161 time-stamp authority: the signature then stays
#                         valid after the certificate expires
#   --ca FILE             the root certificates (PEM) the signature is checked
#                         against; the system's when not given
#   --tsa-ca FILE         the same for the time stamp's signer
#   --in FILE             the release to sign; build/win32/zqrenew.exe when not given
#                         (when FILE.sha256 lies beside it, FILE must match it)
#   --out FILE            the signed copy (never the release itself)
#
# Exits 0 when the copy is signed and its signature checks; 2 for a wrong
# command line; 1 for anything else, leaving no copy behind.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  sed -n '/^#   tools/,/^#   --out/p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

input=$root/build/win32/zqrenew.exe
pkcs12= cert= key= password_file= timestamp= ca= tsa_ca= output=
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --pkcs12) pkcs12=$2 ;;
    --cert) cert=$2 ;;
    --key) key=$2 ;;
    --password-file) password_file=$2 ;;
    --timestamp) timestamp=$2 ;;
    --ca) ca=$2 ;;
    --tsa-ca) tsa_ca=$2 ;;
    --in) input=$2 ;;
    --out) output=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[ -n "$output" ] || usage
if [ -n "$pkcs12" ]; then
  [ -z "$cert$key" ] || usage
  signer=(-pkcs12 "$pkcs12")
elif [ -n "$cert" ] && [ -n "$key" ]; then
  signer=(-certs "$cert" -key "$key")
else
  usage
fi
[ -z "$password_file" ] || signer+=(-readpass "$password_file")

command -v osslsigncode >/dev/null || { echo "sign.sh: osslsigncode is not installed (tools/setup.sh installs it)" >&2; exit 1; }
[ -f "$input" ] || { echo "sign.sh: no release at $input (build it first)" >&2; exit 1; }
# The organisation's name goes only on the bytes the build made: the release
# must still match the SHA-256 the build wrote beside it.
if [ -f "$input.sha256" ] && ! (cd "$(dirname "$input")" && sha256sum --quiet -c "$(basename "$input").sha256" >&2); then
  echo "sign.sh: $input does not match $input.sha256; nothing was signed" >&2
  exit 1
fi
if [ -e "$output" ] && [ "$(realpath "$output")" = "$(realpath "$input")" ]; then
  echo "sign.sh: $output is the release itself; the signed copy goes elsewhere" >&2
  exit 1
fi

mkdir -p "$(dirname "$output")"
work=$(mktemp -d "$(dirname "$output")/.sign.XXXXXX")
trap 'rm -rf "$work"' EXIT

stamp=()
[ -z "$timestamp" ] || stamp=(-ts "$timestamp")
osslsigncode sign "${signer[@]}" -h sha256 -n "Zq integration for Visual Studio 2005" "${stamp[@]}" \
  -in "$input" -out "$work/signed.exe" >"$work/sign.log" 2>&1 || { cat "$work/sign.log" >&2; exit 1; }

# The signature, the signer's chain and the time stamp, checked as they are
# in the copy.
check=()
[ -z "$ca" ] || check+=(-CAfile "$ca")
[ -z "$tsa_ca" ] || check+=(-TSA-CAfile "$tsa_ca")
osslsigncode verify "${check[@]}" -in "$work/signed.exe" >"$work/verify.log" 2>&1 || {
  cat "$work/verify.log" >&2
  echo "sign.sh: the signature does not check; no signed copy was written" >&2
  exit 1
}
if [ -n "$timestamp" ] && ! grep -q '^Timestamp Server Signature verification: ok' "$work/verify.log"; then
  cat "$work/verify.log" >&2
  echo "sign.sh: the copy holds no time stamp that checks; no signed copy was written" >&2
  exit 1
fi

mv -f "$work/signed.exe" "$output"
name=$(basename "$output")
(cd "$(dirname "$output")" && sha256sum "$name" >"$name.sha256")
echo "signed $output"
grep -E '^(Signature verification|Timestamp Server Signature verification):' "$work/verify.log"
echo "its SHA-256 (another than the release's): $(cut -d' ' -f1 "$output.sha256")"
