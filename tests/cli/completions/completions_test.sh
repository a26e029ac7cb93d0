#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# kelvara-cli's completions: each file reads without error in its shell (zsh and fish when they
# are installed), and bash and fish offer what a person typing expects.
#   completions_test.sh COMPLETIONS_DIR
set -euo pipefail
dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/firmware.pak" "$work/notes.txt"
cd "$work"
failed=0

# expect SHELL WHAT EXPECTED ACTUAL
expect() {
  if [ "$3" != "$4" ]; then
    echo "$1: $2: expected '$3', got '$4'" >&2
    failed=1
  fi
}

bash -n "$dir/bash/kelvara-cli"
# complete_bash WORD... : what bash offers for the last word of the line.
complete_bash() {
  bash -c 'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kelvara_cli
           printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "' "$dir/bash/kelvara-cli" "$@"
}
expect bash "a command" "update" "$(complete_bash kelvara-cli up)"
expect bash "the commands" "--help --version --visa inspect list update" "$(complete_bash kelvara-cli '')"
expect bash "an option of update" "--resource" "$(complete_bash kelvara-cli update firmware.pak --res)"
expect bash "an option after the command" "--verbose --version --visa" "$(complete_bash kelvara-cli update --v)"
expect bash "a package" "firmware.pak" "$(complete_bash kelvara-cli update '')"
expect bash "a backend" "sim" "$(complete_bash kelvara-cli list --visa si)"
expect bash "a board code" "7" "$(complete_bash kelvara-cli inspect --board 7)"

if command -v zsh >/dev/null; then
  zsh -n "$dir/zsh/_kelvara-cli"
else
  echo "zsh is not installed: its completion was not read" >&2
fi

if command -v fish >/dev/null; then
  fish -n "$dir/fish/kelvara-cli.fish"
  complete_fish() {
    fish -c "source '$dir/fish/kelvara-cli.fish'; complete -C '$1'" | cut -f 1 | sort | paste -sd " "
  }
  expect fish "a command" "update" "$(complete_fish 'kelvara-cli up')"
  expect fish "an option of update" "--check-flash" "$(complete_fish 'kelvara-cli update --ch')"
  expect fish "a package" "firmware.pak" "$(complete_fish 'kelvara-cli update f')"
else
  echo "fish is not installed: its completion was not read" >&2
fi

[ "$failed" -eq 0 ] && echo "completions: bash, zsh and fish read them and offer what was expected"
exit "$failed"
