#include "ui/transfer_dlg.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QTimer>
#include <algorithm>

#include "base/resource.h"
#include "ui/about_dlg.h"
#include "ui/app_icon.h"
#include "ui/data_exchange.h"
#include "ui/dialog_units.h"
#include "ui/network_line_dlg.h"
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

// The speed box lists what the logic offers.
QStringList SupportedRates() {
    QStringList rates;
    for (const std::string& rate : SpeedChoices()) {
        rates << QString::fromStdString(rate);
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
    m_logic.m_bClosing = true;
    disconnect(m_focusConnection);
}

bool CTransferDlg::Create(int nIDTemplate, const std::string& strPort, const std::string& strSpeed,
                          const std::string& strFolder) {
    if (nIDTemplate != IDD_TRANSFER_DIALOG) {
        return false;
    }
    CreateControls();
    OnInitDialog();
    show();
    m_portBox->setFocus();
    // After show(): the frame is known only now, and a folder refused is said over the window.
    m_logic.OnInitDialog(strPort, strSpeed, strFolder);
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
    m_statusRoom = std::make_unique<CStatusRoom>(m_statusLine);
    for (int k = 1; k <= kBars; ++k) {
        m_progress[k] = new QProgressBar(this);
        m_progress[k]->setObjectName(ControlName(kBarIds[k]));
        m_progress[k]->setTextVisible(false);
        // Opaque, with the window's own background under its frame: each bar overlaps the next,
        // and a bar that paints all of itself is repainted alone when it moves, not with its
        // neighbours and the window behind them.
        m_progress[k]->setAutoFillBackground(true);
        m_progress[k]->setGeometry(
            du.ToPixels(7, kFirstBarTop + (k - 1) * kBarSpacing, 171, 6).translated(0, barShift));
    }
    setFixedSize(du.ToPixelsX(kDialogWidth), du.ToPixelsY(kDialogHeight) + barShift);

    connect(m_btnConnect, &QPushButton::clicked, this, [this] { m_logic.OnConnect(); });
    connect(m_btnReset, &QPushButton::clicked, this, [this] { m_logic.OnCancel(); });
    connect(m_speedBox, &QComboBox::activated, this,
            [this] { m_logic.OnSelChangeSpeed(m_speedBox->currentText().toStdString()); });
    connect(m_portBox, &QComboBox::activated, this, [this](int index) {
        m_logic.OnSelChangePort(m_portBox->itemText(index).toStdString());
    });
    connect(m_portBox->lineEdit(), &QLineEdit::textEdited, this,
            [this] { m_logic.OnEditChangePort(); });
    m_focusConnection =
        connect(qApp, &QApplication::focusChanged, this, &CTransferDlg::OnFocusChanged);
}

void CTransferDlg::OnInitDialog() {
    FillList(m_portBox, {"1", "2", "3", "4"});
    FillList(m_speedBox, SupportedRates());
    setWindowIcon(m_hIcon);
    for (int k = 1; k <= kBars; ++k) {
        m_progress[k]->setRange(0, CTransferDialogLogic::kBarRange - 1);
    }
}

void CTransferDlg::ShowPortAndSpeed(const std::string& port, const std::string& speed) {
    DDX_CBString(m_portBox, QString::fromStdString(port));
    DDX_CBSpeed(m_speedBox, QString::fromStdString(speed));
}

void CTransferDlg::ShowStatus(const std::string& text) {
    m_statusLine->setText(QString::fromStdString(text));
}

void CTransferDlg::ShowStatusTip(const std::string& tip) {
    m_statusLine->setToolTip(QString::fromStdString(tip));
}

void CTransferDlg::ShowTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
}

void CTransferDlg::ShowBar(int k, int nPos) {
    m_progress[k]->setValue(nPos);
}

void CTransferDlg::ShowConnectionState(bool bConnected, const std::string& buttonText) {
    m_bConnected = bConnected;
    m_btnConnect->setText(QString::fromStdString(buttonText));
    FitWindowBottom();
}

// Connected, the window reaches down to bar 5; disconnected, only the top row shows. The frame's
// bottom edge, not the client area's, goes kBottomMargin below the lowest control of the state;
// the top edge stays where it is.
void CTransferDlg::FitWindowBottom() {
    const QWidget* reference =
        m_bConnected ? static_cast<QWidget*>(m_progress[kBars]) : m_btnConnect;
    const int frameBelowClient = frameGeometry().bottom() - geometry().bottom();
    const int referenceBottom = reference->geometry().y() + reference->geometry().height();
    const QSize fitted(width(), referenceBottom + kBottomMargin - frameBelowClient);
    // A window already of that size is left alone: each control repaints itself when its value
    // changes, so a transfer's hundreds of loads do not repaint the whole window each time.
    if (minimumSize() != fitted || maximumSize() != fitted) {
        setFixedSize(fitted);
    }
}

