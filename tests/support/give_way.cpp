// Linked into the test programs whose cases compute. Run by `make test`,
// such a case gives way to the cases beside it that keep time with the wall
// clock (real peers, web clients, browser pages): those mostly sleep, and
// when they wake they must not wait behind a case that only wants
// throughput. `make test` is known by the resources CTest hands out; run by
// hand, or by a plain `ctest`, a program keeps its priority.
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr int kNiceIncrement = 10;

[[maybe_unused]] const bool g_gave_way = [] {
    if (std::getenv("CTEST_RESOURCE_GROUP_COUNT") == nullptr) {
        return false;
    }
    // -1 may also be a new nice value: either way the case runs on.
    return nice(kNiceIncrement) != -1;
}();

}  // namespace
