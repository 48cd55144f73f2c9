// The main window's own behaviour: start-up texts, connecting and disconnecting on a
// pseudo-terminal, port and speed changes, Reset, Esc, Enter, closing and the About box.

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include <unistd.h>

#include "base/resource.h"
#include "base/string_table.h"
#include "tests/serial/line_rate.h"
#include "tests/support/cpu_time.h"
#include "tests/support/wait_until.h"
#include "tests/ui/device_opens.h"
#include "tests/ui/dialog_harness.h"
#include "ui/about_dlg.h"

namespace {

// These texts are compared whole with the messages the harness collected, so punctuation and the
// error number count too.
const QString kNoSuchPort = QStringLiteral("No such COM port on this system.");
const QString kNoSuchFile = QStringLiteral("No such file or directory (open, error 2).");
const QString kPortInUse = QStringLiteral("COM port is in use by another application.");

template <typename T>
T* Control(CTransferDlg* dlg, int nID) {
    // The name is built from the ID, so 1010 looks for "control1010". A control of that name but
    // of another class than T also gives null. qFatal then stops the program, so callers need not
    // test the pointer.
    T* control = dlg->findChild<T*>(QStringLiteral("control%1").arg(nID));
    if (control == nullptr) {
        qFatal("control %d is missing", nID);
    }
    return control;
}

QComboBox* PortBox(CTransferDlg* dlg) {
    return Control<QComboBox>(dlg, 1010);
}
QComboBox* SpeedBox(CTransferDlg* dlg) {
    return Control<QComboBox>(dlg, 1012);
}
QPushButton* ConnectButton(CTransferDlg* dlg) {
    return Control<QPushButton>(dlg, 1002);
}
QPushButton* ResetButton(CTransferDlg* dlg) {
    return Control<QPushButton>(dlg, 2);
}
QLabel* StatusLine(CTransferDlg* dlg) {
    return Control<QLabel>(dlg, 1005);
}
QProgressBar* Bar(CTransferDlg* dlg, int k) {
    // Bars are numbered from 1 to 5 and their IDs are not consecutive: bar 1 is 1001 and bar 2 is
    // 1004. The 0 only fills the unused first place, and k must stay within the table.
    static const int kIds[] = {0, 1001, 1004, 1006, 1007, 1008};
    return Control<QProgressBar>(dlg, kIds[k]);
}

// Kept in the order of the speed box, since the start-up test compares the two lists entry by
// entry.
const QStringList kEveryRate{"110",   "300",   "600",    "1200",   "2400",
                             "4800",  "9600",  "14400",  "19200",  "38400",
                             "56000", "57600", "115200", "128000", "256000"};

// Drops the box's list and waits until it shows.
QAbstractItemView* DropList(QComboBox* box) {
    // The list may not be on the screen yet when showPopup() returns, and a click sent too early
    // would miss it.
    box->showPopup();
    QAbstractItemView* view = box->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); })) {
        qFatal("the list of %s did not drop", qPrintable(box->objectName()));
    }
    return view;
}

// The user drops the box's list and clicks an entry.
void Choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    // findText() gives -1 for a text that is not in the box. A failure here returns from Choose
    // alone; the calling test is marked as failed but runs on.
    QVERIFY2(index >= 0, qPrintable(text));
    QAbstractItemView* view = DropList(box);
    // visualRect() is relative to the viewport, which is why the click is sent to the viewport and
    // not to the view. The entry has to be visible without scrolling for its centre to be hit.
    const QRect item = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    // Waits for the list to close, so that the next click or key does not land in it.
    QTRY_VERIFY(!view->isVisible());
}

// Pixels from the control's bottom edge down to the window's, both on the screen.
int GapBelow(const CTransferDlg* dlg, const QWidget* control) {
    // Adds y and height because QRect::bottom() is one less than the edge: for y 100 and height
    // 200 it gives 299, not 300. The control's edge below is taken the same way, so a result of 10
    // means ten free pixels.
    const int windowBottom = dlg->frameGeometry().y() + dlg->frameGeometry().height();
    return windowBottom - control->mapToGlobal(QPoint(0, control->height())).y();
}

void ActivateAndFocus(CTransferDlg* dlg, QWidget* widget) {
    // The order matters: a widget has keyboard focus only inside the active window, so hasFocus()
    // would stay false without the activation.
    dlg->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dlg));
    widget->setFocus();
    QTRY_VERIFY(widget->hasFocus());
}

// The user types into the port box, replacing its text.
void TypePort(CTransferDlg* dlg, const QString& text) {
    // Typing leaves the focus in the port box. Callers that want the window to act on the text
    // must then move the focus elsewhere.
    ActivateAndFocus(dlg, PortBox(dlg));
    QLineEdit* edit = PortBox(dlg)->lineEdit();
    // With everything selected the first key replaces the old text; an empty text would therefore
    // leave the old one in place. Real key events are used so that the box sees an edit by the
    // user.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

}  // namespace

