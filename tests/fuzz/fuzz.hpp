#pragma once

// Shared by the libFuzzer targets: each defines LLVMFuzzerTestOneInput and
// checks, besides "no crash, no sanitizer report", a property of its reader
// (a value written back reads back the same, say). A broken property aborts,
// which libFuzzer reports as a finding with the input that caused it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void broken(const char* property) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

inline void check(bool holds, const char* property) {
    if (!holds) broken(property);
}

}  // namespace fuzz
