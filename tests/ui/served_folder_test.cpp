// The folder the window serves (--dir, the menu's "Serve folder…") and the settings it keeps
// between runs: what a listing over the line shows, where a received image goes, and what the
// next start begins with.

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "platform/entry_names.h"
#include "tests/serial/line_rate.h"
#include "tests/ui/dialog_harness.h"

namespace {

// Ends in the single character U+2026, not three dots. UseMenu looks the item up with ==, so any
// other spelling finds nothing and fails its check there.
const QString kServeFolder = QString::fromUtf8("Serve folder\u2026");

// What the remote machine's listing shows now, as text; empty when it did not end.
QString Listing(DialogHarness& harness) {
    // RunRemote plays the remote machine's side and hands back whether that side finished, plus
    // the reply. Both that flag and the reply's own end mark must hold, so a listing cut off
    // half-way comes back as an empty string and cannot satisfy a contains() check.
    const auto [finished, result] =
        RunRemote(harness, [](RemoteClient& client) { return client.RequestListing(); });
    if (!finished || !result.ended) {
        return {};
    }
    // Each byte becomes one character, and the length is passed along, so the bytes need no
    // closing zero.
    return QString::fromLatin1(reinterpret_cast<const char*>(result.bytes.data()),
                               static_cast<qsizetype>(result.bytes.size()));
}

// The folder must exist: canonicalFilePath() gives an empty string for a missing path, and the
// bare "DIRECTORY OF " left over would match the start of a listing of any folder.
QString ListingHeader(const QString& folder) {
    return QStringLiteral("DIRECTORY OF ") + QFileInfo(folder).canonicalFilePath();
}

// A folder of its own with one empty file of that name in it.
class FolderWithFile {
public:
    explicit FolderWithFile(const QString& name) {
        // The QFile is a local, so the file is closed when the constructor ends and stays behind
        // with no content.
        QFile file(QString::fromStdString(m_dir.PathOf(name.toStdString())));
        if (!file.open(QIODevice::WriteOnly)) {
            qFatal("cannot make %s", qPrintable(file.fileName()));
        }
    }
    QString Path() const { return QtPath(m_dir); }

private:
    // Held by value, so the folder lives as long as this object. Tests keep the FolderWithFile as
    // a local for as long as the window may serve it.
    TempDir m_dir;
};

// Opens the window's menu, triggers the item of that text, and returns every item's text.
QStringList UseMenu(CTransferDlg* dlg, const QString& itemText) {
    QStringList texts;
    // The timer has to be set before the event is sent: sendEvent() does not return while the menu
    // is open, and the menu's own event loop is what fires the lambda. The lambda fills locals by
    // reference, so it must also have run before this function returns.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        QAction* chosen = nullptr;
        // The texts are gathered before the item is triggered, so they show the menu as it was
        // before the choice took effect.
        for (QAction* action : menu->actions()) {
            texts << action->text();
            if (action->text() == itemText) {
                chosen = action;
            }
        }
        // Closed before the check below, because a failing QVERIFY returns from the lambda at once
        // and would otherwise leave the menu open, with sendEvent() still waiting on it.
        menu->close();
        QVERIFY(chosen != nullptr && chosen->isEnabled());
        chosen->trigger();
    });
    // The same point is given twice, relative to the window and on the screen, as the event
    // carries both.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dlg->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(dlg, &event);
    return texts;
}

// The status line's tooltip holds the whole status text, then the folder served on its last line.
QString FolderInStatusTip(CTransferDlg* dlg) {
    // Section -1 is the part after the last line break: "Ready.\nServing /a" gives "Serving /a".
    // Without a line break it is the whole tooltip.
    return dlg->findChild<QLabel*>(QStringLiteral("control1005"))->toolTip().section('\n', -1);
}

