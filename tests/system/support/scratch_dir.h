// Files a system test hands to keyvane-sim (card images, serial logs) live
// in a directory of the test process's own, made fresh under the system's
// temporary folder and removed with its contents when the process ends, so
// that runs side by side never share a name and leave nothing behind.
#pragma once

#include <string>

namespace systest {

// The process's directory, made on first use.
const std::string& scratch_dir();

// `name` inside it.
std::string scratch_path(const std::string& name);

}  // namespace systest
