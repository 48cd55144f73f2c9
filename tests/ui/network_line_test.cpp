// The window on a network line: a listening line named in the port box serves a telnet caller on
// the loopback interface, and the port box shows the line.

#include <QComboBox>
#include <QTest>
#include <atomic>
#include <thread>

#include "tests/support/loopback_tcp.h"
#include "tests/support/telnet_remote_line.h"
#include "tests/ui/dialog_harness.h"

class NetworkLineTest : public QObject {
    Q_OBJECT
private slots:
    void listeningLineNamedInThePortBoxServesACaller();
};

void NetworkLineTest::listeningLineNamedInThePortBoxServesACaller() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.Start();
    const std::uint16_t tcp = loopback::FreePort();
    const QString line = QStringLiteral("listen://127.0.0.1:%1?telnet").arg(tcp);
    dlg->m_logic.m_strPort = line.toStdString();
    dlg->m_logic.UpdateData();
    harness.ClickConnect();
    QVERIFY2(dlg->m_logic.m_port.m_bRunning,
             harness.m_messages.join(QStringLiteral("; ")).toUtf8());
    const auto* portBox = dlg->findChild<QComboBox*>();
    QVERIFY(portBox != nullptr);
    QCOMPARE(portBox->currentText(), line);

    CFileDescriptor socket = loopback::Connect(tcp);
    QVERIFY(socket.IsValid());
    ListingResult listing;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        FdRemoteLine raw(socket.Get());
        TelnetRemoteLine telnet(raw);
        listing = RemoteClient(telnet).RequestListing();
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 30000);
    if (!finished) {
        dlg->m_logic.m_engine.Reset();  // ends the program's side, so the caller times out
    }
    caller.join();
    QVERIFY(finished);
    QVERIFY2(listing.outcome == RemoteOutcome::kCompleted, listing.error.c_str());
    QVERIFY(listing.ended);
}

QTEST_MAIN(NetworkLineTest)
#include "network_line_test.moc"
