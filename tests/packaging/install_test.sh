#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR with prefix /usr and checks that the
# installed programs work from there (the ASPI manager library found in its private
# folder, a virtual recorder reached, an image saved and read back by xorriso), and
# that the desktop entry, AppStream data, manual pages and completion are valid.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || fail "$1 is not installed (apt-get install $2; ./setup.sh installs it)"; }
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need man man-db
need xorriso xorriso

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" || fail "cmake --install: $(tail -3 "$work/install.log")"
bin=$root/usr/bin

for f in usr/bin/tavrin-cli usr/bin/tavrin-vdisc usr/lib/tavrin/libwnaspi32.so \
         usr/share/man/man1/tavrin-cli.1.gz usr/share/man/man1/tavrin-vdisc.1.gz \
         usr/share/bash-completion/completions/tavrin-cli usr/share/doc/tavrin/copyright; do
  [ -e "$root/$f" ] || fail "$f was not installed"
done
[ ! -e "$root/usr/lib/libwnaspi32.so" ] || fail "the library landed on the loader's global path"

# A clean home and a folder that is neither the build nor the install folder.
export HOME=$work/home XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_STATE_HOME= TAVRIN_ASPI_CONFIG=
mkdir -p "$HOME" "$work/elsewhere"
cd "$work/elsewhere"

[ "$("$bin/tavrin-cli" --version)" = "tavrin-cli $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] ||
  fail "tavrin-cli --version: $("$bin/tavrin-cli" --version)"
"$bin/tavrin-vdisc" --version | grep -q '^tavrin-vdisc ' || fail "tavrin-vdisc --version"

devices=$("$bin/tavrin-cli" devices 2>&1) || fail "tavrin-cli devices: $devices"
grep -q 'VIRTUAL RECORDER' <<<"$devices" || fail "no virtual recorder through the installed library: $devices"

mkdir -p src/folder && echo "installed" >src/folder/note.txt
"$bin/tavrin-cli" save-iso -o out.iso src/folder >/dev/null || fail "save-iso from the installed program"
xorriso -osirrox on -indev out.iso -extract / back >/dev/null 2>&1 || fail "xorriso cannot read the image"
cmp -s back/folder/note.txt src/folder/note.txt || fail "the image does not hold the file"

if [ -e "$root/usr/bin/tavrin" ]; then
  [ "$("$bin/tavrin" --version)" = "$("$bin/tavrin-cli" --version | sed 's/^tavrin-cli/tavrin/')" ] || fail "tavrin --version"
  "$bin/tavrin" --help | grep -q '^Usage: tavrin' || fail "tavrin --help"
  desktop=$root/usr/share/applications/io.tavrin.Tavrin.desktop
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
  grep -q '^MimeType=application/x-cd-image;$' "$desktop" || fail "the desktop entry does not open ISO images"
  grep -q '^Exec=tavrin %f$' "$desktop" || fail "the desktop entry does not pass the file"
  [ -e "$root/usr/share/icons/hicolor/scalable/apps/io.tavrin.Tavrin.svg" ] || fail "no icon"
  appstreamcli validate --no-net "$root/usr/share/metainfo/io.tavrin.Tavrin.metainfo.xml" >"$work/as.log" ||
    fail "appstreamcli: $(cat "$work/as.log")"
fi

for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $(basename "$page"): $warnings"
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME' || fail "man $(basename "$page") renders no NAME"
done

# The completion offers the commands and a command's options.
completion=$root/usr/share/bash-completion/completions/tavrin-cli
[ -e /usr/share/bash-completion/bash_completion ] ||
  fail "bash-completion is not installed (apt-get install bash-completion; ./setup.sh installs it)"
offered=$(bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"
  COMP_WORDS=(tavrin-cli bu); COMP_CWORD=1; COMP_LINE="tavrin-cli bu"; COMP_POINT=${#COMP_LINE}
  _tavrin_cli; echo "${COMPREPLY[*]}"' _ "$completion")
[ "$offered" = "burn burn-iso" ] || fail "completion of 'tavrin-cli bu': '$offered'"
echo "packaging.install: passed"
