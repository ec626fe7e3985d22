#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace ctl {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsage = 2;

// The files make-update-key writes into its folder.
inline constexpr const char* kPrivateKeyFile = "update-key.pem";
inline constexpr const char* kPublicKeyFile = "publisher_key.pub";

// vandrel-ctl: the operator's command-line tool. `args` excludes the program name.
int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace ctl