// Tests work on a pseudo-terminal whose far end the harness holds. Reading the rate there shows
// what the window set on its own end. To prove that a port was opened, or was not, many tests
// first set the line to 1200, a rate the window is not using: it changes back when the window
// opens the port and stays when it does not. DeviceOpens counts the opens themselves, and Take()
// returns the count and starts it again from zero. ClickConnect() toggles, so a second click
// disconnects.
class TransferDlgTest : public QObject {
    Q_OBJECT
private slots:
    void startsDisconnectedAndReady();
    void speedFieldAndBoxAfterStart_data();
    void speedFieldAndBoxAfterStart();
    void connectOpensAtTheFieldRate_data();
    void connectOpensAtTheFieldRate();
    void connectAndDisconnectShowTheState();
    void failingConnectReportsAndStaysDisconnected_data();
    void failingConnectReportsAndStaysDisconnected();
    void changesWhileDisconnectedOnlyUpdateTheFields();
    void speedChangeWhileConnectedReopensAtTheNewRate();
    void portChangeWhileConnectedReopensTheNewPort();
    void leavingThePortBoxAfterTypingReconnectsEveryTime();
    void leavingThePortBoxKeepsTheRate_data();
    void leavingThePortBoxKeepsTheRate();
    void droppedListsShowEveryEntry();
    void oneActionReconnectsOnce_data();
    void oneActionReconnectsOnce();
    void choosingTheEntryInUseDoesNothing();
    void typedPortIsKeptAndUsedByConnect();
    void escResetsAndEnterDoesNothing_data();
    void escResetsAndEnterDoesNothing();
    void enterDoesNothingAnywhere_data();
    void enterDoesNothingAnywhere();
    void resetKeepsTheConnection();
    void resetForgetsWhatArrivedBeforeIt();
    void aLineThatGoesAwayEndsTheJobAndSaysSo();
    void closingDestroysTheWindowAndFreesThePort();
    void connectDuringAJobClosesThePortAndTheJobWaitsForReset();
    void contextMenuOpensTheAboutBox();
};

void TransferDlgTest::startsDisconnectedAndReady() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.Start();

    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Orvendel"));
    QCOMPARE(StatusLine(dlg)->text(), QStringLiteral("Ready."));
    QCOMPARE(ConnectButton(dlg)->text(), QStringLiteral("&Connect"));
    QCOMPARE(PortBox(dlg)->currentText(), QStringLiteral("1"));
    // While disconnected the Connect button is the lowest control inside the window, and the
    // window ends ten pixels below it.
    QCOMPARE(GapBelow(dlg, ConnectButton(dlg)), 10);
    QVERIFY(!dlg->m_logic.m_bAcceptCommands);
    QVERIFY(!dlg->m_logic.m_port.m_bRunning);
    dlg->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dlg));
    QVERIFY(PortBox(dlg)->hasFocus());  // the first control with a tab stop
    for (int k = 1; k <= 5; ++k) {
        QCOMPARE(Bar(dlg, k)->value(), 0);
        QCOMPARE(Bar(dlg, k)->maximum(), 111);
    }
    QStringList ports;
    QStringList speeds;
    for (int i = 0; i < PortBox(dlg)->count(); ++i) {
        ports << PortBox(dlg)->itemText(i);
    }
    for (int i = 0; i < SpeedBox(dlg)->count(); ++i) {
        speeds << SpeedBox(dlg)->itemText(i);
    }
    // Comparing whole lists catches a missing, extra or misplaced entry.
    QCOMPARE(ports, QStringList({"1", "2", "3", "4"}));
    QCOMPARE(speeds, kEveryRate);
    QList<QSize> iconSizes;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        iconSizes << QSize(size, size);
    }
    // The order of the sizes counts as well, from the smallest up.
    QCOMPARE(dlg->windowIcon().availableSizes(), iconSizes);
}

// The speed is raised to the next supported rate, and the box shows exactly that rate.
void TransferDlgTest::speedFieldAndBoxAfterStart_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("rate");
    // A lone 10 is taken as a speed, not as a port, and is raised to 110, the lowest rate.
    QTest::newRow("10") << "10"
                        << "110";
    // 2000 lies between 1200 and 2400 and goes up to 2400.
    QTest::newRow("between rates") << "2000"
                                   << "2400";
    QTest::newRow("4800") << "4800"
                          << "4800";
    QTest::newRow("14400") << "14400"
                           << "14400";
    QTest::newRow("38400") << "38400"
                           << "38400";
    QTest::newRow("57600") << "57600"
                           << "57600";
    QTest::newRow("115200") << "115200"
                            << "115200";
    QTest::newRow("256000") << "256000"
                            << "256000";
    // No supported rate lies above 300000, so here the speed comes down to the highest one.
    QTest::newRow("above 256000") << "300000"
                                  << "256000";
}

void TransferDlgTest::speedFieldAndBoxAfterStart() {
    QFETCH(QString, argument);
    QFETCH(QString, rate);
    DialogHarness harness;
    const QByteArray arg = argument.toLatin1();
    CTransferDlg* dlg = harness.Start({arg.constData()});

    // Field and box are checked apart: the field is what a connection uses, the box is what the
    // user sees.
    QCOMPARE(QtText(dlg->m_logic.m_strSpeed), rate);
    QCOMPARE(SpeedBox(dlg)->currentText(), rate);
}

