# bash completion for tarv: commands, subcommands and each command's options.
# Everything is static: completing never runs tarv, so it needs no login and
# sends nothing over the network (app and secret names are not offered).

_tarv_options() {
    local org='-o --organization -p --project'
    case $1 in
        login | logout | version) echo '-h --help' ;;
        config) echo "--local $org -a --app-name -h --help" ;;
        'config init') echo "--non-interactive --local $org -a --app-name -h --help" ;;
        apps | 'apps get' | 'apps delete') echo "$org -f --format -h --help" ;;
        'apps create' | 'apps update') echo "-d --description $org -f --format -h --help" ;;
        secrets | 'secrets create' | 'secrets update' | 'secrets delete' | 'secrets versions')
            echo "-a --app-name $org -f --format -h --help" ;;
        'secrets get') echo "-a --app-name $org -f --format --plaintext -h --help" ;;
        run) echo "-c --command -a --app-name $org -h --help" ;;
        '') echo '-h --help' ;;
    esac
}

_tarv_subcommands() {
    case $1 in
        apps) echo 'create delete get update' ;;
        secrets) echo 'create delete get update versions' ;;
        config) echo 'init' ;;
    esac
}

_tarv() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local pre=
    COMPREPLY=()

    # "--format=js" arrives as three words when "=" breaks words.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == -*=* ]]; then
        # "=" does not break words here: the whole word is replaced.
        pre=${cur%%=*}=
        prev=${cur%%=*}
        cur=${cur#*=}
    fi

    # The command is the first word; a command with subcommands may take one
    # as its second word.
    local cmd=
    if ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[1]} != -* ]]; then
        cmd=${COMP_WORDS[1]}
        if ((COMP_CWORD > 2)); then
            local sub
            for sub in $(_tarv_subcommands "$cmd"); do
                [[ ${COMP_WORDS[2]} == "$sub" ]] && cmd="$cmd $sub"
            done
        fi
    fi

    case $prev in
        -f | --format | -format)
            [[ -n $cmd ]] && COMPREPLY=($(compgen -P "$pre" -W 'json table' -- "$cur"))
            return 0 ;;
        -c | --command | -command)
            [[ $cmd == run ]] && mapfile -t COMPREPLY < <(compgen -c -- "$cur" | sort -u)
            return 0 ;;
        -o | --organization | -organization | -p | --project | -project | -a | --app-name | -app-name | -d | --description | -description)
            [[ -n $cmd ]] && return 0 ;;
    esac

    if ((COMP_CWORD == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '-h --help' -- "$cur"))
        else
            COMPREPLY=($(compgen -W 'apps config login logout run secrets version' -- "$cur"))
        fi
        return 0
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_tarv_options "$cmd")" -- "$cur"))
    elif ((COMP_CWORD == 2)); then
        COMPREPLY=($(compgen -W "$(_tarv_subcommands "$cmd")" -- "$cur"))
    fi
    return 0
}

complete -F _tarv tarv
