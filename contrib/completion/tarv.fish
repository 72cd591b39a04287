# fish completion for tarv: commands, subcommands and each command's options.
# Everything is static: completing never runs tarv, so it needs no login and
# sends nothing over the network (app and secret names are not offered).

# True when the words typed so far name exactly the tarv command in $argv
# ("apps", or "apps get"); "apps" alone stops matching once a subcommand follows.
function __tarv_at
    set -l words (commandline -opc)
    test (count $words) -gt (count $argv); or return 1
    for i in (seq (count $argv))
        set -l w (math $i + 1)
        test "$words[$w]" = "$argv[$i]"; or return 1
    end
    if test (count $argv) -eq 1; and test (count $words) -ge 3
        switch "$argv[1] $words[3]"
            case 'apps create' 'apps delete' 'apps get' 'apps update' 'config init' \
                'secrets create' 'secrets delete' 'secrets get' 'secrets update' 'secrets versions'
                return 1
        end
    end
    return 0
end

# True at the word right after the command named in $argv[1] (where its
# subcommand goes), or right after "tarv" when called without arguments.
function __tarv_next_word
    set -l words (commandline -opc)
    if test (count $argv) -eq 0
        test (count $words) -eq 1
    else
        test (count $words) -eq 2; and test "$words[2]" = "$argv[1]"
    end
end

complete -c tarv -f
complete -c tarv -n __tarv_next_word -s h -l help -d 'List the commands'
complete -c tarv -n __tarv_next_word -a apps -d 'Lists the apps in the project'
complete -c tarv -n __tarv_next_word -a config -d 'Lists or updates the current config'
complete -c tarv -n __tarv_next_word -a login -d 'Login to the Tarvo Secrets web services'
complete -c tarv -n __tarv_next_word -a logout -d 'Log out of the Tarvo Secrets web services'
complete -c tarv -n __tarv_next_word -a run -d 'Run a process while injecting secrets as ENV vars'
complete -c tarv -n __tarv_next_word -a secrets -d 'Lists the secrets in an app'
complete -c tarv -n __tarv_next_word -a version -d 'Prints the tarv CLI version and the toolchain version'

complete -c tarv -n '__tarv_next_word apps' -a create -d 'Creates a new app in the project'
complete -c tarv -n '__tarv_next_word apps' -a delete -d 'Deletes an app in the project'
complete -c tarv -n '__tarv_next_word apps' -a get -d 'Returns an app in the project'
complete -c tarv -n '__tarv_next_word apps' -a update -d 'Updates an app description in the project'
complete -c tarv -n '__tarv_next_word secrets' -a create -d 'Creates a secret in an app'
complete -c tarv -n '__tarv_next_word secrets' -a delete -d 'Deletes a secret in the app'
complete -c tarv -n '__tarv_next_word secrets' -a get -d 'Retrieves a secret in an app'
complete -c tarv -n '__tarv_next_word secrets' -a update -d 'Updates a secret in an app'
complete -c tarv -n '__tarv_next_word secrets' -a versions -d 'Gets version information about a secret'
complete -c tarv -n '__tarv_next_word config' -a init -d 'Interactive tool for configuring system level values'

for cmd in login logout version config 'config init' apps 'apps get' 'apps create' 'apps update' 'apps delete' \
        secrets 'secrets get' 'secrets create' 'secrets update' 'secrets delete' 'secrets versions' run
    complete -c tarv -n "__tarv_at $cmd" -s h -l help -d 'Show the help of the command'
end
for cmd in config 'config init' apps 'apps get' 'apps create' 'apps update' 'apps delete' \
        secrets 'secrets get' 'secrets create' 'secrets update' 'secrets delete' 'secrets versions' run
    complete -c tarv -n "__tarv_at $cmd" -s o -l organization -x -d 'Organization ID'
    complete -c tarv -n "__tarv_at $cmd" -s p -l project -x -d 'Project ID'
end
for cmd in config 'config init' secrets 'secrets get' 'secrets create' 'secrets update' 'secrets delete' \
        'secrets versions' run
    complete -c tarv -n "__tarv_at $cmd" -s a -l app-name -x -d 'App name'
end
for cmd in apps 'apps get' 'apps create' 'apps update' 'apps delete' \
        secrets 'secrets get' 'secrets create' 'secrets update' 'secrets delete' 'secrets versions'
    complete -c tarv -n "__tarv_at $cmd" -s f -l format -x -a 'json table' -d 'Output format'
end
for cmd in 'apps create' 'apps update'
    complete -c tarv -n "__tarv_at $cmd" -s d -l description -x -d 'Description of the app'
end
complete -c tarv -n '__tarv_at config' -l local -d 'Write .tarv.json in the working directory'
complete -c tarv -n '__tarv_at config init' -l local -d 'Write .tarv.json in the working directory'
complete -c tarv -n '__tarv_at config init' -l non-interactive -d 'Write the configured values without asking'
complete -c tarv -n '__tarv_at secrets get' -l plaintext -d 'Print the value in plain text'
complete -c tarv -n '__tarv_at run' -s c -l command -x -a '(__fish_complete_command)' -d 'Program and arguments to run'
