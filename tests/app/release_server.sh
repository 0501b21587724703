# Sourced by the Windows program's check scripts: a reference server of their
# own on a free loopback port, for a release made for one check.
# Needs server_exe (the server's executable) set by the script.

# start_release_server RELEASE OUTPUT: starts the server on RELEASE, its
# output in OUTPUT; sets release_server (its process) and release_url (its
# root, without the trailing "/"). Fails when it did not listen within 60 s.
start_release_server() {
  "$server_exe" --release "$1" --host 127.0.0.1 --port 0 > "$2" &
  release_server=$!
  for _ in $(seq 1 600); do
    grep -q '^listening on ' "$2" && break
    sleep 0.1
  done
  release_url=$(sed -n 's/^listening on \(.*\)\/$/\1/p' "$2")
  [[ -n "$release_url" ]]
}

# stop_release_server: stops the server start_release_server started.
stop_release_server() {
  [[ -n "${release_server:-}" ]] || return 0
  kill "$release_server" 2>/dev/null
  wait "$release_server" 2>/dev/null
  release_server=
}
