#!/bin/sh
# The sources' includes follow the data: each folder includes only itself and
# the folders before it (common, input, numbers, reader, output; the files at
# the top of src/ come after all), and no unit (a header with its source)
# includes itself through others. Every include names its file from src/.
#   includes_check.sh SRC
set -u
src=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

rank() {
  case $1 in
    common/*) echo 1 ;; input/*) echo 2 ;; numbers/*) echo 3 ;;
    reader/*) echo 4 ;; output/*) echo 5 ;; */*) echo 0 ;; *) echo 6 ;;
  esac
}

status=0
cd "$src" || exit 1
for file in $(find . -name '*.hpp' -o -name '*.cpp' | sed 's|^\./||' | sort); do
  from=${file%.*}
  for included in $(sed -n 's/^#include "\(.*\)"$/\1/p' "$file"); do
    [ -f "$included" ] || { echo "includes_check: $file includes $included, which is not a file of src/"; status=1; continue; }
    to=${included%.*}
    [ "$to" = "$from" ] && continue
    if [ "$(rank "$included")" -gt "$(rank "$file")" ] || [ "$(rank "$file")" = 0 ]; then
      echo "includes_check: $file includes $included, a folder after its own"
      status=1
    fi
    echo "$from $to" >> "$work/edges"
  done
done
# tsort names the units of every loop it finds.
if ! tsort "$work/edges" > /dev/null 2> "$work/loops"; then
  echo "includes_check: units that include themselves through others:"
  cat "$work/loops"
  status=1
fi
exit $status
