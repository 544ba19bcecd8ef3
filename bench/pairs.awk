# Sums up the runs of a comparison, one line a round, one column a side:
#   awk -f bench/pairs.awk [-v goal=G] [-v medians=1] RUNS
# "nan" marks a run that failed; a round with one is left out whole, so that
# every figure comes from the same rounds.
# For pairs (A B on each line), prints
#   MEDIAN_A MEDIAN_B MEDIAN_RATIO ROUNDS [met|not-met]
# where the ratio is B / A of each pair: the median of the ratios, which two
# sides that drift together in time leave steady, where the ratio of the
# medians would not be. The last word comes with -v goal=G: whether the
# median ratio is at most G. With -v medians=1, prints only the median of
# each column and ROUNDS. No round at all gives "nan" for every figure.

function median(values, n,    i, j, v) {
  if (n == 0) return "nan"
  for (i = 2; i <= n; i++) {  # insertion sort: a few dozen rounds at most
    v = values[i]
    for (j = i - 1; j >= 1 && values[j] > v; j--) values[j + 1] = values[j]
    values[j + 1] = v
  }
  return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
}

NF == 0 { next }
{
  if (NF > columns) columns = NF  # also from a failed round: a column is a side
  for (c = 1; c <= NF; c++)
    if ($c !~ /^[0-9]+(\.[0-9]*)?([eE][-+]?[0-9]+)?$/) next
  if (!medians && ($1 + 0 == 0 || NF < 2)) next
  rounds++
  for (c = 1; c <= NF; c++) column[c, rounds] = $c + 0
  if (!medians) ratio[rounds] = ($2 + 0) / ($1 + 0)
}

END {
  width = medians ? (columns ? columns : 1) : 2
  line = ""
  for (c = 1; c <= width; c++) {
    delete values
    for (r = 1; r <= rounds; r++) values[r] = column[c, r]
    line = line median(values, rounds) " "
  }
  if (medians) {
    print line rounds + 0
    exit
  }
  r = median(ratio, rounds)
  line = line (r == "nan" ? r : sprintf("%.3f", r)) " " rounds + 0
  if (goal != "") line = line " " (r != "nan" && r + 0 <= goal + 0 ? "met" : "not-met")
  print line
}
