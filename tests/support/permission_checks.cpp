/*
 * Takes two capabilities from the thread on construction and gives back on destruction just those
 * it took.
 */
#include "permission_checks.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Both numbers are below 32, so both bits lie in data[0].
constexpr uint32_t kOverrides = 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH;

struct Capabilities {
    // Process id 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};

    bool read() { return ::syscall(SYS_capget, &header, data) == 0; }
    bool write() { return ::syscall(SYS_capset, &header, data) == 0; }
};

// Clears `drop` from the effective set and adds `add` back; returns what was cleared.
uint32_t changeEffective(uint32_t drop, uint32_t add)
{
    Capabilities caps;
    if (!caps.read())
        return 0;
    const uint32_t dropped = caps.data[0].effective & drop;
    caps.data[0].effective = (caps.data[0].effective & ~drop) | add;
    // On failure 0 is returned, so the destructor adds nothing. The permitted set stays untouched,
    // which lets the bits return.
    return caps.write() ? dropped : 0;
}

} // namespace

PermissionChecksEnforced::PermissionChecksEnforced() : m_restore(changeEffective(kOverrides, 0)) {}

PermissionChecksEnforced::~PermissionChecksEnforced()
{
    changeEffective(0, m_restore);
}
