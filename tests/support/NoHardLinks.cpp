/*
 * Counts the active NoHardLinks objects in one atomic counter shared by all threads; links are
 * refused while that count exceeds zero.
 */
#include "tests/support/NoHardLinks.h"

#include <atomic>

namespace {
std::atomic<int> refusing{0};
}

namespace testsupport {

NoHardLinks::NoHardLinks(bool active) : active(active)
{
    if (active)
        ++refusing;
}

NoHardLinks::~NoHardLinks()
{
    // Only an active one was counted, so only it may uncount.
    if (active)
        --refusing;
}

int HardLinkRefusals() { return refusing.load(); }

bool HardLinksRefused() { return HardLinkRefusals() > 0; }

}  // namespace testsupport
