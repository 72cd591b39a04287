// The credential cache reader and its date-times.
#include "fuzz.hpp"
#include "platform/auth/cache.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    // Any bytes go to the cache reader; an accepted cache is written out and read again, and the
    // second reading must give the same tokens and both expiries.
    auto cache = auth::jsonToCache(input);
    if (cache) {
        fuzz::check(!cache->AccessToken.empty() && !cache->RefreshToken.empty(), "an accepted cache has both tokens");
        // Writing may itself fail; then that cache gets no round-trip check.
        if (auto written = auth::cacheToJson(*cache)) {
            auto again = auth::jsonToCache(*written);
            fuzz::check(again.has_value(), "a written cache reads back");
            fuzz::check(again->AccessToken == cache->AccessToken && again->RefreshToken == cache->RefreshToken &&
                            again->AccessTokenExpiry == cache->AccessTokenExpiry &&
                            again->SessionExpiry == cache->SessionExpiry,
                        "a written cache reads back unchanged");
        }
    }
    // The same input also goes straight to the date-time reader, and any time it accepts must
    // survive formatting and parsing again.
    if (auto t = auth::parseTime(input)) {
        if (auto written = auth::formatTime(*t)) {
            auto again = auth::parseTime(*written);
            fuzz::check(again.has_value() && *again == *t, "a written cache date-time reads back unchanged");
        }
    }
    return 0;
}
