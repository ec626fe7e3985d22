#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/folders.h"
#include "proxy/throttling_proxy.h"
#include "tests/support/socket_client.h"
#include "tests/support/temp_dir.h"

namespace proxy {

// A started proxy with the log in a temporary folder.
class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::SetFolderBasesForTesting({dir_ / "machine", dir_ / "user", dir_ / "config", dir_.path()});
        StartProxy(ThrottlingProxy::kIdleLimit);
    }

    void StartProxy(std::chrono::milliseconds idleLimit) {
        proxy_ = std::make_unique<ThrottlingProxy>(idleLimit);
        ASSERT_TRUE(proxy_->Start());
        ASSERT_NE(proxy_->port(), 0);
    }

    // A connection to the proxy that has sent text; -1 (and a failure) otherwise.
    int Open(const std::string& text);

    testing_support::TempDir dir_;
    std::unique_ptr<ThrottlingProxy> proxy_;
};

// A socket listening on 127.0.0.1 at a port of the system's choice, which `port` receives;
// -1 when it could not be made.
int ListenOnLoopback(int backlog, int& port);

std::string ConnectLine(int port);
std::string ConnectLine(const std::string& target);

// One answer as a client reads it: the head, then as many bytes as its Content-Length says
// (none without one), or everything up to the close. closed: the stream ended meanwhile.
testing_support::ReadResult ReadAnswer(int fd, std::chrono::milliseconds within);

// Polls the condition every 20 ms until it holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds within);

}  // namespace proxy