// A first run that connects at port 2, 115,200 bit/s, serving `folder`, and so leaves those
// three in the settings kept at `settingsPath`. True when it connected.
bool ConnectOnceAtPort2(const QString& settingsPath, const QByteArray& folder) {
    // The harness is a local, so the first window is gone by the time the caller starts the next
    // one with the same settings.
    DialogHarness first(settingsPath);
    // The variable names the device behind port 2 and must be set before the window connects. The
    // final 1 lets it replace a value already there.
    setenv("ORVENDEL_COM2", first.SlavePath().c_str(), 1);
    // Copied into a bool because the window it is read from does not outlive this function.
    const bool connected = first.StartConnected({"2", "115200", "--dir", folder.constData()})
                               ->m_logic.m_port.m_bRunning;
    // The terminal goes away with the harness, so the variable must not keep naming it for later
    // tests.
    unsetenv("ORVENDEL_COM2");
    return connected;
}

}  // namespace

// Each slot builds its own DialogHarness, so folder, messages and terminal start afresh. The
// folder is checked from several sides: the m_strFolder field, the tooltip, and a listing fetched
// over the line, which shows what is really served. Tests about remembered settings pass one
// TempDir to two harnesses in turn. Qt Test runs the private slots in this order and feeds a slot
// from the one with the same name plus _data.
class ServedFolderTest : public QObject {
    Q_OBJECT
private slots:
    void currentFolderIsServedByDefault();
    void dirOptionIsWhatTheListingShows();
    void folderChosenInTheMenuIsServed();
    void cancelledChoiceKeepsTheFolder();
    void folderChangeRefusedWhileARequestRuns();
    void folderThatCannotBeServedKeepsTheCurrentOne();
    void firstStartHasTheBuiltInDefaults();
    void nextStartBeginsWithTheLastConnection();
    void commandLineWinsOverRememberedSettings_data();
    void commandLineWinsOverRememberedSettings();
    void changesWhileDisconnectedAreNotRemembered();
};

void ServedFolderTest::currentFolderIsServedByDefault() {
    DialogHarness harness;
    // The temporary QFile closes at the end of the statement, leaving an empty HERE.DSK for the
    // listing to find.
    QFile(QDir(harness.WorkingDirectory()).filePath("HERE.DSK")).open(QIODevice::WriteOnly);
    CTransferDlg* dlg = harness.StartConnected();

    const QString listing = Listing(harness);

    QVERIFY2(listing.startsWith(ListingHeader(harness.WorkingDirectory())), qPrintable(listing));
    QVERIFY(listing.contains("HERE.DSK"));
    // The field holds the absolute path, while the listing's header holds the canonical one. The
    // two differ when a symbolic link lies on the way to the folder, so each is compared with its
    // own form.
    QCOMPARE(QtText(dlg->m_logic.m_strFolder), QDir(harness.WorkingDirectory()).absolutePath());
    QCOMPARE(FolderInStatusTip(dlg), "Serving " + QtText(dlg->m_logic.m_strFolder));
    QVERIFY(harness.m_messages.isEmpty());
}

void ServedFolderTest::dirOptionIsWhatTheListingShows() {
    DialogHarness harness;
    const FolderWithFile served("SERVED.DSK");
    // A named local, because the argument list holds a bare pointer into these bytes.
    const QByteArray path = served.Path().toUtf8();
    CTransferDlg* dlg = harness.StartConnected({"--dir", path.constData(), "9600"});

    const QString listing = Listing(harness);

    QVERIFY2(listing.startsWith(ListingHeader(served.Path())), qPrintable(listing));
    QVERIFY(listing.contains("SERVED.DSK"));
    QCOMPARE(LineRate(harness.MasterFd()), 9600);  // the numbers around the option still count
    QCOMPARE(FolderInStatusTip(dlg), "Serving " + served.Path());
    // Serving another folder must not change the process's working directory.
    QCOMPARE(QDir::currentPath(), harness.WorkingDirectory());
}

