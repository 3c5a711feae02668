# Shared by the project's scripts: the package list and the install check.
QV_PACKAGES=(
  build-essential cmake pkg-config
  libssl-dev openssl libcurl4-openssl-dev libjsoncpp-dev libspdlog-dev libfmt-dev
  libtinyxml2-dev zlib1g-dev libminizip-dev libqrencode-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libdeflate-dev
  python3 xxd unzip util-linux binutils
  libcpp-httplib-dev tinyproxy microsocks dante-server
  python3-pyftpdlib
  libx11-dev libxres-dev xvfb x11-utils
  libudev-dev zbar-tools qrencode
  libpng-dev libjpeg62-turbo-dev libgif-dev
  zip libarchive-tools p7zip-full
  xclip xsel libxrandr-dev
)
# Only for scripts/fuzz.sh (libFuzzer needs clang); scripts/setup.sh installs them too.
QV_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

qv_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# Installs the missing packages with apt-get when root; otherwise names the command to run.
# Installs QV_PACKAGES, and the further packages given as arguments.
qv_install_packages() {
  local missing=()
  local p
  for p in "${QV_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing packages. Run as root:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
}

# Build and test parallelism: QV_JOBS when set, else one job per processor.
qv_jobs() { echo "${QV_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }
