#!/usr/bin/env bash
# Runs the README's recipes as a user would copy them: every fenced block of
# its Recipes section, in order, in one folder, Python with Debian's python3,
# R with Rscript, shell with the tool on the PATH as `submatrix`. Where a
# block leaves a sub-matrix in `sub` (a pandas DataFrame, a scikit-bio
# DistanceMatrix or an R matrix), it must be the matrix's own values at the
# chosen labels, and every recipe must choose the same labels, since the
# choice follows only the count, the number chosen and the seed. Last,
# pandas' own lsmat, which the README names in a sentence. Exits 77 (skipped)
# where pandas, scikit-bio or R is not installed.
#   recipes_check.sh README SUBMATRIX
set -u
readme=$(realpath "$1")
tool=$2
python=/usr/bin/python3
"$python" -c 'import pandas, skbio' 2>/dev/null || exit 77
command -v Rscript > /dev/null || exit 77
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/run" || exit 1
ln -s "$(realpath "$tool")" "$work/bin/submatrix" || exit 1
export PATH=$work/bin:$PATH
cd "$work/run" || exit 1

# The blocks of the section, each to a file named for its place and language.
"$python" - "$readme" "$work" <<'PY' || exit 1
import re, sys
text = open(sys.argv[1]).read()
section = re.search(r"^## Recipes\n(.*?)(?=^## )", text, re.S | re.M)
if not section:
    sys.exit("the README has no Recipes section")
blocks = re.findall(r"^```(\w+)\n(.*?)^```", section.group(1), re.S | re.M)
suffix = {"python": "py", "r": "R", "sh": "sh"}
for k, (language, code) in enumerate(blocks):
    if language not in suffix:
        sys.exit("a recipe in %s, which this check cannot run" % language)
    open("%s/block%02d.%s" % (sys.argv[2], k, suffix[language]), "w").write(code)
print(len(blocks), "blocks", file=sys.stderr)
PY

# A symmetric matrix with a zero diagonal and 17 significant digits, as
# pandas writes it.
"$python" - <<'PY' || exit 1
import numpy, pandas
n = 150
values = numpy.random.default_rng(5).random((n, n))
values = (values + values.T) / 2
numpy.fill_diagonal(values, 0)
labels = ["s%03d" % i for i in range(n)]
pandas.DataFrame(values, index=labels, columns=labels).to_csv("distances.csv")
PY

# What each language runs after a block: its `sub`, if any, to got.csv.
pythonsave='
import pandas as _pandas
if "sub" in globals():
    (sub if isinstance(sub, _pandas.DataFrame) else sub.to_data_frame()).to_csv("got.csv")
'
rsave='
if (exists("sub", envir = globalenv(), inherits = FALSE)) write.csv(sub, "got.csv")
'

failures=0
# Compares got.csv with the matrix at its labels: %g's six digits, or every
# digit when EXACT; the labels must be those every earlier recipe chose.
checksub() {
    local name=$1 exact=$2
    "$python" - "$exact" <<'PY' || { echo "$name: the sub-matrix read back is wrong"; failures=$((failures + 1)); }
import os, sys, numpy, pandas
whole = pandas.read_csv("distances.csv", index_col=0)
got = pandas.read_csv("got.csv", index_col=0)
labels = [str(label) for label in got.index]
if len(labels) != 100 or labels != [str(c) for c in got.columns]:
    sys.exit("%d rows, %d columns, not the same labels" % (len(labels), len(got.columns)))
want = whole.loc[labels, labels].to_numpy()
if sys.argv[1] == "exact":
    close = numpy.array_equal(got.to_numpy(), want)
else:
    close = numpy.allclose(got.to_numpy(), want, rtol=5e-6, atol=1e-300)
if not close:
    sys.exit("values differ from the matrix's")
if os.path.exists("labels.seen"):
    if open("labels.seen").read().split() != labels:
        sys.exit("other labels than the recipes before chose")
else:
    open("labels.seen", "w").write(" ".join(labels))
PY
    rm -f got.csv
}

for block in "$work"/block*; do
    name=$(basename "$block")
    case $block in
        *.py) { cat "$block"; echo "$pythonsave"; } > run.py && "$python" run.py ;;
        *.R) { cat "$block"; echo "$rsave"; } > run.R && Rscript --vanilla run.R ;;
        *.sh) bash -e "$block" ;;
    esac
    if [[ $? -ne 0 ]]; then
        echo "$name failed:"
        cat "$block"
        failures=$((failures + 1))
        continue
    fi
    if [[ -e got.csv ]]; then
        # Only the sub-matrix table rounds values; lsmat keeps their text.
        exact=rounded
        grep -q "DistanceMatrix.read" "$block" && exact=exact
        checksub "$name" "$exact"
    fi
done
[[ -e labels.seen ]] || { echo "no recipe read a sub-matrix back"; failures=$((failures + 1)); }

# pandas' own lsmat, both ways.
"$python" -c "
import pandas
pandas.read_csv('distances.csv', index_col=0).to_csv('own.tsv', sep='\t')
" && submatrix --from=lsmat -i own.tsv -o own.sub.tsv -n 100 -s 7 && "$python" -c "
import pandas
pandas.read_csv('own.sub.tsv', sep='\t', index_col=0).to_csv('got.csv')
" || { echo "pandas' own lsmat failed"; failures=$((failures + 1)); }
[[ -e got.csv ]] && checksub "pandas' own lsmat" exact
exit $((failures > 0))
