#pragma once
// setenv and unsetenv for the tests on Windows, whose C runtime spells them _putenv_s.
// Included into every test source of the Windows build (cmake/trazzo.cmake).

#ifdef _WIN32
#include <cstdlib>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name)) return 0;
  return _putenv_s(name, value);
}

inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif
