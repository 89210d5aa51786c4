// Which file a name stands for, before the file exists.
#pragma once

#include <filesystem>
#include <string>

namespace velmorin {

// The absolute path of the file a name stands for, whether it exists or not: the directory it
// lies in resolved, then a symlink at its end followed (a dangling one to the file it would
// create), to a depth of 40 as the kernel allows.
std::filesystem::path resolvedFile(const std::string& name);

}  // namespace velmorin
