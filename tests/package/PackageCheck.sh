#!/usr/bin/env bash
# Packs the build with CPack into a fresh folder and checks the Debian package as
# the package tools and a user would see it: its control fields, its file list, the
# manual pages against --help, the bash completion against --help, the menu and
# software centre entries, and lintian's errors. Needs no root.
#   PackageCheck.sh BUILD_DIR WORK_DIR VERSION
set -euo pipefail
build=$(realpath "$1")
work=$2
version=$3
rm -rf "$work"
mkdir -p "$work/tree"
work=$(realpath "$work")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
arch=$(dpkg --print-architecture)
deb=$work/out/morvane_${version}-1_${arch}.deb
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$work/out")"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = morvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = "${version}-1" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Section)" ] || fail "no Maintainer or Section"
depends=$(field Depends)
echo "Depends: $depends"
names=$(tr ',|' '\n\n' <<<"$depends" | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | sort -u)
for needed in python3 python3-numpy libc6 libqt6widgets6 libopencv-core406 libx11-6; do
    grep -qx "$needed" <<<"$names" || fail "Depends lacks $needed"
done
# Every name is a package of this Debian (the libraries are installed for the build).
for name in $names; do
    dpkg-query -W "$name" >/dev/null 2>&1 || apt-cache show "$name" >/dev/null 2>&1 ||
        fail "Depends names $name, which no Debian package is"
done

# The file list: all below /usr, none below /usr/local, no path of the build.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
grep -v '^/usr/' "$work/files" | grep -vx '/' && fail "files outside /usr"
grep '^/usr/local' "$work/files" && fail "files below /usr/local"
grep -F "$build" "$work/files" && fail "files named after the build folder"
for f in /usr/bin/morvane /usr/bin/morvane-cli /usr/bin/morvane.html \
         /usr/share/morvane/sample/Star/Star.mrvn /usr/share/morvane/sample_movies/shapes.avi \
         /usr/share/morvane/sample_movies/shapes.mp4 /usr/share/morvane/sample_movies/desktop.avi \
         /usr/lib/python3/dist-packages/morvane/__init__.py \
         /usr/share/applications/morvane.desktop /usr/share/icons/hicolor/scalable/apps/morvane.svg \
         /usr/share/man/man1/morvane.1.gz /usr/share/man/man1/morvane-cli.1.gz \
         /usr/share/bash-completion/completions/morvane-cli \
         /usr/share/doc/morvane/copyright /usr/share/doc/morvane/changelog.Debian.gz; do
    grep -qx "$f" "$work/files" || fail "not in the package: $f"
done
grep -qE '^/usr/lib/python3/dist-packages/morvane/_morvane\.cpython-[0-9]+-[^/]*\.so$' "$work/files" ||
    fail "no compiled part of the Python module"
metainfo=$(grep -E '^/usr/share/metainfo/[^/]+\.metainfo\.xml$' "$work/files") ||
    fail "no AppStream entry"

dpkg-deb -x "$deb" "$work/tree"
tree=$work/tree
grep -rlF "$build" "$tree/usr/share/applications" "$tree/usr/share/metainfo" \
    "$tree/usr/share/bash-completion" "$tree/usr/share/man" "$tree/usr/share/doc" &&
    fail "text files that name the build folder"
desktop-file-validate "$tree/usr/share/applications/morvane.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$tree$metainfo" || fail "appstreamcli validate"
grep -q '<launchable type="desktop-id">morvane.desktop</launchable>' "$tree$metainfo" ||
    fail "the AppStream entry does not name the menu entry"
grep -q "<release version=\"$version\"" "$tree$metainfo" || fail "the AppStream release is not $version"

# The manual pages render without warnings; morvane-cli's names every command and
# option of its --help.
cli=$tree/usr/bin/morvane-cli
help=$("$cli" --help)
for page in morvane morvane-cli; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
               "$tree/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
done
zcat "$tree/usr/share/man/man1/morvane.1.gz" | grep -q "morvane $version" ||
    fail "the manual page of morvane is not of $version"
man_text=$(man -l "$tree/usr/share/man/man1/morvane-cli.1.gz" 2>/dev/null | col -b)
commands=$(sed -nE 's/^  ([a-z][a-z-]+)( .*)?$/\1/p' <<<"$help" | sort -u)
[ -n "$commands" ] || fail "no commands in --help"
for word in $commands $(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u); do
    grep -qF -- "$word" <<<"$man_text" || fail "man morvane-cli lacks $word"
done
grep -qF "morvane-cli $version" <<<"$man_text" || fail "man morvane-cli is not of $version"

# The completion offers the commands, each command's options as its usage line in
# --help has them, and the stored data set names.
complete_words() {  # the words after "morvane-cli" -> the completions, one a line
    XDG_CONFIG_HOME=$work/config PATH=$tree/usr/bin:$PATH bash -c '
        source "$1"; shift
        COMP_WORDS=(morvane-cli "$@"); COMP_CWORD=$(($# ))
        _morvane_cli; printf "%s\n" "${COMPREPLY[@]}"' _ \
        "$tree/usr/share/bash-completion/completions/morvane-cli" "$@" | sort -u
}
diff <(complete_words "") <( (echo "$commands"; echo --help; echo --version) | sort -u) ||
    fail "the completion's commands differ from --help's"
for command in detect evaluate capture learn setup; do
    usage=$(awk -v c="$command" '$1 == c {on = 1} on && /^      [A-Z]/ {exit} on' <<<"$help")
    expected=$(grep -oE -- '--[a-z][a-z-]+' <<<"$usage" | sort -u)
    [ -n "$expected" ] || fail "no usage of $command in --help"
    diff <(complete_words "$command" --) <(echo "$expected") ||
        fail "the completion's options of $command differ from --help's"
done
mkdir -p "$work/config"
XDG_CONFIG_HOME=$work/config "$cli" data-set add "My Set" "$work/my-set" Unknown Dot >/dev/null
[ "$(complete_words detect --data-set My)" = "My Set" ] || fail "no data set name completed"
[ "$(complete_words detect --format j)" = jsonl ] || fail "no --format value completed"

# lintian's errors (its warnings are listed).
lintian "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
grep -q '^E:' "$work/lintian.log" && fail "lintian reports errors"
echo "package check passed: $(basename "$deb")"
