// Threads of background work: how many processors they may use, and a
// priority below the threads that keep the program's pace.
#ifndef PLATFORM_THREADS_H
#define PLATFORM_THREADS_H

// Processors this process may run on (its affinity, e.g. under taskset), at
// least 1.
unsigned usable_processor_count();

// Puts the calling thread below normal priority, so that it yields the
// processor to the control loop and the camera's threads whenever they
// need it; false when the system refused.
bool lower_thread_priority();

#endif
