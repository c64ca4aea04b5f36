// The signature table's tests.
#include "common/signatures.hpp"

#include <algorithm>

namespace lifcard {

namespace {

// The TeleDisk header: the signature, a sequence byte, a check sequence, the version, the data
// rate, the drive type, the stepping, the DOS allocation flag, the sides, then the CRC.
constexpr std::size_t teleDiskHeaderSize = 12;
constexpr std::size_t teleDiskHeaderCrc = 10;

}  // namespace

// Each byte is XORed into the register's high byte, then shifted out a bit at a time, with the
// polynomial XORed in whenever the bit leaving the top was set; passing the result back as `crc`
// continues it over more bytes.
std::uint16_t teleDiskCrc(ByteView bytes, std::uint16_t crc) {
    constexpr std::uint16_t polynomial = 0xA097;
    for (const std::uint8_t byte : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ (byte << 8U));
        for (int n = 0; n < 8; ++n) {
            crc = static_cast<std::uint16_t>((crc & 0x8000U) != 0 ? (crc << 1U) ^ polynomial
                                                                  : crc << 1U);
        }
    }
    return crc;
}

namespace signature {

bool confirmsImageDisk(ByteView first) {
    constexpr std::size_t version = 4;
    // Needs at least six bytes, so that offsets 4 and 5 exist: "IMD 1.18" has '1' at 4 and '.' at
    // 5.
    return first.size() > version + 1 && first[version] >= '0' && first[version] <= '9' &&
           first[version + 1] == '.';
}

bool confirmsTeleDisk(ByteView first) {
    if (first.size() < teleDiskHeaderSize) {
        return false;
    }
    // The stored CRC is little-endian, low byte at offset 10, and covers only the ten bytes before
    // it.
    const auto stored =
        static_cast<std::uint16_t>(first[teleDiskHeaderCrc] | (first[teleDiskHeaderCrc + 1] << 8U));
    return teleDiskCrc(first.first(teleDiskHeaderCrc)) == stored;
}

}  // namespace signature

const Signature* signatureOf(ByteView bytes) {
    for (const Signature& row : signatures) {
        const std::size_t length = row.bytes.size();
        // Rows are tried in table order and the first that matches wins; a row whose confirms test
        // fails lets later rows still be tried.
        if (bytes.size() >= length &&
            std::equal(row.bytes.begin(), row.bytes.end(), bytes.begin(),
                       [](char expected, std::uint8_t byte) {
                           // Compared as unsigned bytes, since the table's chars may be signed
                           // (0x80 in the VolumeID).
                           return static_cast<std::uint8_t>(expected) == byte;
                       }) &&
            (row.confirms == nullptr || row.confirms(bytes))) {
            return &row;
        }
    }
    return nullptr;
}

std::string_view signatureWords(SignatureForm form) {
    const auto* row = std::find_if(signatures.begin(), signatures.end(),
                                   [form](const Signature& each) { return each.form == form; });
    return row != signatures.end() ? row->words : std::string_view();
}

}  // namespace lifcard
