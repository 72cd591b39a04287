The secrets commands against kor-emulator, logged in with `tarv login`
through its browser approver: add secrets in the ways a user types them,
read one masked and in plain text, update it until it has a dozen versions,
list the versions, delete it, and what reaches the service for each.

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh"
  $ . "$TESTDIR/resources.sh"
  $ tarv apps create shop
  Successfully created app with name shop

A new app lists no secrets: the header alone, no warning.

  $ tarv secrets -a shop
  Name  Latest Version  Created At  
  $ tarv secrets -a shop -f json
  []

The app can also come from the environment.

  $ export TARV_APPLICATION_NAME=shop

One argument "NAME=value". The name is stored in lower case, and looked up
under that name first: one lookup, one create, over one connection.

  $ requests >/dev/null
  $ tarv secrets create API_KEY=abc123
  Successfully created secret with name api_key
  $ requests
  GET /apps/shop/secrets/api_key 404
  POST /apps/shop/kv 200 {"secret_name":"api_key","secret_value":"[redacted]"}
  connections to emulator: 1

Two arguments: the name and the value, each whole, so the value may hold "="
and "&". Only the first "=" of one argument splits it.

  $ tarv secrets create DB_URL 'postgres://db/shop?user=app&mode=a=b'
  Successfully created secret with name db_url
  $ tarv secrets create MODE=a=b
  Successfully created secret with name mode
  $ tarv secrets create -- TOKEN -starts-with-a-dash
  Successfully created secret with name token
  $ requests
  GET /apps/shop/secrets/db_url 404
  POST /apps/shop/kv 200 {"secret_name":"db_url","secret_value":"[redacted]"}
  GET /apps/shop/secrets/mode 404
  POST /apps/shop/kv 200 {"secret_name":"mode","secret_value":"[redacted]"}
  GET /apps/shop/secrets/token 404
  POST /apps/shop/kv 200 {"secret_name":"token","secret_value":"[redacted]"}
  connections to emulator: 3
  $ tarv secrets get --plaintext db_url
  postgres://db/shop?user=app&mode=a=b
  $ tarv secrets get --plaintext mode
  a=b
  $ tarv secrets get --plaintext token
  -starts-with-a-dash

A name that exists in another case is found, and nothing is written.

  $ requests >/dev/null
  $ tarv secrets create COLOR=blue
  Successfully created secret with name color
  $ tarv secrets create COLOR=red
  Error: secret with name color already exists
  [1]
  $ tarv secrets create color red
  Error: secret with name color already exists
  [1]
  $ requests
  GET /apps/shop/secrets/color 404
  POST /apps/shop/kv 200 {"secret_name":"color","secret_value":"[redacted]"}
  GET /apps/shop/secrets/color 200
  GET /apps/shop/secrets/color 200
  connections to emulator: 3
  $ tarv secrets get --plaintext color
  blue

A value in three words needs quotes; nothing is sent.

  $ requests >/dev/null
  $ tarv secrets create GREETING hello world
  You will need to put your provided value in quotes.
  [1]
  $ tarv secrets update GREETING hello world
  Provided secret value must be in quotes.
  [1]
  $ requests
  connections: none

