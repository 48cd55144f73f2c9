/*
 * Shows a choice between two ways of using a network line and reads the fields back. The
 * constructor fills the widgets, lays them out and connects them; from then on the state of the
 * listen button decides which fields are enabled.
 */
#include "ui/network_line_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

CNetworkLineDlg::CNetworkLineDlg(QWidget* pParent, const NetworkLineChoice& shown,
                                 const NetworkLineWords& words)
    : QDialog(pParent),
      m_pConnect(new QRadioButton(Q(words.connect))),
      m_pUrl(new QLineEdit(Q(shown.url))),
      m_pListen(new QRadioButton(Q(words.listen))),
      m_pAddress(new QLineEdit(Q(shown.address))),
      m_pTelnet(new QCheckBox(Q(words.telnet))),
      m_pAllow(new QLineEdit(Q(shown.allow))) {
    setWindowTitle(Q(words.title));
    (shown.bListen ? m_pListen : m_pConnect)->setChecked(true);
    m_pTelnet->setChecked(shown.bTelnet);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The widgets were made without a parent; this layout gives them the dialog as theirs, so the
    // dialog deletes them, and the two radio buttons, now siblings, exclude each other.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pConnect);
    layout->addWidget(new QLabel(Q(words.url)));
    layout->addWidget(m_pUrl);
    layout->addWidget(m_pListen);
    layout->addWidget(new QLabel(Q(words.address)));
    layout->addWidget(m_pAddress);
    layout->addWidget(m_pTelnet);
    layout->addWidget(new QLabel(Q(words.allow)));
    layout->addWidget(m_pAllow);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // One connection is enough, since choosing either button toggles this one.
    connect(m_pListen, &QRadioButton::toggled, this, [this] { EnableChosenWay(); });
    // The buttons were set before the connection existed, so the first state is applied by hand.
    EnableChosenWay();
}

NetworkLineChoice CNetworkLineDlg::Choice() const {
    // The values must stay in the order of the members of NetworkLineChoice. The fields of the way
    // not chosen are returned too.
    return {m_pListen->isChecked(), m_pUrl->text().trimmed().toStdString(),
            m_pAddress->text().trimmed().toStdString(), m_pTelnet->isChecked(),
            m_pAllow->text().toStdString()};
}

void CNetworkLineDlg::EnableChosenWay() {
    const bool bListen = m_pListen->isChecked();
    // A disabled field keeps its text, so switching back and forth loses nothing.
    m_pUrl->setEnabled(!bListen);
    m_pAddress->setEnabled(bListen);
    m_pTelnet->setEnabled(bListen);
    m_pAllow->setEnabled(bListen);
}
