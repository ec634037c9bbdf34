#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGS...]
# Runs a Windows program of the build under Wine, in the Wine prefix PREFIX
# (made on first use), with Wine's own diagnostics off so that only the
# program's output is seen, and no debugger started when it crashes.
#
# The Wine server and Wine's system processes are started here, apart from
# the caller's output, and kept up 30 s after the last program ends, so that
# a run of many tests pays Wine's start-up once. The program's output goes
# through files: a system process that Wine starts on the program's behalf
# would otherwise hold the caller's pipes (CTest's, test discovery's) open
# until the server ends.
set -e
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
mkdir -p "$(dirname "$prefix")"

# The prefix made, and a server up for it. One run at a time sets up; what it
# starts must not keep the lock (fd 9).
up() {
    (
        flock 9
        if [ ! -e "$prefix/.ready" ]; then
            wineboot --init </dev/null >/dev/null 2>&1 9>&-
            wineserver --wait 9>&-
            touch "$prefix/.ready"
        fi
        # Answers 0 only when no server was up for this prefix.
        if wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
            wineboot </dev/null >/dev/null 2>&1 9>&-
        fi
    ) 9>"$prefix.lock"
}

# Under load (several tests at once, each a Wine process) Wine now and then
# fails to start a program at all: it ends at once with a failing status and
# the program has said nothing, not even a test program's first line. Such a
# run is started again, three times at most, and noted in PREFIX.restarts. A
# program that wrote anything (a failing test, a message of fcdb.exe) or
# ended with 0 is never run again; only Wine's own lines ("wine: ...", a
# debug channel's "0024:err:...") count as nothing from the program.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
attempt=1
while :; do
    up
    status=0
    wine "$@" >"$out" 2>"$err" || status=$?
    if [ "$status" -eq 0 ] || [ -s "$out" ] ||
       grep -qvE '^(wine|wineserver|wineboot): |^[0-9a-f]{4}:(err|fixme|warn|trace):' "$err"; then
        break
    fi
    [ "$attempt" -lt 3 ] || break
    echo "$(date '+%F %T') status $status and no output, attempt $attempt, started again: $*" >>"$prefix.restarts"
    attempt=$((attempt + 1))
    sleep 1
done
cat "$out"
cat "$err" >&2
exit $status
