#!/bin/sh
# Installs npm packages into $1 once: the packages named after it (each "name@version"), by
# default socket.io client 2 (engine.io 3), the peer of the channel tests. The channel benchmark
# and the demonstration use it too. Several processes may call it at once: the first installs,
# the others wait for it.
#   setup.sh DIR [PACKAGE...]
set -e
dir="$1"
shift
[ $# -gt 0 ] || set -- socket.io-client@2
mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9
missing=0
for package in "$@"; do
    [ -f "$dir/node_modules/${package%@*}/package.json" ] || missing=1
done
if [ $missing = 1 ]; then
    cd "$dir"
    [ -f package.json ] || echo '{"name":"ulvo-node-peers","private":true}' > package.json
    npm install --no-audit --no-fund --loglevel=error "$@" >/dev/null
fi
