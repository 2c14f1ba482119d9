// Linked into every quick fuzz target. AddressSanitizer looks for a stack frame used after its
// function returned by giving frames a heap of their own, which it sweeps whole at each throw:
// where most inputs are refused by an exception, that sweep took a third of each run or more.
// It also records the call stack of every allocation and release, for its reports, which took
// a tenth of a run where a reader allocates at each field: a report names only the faulting
// access then, and the input it leaves, run again with ASAN_OPTIONS=malloc_context_size=30,
// tells where its memory was allocated and released: nothing more or less is caught. The large
// targets keep both.
extern "C" const char* __asan_default_options() {
  return "detect_stack_use_after_return=0:malloc_context_size=0";
}
