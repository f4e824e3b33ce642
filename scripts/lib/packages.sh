# Debian packages the scripts need, and a function that installs the missing ones.
# shellcheck shell=bash

# The program's build, and the benchmark tools' XFixes library so that every build has them;
# the window's font is taken from IPAPGothic with fontTools, the link's key made with OpenSSL.
BUILD_PACKAGES=(cmake ninja-build gcc g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
    libxkbcommon-dev libxcb1-dev libxcb-keysyms1-dev libfontconfig-dev libxcb-xfixes0-dev
    libwayland-dev libssl-dev python3-fonttools fonts-ipafont-gothic)
# The X11 platform plugin and a Japanese font for the window's captions.
RUN_PACKAGES=(qt6-qpa-plugins fonts-ipafont-gothic)
TEST_PACKAGES=(xvfb xauth trayer xdotool xclip x11-utils python3 python3-xlib iproute2
    dbus-daemon python3-dbus python3-gi dunst
    desktop-file-utils appstream valgrind openbox mutter
    xdg-desktop-portal xdg-desktop-portal-kde libkf5globalaccel-bin
    sway xwayland foot wl-clipboard wtype x11-xserver-utils copyq nftables)
# clang with its libFuzzer and sanitizer runtimes, and the symbolizer for readable reports.
FUZZ_PACKAGES=(clang libclang-rt-14-dev llvm)
# scripts/lint: the formatter and clang-tidy of the same LLVM release as the fuzzing's clang.
LINT_PACKAGES=(clang-format-14 clang-tidy-14)
# scripts/package: debhelper's dh with dpkg-buildpackage, which insists on build-essential,
# and lintian to check the result.
PACKAGE_PACKAGES=(debhelper dpkg-dev build-essential fakeroot lintian)

# How long an install waits for apt's locks while another program (apt-daily, a software
# centre, an update in another terminal) holds them.
APT_LOCK_SECONDS=600

# apt_get [ARGUMENTS...]: apt-get as root, through sudo when needed. The environment goes
# through `env`, since sudo's env_reset would drop it.
apt_get() {
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -o "DPkg::Lock::Timeout=$APT_LOCK_SECONDS" "$@"
}

# apt-get update takes the package lists' lock without waiting, whatever DPkg::Lock::Timeout
# says, so a background update makes it fail at once: try again while that lock is the reason.
update_package_lists() {
    local errors status deadline=$((SECONDS + APT_LOCK_SECONDS)) told=
    errors=$(mktemp)
    while true; do
        status=0
        apt_get update -qq 2>"$errors" || status=$?
        if [ "$status" -eq 0 ] || ! grep -q "/var/lib/apt/lists/lock" "$errors" \
            || [ "$SECONDS" -ge "$deadline" ]; then
            break
        fi
        if [ -z "$told" ]; then
            echo "Another program is updating the package lists; waiting for it to finish."
            told=1
        fi
        sleep 2
    done
    cat "$errors" >&2
    rm -f "$errors"
    return "$status"
}

ensure_packages() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
        echo "These Debian packages are missing and neither root nor sudo is at hand: ${missing[*]}" >&2
        return 1
    fi
    echo "Installing: ${missing[*]}"
    update_package_lists
    apt_get install -y -qq --no-install-recommends "${missing[@]}"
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
