Platform settings from the environment, as start-up and tarv login see them.

  $ . "$TESTDIR/setup.sh"

Bad values name the variable and the value.

  $ KOR_API_TLS=bogus tarv login
  Unable to login to the Tarvo Secrets web servers: failed to apply configuration option: failed to configure TLS based on environment variable KOR_API_TLS: invalid TLS setting value: "bogus"
  [1]
  $ KOR_AUTH_URL='::not a url' tarv login
  Unable to login to the Tarvo Secrets web servers: failed to apply configuration option: failed to parse environment variable KOR_AUTH_URL: failed to parse auth URL: parse "::not a url": missing protocol scheme
  [1]

Nothing was written by the failed logins.

  $ ls -A "$HOME"

Start-up builds a configuration from client credentials alone: the other
platform variables are not read, so a broken one does not close the gate.

  $ KOR_API_TLS=bogus tarv version extra
  You are not currently logged in. Please try using the tarv login command to get started
  [1]
  $ KOR_CLIENT_ID=ci KOR_CLIENT_SECRET=not-checked-until-used KOR_API_TLS=bogus KOR_AUTH_URL=::x tarv version extra
  0\.1\.5, git sha \([0-9a-f]{40}\), .* (re)
