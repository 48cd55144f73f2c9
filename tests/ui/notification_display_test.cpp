// What each notification shows: status line, bars and title, posted through the window's own
// notification target; and how WM_SERIAL_DATA takes command bytes from a real line.

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "base/resource.h"
#include "base/string_table.h"
#include "tests/ui/dialog_harness.h"

namespace {

using std::chrono::milliseconds;

QLabel* StatusLine(CTransferDlg* dlg) {
    return dlg->findChild<QLabel*>(QStringLiteral("control1005"));
}

QList<int> BarValues(CTransferDlg* dlg) {
    QList<int> values;
    for (int k = 1; k <= 5; ++k) {
        values << dlg->m_progress[k]->value();
    }
    return values;
}

// Counts the paint events of the watched widgets.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++m_counts[watched];
        }
        return false;
    }
    int Count(const QObject* widget) const { return m_counts.value(widget); }
    void Clear() { m_counts.clear(); }

private:
    QHash<const QObject*, int> m_counts;
};

// Counts WM_SERIAL_DATA notifications and lets only the first `let` of them through.
class SerialDataGate : public QObject {
public:
    explicit SerialDataGate(int let) : m_let(let) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != NotificationEvent::EventType() ||
            static_cast<NotificationEvent*>(e)->m_msg != WM_SERIAL_DATA) {
            return false;
        }
        return ++m_seen > m_let;
    }
    int m_seen = 0;

private:
    const int m_let;
};

// The application's font, scaled for as long as it lives; windows made meanwhile use it.
class ScaledFont {
public:
    explicit ScaledFont(double scale) : m_original(QApplication::font()) {
        QFont font = m_original;
        font.setPointSizeF(m_original.pointSizeF() * scale);
        QApplication::setFont(font);
    }
    ~ScaledFont() { QApplication::setFont(m_original); }
    ScaledFont(const ScaledFont&) = delete;
    ScaledFont& operator=(const ScaledFont&) = delete;

private:
    const QFont m_original;
};

// The widest name the remote machine can send: 14 of the font's widest printable 7-bit character.
QString WidestName(const QFontMetrics& metrics) {
    QChar widest(' ');
    for (char16_t c = '!'; c <= '~'; ++c) {
        if (metrics.horizontalAdvance(QChar(c)) > metrics.horizontalAdvance(widest)) {
            widest = QChar(c);
        }
    }
    return QString(14, widest);
}

// Every status text with that name in it: each summary at its longest (59:59, 143360 cps) and
// every text of the string table that the status line can show.
QStringList LongestStatusTexts(const QString& name) {
    const QByteArray n = name.toLatin1();
    QStringList texts;
    for (const char* format :
         {"%s send ABORTED after %d:%02d (%d cps).", "%s sent WITH ERRORS in %d:%02d (%d cps).",
          "%s sent successfully in %d:%02d (%d cps).", "%s receive ABORTED after %d:%02d (%d cps).",
          "%s received WITH ERRORS in %d:%02d (%d cps).",
          "%s received successfully in %d:%02d (%d cps)."}) {
        texts << QString::asprintf(format, n.constData(), 59, 59, 143360);
    }
    for (int nID = IDS_SENDING; nID < IDS_SENDING + 100; ++nID) {
        const QString text = QString::fromStdString(LoadString(nID));
        if (text.contains(QStringLiteral("%s"))) {
            texts << QString::fromStdString(FormatString(nID, n.constData()));
        } else if (text.contains('%')) {
            texts << QString::fromStdString(FormatString(nID, 0x22u, 0xFu));
        } else if (!text.isEmpty()) {
            texts << text;
        }
    }
    return texts;
}

// A name of `length` characters made of `piece` repeated, ending in ".dsk".
QString NameOf(int length, const QString& piece) {
    QString name;
    while (name.size() < length - 4) {
        name += piece;
    }
    return name.left(length - 4) + QStringLiteral(".dsk");
}

// Whether the label shows the whole of the text, wrapped as it wraps it.
bool ShowsWhole(const QLabel* label, const QString& text) {
    const QRect room = label->contentsRect();
    return room.contains(
        label->fontMetrics().boundingRect(room, Qt::TextWordWrap | label->alignment(), text));
}

