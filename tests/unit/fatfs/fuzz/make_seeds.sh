#!/bin/sh
# Seeds for the FAT kit's fuzz target: small volumes of each FAT type made
# by mkfs.fat and filled by mtools, cut to the part that holds the metadata
# and the files (the fuzz target reads the rest of its card as zeros).
# Usage: make_seeds.sh OUTDIR
set -eu
out=$1
work=$out/work
rm -rf "$out"
mkdir -p "$work"
export MTOOLS_SKIP_CHECK=1

printf '2473\r\n' > "$work/key.txt"
head -c 5000 /dev/zero | tr '\0' 'x' > "$work/data.bin"

# volume NAME FATBITS KIB SECTORS_PER_CLUSTER KEEP_KIB [MKFS_ARGS]
volume() {
    img=$work/$1.img
    mkfs.fat -C --invariant -F "$2" -s "$4" ${6:-} "$img" "$3" >/dev/null
    mcopy -i "$img" "$work/key.txt" ::key.txt
    mcopy -i "$img" "$work/data.bin" ::data.bin
    mcopy -i "$img" "$work/key.txt" ::gone.txt
    mdel -i "$img" ::gone.txt
    head -c "$(($5 * 1024))" "$img" > "$out/$1"
}

volume fat12 12 360 1 64
volume fat16 16 2560 1 96
volume fat32 32 34816 1 320 "-f 1"

# The FAT12 volume behind a partition table that starts at sector 8.
mbr=$work/mbr
head -c 512 /dev/zero > "$mbr"
sectors=720
printf '\001' | dd of="$mbr" bs=1 seek=450 conv=notrunc 2>/dev/null
printf '\010' | dd of="$mbr" bs=1 seek=454 conv=notrunc 2>/dev/null
printf "\\$(printf '%03o' $((sectors % 256)))\\$(printf '%03o' $((sectors / 256)))" |
    dd of="$mbr" bs=1 seek=458 conv=notrunc 2>/dev/null
printf '\125\252' | dd of="$mbr" bs=1 seek=510 conv=notrunc 2>/dev/null
{ cat "$mbr"; head -c 3584 /dev/zero; head -c 60000 "$out/fat12"; } > "$out/fat12_mbr"

# Copies that fail: the third byte from the end is the fuzz target's plan
# of which card transfers fail (low nibble reads, bits 4-6 writes, bit 7
# for a card that stays failed).
# failing NAME PLAN
failing() {
    size=$(wc -c < "$out/$1")
    cp "$out/$1" "$out/$1_fail$2"
    printf "\\$(printf '%03o' "$2")" | dd of="$out/$1_fail$2" bs=1 seek=$((size - 3)) conv=notrunc 2>/dev/null
}

failing fat12 49
failing fat12 163
failing fat32 37
failing fat32 213

rm -rf "$work"