void TransferDlgTest::connectOpensAtTheFieldRate_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("rate");
    // An empty argument means a start with no argument at all, not one with an empty string.
    QTest::newRow("default") << "" << 19200;
    QTest::newRow("38400") << "38400" << 38400;
    QTest::newRow("10") << "10" << 110;
    QTest::newRow("above 256000") << "999999" << 256000;
}

void TransferDlgTest::connectOpensAtTheFieldRate() {
    QFETCH(QString, argument);
    QFETCH(int, rate);
    DialogHarness harness;
    const QByteArray arg = argument.toLatin1();
    CTransferDlg* dlg = argument.isEmpty() ? harness.Start() : harness.Start({arg.constData()});
    // No row expects 1200, so the rate found after the click must have been set by connecting.
    SetLineRate(harness.MasterFd(), 1200);

    harness.ClickConnect();

    QVERIFY(dlg->m_logic.m_port.m_bRunning);
    QCOMPARE(LineRate(harness.MasterFd()), rate);
    QVERIFY(harness.m_messages.isEmpty());
}

void TransferDlgTest::connectAndDisconnectShowTheState() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.Start();
    // Remembered to show that the window grows and shrinks at its lower edge, with its top staying
    // in place.
    const int top = dlg->frameGeometry().top();
    const int disconnectedHeight = dlg->height();

    harness.ClickConnect();
    QCOMPARE(ConnectButton(dlg)->text(), QStringLiteral("Dis&connect"));
    // Once connected, the window reaches down to the fifth bar, which is now the control that the
    // ten pixels are measured from.
    QCOMPARE(GapBelow(dlg, Bar(dlg, 5)), 10);
    QVERIFY(dlg->height() > disconnectedHeight);
    QCOMPARE(dlg->frameGeometry().top(), top);
    QVERIFY(dlg->m_logic.m_bAcceptCommands);
    QVERIFY(dlg->m_logic.m_port.m_bRunning);
    QCOMPARE(StatusLine(dlg)->text(), QStringLiteral("Ready."));

    harness.ClickConnect();
    QCOMPARE(ConnectButton(dlg)->text(), QStringLiteral("&Connect"));
    // The second click must restore the exact height, so repeated connecting does not make the
    // window creep.
    QCOMPARE(dlg->height(), disconnectedHeight);
    QCOMPARE(GapBelow(dlg, ConnectButton(dlg)), 10);
    QCOMPARE(dlg->frameGeometry().top(), top);
    QVERIFY(!dlg->m_logic.m_bAcceptCommands);
    QVERIFY(!dlg->m_logic.m_port.m_bRunning);
    QVERIFY(harness.m_messages.isEmpty());
}

void TransferDlgTest::failingConnectReportsAndStaysDisconnected_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("device");  // empty: the variable is unset
    QTest::addColumn<QString>("message");
    // 7 is not among the box's entries 1 to 4, and its variable is removed, so no device belongs
    // to it.
    QTest::newRow("no device for the number") << "7"
                                              << "" << kNoSuchPort;
    QTest::newRow("path that does not exist") << "2"
                                              << "/nonexistent/ttyX" << kNoSuchFile;
    // /dev/null can be opened but is not a terminal, so this row gets past the open and fails at
    // the check after it.
    QTest::newRow("not a terminal") << "3"
                                    << "/dev/null" << QStringLiteral("Not a serial device.");
    QTest::newRow("port 0") << "0"
                            << "" << kNoSuchPort;
    // "held" is a mark for the test below, not a path.
    QTest::newRow("held by another") << "4"
                                     << "held" << kPortInUse;
}

void TransferDlgTest::failingConnectReportsAndStaysDisconnected() {
    QFETCH(QString, port);
    QFETCH(QString, device);
    QFETCH(QString, message);
    DialogHarness harness;
    // For port 7 this gives "ORVENDEL_COM7".
    const std::string variable = "ORVENDEL_COM" + port.toStdString();
    CSerialPort holder;
    holder.Init(1024);
    if (device == "held") {
        // The holder opens the harness's terminal as port 1, then port 4 is pointed at the same
        // device. The window must notice that the device is taken although the port number
        // differs.
        QVERIFY(holder.Open(1, 19200));
        setenv(variable.c_str(), harness.SlavePath().c_str(), 1);
    } else if (device.isEmpty()) {
        unsetenv(variable.c_str());
    } else {
        setenv(variable.c_str(), device.toLatin1().constData(), 1);
    }
    // A lone small number such as 7 is taken as the port, unlike the lone 10 of the speed tests.
    const QByteArray arg = port.toLatin1();
    CTransferDlg* dlg = harness.Start({arg.constData()});
    const int height = dlg->height();

    harness.ClickConnect();

    // The whole list is compared, so a second message for the same failure would fail the test.
    QCOMPARE(harness.m_messages, QStringList{message});
    QVERIFY(!dlg->m_logic.m_port.m_bRunning);
    QVERIFY(!dlg->m_logic.m_bAcceptCommands);
    QCOMPARE(ConnectButton(dlg)->text(), QStringLiteral("&Connect"));
    // The window must not grow for a connection that did not come about.
    QCOMPARE(dlg->height(), height);
    unsetenv(variable.c_str());
}

