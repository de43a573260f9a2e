#!/usr/bin/env bash
# Runs the peer-to-peer benchmark between two network namespaces joined by a veth pair, with
# 20 ms of delay and 1 % loss added by netem on both ends (so 40 ms more round trip) where
# the kernel has netem. Needs root; makes the namespaces and removes them whatever happens.
#   bench/p2p_netns.sh [benchmark options]      (BIN=build/bin by default)
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${BIN:-build/bin}
if [[ $(id -u) -ne 0 ]]; then
    echo "p2p_netns: needs root to make network namespaces" >&2
    exit 2
fi
A=tolva-p2p-a
B=tolva-p2p-b
IPA=10.231.7.1
IPB=10.231.7.2
OUT=$(mktemp)
SERVER=""

cleanup() {
    if [[ -n $SERVER ]]; then
        kill "$SERVER" 2>/dev/null || true
        wait "$SERVER" 2>/dev/null || true
    fi
    ip netns del "$A" 2>/dev/null || true
    ip netns del "$B" 2>/dev/null || true
    rm -f "$OUT"
}
trap cleanup EXIT

ip netns add "$A"
ip netns add "$B"
ip link add tolva-p2p-va type veth peer name tolva-p2p-vb
ip link set tolva-p2p-va netns "$A"
ip link set tolva-p2p-vb netns "$B"
ip -n "$A" addr add "$IPA/24" dev tolva-p2p-va
ip -n "$B" addr add "$IPB/24" dev tolva-p2p-vb
for ns in "$A" "$B"; do
    ip -n "$ns" link set lo up
done
ip -n "$A" link set tolva-p2p-va up
ip -n "$B" link set tolva-p2p-vb up

if ip netns exec "$A" tc qdisc add dev tolva-p2p-va root netem delay 20ms loss 1% 2>/dev/null \
    && ip netns exec "$B" tc qdisc add dev tolva-p2p-vb root netem delay 20ms loss 1% 2>/dev/null
then
    echo "p2p_netns: netem adds 20 ms and 1 % loss each way"
else
    echo "p2p_netns: netem is not available in this kernel (sch_netem);" \
         "the namespaces are joined without delay or loss"
fi

# The server, for the sign-ins on the main and the peer-to-peer ports, lives in namespace B.
ip netns exec "$B" "$BIN/tolva-server" --listen "$IPB" --port 0 --subcmd-port 0 \
    --p2p-port 0 --http-port 0 --demo >"$OUT" 2>/dev/null &
SERVER=$!
MAIN=""
PORT=""
for _ in $(seq 1 100); do
    MAIN=$(sed -n 's/^main [0-9.]*:\([0-9]*\)$/\1/p' "$OUT")
    PORT=$(sed -n 's/^p2p [0-9.]*:\([0-9]*\)$/\1/p' "$OUT")
    [[ -n $MAIN && -n $PORT ]] && break
    sleep 0.1
done
if [[ -z $MAIN || -z $PORT ]]; then
    echo "p2p_netns: tolva-server did not start" >&2
    exit 1
fi

TOLVA_P2P_NETNS="$A $B" TOLVA_P2P_NETNS_ADDRESSES="$IPA $IPB" \
    TOLVA_P2P_NETNS_SERVER="$IPB:$MAIN:$PORT" \
    "$BIN/bench_P2P" --benchmark_filter=Netns --benchmark_counters_tabular=true "$@"
