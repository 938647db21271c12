// The contract of a package's two entry points, shared by packages and hosts.
#pragma once

class DURVKernelInterface;

// The one interface number DURVPckInit accepts.
constexpr int DURVPckInterfaceNumber = 0x80538;

// int DURVPckInit(DURVKernelInterface* kernel, int interfaceNumber); both entry points are
// engine thread only: the engine calls them after loading the package, before anything else.
using DURVPckInitFunction = int (*)(DURVKernelInterface*, int);
// int DURVGetModulesDefStruct(char const* group, void** definitions, int max)
using DURVGetModulesDefStructFunction = int (*)(char const*, void**, int);
