#pragma once

#include <string>
#include <string_view>

#include "base/record.hpp"
#include "fuzz.hpp"

namespace fuzz {

// Reads `body` as the record R; what was read, written and read again, is
// written the same way, and its verbose form can be made.
template <class R>
int readRecord(std::string_view body) {
    R record;
    if (!base::fromJson(body, record)) return 0;
    const std::string written = base::toJson(record);
    R again;
    auto reread = base::fromJson(written, again);
    check(reread.has_value(), "a written record reads back");
    check(base::toJson(again) == written, "a written record reads back unchanged");
    (void)base::verbose(record);
    return 0;
}

}  // namespace fuzz
