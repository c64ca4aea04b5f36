// The lines of headswap's report.
#include "headswap/report.hpp"

#include "common/format.hpp"

namespace lifcard::headswap::report {

// The groups handed to helpLines, in order: the name, the synopsis, the description, the operands,
// the options, the exit statuses and the examples.
std::vector<std::string> help() {
    return helpLines({
        "headswap",
        "[-q] [--to MODEL] [--] FILE",
        {"Switches the object header of the HP 48/49 binary object FILE in place:",
         "\"HPHP48-\" and any byte become \"HPHP49-B\", \"HPHP49-\" and any byte",
         "\"HPHP48-R\"; --to 48 or --to 49 sets that model's header instead, and",
         "leaves a header that names it already. Nothing after the first 8 bytes is", "touched."},
        operands,
        options,
        {"  0  the header switched or set, or already the one asked for; also the",
         "     usage line",
         "  1  not an HP 48/49 object (left unchanged), or FILE could not be opened,",
         "     read or written"},
        {"  headswap GAME.CRD         gives the HP 48 card GAME.CRD the HP 49 header",
         "  headswap --to 49 GAME.CRD makes GAME.CRD an HP 49 object, whatever it was"},
    });
}

std::optional<bool> modelNamed(std::string_view word) {
    // Only an exact match counts, so "048", " 49" and "HP49" all name no model.
    if (word == modelNames[0]) {
        return false;
    }
    if (word == modelNames[1]) {
        return true;
    }
    return std::nullopt;
}

std::optional<std::string> modelValueLine(const CommandLine& commandLine) {
    // There is no error when --to is absent or its value names a model. Only a present but unknown
    // value, such as "--to 50", yields a line, and that line quotes the value through shownName.
    if (!commandLine.has(toOption) || modelNamed(commandLine.value(toOption))) {
        return std::nullopt;
    }
    return "headswap: --to takes " + valueWords(toOption) + ", not " +
           shownName(commandLine.value(toOption)) + " (try --help)";
}

std::string alreadyThat(std::string_view fileName, bool hp49Target) {
    // The model word comes from the flag alone, so the note for a false flag reads "HP 48 header".
    return shownName(fileName) + " has the " + (hp49Target ? "HP 49" : "HP 48") +
           " header already; left unchanged";
}

std::string notAnObjectAs(std::string_view form) {
    // An empty form, meaning nothing recognised, falls back to the fixed notAnObject line.
    if (form.empty()) {
        return std::string(notAnObject);
    }
    return "not an HP 48/49 object but " + std::string(form) + "; left unchanged";
}

}  // namespace lifcard::headswap::report
