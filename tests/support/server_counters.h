#pragma once
// The test server's live figures (GET /_counters): its own clock, the body
// bytes it has sent and the connections open, so that a test measures what
// a client received, and what it keeps open, on the server's side.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "net/http.h"
#include "support/test_server.h"

namespace varnholt::testing {

struct ServerCounters {
    double clock = 0.0;  // seconds
    std::uint64_t sent = 0;
    int open = -1;       // -1: the server could not be asked
};

inline ServerCounters ReadServerCounters() {
    ServerCounters counters;
    std::string body;
    if (!HttpGetToMemory(TestServer::HttpUrl(L"/_counters"), body).ok) return counters;
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals);
        const char* value = line.c_str() + equals + 1;
        if (name == "clock") counters.clock = std::atof(value);
        else if (name == "sent") counters.sent = std::strtoull(value, nullptr, 10);
        else if (name == "open") counters.open = std::atoi(value);
    }
    return counters;
}

// Body bytes per second that the server sent between two readings.
inline double ServerRate(const ServerCounters& from, const ServerCounters& to) {
    const double seconds = to.clock - from.clock;
    return seconds > 0.0 ? static_cast<double>(to.sent - from.sent) / seconds : 0.0;
}

}  // namespace varnholt::testing
