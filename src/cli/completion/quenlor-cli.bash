# bash completion for quenlor-cli
_quenlor_cli() {
    local cur prev words cword
    _init_completion -s || return
    local common="--device --json --quiet --verbose --help"
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "list copy photos copy-photos --help --version" -- "$cur"))
        return
    fi
    case $prev in
    --device | --to | -t)
        _filedir -d
        return
        ;;
    --naming)
        COMPREPLY=($(compgen -W "0 1 2 3 4 5 6" -- "$cur"))
        return
        ;;
    --kind)
        COMPREPLY=($(compgen -W "music movies books ringtones" -- "$cur"))
        return
        ;;
    --playlist | --search | --album)
        return
        ;;
    esac
    [[ $was_split ]] && return
    local opts
    case ${words[1]} in
    list) opts="--rescue $common" ;;
    copy) opts="--to --naming --kind --playlist --search --dry-run --rescue --orphans --add-to-library --playlists $common" ;;
    photos) opts="$common" ;;
    copy-photos) opts="--to --album --camera --dry-run $common" ;;
    esac
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
} &&
    complete -F _quenlor_cli quenlor-cli
