# SPDX-License-Identifier: Apache-2.0
# fish completion for kelvara-cli: its commands, each command's options, the values of --visa
# and --board, and .pak files where a package goes. Options may stand before or after the command.

set -l commands list update inspect
complete -c kelvara-cli -f
complete -c kelvara-cli -n "not __fish_seen_subcommand_from $commands" -a list -d 'List the instruments and which is the meter'
complete -c kelvara-cli -n "not __fish_seen_subcommand_from $commands" -a update -d 'Update the meter with a package'
complete -c kelvara-cli -n "not __fish_seen_subcommand_from $commands" -a inspect -d 'Show what a package holds'

complete -c kelvara-cli -l visa -x -a 'auto usb sim help' -d 'VISA backend'
complete -c kelvara-cli -l help -s h -d 'Show the help and exit'
complete -c kelvara-cli -l version -d 'Show the version and the licence and exit'

complete -c kelvara-cli -n "__fish_seen_subcommand_from list update" -l resource -x -d 'The meter of this resource name'
complete -c kelvara-cli -n "__fish_seen_subcommand_from list update" -l serial -x -d 'The meter with this serial number'
complete -c kelvara-cli -n "__fish_seen_subcommand_from list update inspect" -l json -d 'JSON output'

complete -c kelvara-cli -n "__fish_seen_subcommand_from update" -s y -l yes -d 'Answer Yes to every question'
complete -c kelvara-cli -n "__fish_seen_subcommand_from update" -l check-flash -d 'Simulated meter: compare the flash with the package'
complete -c kelvara-cli -n "__fish_seen_subcommand_from update" -s v -l verbose -d "Keep the log's frame address line"
complete -c kelvara-cli -n "__fish_seen_subcommand_from update" -l log -r -F -d 'Write a record of the run'
complete -c kelvara-cli -n "__fish_seen_subcommand_from inspect" -l board -x -a '0 1 2 3 4 5 6 7 8 9' -d "The meter's board code"
complete -c kelvara-cli -n "__fish_seen_subcommand_from update inspect" -k -x -a '(__fish_complete_suffix .pak)' -d 'Package'
