#!/bin/bash
# Installs the build into a prefix with `cmake --install` and checks what the desktop sees:
# the desktop entry and the AppStream metainfo validate, the program the entry starts and the
# icon it names are there (the icon at every size, each PNG of its folder's size), and the
# metainfo launches that entry.
#   install-check.sh <build folder> <prefix>
set -u
build=${1:?usage: install-check.sh <build folder> <prefix>}
prefix=${2:?usage: install-check.sh <build folder> <prefix>}
id=org.kavrel.Kavrel

fail() {
    echo "install: FAILED: $*" >&2
    exit 1
}
for tool in desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null ||
        fail "$tool is missing (Debian packages desktop-file-utils, appstream)"
done

cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"

desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
[ -f "$desktop" ] || fail "no desktop entry $desktop"
[ -f "$metainfo" ] || fail "no metainfo $metainfo"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net --strict "$metainfo" >/dev/null ||
    fail "appstreamcli rejects $metainfo: $(appstreamcli validate --no-net --strict "$metainfo")"

# The keys of the [Desktop Entry] group, as a desktop reads them.
entry() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }

exec_line=$(entry Exec)
program=${exec_line%% *}
[ -x "$prefix/bin/$program" ] || fail "Exec=$exec_line: no program $prefix/bin/$program"
[ -x "$prefix/bin/kavrel-jpeg" ] || fail "kavrel-jpeg is not installed"
case " $exec_line " in
*" %f "* | *" %F "* | *" %u "* | *" %U "*) ;;
*) fail "Exec=$exec_line takes no file, so \"open with\" cannot hand it a picture" ;;
esac
version=$("$prefix/bin/$program" --version) || fail "$program --version failed"
[[ $version == Kavrel\ * ]] || fail "$program --version says '$version'"

icon=$(entry Icon)
[ "$icon" = "$id" ] || fail "Icon=$icon, not $id"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
for size in 16 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
    [ -f "$png" ] || fail "no icon $png"
    # PNG: the width and height are the big-endian words at bytes 16 and 20.
    read -r width height < <(od -An -tu4 --endian=big -j16 -N8 "$png")
    [ "$width" = "$size" ] && [ "$height" = "$size" ] ||
        fail "$png is ${width}x$height, not ${size}x$size"
done

mime=$(entry MimeType)
for type in image/jpeg image/png image/bmp image/gif; do
    [[ ";$mime" == *";$type;"* ]] || fail "MimeType=$mime lacks $type"
done
categories=$(entry Categories)
[[ ";$categories" == *";Graphics;"* && ";$categories" == *";Photography;"* ]] ||
    fail "Categories=$categories"
grep -q '^Name\[zh_CN\]=' "$desktop" || fail "the desktop entry has no Chinese name"

grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
echo "install: passed ($prefix: $program, kavrel-jpeg, $id.desktop, icons, metainfo)"
