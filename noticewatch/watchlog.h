#pragma once

#include <functional>
#include <string>

namespace noticewatch {

// Where the watch's units say what went wrong: one line each, to the session's log, or to a
// test that reads them.
using Say = std::function<void(const std::string &line)>;

// Writes "notice-watch: LINE" to standard error at once.
void sayToLog(const std::string &line);

} // namespace noticewatch
