#!/usr/bin/env bash
# Sets everything up, builds, and starts the program from its folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec build/adrio/adrio
