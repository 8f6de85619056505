// Signals, and what stands for them on Windows (console events): asking the
// process to end, the file-size limit, and which thread handles them. One
// implementation per system (signals_posix.cpp, signals_windows.cpp).
#ifndef LZPT_SIGNALS_H
#define LZPT_SIGNALS_H

#include <cstdio>

namespace lzpt {

// Calls `on_end` when the process is asked to end (SIGINT, SIGTERM, SIGHUP;
// CTRL+C, CTRL+BREAK, closing the console, logging off, shutting down on
// Windows), or when reading a mapped file cut shorter faults (SIGBUS), then
// ends the process as that request or fault would have without a handler. A
// signal ignored by whoever started the process stays ignored (nohup).
// `on_end` runs in a signal handler: it may make async-signal-safe calls
// only. Call once.
void on_end_request(void (*on_end)());

// Makes a write past the file-size limit (ulimit -f) an ordinary write error
// (EFBIG) instead of the end of the process. Nothing to do on Windows.
void ignore_file_size_signal();

// Holds back the end requests on the calling thread until
// resume_end_requests, so that a step cannot be torn apart by one; one made
// meanwhile is handled then. Windows handles console events on a thread of
// their own, and nothing is held there.
void hold_end_requests();
void resume_end_requests();

// Runs `body(context)` with the asynchronous signals (end requests, SIGQUIT,
// SIGPIPE, SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2) blocked on the calling thread,
// for starting threads: they inherit the mask, so that a handler always runs
// on the thread that started them. The mask is restored after.
void with_async_signals_blocked(void (*body)(void* context), void* context);

// On a thread started so, after a write of its failed: the signal the write
// raised and the thread holds blocked (SIGPIPE into a closed pipe, SIGXFSZ
// past a file size limit), taken off the thread; 0 when there is none. The
// thread that started it raises it in turn (raise_signal), so that the
// program meets it where a write of that thread would have raised it.
int take_write_signal();
void raise_signal(int sig);

// Releases the file about to be removed by a handler (its descriptor:
// stream_fd, stream.h): Windows removes no open
// file, so its descriptor is closed there; elsewhere a file is removed while
// open, and the descriptor is left alone.
void close_before_removal(int descriptor);

}  // namespace lzpt

#endif
