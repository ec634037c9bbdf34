#!/bin/sh
# wine-restart.sh WINE_RUN WORK
# cmake/wine-run.sh (WINE_RUN) starts a program again only when Wine could
# not start it: a stand-in `wine` first in PATH ends a number of times with a
# failing status and no output (as Wine does when a start fails under load),
# or is a program that fails by itself, with output or with a status alone.
set -eu
wine_run=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin" "$work/prefix/x"
touch "$work/prefix/.ready"
# Neither the prefix nor the server is Wine's here.
for tool in wineboot wineserver; do
    printf '#!/bin/sh\nexit 1\n' >"$work/bin/$tool"
done
# wine PROGRAM ...: the first FAILS starts fail silently, then PROGRAM runs.
cat >"$work/bin/wine" <<'STANDIN'
#!/bin/sh
n=$(cat "$WORK/starts" 2>/dev/null || echo 0)
echo $((n + 1)) >"$WORK/starts"
[ "$n" -ge "$FAILS" ] || exit 5
exec "$@"
STANDIN
chmod +x "$work/bin/"*
PATH=$work/bin:$PATH
export PATH WORK=$work

failures=0
# case LABEL FAILS WANT_STATUS WANT_STARTS WANT_OUTPUT PROGRAM...
case_() {
    label=$1 fails=$2 want_status=$3 want_starts=$4 want_output=$5
    shift 5
    rm -f "$work/starts" "$work/prefix.restarts"
    status=0
    output=$(FAILS=$fails "$wine_run" "$work/prefix" "$@" 2>&1) || status=$?
    starts=$(cat "$work/starts")
    if [ "$status" != "$want_status" ] || [ "$starts" != "$want_starts" ] || [ "$output" != "$want_output" ]; then
        echo "FAILED $label: status $status (want $want_status), $starts starts (want $want_starts), output [$output] (want [$want_output])"
        failures=$((failures + 1))
    fi
}
case_ "starts at once"                 0 0 1 "hello"       sh -c 'echo hello'
case_ "two failed starts, then runs"   2 0 3 "hello"       sh -c 'echo hello'
case_ "never starts: three tries"      9 5 3 ""            sh -c 'echo hello'
case_ "a failing test is not retried"  0 1 1 "[  FAILED  ]" sh -c 'echo "[  FAILED  ]"; exit 1'
case_ "a message on stderr alone"      0 2 1 "fcdb: x.FOL: No such file" sh -c 'echo "fcdb: x.FOL: No such file" >&2; exit 2'
# A failed start that Wine reports in a line of its own is started again too.
cat >"$work/bin/wine" <<'STANDIN'
#!/bin/sh
n=$(cat "$WORK/starts" 2>/dev/null || echo 0)
echo $((n + 1)) >"$WORK/starts"
if [ "$n" -lt "$FAILS" ]; then echo "wine: could not connect to the server" >&2; exit 1; fi
exec "$@"
STANDIN
case_ "a start failure Wine names"     1 0 2 "hello"       sh -c 'echo hello'
[ "$(wc -l <"$work/prefix.restarts")" -eq 1 ] || { echo "FAILED: the restart is not noted"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || exit 1
echo "wine-run.sh: 6 cases"
