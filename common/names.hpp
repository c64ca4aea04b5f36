// File-name and text helpers: ASCII upper-casing, trimming, and the name rules of the suite
// (extension, file-name part, change of extension, plain output names).
//
// In the name rules "\", ":" and "/" all separate directories, so names typed in the HP-71's
// world and in today's both work. The extension is the part from the last "." that follows
// the last separator, the dot included.
#pragma once

#include <string>
#include <string_view>

namespace lifcard {

// Only the ASCII letters a to z change.
std::string upperCase(std::string_view text);
// True when upperCase(a) sorts before upperCase(b) byte by byte, as std::string compares; no
// string is made, so that a name is found among upper-cased ones without one.
bool upperCaseLess(std::string_view a, std::string_view b);

// Without leading and trailing bytes of code 0x20 or less; inner bytes stay.
std::string_view trimControls(std::string_view text);

bool isNameSeparator(char character);

// Everything up to and including the last separator, or empty.
std::string_view directoryPart(std::string_view name);

// Everything after the last separator.
std::string_view fileNamePart(std::string_view name);

// The extension with its dot, or empty when the file-name part has no ".".
std::string_view extensionOf(std::string_view name);

// The name with its extension replaced by `extension`, or with `extension` appended when it
// has none.
std::string withExtension(std::string_view name, std::string_view extension);

// Which bytes a plain file name may not hold: "/", the control bytes 0x00 to 0x1F and 0x7F
// everywhere (they would break lines and terminals); on Windows also "\\", ":", "*", "?", "\"",
// "<", ">" and "|". The portable rules are Windows' and also refuse every byte from 0x80 up:
// the names of files handed to a system that is not known (downloads, the entries of a .zip),
// which then come out the same on every system, in every code page and from every unzip. An
// HP-71 name byte from 0x80 up is a Roman-8 character that no other system reads as such. (A
// name under them does not start with a dot either: see lif::outputStem.)
enum class NameRules { posix, windows, portable };

#ifdef _WIN32
inline constexpr NameRules hostNameRules = NameRules::windows;
#else
inline constexpr NameRules hostNameRules = NameRules::posix;
#endif

// True for a byte that cannot stand in a plain file name under `rules`.
bool isForbiddenInFileName(char character, NameRules rules = hostNameRules);

// The name as a plain file name of the current directory: every byte that cannot stand in
// one under `rules` becomes "_".
std::string plainFileName(std::string_view name, NameRules rules = hostNameRules);

// True for rules under which names are compared without regard to ASCII case and device
// names are kept from files (Windows', and the portable rules).
constexpr bool holdsWindowsRules(NameRules rules) {
    return rules != NameRules::posix;
}

// True for a word that Windows takes as a device: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
// LPT9, CONIN$ and CONOUT$, in any case.
bool isReservedDeviceName(std::string_view word);

// The part of a file name that Windows looks up as a device: the part before the first ".",
// without its trailing blanks and dots ("NUL .A" -> "NUL", "CON.X.TXT" -> "CON").
std::string_view deviceNamePart(std::string_view name);

}  // namespace lifcard
