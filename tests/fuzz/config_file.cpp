// The configuration file reader: any bytes, including a file planted in a
// cloned repository as .tarv.json.
#include "config/config.hpp"
#include "fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = config::ParseConfig(fuzz::text(data, size));
    if (!parsed) {
        fuzz::check(!parsed.error().message().empty(), "a refusal says why");
        return 0;
    }
    // What we would write reads back as the same record.
    const std::string written = config::encode(*parsed);
    auto again = config::ParseConfig(written);
    fuzz::check(again.has_value(), "the written file reads back");
    fuzz::check(*again == *parsed, "the written file reads back unchanged");
    return 0;
}
