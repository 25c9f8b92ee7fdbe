# Shared by run.sh and test.sh: installs what is missing, then configures and
# builds a build tree. Sourced, not run.

KM_PACKAGES=(
    build-essential cmake ninja-build ccache lld pkg-config
    qt6-base-dev qt6-qpa-plugins libqt6test6
    libgtest-dev libgmock-dev libbenchmark-dev
    libzip-dev zip libcairo2-dev libpango1.0-dev libgdk-pixbuf-2.0-dev
    libxlsxwriter-dev libcups2-dev cups libcurl4-openssl-dev libasound2-dev
    fonts-liberation poppler-utils python3 python3-dbf python3-openpyxl locales
)

km_install_missing() {
    local missing=()
    local pkg
    for pkg in "${KM_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    # Root installs directly; anyone else needs sudo.
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "These packages are missing: ${missing[*]}" >&2
            echo "Install them as root (apt-get install ${missing[*]}), or install sudo, then run this again." >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# km_build <tree> [<target>...] [cmake options...]  (KM_JOBS sets the job count)
# Configures <tree> with the project's one set of flags (warnings are
# errors) plus the options given (those starting with "-"), and builds the
# targets named (everything when none, or "all"). run.sh and test.sh share
# the tree "build" with the same flags, so one after the other rebuilds
# nothing.
km_build() {
    local tree="$1"
    shift
    local targets=() options=() arg
    # A second target used to reach cmake as an option and be ignored
    # without a word: every word that is not an option is a target.
    for arg in "$@"; do
        case "$arg" in
        -*) options+=("$arg") ;;
        *) targets+=("$arg") ;;
        esac
    done
    [ ${#targets[@]} -ne 0 ] || targets=(all)
    # One cache for every checkout; the build's own ccache settings (in the
    # top CMakeLists.txt) let a fresh clone reuse another checkout's objects.
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
    cmake -S . -B "$tree" -G Ninja -DKM_WERROR=ON "${options[@]}" >/dev/null
    cmake --build "$tree" --target "${targets[@]}" -j "${KM_JOBS:-$(nproc)}"
}
