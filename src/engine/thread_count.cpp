/*
 * Caps the usable processor count at MAX_RESTORE_THREADS for the default.
 */
#include "thread_count.h"

#include "processors.h"
#include "restore_engine.h"

#include <algorithm>

unsigned default_restore_threads() { return std::min(usable_processor_count(), MAX_RESTORE_THREADS); }
