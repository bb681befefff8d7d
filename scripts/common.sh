# Shared by the scripts: package installation and the build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

# Installs the Debian packages that are missing (apt-get update only when needed).
ensure_packages() {
    local missing=()
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

BUILD_PACKAGES=(g++ make cmake qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev)

# Builds the given targets, or everything without arguments.
build_project() {
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    cmake --build "$BUILD_DIR" -j"$(nproc)" "${targets[@]}"
}

# The program finds its command-definition files in "cmdEvtList" under the
# working directory: link the repository's folder into a run directory.
link_cmd_evt_list() {
    local target="$1/cmdEvtList"
    if [ -L "$target" ] || [ ! -e "$target" ]; then
        ln -sfn "$ROOT/cmdEvtList" "$target"
    fi
}

# The same sources under AddressSanitizer and UndefinedBehaviorSanitizer, in a
# build directory of their own.
ASAN_BUILD_DIR="${ASAN_BUILD_DIR:-$ROOT/build-asan}"
SANITIZE_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"

build_sanitized() {
    cmake -S "$ROOT" -B "$ASAN_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="$SANITIZE_FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$SANITIZE_FLAGS" >/dev/null
    cmake --build "$ASAN_BUILD_DIR" -j"$(nproc)"
}

# Leaks of Qt's and fontconfig's own that the program cannot free are listed in
# scripts/lsan.supp; any other leak, and any sanitizer error, fails the test.
sanitizer_environment() {
    # Allocation stacks come from the fast unwinder: they end at the first Qt
    # frame, which is what lsan.supp names (the full unwinder costs about 5 times
    # the run). Error reports still unwind in full.
    export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=1:malloc_context_size=10:strict_string_checks=1:detect_stack_use_after_return=1"
    export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
}
