A configuration file that cannot be written: a directory in its place, a
missing directory, a read-only file system and a full one. Each time the
message, status 1, and the old file as it was.

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh" --seed "$TESTDIR/config_seed.json"
  $ tarv login >/dev/null
  $ . "$TESTDIR/config_helpers.sh"
  $ export TARV_CONFIG_PATH="$HOME/tarv.json"
  $ printf '{"project_id":"%s","organization_id":"%s"}' $P1 $O1 > "$TARV_CONFIG_PATH"
  $ cp "$TARV_CONFIG_PATH" "$HOME/before.json"

A directory where --local writes (read from TARV_CONFIG_PATH, so start-up
does not trip over it).

  $ mkdir .tarv.json
  $ tarv config --local -a web
  failed to write config data to system error: open .tarv.json: is a directory
  
  [1]
  $ tarv config init --local --non-interactive
  failed to write config data to system error: open .tarv.json: is a directory
  
  [1]
  $ printf '\r\r\r' | tarv config init --local | tail -2
  \x1b[?25hfailed to write config data to system error: open .tarv.json: is a directory (esc)
  
  $ rmdir .tarv.json

A directory that does not exist: nothing is created.

  $ TARV_CONFIG_PATH="$HOME/none/tarv.json" tarv config -o $O1 -p $P1 | sed "s|$HOME|HOME|"
  failed to write config data to system error: open HOME/none/tarv.json: no such file or directory
  
  $ ls "$HOME/none"
  ls: cannot access '*/none': No such file or directory (glob)
  [2]

The rest needs a mount namespace of our own (a read-only bind mount and a
tiny tmpfs); these run as any user where unprivileged namespaces work.

  $ unshare -rm true 2>/dev/null || exit 80
  $ in_ns() { unshare -rm sh -c "$1" sh "$TARV" "$HOME"; }

A read-only file system: neither the file nor a temporary one next to it
can be written.

  $ in_ns 'mount --bind "$2" "$2" && mount -o remount,ro,bind "$2" "$2" && "$1" config -a web' | sed "s|$HOME|HOME|"
  failed to write config data to system error: open HOME/tarv.json: read-only file system
  
  $ in_ns 'mount --bind "$2" "$2" && mount -o remount,ro,bind "$2" "$2" && "$1" config init --non-interactive' | sed "s|$HOME|HOME|"
  failed to write config data to system error: open HOME/tarv.json: read-only file system
  
  $ cmp "$HOME/before.json" "$TARV_CONFIG_PATH" && ls "$HOME"
  before.json
  browser
  tarv.json

A full disk: the new bytes do not fit, the old file stays whole and no
temporary file is left behind.

  $ mkdir "$HOME/full"
  $ in_ns 'mount -t tmpfs -o size=64k tmpfs "$2/full" && cp "$2/before.json" "$2/full/tarv.json" &&
  >   (dd if=/dev/zero of="$2/full/fill" bs=4k 2>/dev/null; true) &&
  >   TARV_CONFIG_PATH="$2/full/tarv.json" "$1" config -a web; echo "status $?";
  >   cmp "$2/before.json" "$2/full/tarv.json" && ls "$2/full"' | sed "s|$HOME|HOME|"
  failed to write config data to system error: write HOME/full/tarv.json: no space left on device
  
  status 1
  fill
  tarv.json
