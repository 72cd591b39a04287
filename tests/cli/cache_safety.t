The credential cache is only used when nobody else could have written it, and
is never written through a link or waited on.

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh"
  $ kor="$HOME/.config/kor"

A link planted at the cache's path is replaced by the login's own file; the
file it pointed to is left alone.

  $ mkdir -p "$kor"; echo precious > "$HOME/victim"; ln -s "$HOME/victim" "$kor/credentials.json"
  $ tarv login >/dev/null; echo $?
  0
  $ cat "$HOME/victim"
  precious
  $ test -L "$kor/credentials.json" || stat -c %a "$kor/credentials.json"
  600

A directory or cache file that group or others may write is refused by every
command that reads the cache, with the remedy, and nothing is used or written.

  $ chmod 777 "$kor"
  $ tarv apps 2>&1 | sed "s|$HOME|HOME|g"
  failed to find existing session or set up new: failed to read file from user's credential path: HOME/.config/kor is writable by group or others; run chmod go-w HOME/.config/kor
  $ tarv logout; echo $?
  failed to find existing session or set up new: failed to read file from user's credential path: /.*/home/.config/kor is writable by group or others; run chmod go-w /.*/home/.config/kor (re)
  1
  $ BROWSER=false tarv login; echo $?
  failed to find existing session or set up new: failed to read file from user's credential path: /.*/home/.config/kor is writable by group or others; run chmod go-w /.*/home/.config/kor (re)
  1
  $ chmod 755 "$kor"; chmod 620 "$kor/credentials.json"
  $ tarv logout 2>&1 | sed "s|$HOME|HOME|g"
  failed to find existing session or set up new: failed to read file from user's credential path: HOME/.config/kor/credentials.json is writable by group or others; run chmod go-w HOME/.config/kor/credentials.json
  $ chmod 600 "$kor/credentials.json"
  $ tarv logout
  Successfully logged out

A FIFO in the cache's place is refused at once, not waited on.

  $ rm "$kor/credentials.json"; mkfifo "$kor/credentials.json"
  $ tarv logout
  You are not currently logged in. Please try using the tarv login command to get started
  [1]
