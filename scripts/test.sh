#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# tshark and text2pcap: the HCI decoder is checked against an independent dissector;
# srecord: srec_cat, the independent HEX reader the reader is cross-checked with.
ensure_packages "${BUILD_PACKAGES[@]}" tshark srecord
build_project
cd "$BUILD_DIR"
# Half as many tests at once as cores: each one runs a simulated chip on a
# thread of its own whose framing depends on timely scheduling.
JOBS=$(( ($(nproc) + 1) / 2 ))
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$JOBS"

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
build_sanitized
cd "$ASAN_BUILD_DIR"
sanitizer_environment
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$JOBS"
