#pragma once

#include <QFont>

class QWidget;

namespace desktop {

// The font of the board's own controls, small enough that every caption fits its fixed
// control (the platform's default font cuts the check box's caption off).
QFont windowFont();

// Asks the window manager, through the Motif hints on X11, to offer no way to move, resize,
// minimise, maximise or close the window, and to show its title alone. Qt's window flags say
// the rest; elsewhere, or where the window manager ignores the hints, nothing more is done.
void pinWindow(QWidget *window);

// Has assistive technology announce the window as a dialog, with its title for a name. Qt
// gives a plain window the role of a bare client area.
void announceAsDialog(QWidget *window);

} // namespace desktop
