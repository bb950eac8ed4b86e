#pragma once

#include <QIcon>

namespace desktop {

// The programs' one icon, built from the drawing compiled into the program: no image file is
// read and no image plugin is loaded for it.
QIcon programIcon();

} // namespace desktop