// One status text that carries the name: how it starts, and what the window is sent to show it.
struct NamedOutcome {
    std::uint32_t start;
    std::uint32_t next;  // 0: the start notification's own text
    const char* format;  // the text, "%s" for the name
};

const NamedOutcome kNamedOutcomes[] = {
    {WM_ENGINE_SENDING, 0, "Sending %s"},
    {WM_ENGINE_RECEIVING, 0, "Receiving %s"},
    {WM_ENGINE_SENDING, WM_ENGINE_CANT_OPEN, "ERROR: %s can't be opened."},
    {WM_ENGINE_SENDING, WM_ENGINE_NOT_IMAGE, "ERROR: %s is not a 140K disk image."},
    {WM_ENGINE_RECEIVING, WM_ENGINE_FILE_EXISTS, "ERROR: %s already exists."},
    {WM_ENGINE_RECEIVING, WM_ENGINE_DISK_FULL, "ERROR: %s doesn't fit on disk."},
    {WM_ENGINE_SENDING, WM_ENGINE_SEND_DONE, "%s sent successfully in 59:59 (143360 cps)."},
    {WM_ENGINE_SENDING, WM_ENGINE_SEND_DONE, "%s sent WITH ERRORS in 59:59 (143360 cps)."},
    {WM_ENGINE_SENDING, WM_ENGINE_SEND_DONE, "%s send ABORTED after 59:59 (143360 cps)."},
    {WM_ENGINE_RECEIVING, WM_ENGINE_RECEIVE_DONE, "%s received successfully in 0:10 (1 cps)."},
    {WM_ENGINE_RECEIVING, WM_ENGINE_RECEIVE_DONE, "%s received WITH ERRORS in 0:10 (1 cps)."},
    {WM_ENGINE_RECEIVING, WM_ENGINE_RECEIVE_DONE, "%s receive ABORTED after 0:10 (1 cps)."},
};

}  // namespace

class NotificationDisplayTest : public QObject {
    Q_OBJECT
private slots:
    void progressMovesOneBar_data();
    void progressMovesOneBar();
    void aMovingBarRepaintsAloneAfterItsStepsPerChange();
    void badCrcNamesTrackAndSector_data();
    void badCrcNamesTrackAndSector();
    void transferTexts_data();
    void transferTexts();
    void titleNamesTheFileUntilALoadFindsTheEngineIdle();
    void aFileSystemNameShowsAsItIsSpelt();
    void strayBytesDoNotHideACommand();
    void lowerCaseLetterIsDroppedAndClearsTheBars();
    void serialDataWithAnEmptyQueueKeepsTheBars();
    void serialDataIgnoredWhileDisconnected();
    void serialDataIgnoredWhileAJobIsSetUntilItEnds();
    void longestTextsFitTheStatusLine_data();
    void longestTextsFitTheStatusLine();
    void longNamesLeaveTheSentenceWhole_data();
    void longNamesLeaveTheSentenceWhole();
};

void NotificationDisplayTest::progressMovesOneBar_data() {
    QTest::addColumn<quintptr>("value");
    QTest::addColumn<QList<int>>("bars");
    QTest::newRow("0") << quintptr(0) << QList<int>{0, 5, 5, 5, 5};
    QTest::newRow("1") << quintptr(1) << QList<int>{1, 5, 5, 5, 5};
    QTest::newRow("111") << quintptr(111) << QList<int>{111, 5, 5, 5, 5};
    QTest::newRow("112") << quintptr(112) << QList<int>{5, 0, 5, 5, 5};
    QTest::newRow("300") << quintptr(300) << QList<int>{5, 5, 76, 5, 5};
    QTest::newRow("559") << quintptr(559) << QList<int>{5, 5, 5, 5, 111};
    QTest::newRow("560 ignored") << quintptr(560) << QList<int>{5, 5, 5, 5, 5};
    QTest::newRow("huge ignored") << ~quintptr(0) << QList<int>{5, 5, 5, 5, 5};
}

// Every bar starts at 5, so the one that moves shows.
void NotificationDisplayTest::progressMovesOneBar() {
    QFETCH(quintptr, value);
    QFETCH(QList<int>, bars);
    DialogHarness harness;
    CTransferDlg* dlg = harness.Start();
    for (int k = 1; k <= 5; ++k) {
        dlg->m_progress[k]->setValue(5);
    }

    harness.Post(WM_ENGINE_PROGRESS, value);

    QCOMPARE(BarValues(dlg), bars);
    QCOMPARE(StatusLine(dlg)->text(), QStringLiteral("Ready."));
}

