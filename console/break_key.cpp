// The break flag: set by the platform's handler of the break key (a signal
// handler, or the thread a console event comes on), tested by the library
// after every statement, every key and every wake of a wait.
#include "console/console_internal.h"

std::atomic<int> console_detail::break_pending;
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void note_break() { console_detail::break_pending.store(1, std::memory_order_relaxed); }