void TransferDlgTest::changesWhileDisconnectedOnlyUpdateTheFields() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.Start();

    // Both choices differ from the start values 1 and 19200, so a field that was not updated would
    // show.
    Choose(PortBox(dlg), "2");
    Choose(SpeedBox(dlg), "2400");

    QCOMPARE(QtText(dlg->m_logic.m_strPort), QStringLiteral("2"));
    QCOMPARE(QtText(dlg->m_logic.m_strSpeed), QStringLiteral("2400"));
    QVERIFY(!dlg->m_logic.m_port.m_bRunning);
    QCOMPARE(ConnectButton(dlg)->text(), QStringLiteral("&Connect"));
    QVERIFY(harness.m_messages.isEmpty());
}

void TransferDlgTest::speedChangeWhileConnectedReopensAtTheNewRate() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.StartConnected();
    // Fixes the starting rate, so the 57600 found later can only come from the change.
    QCOMPARE(LineRate(harness.MasterFd()), 19200);

    Choose(SpeedBox(dlg), "57600");

    QVERIFY(dlg->m_logic.m_port.m_bRunning);
    QCOMPARE(QtText(dlg->m_logic.m_strSpeed), QStringLiteral("57600"));
    QCOMPARE(LineRate(harness.MasterFd()), 57600);
    QCOMPARE(ConnectButton(dlg)->text(), QStringLiteral("Dis&connect"));
}

void TransferDlgTest::portChangeWhileConnectedReopensTheNewPort() {
    DialogHarness harness;
    std::string error;
    std::optional<PseudoTerminal> second = PseudoTerminal::Open(&error);
    QVERIFY2(second.has_value(), error.c_str());
    setenv("ORVENDEL_COM2", second->SlavePath().c_str(), 1);
    // Port 4 leads to a path that does not exist, for the failing change at the end.
    setenv("ORVENDEL_COM4", "/nonexistent/ttyX", 1);
    CTransferDlg* dlg = harness.StartConnected();
    // The second terminal starts at 1200, so finding 19200 there proves that the window opened it
    // and carried its speed over.
    SetLineRate(second->MasterFd(), 1200);

    Choose(PortBox(dlg), "2");

    QVERIFY(dlg->m_logic.m_port.m_bRunning);
    QCOMPARE(QtText(dlg->m_logic.m_strPort), QStringLiteral("2"));
    QCOMPARE(LineRate(second->MasterFd()), 19200);
    CSerialPort other;  // port 1 was let go
    other.Init(1024);
    // This open would fail if the window still held port 1 after moving to port 2.
    QVERIFY(other.Open(1, 19200));

    Choose(PortBox(dlg), "4");

    QCOMPARE(harness.m_messages, QStringList{kNoSuchFile});
    // A change to a port that cannot be opened ends disconnected; the window does not go back to
    // port 2.
    QVERIFY(!dlg->m_logic.m_port.m_bRunning);
    QCOMPARE(ConnectButton(dlg)->text(), QStringLiteral("&Connect"));
    unsetenv("ORVENDEL_COM2");
    unsetenv("ORVENDEL_COM4");
}

// A reopen sets the line again, so a rate changed behind the window's back shows it.
void TransferDlgTest::leavingThePortBoxAfterTypingReconnectsEveryTime() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.StartConnected();
    // A mark on the line: it turns back to 19200 when the window opens the port again.
    SetLineRate(harness.MasterFd(), 1200);

    ActivateAndFocus(dlg, PortBox(dlg));
    ActivateAndFocus(dlg, SpeedBox(dlg));
    QCOMPARE(LineRate(harness.MasterFd()), 1200);  // not typed in yet: nothing happens

    // The same number is typed on purpose. What counts is that the box was edited, not that its
    // text differs.
    TypePort(dlg, "1");
    QVERIFY(dlg->m_logic.m_bPortEdited);
    QCOMPARE(LineRate(harness.MasterFd()), 1200);  // typing alone does nothing
    ActivateAndFocus(dlg, SpeedBox(dlg));
    QCOMPARE(LineRate(harness.MasterFd()), 19200);
    QVERIFY(dlg->m_logic.m_port.m_bRunning);

    // Nothing is typed in this round. Having been edited once is enough for the box to reconnect
    // each time it is left, so the line goes back to 19200 again.
    SetLineRate(harness.MasterFd(), 1200);
    ActivateAndFocus(dlg, PortBox(dlg));
    ActivateAndFocus(dlg, SpeedBox(dlg));
    QCOMPARE(LineRate(harness.MasterFd()), 19200);
    QVERIFY(harness.m_messages.isEmpty());
}

// A save of the window's data while the port box is left takes the speed the box shows, which
// is the rate in use.
void TransferDlgTest::leavingThePortBoxKeepsTheRate_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("rate");
    QTest::newRow("38400") << "38400" << 38400;
    QTest::newRow("57600") << "57600" << 57600;
    QTest::newRow("115200") << "115200" << 115200;
    QTest::newRow("256000") << "256000" << 256000;
    // 300000 was lowered to 256000 at the start, and the reopen must use that lowered rate.
    QTest::newRow("300000") << "300000" << 256000;
}

