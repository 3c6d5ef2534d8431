#pragma once
// The Unix groups a user belongs to, as the system's user database (NSS)
// gives them: the primary group and every supplementary one.
#include <string>
#include <vector>

// The group names, primary first; empty for a user the system does not know.
// A group without a name is left out.
std::vector<std::string> UserGroups(const std::string& User);
