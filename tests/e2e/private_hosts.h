#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace e2e {

// Set in the rerun: the hosts file maps the test's names.
inline bool HostsMapped() { return ::getenv("VANDREL_TEST_HOSTS_MAPPED") != nullptr; }

// As root, reruns this test program in a private mount namespace whose hosts file adds the
// given lines (tests/e2e/private-run.sh); returns only when it could not (not root, or
// already rerun), and the cases that need the names then skip themselves.
inline void RerunWithPrivateHosts(int argc, char** argv, const std::string& hostsLines) {
    if (::geteuid() != 0 || HostsMapped()) return;
    char scratch[] = "/tmp/vandrel-e2e-hosts-XXXXXX";
    if (!::mkdtemp(scratch)) return;
    testing_support::WriteText(std::string(scratch) + "/extra-hosts", hostsLines);
    ::setenv("VANDREL_TEST_HOSTS_MAPPED", "1", 1);
    const std::string script = std::string(VANDREL_SOURCE_DIR) + "/tests/e2e/private-run.sh";
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<char*> args = {const_cast<char*>("sh"), const_cast<char*>(script.c_str()), scratch, self.data()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv("/bin/sh", args.data());
}

}  // namespace e2e
