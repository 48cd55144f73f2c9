#include "ui/transfer_dlg.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "base/lenient_number.h"
#include "base/resource.h"
#include "platform/network_line_name.h"
#include "ui/about_dlg.h"
#include "ui/app_icon.h"
#include "ui/data_exchange.h"
#include "ui/dialog_units.h"
#include "ui/port_box.h"
#include "ui/qt_strings.h"

namespace {

// Template 102: 185 x 106 dialog units. The status line has room for two lines, so the
// longest summary or error wraps instead of being cut; the bars stand below it.
constexpr int kDialogWidth = 185;
constexpr int kDialogHeight = 106;
constexpr int kStatusTop = 54;
constexpr int kStatusLines = 2;
constexpr int kStatusHeight = 8 * kStatusLines;

// The bars' controls, element 1 to 5, and their top edges; all stand at x 7, 171 x 6.
constexpr int kBarIds[CTransferDlg::kBars + 1] = {
    0, IDC_PROGRESS1, IDC_PROGRESS2, IDC_PROGRESS3, IDC_PROGRESS4, IDC_PROGRESS5};
constexpr int kFirstBarTop = 73;
constexpr int kBarSpacing = 5;

std::int32_t ReadNumber(const QString& text) {
    return ReadLeadingNumber(text.toStdString());
}

QString ControlName(int nID) {
    return QStringLiteral("control%1").arg(nID);
}

// A label as wide as the template asks, or as its text needs in the desktop's font.
QLabel* AddLabel(QWidget* parent, const QString& text, const QRect& rect) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(rect.x(), rect.y(), std::max(rect.width(), label->sizeHint().width()),
                       rect.height());
    return label;
}

// A combo box keeps its own height; the template's height includes the dropped list.
void PlaceComboBox(QComboBox* box, int nID, const QRect& rect) {
    box->setObjectName(ControlName(nID));
    box->setGeometry(rect.x(), rect.y(), rect.width(), box->sizeHint().height());
}

// Fills a list and gives it room to show every entry when it drops.
void FillList(QComboBox* box, const QStringList& items) {
    box->addItems(items);
    box->setMaxVisibleItems(box->count());
}

// Every rate the port supports, slowest first.
QStringList SupportedRates() {
    QStringList rates;
    for (const RateEntry& entry : g_rateTable) {
        rates << QString::number(entry.nRate);
    }
    return rates;
}

QPushButton* AddButton(QWidget* parent, int nID, const QString& text, const QRect& rect) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(ControlName(nID));
    button->setAutoDefault(false);
    button->setGeometry(rect);
    return button;
}

// Shows the wait cursor for as long as it lives.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

CTransferDlg::CTransferDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_hIcon(LoadAppIcon()) {
    m_showMessage = [this](const QString& text) {
        QMessageBox::warning(this, LoadQString(IDS_APP_TITLE), text);
    };
    m_chooseFolder = [this](const QString& strFolder) {
        return QFileDialog::getExistingDirectory(this, LoadQString(IDS_SERVE_FOLDER), strFolder);
    };
}

CTransferDlg::~CTransferDlg() {
    // Children lose the focus while the base class deletes them; the port box must not react.
    m_bClosing = true;
    disconnect(m_focusConnection);
}

bool CTransferDlg::Create(int nIDTemplate, const std::string& strPort, const std::string& strSpeed,
                          const std::string& strFolder) {
    m_strPort = QString::fromStdString(strPort);
    m_strSpeed = QString::fromStdString(strSpeed);
    if (nIDTemplate != IDD_TRANSFER_DIALOG) {
        return false;
    }
    CreateControls();
    OnInitDialog();
    show();
    FitWindowBottom();  // the frame is known only now
    m_portBox->setFocus();
    StartServing(QFile::decodeName(strFolder.c_str()));
    return true;
}

