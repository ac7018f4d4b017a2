#!/bin/sh
# Prints the memory that the linked network stack really reserves: the size
# of lwIP's heap array and of each pool's array, read from the symbol table
# of an image or library, with each pool's element size (the counts come
# from net/lwipopts.h) and the lwIP 1.3.2 figures the budget was drawn up
# with. Meant for the panel's image (the target build runs it after every
# link); the element sizes assume the panel's MEM_ALIGNMENT of 4. The host
# build's figures come from lwip_footprint.
#
# usage: symbol_footprint.sh NM FILE [LWIPOPTS]
set -eu

nm_tool="$1"
file="$2"
opts="${3:-$(dirname "$0")/../../net/lwipopts.h}"

"$nm_tool" -S -t d "$file" 2>/dev/null | awk -v opts="$opts" '
    BEGIN {
        while ((getline line < opts) > 0) {
            n = split(line, f, /[ \t]+/)
            if (f[1] == "#define" && n >= 3 && f[3] ~ /^[0-9]+$/) value[f[2]] = f[3] + 0
        }
        count["RAW_PCB"] = "MEMP_NUM_RAW_PCB"; count["UDP_PCB"] = "MEMP_NUM_UDP_PCB"
        count["TCP_PCB"] = "MEMP_NUM_TCP_PCB"; count["TCP_PCB_LISTEN"] = "MEMP_NUM_TCP_PCB_LISTEN"
        count["TCP_SEG"] = "MEMP_NUM_TCP_SEG"; count["ARP_QUEUE"] = "MEMP_NUM_ARP_QUEUE"
        count["PBUF"] = "MEMP_NUM_PBUF"; count["PBUF_POOL"] = "PBUF_POOL_SIZE"
        align = 4
    }
    NF == 4 && $4 == "ram_heap" { heap = $2 + 0 }
    NF == 4 && $4 ~ /^memp_memory_.*_base$/ {
        name = $4; sub(/^memp_memory_/, "", name); sub(/_base$/, "", name)
        pools[name] = $2 + 0
    }
    END {
        # The image links the stack only once the network code calls it.
        if (heap == 0) { print "lwIP memory as linked: none (the stack is not linked in)"; exit 0 }
        print "lwIP memory as linked:"
        printf "  %-16s %5s   %5s   %6s\n", "pool", "count", "size", "bytes"
        total = 0
        np = 0
        for (name in pools) order[++np] = name
        for (i = 1; i <= np; i++) for (j = i + 1; j <= np; j++)
            if (pools[order[j]] < pools[order[i]]) { t = order[i]; order[i] = order[j]; order[j] = t }
        for (i = 1; i <= np; i++) {
            name = order[i]; bytes = pools[name]; total += bytes
            num = (name in count && count[name] in value) ? value[count[name]] : 0
            if (num > 0)
                printf "  %-16s %5d x %5d = %6d (with %d of alignment slack)\n", name, num, (bytes - (align - 1)) / num, bytes, align - 1
            else
                printf "  %-16s %5s   %5s   %6d\n", name, "?", "?", bytes
        }
        printf "  pools: %d bytes (lwIP 1.3.2 on the panel: 6487)\n", total
        printf "  heap:  %d bytes (lwIP 1.3.2 on the panel: 4116)\n", heap
    }'
