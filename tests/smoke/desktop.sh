#!/bin/bash
# The desktop test: installs the build into a scratch prefix (install-check.sh), then starts the
# installed program as its desktop entry says, with a 24-megapixel picture, on Xvfb under the
# openbox window manager and LANG=zh_CN.UTF-8, and works it as an operator would (see
# desktop-session.sh). Screenshots go to $KAVREL_DESKTOP_SHOTS when it names a folder.
#   desktop.sh <build folder> <screen-probe>
set -u
build=$(readlink -f "${1:?usage: desktop.sh <build folder> <screen-probe>}")
probe=$(readlink -f "${2:?usage: desktop.sh <build folder> <screen-probe>}")
here=$(dirname "$(readlink -f "$0")")
for tool in xvfb-run xauth xdotool xprop openbox localedef; do
    if ! command -v "$tool" >/dev/null; then
        echo "desktop: $tool is missing (Debian packages xvfb, xauth, xdotool, x11-utils," \
            "openbox, libc-bin)" >&2
        exit 1
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/runtime" "$scratch/state" "$scratch/work"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_STATE_HOME="$scratch/state"
export QT_QPA_PLATFORM=xcb
unset LC_ALL LANGUAGE XDG_CURRENT_DESKTOP

# The operator's locale. A fresh Debian has only C.UTF-8 compiled; zh_CN.UTF-8 is compiled here
# from the definitions of the locales package, into the scratch folder, when the machine lacks it.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
    if [ ! -f /usr/share/i18n/locales/zh_CN ]; then
        echo "desktop: the zh_CN locale's definition is missing (Debian package locales)" >&2
        exit 1
    fi
    mkdir -p "$scratch/locale"
    localedef -i zh_CN -f UTF-8 "$scratch/locale/zh_CN.UTF-8" 2>/dev/null ||
        { echo "desktop: localedef could not make zh_CN.UTF-8" >&2; exit 1; }
    export LOCPATH="$scratch/locale"
fi

bash "$here/install-check.sh" "$build" "$scratch/prefix" || exit 1

xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash "$here/desktop-session.sh" "$scratch/prefix" "$probe" "$scratch/work" \
    "${KAVREL_DESKTOP_SHOTS:-}"
