// Whole image transfers through the real window: the emulator of the remote machine on its own
// thread at the master side of a pseudo-terminal, the window with its serial port and engine on
// the slave side, the Qt event loop on the test's thread.

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "tests/support/random_image.h"
#include "tests/ui/dialog_harness.h"

namespace {

// Counts the notifications of each number as the window handles them.
class NotificationCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == NotificationEvent::EventType()) {
            ++m_counts[static_cast<NotificationEvent*>(e)->m_msg];
        }
        return false;
    }
    int Count(std::uint32_t msg) const { return m_counts.value(msg); }

private:
    QHash<std::uint32_t, int> m_counts;
};

std::vector<std::uint8_t> ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

// The emulator may be done before the window has handled every notification.
void ExpectFinishedTransfer(CTransferDlg* dlg, const NotificationCounter& counter,
                            std::uint32_t doneMsg) {
    QTRY_COMPARE(counter.Count(doneMsg), 1);
    // Of the 560 sectors' progress only what a bar would draw reaches the window: a step in
    // every BarStepsPerChange() and each bar's end.
    QVERIFY(counter.Count(WM_ENGINE_PROGRESS) <= 560 / dlg->BarStepsPerChange() + 2 * 5);
    for (int k = 1; k <= 5; ++k) {
        QCOMPARE(dlg->m_progress[k]->value(), 111);
    }
    QTRY_VERIFY(dlg->m_logic.m_engine.m_pJob.load() == nullptr);
    const QString summary = QString::fromLatin1(dlg->m_logic.m_engine.m_summary);
    QVERIFY(!summary.isEmpty());
    QCOMPARE(dlg->findChild<QLabel*>(QStringLiteral("control1005"))->text(), summary);
}

}  // namespace

class WholeTransferTest : public QObject {
    Q_OBJECT
private slots:
    void fetchSendsTheFileUnchanged();
    void sendStoresTheImageUnchanged();
};

void WholeTransferTest::fetchSendsTheFileUnchanged() {
    DialogHarness harness;
    const std::vector<std::uint8_t> image = RandomImage(1);
    QFile file(harness.WorkingDirectory() + QStringLiteral("/GAME.DSK"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
    file.close();
    CTransferDlg* dlg = harness.StartConnected();
    NotificationCounter counter;
    dlg->installEventFilter(&counter);

    FetchRequest request;
    request.name = {"GAME.DSK", true};
    request.refusals = {{559, 0, remote::kNak}};  // the last sector goes twice
    auto [finished, result] =
        RunRemote(harness, [&](RemoteClient& client) { return client.FetchImage(request); });

    QVERIFY(finished);
    QVERIFY2(result.outcome == RemoteOutcome::kCompleted, result.error.c_str());
    QVERIFY(result.image == image);
    QCOMPARE(counter.Count(WM_ENGINE_SENDING), 1);
    QTRY_COMPARE(counter.Count(WM_ENGINE_BAD_CRC), 1);  // the window may still be behind
    ExpectFinishedTransfer(dlg, counter, WM_ENGINE_SEND_DONE);
}

void WholeTransferTest::sendStoresTheImageUnchanged() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.StartConnected();
    NotificationCounter counter;
    dlg->installEventFilter(&counter);

    SendRequest request;
    request.name = {"UPLOAD.DSK", true};
    request.image = RandomImage(2);
    request.corruptSectors = {0};
    auto [finished, result] =
        RunRemote(harness, [&](RemoteClient& client) { return client.SendImage(request); });

    QVERIFY(finished);
    QVERIFY2(result.outcome == RemoteOutcome::kCompleted, result.error.c_str());
    QCOMPARE(result.sectorsSent, 560);
    QCOMPARE(counter.Count(WM_ENGINE_RECEIVING), 1);
    QTRY_COMPARE(counter.Count(WM_ENGINE_BAD_CRC), 1);  // the window may still be behind
    ExpectFinishedTransfer(dlg, counter, WM_ENGINE_RECEIVE_DONE);
    QVERIFY(ReadFile(harness.WorkingDirectory() + QStringLiteral("/UPLOAD.DSK")) == request.image);
}

QTEST_MAIN(WholeTransferTest)
#include "whole_transfer_test.moc"
