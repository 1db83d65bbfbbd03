#!/usr/bin/env bash
# Drives the bash completion as bash would after a Tab, in a folder of a few
# files, and checks what it offers.
#   completion_check.sh COMPLETION_FILE
set -u
source "$1" || exit 1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" && touch table.txt tally.csv && mkdir tables

failures=0
# offers WORDS... -- EXPECTED: the words of the command line up to the one
# being completed, and the offers expected, sorted and joined by spaces.
offers() {
    local words=() expected
    while [[ $1 != -- ]]; do words+=("$1"); shift; done
    expected=$2
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMPREPLY=()
    _submatrix 2>/dev/null
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | paste -sd ' ')
    if [[ $got != "$expected" ]]; then
        printf 'completing [%s]: expected [%s], got [%s]\n' "${words[*]}" "$expected" "$got"
        failures=$((failures + 1))
    fi
}

options="--compress --count --from --help --input --jobs --output --quiet --seed --to --verbose --version -h -i -j -n -o -q -s -v"
offers submatrix - -- "$options"
offers submatrix "" -- "$options"
offers submatrix -j 4 "" -- "$options"
offers submatrix --co -- "--compress --count"
offers submatrix --compress "" -- "auto bzip2 gzip none xz zstd"
offers submatrix --compress = z -- "zstd"
offers submatrix --from "" -- "lsmat phylip table"
offers submatrix --to = phylip -- "phylip phylip-lower"
offers submatrix --fr -- "--from"
offers submatrix --ver -- "--verbose --version"
offers submatrix --vers -- "--version"
offers submatrix --in -- "--input"
offers submatrix words -- ""
offers submatrix -i "" -- "table.txt tables tally.csv"
offers submatrix -i ta -- "table.txt tables tally.csv"
offers submatrix -o tab -- "table.txt tables"
offers submatrix --input tal -- "tally.csv"
offers submatrix --output = tab -- "table.txt tables"
offers submatrix --input = -- "table.txt tables tally.csv"
offers submatrix -n "" -- ""
# An argument that may be negative is no place for options.
offers submatrix -n - -- ""
offers submatrix -s - -- ""
offers submatrix -j - -- ""
offers submatrix --count - -- ""
offers submatrix --seed 1 -- ""
offers submatrix --jobs = "" -- ""
offers submatrix -j 4 --q -- "--quiet"
offers submatrix -i table.txt -o "" -- "table.txt tables tally.csv"
[[ $(complete -p submatrix) == "complete -F _submatrix submatrix" ]] || { echo "not registered"; failures=$((failures + 1)); }
exit $((failures > 0))
