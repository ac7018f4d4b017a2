// The disk layer for the FAT kit's tests: drive 0 is a card image held in
// RAM, with switches for the failures a real card shows and a log of every
// transfer, so a test can tell what the kit wrote and whether it ever asked
// for a sector the card does not have.
#pragma once

#include <cstdint>
#include <vector>

#include "drivers/diskio.h"

namespace ramdisk {

struct Disk {
    std::vector<uint8_t> image;     // the card; empty means no card
    bool write_protected = false;
    bool report_size = true;        // GET_SECTOR_COUNT answers
    long fail_read_after = -1;      // reads that still succeed, -1 for all
    long fail_write_after = -1;     // writes that still succeed, -1 for all
    unsigned initialize_calls = 0;
    unsigned sync_calls = 0;
    unsigned reads = 0;
    unsigned outside_card = 0;      // transfers that asked for a missing sector
    std::vector<uint32_t> written;  // sector numbers, in the order written
    bool initialized = false;
};

// The one card of the test process.
Disk& disk();

// Puts a new card in: not yet initialised, all counters cleared.
void insert(std::vector<uint8_t> image);

}  // namespace ramdisk
