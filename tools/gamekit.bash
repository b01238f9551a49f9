# bash completion of gamekit: groups, sub-commands, their options, picture layouts, files.
# The words repeat the tool's own tables; tests/tools/completion_test.cpp runs this script
# against them, so a group, command, option or layout added there fails until it is added here.
# The sub-commands of a group.
_gamekit_commands() {
    case $1 in
        ini) echo "get get-int get-float set set-int set-float sections erase" ;;
        pack) echo "create list cat extract" ;;
        picture) echo "info convert bitmap" ;;
        window) echo "hold list" ;;
    esac
}

_gamekit() {
    local cur prev group command
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    group=${COMP_WORDS[1]}
    command=${COMP_WORDS[2]}
    COMPREPLY=()
    # One word a line: file names may hold blanks.
    local IFS=$'\n'
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(IFS=" " compgen -W "ini pack picture window help --help --version" -- "$cur"))
        return
    fi
    local groups="ini pack picture window"
    if [ "$COMP_CWORD" -eq 2 ]; then
        if [ "$group" = help ]; then
            COMPREPLY=($(IFS=' ' compgen -W "$groups" -- "$cur"))
        else
            COMPREPLY=($(IFS=' ' compgen -W "$(_gamekit_commands "$group") --help" -- "$cur"))
        fi
        return
    fi
    if [ "$group" = help ]; then
        [ "$COMP_CWORD" -eq 3 ] &&
            COMPREPLY=($(IFS=' ' compgen -W "$(_gamekit_commands "$command")" -- "$cur"))
        return
    fi
    # An option's value: "--opt value", "--opt=value" as one word, or as bash splits it at the
    # "=" ("--opt", "=", "value").
    local option="" value="$cur" before=""
    if [ "$prev" = "=" ] && [ "$COMP_CWORD" -ge 3 ]; then
        option=${COMP_WORDS[COMP_CWORD-2]}
    elif [ "$cur" = "=" ]; then
        option=$prev
        value=""
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*}
        value=${cur#*=}
        before="$option="
    elif [[ $prev == -* ]]; then
        option=$prev
    fi
    case $option in
        --layout)
            if [ "$command" = bitmap ]; then
                COMPREPLY=($(IFS=' ' compgen -P "$before" -W "bmp24 bmp565" -- "$value"))
            else
                COMPREPLY=($(IFS=' ' compgen -P "$before" -W "tga16 tga24 tga32 png rgb565 rgb555 rgb888 bgr888 rgba8888 raw:" -- "$value"))
            fi
            return ;;
        --size | --dither | --fields | --channel | --fill | --background | --format | --exclude)
            return ;;
        -C)
            COMPREPLY=($(compgen -P "$before" -d -- "$value"))
            return ;;
    esac
    if [[ $cur == -* ]]; then
        local options="--help"
        case "$group $command" in
            "picture convert") options="--size --dither --layout --fields --channel --fill --background --flip --flop --auto-orient --allow-large --help" ;;
            "picture bitmap") options="--size --dither --background --layout --flip --flop --auto-orient --allow-large --help" ;;
            "pack create") options="--format -C --dereference --exclude --help" ;;
            "pack extract") options="-C --help" ;;
        esac
        COMPREPLY=($(IFS=' ' compgen -W "$options --" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _gamekit gamekit
