tarv run in a real terminal, typed at through an interactive bash with job
control (the story itself is in run_terminal.py).

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh"
  $ tarv login > /dev/null
  $ tarv apps create web > /dev/null
  $ tarv secrets create -a web greeting=hello > /dev/null
  $ export TARV_APPLICATION_NAME=web
  $ python3 "$TESTDIR/run_terminal.py"
  streams: 0
  cat, then end of input: 0
  cat, then Ctrl-C: 130 program gone: True
  sh, then exit 7: 7
  cat, Ctrl-Z, fg, end of input: 0 program gone: True
  cat, Ctrl-Z, kill %1: Exit 127 program gone: True tarv gone: True
  cat, kill -INT tarv: 127 program gone: True
  cat, kill -TERM tarv: 127 program gone: True
  left running: []
