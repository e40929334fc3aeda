#!/usr/bin/env bash
# Installs what is missing: Debian packages (with apt-get when run as root, otherwise prints the
# one line to run) and the npm packages of the test peers.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t wanted < <(grep -v -E '^\s*(#|$)' scripts/debian-packages.txt)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js may come from elsewhere than Debian (with npm inside): look for the commands.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing Debian packages. Run:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
fi

if [ -f tests/peers/package.json ] && command -v npm >/dev/null; then
  stamp=tests/peers/node_modules/.installed
  if [ ! -f "$stamp" ] || [ tests/peers/package.json -nt "$stamp" ]; then
    (cd tests/peers && npm install --no-audit --no-fund --loglevel=error && mkdir -p node_modules && touch node_modules/.installed)
  fi
fi
