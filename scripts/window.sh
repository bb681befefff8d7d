#!/usr/bin/env bash
# Builds, starts a simulated chip on a link and opens the window with that link
# in its port list. Without a display the window runs on a virtual screen and a
# screenshot is saved instead.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
EXTRA=()
[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && EXTRA=(xvfb xauth imagemagick)
ensure_packages "${BUILD_PACKAGES[@]}" "${EXTRA[@]}"
# Only the program and the simulated chip; scripts/test.sh builds everything.
build_project TelvaroKit telvarosim

RUN_DIR="$BUILD_DIR/window"
mkdir -p "$RUN_DIR"
cd "$RUN_DIR"
link_cmd_evt_list "$RUN_DIR"
LINK="$RUN_DIR/ttySIM0"
"$BUILD_DIR/tests/simchip/telvarosim" --link "$LINK" --dump-flash "$RUN_DIR/flash.bin" --dump-log "$RUN_DIR/commands.log" &
SIM=$!
trap 'kill $SIM 2>/dev/null; wait $SIM 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$LINK" ] && break; sleep 0.1; done
export TELVAROKIT_PORTS="$LINK"
echo "Simulated chip on $LINK: choose it under \"UART Setting\" and press Connect."
echo "The sample image to write: $ROOT/samples/sample.hex (../../samples/sample.hex from here)."

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    "$BUILD_DIR/TelvaroKit"
else
    xvfb-run -a -s "-screen 0 1400x900x24" sh -c "\"$BUILD_DIR/TelvaroKit\" & sleep 3; import -window root \"$RUN_DIR/window.png\"; kill \$!"
    echo "No display here: the window ran on a virtual screen; screenshot: $RUN_DIR/window.png"
fi
