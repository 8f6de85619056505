/*
 * Runs the stored callback when a console event asks the process to end, then exits from within
 * the handler. Signal masks and write signals have no counterpart here, so the functions for them
 * do nothing or just call through.
 */
#include "signals.h"

#include <io.h>
#include <stdio.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace lzpt {

namespace {

void (*end_callback)() = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            end_callback();
            ExitProcess(STATUS_CONTROL_C_EXIT);
        default:
            // FALSE passes the event on to the next handler registered.
            return FALSE;
    }
}

}  // namespace

void on_end_request(void (*on_end)()) {
    end_callback = on_end;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void ignore_file_size_signal() {}

void hold_end_requests() {}

void resume_end_requests() {}

void with_async_signals_blocked(void (*body)(void* context), void* context) { body(context); }

// No write raises a signal here.
int take_write_signal() { return 0; }
void raise_signal(int /*sig*/) {}

// Closes the underlying handle too, so the descriptor must not be used afterwards.
void close_before_removal(int descriptor) { _close(descriptor); }

}  // namespace lzpt
