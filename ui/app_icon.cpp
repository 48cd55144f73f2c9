#include "ui/app_icon.h"

#include <QPixmap>

#include "ui/icons/orvendel-16.xpm"
#include "ui/icons/orvendel-32.xpm"

QIcon LoadAppIcon() {
    QIcon icon;
    icon.addPixmap(QPixmap(orvendel_icon_32));
    icon.addPixmap(QPixmap(orvendel_icon_16));
    return icon;
}