void TransferDlgTest::leavingThePortBoxKeepsTheRate() {
    QFETCH(QString, argument);
    QFETCH(int, rate);
    DialogHarness harness;
    const QByteArray arg = argument.toLatin1();
    CTransferDlg* dlg = harness.StartConnected({arg.constData()});
    QCOMPARE(LineRate(harness.MasterFd()), rate);
    SetLineRate(harness.MasterFd(), 1200);
    // Made after the connection, so the first open is not in its count.
    DeviceOpens opens(harness.SlavePath());

    TypePort(dlg, "1");
    ActivateAndFocus(dlg, SpeedBox(dlg));

    QCOMPARE(opens.Take(), 1);  // the port was reopened, and at the rate in use
    QCOMPARE(LineRate(harness.MasterFd()), rate);
    // Field and box must both still show the rate, since saving the window's data copies the box
    // into the field.
    QCOMPARE(QtText(dlg->m_logic.m_strSpeed), QString::number(rate));
    QCOMPARE(SpeedBox(dlg)->currentText(), QString::number(rate));
}

// Dropped, each list shows all its entries at once, one below the other, without scrolling.
void TransferDlgTest::droppedListsShowEveryEntry() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.Start();

    for (QComboBox* box : {PortBox(dlg), SpeedBox(dlg)}) {
        QAbstractItemView* view = DropList(box);
        // The viewport's rectangle and visualRect() share one coordinate system, so the edges can
        // be compared directly.
        const QRect viewport = view->viewport()->rect();
        for (int i = 0; i < box->count(); ++i) {
            const QRect item = view->visualRect(view->model()->index(i, 0));
            // The message names the box and the entry, which the loops would otherwise hide.
            QVERIFY2(item.top() >= viewport.top() && item.bottom() <= viewport.bottom(),
                     qPrintable(box->objectName() + ": " + box->itemText(i)));
        }
        // The first list has to be gone before the second box drops its own.
        box->hidePopup();
    }
}

// Port 2 is a second pseudo-terminal; each action, while connected to port 1, opens one of the
// two ports exactly once.
void TransferDlgTest::oneActionReconnectsOnce_data() {
    // The action is a small command split at the spaces: "type 2" types 2 and leaves the box,
    // "choose speed 9600" picks 9600 from the speed box. The two numbers are the opens expected
    // after the first connection.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("opensOfPort1");
    QTest::addColumn<int>("opensOfPort2");
    QTest::newRow("another port typed, box left") << "type 2" << 0 << 1;
    // Typing the port already in use still reopens it once, while choosing it from the list does
    // nothing, as another test shows.
    QTest::newRow("the same port typed, box left") << "type 1" << 1 << 0;
    QTest::newRow("another port chosen") << "choose port 2" << 0 << 1;
    QTest::newRow("another speed chosen") << "choose speed 9600" << 1 << 0;
}

void TransferDlgTest::oneActionReconnectsOnce() {
    QFETCH(QString, action);
    QFETCH(int, opensOfPort1);
    QFETCH(int, opensOfPort2);
    DialogHarness harness;
    std::string error;
    std::optional<PseudoTerminal> second = PseudoTerminal::Open(&error);
    QVERIFY2(second.has_value(), error.c_str());
    setenv("ORVENDEL_COM2", second->SlavePath().c_str(), 1);
    // Both counters exist before the window starts, so the first connection is counted too.
    DeviceOpens port1(harness.SlavePath());
    DeviceOpens port2(second->SlavePath());
    CTransferDlg* dlg = harness.StartConnected();
    // Takes the first connection out of the count. Without this call, port 1 would show 1 instead
    // of 0 in the rows that move to port 2.
    QCOMPARE(port1.Take(), 1);

    const QStringList words = action.split(' ');
    if (words[0] == "type") {
        TypePort(dlg, words[1]);
        // Typing alone does not reconnect; moving the focus to the speed box does.
        ActivateAndFocus(dlg, SpeedBox(dlg));
    } else {
        Choose(words[1] == "port" ? PortBox(dlg) : SpeedBox(dlg), words[2]);
    }

    QVERIFY(dlg->m_logic.m_port.m_bRunning);
    QCOMPARE(port1.Take(), opensOfPort1);
    QCOMPARE(port2.Take(), opensOfPort2);
    QVERIFY(harness.m_messages.isEmpty());
    unsetenv("ORVENDEL_COM2");
}

void TransferDlgTest::choosingTheEntryInUseDoesNothing() {
    DialogHarness harness;
    // Port 2 leads to the harness's own terminal, so the entries in use differ from the start
    // values 1 and 19200.
    setenv("ORVENDEL_COM2", harness.SlavePath().c_str(), 1);
    CTransferDlg* dlg = harness.StartConnected({"2", "115200"});
    QVERIFY(dlg->m_logic.m_port.m_bRunning);
    SetLineRate(harness.MasterFd(), 1200);
    DeviceOpens opens(harness.SlavePath());

    Choose(PortBox(dlg), "2");
    Choose(SpeedBox(dlg), "115200");

    // No open and a line still at 1200 agree that the port was left alone, even though both
    // entries were really clicked.
    QCOMPARE(opens.Take(), 0);
    QCOMPARE(LineRate(harness.MasterFd()), 1200);
    QCOMPARE(QtText(dlg->m_logic.m_strPort), QStringLiteral("2"));
    QCOMPARE(QtText(dlg->m_logic.m_strSpeed), QStringLiteral("115200"));
    unsetenv("ORVENDEL_COM2");
}

