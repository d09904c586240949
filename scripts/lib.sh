# Shared by scripts/run and scripts/test: install what scripts/deps lists and is missing,
# then configure and build one tree.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 4)

# missing_deps LIST...: the packages of the lists that are not installed, one a line.
missing_deps() {
  local list pkg
  for list in "$@"; do
    while read -r pkg; do
      case "$pkg" in ''|'#'*) continue ;; esac
      dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || echo "$pkg"
    done < "$top/scripts/$list"
  done
}

# install_deps LIST...: installs what the lists name and the machine lacks. apt is called
# only when something is missing, so a machine with everything installed needs no network.
install_deps() {
  local missing=()
  mapfile -t missing < <(missing_deps "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  # The TFTP server is only a speed reference that the transfer benchmark starts on loopback
  # itself; its package must not leave a system service listening.
  local policy=
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    policy=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
  fi
  local rc=0
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" || rc=$?
  [ -n "$policy" ] && $sudo rm -f "$policy"
  if command -v systemctl >/dev/null && systemctl list-unit-files tftpd-hpa.service >/dev/null 2>&1; then
    $sudo systemctl disable --now tftpd-hpa.service >/dev/null 2>&1 || true
  fi
  return $rc
}

# build_tree DIR [cmake options...]
build_tree() {
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
