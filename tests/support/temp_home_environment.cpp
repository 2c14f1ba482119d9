// Points the home folder of every test in this program at a temporary folder, so that no test
// writes into the real ~/.trazzo.
#include "support/temp_home.hpp"

namespace {
const trazzo::test::TempHome process_home;
}

const std::filesystem::path& trazzo::test::process_home_folder() { return process_home.path(); }
