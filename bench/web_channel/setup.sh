#!/bin/sh
# Installs the peers of the channel benchmark into $1 once: socket.io client 2 and server 2.
set -e
dir="$1"
mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9
if [ ! -f "$dir/node_modules/socket.io/package.json" ] || [ ! -f "$dir/node_modules/socket.io-client/package.json" ]; then
    cd "$dir"
    [ -f package.json ] || echo '{"name":"web-channel-bench","private":true}' > package.json
    npm install --no-audit --no-fund --loglevel=error socket.io@2 socket.io-client@2 >/dev/null
fi
