#!/usr/bin/env bash
# scikit-bio, which writes and reads lsmat for its users, reads the tool's
# lsmat output as the DistanceMatrix its own filter makes of the input's
# chosen labels: from lsmat itself, from a PHYLIP lower triangle (held whole
# for the square output) and from a matrix table (whose rows wait for the
# header). Exits 77 (skipped) where Debian's python3-skbio is not installed.
#   skbio_check.sh SUBMATRIX
set -u
tool=$1
python=/usr/bin/python3
"$python" -c 'import skbio' 2>/dev/null || exit 77
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# A symmetric matrix with a zero diagonal and unique labels (scikit-bio
# refuses any other), spelled several ways, in the three formats.
"$python" - <<'PY' || exit 1
n = 30
labels = [str(100 + i) for i in range(n)]
def value(i, j):
    if i == j:
        return "0"
    a, b = max(i, j), min(i, j)
    spellings = ["%d.%02d", "%d.%02d0", "%de-%d", "0.%03d%d"]
    return spellings[(a + b) % 4] % (a, b % 10)
with open("in.lsmat", "w") as out:
    out.write("# a comment\n\t" + "\t".join(labels) + "\n")
    for i in range(n):
        out.write(labels[i] + "\t" + "\t".join(value(i, j) for j in range(n)) + "\n")
with open("in.phy", "w") as out:
    out.write("%d\n" % n)
    for i in range(n):
        out.write(" ".join([labels[i]] + [value(i, j) for j in range(i)]) + "\n")
with open("in.txt", "w") as out:
    out.write("%d name %s\n" % (n, " ".join(labels)))
    for i in range(n):
        out.write(" ".join([labels[i], "x"] + [value(i, j) for j in range(n)]) + "\n")
PY

failures=0
check() {
    local name=$1
    shift
    if ! "$tool" "$@" -o out.lsmat -n 12 -s 5 --to=lsmat; then
        echo "$name: the tool failed"
        failures=$((failures + 1))
        return
    fi
    if ! "$python" - <<'PY'; then
import sys
from skbio import DistanceMatrix
got = DistanceMatrix.read("out.lsmat", format="lsmat")
whole = DistanceMatrix.read("in.lsmat", format="lsmat")
want = whole.filter(got.ids)
if len(got.ids) != 12 or got != want:
    sys.exit("scikit-bio reads a different matrix: %s" % (got.ids,))
PY
        echo "$name: scikit-bio disagrees"
        failures=$((failures + 1))
    fi
}
check "lsmat to lsmat" -i in.lsmat --from=lsmat -j 1
check "lsmat to lsmat, 8 threads" -i in.lsmat --from=lsmat -j 8
check "PHYLIP lower triangle to lsmat" -i in.phy --from=phylip -j 3
check "matrix table to lsmat" -i in.txt -j 2
exit $((failures > 0))
