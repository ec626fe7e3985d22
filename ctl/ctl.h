#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace ctl {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsage = 2;

// vandrel-ctl: the operator's command-line tool. `args` excludes the program name.
int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace ctl
