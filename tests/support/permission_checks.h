#pragma once

#include <cstdint>

// While alive, the calling thread is held to file permission bits even when it runs as
// root: the capabilities that override them leave its effective set, and come back when
// this object goes. Capabilities belong to a thread, so only this thread is affected.
class PermissionChecksEnforced {
public:
    PermissionChecksEnforced();
    ~PermissionChecksEnforced();

    PermissionChecksEnforced(const PermissionChecksEnforced&) = delete;
    PermissionChecksEnforced& operator=(const PermissionChecksEnforced&) = delete;

private:
    uint32_t m_restore = 0;
};