// Chosen while connected: the next listing and the next received image use the new folder;
// the process's working directory stays where it was.
void ServedFolderTest::folderChosenInTheMenuIsServed() {
    DialogHarness harness;
    const FolderWithFile chosen("CHOSEN.DSK");
    CTransferDlg* dlg = harness.StartConnected();
    QString offered;
    // Stands in for the folder dialog: it records the folder the dialog would open at and answers
    // with the new one.
    dlg->m_chooseFolder = [&](const QString& strFolder) {
        offered = strFolder;
        return chosen.Path();
    };

    const QStringList items = UseMenu(dlg, kServeFolder);
    const QString listing = Listing(harness);

    QCOMPARE(offered, QDir(harness.WorkingDirectory()).absolutePath());
    // The last item still names the old folder, since UseMenu reads the texts before it triggers
    // the item.
    QCOMPARE(items, QStringList({"&About Orvendel...", QString::fromUtf8("Network line\u2026"),
                                 kServeFolder, "Serving " + offered}));
    QVERIFY2(listing.startsWith(ListingHeader(chosen.Path())), qPrintable(listing));
    QVERIFY(listing.contains("CHOSEN.DSK"));
    QCOMPARE(FolderInStatusTip(dlg), "Serving " + chosen.Path());
    QCOMPARE(UseMenu(dlg, kServeFolder).last(), "Serving " + chosen.Path());

    // The image under way is written under its hidden name until it is complete.
    const QString receiving = QString::fromStdString(ReceivingName("NEW.DSK"));
    QVERIFY(harness.StartReceiveThatWaits("NEW.DSK"));
    QVERIFY(QFileInfo::exists(QDir(chosen.Path()).filePath(receiving)));
    QVERIFY(!QFileInfo::exists(QDir(harness.WorkingDirectory()).filePath(receiving)));
    QCOMPARE(QDir::currentPath(), harness.WorkingDirectory());
    QVERIFY(harness.m_messages.isEmpty());
}

void ServedFolderTest::cancelledChoiceKeepsTheFolder() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.StartConnected();
    const QString before = QtText(dlg->m_logic.m_strFolder);
    // An empty string is how the chooser reports that the user cancelled.
    dlg->m_chooseFolder = [](const QString&) { return QString(); };

    UseMenu(dlg, kServeFolder);

    QCOMPARE(QtText(dlg->m_logic.m_strFolder), before);
    // The field alone could be right while the engine serves something else, so a listing is
    // fetched too.
    QVERIFY(Listing(harness).startsWith(ListingHeader(before)));
    QVERIFY(harness.m_messages.isEmpty());
}

// Refused before the dialog when a request runs, and after it when one began while it was open.
void ServedFolderTest::folderChangeRefusedWhileARequestRuns() {
    const QString busy = QStringLiteral(
        "The remote machine's request is still running. Choose the folder again once it has "
        "ended.");
    const FolderWithFile other("OTHER.DSK");
    // A new harness for each pass, so that no job or message is carried over from the first to the
    // second.
    for (const bool beganDuringTheDialog : {false, true}) {
        DialogHarness harness;
        CTransferDlg* dlg = harness.StartConnected();
        const QString before = QtText(dlg->m_logic.m_strFolder);
        int asked = 0;
        dlg->m_chooseFolder = [&](const QString&) {
            ++asked;
            // Starting the job inside the chooser places it after the check made before the dialog
            // and ahead of the one made after it. qFatal is used because QVERIFY returns without a
            // value, which a lambda returning a QString cannot do.
            if (beganDuringTheDialog && !harness.StartReceiveThatWaits("NEW.DSK")) {
                qFatal("the receive job did not begin");
            }
            return other.Path();
        };
        if (!beganDuringTheDialog) {
            QVERIFY(harness.StartReceiveThatWaits("NEW.DSK"));
        }
        // In the first pass the window must have taken up the request before the menu is used, or
        // there would be nothing to refuse. In the second pass no job exists yet, so the condition
        // is true at once.
        QVERIFY(
            QTest::qWaitFor([&] { return beganDuringTheDialog || dlg->m_logic.m_engine.m_pJob; }));

        UseMenu(dlg, kServeFolder);

        // With a request already running the chooser is not even called (0). When the request
        // begins during the dialog, it has been called once (1).
        QCOMPARE(asked, beganDuringTheDialog ? 1 : 0);
        QCOMPARE(harness.m_messages, QStringList{busy});
        QCOMPARE(QtText(dlg->m_logic.m_strFolder), before);
        // The half-received image is still in the old folder under its hidden name, so the refused
        // change left the running job alone.
        QVERIFY(QFileInfo::exists(
            QDir(before).filePath(QString::fromStdString(ReceivingName("NEW.DSK")))));
    }
}

