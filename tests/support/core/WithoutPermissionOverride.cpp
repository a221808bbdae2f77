/*
 * Reads the thread's capability sets, clears the two permission overrides in the effective set and
 * restores the saved sets on destruction.
 */
#include "tests/support/core/WithoutPermissionOverride.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

WithoutPermissionOverride::WithoutPermissionOverride()
{
    if (::syscall(SYS_capget, &header_, saved_) != 0)
        throw std::runtime_error("capget failed");
    __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3];
    std::copy(std::begin(saved_), std::end(saved_), std::begin(lowered));
    // Both capabilities are numbered below 32, so they live in the first data word.
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    if (::syscall(SYS_capset, &header_, lowered) != 0)
        throw std::runtime_error("capset failed");
}

WithoutPermissionOverride::~WithoutPermissionOverride() { ::syscall(SYS_capset, &header_, saved_); }
