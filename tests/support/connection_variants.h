// The ways of detaching and registering readers that engines may differ in, as the stand-in
// host offers them: each pair of a detach and a registration, for tables of test cases.
#pragma once

#include <string>

#include "host_connections.h"
#include "host_reader_registration.h"

struct ConnectionVariant {
    HostConnections::Detach detach;
    HostStaleReadBits staleBits;

    bool RemovalOnly() const { return detach == HostConnections::Detach::RemovalOnly; }
    bool BitsLeft() const { return staleBits == HostStaleReadBits::Left; }
    std::string Name() const {
        return std::string(RemovalOnly() ? "removal-only detach" : "full detach") +
               (BitsLeft() ? ", stale bits left" : ", stale bits cleared");
    }
    // Makes `connections` detach and register this way.
    void Apply(HostConnections& connections) const {
        connections.SetDetach(detach);
        connections.SetStaleReadBits(staleBits);
    }
};

inline ConnectionVariant const kConnectionVariants[] = {
    {HostConnections::Detach::Full, HostStaleReadBits::Cleared},
    {HostConnections::Detach::Full, HostStaleReadBits::Left},
    {HostConnections::Detach::RemovalOnly, HostStaleReadBits::Cleared},
    {HostConnections::Detach::RemovalOnly, HostStaleReadBits::Left},
};
