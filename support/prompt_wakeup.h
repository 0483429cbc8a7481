#pragma once
// For a thread that sleeps until a few bytes arrive and must answer them at
// once (a serial line's reader, a transfer's worker): asks the scheduler for
// a short time slice. Linux's fair scheduler (EEVDF, custom slices from 6.12)
// then lets it preempt a busy thread when it wakes instead of waiting behind
// it; the thread's work per wake-up is small, so it gives up little. Needs no
// privilege and keeps the thread's priority; an older kernel ignores it.
void PreferPromptWakeups();
