#pragma once

class QWidget;

namespace desktop {

// Places a window that is not yet mapped so that the centre of its client area is the centre
// of the main monitor's available area (panels and docks left out): the monitor the user looks
// at, the primary one or, where the desk names none as primary, the one under the pointer. The
// position is set explicitly, so that a window manager learns it from the window's size hints as
// the program's own choice instead of placing the window itself.
void centreWindow(QWidget *window);

// Gives a window that has just been shown the keyboard focus: through the window manager where
// one runs, and directly where none does, as at a display manager's greeter or in a kiosk
// session, where the keyboard would otherwise stay with the window under the pointer, or
// nowhere.
void takeFocus(QWidget *window);
// Shows a window that is not yet mapped, and gives it the keyboard focus as takeFocus does.
void showFocused(QWidget *window);

} // namespace desktop
