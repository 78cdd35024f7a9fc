#!/usr/bin/env bash
# Installs what is missing, configures, builds the program, its FTP helper and the documents
# (not the tests) and starts the program from its folder. Extra arguments go to cmake's
# configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${ADRIO_BUILD_DIR:-build}"
ADRIO_SETUP_CONFIGURE_ONLY=1 scripts/setup.sh "$@"
# Configuring copies the help documents into the program folder; the manual pages and the
# changelog are compressed for the package.
cmake --build "$build_dir" --target adrio adrio-ftp adrio-keyring adrio-curl adrio_package_documents
exec "$build_dir/adrio/adrio"
