// The five programs an end-to-end test target runs, by name. The target defines
// DISKPEEL_PROGRAM and the others as the paths of the programs it was built with.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "tests/support/program_runner.hpp"

namespace lifcard::testing {

// The program `name` ("diskpeel"): the one built, or the build the environment names
// (LIFCARD_DISKPEEL and the others, a Windows build, say).
inline std::string builtProgram(const std::string& name) {
    const std::map<std::string, std::pair<const char*, const char*>> built{
        {"diskpeel", {DISKPEEL_PROGRAM, "LIFCARD_DISKPEEL"}},
        {"magstrip", {MAGSTRIP_PROGRAM, "LIFCARD_MAGSTRIP"}},
        {"headswap", {HEADSWAP_PROGRAM, "LIFCARD_HEADSWAP"}},
        {"cardpeel", {CARDPEEL_PROGRAM, "LIFCARD_CARDPEEL"}},
        {"diskpack", {DISKPACK_PROGRAM, "LIFCARD_DISKPACK"}},
    };
    const auto& [path, override] = built.at(name);
    return programUnderTest(path, override);
}

}  // namespace lifcard::testing