void CTransferDlg::CreateControls() {
    const DialogUnits du(font());
    setWindowTitle(LoadQString(IDS_APP_TITLE));

    QLabel* portLabel = AddLabel(this, QStringLiteral("&Port"), du.ToPixels(7, 3, 14, 8));
    m_portBox = new CPortBox(this);
    PlaceComboBox(m_portBox, IDC_PORT, du.ToPixels(7, 12, 35, 64));
    portLabel->setBuddy(m_portBox);

    QLabel* speedLabel = AddLabel(this, QStringLiteral("&Speed"), du.ToPixels(68, 3, 22, 8));
    m_speedBox = new QComboBox(this);
    PlaceComboBox(m_speedBox, IDC_SPEED, du.ToPixels(67, 12, 48, 78));
    speedLabel->setBuddy(m_speedBox);

    // The hidden default button of the template; Enter reaches OnOK through keyPressEvent.
    QPushButton* ok = AddButton(this, IDOK, QStringLiteral("OK"), du.ToPixels(122, 13, 50, 14));
    ok->hide();
    m_btnConnect =
        AddButton(this, IDC_CONNECT, LoadQString(IDS_CONNECT), du.ToPixels(128, 11, 50, 14));
    m_btnReset =
        AddButton(this, IDCANCEL, QStringLiteral("&Reset (ESC)"), du.ToPixels(114, 37, 64, 14));

    // Two whole lines of the font, even where its leading does not round into dialog units;
    // the bars and the window's bottom move down by whatever that adds.
    QRect statusRect = du.ToPixels(7, kStatusTop, 171, kStatusHeight);
    const int twoLines = kStatusLines * QFontMetrics(font()).lineSpacing();
    const int barShift = std::max(0, twoLines - statusRect.height());
    statusRect.setHeight(statusRect.height() + barShift);
    m_statusLine = new QLabel(QStringLiteral("Status"), this);
    m_statusLine->setGeometry(statusRect);
    m_statusLine->setObjectName(ControlName(IDC_STATUS));
    m_statusLine->setTextFormat(Qt::PlainText);
    m_statusLine->setWordWrap(true);
    m_statusLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (int k = 1; k <= kBars; ++k) {
        m_progress[k] = new QProgressBar(this);
        m_progress[k]->setObjectName(ControlName(kBarIds[k]));
        m_progress[k]->setTextVisible(false);
        m_progress[k]->setGeometry(
            du.ToPixels(7, kFirstBarTop + (k - 1) * kBarSpacing, 171, 6).translated(0, barShift));
    }
    setFixedSize(du.ToPixelsX(kDialogWidth), du.ToPixelsY(kDialogHeight) + barShift);

    connect(m_btnConnect, &QPushButton::clicked, this, &CTransferDlg::OnConnect);
    connect(m_btnReset, &QPushButton::clicked, this, &CTransferDlg::OnCancel);
    connect(m_speedBox, &QComboBox::activated, this, &CTransferDlg::OnSelChangeSpeed);
    connect(m_portBox, &QComboBox::activated, this, &CTransferDlg::OnSelChangePort);
    connect(m_portBox->lineEdit(), &QLineEdit::textEdited, this, &CTransferDlg::OnEditChangePort);
    m_focusConnection =
        connect(qApp, &QApplication::focusChanged, this, &CTransferDlg::OnFocusChanged);
}

void CTransferDlg::OnInitDialog() {
    FillList(m_portBox, {"1", "2", "3", "4"});
    FillList(m_speedBox, SupportedRates());
    UpdateData(false);

    setWindowIcon(m_hIcon);
    for (int k = 1; k <= kBars; ++k) {
        m_progress[k]->setRange(0, kBarRange - 1);
        m_progress[k]->setValue(0);
    }
    ShowStatus(LoadQString(IDS_READY));

    m_port.Init(kQueueSize);
    m_port.m_hWndNotify = &m_notifyTarget;
    m_port.m_nNotifyMsg = WM_SERIAL_DATA;
    m_engine.m_hWndNotify = &m_notifyTarget;
}

void CTransferDlg::UpdateData(bool bSaveAndValidate) {
    DoDataExchange(bSaveAndValidate);
}

void CTransferDlg::DoDataExchange(bool bSave) {
    if (!bSave) {
        // The field holds the supported rate the port will use; the box the nearest listed one.
        m_strSpeed = QString::number(RateToValue(LookupRate(ReadNumber(m_strSpeed))));
    }
    DDX_Text(bSave, m_statusLine, m_strStatus);
    DDX_CBString(bSave, m_portBox, m_strPort);
    DDX_CBSpeed(bSave, m_speedBox, m_strSpeed);
    if (!bSave) {
        ShowConnectionState();
    }
}

// Connected, the window reaches down to bar 5; disconnected, only the top row shows.
void CTransferDlg::ShowConnectionState() {
    const bool bConnected = m_port.m_bRunning;
    m_bAcceptCommands = bConnected;
    m_btnConnect->setText(LoadQString(bConnected ? IDS_DISCONNECT : IDS_CONNECT));

    FitWindowBottom();

    if (m_engine.m_pJob.load() == nullptr) {
        setWindowTitle(LoadQString(IDS_APP_TITLE));
    }
}

