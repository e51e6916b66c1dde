#!/bin/bash
# The part of the desktop test that runs inside the X session made by desktop.sh.
set -u
prefix=$1
probe=$2
work=$3
shots=$4

started=()
cleanup() {
    for pid in "${started[@]}"; do
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
}
trap cleanup EXIT

fail() {
    echo "desktop: FAILED: $*" >&2
    shot failed
    exit 1
}
shot() {
    if [ -n "$shots" ]; then
        mkdir -p "$shots" && "$probe" shot "$shots/$1.png" && echo "desktop: screenshot $shots/$1.png"
    fi
}
# xdotool matches the Chinese window titles as UTF-8 only in a UTF-8 locale.
x() { LC_ALL=C.UTF-8 xdotool "$@"; }

# Prints the ids of the visible windows whose name matches, waiting up to $2 seconds for $3 (1)
# of them.
wait_for_windows() {
    local ids
    for ((tenth = 0; tenth < $2 * 10; tenth++)); do
        ids=$(x search --onlyvisible --name "$1" 2>/dev/null)
        if [ -n "$ids" ] && [ "$(echo "$ids" | wc -l)" -ge "${3:-1}" ]; then
            echo "$ids"
            return 0
        fi
        sleep 0.1
    done
    return 1
}
# "count centreX centreY left top right bottom" of the screen's pixels near a colour.
mark() { "$probe" find "$1"; }
# Waits up to 5 seconds for the mark of colour $1 to pass the test $2 (on count, cx, cy, ...).
wait_for_mark() {
    local count cx cy left top right bottom
    for ((tenth = 0; tenth < 50; tenth++)); do
        read -r count cx cy left top right bottom < <(mark "$1")
        if eval "$2"; then
            echo "$count $cx $cy $left $top $right $bottom"
            return 0
        fi
        sleep 0.1
    done
    return 1
}
near() { awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { exit !((a - b) <= d && (b - a) <= d) }'; }

openbox --sm-disable >/dev/null 2>&1 &
started+=($!)
for ((tenth = 0; tenth < 100; tenth++)); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    fail "the window manager openbox did not start"
echo "desktop: openbox is managing the screen"

picture=$work/examinee.jpg
"$probe" picture "$picture" 6000 4000 || fail "could not make the test picture"
mkdir -p "$HOME/Photo"
printf 'the photo of the last examinee' >"$HOME/Photo/Student.jpg"

# Started as the desktop entry says, with the picture for its %f.
desktop=$prefix/share/applications/org.kavrel.Kavrel.desktop
read -ra words < <(sed -n 's/^Exec=//p' "$desktop" | head -n 1)
for i in "${!words[@]}"; do
    [ "${words[$i]}" = "%f" ] && words[$i]=$picture
done
echo "desktop: starting ${words[*]} under LANG=zh_CN.UTF-8"
# Freed memory is scribbled over, so that a use after free ends the program here at once.
PATH="$prefix/bin:$PATH" LANG=zh_CN.UTF-8 MALLOC_PERTURB_=165 "${words[@]}" &
program=$!
started+=("$program")

editor=$(wait_for_windows '^照片编辑$' 30) || fail "no window 照片编辑 appeared"
x windowactivate --sync "$editor" 2>/dev/null
read -r count cx cy rest < <(wait_for_mark ff00ff '[ "$count" -gt 100 ]') ||
    fail "the picture named on the command line does not show"
echo "desktop: the picture from the command line shows (mark at $cx,$cy, $count pixels)"
shot opened

# Ctrl+wheel towards the screen zooms in by 10 % around the pointer: the mark under the
# pointer stays there (to a scroll unit) and grows by 1.1 squared.
px=$(printf '%.0f' "$cx")
py=$(printf '%.0f' "$cy")
x mousemove --sync "$px" "$py"
sleep 0.2
x keydown ctrl click 4 keyup ctrl
read -r count2 cx2 cy2 rest < <(wait_for_mark ff00ff "[ \"\$count\" -gt $((count * 115 / 100)) ]") ||
    fail "Ctrl+wheel did not zoom in (the mark stayed at $count pixels)"
near "$cx2" "$px" 2.5 && near "$cy2" "$py" 2.5 ||
    fail "the point under the pointer moved: ($px,$py) -> ($cx2,$cy2)"
echo "desktop: Ctrl+wheel zoomed in at the pointer: mark $count -> $count2 pixels, at ($cx2,$cy2)"
# Once more in, then out: out of the first step the picture's left edge would come into the
# view, where no scroll place can keep the point.
x keydown ctrl click 4 keyup ctrl
read -r count2 cx2 cy2 rest < <(wait_for_mark ff00ff "[ \"\$count\" -gt $((count2 * 115 / 100)) ]") ||
    fail "the second Ctrl+wheel did not zoom in"
x keydown ctrl click 5 keyup ctrl
read -r count3 cx3 cy3 rest < <(wait_for_mark ff00ff "[ \"\$count\" -lt $((count2 * 90 / 100)) ]") ||
    fail "Ctrl+wheel did not zoom out"
near "$cx3" "$px" 2.5 && near "$cy3" "$py" 2.5 ||
    fail "the point under the pointer moved when zooming out: ($px,$py) -> ($cx3,$cy3)"
echo "desktop: and out again: mark $count3 pixels at ($cx3,$cy3)"

# 0 fits the whole picture into the view: its four corners show, 3 : 2 apart, as wide as the
# view lets it be.
x key 0
read -r _ gx gy gleft gtop _ _ < <(wait_for_mark 00ff00 '[ "$count" -gt 10 ] && [ "$right" -lt 1000 ]') ||
    fail "after 0 the picture's top left corner does not show"
read -r _ bx _ _ _ bright _ < <(wait_for_mark 0000ff '[ "$count" -gt 10 ]') ||
    fail "after 0 the top right corner does not show"
read -r _ _ yy _ _ _ ybottom < <(wait_for_mark ffff00 '[ "$count" -gt 10 ]') ||
    fail "after 0 the bottom left corner does not show"
read -r _ cxc cyc _ _ _ _ < <(wait_for_mark 00ffff '[ "$count" -gt 10 ]') ||
    fail "after 0 the bottom right corner does not show"
near "$cxc" "$bx" 2 && near "$cyc" "$yy" 2 || fail "the corners are no rectangle"
eval "$(x getwindowgeometry --shell "$editor")"
shown_width=$((bright - gleft + 1))
shown_height=$((ybottom - gtop + 1))
awk -v w="$shown_width" -v h="$shown_height" 'BEGIN { exit !(w / h > 1.48 && w / h < 1.52) }' ||
    fail "the fitted picture is ${shown_width}x$shown_height, not 3 : 2"
[ "$gleft" -ge "$X" ] && [ "$gtop" -ge "$Y" ] && [ "$bright" -lt $((X + WIDTH)) ] &&
    [ "$ybottom" -lt $((Y + HEIGHT)) ] || fail "the fitted picture reaches out of the window"
[ "$shown_width" -gt $((WIDTH - 40)) ] ||
    fail "the fitted picture is $shown_width pixels wide in a window of $WIDTH"
echo "desktop: 0 fitted the picture: ${shown_width}x$shown_height in the window ${WIDTH}x$HEIGHT"
shot fitted

# Cut and save: the save dialog speaks Chinese, starts in the photo folder with the photo's name
# and asks before it replaces the photo there.
x key ctrl+x
sleep 0.3
x key ctrl+s
wait_for_windows '^另存为$' 10 >/dev/null || fail "no save dialog titled 另存为 appeared"
echo "desktop: the save dialog is titled 另存为"
sleep 0.5
shot save-dialog
x key Return
wait_for_windows '^另存为$' 10 2 >/dev/null ||
    fail "saving over the existing Student.jpg asked nothing"
echo "desktop: saving over Student.jpg asks first"
sleep 0.3
shot replace-question
x key Return
sleep 0.5
[ "$(cat "$HOME/Photo/Student.jpg")" = 'the photo of the last examinee' ] ||
    fail "Student.jpg was replaced although the answer was No"
x key ctrl+a
x type --delay 20 new.jpg
x key Return
wait_for_windows '^Kavrel$' 15 >/dev/null || fail "no message after saving new.jpg"
sleep 0.3
shot saved
[ "$("$probe" size "$HOME/Photo/new.jpg")" = "150 210" ] ||
    fail "the photo folder has no 150 x 210 new.jpg"
echo "desktop: saved $HOME/Photo/new.jpg, 150 x 210"
# The window's keys typed on over the box do nothing behind it, and end nothing.
for key in f g ctrl+z 0 plus p; do
    x key "$key"
done
sleep 0.3
kill -0 "$program" 2>/dev/null || fail "keys pressed over the message box ended the program"
wait_for_windows '^Kavrel$' 1 >/dev/null || fail "keys pressed over the message box closed it"
echo "desktop: F, G, Ctrl+Z, 0, + and P over the message box left it and the editor alone"
x key Return
sleep 0.3

x windowactivate --sync "$editor" 2>/dev/null
x key ctrl+q
for ((tenth = 0; tenth < 100; tenth++)); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program" 2>/dev/null && fail "Ctrl+Q did not end the program"
wait "$program"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "desktop: passed"
