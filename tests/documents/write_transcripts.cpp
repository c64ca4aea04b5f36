// Takes the transcripts of the README and the manual pages again from the built programs and
// writes the documents back with them: run it after a change that alters what an example
// shows, and read the difference before committing it.
#include <cstdio>
#include <fstream>

#include "tests/documents/transcripts.hpp"

int main() {
    int status = 0;
    for (const lifcard::testing::Document& document : lifcard::testing::readDocuments()) {
        std::vector<std::string> faults;
        const std::vector<std::string> lines = lifcard::testing::retakenLines(document, faults);
        for (const std::string& fault : faults) {
            static_cast<void>(std::fprintf(stderr, "write_transcripts: %s\n", fault.c_str()));
            status = 1;
        }
        if (lines == document.lines) {
            continue;
        }
        std::ofstream file(document.path, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) {
            file << line << '\n';
        }
        if (!file.flush()) {
            static_cast<void>(std::fprintf(stderr, "write_transcripts: cannot write %s\n",
                                           document.path.c_str()));
            return 1;
        }
        static_cast<void>(std::printf("write_transcripts: wrote %s\n", document.path.c_str()));
    }
    return status;
}
