The apps commands against kor-emulator, logged in with `tarv login` through
its browser approver: create, list as a table and as JSON, show, update and
delete apps, and what reaches the service for each.

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh"
  $ . "$TESTDIR/resources.sh"

A new project has no apps: a warning and status 0; as JSON the empty list.

  $ tarv apps
  No apps were found. Try running `tarv apps create` to create a new application
  $ tarv apps -f json
  []
  $ requests
  GET /apps 200
  GET /apps 200
  connections to emulator: 2

Two apps, one with a description. An app created without one sends no
description at all.

  $ tarv apps create -d 'R&D <tools>' web
  Successfully created app with name web
  $ tarv apps create api
  Successfully created app with name api
  $ requests
  POST /apps 200 {"description":"R&D <tools>","name":"web","sync_integrations":null}
  POST /apps 200 {"name":"api","sync_integrations":null}
  connections to emulator: 2

The list, as a table and as JSON: one request and one connection each.

  $ tarv apps | dates
  Name  Description  Created At                
  api                YYYY-MM-DDThh:mm:ss.mmmZ  
  web   R&D <tools>  YYYY-MM-DDThh:mm:ss.mmmZ  
  $ tarv apps -f json > apps.json
  $ requests
  GET /apps 200
  GET /apps 200
  connections to emulator: 2

The JSON is the service's list, written back compactly with "<", ">" and "&"
escaped.

  $ service /apps apps > expected.json
  $ cmp apps.json expected.json && grep -o '"description":"[^"]*"' apps.json
  "description":"R\u0026D \u003ctools\u003e"

The format is read in any case; an unknown one is named, then the table follows.

  $ tarv apps -f JSON | cmp - expected.json && echo same
  same
  $ tarv apps -f Table | head -1
  Name  Description  Created At                
  $ tarv apps -f yaml | dates
  The output format yaml is not supported
  Name  Description  Created At                
  api                YYYY-MM-DDThh:mm:ss.mmmZ  
  web   R&D <tools>  YYYY-MM-DDThh:mm:ss.mmmZ  

One app: a one-row table, or the app record itself as JSON.

  $ tarv apps get web | dates
  Name  Description  Created At                
  web   R&D <tools>  YYYY-MM-DDThh:mm:ss.mmmZ  
  $ tarv apps get -f json web > web.json
  $ requests
  GET /apps 200
  GET /apps 200
  GET /apps 200
  GET /apps/web 200
  GET /apps/web 200
  connections to emulator: 5
  $ service /apps/web app | cmp - web.json && echo same
  same

A description over two lines spreads its row over two lines; widths count
code points, not bytes.

  $ tarv apps update -d $'first line\nsecond line' api
  Successfully updated app with name api
  $ tarv apps create -d 'Grüße ✓' zzz
  Successfully created app with name zzz
  $ tarv apps | dates
  Name  Description  Created At                
  api   first line   YYYY-MM-DDThh:mm:ss.mmmZ  
        second line                            
  web   R&D <tools>  YYYY-MM-DDThh:mm:ss.mmmZ  
  zzz   Grüße ✓      YYYY-MM-DDThh:mm:ss.mmmZ  
  $ requests
  PATCH /apps/api 200 {"description":"first line\nsecond line","sync_integrations":null}
  POST /apps 200 {"description":"Grüße ✓","name":"zzz","sync_integrations":null}
  GET /apps 200
  connections to emulator: 3

On a terminal the header is green and underlined, with the reset after its
newline, and the first cell of each line yellow. NO_COLOR, TERM=dumb and
output that is not a terminal give the same layout without colour.

  $ on_tty() { script -qec "$*" /dev/null </dev/null | tr -d '\r'; }
  $ TERM=xterm on_tty "$TARV" apps | dates | cat -v
  ^[[32;4mName  Description  Created At                
  ^[[0m^[[33mapi   ^[[0mfirst line   YYYY-MM-DDThh:mm:ss.mmmZ  
  ^[[33m      ^[[0msecond line                            
  ^[[33mweb   ^[[0mR&D <tools>  YYYY-MM-DDThh:mm:ss.mmmZ  
  ^[[33mzzz   ^[[0mGrM-CM-<M-CM-^_e M-bM-^\M-^S      YYYY-MM-DDThh:mm:ss.mmmZ  
  $ TERM=xterm NO_COLOR=1 on_tty "$TARV" apps get web | dates | cat -v
  Name  Description  Created At                
  web   R&D <tools>  YYYY-MM-DDThh:mm:ss.mmmZ  
  $ TERM=dumb on_tty "$TARV" apps get web | dates | cat -v
  Name  Description  Created At                
  web   R&D <tools>  YYYY-MM-DDThh:mm:ss.mmmZ  
  $ TERM=xterm NO_COLOR= on_tty "$TARV" apps get web | dates | cat -v
  ^[[32;4mName  Description  Created At                
  ^[[0m^[[33mweb   ^[[0mR&D <tools>  YYYY-MM-DDThh:mm:ss.mmmZ  
  $ TERM=xterm tarv apps get web > table.txt; grep -c $'\e' table.txt
  0
  [1]

An update needs -d, and calls nothing without it; an empty one is sent as
no description at all.

  $ requests >/dev/null
  $ tarv apps update web
  Error: no description was provided
  [1]
  $ tarv apps update -d '' web
  Successfully updated app with name web
  $ requests
  PATCH /apps/web 200 {"sync_integrations":null}
  connections to emulator: 1

Delete answers with the service's empty object as JSON.

  $ tarv apps delete -f json zzz
  {}
  $ tarv apps delete api
  Successfully deleted app
  $ tarv apps delete web
  Successfully deleted app
  $ requests
  DELETE /apps/zzz 200
  DELETE /apps/api 200
  DELETE /apps/web 200
  connections to emulator: 3
  $ tarv apps
  No apps were found. Try running `tarv apps create` to create a new application
