#pragma once

// The buffer bytes with their soft ends left out: what a layout started from, for the tests and
// the fuzz target to lay out whole as an oracle.

#include "notebuffer/notebuffer.h"

#include <string>
#include <string_view>

inline std::string withoutSoftEnds(std::string_view bytes)
{
    std::string plain;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!notebuffer::isSoftEnd(bytes, i))
            plain += bytes[i];
    return plain;
}
