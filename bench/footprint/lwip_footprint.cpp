// Prints the memory that lwIP reserves with net/lwipopts.h: each pool's
// element size and count, and the heap, as the compiled stack reports them,
// next to the figures of lwIP 1.3.2 on the panel that the memory budget was
// drawn up with. On the host, records with pointers are larger than on the
// panel; the panel's own figures come from the image (footprint target of
// the target build, bench/footprint/symbol_footprint.sh).

#include <cstdint>
#include <cstdio>

#include "lwip/init.h"
#include "lwip/mem.h"
#include "lwip/memp.h"
#include "lwip/priv/memp_priv.h"
#include "lwip/stats.h"

extern "C" u8_t ram_heap[];

namespace {

// lwIP 1.3.2 with the same options on the Cortex-M3.
constexpr unsigned kHeap132 = 4116;
constexpr unsigned kPools132 = 6487;

struct PoolName {
    memp_t type;
    const char* name;
};

// The pool list comes from lwIP itself, so a pool that the options add or
// remove shows up here without an edit.
constexpr PoolName kPools[] = {
#define LWIP_MEMPOOL(name, num, size, desc) {MEMP_##name, #name},
#include "lwip/priv/memp_std.h"
};

// Sections nest through these; the report runs in one thread without any
// interrupt to mask.
unsigned g_depth;

}  // namespace

extern "C" sys_prot_t sys_arch_protect(void) { return g_depth++ ? 1 : 0; }
extern "C" void sys_arch_unprotect(sys_prot_t) { --g_depth; }

int main()
{
    lwip_init();

    std::printf("lwIP %s memory with net/lwipopts.h (%u-bit build, MEM_ALIGNMENT %u)\n",
                LWIP_VERSION_STRING, unsigned(sizeof(void*) * 8), unsigned(MEM_ALIGNMENT));
    std::printf("  %-16s %5s   %5s   %6s\n", "pool", "count", "size", "bytes");
    unsigned long total = 0;
    for (const PoolName& pool : kPools) {
        const memp_desc* desc = memp_pools[pool.type];
        const unsigned long bytes = (unsigned long)desc->num * (MEMP_SIZE + desc->size);
        std::printf("  %-16s %5u x %5u = %6lu\n", pool.name, unsigned(desc->num),
                    unsigned(MEMP_SIZE + desc->size), bytes);
        total += bytes;
    }
    std::printf("  pools: %lu bytes (each pool's array adds up to %u bytes of alignment slack)\n",
                total, unsigned(MEM_ALIGNMENT - 1));

    // The first block starts at the aligned start of the heap, so its
    // header is the distance to the first allocation.
    void* first = mem_malloc(1);
    const unsigned header =
        unsigned((std::uintptr_t)first - (std::uintptr_t)LWIP_MEM_ALIGN(ram_heap));
    mem_free(first);
    const unsigned usable = unsigned(lwip_stats.mem.avail);
    std::printf("  heap: %u bytes usable + 2 block headers of %u = %u bytes (+ up to %u of "
                "alignment slack)\n",
                usable, header, usable + 2 * header, unsigned(MEM_ALIGNMENT - 1));
    std::printf("  lwIP 1.3.2 on the panel: heap %u bytes, pools %u bytes\n", kHeap132,
                kPools132);
    return 0;
}
