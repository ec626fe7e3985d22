#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "ctl/ctl.h"

namespace ctl {

struct Result {
    int code;
    std::string out;
    std::string err;
};

// vandrel-ctl in this process, with its streams captured.
inline Result RunCtl(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    int code = ctl::Run(args, in, out, err);
    return {code, out.str(), err.str()};
}

}  // namespace ctl
