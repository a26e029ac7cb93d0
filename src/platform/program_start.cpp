// SPDX-License-Identifier: Apache-2.0
#include "platform/program_start.h"

namespace kelvara {

std::vector<char*> argumentPointers(std::vector<std::string>& arguments) {
    std::vector<char*> pointers;
    // Room for every argument plus the closing nullptr: three arguments give four pointers from a
    // single allocation.
    pointers.reserve(arguments.size() + 1);
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace kelvara
