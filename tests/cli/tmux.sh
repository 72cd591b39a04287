# Sourced by transcripts that drive tarv in a real terminal: a private tmux
# server (its own socket, no configuration file) with one 100x30 pane running
# a plain bash, stopped with everything in it when the transcript ends.
tmux_sock="$HOME/../tmux.sock"
tm() { tmux -S "$tmux_sock" "$@"; }
tm -f /dev/null new-session -d -x 100 -y 30 -s t "env PS1='$ ' bash --norc --noprofile"
tm set -g status off
tm set -g remain-on-exit on
stop_tmux() { tm kill-server 2>/dev/null; }
trap 'stop_tmux; stop_emulator' EXIT

# Keys to the pane (tmux key names such as Down, Enter, C-c, or -l TEXT).
keys() { tm send-keys -t t "$@"; }
# Types a command line and runs it, after a cleared screen.
run_in_pane() { keys "clear; $1" Enter; }
# The screen as the pane shows it, trailing blank lines dropped, each line
# after a "|" (a transcript line may not start with "$ " or "> ").
pane() { tm capture-pane -p -t t | awk '{ l[NR] = $0 } NF { last = NR } END { for (i = 1; i <= last; i++) print "|" l[i] }'; }
# Waits until the screen shows TEXT; a generous bound only keeps a broken
# build from hanging the test.
wait_for() {
  for _ in $(seq 1 600); do
    tm capture-pane -p -t t | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  echo "never shown: $1"; pane; return 1
}
# Whether the pane's cursor is visible (1) or hidden (0).
cursor() { tm display -p -t t '#{cursor_flag}'; }
# The process running in the pane's shell (the shell's only child).
pane_child() { pgrep -P "$(tm display -p -t t '#{pane_pid}')"; }
# The line discipline's canonical and echo flags, as the pane's shell sees them.
tty_modes() {
  run_in_pane 'echo "tty:" $(stty -a | grep -o -- "-\?icanon\|-\?echo\b" | head -2)'
  wait_for 'tty: ' && pane | grep '^|tty: '
}
