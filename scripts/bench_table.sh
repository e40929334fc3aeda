#!/usr/bin/env bash
# Refreshes the figure table of bench/README.md from the "figure" lines of a benchmark run
# (scripts/bench.sh writes them to build/bench/figures.txt). Rows are keyed by the figure's
# label: figures of this run replace their rows, the others keep theirs, new ones are appended.
# Usage: scripts/bench_table.sh FIGURES README
set -euo pipefail
figures=$1
readme=$2
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
machine="$(hostname), ${cpu:-unknown CPU}, $(nproc) threads, load $(cut -d' ' -f1 /proc/loadavg)"
day=$(date -u +%Y-%m-%d)
tmp=$(mktemp)
awk -F'\t' -v machine="$machine" -v day="$day" '
  function human(v, unit,   u) {
    if (unit != "ns" && unit != "cpu ns") return sprintf(v >= 1000 ? "%.0f %s" : "%.4g %s", v, unit)
    u = (unit == "cpu ns") ? " CPU" : ""
    if (v >= 1e9) return sprintf("%.3g s%s", v / 1e9, u)
    if (v >= 1e6) return sprintf("%.3g ms%s", v / 1e6, u)
    if (v >= 1e3) return sprintf("%.3g us%s", v / 1e3, u)
    return sprintf("%.3g ns%s", v, u)
  }
  FNR == NR {
    if ($1 != "figure") next
    order[++n] = $2
    row[$2] = sprintf("| %s | %s | %s | %.2f | %s | %s | %s | %s |", $2, human($3, $7), human($4, $7), $5, $6, $8, machine, day)
    next
  }
  /<!-- figures:begin -->/ { print; inside = 1; next }
  /<!-- figures:end -->/ {
    print "| Figure | Measured | Baseline | Ratio | Floor | Status | Machine | Date |"
    print "|---|---|---|---|---|---|---|---|"
    for (i = 1; i <= kept; ++i) {
      label = old[i]
      if (label in row) { print row[label]; done[label] = 1 } else print oldrow[label]
    }
    for (i = 1; i <= n; ++i) if (!(order[i] in done)) { print row[order[i]]; done[order[i]] = 1 }
    inside = 0
    print
    next
  }
  inside {
    if ($0 ~ /^\| / && $0 !~ /^\| Figure \|/ && $0 !~ /^\|---/) {
      split($0, cells, " \\| ")
      label = substr(cells[1], 3)
      old[++kept] = label
      oldrow[label] = $0
    }
    next
  }
  { print }
' "$figures" "$readme" >"$tmp"
mv "$tmp" "$readme"
