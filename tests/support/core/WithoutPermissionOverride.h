#pragma once

#include <linux/capability.h>

// While it lives, the calling thread obeys file permission bits even when it runs as root: the capabilities
// that override them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) are taken out of its effective set and put back
// afterwards. Without those capabilities in the first place, nothing changes.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride();
    ~WithoutPermissionOverride();
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3]{};
};
