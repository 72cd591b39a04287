Installing into a temporary prefix: the programs, the man page and the shell
completions, each where its shell or man looks for it.

  $ . "$TESTDIR/setup.sh"
  $ "$CMAKE" --install "$BUILD_DIR" --prefix "$PWD/prefix" >/dev/null
  $ cd prefix
  $ find . -type f -printf '%m %p\n' | sort -k2
  755 ./bin/kor-emulator
  755 ./bin/tarv
  644 ./share/bash-completion/completions/tarv
  644 ./share/fish/vendor_completions.d/tarv.fish
  644 ./share/man/man1/tarv.1.gz
  644 ./share/zsh/site-functions/_tarv
  $ bin/tarv version | cut -d, -f1
  0.1.5
  $ head -1 share/zsh/site-functions/_tarv
  #compdef tarv

The component that the Debian package carries leaves kor-emulator out.

  $ "$CMAKE" --install "$BUILD_DIR" --prefix "$PWD/../client" --component tarv >/dev/null
  $ (cd ../client && find . -type f | sort)
  ./bin/tarv
  ./share/bash-completion/completions/tarv
  ./share/fish/vendor_completions.d/tarv.fish
  ./share/man/man1/tarv.1.gz
  ./share/zsh/site-functions/_tarv

The man page renders without a warning.

  $ zcat share/man/man1/tarv.1.gz | groff -ww -man -z
  $ zcat share/man/man1/tarv.1.gz | groff -ww -man -Tascii -P-cbou -rLL=200n >tarv.txt
  $ grep '^[A-Z][A-Z ]*$' tarv.txt
  NAME
  SYNOPSIS
  DESCRIPTION
  OPTIONS
  COMMANDS
  OUTPUT
  EXIT STATUS
  ENVIRONMENT
  FILES
  EXAMPLES
  SEE ALSO

The bash completion loads.

  $ bash -c 'source share/bash-completion/completions/tarv; complete -p tarv'
  complete -F _tarv tarv

Every command that the installed tarv lists, and every option of its help, is
in the man page and in the bash completion. Placeholder client credentials get
the help requests past the login gate without any network.

  $ export KOR_CLIENT_ID=placeholder KOR_CLIENT_SECRET=placeholder
  $ mkdir help && bin/tarv --help 2>help/tarv
  $ top=$(sed -n 's/^    \([a-z]*\) .*/\1/p' help/tarv)
  $ for c in $top; do bin/tarv "$c" -h 2>"help/$c"; done
  $ commands=$(for c in $top; do echo "$c"; sed -n "/^Subcommands:/,\$s/^    \([a-z]*\) .*/$c \1/p" "help/$c"; done)
  $ echo "$commands" | while read -r c; do [ -s "help/$c" ] || bin/tarv $c -h 2>"help/$c"; done
  $ echo "$commands" | wc -l
  17
  $ echo "$commands" | while read -r c; do grep -Eq "^ *tarv $c( \[.*)?$" tarv.txt || echo "man page lacks: $c"; done
  $ options() { grep -o -- '--[a-z-]*' "help/$1" | grep -vx -- '--help\|--version' | sort -u; }
  $ echo "$commands" | while read -r c; do options "$c"; done | sort -u | tr '\n' ' '; echo
  --app-name --command --description --format --local --non-interactive --organization --plaintext --project 
  $ echo "$commands" | while read -r c; do for o in $(options "$c"); do grep -q -- "-${o#--}" tarv.txt || echo "man page lacks: $c $o"; done; done

The completion never runs tarv (a trap stands first in PATH), so it works
offline and without a login.

  $ mkdir trap && printf '#!/bin/sh\ntouch "%s/ran"\n' "$PWD" >trap/tarv && chmod +x trap/tarv
  $ complete_at() {
  >   PATH="$PWD/trap:$PATH" bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tarv; echo "${COMPREPLY[*]}"' \
  >     _ share/bash-completion/completions/tarv "$@"
  > }
  $ [ "$(complete_at tarv '')" = "$(echo $top)" ] && echo top-level commands match
  top-level commands match
  $ echo "$commands" | while read -r c sub; do [ -n "$sub" ] || continue
  >   complete_at tarv "$c" '' | tr ' ' '\n' | grep -qx "$sub" || echo "not completed: $c $sub"; done
  $ echo "$commands" | while read -r c; do offered=$(complete_at tarv $c -- | tr ' ' '\n')
  >   for o in $(options "$c"); do grep -qx -- "$o" <<<"$offered" || echo "not completed: $c $o"; done; done
  $ complete_at tarv secrets get --p
  --project --plaintext
  $ complete_at tarv apps -f ''
  json table
  $ complete_at tarv apps --format=j
  --format=json
  $ complete_at tarv config i
  init
  $ complete_at tarv apps create -d ''
  
  $ ls ran
  ls: cannot access 'ran': No such file or directory
  [2]
