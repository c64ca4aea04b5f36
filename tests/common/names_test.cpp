// Name rules: upper-casing, trimming, extensions, file-name parts and plain output names.
#include "common/names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lifcard {
namespace {

using namespace std::string_literals;

TEST(Names, UpperCasesOnlyAsciiLetters) {
    EXPECT_EQ(upperCase("game.lif"), "GAME.LIF");
    // Only a to z change; 0xE4, the braces, the digit and the trailing NUL (kept in the literal by
    // the s suffix) pass through unchanged.
    EXPECT_EQ(upperCase("\xE4z{1}\x00"s), "\xE4Z{1}\x00"s);
}

TEST(Names, ComparesAsTheUpperCasedNamesCompare) {
    // Against std::string's order of the upper-cased names, both ways round, on the pairs where
    // case, a shorter name and bytes from 0x80 (compared unsigned) decide.
    const std::vector<std::pair<std::string, std::string>> pairs{
        {"abc", "ABD"}, {"ABC", "abc"}, {"a", "Z"},    {"Z", "a"},         {"ab", "AB."},
        {"_", "a"},     {"[", "a"},     {"\xE9", "a"}, {"a\xE9", "A\x7F"}, {"", "a"},
    };
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(::testing::Message() << a << " / " << b);
        // Each pair is checked both ways round, so a comparison that is always true or always
        // false would fail; '_' and '[' sort after 'a', because 'a' compares as 'A' (0x41).
        EXPECT_EQ(upperCaseLess(a, b), upperCase(a) < upperCase(b));
        EXPECT_EQ(upperCaseLess(b, a), upperCase(b) < upperCase(a));
    }
}

TEST(Names, TrimsControlsAndBlanks) {
    struct Case {
        std::string name;
        std::string want;
    };
    const Case cases[] = {
        {"WORKFILE  ", "WORKFILE"},
        {"MY FILE   ", "MY FILE"},
        {"          ", ""},
        {"\0\x01 AB\x1F\x20"s, "AB"},
        {"\xFF"
         "AB  \x80"s,
         "\xFF"
         "AB  \x80"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bytes up to 0x20 are cut from both ends, NUL and 0x1F among them; 0x80 and 0xFF are
        // kept, so the last name, which ends in 0x80, keeps its inner blanks.
        EXPECT_EQ(trimControls(c.name), c.want);
    }
}

TEST(Names, SplitsAndDerivesByTheNameRules) {
    struct Case {
        std::string_view name;
        std::string_view directory;
        std::string_view fileName;
        std::string_view extension;
        std::string_view card;
    };
    const Case cases[] = {
        {"GAME.LIF", "", "GAME.LIF", ".LIF", "GAME.CRD"},
        {"GAME", "", "GAME", "", "GAME.CRD"},
        {"DIR.X\\GAME", "DIR.X\\", "GAME", "", "DIR.X\\GAME.CRD"},
        {"C:\\WORK\\MY.NOTES.TXT", "C:\\WORK\\", "MY.NOTES.TXT", ".TXT", "C:\\WORK\\MY.NOTES.CRD"},
        {"sub/notes.txt", "sub/", "notes.txt", ".txt", "sub/notes.CRD"},
        {"A:B", "A:", "B", "", "A:B.CRD"},
        {"dir.d/", "dir.d/", "", "", "dir.d/.CRD"},
        {"NOTES.TXT.LIF", "", "NOTES.TXT.LIF", ".LIF", "NOTES.TXT.CRD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Backslash, slash and colon each end the directory part, and the extension starts at the
        // last dot of the file-name part alone, so DIR.X\GAME has none and withExtension replaces
        // only .LIF in NOTES.TXT.LIF.
        EXPECT_EQ(directoryPart(c.name), c.directory);
        EXPECT_EQ(fileNamePart(c.name), c.fileName);
        EXPECT_EQ(extensionOf(c.name), c.extension);
        EXPECT_EQ(withExtension(c.name, ".CRD"), c.card);
    }
}

TEST(Names, PlainFileNamesCannotLeaveTheDirectory) {
    // Slash and NUL become underscores while dots stay, so neither ../ nor a leading / can reach
    // outside the directory; with no rules given, 0xFF and 0x80 stay.
    EXPECT_EQ(plainFileName("../ETC.BAS"), ".._ETC.BAS");
    EXPECT_EQ(plainFileName("/ABS"), "_ABS");
    EXPECT_EQ(plainFileName("A\0B"s), "A_B");
    EXPECT_EQ(plainFileName("\xFF\x80 OK"), "\xFF\x80 OK");
}

TEST(Names, WindowsNamesLoseEveryByteTheSystemRefuses) {
    EXPECT_EQ(plainFileName("A\\B:C*D?E\"F<G>H|I/J\x01K", NameRules::windows),
              "A_B_C_D_E_F_G_H_I_J_K");
    EXPECT_EQ(plainFileName("A\\B:C*\x01\x7F", NameRules::posix), "A\\B:C*__");
}

TEST(Names, PortableNamesAreWindowsNamesInAscii) {
    EXPECT_EQ(plainFileName("A\\B:C*D?E\"F<G>H|I/J\x01K", NameRules::portable),
              "A_B_C_D_E_F_G_H_I_J_K");
    // The portable rules also replace every byte from 0x80, which the windows rules keep; the
    // trailing dot stays.
    EXPECT_EQ(plainFileName("\xC9T\xE9~\x80\xFF.", NameRules::portable), "_T_~__.");
    EXPECT_EQ(plainFileName("\xC9T\xE9", NameRules::windows), "\xC9T\xE9");
}

TEST(Names, WindowsLooksUpTheDeviceNamePart) {
    struct Case {
        std::string_view name;
        std::string_view part;
        bool device;
    };
    const Case cases[] = {
        {"CON", "CON", true},        {"con.x.txt", "con", true},
        {"NUL .A", "NUL", true},     {"LPT1.A", "LPT1", true},
        {"CONIN$", "CONIN$", true},  {"ConOut$.TXT", "ConOut$", true},
        {"AUX. .B", "AUX", true},    {"COM9 ", "COM9", true},
        {"COM0.A", "COM0", false},   {"CONSOLE.A", "CONSOLE", false},
        {".CON", "", false},         {"CON A.B", "CON A", false},
        {"CLOCK.A", "CLOCK", false}, {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The part is the text before the first dot with trailing blanks cut, matched without
        // regard to case; COM0 and CONSOLE are no devices, nor is CON A with its inner blank.
        EXPECT_EQ(deviceNamePart(c.name), c.part);
        EXPECT_EQ(isReservedDeviceName(deviceNamePart(c.name)), c.device);
    }
}

}  // namespace
}  // namespace lifcard
