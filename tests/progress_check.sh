#!/bin/sh
# The progress line as a person sees it: the tool runs in tmux on a table fed
# through a FIFO that pauses half-way; the pane is read while it waits and
# after it ends. Exits 77 (skipped) where tmux is missing.
#   progress_check.sh TOOL TABLE
tool=$1 table=$2
command -v tmux >/dev/null 2>&1 || exit 77
work=$(mktemp -d) || exit 1
socket=submatrix_progress_$$
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
fail() { printf 'progress_check: %s\n' "$*"; tmux -L "$socket" capture-pane -p 2>/dev/null; exit 1; }

mkfifo "$work/fifo" || exit 1
half=$(($(wc -c <"$table") / 2))
tmux -L "$socket" new-session -d -x 120 -y 12 "sh" || fail "tmux cannot start"
pane() { tmux -L "$socket" capture-pane -p; }

# Runs the tool with these options, fed half the table, then after a pause the rest;
# leaves in $during and $after what the pane showed.
runpaused() {
    tmux -L "$socket" send-keys "clear; '$tool' -i '$work/fifo' -o $1 -n 2 -s 7 $2; echo status=\$?" Enter
    # Bounded: a tool that never opens the FIFO would leave the writer waiting for it.
    timeout 30 sh -c 'exec >"$3"; head -c "$1" "$2"; sleep 3; tail -c "+$(($1 + 1))" "$2"' \
        sh "$half" "$table" "$work/fifo" || fail "the tool did not read the table"
    during=$(cat "$work/during")
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        after=$(pane)
        case $after in *status=*) return ;; esac
        sleep 0.5
    done
    fail "the run did not end"
}
# The pane while the FIFO pauses, read by a sleeper beside the writer.
watch() { (sleep 2.5; pane >"$work/during") & }

watch; runpaused "$work/sub.txt" ""
printf '%s\n' "$during" | grep -Eq '^submatrix: [0-9.]+ MB read, [0-9]+ MB/s *$' || fail "no progress line while reading"
printf '%s\n' "$after" | grep -q 'status=0' || fail "the run failed"
printf '%s\n' "$after" | grep -q 'MB/s' && fail "the line was not erased at the end"
printf '%s\n' "$after" | grep -Eq '^status=0$' || fail "the status does not start its line"

watch; runpaused "$work/sub.txt" "-q"
printf '%s\n' "$during" | grep -q 'MB/s' && fail "a line despite -q"

# With the table on the same terminal the line would cut into it.
watch; runpaused /dev/stdout ""
printf '%s\n' "$during" | grep -q 'MB/s' && fail "a line on the terminal the table goes to"

# Ctrl-C while the line shows and the temporary file is there: the line is
# erased, the temporary file removed and the old output left as it was.
printf 'old\n' >"$work/old.txt"
# The shell that runs it carries on after the signal, to tell the status.
tmux -L "$socket" send-keys "clear; sh -c 'trap : INT; \"\$0\" -i $work/fifo -o $work/old.txt -n 2 -s 7; echo status=\$?' '$tool'" Enter
timeout 30 sh -c 'exec >"$3"; head -c "$1" "$2"; sleep 20' sh "$half" "$table" "$work/fifo" &
writer=$!
sleep 2.5
pane | grep -q 'MB/s' || fail "no progress line before Ctrl-C"
set -- "$work"/.old.txt.*
[ -e "$1" ] || fail "no temporary file before Ctrl-C"
tmux -L "$socket" send-keys C-c
for _ in 1 2 3 4 5 6 7 8 9 10; do
    after=$(pane)
    case $after in *status=*) break ;; esac
    sleep 0.5
done
kill "$writer" 2>/dev/null
printf '%s\n' "$after" | grep -q 'status=130' || fail "Ctrl-C did not end the run"
printf '%s\n' "$after" | grep -q 'MB/s' && fail "the line was not erased by Ctrl-C"
set -- "$work"/.old.txt.*
[ -e "$1" ] && fail "the temporary file was left behind"
[ "$(cat "$work/old.txt")" = old ] || fail "the old output was changed"
exit 0
