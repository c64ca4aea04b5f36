// LIF volume images built byte by byte for the browser test and the page's benchmark: a volume
// header and directory entries written where a LIF reader looks for them, the rest left to the
// caller, so that an image can be as hostile as a test needs.

// Writes the header of a volume labelled `label` whose directory of `directoryBlocks` blocks
// starts at block 2 (VolumeID 8000, System3000ID 1000, version 1) into `image`, a Buffer.
export function writeVolumeHeader(image, label, directoryBlocks) {
  image.writeUInt16BE(0x8000, 0);
  image.write(label.padEnd(6), 2, 'latin1');
  image.writeUInt32BE(2, 8);
  image.writeUInt16BE(0x1000, 12);
  image.writeUInt32BE(directoryBlocks, 16);
  image.writeUInt16BE(1, 20);
}

// Writes the entry of slot `slot` of a directory at block 2: FileName `name`, FileType `type`,
// StartRecord `start` and FileLength `length`; the date and the rest of the entry are left as
// they stand.
export function writeEntry(image, slot, name, type, start, length) {
  const at = 512 + 32 * slot;
  image.write(name.padEnd(10), at, 'latin1');
  image.writeUInt16BE(type, at + 10);
  image.writeUInt32BE(start, at + 12);
  image.writeUInt32BE(length, at + 16);
}
