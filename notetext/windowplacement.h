#pragma once

class QScreen;
class QWidget;

// The monitor the user looks at: the primary one, or, where the desk names none as primary,
// the one under the pointer.
QScreen *mainScreen();

// Places a window that is not yet mapped so that the centre of its client area is the centre
// of the main monitor's available area (panels and docks left out). The position is set
// explicitly, so that a window manager learns it from the window's size hints as the
// program's own choice instead of placing the window itself.
void centreWindow(QWidget *window);