void CTransferDlg::ShowMessage(const std::string& text) {
    m_showMessage(QString::fromStdString(text));
}

std::string CTransferDlg::ChooseFolder(const std::string& strFolder) {
    return m_chooseFolder(QString::fromStdString(strFolder)).toStdString();
}

std::optional<NetworkLineChoice> CTransferDlg::ChooseNetworkLine(const NetworkLineChoice& shown,
                                                                 const NetworkLineWords& words) {
    CNetworkLineDlg dialog(this, shown, words);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.Choice();
}

void CTransferDlg::BeginWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CTransferDlg::EndWaitCursor() {
    QApplication::restoreOverrideCursor();
}

double CTransferDlg::RefreshRate() const {
    const QScreen* shownOn = screen();
    return shownOn != nullptr ? shownOn->refreshRate() : 0;
}

// A bar repaints once its fill has moved wider than the style's chunk (QProgressBar::setValue
// asks the same of each new value), and always at either end of its range.
int CTransferDlg::BarStepsPerChange() const {
    const QProgressBar* bar = m_progress[1];
    QStyleOptionProgressBar option;
    option.initFrom(bar);
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    const int groove =
        bar->style()->subElementRect(QStyle::SE_ProgressBarGroove, &option, bar).width();
    const int chunk = bar->style()->pixelMetric(QStyle::PM_ProgressBarChunkWidth, &option, bar);
    const int range = bar->maximum() - bar->minimum();
    return groove > 0 ? chunk * range / groove + 1 : 1;
}

void CTransferDlg::RequestFrame(int nDelayMs) {
    QTimer::singleShot(nDelayMs, this, [this] { m_logic.OnFrame(); });
}

const TextRoom& CTransferDlg::StatusRoom() const {
    return *m_statusRoom;
}

NotifyTarget* CTransferDlg::Notifications() {
    return &m_notifyTarget;
}

// The window goes at once; the object follows when control is back in the event loop.
void CTransferDlg::DestroyWindow() {
    hide();
    deleteLater();
}

bool CTransferDlg::event(QEvent* e) {
    if (e->type() == NotificationEvent::EventType()) {
        const auto* notification = static_cast<const NotificationEvent*>(e);
        m_logic.OnNotification(notification->m_msg, notification->m_lParam);
        return true;
    }
    return QDialog::event(e);
}

void CTransferDlg::OnFocusChanged(QWidget* pOld, QWidget* pNow) {
    const auto inPortBox = [this](const QWidget* w) {
        return w != nullptr && (w == m_portBox || m_portBox->isAncestorOf(w));
    };
    // The port box's own drop-down list is part of the box, not a new focus.
    const bool toOwnList = pNow != nullptr && pNow->window() == m_portBox->view()->window();
    if (!m_logic.m_bClosing && inPortBox(pOld) && !inPortBox(pNow) && !toOwnList) {
        m_logic.OnKillFocusPort(m_portBox->currentText().toStdString());
    }
}

void CTransferDlg::OnSysCommand(int nID) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.exec();
    }
}

// The window manager's menu cannot take the About command, so the window's own menu does; the
// served folder's item follows it, with the folder named below it.
void CTransferDlg::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    const QString aboutText = LoadQString(IDS_ABOUTBOX);
    if (!aboutText.isEmpty()) {
        menu.addAction(aboutText, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    }
    menu.addAction(LoadQString(IDS_NETWORK_LINE_MENU), this, [this] { m_logic.OnNetworkLine(); });
    menu.addAction(LoadQString(IDS_SERVE_FOLDER), this, [this] { m_logic.OnServeFolder(); });
    menu.addAction(QString::fromStdString(m_logic.ServingText()))->setEnabled(false);
    if (const std::string note = m_logic.AdapterNote(); !note.empty()) {
        menu.addAction(QString::fromStdString(note))->setEnabled(false);
    }
    menu.exec(e->globalPos());
}

void CTransferDlg::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_logic.OnOK();
            break;
        case Qt::Key_Escape:
            m_logic.OnCancel();
            break;
        default:
            QDialog::keyPressEvent(e);
            break;
    }
}

void CTransferDlg::reject() {
    m_logic.OnCancel();
}

void CTransferDlg::closeEvent(QCloseEvent* e) {
    m_logic.OnClose();
    e->accept();
}
