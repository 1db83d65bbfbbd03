#!/usr/bin/env bash
# PHYLIP's neighbor, the reader of PHYLIP's own matrices, reads the tool's
# PHYLIP output, square and lower-triangular, and draws the same tree from
# the same sub-matrix however it was written: from a square table and from a
# lower triangle, to either layout. neighbor reads ./infile and asks for a
# Y on standard input, and takes names of up to 10 characters. Exits 77
# (skipped) where Debian's phylip is not installed.
#   phylip_check.sh SUBMATRIX
set -u
tool=$1
neighbor=/usr/lib/phylip/bin/neighbor
[[ -x $neighbor ]] || exit 77
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# A symmetric matrix with a zero diagonal, square and lower-triangular.
n=9
{
    echo "$n"
    for ((i = 0; i < n; i++)); do
        row="taxon$i"
        for ((j = 0; j < n; j++)); do
            a=$((i > j ? i : j)) b=$((i < j ? i : j))
            ((i == j)) && row+=" 0" || row+=" $((a * a + b + 1)).$((a + b))"
        done
        echo "$row"
    done
} >square.phy
awk 'NR == 1 { print; next } { line = $1; for (j = 2; j < NR; j++) line = line " " $j; print line }' square.phy >lower.phy

# The tree neighbor draws from a PHYLIP file; menu answers before the Y.
tree() {
    local file=$1 answers=$2 folder
    folder=$(mktemp -d -p "$work") || return 1
    cp "$file" "$folder/infile"
    (cd "$folder" && printf '%sY\n' "$answers" | "$neighbor" >/dev/null 2>&1) || return 1
    cat "$folder/outtree"
}

failures=0
written() {
    "$tool" -i "$1" --from=phylip --to="$2" -o "$3" -n 6 -s 11 -j "$4" || { echo "the tool failed on $1 to $2"; failures=$((failures + 1)); }
}
written square.phy phylip a.phy 1
written square.phy phylip-lower b.phy 2
written lower.phy phylip c.phy 3
written lower.phy phylip-lower d.phy 8
want=$(tree a.phy "")
[[ -n $want ]] || { echo "neighbor drew no tree from the square output"; exit 1; }
for file in b.phy d.phy; do
    [[ $(tree "$file" $'L\n') == "$want" ]] || { echo "neighbor draws another tree from $file"; failures=$((failures + 1)); }
done
[[ $(tree c.phy "") == "$want" ]] || { echo "neighbor draws another tree from c.phy"; failures=$((failures + 1)); }
exit $((failures > 0))
