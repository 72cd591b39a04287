/*
 * Builds one line from the build constants, the compiler's own macros and the target architecture,
 * and wraps it in a `version` command whose `Run` prints that line and returns 0. The compiler and
 * the architecture are both fixed at compile time by preprocessor checks.
 */
#include "command/version.hpp"

#include <fmt/format.h>

#include "command/build_info.hpp"

namespace command {

namespace {

std::string toolchain() {
#if defined(__clang__)
    // Clang is tested first because it also defines `__GNUC__` and would otherwise be reported as
    // g++.
    return fmt::format("clang {}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    return fmt::format("g++ {}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
    return "unknown-compiler";
#endif
}

// Architecture names in the short form that release artefacts use.
constexpr const char* architecture() {
#if defined(__x86_64__) || defined(_M_X64)
    return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
    return "386";
#elif defined(__arm__) || defined(_M_ARM)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "unknown";
#endif
}

class VersionCommand : public cli::Command {
public:
    explicit VersionCommand(cli::Ui& ui) : Ui(ui) {}

    std::string Help() override {
        return "Usage: tarv version\n\n"
               "  Prints the version of this tarv CLI, the source revision it was built from and the toolchain "
               "version.";
    }
    int Run(const std::vector<std::string>&) override {
        Ui.Output(versionLine());
        return 0;
    }
    std::string Synopsis() override { return "Prints the tarv CLI version and the toolchain version"; }

private:
    cli::Ui& Ui;
};

}  // namespace

// The parts are version, the sha in parentheses, then the toolchain and the architecture separated
// by one space.
std::string versionLine() { return fmt::format("{}, git sha ({}), {} {}", kVersion, kGitSha, toolchain(), architecture()); }

// The command keeps a reference to `ui`, so `ui` must outlive it.
std::unique_ptr<cli::Command> makeVersionCommand(cli::Ui& ui) { return std::make_unique<VersionCommand>(ui); }

}  // namespace command
