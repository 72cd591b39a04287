#pragma once

#include <string>
#include <vector>

namespace kor_emulator {

// Runs `kor-emulator approve` with the arguments after "approve"; returns the
// exit status (0 when the callback answered 200).
int runApprove(const std::vector<std::string>& args);

}  // namespace kor_emulator