void ServedFolderTest::folderThatCannotBeServedKeepsTheCurrentOne() {
    DialogHarness harness;
    const QString missing = QDir(harness.WorkingDirectory()).filePath("missing");
    // Uses the joined form "--dir=path"; the other tests pass the option and the path as two
    // arguments.
    const QByteArray arg = "--dir=" + missing.toUtf8();
    CTransferDlg* dlg = harness.Start({arg.constData()});
    const QString current = QDir(harness.WorkingDirectory()).absolutePath();

    QCOMPARE(QtText(dlg->m_logic.m_strFolder), current);
    QCOMPARE(harness.m_messages,
             QStringList{missing + " is not a folder that can be served. Serving " + current +
                         " instead."});

    // Drops the start-up message, so the count of 1 below belongs to the menu's attempt alone.
    harness.m_messages.clear();
    dlg->m_chooseFolder = [&](const QString&) { return missing; };
    UseMenu(dlg, kServeFolder);
    QCOMPARE(QtText(dlg->m_logic.m_strFolder), current);
    QCOMPARE(harness.m_messages.size(), 1);
}

// Nothing remembered: port 1, 19200, the current folder; a start alone writes nothing.
void ServedFolderTest::firstStartHasTheBuiltInDefaults() {
    TempDir settings;
    DialogHarness harness(QtPath(settings));
    CTransferDlg* dlg = harness.Start();

    QCOMPARE(QtText(dlg->m_logic.m_strPort), QStringLiteral("1"));
    QCOMPARE(QtText(dlg->m_logic.m_strSpeed), QStringLiteral("19200"));
    QCOMPARE(QtText(dlg->m_logic.m_strFolder), QDir(harness.WorkingDirectory()).absolutePath());
    // Not even an empty subfolder may appear, since isEmpty() counts folders as well as files.
    QVERIFY(QDir(QtPath(settings)).isEmpty());
}

// Connected at port 2, 115,200 bit/s, serving a folder of its own; the next start without
// arguments begins with all three, and connects there at that rate.
void ServedFolderTest::nextStartBeginsWithTheLastConnection() {
    TempDir settings;
    const FolderWithFile served("SERVED.DSK");
    const QByteArray path = served.Path().toUtf8();
    QVERIFY(ConnectOnceAtPort2(QtPath(settings), path));
    // Reads the file from disk through a separate QSettings, so the value must really have been
    // written. In the INI format "connection/port" is the key port in the group [connection].
    QSettings file(QDir(QtPath(settings)).filePath("orvendel/orvendel.conf"), QSettings::IniFormat);
    QCOMPARE(file.value("connection/port").toString(), QStringLiteral("2"));

    DialogHarness next(QtPath(settings));
    // Port 2 now leads to the new harness's terminal. What is remembered is the number, not the
    // device behind it.
    setenv("ORVENDEL_COM2", next.SlavePath().c_str(), 1);
    CTransferDlg* dlg = next.Start();
    QCOMPARE(QtText(dlg->m_logic.m_strPort), QStringLiteral("2"));
    QCOMPARE(QtText(dlg->m_logic.m_strSpeed), QStringLiteral("115200"));
    QCOMPARE(dlg->findChild<QComboBox*>(QStringLiteral("control1012"))->currentText(),
             QStringLiteral("115200"));
    QCOMPARE(QtText(dlg->m_logic.m_strFolder), served.Path());

    // Start() alone does not connect, so the remembered rate reaches the line with this click.
    next.ClickConnect();
    QCOMPARE(LineRate(next.MasterFd()), 115200);
    QVERIFY(Listing(next).contains("SERVED.DSK"));
    unsetenv("ORVENDEL_COM2");
}

