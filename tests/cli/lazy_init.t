Help and version requests, and commands that send no request, neither load
nor start an HTTP or TLS library; a login does. A preloaded probe records the
initialisations, and at exit which of those libraries are mapped.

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
  $ probe apps
  You are not currently logged in. Please try using the tarv login command to get started
  [1]
  $ cat probe.log 2>/dev/null | sort -u

  $ probe login >/dev/null
  $ sort -u probe.log
  OPENSSL_init_ssl
  curl_easy_init
  curl_global_init
  loaded libcrypto.so.3
  loaded libcurl.so.4
  loaded libssl.so.3

Where libcurl cannot be loaded, a command that needs it says so; the others
do not notice.

  $ rm probe.log
  $ TARV_INIT_PROBE_REFUSE=libcurl.so.4 probe version >/dev/null
  $ cat probe.log 2>/dev/null | sort -u
  $ TARV_INIT_PROBE_REFUSE=libcurl.so.4 probe apps
  Error: Get "https://127.0.0.1:*/secrets/2022-12-01/organizations/*/projects/*/apps": cannot load the HTTP library: refused/libcurl.so.4: cannot open shared object file: No such file or directory (glob)
  [1]
  $ cat probe.log 2>/dev/null | sort -u