The list, as a table and as JSON (the service's list, written back compactly).

  $ tarv secrets | dates
  Name     Latest Version  Created At                
  api_key  1               YYYY-MM-DDThh:mm:ss.mmmZ  
  color    1               YYYY-MM-DDThh:mm:ss.mmmZ  
  db_url   1               YYYY-MM-DDThh:mm:ss.mmmZ  
  mode     1               YYYY-MM-DDThh:mm:ss.mmmZ  
  token    1               YYYY-MM-DDThh:mm:ss.mmmZ  
  $ tarv secrets -f json > secrets.json
  $ requests
  GET /apps/shop/secrets 200
  GET /apps/shop/secrets 200
  connections to emulator: 2
  $ service /apps/shop/secrets secrets | cmp - secrets.json && echo same
  same

One secret, masked: no call opens it. In plain text: the value alone. As
JSON, even with --plaintext, the record without any value.

  $ tarv secrets get db_url | dates
  Name    Value             Latest Version  Created At                
  db_url  ****************  1               YYYY-MM-DDThh:mm:ss.mmmZ  
  $ tarv secrets get -f json db_url > masked.json
  $ tarv secrets get --plaintext -f json db_url > opened.json
  $ requests
  GET /apps/shop/secrets/db_url 200
  GET /apps/shop/secrets/db_url 200
  GET /apps/shop/open/db_url 200
  connections to emulator: 3
  $ service /apps/shop/secrets/db_url secret | cmp - masked.json && echo same
  same
  $ grep -c postgres masked.json opened.json
  masked.json:0
  opened.json:0
  [1]
  $ python3 -c 'import json,sys; print(list(json.load(open(sys.argv[1]))))' opened.json
  ['created_at', 'created_by', 'latest_version', 'name']

An update keeps the name as typed, and needs the secret to exist.

  $ tarv secrets update API_KEY=def456
  Successfully updated secret with name api_key
  $ tarv secrets update MISSING=1
  Error: secret "MISSING" not found in app "shop"
  [1]
  $ requests
  GET /apps/shop/secrets/API_KEY 200
  POST /apps/shop/kv 200 {"secret_name":"API_KEY","secret_value":"[redacted]"}
  GET /apps/shop/secrets/MISSING 404
  connections to emulator: 2
  $ tarv secrets get --plaintext api_key
  def456

Ten more versions make twelve. The table shows the first ten the service
returns; JSON shows all twelve.

  $ for v in 3 4 5 6 7 8 9 10 11 12; do tarv secrets update api_key "value $v"; done | uniq -c
       10 Successfully updated secret with name api_key
  $ requests >/dev/null
  $ tarv secrets versions api_key | dates
  Version  Created At                Created By  
  1        YYYY-MM-DDThh:mm:ss.mmmZ  Dev User    
  2        YYYY-MM-DDThh:mm:ss.mmmZ  Dev User    
  3        YYYY-MM-DDThh:mm:ss.mmmZ  Dev User    
  4        YYYY-MM-DDThh:mm:ss.mmmZ  Dev User    
  5        YYYY-MM-DDThh:mm:ss.mmmZ  Dev User    
  6        YYYY-MM-DDThh:mm:ss.mmmZ  Dev User    
  7        YYYY-MM-DDThh:mm:ss.mmmZ  Dev User    
  8        YYYY-MM-DDThh:mm:ss.mmmZ  Dev User    
  9        YYYY-MM-DDThh:mm:ss.mmmZ  Dev User    
  10       YYYY-MM-DDThh:mm:ss.mmmZ  Dev User    
  $ tarv secrets versions -f json api_key > versions.json
  $ requests
  GET /apps/shop/secrets/api_key/versions 200
  GET /apps/shop/secrets/api_key/versions 200
  connections to emulator: 2
  $ python3 -c 'import json,sys; print(" ".join(v["version"] for v in json.load(open(sys.argv[1]))))' versions.json
  1 2 3 4 5 6 7 8 9 10 11 12
  $ service /apps/shop/secrets/api_key/versions versions | cmp - versions.json && echo same
  same

Delete, then the secret is gone.

  $ tarv secrets delete api_key
  Successfully deleted secret
  $ tarv secrets delete -f json mode
  {}
  $ tarv secrets get api_key
  Error: secret "api_key" not found in app "shop"
  [1]
  $ requests
  DELETE /apps/shop/secrets/api_key 200
  DELETE /apps/shop/secrets/mode 200
  GET /apps/shop/secrets/api_key 404
  connections to emulator: 3

Deleting the app takes its secrets with it.

  $ tarv apps delete shop
  Successfully deleted app
  $ tarv secrets
  Error: app "shop" not found
  [1]
