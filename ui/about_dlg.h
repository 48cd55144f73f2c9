#pragma once
// The About box: the icon, the product name and version, and the publisher's notices.

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* pParent = nullptr);
};
