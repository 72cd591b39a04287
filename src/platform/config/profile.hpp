#pragma once

#include <string>

namespace platformconfig {

// The caller's default organization and project. One instance is shared by
// the platform configuration and everything that reads or settles the IDs.
struct UserProfile {
    std::string OrganizationID;
    std::string ProjectID;

    bool operator==(const UserProfile&) const = default;
};

}  // namespace platformconfig
