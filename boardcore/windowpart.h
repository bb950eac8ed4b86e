#pragma once

// The one entry point of the board's window part, the module that the board opens only when
// start-up has something to show.

struct BoardStart;

// Shows what start-up decided and runs the windows until the program ends; returns the exit
// status where the windows cannot be shown. argc and argv are the program's own, for Qt.
extern "C" int notice_show_windows(BoardStart *start, int *argc, char **argv);
using ShowWindowsEntry = int (*)(BoardStart *start, int *argc, char **argv);
#define NOTICE_WINDOWS_ENTRY "notice_show_windows"
