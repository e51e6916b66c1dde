#!/bin/bash
# The part of the smoke test that runs inside the X session made by smoke.sh.
set -u
program=$1
screenshot=$2
already_running_status=3

started=()
cleanup() {
    for pid in "${started[@]}"; do
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
}
trap cleanup EXIT

fail() {
    echo "smoke: FAILED: $*" >&2
    exit 1
}

# Prints the ids of the windows whose name matches, waiting up to $2 seconds for one.
wait_for_window() {
    local ids
    for ((tenth = 0; tenth < $2 * 10; tenth++)); do
        ids=$(xdotool search --onlyvisible --name "$1" 2>/dev/null)
        if [ -n "$ids" ]; then
            echo "$ids"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Waits up to $2 seconds for process $1 to end; its status, or 255 when it did not end.
wait_for_end() {
    for ((tenth = 0; tenth < $2 * 10; tenth++)); do
        if ! kill -0 "$1" 2>/dev/null; then
            wait "$1"
            return $?
        fi
        sleep 0.1
    done
    return 255
}

log="$(dirname "$program")/$(basename "$program").log"
log_size() { stat -c %s "$log" 2>/dev/null || echo 0; }

echo "smoke: starting $program"
"$program" &
first=$!
started+=("$first")
editor=$(wait_for_window '^照片编辑$' 30) || fail "no window 照片编辑 appeared"
echo "smoke: window 照片编辑 is up ($editor)"
[ -d "$HOME/Photo" ] || fail "the photo folder $HOME/Photo was not created"

log_before=$(log_size)
echo "smoke: starting a second instance"
"$program" &
second=$!
started+=("$second")
box=$(wait_for_window '^Kavrel$' 30) || fail "the second start showed no message box"
echo "smoke: the second start shows the box Kavrel ($box)"
[ "$(xdotool search --onlyvisible --name '^照片编辑$' | wc -l)" -eq 1 ] ||
    fail "the second start opened another editor"
if [ -n "$screenshot" ]; then
    import -window root "$screenshot" && echo "smoke: screenshot in $screenshot"
fi

# OK closes the box; the second instance then ends with the already-running status.
xdotool windowfocus --sync "$box" key Return
wait_for_end "$second" 10
status=$?
if [ "$status" -eq 255 ]; then
    fail "the second instance did not end after OK"
fi
[ "$status" -eq "$already_running_status" ] ||
    fail "the second instance ended with status $status, not $already_running_status"
echo "smoke: the second instance ended with status $status"
[ "$(log_size)" -eq "$log_before" ] || fail "the refusal wrote to the log $log"

kill -0 "$first" 2>/dev/null || fail "the first instance did not survive the second start"
xdotool search --onlyvisible --name '^照片编辑$' >/dev/null || fail "the editor window went away"
kill -TERM "$first"
wait_for_end "$first" 10
[ $? -ne 255 ] || fail "the first instance did not end"
echo "smoke: passed"
