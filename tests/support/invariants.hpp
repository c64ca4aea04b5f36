// The properties every input must keep, checked by the fuzz harnesses and by the replay tests.
//
// Each check runs one program core in-process over the bytes given and returns an empty text
// when every property holds, or a description of the first one broken. What the core should
// have made is worked out again here from an independent reading of the input, never taken
// from the code under test.
#pragma once

#include <string>

#include "common/bytes.hpp"

namespace lifcard::fuzzing {

// Volume extraction over `volume` as a file's content, as diskpeel's run does it: the header
// report lines and, for every slot of the directory that holds a file, its entry line, its
// output name (a plain name with the type's extension) and its output bytes, all equal to what
// an independent reading of the directory gives.
std::string checkVolumeExtraction(ByteView volume);

// Any file content as an ImageDisk or TeleDisk image: refused, or read into a volume image of
// exactly its geometry, every damaged sector inside it and in block order, a missing one read as
// zeros; diskpeel opens the same bytes without fault.
std::string checkArchivedImage(ByteView content);

// The LIF-file input and the card writer over `file`: either the refusal an independent reading
// expects, or a card image whose every field agrees with the file: every track but the last
// full (650 bytes), FileName and ImplementationBytes as the entry holds them, and the track data
// equal to the body the file holds, completed with zeros to BodyBytes.
std::string checkLifFileCard(ByteView file);

// The input of a lone LIF text file (magstrip --lif-text) over `file`, fed in pieces: the
// refusals of a LIF file (an HP 48/49 object, a file shorter than its entry, a type that is not
// text), or the card source of the road through the text file: the TEXT body's lines as
// diskpeel writes them, read by the text input under the name diskpeel gives them.
std::string checkLifTextFileCard(ByteView file);

// The text input and the card writer over `content`: either "File Too Large" for exactly the
// texts whose TEXT body passes the card's limit, or a card image as above whose TEXT body reads
// back as the text's lines, with 0x00 in every pad byte.
std::string checkTextFileCard(ByteView content);

// The header swap over `content`: only bytes 0 to 7 change (a 7-byte file may grow to 8), and
// swapping twice gives back a file that began with "HPHP48-R" or "HPHP49-B".
std::string checkHeaderSwap(ByteView content);

// magstrip's inverse: `input` as a LIF file, as a lone LIF text file (--lif-text) and as a
// text file through magstrip's core gives
// (unless magstrip refuses it) a card that an independent reading takes as one magstrip writes,
// and that cardpeel's core takes back as checkCardReading says.
std::string checkCardRoundTrip(ByteView input);

// cardpeel's core over `card`, any bytes: a refusal with a reason exactly when an independent
// reading finds a field that is not as magstrip writes it; otherwise the file that reading
// expects, which magstrip turns back into the card, and the LIF file that --lif-file writes,
// which magstrip (--lif-text for type 0001) turns back into the card too, for every type. Only
// the object header's letter may differ.
std::string checkCardReading(ByteView card);

// diskpack's core over `input`, read as a run: a flags byte (bit 0: the volume is the input's
// tail, else a new one; bit 1 --compact; bit 2 --replace; bit 3 --remove of the volume's first
// file; bit 4 also the rebuild), a file count, then each file as a kind byte (LIF file, text,
// ROM body, raw body of type E208), a 2-byte length and its bytes. Read back independently of
// diskpack's planner: every file added has its entry and its body, padded with zeros to whole
// blocks, in blocks no other file's body takes, after the directory and inside the volume;
// every other file gives diskpeel's bytes as before (a LIF file's StartRecord aside when
// compacted; a text whose records run past its body aside), whatever the volume held; and a volume
// whose files lie one after another, rebuilt from its LIF files onto a new volume of the same
// shape, has the same directory entries and bodies.
//
// With bit 5 of the flags, the rest is a sequence instead (checkPackingSequence).
std::string checkVolumePacking(ByteView input);
// The same, telling in `made` whether a run (not a sequence) made its edits or was refused.
std::string checkVolumePackingRun(ByteView input, bool& made);

// diskpack's core over a sequence of runs on one volume: two bytes give the starting volume's
// shape (directories filled to the last slot, bodies ending at the last block, runs of purged
// slots, deleted files behind the end marker, one-block directories, DirectoryStart 1, geometry
// words of 0), then every 4 bytes one run: one file added (a ROM body or a LIF file naming a
// wanted place; replacing; empty), several at once, a removal, a rename, or --compact with an
// addition. After every run that succeeds the volume check finds no error, an independent
// reading finds every rule kept (every slot behind the end marker unused, bodies in directory
// order one after another, after the directory, inside the medium) and exactly the files a
// model of the edits expects, byte for byte; a lone addition is refused only when a name on
// the volume refuses it or no slot or no free run of blocks could take it.
std::string checkPackingSequence(ByteView input);

// The LEX catalogue over `body`, read as a LEX file's body and as a ROM image, whole and with
// a nibble limit one short of it: it ends, stays inside the limit, keeps to its caps, and
// everything it reports agrees with an independent reading of the nibbles: each table's LEX ID,
// tokens and speed table, each keyword's token inside its table's range, its characterization
// nibble in the main table, its name length; every table claiming tokens clashes with its own
// copy; the long listing's lines hold no control byte and its JSON value only printable ASCII.
std::string checkLexCatalogue(ByteView body);

}  // namespace lifcard::fuzzing
