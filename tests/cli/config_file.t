The configuration file: its three places, and files that cannot be used.

  $ . "$TESTDIR/setup.sh"

No file anywhere is no error.

  $ tarv version >/dev/null; echo $?
  0

A broken file stops every command, version included, in each of the places.

  $ printf '{"project_id":' > .tarv.json
  $ tarv version
  Error loading configuration: unexpected end of JSON input
  
  [1]
  $ rm .tarv.json; : > "$HOME/.tarv.json"
  $ tarv version
  Error loading configuration: unexpected end of JSON input
  
  [1]
  $ rm "$HOME/.tarv.json"; printf '{"project_id":7}' > ../typed.json
  $ TARV_CONFIG_PATH=../typed.json tarv --help 2>/dev/null
  Error loading configuration: json: cannot unmarshal number into field Config.project_id of type string
  
  [1]
  $ printf '{"a":"\\u00e9\001"}' > "$HOME/bad.json"
  $ TARV_CONFIG_PATH='~/bad.json' tarv version
  Error loading configuration: invalid character '\x01' at offset 13 of the JSON input
  
  [1]
  $ printf '{x}' > "$HOME/bad.json"
  $ TARV_CONFIG_PATH='~/bad.json' tarv version
  Error loading configuration: invalid character 'x' at offset 2 of the JSON input
  
  [1]
  $ mkdir .tarv.json
  $ tarv version
  Error loading configuration: read .tarv.json: is a directory
  
  [1]
  $ rmdir .tarv.json

Whatever the grammar allows is read: a number beyond a double under a key
nobody reads, a lone surrogate escape (as U+FFFD).

  $ printf '{"x": 1e999, "organization_id":"o\\ud800x"}' > c.json
  $ TARV_CONFIG_PATH=c.json tarv version >/dev/null; echo $?
  0
  $ rm c.json

What is not a small regular file is refused at once, never waited on or read
whole: a device, a FIFO without a writer, a huge file.

  $ TARV_CONFIG_PATH=/dev/zero tarv config
  Error loading configuration: read /dev/zero: not a regular file
  
  [1]
  $ mkfifo fifo.json
  $ TARV_CONFIG_PATH=fifo.json tarv version
  Error loading configuration: read fifo.json: not a regular file
  
  [1]
  $ truncate -s 200M big.json
  $ TARV_CONFIG_PATH=big.json tarv version
  Error loading configuration: read big.json: file larger than 1 MiB
  
  [1]
  $ rm fifo.json big.json

The per-directory file wins over the per-user one; a configured path wins
over both, and a configured path without a file means no file at all.

  $ echo '{"project_id":"p"}' > "$HOME/.tarv.json"
  $ echo 'not json' > .tarv.json
  $ TARV_CONFIG_PATH="$HOME/.tarv.json" tarv version >/dev/null; echo $?
  0
  $ TARV_CONFIG_PATH=/nonexistent/tarv.json tarv version >/dev/null; echo $?
  0
  $ tarv version | head -c 5; echo
  Error
  $ rm .tarv.json

Home-directory forms of the configured path.

  $ TARV_CONFIG_PATH='~other/x.json' tarv version
  Error loading configuration: error expanding config path "~other/x.json": cannot expand user-specific home dir
  
  [1]
  $ TARV_CONFIG_PATH='~' tarv version
  Error loading configuration: read /.*/home: is a directory (re)
  
  [1]
  $ env -u HOME "$TARV" version
  Error loading configuration: error expanding config path "~/.tarv.json": HOMEDRIVE, HOMEPATH, or USERPROFILE are blank
  
  [1]
