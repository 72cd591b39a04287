Start-up without a login: help, version, the login gate and the exit statuses.

  $ . "$TESTDIR/setup.sh"

A bare tarv lists the commands on standard error and ends with 127.

  $ tarv 2>&1 >/dev/null
  Usage: tarv [--version] [--help] <command> [<args>]
  
  Available commands are:
      apps       Lists the apps in the project
      config     Lists or updates the current config
      login      Login to the Tarvo Secrets web services
      logout     Log out of the Tarvo Secrets web services
      run        Run a process while injecting secrets as ENV vars
      secrets    Lists the secrets in an app
      version    Prints the tarv CLI version and the toolchain version
  
  [127]
  $ tarv 2>/dev/null
  [127]

Help requests list them too, with status 0; -v is no version request.

  $ tarv --help 2>listing; echo $?; head -1 listing
  0
  Usage: tarv [--version] [--help] <command> [<args>]
  $ tarv -h 2>listing; echo $?; head -1 listing
  0
  Usage: tarv [--version] [--help] <command> [<args>]
  $ tarv -v 2>listing; echo $?; head -1 listing
  127
  Usage: tarv [--version] [--help] <command> [<args>]

The version line.

  $ tarv version
  0\.1\.5, git sha \([0-9a-f]{40}\), (g\+\+|clang) [0-9.]+ (amd64|arm64|386|arm|riscv64) (re)

Everything else needs a login, and says so on standard output.

  $ tarv -help 2>/dev/null
  You are not currently logged in. Please try using the tarv login command to get started
  [1]
  $ tarv apps -h 2>/dev/null
  You are not currently logged in. Please try using the tarv login command to get started
  [1]
  $ tarv logout 2>/dev/null
  You are not currently logged in. Please try using the tarv login command to get started
  [1]
  $ tarv nosuchcommand
  You are not currently logged in. Please try using the tarv login command to get started
  [1]
  $ tarv version extra words
  You are not currently logged in. Please try using the tarv login command to get started
  [1]
  $ tarv --version extra
  You are not currently logged in. Please try using the tarv login command to get started
  [1]
  $ tarv apps login
  You are not currently logged in. Please try using the tarv login command to get started
  [1]

The gate's exceptions are exact: a login first, whatever follows, passes it.

  $ tarv login extra 2>/dev/null
  Usage: tarv login
  
    Log in to the Tarvo Secrets web services. The default functionality
    is to open a web portal to manage authentication. However you can also 
    provide a clientID/clientSecret pair to login headless via environment variables.
    i.e.
  
    KOR_CLIENT_ID="..." KOR_CLIENT_SECRET="..." tarv ...
  [1]

Client credentials with one half missing are no login.

  $ KOR_CLIENT_ID=someone tarv apps
  You are not currently logged in. Please try using the tarv login command to get started
  [1]
