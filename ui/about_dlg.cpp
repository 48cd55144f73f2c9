/*
 * Builds a modal box of fixed size without a layout manager: positions are given in dialog units
 * and converted with the dialog's own font. The widgets are children of the dialog, which deletes
 * them.
 */
#include "ui/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "base/version.h"
#include "ui/app_icon.h"
#include "ui/dialog_units.h"

namespace {

// Plain text format stops QLabel from interpreting the text as markup.
QLabel* AddPlainLabel(QWidget* parent, const QString& text, const QRect& rect) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(rect);
    return label;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent) {
    setWindowTitle(QStringLiteral("About Orvendel"));
    setModal(true);
    const DialogUnits du(font());

    auto* icon = new QLabel(this);
    const QRect iconRect = du.ToPixels(11, 17, 18, 20);
    icon->setPixmap(LoadAppIcon().pixmap(32, 32));
    // Only the corner follows the font; the size stays at 32 by 32 pixels to match the pixmap.
    icon->setGeometry(QRect(iconRect.topLeft(), QSize(32, 32)));

    const QString version =
        QStringLiteral("Orvendel    version ") + QLatin1String(kOrvendelVersion);
    AddPlainLabel(this, version, du.ToPixels(40, 10, 119, 8))
        ->setObjectName(QStringLiteral("version"));
    AddPlainLabel(this, QStringLiteral("Serves 140K disk images over an RS-232 line."),
                  du.ToPixels(39, 30, 171, 8));
    AddPlainLabel(this, QStringLiteral("Copyright (C) the Orvendel developers."),
                  du.ToPixels(39, 40, 171, 8));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(du.ToPixels(178, 7, 32, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // With characters 8 pixels wide and 16 high, this gives 434 by 110 pixels.
    setFixedSize(du.ToPixelsX(217), du.ToPixelsY(55));
}
