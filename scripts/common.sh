# Shared by the scripts in this folder: configure and build one flavour of the
# tree in build/<flavour>.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

# ccache keys on paths relative to the tree, so that a second clone of it
# (CI's, a colleague's) reuses what this machine has compiled already.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"

# zorv_build <flavour> <cmake options...>: configures build/<flavour> and
# builds everything in it, or only the targets named in $ZORV_BUILD_TARGETS.
zorv_build() {
  local flavour=$1; shift
  local dir="$ROOT/build/$flavour"
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  if [[ -n ${ZORV_BUILD_TARGETS:-} ]]; then
    # shellcheck disable=SC2086  # a list of target names
    cmake --build "$dir" --target $ZORV_BUILD_TARGETS
  else
    cmake --build "$dir"
  fi
}
