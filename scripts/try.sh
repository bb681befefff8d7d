#!/usr/bin/env bash
# Installs what is missing, builds, starts a simulated chip, writes the sample
# image to it with the command line and shows that the chip's flash holds it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages "${BUILD_PACKAGES[@]}"
# Only the program and the simulated chip; scripts/test.sh builds everything.
build_project TelvaroKit telvarosim

RUN_DIR="$BUILD_DIR/run"
rm -rf "$RUN_DIR"
mkdir -p "$RUN_DIR"
cd "$RUN_DIR"
LINK="$RUN_DIR/ttySIM0"

"$BUILD_DIR/tests/simchip/telvarosim" --link "$LINK" --dump-flash "$RUN_DIR/flash.bin" \
    --dump-log "$RUN_DIR/commands.log" &
SIM=$!
trap 'kill $SIM 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$LINK" ] && break; sleep 0.1; done

echo "== TelvaroKit -P $LINK -w samples/sample.hex"
set +e
TELVAROKIT_PORTS="$LINK" "$BUILD_DIR/TelvaroKit" -P "$LINK" -w "$ROOT/samples/sample.hex"
STATUS=$?
set -e
echo "== exit code $STATUS"

# The chip writes its flash dump when it stops.
kill $SIM
wait $SIM 2>/dev/null || true
trap - EXIT

# The sample's main program is laid out at the start flash address 0x9000.
SIZE=$(stat -c %s "$ROOT/samples/sample.bin")
if cmp -s <(dd if="$RUN_DIR/flash.bin" bs=4096 skip=9 count=$((SIZE / 4096)) 2>/dev/null) "$ROOT/samples/sample.bin"; then
    echo "== The chip's flash at 0x9000 holds samples/sample.bin ($SIZE bytes): the image arrived."
else
    echo "== The chip's flash at 0x9000 differs from samples/sample.bin."
    exit 1
fi
exit $STATUS