// The bars overlap, yet the one that moves repaints without its neighbours; it repaints once it
// has moved the steps the window gives the logic, and not sooner.
void NotificationDisplayTest::aMovingBarRepaintsAloneAfterItsStepsPerChange() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.StartConnected();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    PaintCounter paints;
    for (int k = 1; k <= 5; ++k) {
        dlg->m_progress[k]->installEventFilter(&paints);
    }
    const int steps = dlg->BarStepsPerChange();
    QVERIFY(steps >= 1);

    for (int k = 1; k <= 5; ++k) {
        const int from = 10;
        dlg->ShowBar(k, from);
        paints.Clear();
        dlg->ShowBar(k, from + steps - 1);
        QCOMPARE(paints.Count(dlg->m_progress[k]), steps > 1 ? 0 : 1);
        dlg->ShowBar(k, from + steps);
        QCOMPARE(paints.Count(dlg->m_progress[k]), steps > 1 ? 1 : 2);
        for (int other = 1; other <= 5; ++other) {
            QVERIFY2(
                other == k || paints.Count(dlg->m_progress[other]) == 0,
                qPrintable(QStringLiteral("bar %1 moved, bar %2 repainted").arg(k).arg(other)));
        }
    }
}

void NotificationDisplayTest::badCrcNamesTrackAndSector_data() {
    QTest::addColumn<quintptr>("sector");
    QTest::addColumn<QString>("status");
    QTest::newRow("0") << quintptr(0) << "Track $00, sector $0: bad CRC";
    QTest::newRow("112") << quintptr(112) << "Track $07, sector $0: bad CRC";
    QTest::newRow("559") << quintptr(559) << "Track $22, sector $F: bad CRC";
    QTest::newRow("171") << quintptr(171) << "Track $0A, sector $B: bad CRC";
}

void NotificationDisplayTest::badCrcNamesTrackAndSector() {
    QFETCH(quintptr, sector);
    QFETCH(QString, status);
    DialogHarness harness;
    CTransferDlg* dlg = harness.Start();
    dlg->m_progress[1]->setValue(9);

    harness.Post(WM_ENGINE_BAD_CRC, sector);

    QCOMPARE(StatusLine(dlg)->text(), status);
    QCOMPARE(BarValues(dlg), (QList<int>{9, 0, 0, 0, 0}));
}

// A start notification, then one more; the status line after each.
void NotificationDisplayTest::transferTexts_data() {
    QTest::addColumn<uint>("start");
    QTest::addColumn<uint>("next");
    QTest::addColumn<QString>("startText");
    QTest::addColumn<QString>("nextText");
    const uint send = WM_ENGINE_SENDING;
    const uint receive = WM_ENGINE_RECEIVING;
    QTest::newRow("can't open") << send << uint(WM_ENGINE_CANT_OPEN) << "Sending GAME 1.DSK"
                                << "ERROR: GAME 1.DSK can't be opened.";
    QTest::newRow("not an image") << send << uint(WM_ENGINE_NOT_IMAGE) << "Sending GAME 1.DSK"
                                  << "ERROR: GAME 1.DSK is not a 140K disk image.";
    QTest::newRow("exists") << receive << uint(WM_ENGINE_FILE_EXISTS) << "Receiving GAME 1.DSK"
                            << "ERROR: GAME 1.DSK already exists.";
    QTest::newRow("disk full") << receive << uint(WM_ENGINE_DISK_FULL) << "Receiving GAME 1.DSK"
                               << "ERROR: GAME 1.DSK doesn't fit on disk.";
    QTest::newRow("bad header") << receive << uint(WM_ENGINE_BAD_HEADER) << "Receiving GAME 1.DSK"
                                << "ERROR: Bad header byte received.";
    QTest::newRow("send done") << send << uint(WM_ENGINE_SEND_DONE) << "Sending GAME 1.DSK"
                               << "Sent 100%, summary";
    QTest::newRow("receive done") << receive << uint(WM_ENGINE_RECEIVE_DONE)
                                  << "Receiving GAME 1.DSK"
                                  << "Sent 100%, summary";
}

