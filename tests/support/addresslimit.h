#pragma once

// A lower limit of the test process's own address space, for the span of a test.

#include <sys/resource.h>

#include <fstream>
#include <string>

// Leaves the process room bytes of address space above what it uses now. The hard limit
// stays, so the old soft limit comes back at the end.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(rlim_t room)
    {
        ::getrlimit(RLIMIT_AS, &m_old);
        std::ifstream status("/proc/self/status");
        std::string line;
        rlim_t used = 0;
        while (std::getline(status, line))
            if (line.compare(0, 7, "VmSize:") == 0)
                used = std::stoull(line.substr(7)) * 1024;
        const rlimit lower{used + room, m_old.rlim_max};
        ::setrlimit(RLIMIT_AS, &lower);
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &m_old); }
    AddressSpaceLimit(const AddressSpaceLimit &) = delete;
    AddressSpaceLimit &operator=(const AddressSpaceLimit &) = delete;

private:
    rlimit m_old{};
};
