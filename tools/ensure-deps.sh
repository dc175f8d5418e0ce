# Installs the Debian packages the build needs, when any is missing.
# Sourced by ./run and ./test.
needed=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for pkg in cmake ninja-build g++ libgtest-dev libgmock-dev libncurses-dev; do
  have_pkg "$pkg" || needed+=("$pkg")
done
if [ ${#needed[@]} -gt 0 ]; then
  echo "Installing: ${needed[*]}" >&2
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${needed[@]}" >/dev/null
fi
