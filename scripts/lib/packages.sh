# Debian packages the scripts need, and a function that installs the missing ones.
# shellcheck shell=bash

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
    libxkbcommon-dev libxcb1-dev libxcb-keysyms1-dev libfontconfig-dev)
# The X11 platform plugin and a Japanese font for the window's captions.
RUN_PACKAGES=(qt6-qpa-plugins fonts-ipafont-gothic)
TEST_PACKAGES=(xvfb xauth trayer xdotool xclip x11-utils python3 python3-xlib iproute2
    dbus-daemon python3-dbus python3-gi
    desktop-file-utils appstream valgrind)
# clang with its libFuzzer and sanitizer runtimes, and the symbolizer for readable reports.
FUZZ_PACKAGES=(clang libclang-rt-14-dev llvm)

ensure_packages() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "These Debian packages are missing and neither root nor sudo is at hand: ${missing[*]}" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_and_build SOURCE BUILD [CMAKE OPTIONS...] [-- TARGETS...]
configure_and_build() {
    local source_dir=$1 build_dir=$2 options=() targets=()
    shift 2
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
    [ $# -gt 0 ] && shift && targets=(--target "$@")
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
    cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
}
