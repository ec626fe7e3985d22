#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace testing_support {

// A cpp-httplib server on a free port of 127.0.0.1, serving from its own thread. Routes are
// added to server() before Start; the destructor stops and joins.
class LocalHttpServer {
public:
    LocalHttpServer();
    // Serves https with the certificate and key files given (PEM).
    LocalHttpServer(const std::string& certFile, const std::string& keyFile);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    httplib::Server& server() { return *server_; }
    // False when no port could be bound.
    bool Start();
    int port() const { return port_; }
    // scheme://127.0.0.1:port + path
    std::string Url(const std::string& path) const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_ = 0;
    std::thread thread_;
};

// A self-signed certificate for 127.0.0.1 (also its own authority) and its key, written as
// PEM files; false when OpenSSL fails.
bool WriteSelfSignedCertificate(const std::string& certFile, const std::string& keyFile);

}  // namespace testing_support