void TransferDlgTest::typedPortIsKeptAndUsedByConnect() {
    DialogHarness harness;
    // Clears a value that the environment may hold, as the test needs port 7 to have no device.
    unsetenv("ORVENDEL_COM7");
    CTransferDlg* dlg = harness.Start();

    TypePort(dlg, "7");
    // While disconnected, leaving the box stores the typed port without opening anything, and so
    // without a message.
    ActivateAndFocus(dlg, SpeedBox(dlg));
    QCOMPARE(QtText(dlg->m_logic.m_strPort), QStringLiteral("7"));
    QCOMPARE(PortBox(dlg)->currentText(), QStringLiteral("7"));
    QVERIFY(!dlg->m_logic.m_port.m_bRunning);

    harness.ClickConnect();
    QCOMPARE(harness.m_messages, QStringList{kNoSuchPort});
    // A failed connection must not put the box back to an earlier entry.
    QCOMPARE(PortBox(dlg)->currentText(), QStringLiteral("7"));
}

void TransferDlgTest::escResetsAndEnterDoesNothing_data() {
    // The key is held as an int, which is why the rows convert it and the test turns it back into
    // a Qt::Key. The types in QFETCH must match the columns.
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("resets");
    QTest::newRow("Esc") << int(Qt::Key_Escape) << true;
    QTest::newRow("Enter") << int(Qt::Key_Return) << false;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << false;
}

// Disconnected, so the Reset button lies outside the window: the key still reaches it.
void TransferDlgTest::escResetsAndEnterDoesNothing() {
    QFETCH(int, key);
    QFETCH(bool, resets);
    DialogHarness harness;
    CTransferDlg* dlg = harness.Start();
    // Gives the window something to lose: the first bar stands at 40 and the status line shows an
    // error, so a reset can be told from no reaction.
    harness.Post(WM_ENGINE_PROGRESS, 40);
    harness.Post(WM_ENGINE_BAD_HEADER, 0);
    const QString before = StatusLine(dlg)->text();

    for (QWidget* target :
         {static_cast<QWidget*>(PortBox(dlg)), static_cast<QWidget*>(SpeedBox(dlg))}) {
        ActivateAndFocus(dlg, target);
        QTest::keyClick(target, Qt::Key(key));
        harness.ProcessEvents();
        // Neither key may close the window or destroy it.
        QVERIFY(harness.Alive());
        QVERIFY(dlg->isVisible());
        QCOMPARE(StatusLine(dlg)->text(), resets ? QStringLiteral("Ready.") : before);
        QCOMPARE(Bar(dlg, 1)->value(), resets ? 0 : 40);
    }
    QVERIFY(!dlg->m_logic.m_port.m_bRunning);
}

// Connected at port 1 with port 2 at hand: Enter and keypad Enter, with the focus on each control
// that takes it, change nothing: no reopen, no new field, no reset.
void TransferDlgTest::enterDoesNothingAnywhere_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("typed");
    QTest::newRow("port box, another port typed") << "port"
                                                  << "2";
    QTest::newRow("port box, the same port typed") << "port"
                                                   << "1";
    QTest::newRow("port box, untouched") << "port"
                                         << "";
    QTest::newRow("speed box") << "speed"
                               << "";
    QTest::newRow("Connect button") << "connect"
                                    << "";
    QTest::newRow("Reset button") << "reset"
                                  << "";
}

void TransferDlgTest::enterDoesNothingAnywhere() {
    QFETCH(QString, target);
    QFETCH(QString, typed);
    DialogHarness harness;
    std::string error;
    std::optional<PseudoTerminal> second = PseudoTerminal::Open(&error);
    QVERIFY2(second.has_value(), error.c_str());
    setenv("ORVENDEL_COM2", second->SlavePath().c_str(), 1);
    CTransferDlg* dlg = harness.StartConnected();
    // Bar, status text and line rate are all moved away from their idle values, so a reset or a
    // reopen caused by Enter would show in one of them.
    harness.Post(WM_ENGINE_PROGRESS, 40);
    harness.Post(WM_ENGINE_BAD_HEADER, 0);
    SetLineRate(harness.MasterFd(), 1200);
    // Made after the connection, so both counts start at zero and must stay there.
    DeviceOpens port1(harness.SlavePath());
    DeviceOpens port2(second->SlavePath());
    const QHash<QString, QWidget*> targets{{"port", PortBox(dlg)},
                                           {"speed", SpeedBox(dlg)},
                                           {"connect", ConnectButton(dlg)},
                                           {"reset", ResetButton(dlg)}};
    if (!typed.isEmpty()) {
        TypePort(dlg, typed);
    }
    // In the rows with typed text the target is the port box itself, so the focus does not leave
    // it. Any other target would end the edit and reconnect before Enter is pressed.
    ActivateAndFocus(dlg, targets[target]);

    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Sent to whichever widget holds the focus, as a real key press would be.
        QTest::keyClick(QApplication::focusWidget(), key);
        harness.ProcessEvents();
    }

    QCOMPARE(port1.Take() + port2.Take(), 0);
    QCOMPARE(LineRate(harness.MasterFd()), 1200);
    QVERIFY(dlg->m_logic.m_port.m_bRunning);
    // Still 1 even in the row where 2 was typed: Enter does not take the typed text over.
    QCOMPARE(QtText(dlg->m_logic.m_strPort), QStringLiteral("1"));
    QCOMPARE(QtText(dlg->m_logic.m_strSpeed), QStringLiteral("19200"));
    QCOMPARE(StatusLine(dlg)->text(), QStringLiteral("ERROR: Bad header byte received."));
    QCOMPARE(Bar(dlg, 1)->value(), 40);
    QVERIFY(dlg->isVisible());
    unsetenv("ORVENDEL_COM2");
}

