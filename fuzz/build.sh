#!/bin/bash -eu
# Builds every fuzz target the way continuous-fuzzing services build them:
# with the compilers and flags they give ($CC, $CXX, $CFLAGS, $CXXFLAGS, the
# sanitizers and the coverage among them), linked with their engine
# ($LIB_FUZZING_ENGINE), into $OUT. Beside each binary: <target>_seed_corpus.zip
# (the committed corpus, fuzz/corpus/<target>/) and <target>.dict, and the
# stand-ins of the host's libraries the targets load (found through $ORIGIN).
# The build tree goes to $WORK (a temporary folder when it is not set).
#
#   CC=clang CXX=clang++ CFLAGS="-fsanitize=address,fuzzer-no-link" \
#   CXXFLAGS="-fsanitize=address,fuzzer-no-link" LIB_FUZZING_ENGINE=-fsanitize=fuzzer \
#   OUT=/tmp/out fuzz/build.sh
src=$(cd "$(dirname "$0")/.." && pwd)
targets=(fuzz_protocol fuzz_structured fuzz_salvage fuzz_host)
: "${CC:?}" "${CXX:?}" "${CFLAGS?}" "${CXXFLAGS?}" "${LIB_FUZZING_ENGINE:?}" "${OUT:?}"
work=${WORK:-}
if [[ -z $work ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# CMake takes CFLAGS and CXXFLAGS from the environment; no build type adds
# flags of its own.
cmake -S "$src" -B "$work/fcdb-fuzz" -DCMAKE_BUILD_TYPE= -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
  -DFCDB_FUZZ=ON -DFCDB_FUZZ_ENGINE="$LIB_FUZZING_ENGINE" -DFCDB_TESTS=OFF -DFCDB_TOOLS=OFF >/dev/null
cmake --build "$work/fcdb-fuzz" -j"${FCDB_JOBS:-6}" --target "${targets[@]}"

mkdir -p "$OUT"
bin="$work/fcdb-fuzz/bin"
cp "$bin"/lib*.so "$OUT/"
for t in "${targets[@]}"; do
  cp "$bin/$t" "$OUT/$t"
  rm -f "$OUT/${t}_seed_corpus.zip"
  (cd "$src/fuzz/corpus/$t" && zip -q -j "$OUT/${t}_seed_corpus.zip" ./*)
  cp "$src/fuzz/fcdb.dict" "$OUT/$t.dict"
done
