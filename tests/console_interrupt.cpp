// console_interrupt PID EVENT: sends a console control event to the console
// of process PID, as a key press there would. It leaves its own console,
// attaches to that one, ignores Ctrl+C itself, and generates EVENT ("c":
// CTRL_C_EVENT, "break": CTRL_BREAK_EVENT) for every process attached there.
// Exits 0 once the event is sent; 2 when it cannot attach, 3 when the system
// refuses the event (the error code on standard error); 1 on bad arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[2], "c") != 0 && std::strcmp(argv[2], "break") != 0)) {
        std::fputs("usage: console_interrupt PID c|break\n", stderr);
        return 1;
    }
    const auto pid = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
    FreeConsole();
    if (!AttachConsole(pid)) {
        std::fprintf(stderr, "console_interrupt: AttachConsole(%lu) failed: error %lu\n", pid, GetLastError());
        return 2;
    }
    SetConsoleCtrlHandler(nullptr, TRUE);
    const DWORD event = std::strcmp(argv[2], "c") == 0 ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
    if (!GenerateConsoleCtrlEvent(event, 0)) {
        std::fprintf(stderr, "console_interrupt: GenerateConsoleCtrlEvent(%lu, 0) failed: error %lu\n", event,
                     GetLastError());
        return 3;
    }
    return 0;
}
