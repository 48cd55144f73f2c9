#include "ui/app_icon.h"

#include <QString>

QIcon LoadAppIcon() {
    // The pictures are compiled into the window's static library; this pulls them in.
    Q_INIT_RESOURCE(icons);
    constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
    QIcon icon;
    for (const int size : kSizes) {
        icon.addFile(QStringLiteral(":/icons/orvendel-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}
