#!/usr/bin/env bash
# Installs the package with apt as a user's administrator would, uses it from a
# folder outside the checkout with a fresh home and no other environment, and
# removes and purges it: nothing of it may stay behind. Changes the system, so it
# runs only as root with MORVANE_TEST_INSTALL_PACKAGE=1, and never over an
# installed morvane; skipped (77) otherwise. With MORVANE_PACKAGE_SCREENSHOT=FILE
# it keeps a picture of the installed window (made with the build's screen_tool).
#   PackageInstallCheck.sh BUILD_DIR WORK_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
work=$2
source=$(realpath "$3")
if [ "$(id -u)" -ne 0 ] || [ "${MORVANE_TEST_INSTALL_PACKAGE:-}" != 1 ]; then
    echo "skipped: installs a package; run as root with MORVANE_TEST_INSTALL_PACKAGE=1"
    exit 77
fi
if dpkg-query -W -f='${Status}' morvane 2>/dev/null | grep -q installed; then
    echo "skipped: a morvane package is installed already"
    exit 77
fi
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
# The user's home and working folder lie outside the checkout and the build.
user=$(mktemp -d /tmp/morvane-user.XXXXXX)
mkdir -p "$user/home" "$user/x"
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    if dpkg-query -W -f='${Status}' morvane 2>/dev/null | grep -q installed; then
        apt-get purge -y -q morvane >/dev/null 2>&1 || true
    fi
    rm -rf "$work" "$user"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/morvane_*.deb)

snapshot() { find /usr /etc /opt -xdev 2>/dev/null | sort; }
snapshot >"$work/before"

step "apt-get install $(basename "$deb")"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get install"; }
dpkg -L morvane >"$work/files"

# A user's shell: a folder outside the checkout, a fresh home, nothing else set.
as_user() { (cd "$user/x" && env -i HOME="$user/home" PATH=/usr/bin:/bin "$@"); }
step "morvane-cli --version"
as_user morvane-cli --version | tee "$work/out.txt"
grep -q "^morvane-cli " "$work/out.txt" || fail "--version"
step "morvane-cli setup"
as_user morvane-cli setup | tee "$work/out.txt"
grep -q "sample movies: /usr/share/morvane/sample_movies (set)" "$work/out.txt" || fail setup
grep -q "data set SAMPLE: /usr/share/morvane/sample (saved)" "$work/out.txt" || fail setup
step "morvane-cli detect /usr/share/morvane/sample_movies/shapes.avi"
as_user morvane-cli detect /usr/share/morvane/sample_movies/shapes.avi >"$work/log.csv"
echo "$(wc -l <"$work/log.csv") log lines, $(grep -c ',Star,' "$work/log.csv") of them Star"
grep -q ',Star,' "$work/log.csv" || fail "detect named no Star"
step "/usr/bin/python3 -c 'import morvane'"
as_user /usr/bin/python3 -c 'import morvane; print(morvane.__file__); print(morvane.DataSet("SAMPLE").folder)' |
    tee "$work/out.txt"
grep -qx /usr/lib/python3/dist-packages/morvane/__init__.py "$work/out.txt" || fail "import morvane"
step "man -w morvane-cli; man -w morvane"
as_user man -w morvane-cli | grep -qx /usr/share/man/man1/morvane-cli.1.gz || fail "man -w morvane-cli"
as_user man -w morvane | grep -qx /usr/share/man/man1/morvane.1.gz || fail "man -w morvane"
echo ok
step "bash completion"
as_user bash -c 'source /usr/share/bash-completion/bash_completion
    _completion_loader morvane-cli
    COMP_WORDS=(morvane-cli detect --data-set S); COMP_CWORD=3; _morvane_cli
    printf "%s\n" "${COMPREPLY[@]}"' | tee "$work/out.txt"
grep -qx SAMPLE "$work/out.txt" || fail "the completion did not offer SAMPLE"

step "the window under Xvfb, a user's first start"
display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
rm -rf "$user/home/.config"
(cd "$user/x" && exec env -i HOME="$user/home" PATH=/usr/bin:/bin DISPLAY="$display" \
    /usr/bin/morvane >"$work/window.log" 2>&1) &
window_pid=$!
window=""
for _ in $(seq 100); do
    window=$(DISPLAY=$display xdotool search --onlyvisible --name '^Morvane$' 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { cat "$work/window.log"; fail "no window"; }
echo "window $window"
if [ -n "${MORVANE_PACKAGE_SCREENSHOT:-}" ] && [ -x "$build/tools/screen_tool" ]; then
    sleep 1
    DISPLAY=$display "$build/tools/screen_tool" grab "$window" "$MORVANE_PACKAGE_SCREENSHOT"
fi
grep -q '^SAMPLE_MOVIES_DIR=/usr/share/morvane/sample_movies' "$user/home/.config/Ardwyn/Morvane.ini" ||
    { grep -n SAMPLE "$user/home/.config/Ardwyn/Morvane.ini"; fail "the first start stored no sample movies folder"; }
echo "the first start stored the sample movies folder /usr/share/morvane/sample_movies"
# The window's own way out is tested elsewhere; here it only has to go.
kill "$window_pid" 2>/dev/null || true
for _ in $(seq 100); do kill -0 "$window_pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$window_pid" 2>/dev/null || true
wait "$window_pid" 2>/dev/null || true
kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""

step "apt-get remove morvane; apt-get purge morvane"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q morvane >>"$work/apt.log" 2>&1 || fail "apt-get remove"
left=$(while read -r f; do if [ ! -d "$f" ] && [ -e "$f" ]; then echo "$f"; fi; done <"$work/files")
[ -z "$left" ] || fail "files left after remove: $left"
[ ! -e /usr/lib/python3/dist-packages/morvane ] || fail "the Python package folder stays"
# Without conffiles, removing leaves dpkg nothing to purge; purge what it still knows.
if dpkg-query -W morvane >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q morvane >>"$work/apt.log" 2>&1 ||
        { tail "$work/apt.log"; fail "apt-get purge"; }
fi
dpkg-query -W morvane >/dev/null 2>&1 && fail "dpkg still knows morvane after the purge"
snapshot >"$work/after"
if ! diff "$work/before" "$work/after"; then fail "the system differs after the purge"; fi
echo "no file of the package is left; /usr, /etc and /opt are as before"
