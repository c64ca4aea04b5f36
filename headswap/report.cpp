// The lines of headswap's report.
#include "headswap/report.hpp"

namespace lifcard::headswap::report {

std::vector<std::string> help() {
    return helpLines({
        "headswap",
        "[-q] [--] FILE",
        {"Switches the object header of the HP 48/49 binary object FILE in place:",
         "\"HPHP48-\" and any byte become \"HPHP49-B\", \"HPHP49-\" and any byte",
         "\"HPHP48-R\". Nothing after the first 8 bytes is touched."},
        operands,
        options,
        {"  0  the header switched; also the usage line",
         "  1  not an HP 48/49 object (left unchanged), or FILE could not be opened,",
         "     read or written"},
        {"  headswap GAME.CRD   gives the HP 48 card GAME.CRD the HP 49 header"},
    });
}

std::string notAnObjectAs(std::string_view form) {
    if (form.empty()) {
        return std::string(notAnObject);
    }
    return "not an HP 48/49 object but " + std::string(form) + "; left unchanged";
}

}  // namespace lifcard::headswap::report
