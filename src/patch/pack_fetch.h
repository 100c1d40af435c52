#pragma once
// Fetches objects of the release's packs as byte ranges on the run's session:
// one request for the objects a RangeBuilder grouped, cut back into those
// objects. A transient failure is retried from the first object not yet
// handed out, and so is an object its consumer found damaged; what still
// fails ends the fetch with its reason, for the caller to fall back on the
// whole file.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/http.h"
#include "release/chunk_format.h"

namespace varnholt {

// Where pack bytes come from: the download server, or in tests a folder.
class PackSource {
public:
    using BodySink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    // The bytes [first, end) of the pack `name`, handed to `sink` as they come
    // (false from it stops the transfer). ok only for exactly those bytes.
    virtual HttpResult GetRange(const std::string& name, std::uint64_t first, std::uint64_t end,
                                const BodySink& sink) = 0;

protected:
    ~PackSource() = default;
};

class PackFetcher {
public:
    // What happens to a fetched object: taken, damaged (fetched again), or
    // the consumer stops the fetch.
    enum class Take { Next, Damaged, Stop };
    using ObjectHandler = std::function<Take(std::size_t index, const std::uint8_t* stored, std::uint32_t size)>;

    struct Hooks {
        std::function<bool()> stopped;                      // a close request, or a failure elsewhere
        std::function<void(std::uint64_t)> received;        // body bytes, as they arrive
        std::function<bool(const HttpResult&, unsigned)> waitBeforeRetry;  // false: stop instead
    };

    PackFetcher(PackSource& source, Hooks hooks) : source_(source), hooks_(std::move(hooks)) {}

    // Fetches `objects` of the pack `name` (lower-case hex), all within one
    // range as RangeBuilder grouped them, handing each to `handler` in order.
    // ok once every object was taken; otherwise the reason ("cancelled" when
    // stopped or when the handler stopped it).
    HttpResult Fetch(const std::string& name, const std::vector<ObjectRef>& objects, const ObjectHandler& handler);

private:
    PackSource& source_;
    Hooks hooks_;
};

// How many times a range is asked for again after a transient failure or a
// damaged object, from where it stopped.
inline constexpr unsigned kMaxRangeRetries = 3;

struct RetryPolicy;

// Hooks that stop with the policy and wait its delays before each retry,
// which the support log records; `received` counts the body bytes.
PackFetcher::Hooks MakePackFetcherHooks(const RetryPolicy& policy, std::function<void(std::uint64_t)> received = {});

}  // namespace varnholt

namespace varnholt {

class HttpSession;

// The packs of the release on the download server: "/packs/<name>.pack",
// asked for in ranges on the run's session.
class SessionPackSource final : public PackSource {
public:
    explicit SessionPackSource(HttpSession& session) : session_(session) {}
    HttpResult GetRange(const std::string& name, std::uint64_t first, std::uint64_t end, const BodySink& sink) override;

private:
    HttpSession& session_;
};

}  // namespace varnholt
