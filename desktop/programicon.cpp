#include "desktop/programicon.h"

#include <QPixmap>

// The icon's source is C: the same file is installed for the desktop.
#include "notice.xpm"

namespace desktop {

QIcon programIcon()
{
    return QIcon(QPixmap(notice_xpm));
}

} // namespace desktop
