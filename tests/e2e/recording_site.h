#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

struct Seen {
    std::string method;
    std::string host;
    std::string target;    // path and query
    std::string restrict;  // the YouTube-Restrict header, "-" when absent
};

// One loopback server for every test host name, keeping each request it was asked: what it
// saw is the proof of what got through. The suites add their own pages to server_.
class RecordingSite {
public:
    RecordingSite() {
        server_.set_logger([this](const httplib::Request& request, const httplib::Response&) {
            std::string host = request.get_header_value("Host");
            if (const size_t colon = host.rfind(':'); colon != std::string::npos && host.back() != ']')
                host.resize(colon);
            std::lock_guard<std::mutex> lock(lock_);
            seen_.push_back({request.method, host, request.target,
                             request.has_header("YouTube-Restrict") ? request.get_header_value("YouTube-Restrict") : "-"});
        });
    }
    ~RecordingSite() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    RecordingSite(const RecordingSite&) = delete;
    RecordingSite& operator=(const RecordingSite&) = delete;

    bool Start(const std::string& address, int port) {
        if (!server_.bind_to_port(address, port)) return false;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        return server_.is_valid();
    }

    std::vector<Seen> SeenOn(const std::string& host) {
        std::lock_guard<std::mutex> lock(lock_);
        std::vector<Seen> out;
        for (const Seen& s : seen_)
            if (s.host == host) out.push_back(s);
        return out;
    }
    bool SawHost(const std::string& host) { return !SeenOn(host).empty(); }
    // Some host was asked for exactly this path and query.
    bool SawAnywhere(const std::string& target) {
        std::lock_guard<std::mutex> lock(lock_);
        for (const Seen& s : seen_)
            if (s.target == target) return true;
        return false;
    }
    // Requests whose path and query start with the prefix.
    size_t Count(const std::string& host, const std::string& prefix) {
        size_t n = 0;
        for (const Seen& s : SeenOn(host)) n += s.target.rfind(prefix, 0) == 0;
        return n;
    }
    size_t CountExactly(const std::string& host, const std::string& target) {
        size_t n = 0;
        for (const Seen& s : SeenOn(host)) n += s.target == target;
        return n;
    }
    void Forget() {
        std::lock_guard<std::mutex> lock(lock_);
        seen_.clear();
    }
    std::string Dump() {
        std::lock_guard<std::mutex> lock(lock_);
        std::string out;
        for (const Seen& s : seen_) out += s.method + " " + s.host + s.target.substr(0, 200) + " " + s.restrict + "\n";
        return out;
    }

protected:
    httplib::Server server_;

private:
    std::thread thread_;
    std::mutex lock_;
    std::vector<Seen> seen_;
};

}  // namespace e2e
