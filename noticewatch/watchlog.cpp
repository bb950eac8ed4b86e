/*
 * Prints a prefixed line to stderr; a '%' in it stays plain text.
 */
#include "noticewatch/watchlog.h"

#include <cstdio>

namespace noticewatch {

void sayToLog(const std::string &line)
{
    std::fprintf(stderr, "notice-watch: %s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace noticewatch
