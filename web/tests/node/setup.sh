#!/bin/sh
# Installs the socket.io client 2 (engine.io 3), the peer of the channel tests, into $1 once.
# Several test processes may call it at once: the first installs, the others wait for it.
set -e
dir="$1"
mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9
if [ ! -f "$dir/node_modules/socket.io-client/package.json" ]; then
    cd "$dir"
    [ -f package.json ] || echo '{"name":"web-channel-peers","private":true}' > package.json
    npm install --no-audit --no-fund --loglevel=error socket.io-client@2 >/dev/null
fi
