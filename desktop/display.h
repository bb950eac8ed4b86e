#pragma once

// True, after saying so on standard error, when there is no display to show a window on.
// Called before the application object exists. Otherwise, until that object has started, a
// display that cannot be used ends the program with the same kind of line and status 1
// rather than with Qt's abort.
bool displayMissing(const char *program);

// In a Wayland session that also offers XWayland (DISPLAY set), has the application object
// use X, where a window can ask for its place, its frame and its focus; native Wayland stays
// the fallback. A platform the user chose (QT_QPA_PLATFORM) is left alone. Called before the
// application object exists.
void preferXWayland();
