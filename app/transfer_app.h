#pragma once
// The application: takes the port, speed and folder from the command line (or as remembered from
// the last connection), creates the window with them and runs the event loop until that window
// is destroyed.

#include <QApplication>

class CTransferDlg;

class CTransferApp {
public:
    // The arguments are kept for the program's own reading; Qt sees only the program's name, so
    // nothing else on the command line has an effect.
    CTransferApp(int argc, char** argv);

    bool InitInstance();
    // InitInstance, then the event loop; the program's exit code.
    int Run();

private:
    int m_argc;
    const char* const* m_argv;
    int m_qtArgc = 1;
    QApplication m_app;
    CTransferDlg* m_pMainWnd = nullptr;
};