void NotificationDisplayTest::transferTexts() {
    QFETCH(uint, start);
    QFETCH(uint, next);
    QFETCH(QString, startText);
    QFETCH(QString, nextText);
    DialogHarness harness;
    CTransferDlg* dlg = harness.Start();
    // The texts live in the engine; the window copies them when it handles the notification.
    char name[] = "GAME 1.DSK";
    char summary[] = "Sent 100%, summary";

    harness.Post(start, reinterpret_cast<std::uintptr_t>(name));
    name[0] = 'X';
    QCOMPARE(StatusLine(dlg)->text(), startText);
    QCOMPARE(QtText(dlg->m_logic.m_strFileName), QStringLiteral("GAME 1.DSK"));

    harness.Post(next, reinterpret_cast<std::uintptr_t>(summary));
    QCOMPARE(StatusLine(dlg)->text(), nextText);
}

// The engine is idle here, so the first load after the start notification restores the title.
void NotificationDisplayTest::titleNamesTheFileUntilALoadFindsTheEngineIdle() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.Start();
    char name[] = "LONGNAME14.DSK";

    harness.Post(WM_ENGINE_SENDING, reinterpret_cast<std::uintptr_t>(name));
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Orvendel - LONGNAME14.DSK"));
    harness.Post(WM_ENGINE_PROGRESS, 7);  // progress loads too
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Orvendel"));

    harness.Post(WM_ENGINE_RECEIVING, reinterpret_cast<std::uintptr_t>(name));
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Orvendel - LONGNAME14.DSK"));
    harness.Post(WM_ENGINE_FILE_EXISTS, 0);
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Orvendel"));
    QCOMPARE(StatusLine(dlg)->text(), QStringLiteral("ERROR: LONGNAME14.DSK already exists."));
}

// A long name completed from the folder may hold any bytes the file system allows; UTF-8 ones
// show as their characters in the status line, the title and the summary.
void NotificationDisplayTest::aFileSystemNameShowsAsItIsSpelt() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.Start();
    char name[] = "Caf\xC3\xA9 (1985) \xE2\x80\x94 A.dsk";
    char summary[] = "Caf\xC3\xA9 (1985) \xE2\x80\x94 A.dsk sent successfully in 2:05 (1146 cps).";
    const QString spelt = QString::fromUtf8("Caf\u00E9 (1985) \u2014 A.dsk");

    harness.Post(WM_ENGINE_SENDING, reinterpret_cast<std::uintptr_t>(name));
    QCOMPARE(StatusLine(dlg)->text(), QStringLiteral("Sending ") + spelt);
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Orvendel - ") + spelt);
    harness.Post(WM_ENGINE_SEND_DONE, reinterpret_cast<std::uintptr_t>(summary));
    QCOMPARE(StatusLine(dlg)->text(),
             spelt + QStringLiteral(" sent successfully in 2:05 (1146 cps)."));
}

// A stray byte and 'D' in one write: the one notification drops the stray byte and starts the
// listing.
void NotificationDisplayTest::strayBytesDoNotHideACommand() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.StartConnected();
    harness.Post(WM_ENGINE_PROGRESS, 50);
    SerialDataGate gate(1);
    dlg->installEventFilter(&gate);

    harness.Write(std::string{'x', '\x15', 'D'});
    QTRY_VERIFY(gate.m_seen >= 1);
    QVERIFY(!harness.Read(milliseconds(5000)).empty());  // the listing has begun
    QCOMPARE(gate.m_seen, 1);
    QCOMPARE(BarValues(dlg), (QList<int>{0, 0, 0, 0, 0}));
    QCOMPARE(StatusLine(dlg)->text(), QStringLiteral("Ready."));
    dlg->removeEventFilter(&gate);
}

void NotificationDisplayTest::lowerCaseLetterIsDroppedAndClearsTheBars() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.StartConnected();
    harness.Post(WM_ENGINE_PROGRESS, 559);
    harness.Post(WM_ENGINE_BAD_HEADER, 0);

    harness.Write("d");

    QTRY_COMPARE(BarValues(dlg), (QList<int>{0, 0, 0, 0, 0}));
    QVERIFY(harness.Read(milliseconds(300)).empty());
    QVERIFY(dlg->m_logic.m_engine.m_pJob.load() == nullptr);
    QCOMPARE(StatusLine(dlg)->text(), QStringLiteral("ERROR: Bad header byte received."));
}

