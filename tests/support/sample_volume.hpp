// The bundled sample volume: a small HP-71 disk with one file of each kind the suite handles.
#pragma once

#include "common/bytes.hpp"

namespace lifcard::testing {

// A full 630,784-byte volume laid out as an HP-71 writes a disk: a TEXT file, two BASIC
// programs (one name with an inner blank), a LEX file, a ROM image and a DATA file one after
// another after a 4-block directory, then the end-of-directory entry (type 0xFFFF).
ByteBuffer sampleVolume();

}  // namespace lifcard::testing
