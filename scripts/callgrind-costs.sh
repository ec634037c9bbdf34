# Costs read from a callgrind output file; sourced by callgrind.sh and
# bench-cli.sh.
#
#   cg_total FILE          all instructions of the run
#   cg_inclusive FILE RE   inclusive cost of the functions whose names match
#                          the extended regex RE, summed
#   cg_object FILE OBJ     exclusive cost of every function of the object
#                          file OBJ (e.g. libfcdbfilter.so, or libz.so for
#                          libz.so.1.2.13), summed
#   cg_c_object FILE OBJ   as cg_object, but only the functions with C names
#                          (no argument list: not C++), i.e. the C libraries
#                          linked into the program OBJ (fcdb's SQLite)
#   cg_loading FILE        exclusive cost of the dynamic linker: its object's
#                          functions, and the parts of them that came from its
#                          inlined headers (see below)
#
# With debug information callgrind also lists the parts of a function that
# came from inlined headers, as "header:function": they lie inside the
# function's own inclusive cost, so cg_inclusive counts each name once, at
# its largest. Those lines name no object, so cg_object misses them; for the
# dynamic linker (with the C library's debug information, most of its cost:
# the symbol hash, the relocation loop) cg_loading takes them too, by the
# function's name being one of the linker's or the file being of its sources
# (glibc's elf/).

cg_annotate() { callgrind_annotate --threshold=100 --auto=no "$@" 2>/dev/null; }

cg_total() { cg_annotate "$1" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'; }

cg_inclusive() {
  cg_annotate --inclusive=yes "$1" | awk -v pat="$2" '
    $1 ~ /^[0-9,]+$/ && $2 ~ /^\(/ {
      cost = $1; gsub(",", "", cost)
      fn = $0; sub(/^ *[0-9,]+ +\([^)]*\) +/, "", fn); sub(/^[^:]*:/, "", fn); sub(/ \[[^]]*\]$/, "", fn)
      if (fn ~ pat && cost + 0 > best[fn] + 0) best[fn] = cost
    }
    END { for (f in best) s += best[f]; printf "%d\n", s }'
}

cg_object() {
  cg_annotate "$1" | awk -v obj="$2" '
    $1 ~ /^[0-9,]+$/ && $2 ~ /^\(/ && (index($0, "/" obj "]") || index($0, "/" obj ".")) { c = $1; gsub(",", "", c); s += c }
    END { printf "%d\n", s }'
}

cg_loading() {
  cg_annotate "$1" | awk '
    $1 ~ /^[0-9,]+$/ && $2 ~ /^\(/ {
      c = $1; gsub(",", "", c)
      fn = $0; sub(/^ *[0-9,]+ +\([^)]*\) +/, "", fn)
      if (fn ~ /\]$/) {
        if (index(fn, "/ld-linux-x86-64.so.")) { s += c; f = fn; sub(/ \[[^]]*\]$/, "", f); sub(/^[^:]*:/, "", f); ld[f] = 1 }
      } else if (fn !~ /^PROGRAM TOTALS/) {
        n++; cost[n] = c; file[n] = fn; sub(/:.*/, "", file[n]); name[n] = fn; sub(/^[^:]*:/, "", name[n])
      }
    }
    END {
      for (i = 1; i <= n; i++) if (name[i] in ld || file[i] ~ /^\.\/elf\//) s += cost[i]
      printf "%d\n", s
    }'
}

cg_c_object() {
  cg_annotate "$1" | awk -v obj="$2" '
    $1 ~ /^[0-9,]+$/ && $2 ~ /^\(/ && (index($0, "/" obj "]") || index($0, "/" obj ".")) {
      fn = $0; sub(/^ *[0-9,]+ +\([^)]*\) +/, "", fn); sub(/ \[[^]]*\]$/, "", fn); sub(/^[^:]*:/, "", fn)
      if (fn !~ /[(]/ && fn != "main") { c = $1; gsub(",", "", c); s += c }
    }
    END { printf "%d\n", s }'
}
