#pragma once

#include <QFont>

class QWidget;

// The font of the board's own controls, small enough that every caption fits its fixed
// control (the platform's default font cuts the check box's caption off).
QFont windowFont();

// Asks the window manager, through the Motif hints on X11, to offer no way to move, resize,
// minimise, maximise or close the window, and to show its title alone. Qt's window flags say
// the rest; elsewhere, or where the window manager ignores the hints, nothing more is done.
void pinWindow(QWidget *window);

// Gives a window that has just been shown the keyboard focus: through the window manager where
// one runs, and directly where none does, as at a display manager's greeter or in a kiosk
// session, where the keyboard would otherwise stay with the window under the pointer, or
// nowhere.
void takeFocus(QWidget *window);

// Has assistive technology announce the window as a dialog, with its title for a name. Qt
// gives a plain window the role of a bare client area.
void announceAsDialog(QWidget *window);
