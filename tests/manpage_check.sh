#!/bin/sh
# Renders the manual page and fails on any warning groff gives; exits 77
# (skipped) where groff is not installed, since it is no build dependency.
command -v groff >/dev/null 2>&1 || exit 77
warnings=$(groff -man -ww -z "$1" 2>&1) || { printf '%s\n' "$warnings"; exit 1; }
[ -z "$warnings" ] || { printf '%s\n' "$warnings"; exit 1; }
