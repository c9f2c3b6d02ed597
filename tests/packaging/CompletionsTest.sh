#!/usr/bin/env bash
# CompletionsTest.sh COMPLETIONS_DIR
# heicconv's bash completion registers itself and completes commands, --format values and, for
# photo arguments, photos of any case and folders only; the zsh and fish completions load
# without errors and complete formats and photos the same way (zsh as an interactive shell on a
# pseudo-terminal shows them after Tab). A shell that is not installed skips its part.
set -euo pipefail
completions=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p folder
touch a.HEIC b.heif c.Hif d.avif notes.txt e.jpg folder/f.heic
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Each case: the words typed (the last is the word being completed) and the sorted candidates.
bash_cases=(
  'heicconv |--help --version convert describe thumbnail'
  'heicconv co|convert'
  'heicconv convert --format |jpeg jpg png tiff tif webp'
  'heicconv convert -f t|tiff tif'
  'heicconv convert --format = w|webp'
  'heicconv convert |a.HEIC b.heif c.Hif d.avif folder'
  'heicconv convert -o out |a.HEIC b.heif c.Hif d.avif folder'
  'heicconv convert -o |folder'
  'heicconv thumbnail |a.HEIC b.heif c.Hif d.avif folder'
  'heicconv thumbnail a.HEIC e|e.jpg'
  'heicconv describe --|--help --json'
  'heicconv convert --depth |16 8'
)
registered=$(bash -c "source '$completions/heicconv.bash'; complete -p heicconv")
[ "$registered" = "complete -F _heicconv heicconv" ] || fail "bash registers: $registered"
for case in "${bash_cases[@]}"; do
  typed=${case%%|*}
  expected=$(tr ' ' '\n' <<< "${case#*|}" | sort | xargs)
  got=$(bash -c '
    source "$1/heicconv.bash"
    read -r -a COMP_WORDS <<< "$2"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _heicconv
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completions" "$typed" | sort | xargs)
  [ "$got" = "$expected" ] || fail "bash '$typed': got '$got', expected '$expected'"
done

if command -v zsh >/dev/null; then
  out=$(HOME=$work zsh -f -c "fpath=('$completions' \$fpath); autoload -U compinit; compinit -u -D; \
    autoload -U +X _heicconv && print -r -- \${_comps[heicconv]}" 2>&1) || fail "zsh: $out"
  [ "$out" = "_heicconv" ] || fail "zsh does not complete heicconv with _heicconv: $out"

  # What an interactive zsh lists (or inserts) after Tab: the words on its screen.
  zsh_screen() {
    HOME=$work TERM=dumb zsh -f -c '
      zmodload zsh/zpty
      zpty z "zsh -f -i"
      zpty -w z "PS1=; fpath=($1 \$fpath); autoload -U compinit; compinit -u -D; cd $2"
      zpty -w -n z "$3"$'"'"'\t'"'"'
      # zsh draws the command line again below the list: the screen is complete then.
      screen=
      for attempt in {1..100}; do
        while zpty -r -t z chunk; do screen+=$chunk; done
        [[ $screen == *"$3"*"$3"* ]] && break
        sleep 0.1
      done
      print -r -- $screen' _ "$completions" "$work" "$1" 2>&1 | tr -d '\r' | tr -s ' \t' '\n\n'
  }
  zsh_case() {
    local screen word
    screen=$(zsh_screen "$1")
    for word in $2; do
      grep -qxF -- "$word" <<< "$screen" || fail "zsh '$1' does not offer $word: $screen"
    done
    for word in $3; do
      grep -qxF -- "$word" <<< "$screen" && fail "zsh '$1' offers $word"
    done
    return 0
  }
  zsh_case 'heicconv convert -f ' 'jpeg jpg png tif tiff webp' ''
  zsh_case 'heicconv convert ' 'a.HEIC b.heif c.Hif d.avif folder/' 'e.jpg notes.txt'
else
  echo "zsh is not installed: its completion is not checked"
fi

if command -v fish >/dev/null; then
  fish_case() {
    local got
    got=$(HOME=$work fish --no-config -c "source '$completions/heicconv.fish'; complete -C '$1'" 2>&1 |
      cut -f1 | sort | xargs)
    [ "$got" = "$2" ] || fail "fish '$1': got '$got', expected '$2'"
  }
  fish_case 'heicconv conv' 'convert'
  fish_case 'heicconv convert --format ' 'jpeg jpg png tif tiff webp'
  fish_case 'heicconv convert ' 'a.HEIC b.heif c.Hif d.avif folder/'
else
  echo "fish is not installed: its completion is not checked"
fi

[ "$failures" -eq 0 ] || exit 1
echo "Completions complete as expected"
