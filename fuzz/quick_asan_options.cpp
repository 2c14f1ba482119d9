// Linked into every quick fuzz target. AddressSanitizer looks for a stack frame used after its
// function returned by giving frames a heap of their own, which it sweeps whole at each throw:
// where most inputs are refused by an exception, that sweep took a third of each run or more.
// The large targets keep the check.
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=0"; }
