Help and version requests start no HTTP or TLS library; a login does.
A preloaded probe records the initialisations.

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh"
  $ probe() { LD_PRELOAD="$INIT_PROBE" ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0" TARV_INIT_PROBE_LOG="$PWD/probe.log" "$TARV" "$@"; }

  $ probe version >/dev/null
  $ probe --help 2>/dev/null
  $ probe -h 2>/dev/null
  $ probe 2>/dev/null
  [127]
  $ probe logout
  You are not currently logged in. Please try using the tarv login command to get started
  [1]
  $ cat probe.log 2>/dev/null | sort -u

  $ probe login >/dev/null
  $ sort -u probe.log
  OPENSSL_init_ssl
  curl_easy_init
  curl_global_init