void TransferDlgTest::resetKeepsTheConnection() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.StartConnected();
    // Progress and an error are posted first, so the reset has a bar and a status text to put
    // back.
    harness.Post(WM_ENGINE_PROGRESS, 559);
    harness.Post(WM_ENGINE_BAD_HEADER, 0);

    QTest::mouseClick(ResetButton(dlg), Qt::LeftButton);

    QVERIFY(harness.Alive());
    // Reset clears what is shown but leaves the port open.
    QVERIFY(dlg->m_logic.m_port.m_bRunning);
    QCOMPARE(StatusLine(dlg)->text(), QStringLiteral("Ready."));
    QCOMPARE(Bar(dlg, 5)->value(), 0);
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Orvendel"));
}

// Line noise, command letters among it, is queued while the window is busy (no notification is
// handled meanwhile). After Esc the next 'D' is the first byte looked at, so the listing comes
// at once; a stale 'R' or 'S' from the noise would otherwise start a job that takes the 'D' as
// part of a file name.
void TransferDlgTest::resetForgetsWhatArrivedBeforeIt() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.StartConnected();
    std::string noise;
    for (int i = 0; i < 3000; ++i) {
        // A fixed pattern, so each run sends the same bytes: i = 0 gives 0, and i = 7 gives 259 +
        // 1 = 260, cut to 4.
        noise += static_cast<char>((i * 37 + i / 7) & 0xFF);
    }
    // Makes sure the noise does hold a command letter; without one the test would prove nothing.
    QVERIFY(noise.find('R') != std::string::npos || noise.find('S') != std::string::npos);
    harness.Write(noise);
    const CRingBuffer& queue = dlg->m_logic.m_port.m_rxQueue;
    const auto queued = [&queue] {
        // Adding the size before the remainder keeps the count right after the head has wrapped
        // round. With size 4096, head 5 and tail 4000 the result is 101.
        return (queue.m_nHead.load() - queue.m_nTail.load() + queue.m_nSize) % queue.m_nSize;
    };
    // All 3000 bytes must be queued before Esc, or late ones would arrive after the reset and be
    // taken as new input. QTRY_VERIFY would not do here, since it runs the event loop and the
    // window would start on the noise.
    QVERIFY(WaitUntil([&] { return queued() == static_cast<int>(noise.size()); }));

    QTest::keyClick(dlg, Qt::Key_Escape);
    harness.Write("D");
    std::vector<std::uint8_t> answer = harness.Read(std::chrono::seconds(10));
    const std::string header = "DIRECTORY OF ";
    // The answer can arrive in pieces, so reading goes on until there are 13 bytes to compare. An
    // empty read means nothing more came in time, and the comparison below then fails on the
    // shorter text.
    while (answer.size() < header.size()) {
        const std::vector<std::uint8_t> more = harness.Read(std::chrono::seconds(10));
        if (more.empty()) {
            break;
        }
        answer.insert(answer.end(), more.begin(), more.end());
    }
    QCOMPARE(std::string(answer.begin(), answer.end()).substr(0, header.size()), header);
}

