#pragma once

#include <ostream>
#include <string>
#include <vector>

// Writes the box tree of each file to out, one description per file followed by a newline;
// with several files each one is headed by "==> PATH <==", with a blank line between entries.
// A file that cannot be read is reported on err as "PATH: MESSAGE" and the others go on.
// Returns the exit status: 0 when every file was described, 1 otherwise.
int DescribeFiles(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err);
