# Sourced by the tests that serve a static export with nginx.
# write_nginx_conf PREFIX SITE PORT: PREFIX/nginx.conf for nginx serving the
# folder SITE alone on 127.0.0.1:PORT, configured with the export's own
# snippets, every file of its own below PREFIX.
write_nginx_conf() {
  local prefix=$1 site=$2 port=$3 user=""
  mkdir -p "$prefix/tmp"
  # Run as root (the tests' usual case) nginx hands requests to workers of
  # another user, which could not enter the private folder.
  [[ $(id -u) != 0 ]] || user="user root root;"
  cat >"$prefix/nginx.conf" <<CONF
daemon off;
worker_processes 1;
$user
pid $prefix/nginx.pid;
error_log $prefix/error.log;
events { worker_connections 64; }
http {
  access_log $prefix/access.log;
  client_body_temp_path $prefix/tmp;
  proxy_temp_path $prefix/tmp;
  fastcgi_temp_path $prefix/tmp;
  uwsgi_temp_path $prefix/tmp;
  scgi_temp_path $prefix/tmp;
  default_type application/octet-stream;
  include $site/nginx-norra.conf;
  server {
    listen 127.0.0.1:$port;
    root $site;
    include $site/nginx-norra-server.conf;
  }
}
CONF
}
