#!/usr/bin/env bash
# Makes the outdated sample installation with server/sample/make-install from
# the release that with_servers.sh serves, then runs a command with its
# folders in NORRA_SAMPLE_INSTALL and NORRA_SAMPLE_STORE, and removes it.
# usage: with_sample_install.sh COMMAND...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/../../server/sample/make-install" "${NORRA_TEST_RELEASE:?run through with_servers.sh}" \
  "$work/install" "$work/store"
export NORRA_SAMPLE_INSTALL=$work/install NORRA_SAMPLE_STORE=$work/store
"$@"