// The frame's bottom edge, not the client area's, goes kBottomMargin below the lowest control
// of the state; the top edge stays where it is.
void CTransferDlg::FitWindowBottom() {
    const bool bConnected = m_port.m_bRunning;
    const QWidget* reference = bConnected ? static_cast<QWidget*>(m_progress[kBars]) : m_btnConnect;
    const int frameBelowClient = frameGeometry().bottom() - geometry().bottom();
    const int referenceBottom = reference->geometry().y() + reference->geometry().height();
    const QSize fitted(width(), referenceBottom + kBottomMargin - frameBelowClient);
    // A window already of that size is left alone: each control repaints itself when its value
    // changes, so a transfer's hundreds of loads do not repaint the whole window each time.
    if (minimumSize() != fitted || maximumSize() != fitted) {
        setFixedSize(fitted);
    }
}

// What a successful open used is what the next start begins with.
bool CTransferDlg::OpenPort() {
    const WaitCursor wait;
    const std::string port = m_strPort.toStdString();
    const std::int32_t speed = ReadNumber(m_strSpeed);
    const bool ok = IsNetworkLineName(port) ? m_port.Open(port, speed)
                                            : m_port.Open(ReadNumber(m_strPort), speed);
    if (ok) {
        RememberConnection();
    }
    return ok;
}

void CTransferDlg::OnConnect() {
    const bool ok = m_port.m_bRunning ? m_port.Close() : OpenPort();
    if (!ok) {
        m_port.ReportError(this);
    }
    UpdateData(false);
}

void CTransferDlg::Reconnect() {
    if (m_port.m_bRunning) {
        m_port.Close();
        if (!OpenPort()) {
            m_port.ReportError(this);
        }
    }
    UpdateData(false);
}

// Qt reports a choice of the entry already in use as well; only a new one changes anything.
void CTransferDlg::OnSelChangeSpeed() {
    if (m_speedBox->currentText() == m_strSpeed) {
        return;
    }
    UpdateData(true);
    Reconnect();
}

void CTransferDlg::OnSelChangePort() {
    const QString chosen = m_portBox->itemText(m_portBox->currentIndex());
    if (chosen == m_strPort) {
        return;
    }
    m_strPort = chosen;
    Reconnect();
}

void CTransferDlg::OnEditChangePort() {
    m_bPortEdited = true;
}

void CTransferDlg::OnKillFocusPort() {
    if (m_bPortEdited) {
        UpdateData(true);
        Reconnect();
    }
}

void CTransferDlg::OnFocusChanged(QWidget* pOld, QWidget* pNow) {
    const auto inPortBox = [this](const QWidget* w) {
        return w != nullptr && (w == m_portBox || m_portBox->isAncestorOf(w));
    };
    // The port box's own drop-down list is part of the box, not a new focus.
    const bool toOwnList = pNow != nullptr && pNow->window() == m_portBox->view()->window();
    if (!m_bClosing && inPortBox(pOld) && !inPortBox(pNow) && !toOwnList) {
        OnKillFocusPort();
    }
}

void CTransferDlg::OnReset() {
    ShowStatus(LoadQString(IDS_READY));
    m_engine.Reset();
    // The line starts afresh: what arrived before the Reset is forgotten, so the next byte
    // looked at is the first one sent after it.
    m_port.DiscardInput();
    SetBarPositions(0);
}

void CTransferDlg::SetBarPositions(int nPos) {
    for (int k = 1; k <= kBars; ++k) {
        m_progress[k]->setValue(nPos);
    }
}

void CTransferDlg::OnOK() {
    if (m_bClosing) {
        DestroyWindow();
    }
}

void CTransferDlg::OnCancel() {
    if (m_bClosing) {
        DestroyWindow();
    } else {
        OnReset();
    }
}

void CTransferDlg::OnClose() {
    m_bClosing = true;
    OnCancel();
}

// The window goes at once; the object follows when control is back in the event loop.
void CTransferDlg::DestroyWindow() {
    hide();
    deleteLater();
}

void CTransferDlg::OnSysCommand(int nID) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.exec();
    }
}

void CTransferDlg::ShowMessage(const std::string& text) {
    m_showMessage(QString::fromStdString(text));
}

void CTransferDlg::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OnOK();
            break;
        case Qt::Key_Escape:
            OnCancel();
            break;
        default:
            QDialog::keyPressEvent(e);
            break;
    }
}

void CTransferDlg::reject() {
    OnCancel();
}

void CTransferDlg::closeEvent(QCloseEvent* e) {
    OnClose();
    e->accept();
}
