#!/usr/bin/env bash
# The long form of the web server's slow-client test: slowloris, slow body and slow read from
# 127.0.0.1 with many connections for a minute each, while a normal client at 127.0.0.2 asks for a
# page every second. Point it at a running server (the demonstration's, or any station's):
#
#   bench/web/slowclients.sh http://127.0.0.1:1001/ [connections] [seconds]
#
# The server must listen on an address that 127.0.0.2 reaches (loopback or "*"). Prints, per
# attack, how many probes were answered with 200 and the slowest probe; exits non-zero when a
# probe was not answered within 20 s.
set -euo pipefail

url=${1:?usage: slowclients.sh URL [connections] [seconds]}
connections=${2:-800}
seconds=${3:-60}
page=${PAGE:-}
command -v slowhttptest >/dev/null || { echo "slowhttptest is missing (scripts/install-deps)" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is missing (scripts/install-deps)" >&2; exit 2; }

failed=0
run_attack() {
  local name=$1
  shift
  local log
  log=$(mktemp)
  slowhttptest -c "$connections" -r 200 -i 5 -l "$seconds" "$@" >"$log" 2>&1 &
  local tool=$!
  local answered=0 probes=0 slowest=0
  while kill -0 "$tool" 2>/dev/null; do
    local start end code
    start=$(date +%s%N)
    code=$(curl -s -o /dev/null -w '%{http_code}' --interface 127.0.0.2 -m 20 "${url}${page}" || true)
    end=$(date +%s%N)
    probes=$((probes + 1))
    if [[ "$code" == 200 ]]; then
      answered=$((answered + 1))
    else
      failed=1
    fi
    local ms=$(((end - start) / 1000000))
    ((ms > slowest)) && slowest=$ms
    sleep 1
  done
  wait "$tool" || true
  echo "$name: $answered of $probes probes answered, slowest ${slowest} ms;" \
    "$(grep -a -o 'Exit status:.*' "$log" | sed 's/\x1b\[[0-9;]*m//g' | tail -n 1)"
  rm -f "$log"
}

run_attack "slowloris" -H -u "${url}${page}"
run_attack "slow body" -B -s 8000 -u "${url}${page}"
run_attack "slow read" -X -w 1 -y 64 -n 1 -z 32 -k 3 -u "${url}${BIGPAGE:-${page}}"
exit $failed
