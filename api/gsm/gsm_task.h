// The GSM task: the one reader of the modem's port. It is created by API_Task_Create, waits
// parked until the module starts, then waits in poll on the port and its wake descriptor and
// sorts every chunk it reads (modem_stream.h). Parking stops it reading before the port closes.
#pragma once

#include <cstdint>

namespace orv::gsm {

// The module started: the task reads the port (opened) from now on.
void start_task_reading();
// The task stops reading; returns once it has parked (at once when there is no task). Not
// from the task itself.
void park_task();
// The task looks at its flags again: a caller waits for an answer, the ring has room, the
// modem was switched off.
void wake_task();
bool task_exists();
bool on_task_thread();

}  // namespace orv::gsm