// The columns are the arguments of the second start, then the port and speed expected, and whether
// the remembered folder is expected. Each row overrides part of the remembered 2, 115200 and
// folder, and the rest must survive.
void ServedFolderTest::commandLineWinsOverRememberedSettings_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<bool>("rememberedFolder");
    QTest::newRow("none") << QStringList{} << "2"
                          << "115200" << true;
    QTest::newRow("port and speed") << QStringList{"3", "9600"} << "3"
                                    << "9600" << true;
    // A lone 57600 is taken as the speed and leaves the remembered port 2 in place.
    QTest::newRow("speed only") << QStringList{"57600"} << "2"
                                << "57600" << true;
    QTest::newRow("port only") << QStringList{"/4"} << "4"
                               << "115200" << true;
    // "." stands for the second harness's working directory and is expected as an absolute path.
    QTest::newRow("folder") << QStringList{"--dir", "."} << "2"
                            << "115200" << false;
}

void ServedFolderTest::commandLineWinsOverRememberedSettings() {
    QFETCH(QStringList, args);
    QFETCH(QString, port);
    QFETCH(QString, speed);
    QFETCH(bool, rememberedFolder);
    TempDir settings;
    const FolderWithFile served("SERVED.DSK");
    const QByteArray path = served.Path().toUtf8();
    QVERIFY(ConnectOnceAtPort2(QtPath(settings), path));
    DialogHarness next(QtPath(settings));
    // Owns the encoded arguments. The second loop collects pointers into them, so this vector must
    // stay unchanged and outlive the call to Start().
    std::vector<QByteArray> bytes;
    std::vector<const char*> argv;
    for (const QString& arg : args) {
        bytes.push_back(arg.toUtf8());
    }
    for (const QByteArray& arg : bytes) {
        argv.push_back(arg.constData());
    }

    CTransferDlg* dlg = next.Start(argv);

    QCOMPARE(QtText(dlg->m_logic.m_strPort), port);
    QCOMPARE(QtText(dlg->m_logic.m_strSpeed), speed);
    QCOMPARE(QtText(dlg->m_logic.m_strFolder),
             rememberedFolder ? served.Path() : QDir(next.WorkingDirectory()).absolutePath());
}

// Only what a connection used is kept: a speed chosen while disconnected is not.
void ServedFolderTest::changesWhileDisconnectedAreNotRemembered() {
    TempDir settings;
    {
        // The inner block ends the first window before the second one reads the same settings.
        DialogHarness first(QtPath(settings));
        CTransferDlg* dlg = first.StartConnected();
        // The window is already connected, so this click disconnects it.
        first.ClickConnect();
        QComboBox* speedBox = dlg->findChild<QComboBox*>(QStringLiteral("control1012"));
        speedBox->setCurrentText("57600");
        // setCurrentText() does not emit activated(), which Qt keeps for choices made by the user,
        // so the test emits it to make the window take the speed over.
        emit speedBox->activated(speedBox->currentIndex());
        QCOMPARE(QtText(dlg->m_logic.m_strSpeed), QStringLiteral("57600"));
    }
    DialogHarness next(QtPath(settings));
    // 19200 is the rate the first window connected at; 57600 never reached a connection.
    QCOMPARE(QtText(next.Start()->m_logic.m_strSpeed), QStringLiteral("19200"));
}

QTEST_MAIN(ServedFolderTest)
#include "served_folder_test.moc"
