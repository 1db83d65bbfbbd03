#!/bin/sh
# Makes the Debian package of this build in a temporary folder, unpacks it and
# runs the unpacked tool. Exits 77 (skipped) where cpack or dpkg-deb is missing.
#   package_check.sh CPACK BUILD_DIR SOURCE_DIR VERSION
cpack=$1 build=$2 source=$3 version=$4
[ -x "$cpack" ] || command -v "$cpack" >/dev/null 2>&1 || exit 77
command -v dpkg-deb >/dev/null 2>&1 || exit 77
command -v dpkg-shlibdeps >/dev/null 2>&1 || exit 77

fail() { printf 'package_check: %s\n' "$*"; exit 1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# cpack stages and writes under -B, so the build folder gains nothing and
# another cpack run there is not disturbed.
(cd "$build" && "$cpack" -G DEB -B "$work/out") >"$work/log" 2>&1 || { cat "$work/log"; fail "cpack failed"; }
set -- "$work"/out/submatrix_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one submatrix_*.deb, found: $*"
deb=$1
arch=$(dpkg --print-architecture 2>/dev/null) && {
    [ "$(basename "$deb")" = "submatrix_${version}_$arch.deb" ] || fail "unexpected name $(basename "$deb")"
}

[ "$(dpkg-deb -f "$deb" Package)" = submatrix ] || fail "wrong package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "wrong version"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
case $(dpkg-deb -f "$deb" Depends) in
    *libbz2*libc6*libgsl*libisal*liblzma*libzstd*) ;;
    *) fail "dependencies not read off the libraries: $(dpkg-deb -f "$deb" Depends)" ;;
esac

dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x failed"
tool=$work/root/usr/bin/submatrix
[ -x "$tool" ] || fail "no usr/bin/submatrix"
# The manual page is gzipped with -n, so its bytes follow from its text alone.
page=$work/root/usr/share/man/man1/submatrix.1.gz
[ -f "$page" ] || fail "no usr/share/man/man1/submatrix.1.gz"
[ ! -e "$work/root/usr/share/man/man1/submatrix.1" ] || fail "the manual page is there uncompressed too"
gzip -dc "$page" | cmp -s - "$source/docs/submatrix.1" || fail "the manual page is not docs/submatrix.1"
gzip -9nc "$source/docs/submatrix.1" | cmp -s - "$page" || fail "the manual page is not gzip -9n of docs/submatrix.1"
copyright=$work/root/usr/share/doc/submatrix/copyright
[ -f "$copyright" ] || fail "no usr/share/doc/submatrix/copyright"
grep -q '^License: GPL-3.0-or-later$' "$copyright" || fail "the copyright file does not name GPL-3.0-or-later"
cmp -s "$work/root/usr/share/bash-completion/completions/submatrix" "$source/completion/submatrix" ||
    fail "no bash completion"

"$tool" -i "$source/examples/table.txt" -o "$work/sub.txt" -n 2 -s 7 || fail "the run failed"
printf '2\n10\t0\t0.25\n30\t0.25\t0\n' >"$work/expected.txt"
cmp "$work/sub.txt" "$work/expected.txt" || fail "wrong sub-matrix"
[ "$("$tool" --version)" = "submatrix $version" ] || fail "wrong --version: $("$tool" --version)"
