#!/usr/bin/env bash
# Starts three reference update servers on free loopback ports, runs a
# command with their addresses in the environment, and stops them again:
#   NORRA_TEST_SERVER           answers every list directly
#   NORRA_TEST_SERVER_REDIRECT  answers file lists through one "http://" hand-over
#   NORRA_TEST_SERVER_REDIRECT2 through two hand-overs
#   NORRA_TEST_RELEASE          the release folder they serve
# Each signs its release statement with the test key tests/keys/release-test.key
# (the list answers are the same as without one).
# usage: with_servers.sh SERVER_EXE RELEASE_DIR COMMAND...
set -u
server=$1 release=$2
shift 2
key=$(cd "$(dirname "$0")/../keys" && pwd)/release-test.key
pids=()
# The Linux per-user registry store lives under XDG_CONFIG_HOME and the
# single-instance lock under XDG_RUNTIME_DIR: tests get private ones, so an
# updater running elsewhere on the machine is never taken for theirs.
config=$(mktemp -d)
runtime=$(mktemp -d)
export XDG_CONFIG_HOME=$config XDG_RUNTIME_DIR=$runtime
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$config" "$runtime"
}
trap cleanup EXIT

# start VAR [FLAGS...]: one server; its address goes into VAR.
start() {
  local var=$1 out
  shift
  out=$(mktemp)
  "$server" --release "$release" --port 0 --sign-key "$key" "$@" > "$out" &
  pids+=($!)
  for _ in $(seq 1 100); do
    grep -q '^listening on ' "$out" && break
    sleep 0.1
  done
  local url
  url=$(sed -n 's/^listening on \(.*\)\/$/\1/p' "$out")
  rm -f "$out"
  [[ -n "$url" ]] || { echo "with_servers: the server did not start"; exit 1; }
  export "$var=$url"
}

start NORRA_TEST_SERVER
start NORRA_TEST_SERVER_REDIRECT --redirect-lists 1
start NORRA_TEST_SERVER_REDIRECT2 --redirect-lists 2
export NORRA_TEST_RELEASE=$release
"$@"
