#include "patch/pack_fetch.h"

#include <algorithm>

#include "net/http_session.h"
#include "net/retry.h"
#include "patch/transfer_plan.h"
#include "release/manifest.h"

namespace varnholt {
namespace {

HttpResult Cancelled() {
    HttpResult result;
    result.message = L"cancelled";
    return result;
}

// Objects that came whole but not as they were published: asked for again,
// since a proxy or a connection may have spoilt them; given up on after the
// retries, when the server itself holds them so.
HttpResult Damaged() {
    HttpResult result;
    result.status = 206;
    result.message = L"the server sent damaged data";
    return result;
}

}  // namespace

HttpResult PackFetcher::Fetch(const std::string& name, const std::vector<ObjectRef>& objects,
                              const ObjectHandler& handler) {
    std::size_t first = 0;  // the first object not taken yet
    for (unsigned retries = 0;; ++retries) {
        if (hooks_.stopped && hooks_.stopped()) return Cancelled();
        const std::vector<ObjectRef> rest(objects.begin() + static_cast<std::ptrdiff_t>(first), objects.end());
        ByteRange range{rest.front().pack, rest.front().offset, 0};
        for (const ObjectRef& object : rest) range.end = std::max(range.end, object.offset + object.stored);
        RangeSplitter splitter(range, rest);
        bool damaged = false, stop = false;
        std::size_t taken = 0;
        const HttpResult result = source_.GetRange(name, range.first, range.end, [&](const std::uint8_t* data, std::size_t size) {
            if (hooks_.received) hooks_.received(size);
            // A close request is seen between the pieces of a body, not only between requests.
            if (hooks_.stopped && hooks_.stopped()) {
                stop = true;
                return false;
            }
            return splitter.Feed(data, size, [&](std::size_t index, const std::uint8_t* stored, std::uint32_t storedSize) {
                switch (handler(first + index, stored, storedSize)) {
                case Take::Next:
                    taken = index + 1;
                    return true;
                case Take::Damaged:
                    damaged = true;
                    return false;
                case Take::Stop:
                    break;
                }
                stop = true;
                return false;
            });
        });
        first += taken;
        if (stop || (hooks_.stopped && hooks_.stopped())) return Cancelled();
        if (first == objects.size()) return HttpResult{true, 206, {}};
        HttpResult failure = damaged ? Damaged() : result;
        if (failure.ok) {
            // A body that ended before its last object: cut off on the way.
            failure = HttpResult{false, 206, L"the download stopped early", 0, true};
        }
        if ((!failure.transient && !damaged) || retries >= kMaxRangeRetries) return failure;
        if (hooks_.waitBeforeRetry && !hooks_.waitBeforeRetry(failure, retries)) return Cancelled();
    }
}

}  // namespace varnholt

namespace varnholt {

PackFetcher::Hooks MakePackFetcherHooks(const RetryPolicy& policy, std::function<void(std::uint64_t)> received) {
    PackFetcher::Hooks hooks;
    hooks.stopped = [policy] { return policy.Stopped(); };
    hooks.received = std::move(received);
    hooks.waitBeforeRetry = [policy](const HttpResult& failure, unsigned retry) {
        const unsigned index = retry < kMaxRetries ? retry : kMaxRetries - 1;
        LogRetry(L"a pack of chunks", failure, static_cast<int>(retry + 1));
        return WaitUnlessStopped(policy, policy.delaysMs[index]);
    };
    return hooks;
}

HttpResult SessionPackSource::GetRange(const std::string& name, std::uint64_t first, std::uint64_t end,
                                       const BodySink& sink) {
    return session_.GetRange(MakePackUrl(name), first, end, sink);
}

}  // namespace varnholt
