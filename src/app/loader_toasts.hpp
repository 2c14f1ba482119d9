#pragma once
// The loaders' warnings and errors as the program shows them: in toasts.

namespace trazzo::app {

// From here on the loaders report through the toasts.
void wire_loader_toasts();

}  // namespace trazzo::app