// The notification of a transfer's last bytes, handled after the job that took them has ended.
void NotificationDisplayTest::serialDataWithAnEmptyQueueKeepsTheBars() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.StartConnected();
    harness.Post(WM_ENGINE_PROGRESS, 559);

    harness.Post(WM_SERIAL_DATA, 1);

    QCOMPARE(BarValues(dlg), (QList<int>{0, 0, 0, 0, 111}));
    QVERIFY(dlg->m_logic.m_bAcceptCommands);
}

// A 'D' that reached the queue before Disconnect stays there.
void NotificationDisplayTest::serialDataIgnoredWhileDisconnected() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.StartConnected();
    SerialDataGate gate(0);
    dlg->installEventFilter(&gate);
    harness.Write("D");
    QTRY_VERIFY(gate.m_seen >= 1);
    harness.ClickConnect();  // Disconnect
    dlg->removeEventFilter(&gate);
    harness.Post(WM_ENGINE_PROGRESS, 559);

    harness.Post(WM_SERIAL_DATA, 1);

    QCOMPARE(BarValues(dlg), (QList<int>{0, 0, 0, 0, 111}));
    QVERIFY(!dlg->m_logic.m_bAcceptCommands);
    QVERIFY(dlg->m_logic.m_engine.m_pJob.load() == nullptr);
    std::uint8_t queued = 0;
    QVERIFY(dlg->m_logic.m_port.ReadByte(&queued));
    QCOMPARE(queued, std::uint8_t('D'));
}

// While the job slot is set the queue is the job's: a 'D' stays queued. The worker is stopped
// with the job left in the slot, so that nothing reads the queue. Once the slot is clear, the
// job-ended notice takes the 'D'.
void NotificationDisplayTest::serialDataIgnoredWhileAJobIsSetUntilItEnds() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.StartConnected();
    dlg->m_logic.m_engine.Stop(true);
    QVERIFY(dlg->m_logic.m_engine.OnCommandByte('S'));
    SerialDataGate gate(0);
    dlg->installEventFilter(&gate);
    harness.Write("D");
    QTRY_VERIFY(gate.m_seen >= 1);
    dlg->removeEventFilter(&gate);
    harness.Post(WM_ENGINE_PROGRESS, 559);

    harness.Post(WM_SERIAL_DATA, 1);

    QCOMPARE(BarValues(dlg), (QList<int>{0, 0, 0, 0, 111}));
    QVERIFY(harness.Read(milliseconds(300)).empty());
    QVERIFY(dlg->m_logic.m_bAcceptCommands);

    dlg->m_logic.m_engine.Start();  // a new worker, the slot clear
    harness.Post(WM_ENGINE_JOB_ENDED, 0);
    QVERIFY(!harness.Read(milliseconds(5000)).empty());  // the listing has begun
    QCOMPARE(BarValues(dlg), (QList<int>{0, 0, 0, 0, 0}));
}

void NotificationDisplayTest::longestTextsFitTheStatusLine_data() {
    QTest::addColumn<double>("scale");
    QTest::newRow("default font") << 1.0;
    QTest::newRow("font 1.5 times as large") << 1.5;
}

// Shown through the window's own summary handler, each text fits whole inside the status line,
// which lies inside the window and above the bars.
void NotificationDisplayTest::longestTextsFitTheStatusLine() {
    QFETCH(double, scale);
    const ScaledFont font(scale);
    DialogHarness harness;
    CTransferDlg* dlg = harness.StartConnected();
    QLabel* status = StatusLine(dlg);
    QVERIFY(dlg->rect().contains(status->geometry()));
    QVERIFY(status->geometry().bottom() < dlg->m_progress[1]->geometry().top());
    const QStringList texts = LongestStatusTexts(WidestName(status->fontMetrics()));
    QVERIFY(texts.size() >= 14);

    for (const QString& text : texts) {
        const QByteArray bytes = text.toLatin1();
        harness.Post(WM_ENGINE_SEND_DONE, reinterpret_cast<std::uintptr_t>(bytes.constData()));
        QCOMPARE(status->text(), text);
        const QRect room = status->contentsRect();
        const QRect needed =
            status->fontMetrics().boundingRect(room, Qt::TextWordWrap | status->alignment(), text);
        QVERIFY2(room.contains(needed), qPrintable(text));
    }
}

