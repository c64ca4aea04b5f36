# bash completion for the lifcard programs: diskpeel, magstrip, headswap, cardpeel, diskpack.
#
# Completes each program's options, the values of the options that take a word from a list
# (--medium, --format) or a directory (--directory), and its names by the form it takes:
# diskpeel a volume image, then the names of the volume's entries (read with
# `diskpeel --list --format csv`); magstrip the switch /49 or -49, a file, then a card image;
# headswap and cardpeel a card image (cardpeel then any output name); diskpack a volume image,
# then any file. Names of another form are offered when no file of the form is there.
# Installed once under each program's name, so that bash-completion loads it for any of them.

# The options of each program, as its --help lists them (a test holds them, the options that
# take a value and the words of --medium and --format to the programs' own table).
_lifcard_options() {
    local common="-q --quiet -h --help --version --"
    case $1 in
    diskpeel) echo "-l --list --long --format -d --directory --to-end-marker --lif-files -O --to-stdout -k --keep-existing --check $common" ;;
    magstrip) echo "-t --lif-text --text $common" ;;
    headswap) echo "--to $common" ;;
    cardpeel) echo "--lif-file -O --to-stdout -k --keep-existing $common" ;;
    diskpack) echo "-n --name --type -r --replace --remove --rename --label --compact -m --medium --blocks --entries --from $common" ;;
    esac
}

# The options that take a value (the next word).
_lifcard_takes_value() {
    case $1 in
    --format | -d | --directory | -n | --name | --type | --remove | --rename | --label | -m | --medium | --blocks | --entries | --from | --to) return 0 ;;
    esac
    return 1
}

# Adds the files whose extension is one of the rest of the arguments (any case), and the
# directories; every file when none has such an extension.
_lifcard_files() {
    local cur=$1 extension upper lower found=()
    shift
    local IFS=$'\n'
    for extension in "$@"; do
        upper=${extension^^} lower=${extension,,}
        found+=($(compgen -f -X "!*.$upper" -- "$cur") $(compgen -f -X "!*.$lower" -- "$cur"))
    done
    if [ ${#found[@]} -eq 0 ]; then
        found=($(compgen -f -- "$cur"))
    fi
    COMPREPLY+=("${found[@]}" $(compgen -d -- "$cur"))
    compopt -o filenames 2>/dev/null
}

# The trimmed names of the entries of the volume $1, from diskpeel's listing for scripts.
_lifcard_entries() {
    local cur=$1 volume=$2 names
    names=$(diskpeel --list --format csv -- "$volume" 2>/dev/null | tr -d '\r' | tail -n +2 | cut -d, -f1)
    local IFS=$'\n'
    COMPREPLY+=($(compgen -W "$names" -- "$cur"))
}

_lifcard() {
    local program=${1##*/} cur=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $previous in
    -m | --medium) COMPREPLY=($(compgen -W "9114 82161 hdrive1 hdrive2 hdrive4 hdrive8 hdrive16" -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "text csv json" -- "$cur")); return ;;
    --to) COMPREPLY=($(compgen -W "48 49" -- "$cur")); return ;;
    -d | --directory) COMPREPLY=($(compgen -d -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
    --from) _lifcard_files "$cur" LIF DSK IMG DAT IMD TD0; return ;;
    esac
    if _lifcard_takes_value "$previous"; then
        return
    fi
    # The names given so far: the words after the options (options come first).
    local word names=() ended=0 n
    for ((n = 1; n < COMP_CWORD; n++)); do
        word=${COMP_WORDS[n]}
        if [ $ended -eq 0 ] && [ ${#names[@]} -eq 0 ]; then
            if [ "$word" = "--" ]; then ended=1; continue; fi
            if [[ $word == -[a-zA-Z]* || $word == --[a-zA-Z]* ]]; then
                _lifcard_takes_value "$word" && [[ $word != *=* ]] && n=$((n + 1))
                continue
            fi
        fi
        names+=("$word")
    done
    if [ ${#names[@]} -eq 0 ] && [ $ended -eq 0 ] && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_lifcard_options "$program")" -- "$cur"))
        [ "$program" = magstrip ] && COMPREPLY+=($(compgen -W "-49" -- "$cur"))
        return
    fi
    local position=${#names[@]}
    case $program in
    diskpeel)
        if [ "$position" -eq 0 ]; then
            _lifcard_files "$cur" LIF DSK IMG DAT IMD TD0
        else
            _lifcard_entries "$cur" "${names[0]}"
        fi ;;
    magstrip)
        if [ "$position" -eq 0 ]; then
            COMPREPLY+=($(compgen -W "/49 -49" -- "$cur"))
        fi
        if [ "${names[0]}" = /49 ] || [ "${names[0]}" = -49 ]; then
            position=$((position - 1))
        fi
        if [ "$position" -le 0 ]; then
            COMPREPLY+=($(compgen -f -- "$cur") $(compgen -d -- "$cur")); compopt -o filenames 2>/dev/null
        elif [ "$position" -eq 1 ]; then
            _lifcard_files "$cur" CRD
        fi ;;
    headswap)
        [ "$position" -eq 0 ] && _lifcard_files "$cur" CRD ;;
    cardpeel)
        if [ "$position" -eq 0 ]; then
            _lifcard_files "$cur" CRD
        elif [ "$position" -eq 1 ]; then
            COMPREPLY+=($(compgen -f -- "$cur") $(compgen -d -- "$cur")); compopt -o filenames 2>/dev/null
        fi ;;
    diskpack)
        if [ "$position" -eq 0 ]; then
            _lifcard_files "$cur" LIF DSK IMG
        else
            COMPREPLY+=($(compgen -f -- "$cur") $(compgen -d -- "$cur")); compopt -o filenames 2>/dev/null
        fi ;;
    esac
}

complete -F _lifcard diskpeel magstrip headswap cardpeel diskpack
