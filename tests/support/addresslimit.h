#pragma once

// A lower limit of the test process's own address space or data, for the span of a test.

#include <sys/resource.h>

#include <fstream>
#include <string>

// Leaves the process room bytes of address space (RLIMIT_AS, or of data with RLIMIT_DATA)
// above what it uses now. The hard limit stays, so the old soft limit comes back at the end.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(rlim_t room, int resource = RLIMIT_AS) : m_resource(resource)
    {
        ::getrlimit(m_resource, &m_old);
        const std::string field = m_resource == RLIMIT_DATA ? "VmData:" : "VmSize:";
        std::ifstream status("/proc/self/status");
        std::string line;
        rlim_t used = 0;
        while (std::getline(status, line))
            if (line.compare(0, field.size(), field) == 0)
                used = std::stoull(line.substr(field.size())) * 1024;
        const rlimit lower{used + room, m_old.rlim_max};
        m_set = ::setrlimit(m_resource, &lower) == 0;
    }
    ~AddressSpaceLimit() { ::setrlimit(m_resource, &m_old); }
    // Whether the lower limit holds.
    bool set() const { return m_set; }
    AddressSpaceLimit(const AddressSpaceLimit &) = delete;
    AddressSpaceLimit &operator=(const AddressSpaceLimit &) = delete;

private:
    int m_resource;
    rlimit m_old{};
    bool m_set = false;
};
