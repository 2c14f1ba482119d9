#pragma once

namespace trazzo::platform {

// Hands freed heap memory back to the operating system (malloc_trim on Linux, a working-set
// trim on Windows). True when the system released something.
bool trim_process_memory();

// Kept for its call points after large loads: C++ objects are freed when their last owner
// lets go, so there is no cycle collector whose survivors could be exempted.
void freeze_long_lived();

}  // namespace trazzo::platform
