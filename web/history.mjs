// A volume's states on the page, as Undo and Redo step through them: each edit is kept as what it
// changed, both ways (the bytes it wrote, for Redo, and the bytes they took the place of, for
// Undo), never as a copy of the volume, so that a step costs what its edit changed. Plain
// functions on byte arrays: no page, no converters.
//
// A change is { size, changes: [{ offset, bytes }] }: the volume's length after it, and the bytes
// it holds from each offset on (runs in order, apart, each inside that length). diskpack hands
// an edit over in that form.

// The volume `bytes` with `change` made: the same array, changed in place, when its length stays
// (so the array must be the volume's own), else a new one.
export function applyChange(bytes, change) {
  let volume = bytes;
  if (change.size !== bytes.length) {
    volume = new Uint8Array(change.size);
    volume.set(bytes.subarray(0, Math.min(bytes.length, change.size)));
  }
  for (const { offset, bytes: part } of change.changes) volume.set(part, offset);
  return volume;
}

// The change that takes the volume `bytes` back from what `change` makes of it: the bytes each of
// its runs writes over (none for those past the end of `bytes`), the bytes a shorter volume
// leaves out, and the length `bytes` had. Asked before `change` is made.
export function undoingChange(bytes, change) {
  const changes = [];
  for (const { offset, bytes: part } of change.changes) {
    const end = Math.min(bytes.length, offset + part.length);
    if (offset < end) changes.push({ offset, bytes: bytes.slice(offset, end) });
  }
  if (change.size < bytes.length) changes.push({ offset: change.size, bytes: bytes.slice(change.size) });
  return { size: bytes.length, changes };
}

// The bytes a change holds.
export const changeBytes = (change) => change.changes.reduce((sum, part) => sum + part.bytes.length, 0);

// One step of a volume's history: the edit `what` (in words) and the states before and after it
// ({ name, state }), with the changes that go from one to the other; `held` the bytes it holds.
export function historyStep(bytes, change, what, before, after) {
  const undo = undoingChange(bytes, change);
  return { what, before, after, undo, redo: change, held: changeBytes(undo) + changeBytes(change) };
}

// Drops the oldest steps of `past` (in order, the newest last) until at most `mostSteps` remain
// and, with `future` (the steps Redo goes through), they hold at most `mostBytes`: the newest
// step stays whatever it holds. Returns the bytes the history then holds.
export function keepWithin(past, future, { mostSteps, mostBytes }) {
  let held = [...past, ...future].reduce((sum, step) => sum + step.held, 0);
  while (past.length > mostSteps || (past.length > 1 && held > mostBytes)) held -= past.shift().held;
  return held;
}
