#!/bin/bash
# Smoke test of the real program on an X server: the editor window "照片编辑" appears, a second
# start is refused with the message box "Kavrel" and ends with the already-running status,
# and the first instance goes on. Runs in a scratch home, settings and runtime folder.
#   smoke.sh <program> [screenshot.png]
set -u

program=$(readlink -f "${1:?usage: smoke.sh <program> [screenshot.png]}")
screenshot=${2:-}
for tool in xvfb-run xauth xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "smoke: $tool is missing (Debian packages xvfb, xauth, xdotool)" >&2
        exit 1
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
export QT_QPA_PLATFORM=xcb
# xdotool matches the Chinese window titles as UTF-8 only in a UTF-8 locale; C.UTF-8 is always
# there on Debian, whatever the machine's own locale.
export LC_ALL=C.UTF-8

xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash "$(dirname "$(readlink -f "$0")")/smoke-session.sh" "$program" "$screenshot"
