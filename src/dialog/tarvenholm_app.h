// The application: its start-up sequence runs once, on the user-interface
// thread, before any other thread exists, and ends with the main dialog.
#pragma once

#include <string>
#include <vector>

class CTarvenholmApp {
public:
    // args: the program's arguments without its own name.
    explicit CTarvenholmApp(std::vector<std::string> args) : m_args(std::move(args)) {}

    // The whole start-up sequence, the modal dialog and the close of the
    // log; always false (the program ends when it returns).
    bool InitInstance();
    // The process's exit code: 0, or 1 when the command line was refused.
    int ExitCode() const { return m_exitCode; }
    // The display went away, on the user-interface thread, which never
    // returns to what it was doing: the dialog ends as a stop signal ends
    // it, and the log is closed (the end of InitInstance).
    void EndWithoutDisplay();

private:
    std::vector<std::string> m_args;
    int m_exitCode = 0;
    class CTarvenholmDlg* m_dialog = nullptr;  // while the dialog runs
    bool m_logOpen = false;
};
