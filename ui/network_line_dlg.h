#pragma once
// The "Network line…" dialog drawn in Qt: connect to a serial server by URL, or listen for a
// modem's call on an address with the telnet choice and the allowed callers. It shows the fields
// and words the dialog logic gives (dialog/network_line_choice.h) and hands back what the user
// left in them; the logic judges them.

#include <QDialog>

#include "dialog/network_line_choice.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

class CNetworkLineDlg : public QDialog {
public:
    CNetworkLineDlg(QWidget* pParent, const NetworkLineChoice& shown,
                    const NetworkLineWords& words);

    // The fields as they stand.
    NetworkLineChoice Choice() const;

    QRadioButton* m_pConnect;
    QLineEdit* m_pUrl;
    QRadioButton* m_pListen;
    QLineEdit* m_pAddress;
    QCheckBox* m_pTelnet;
    QLineEdit* m_pAllow;

private:
    // Only the chosen way's fields take input.
    void EnableChosenWay();
};