void NotificationDisplayTest::longNamesLeaveTheSentenceWhole_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("name");
    const QString accented = QString::fromUtf8("\u00C9t\u00E9 \u00E0 Z\u00FCrich ");
    const QList<std::pair<const char*, QString>> names = {
        {"14", QStringLiteral("ABCDEFGHIJ.DSK")},
        {"40 with spaces", NameOf(40, QStringLiteral("Harbor Pilot "))},
        {"40 UTF-8", NameOf(40, accented)},
        {"80 with spaces", NameOf(80, QStringLiteral("Very Long Adventure Game Title (1984) "))},
        {"80 without spaces", NameOf(80, QStringLiteral("W"))},
        {"255 with spaces", NameOf(255, QStringLiteral("Disk 1 of 2 (Publisher) "))},
        {"255 without spaces", NameOf(255, QStringLiteral("Wm"))},
        {"255 UTF-8", NameOf(255, accented + QString::fromUtf8("\u65E5\u672C"))},
    };
    for (const double scale : {1.0, 1.5}) {
        for (const auto& [what, name] : names) {
            QTest::addRow("%s at %g", what, scale) << scale << name;
        }
    }
}

// Through the window's own handlers: the words around the name always show whole; the name is
// whole when the text fits and otherwise loses only as much of its middle as it must, keeping
// its beginning and its extension; the tooltip holds the whole text.
void NotificationDisplayTest::longNamesLeaveTheSentenceWhole() {
    QFETCH(double, scale);
    QFETCH(QString, name);
    const ScaledFont font(scale);
    DialogHarness harness;
    CTransferDlg* dlg = harness.StartConnected();
    const QLabel* status = StatusLine(dlg);
    const QByteArray nameBytes = name.toUtf8();
    const QString ellipsis(QChar(0x2026));

    for (const NamedOutcome& outcome : kNamedOutcomes) {
        const QString words = QString::fromUtf8(outcome.format);
        const QString before = words.section(QStringLiteral("%s"), 0, 0);
        const QString after = words.section(QStringLiteral("%s"), 1);
        const QString whole = before + name + after;
        const QByteArray summary = whole.toUtf8();
        harness.Post(outcome.start, reinterpret_cast<std::uintptr_t>(nameBytes.constData()));
        if (outcome.next != 0) {
            harness.Post(outcome.next, reinterpret_cast<std::uintptr_t>(summary.constData()));
        }

        const QString shown = status->text();
        QVERIFY2(shown.startsWith(before) && shown.endsWith(after), qPrintable(shown));
        QVERIFY2(ShowsWhole(status, shown), qPrintable(shown));
        QCOMPARE(status->toolTip().section('\n', 0, 0), whole);
        if (outcome.next == 0) {  // the title names the file whole while the start shows
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Orvendel - ") + name);
        }
        const QString shownName =
            shown.mid(before.size(), shown.size() - before.size() - after.size());
        if (ShowsWhole(status, whole)) {
            QCOMPARE(shownName, name);
            continue;
        }
        // Shortened: a beginning and an end of the name, the extension included, around one
        // ellipsis; and with one character more of the name the text would not show whole.
        const QStringList parts = shownName.split(ellipsis);
        QCOMPARE(parts.size(), 2);
        QVERIFY2(name.startsWith(parts[0]) && !parts[0].isEmpty(), qPrintable(shownName));
        QVERIFY2(name.endsWith(parts[1]) && parts[1].endsWith(".dsk"), qPrintable(shownName));
        const QString longer = parts[0] + name.mid(parts[0].size(), 1) + ellipsis + parts[1];
        const QString longerOther = parts[0] + ellipsis + name.right(parts[1].size() + 1);
        QVERIFY2(!ShowsWhole(status, before + longer + after) ||
                     !ShowsWhole(status, before + longerOther + after),
                 qPrintable(shown));
    }
}

QTEST_MAIN(NotificationDisplayTest)
#include "notification_display_test.moc"