// The far end closes while a receive waits for its ACK. COM1 names a link, so a new far end can
// come at the same path.
void TransferDlgTest::aLineThatGoesAwayEndsTheJobAndSaysSo() {
    DialogHarness harness;
    TempDir linkDir;
    const std::string link = linkDir.PathOf("line");
    QCOMPARE(::symlink(harness.SlavePath().c_str(), link.c_str()), 0);
    // Set after the harness is built and before the window connects, so port 1 goes through the
    // link.
    setenv("ORVENDEL_COM1", link.c_str(), 1);
    CTransferDlg* dlg = harness.StartConnected();
    QVERIFY(dlg->m_logic.m_port.m_bRunning);
    QVERIFY(harness.StartReceiveThatWaits("NEW.DSK"));

    harness.CloseFarEnd();
    const QString goneText = QString::fromStdString(LoadString(IDS_LINE_GONE));
    QTRY_COMPARE(StatusLine(dlg)->text(), goneText);
    // Losing the line ends the waiting receive without a reset by the user.
    QVERIFY(dlg->m_logic.m_engine.m_pJob.load() == nullptr);
    // The job's summary was shown before: it is the stopped receive's, and nothing replaces
    // the text that came after it.
    QVERIFY(
        QString::fromLatin1(dlg->m_logic.m_engine.m_summary).startsWith("NEW.DSK receive ABORTED"));
    // The half second of waiting may cost less than 0.1 s of processor time, so a loop that keeps
    // polling the dead line is caught.
    const double cpuBefore = CpuSeconds();
    QTest::qWait(500);
    QVERIFY2(CpuSeconds() - cpuBefore < 0.1, "the program spins on the lost line");
    QCOMPARE(StatusLine(dlg)->text(), goneText);
    // The lost line does not disconnect by itself: the port still counts as running, and the user
    // has to disconnect.
    QVERIFY(dlg->m_logic.m_port.m_bRunning);
    QCOMPARE(ConnectButton(dlg)->text(), QStringLiteral("Dis&connect"));
    QVERIFY(harness.m_messages.isEmpty());

    harness.ClickConnect();
    QVERIFY(!dlg->m_logic.m_port.m_bRunning);
    QVERIFY(harness.m_messages.isEmpty());

    harness.OpenFarEnd();
    // symlink() fails when the name exists, so the old link goes first. The window keeps using the
    // same path and finds the new terminal behind it.
    QCOMPARE(::unlink(link.c_str()), 0);
    QCOMPARE(::symlink(harness.SlavePath().c_str(), link.c_str()), 0);
    harness.ClickConnect();
    QVERIFY(dlg->m_logic.m_port.m_bRunning);
    QVERIFY(harness.m_messages.isEmpty());
    // A listing request proves that the line works both ways again; the answer begins with the D
    // of "DIRECTORY OF".
    harness.Write("D");
    const std::vector<std::uint8_t> answer = harness.Read(std::chrono::seconds(10));
    QVERIFY(!answer.empty());
    QCOMPARE(answer[0], std::uint8_t{'D'});
}

void TransferDlgTest::closingDestroysTheWindowAndFreesThePort() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.StartConnected();

    QVERIFY(dlg->close());
    // Read before events are processed: the window is hidden by now but destroyed only in
    // ProcessEvents(), after which dlg must not be used.
    QVERIFY(dlg->m_logic.m_bClosing);
    QVERIFY(!dlg->isVisible());
    harness.ProcessEvents();

    QVERIFY(!harness.Alive());
    CSerialPort other;
    other.Init(1024);
    // This open succeeds only if the closed window has let the port go.
    QVERIFY(other.Open(1, 19200));
}

// 'S' for a new name: the job answers 0x00 and then waits for the remote machine's ACK.
void TransferDlgTest::connectDuringAJobClosesThePortAndTheJobWaitsForReset() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.StartConnected();
    QVERIFY(harness.StartReceiveThatWaits("NEW.DSK"));
    QTRY_COMPARE(dlg->windowTitle(), QStringLiteral("Orvendel - NEW.DSK"));
    QVERIFY(dlg->m_logic.m_engine.m_pJob.load() != nullptr);

    // The window is connected, so this click disconnects while the job is still waiting.
    harness.ClickConnect();
    QVERIFY(!dlg->m_logic.m_port.m_bRunning);
    QCOMPARE(GapBelow(dlg, ConnectButton(dlg)), 10);
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Orvendel - NEW.DSK"));
    // Lets events run for a while, so a job that ended because the port closed would be noticed.
    QTest::qWait(100);
    QVERIFY(dlg->m_logic.m_engine.m_pJob.load() != nullptr);

    QTest::keyClick(dlg, Qt::Key_Escape);
    // Checked without waiting: the job has to be stopped by the time the key press has been
    // handled.
    QVERIFY(dlg->m_logic.m_engine.m_pJob.load() == nullptr);
    // The stopped job's summary and then a load that finds the engine idle.
    QTRY_COMPARE(dlg->windowTitle(), QStringLiteral("Orvendel"));
    // The stopped job's summary stays in the status line, so it does not read "Ready." as it does
    // after a reset with no job.
    QVERIFY(StatusLine(dlg)->text() != QStringLiteral("Ready."));
}

void TransferDlgTest::contextMenuOpensTheAboutBox() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.Start();
    QString menuText;
    QString aboutTitle;
    QString versionText;
    // Two timers, one inside the other, because two event loops follow each other. The outer one
    // fires while the menu is open, the inner one while the About box is. The outer one must be
    // set before the event is sent.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr && !menu->actions().isEmpty());
        menuText = menu->actions().first()->text();
        // Set before the item is triggered, since trigger() does not return until the About box is
        // closed.
        QTimer::singleShot(0, [&] {
            auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            QVERIFY(about != nullptr);
            aboutTitle = about->windowTitle();
            versionText = about->findChild<QLabel*>(QStringLiteral("version"))->text();
            // Ends the box's event loop, which lets trigger() return and the menu close.
            about->accept();
        });
        menu->actions().first()->trigger();
        menu->close();
    });

    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dlg->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(dlg, &event);

    // The three texts are filled by the lambdas. Had the menu or the box not opened, they would be
    // empty and fail here.
    QCOMPARE(menuText, QStringLiteral("&About Orvendel..."));
    QCOMPARE(aboutTitle, QStringLiteral("About Orvendel"));
    QCOMPARE(versionText, QStringLiteral("Orvendel    version 1.22"));
    QVERIFY(harness.Alive());
}

// Supplies main() with a QApplication and runs the slots. The .moc file has to be included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TransferDlgTest)
#include "transfer_dlg_test.moc"
