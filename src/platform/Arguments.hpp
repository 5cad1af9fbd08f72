#pragma once
// The program's own command line.
#include <string>
#include <vector>

namespace platform {

// Every word of the command line in UTF-8, the program's name first. On Windows the words come
// from the wide command line, so that no character passes through the ANSI code page; `argv`
// serves only where the system gives none.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace platform
