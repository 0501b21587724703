#!/usr/bin/env bash
# Exports a release as a static site (norra-update-server --export), serves
# that folder alone with nginx on a free loopback port, runs a command with
# its address in the environment, and stops nginx again:
#   NORRA_TEST_SERVER    the site's root, as a publisher's web server gives it
#   NORRA_TEST_RELEASE   the release folder it was exported from
# usage: with_static_export.sh SERVER_EXE RELEASE_DIR COMMAND...
set -u
server=$1 release=$2
shift 2
work=$(mktemp -d)
config=$(mktemp -d)
export XDG_CONFIG_HOME=$config
nginx_pid=
cleanup() {
  [[ -z $nginx_pid ]] || { kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null; }
  rm -rf "$work" "$config"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
site=$work/site
"$server" --release "$release" --export "$site" --public-root "http://127.0.0.1:$port/" \
  >"$work/export.txt" 2>&1 || { echo "with_static_export: the export failed:"; cat "$work/export.txt"; exit 1; }

. "$(dirname "$0")/nginx_site.sh"
write_nginx_conf "$work/nginx" "$site" "$port"
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" \
  >"$work/nginx/out.txt" 2>&1 &
nginx_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/sitelist.asp" && break
  sleep 0.1
done
curl -s -o /dev/null "http://127.0.0.1:$port/sitelist.asp" ||
  { echo "with_static_export: nginx did not start:"; cat "$work/nginx/out.txt" "$work/nginx/error.log"; exit 1; }

export NORRA_TEST_SERVER=http://127.0.0.1:$port
export NORRA_TEST_RELEASE=$release
"$@"
