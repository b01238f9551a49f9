# bash completion of gamekit: groups, sub-commands, their options, picture layouts, files.
# The words repeat the tool's own tables; tests/tools/completion_test.cpp runs this script
# against them, so a group, command, option or layout added there fails until it is added here.
_gamekit() {
    local cur prev group command
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    group=${COMP_WORDS[1]}
    command=${COMP_WORDS[2]}
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "ini pack picture window help --help --version" -- "$cur"))
        return
    fi
    if [ "$COMP_CWORD" -eq 2 ]; then
        case $group in
            ini) COMPREPLY=($(compgen -W "get get-int get-float set set-int set-float sections erase --help" -- "$cur")) ;;
            pack) COMPREPLY=($(compgen -W "create list cat extract --help" -- "$cur")) ;;
            picture) COMPREPLY=($(compgen -W "info convert bitmap --help" -- "$cur")) ;;
            window) COMPREPLY=($(compgen -W "hold list --help" -- "$cur")) ;;
            help) COMPREPLY=($(compgen -W "ini pack picture window" -- "$cur")) ;;
        esac
        return
    fi
    case $prev in
        --layout)
            if [ "$command" = bitmap ]; then
                COMPREPLY=($(compgen -W "bmp24 bmp565" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "tga16 tga24 tga32 png rgb565 rgb555 rgb888 bgr888 rgba8888 raw:" -- "$cur"))
            fi
            return ;;
        --size | --dither | --fields | --channel | --fill | --background | --format)
            return ;;
        -C)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
    esac
    if [[ $cur == -* ]]; then
        local options="--help"
        case "$group $command" in
            "picture convert") options="--size --dither --layout --fields --channel --fill --background --flip --flop --auto-orient --allow-large --help" ;;
            "picture bitmap") options="--size --dither --background --layout --flip --flop --auto-orient --allow-large --help" ;;
            "pack create") options="--format -C --dereference --help" ;;
            "pack extract") options="-C --help" ;;
        esac
        COMPREPLY=($(compgen -W "$options --" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _gamekit gamekit
