#!/bin/sh
# Prints what the panel's image takes: flash (code and constants, plus the
# initial values of data that the start-up copies to RAM) and RAM (data,
# zeroed data and the stack, which the linker script places in .bss), then
# the share of it that lwIP's heap and pools reserve.
#
# usage: image_footprint.sh ELF [SIZE_TOOL] [NM_TOOL]
set -eu

elf="$1"
size_tool="${2:-arm-none-eabi-size}"
nm_tool="${3:-arm-none-eabi-nm}"

"$size_tool" "$elf"
"$size_tool" "$elf" | awk 'NR == 2 {
    printf "flash: %d bytes (text %d + data %d)\n", $1 + $2, $1, $2
    printf "RAM:   %d bytes (data %d + bss %d)\n", $2 + $3, $2, $3
}'
sh "$(dirname "$0")/symbol_footprint.sh" "$nm_tool" "$elf"
