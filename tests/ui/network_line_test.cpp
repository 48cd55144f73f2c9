// The window on a network line: a listening line named in the port box serves a telnet caller on
// the loopback interface, and the port box shows the line; the "Network line…" dialog, filled in
// as a user would, puts its line into the port box.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "tests/support/loopback_tcp.h"
#include "tests/support/telnet_remote_line.h"
#include "tests/ui/dialog_harness.h"
#include "ui/network_line_dlg.h"

class NetworkLineTest : public QObject {
    Q_OBJECT
private slots:
    void listeningLineNamedInThePortBoxServesACaller();
    void networkLineDialogPutsItsLineInThePortBox();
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

    loopback::Socket socket = loopback::Connect(tcp);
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

void NetworkLineTest::networkLineDialogPutsItsLineInThePortBox() {
    DialogHarness harness;
    CTransferDlg* dlg = harness.Start();
    QString title;
    bool bUrlEnabledWhileListening = true;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CNetworkLineDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;  // the check below fails: the port box keeps its port
        }
        title = dialog->windowTitle();
        dialog->m_pListen->click();
        bUrlEnabledWhileListening = dialog->m_pUrl->isEnabled();
        QTest::keyClicks(dialog->m_pAddress, QStringLiteral("6502"));
        dialog->m_pTelnet->click();
        QTest::keyClicks(dialog->m_pAllow, QStringLiteral("10.0.0.0/8"));
        dialog->accept();
    });
    dlg->m_logic.OnNetworkLine();
    QCOMPARE(title, QStringLiteral("Network line"));
    QVERIFY(!bUrlEnabledWhileListening);
    const auto* portBox = dlg->findChild<QComboBox*>();
    QVERIFY(portBox != nullptr);
    QCOMPARE(portBox->currentText(),
             QStringLiteral("listen://127.0.0.1:6502?telnet&allow=10.0.0.0/8"));
}

QTEST_MAIN(NetworkLineTest)
#include "network_line_test.moc"
