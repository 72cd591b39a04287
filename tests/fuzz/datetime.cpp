// The date-time forms the services send.
#include "base/datetime.hpp"
#include "fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    auto t = base::DateTime::parse(input);
    if (base::isDateTimeText(input)) fuzz::check(t.has_value(), "RFC 3339 text parses");
    if (!t) return 0;
    // The written form (three fraction digits) reads back as itself.
    const std::string written = t->String();
    auto again = base::DateTime::parse(written);
    fuzz::check(again.has_value(), "the written form parses");
    fuzz::check(again->String() == written, "the written form is stable");
    return 0;
}
