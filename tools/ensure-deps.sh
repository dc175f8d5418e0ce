# Installs the Debian packages the build needs, when any is missing.
# Sourced by ./run, ./test and fuzz/run; ensure_packages is for further needs.
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
ensure_packages() {
  local needed=() pkg sudo=""
  for pkg in "$@"; do
    have_pkg "$pkg" || needed+=("$pkg")
  done
  [ ${#needed[@]} -gt 0 ] || return 0
  echo "Installing: ${needed[*]}" >&2
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${needed[@]}" >/dev/null
}
ensure_packages cmake ninja-build g++ libgtest-dev libgmock-dev libncurses-dev faketime util-linux \
  openssh-server openssh-client \
  dpkg-dev debhelper lintian systemd logrotate
