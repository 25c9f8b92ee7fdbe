# Shared by run.sh and test.sh: installs what is missing, then configures and
# builds the one build tree. Sourced, not run.

KM_PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config
    qt6-base-dev qt6-qpa-plugins libqt6test6
    libgtest-dev libgmock-dev libbenchmark-dev
    libzip-dev zip libcairo2-dev libpango1.0-dev libgdk-pixbuf-2.0-dev
    libxlsxwriter-dev libcups2-dev cups libcurl4-openssl-dev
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
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

km_build() {
    local werror="$1"
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
    cmake -S . -B build -G Ninja -DKM_WERROR="$werror" >/dev/null
    cmake --build build -j "$(nproc)"
}
