// The page: takes the file the user drops or picks, lets the program cores (lifcard.wasm) do
// all the reading and converting, and shows each run as its console program prints it, with
// the files it writes ready to download. Several files dropped or picked together go onto a
// volume (diskpack), and a volume's table removes, renames, relabels and compacts. Every edit is
// all or nothing: a refused one leaves the volume on the page as it was and says why beside the
// control that asked for it; Undo and Redo step through the open volume's states, each kept as
// what its edit changed (history.js). Nothing here knows a file format; the only thing the page
// makes itself is the .zip of a volume's files, with the fflate library.
import createLifcard from './lifcard.js';
import { zipSync } from './fflate.js';
import { applyChange, historyStep, keepWithin } from './history.js';

// The largest file the page takes; HP-71 volumes and files are far smaller.
const largestInput = 64 * 1024 * 1024;
// The most files of one volume the page lists (a hostile directory may list millions), the rows
// of its table drawn at a time, and the most parts of its map.
const mostEntries = 5000;
const rowsAPiece = 50;
const mostMapParts = 400;
// A volume's states Undo goes back through: at most so many, their steps holding at most so
// much. A step holds what its edit changed, both ways: a rename a block or two of the directory
// each way, whatever the volume's size; a compaction of a full 64 MiB volume up to twice that.
const mostUndoSteps = 100;
const mostUndoBytes = 160 * 1024 * 1024;
// The narrowest a part of the block map is drawn, in CSS pixels (a fingertip); a part whose
// blocks come to less at the map's scale is drawn this wide and marked as such.
const narrowestPart = 24;
// A map row holds at most so many rows' worth of a volume: the scale is the smallest power of
// two in blocks per row that draws the whole volume in so many rows.
const mostMapRows = 6;

// The programs the page runs for each kind of file, in the order their panels appear.
const programsFor = {
  volume: ['diskpeel'],
  file: ['magstrip'],
  rom: ['magstrip'],
  text: ['magstrip'],
  card: ['headswap', 'cardpeel'],
};

const kindWords = {
  volume: 'a LIF volume',
  file: 'an HP-71 file',
  rom: 'an HP-71 ROM body',
  text: 'an HP-71 text file',
  card: 'a card image',
};

const element = (id) => document.getElementById(id);
const status = element('status');
const results = element('results');
const notice = element('notice');
const hp49 = element('hp49');
const readAs = element('read-as');
const medium = element('medium');
const label = element('label');
const labelNote = element('label-note');
const loneName = element('lone-name');

// Every date a volume gets: the files' own times and the clock, in the user's zone; or, as
// SOURCE_DATE_EPOCH gives it to the console program, one fixed moment (UTC) named in the
// page's address: ?source-date-epoch=SECONDS.
const sourceDateEpoch = (() => {
  const given = new URLSearchParams(window.location.search).get('source-date-epoch');
  return given !== null && /^[0-9]{1,12}$/.test(given) ? Number(given) : null;
})();
function localSeconds(milliseconds) {
  if (sourceDateEpoch !== null) return sourceDateEpoch;
  return Math.floor(milliseconds / 1000) - new Date(milliseconds).getTimezoneOffset() * 60;
}

let lifcard = null;
// The shown one of the files open (see "what is open" below).
let current = null;

// Text as the program wrote it: UTF-8 when it is that, otherwise one character per byte.
const utf8 = new TextDecoder('utf-8', { fatal: true });
const latin1 = new TextDecoder('windows-1252');
function textOf(bytes) {
  try {
    return utf8.decode(bytes);
  } catch {
    return latin1.decode(bytes);
  }
}

function make(tag, properties = {}, ...children) {
  const node = Object.assign(document.createElement(tag), properties);
  node.append(...children);
  return node;
}

// A link that saves `bytes` (or what the function `bytes` makes) as `name`, calling `saved` when
// followed. Its object URL is made
// when the link is first pointed at, focused or followed: a volume of a few hundred files lists
// at once that way. The URL belongs to the open file shown, and goes when its view is redrawn.
function downloadLink(name, bytes, label = name, saved = null) {
  const link = make('a', { href: '#', download: name }, label);
  const owner = current;
  const prepare = () => {
    if (link.href.startsWith('blob:')) return;
    link.href = URL.createObjectURL(new Blob([typeof bytes === 'function' ? bytes() : bytes], { type: 'application/octet-stream' }));
    owner?.links.push(link.href);
  };
  for (const event of ['pointerenter', 'focus', 'click']) link.addEventListener(event, prepare);
  if (saved) link.addEventListener('click', saved);
  return link;
}

function plural(count, word, words = `${word}s`) {
  return `${count} ${count === 1 ? word : words}`;
}

// A problem no open file shows (a file too large or unreadable, the converters stopped): said
// once, above what is open, and announced from there; the next file opened takes it away.
function showProblem(message) {
  notice.replaceChildren(make('p', { className: 'problem', role: 'alert' }, message));
  status.textContent = '';
}

// The way out of a refusal in the page's words: diskpack hands it over as data (`remedy`), and
// the page names its own controls for it.
const remedyWords = {
  replace: ': Replace puts the new one in its place',
  replaceLater: '',
  name: ': the name field gives one',
  compact: ' (Compact joins them)',
  compactInOrder: ' (Compact puts the files in order)',
  typeCode: '',
  withoutTypeCode: '',
  removeOneFirst: ': Remove the one not meant first, from its row',
  rebuild: '; no edit is made on such a volume: download its files and put them on a new volume',
  fromArchive: ': Save as a LIF volume makes a LIF volume of it, which takes edits',
};

// Says why an edit was refused, beside `anchor` (the control or row that asked for it), with
// `offers` (buttons) after the reasons; any earlier refusal goes. Nothing else on the page moves.
function refuseBeside(anchor, reasons, offers = []) {
  document.querySelector('.refusal')?.remove();
  const box = make(anchor.tagName === 'TR' ? 'td' : 'div', { className: 'refusal', role: 'alert' },
    ...reasons.map((reason) => make('p', {}, reason)));
  if (offers.length) box.append(make('p', { className: 'offers' }, ...offers));
  box.id = 'refusal';
  if (anchor.tagName === 'TR') {
    box.colSpan = 6;
    anchor.after(make('tr', { className: 'refusal-row' }, box));
    box.classList.remove('refusal');
    box.parentNode.classList.add('refusal');
  } else {
    anchor.after(box);
  }
  return box;
}

// The files a run wrote: each to download, and to open here as the next input.
function fileList(files) {
  const list = make('ul', { className: 'files' });
  for (const file of files) {
    list.append(make('li', {},
      make('span', { className: 'name' }, downloadLink(file.name, file.bytes)),
      make('span', { className: 'size' }, plural(file.bytes.length, 'byte')),
      openButton(file)));
  }
  return list;
}

// What each kind of file is, in words, by the extension diskpeel gives its type.
const typeWords = {
  '.TXT': 'text', '.BAS': 'BASIC program', '.LEX': 'LEX file', '.BIN': 'BIN program',
  '.ROM': 'ROM', '.DAT': 'data', '.KEY': 'key assignments', '.FTH': 'FORTH file',
  '.GRA': 'graphics', '.ADR': 'address file', '.OBJ': 'object file', '.SYM': 'symbol table',
  '.D41': 'HP-41 data', '.UFO': 'type unknown to diskpeel',
};
function wordsForType(extension) {
  if (typeWords[extension]) return typeWords[extension];
  if (extension.endsWith('41')) return 'HP-41 file';
  if (extension.endsWith('75')) return 'HP-75 file';
  return 'file';
}

const hex4 = (value) => value.toString(16).toUpperCase().padStart(4, '0');

function openButton(file) {
  const open = make('button', { type: 'button' }, 'Open');
  open.setAttribute('aria-label', `Open ${file.name} here`);
  // The file opened holds bytes of its own: its edits never reach the file it came from.
  open.addEventListener('click', () => openFile(file.name, typeof file.bytes === 'function' ? file.bytes() : file.bytes.slice(), 'auto'));
  return open;
}

function button(text, action, ariaLabel = '') {
  const node = make('button', { type: 'button' }, text);
  if (ariaLabel) node.setAttribute('aria-label', ariaLabel);
  node.addEventListener('click', action);
  return node;
}

// A field that asks for a name in place of `cell`'s content: it says that Enter confirms and
// Escape cancels, and what `tell` makes of the text as it is typed; Enter calls `confirm` with
// the text (which keeps the field open when it returns false), Escape puts the cell back as it
// was and the focus where it was before. Nothing typed is cut: what diskpack refuses, it says.
let fieldCount = 0;
function askIn(cell, { value, label: words, hint, size = 10, confirm, tell = () => '' }) {
  const returnTo = document.activeElement;
  fieldCount += 1;
  const field = make('input', { type: 'text', value, size, spellcheck: false });
  field.setAttribute('aria-label', words);
  const help = make('span', { className: 'hint', id: `hint-${fieldCount}` }, hint);
  help.setAttribute('aria-live', 'polite');
  field.setAttribute('aria-describedby', help.id);
  field.addEventListener('input', () => { help.textContent = [tell(field.value.trim()), hint].filter(Boolean).join(' '); });
  const before = [...cell.childNodes];
  const close = () => {
    cell.replaceChildren(...before);
    document.querySelector('.refusal')?.remove();
    if (returnTo?.isConnected) returnTo.focus();
  };
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && field.value.trim() !== '') {
      event.preventDefault();
      if (confirm(field.value.trim(), field) !== false && field.isConnected) close();
    }
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    }
  });
  cell.replaceChildren(make('span', { className: 'asking' }, field, help));
  field.focus();
  field.select();
  return field;
}

// The mark of an entry whose LEX tables claim the LEX ID and tokens of another's (or of another
// table of its own): the HP-71 uses only one of them. `catalogue.clashesWith` names the others.
function clashMark(catalogue) {
  const others = [...new Set(catalogue.clashesWith.map((name) => textOf(name)))];
  const named = others.map((name) => name || 'itself');
  return make('strong', { className: 'clash' }, `LEX clash with ${named.join(', ')}`);
}

// The lines of `text`, each with its own line end, so that they join back into `text`.
const linesOf = (text) => text.match(/[^\n]*\n|[^\n]+$/g) ?? [];

// The button that opens a LEX or ROM row on to its LEX tables and keywords, as diskpeel --list
// --long shows them under the entry, and the clashes it is in. The tables are read when the row
// is first opened, not with the volume (a hostile volume claims millions of keywords); then the
// button tells how many keywords and notes they came to, and a clash is marked on the row. The
// measure lifcard:lex tells how long the reading took.
let lexCount = 0;
function lexDisclosure(entry, shown, row, volume) {
  const { name, bytes } = volume;
  let catalogue = null;
  const read = () => {
    performance.clearMeasures('lifcard:lex');
    performance.mark('lifcard:lex');
    guarded(() => { catalogue = lifcard.lexCatalogue(bytes, name, entry.slot); });
    performance.measure('lifcard:lex', 'lifcard:lex');
    if (!catalogue) return false;
    const tables = JSON.parse(catalogue.lexTables);
    const keywords = tables.reduce((sum, table) => sum + table.keywords.length, 0);
    const notes = catalogue.lexNotes ? `, ${plural(catalogue.lexNotes, 'note')}` : '';
    toggle.textContent = `${plural(keywords, 'keyword')}${notes}`;
    toggle.setAttribute('aria-label', `LEX tables of ${shown}: ${plural(tables.length, 'table')}, ${plural(keywords, 'keyword')}${notes}`);
    if (catalogue.clashesWith.length) toggle.before(clashMark(catalogue), ' ');
    return true;
  };
  const toggle = button('LEX tables', () => {
    const open = toggle.getAttribute('aria-expanded') === 'true';
    if (open) {
      toggle.setAttribute('aria-expanded', 'false');
      element(toggle.getAttribute('aria-controls'))?.closest('tr').remove();
      return;
    }
    if (!catalogue && !read()) return;
    toggle.setAttribute('aria-expanded', 'true');
    const report = make('pre', { className: 'lex', id: toggle.getAttribute('aria-controls'), tabIndex: 0 },
      textOf(catalogue.lex), ...linesOf(textOf(catalogue.clashes)).map((line) => make('strong', { className: 'clash' }, line)));
    report.setAttribute('aria-label', `LEX tables of ${shown}`);
    const cell = make('td', { colSpan: 6 }, report);
    row.after(make('tr', { className: 'lex-row' }, cell));
  }, `LEX tables of ${shown}, read when opened`);
  lexCount += 1;
  toggle.setAttribute('aria-expanded', 'false');
  toggle.setAttribute('aria-controls', `lex-${lexCount}`);
  return toggle;
}

// What a volume holds: one row per entry of its directory, with the file it downloads as, drawn
// a piece at a time as the table scrolls into view; the volume on the page (`editable`) also
// removes and renames from here, each row acting on its own entry (its slot).
function volumeTable(entries, files, editable, volume) {
  const head = make('tr', {}, ...['Name', 'Type', 'Size', 'Created', 'Downloads as', 'Actions']
    .map((title) => make('th', { scope: 'col' }, title)));
  const rowOf = (entry) => {
    const file = entry.file >= 0 ? files[entry.file] : null;
    const name = textOf(entry.name);
    const shown = file ? `${name} (${file.name})` : name;
    const type = make('td', { className: 'type' }, make('code', {}, hex4(entry.type)), ` ${wordsForType(entry.extension)}`);
    // An entry behind the end marker is marked as the console's listing marks it: a deleted file
    // or disk-format fill, no file of the volume, and so no row to edit.
    const nameCell = make('th', { scope: 'row', className: 'name', tabIndex: 0 }, name,
      ...(entry.pastEndMarker ? [make('span', { className: 'past-end' }, lifcard.pastEndMarkerMark)] : []));
    const actions = make('td', { className: 'actions' }, file ? openButton(file) : '');
    const row = make('tr', {}, nameCell, type,
      make('td', { className: 'size' }, plural(entry.bytes, 'byte')),
      make('td', { className: 'date' }, entry.date),
      make('td', { className: 'download' }, file ? downloadLink(file.name, file.bytes) : `not written: ${entry.refusal}`),
      actions);
    row.dataset.slot = String(entry.slot);
    if (entry.hasLex) type.append(' ', lexDisclosure(entry, shown, row, volume));
    row.addEventListener('pointerenter', () => lightSlot(results, entry.slot));
    row.addEventListener('focusin', () => lightSlot(results, entry.slot));
    if (editable && !entry.pastEndMarker) {
      actions.append(
        button('Rename', () => askIn(nameCell, {
          value: name, label: `New name for ${shown}`, hint: 'Enter renames, Escape cancels',
          confirm: (newName, field) => editVolume({ rename: [[entry.slot, newName]] }, null,
            `rename ${shown} to ${newName}`, row, field),
        }), `Rename ${shown}`),
        button('Remove', () => editVolume({ remove: [entry.slot] }, null, `remove ${shown}`, row), `Remove ${shown}`));
    }
    for (const control of row.querySelectorAll('a, button')) control.tabIndex = -1;
    return row;
  };
  const body = make('tbody');
  const table = make('table', { className: 'files' }, make('thead', {}, head), body);
  table.setAttribute('role', 'grid');
  table.setAttribute('aria-label', `Files of the volume, ${plural(entries.length, 'row')}`);
  table.setAttribute('aria-describedby', 'keys-table');
  rowsByKeyboard(body);
  const scroll = make('div', { className: 'table-scroll' }, table);
  const more = make('p', { className: 'more' });
  let drawn = 0;
  const drawMore = () => {
    body.append(...entries.slice(drawn, drawn + rowsAPiece).map(rowOf));
    drawn = Math.min(entries.length, drawn + rowsAPiece);
    if (drawn >= entries.length) {
      more.remove();
      return;
    }
    more.replaceChildren(`Rows 1 to ${drawn} of ${entries.length}. `,
      button(`Show ${Math.min(rowsAPiece, entries.length - drawn)} more`, drawMore));
  };
  drawMore();
  if (drawn < entries.length && 'IntersectionObserver' in window) {
    const watch = new IntersectionObserver((seen) => {
      if (seen.some((entry) => entry.isIntersecting)) drawMore();
      if (!more.isConnected) watch.disconnect();
    });
    watch.observe(more);
  }
  return make('div', {}, scroll, more);
}

// The table's rows by the keyboard, as the grid pattern has it: each row one stop of Tab; the
// arrow keys Left and Right (Home, End) go along the row's name and controls, Up and Down (Page
// Up, Page Down, Ctrl+Home, Ctrl+End) to the same place of another row. A row remembers where
// it was left.
function rowsByKeyboard(body) {
  const stopsOf = (row) => [row.querySelector('th'), ...row.querySelectorAll('td a, td button')];
  const rows = () => [...body.querySelectorAll(':scope > tr[data-slot]')];
  const moveTo = (row, at) => {
    const stops = stopsOf(row);
    const target = stops[Math.max(0, Math.min(stops.length - 1, at))];
    for (const stop of stops) stop.tabIndex = stop === target ? 0 : -1;
    target.focus();
  };
  // Whatever takes the focus in a row (a click, a field closing) becomes its stop.
  body.addEventListener('focusin', (event) => {
    const row = event.target.closest('tr[data-slot]');
    if (!row) return;
    const stops = stopsOf(row);
    if (!stops.includes(event.target)) return;
    for (const stop of stops) stop.tabIndex = stop === event.target ? 0 : -1;
  });
  body.addEventListener('keydown', (event) => {
    if (event.altKey || event.metaKey || event.target.matches('input')) return;
    const row = event.target.closest('tr[data-slot]');
    if (!row) return;
    const at = stopsOf(row).indexOf(event.target);
    if (at < 0) return;
    const all = rows();
    const here = all.indexOf(row);
    const rowStep = { ArrowDown: 1, ArrowUp: -1, PageDown: 10, PageUp: -10 }[event.key];
    if (event.ctrlKey && (event.key === 'Home' || event.key === 'End')) {
      moveTo(event.key === 'Home' ? all[0] : all.at(-1), at);
    } else if (event.ctrlKey) {
      return;
    } else if (rowStep !== undefined) {
      moveTo(all[Math.max(0, Math.min(all.length - 1, here + rowStep))], at);
    } else if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
      moveTo(row, at + (event.key === 'ArrowRight' ? 1 : -1));
    } else if (event.key === 'Home' || event.key === 'End') {
      moveTo(row, event.key === 'Home' ? 0 : Infinity);
    } else {
      return;
    }
    event.preventDefault();
  });
}

// ---- the block map: where a volume's header, directory, files and free space lie

const kindOfExtension = { '.TXT': 'text', '.BAS': 'basic', '.LEX': 'lex', '.ROM': 'rom', '.DAT': 'data' };
const mapKinds = [['header', 'header'], ['directory', 'directory'], ['text', 'text'],
  ['basic', 'BASIC program'], ['lex', 'LEX file'], ['rom', 'ROM'], ['data', 'data'],
  ['other', 'other file'], ['free', 'free']];

function blockRange(start, count) {
  return count === 1 ? `block ${start}` : `blocks ${start} to ${start + count - 1} (${count} blocks)`;
}

// The parts of the volume in block order: header, directory, the volume's files (each with its
// kind, name and slot; an entry behind the end marker holds none) and the free runs the usage
// counts, as the console's listing counts them; each { kind, start, count, label, short, slot }.
function volumeParts(layout, entries) {
  const total = layout.blocks;
  const used = [
    { kind: 'header', start: 0, count: Math.min(layout.directoryStart, total), label: 'Volume header', short: 'Header' },
    { kind: 'directory', start: layout.directoryStart, count: layout.directoryBlocks, label: 'Directory', short: 'Directory' },
    ...(layout.free ?? []).map(([start, count]) => ({ kind: 'free', start, count, label: 'Free', short: 'Free' })),
    ...entries.filter((entry) => !entry.pastEndMarker).map((entry) => ({
      kind: kindOfExtension[entry.extension] ?? 'other', start: entry.start, count: entry.blocks,
      label: `${textOf(entry.name)}, ${wordsForType(entry.extension)}`, short: textOf(entry.name), slot: entry.slot,
    })),
  ].filter((part) => part.count > 0 && part.start < total)
    .map((part) => ({ ...part, count: Math.min(part.count, total - part.start) }))
    .sort((a, b) => a.start - b.start);
  const parts = [];
  let next = 0;
  for (const part of used) {
    if (part.start > next) parts.push({ kind: 'free', start: next, count: part.start - next, label: 'Free', short: 'Free' });
    parts.push(part);
    next = Math.max(next, part.start + part.count);
  }
  if (next < total) parts.push({ kind: 'free', start: next, count: total - next, label: 'Free', short: 'Free' });
  return parts;
}

// Past `mostMapParts`, runs of files are drawn as one part each, named after their first and
// last file. A file whose body starts inside the run (a hostile directory's bodies overlap) joins
// it as one that starts where the run ends does: drawn apart, thousands of files each over the
// whole volume would be thousands of parts across every row of the map.
function fewerParts(parts) {
  const files = parts.filter((part) => part.slot !== undefined).length;
  if (parts.length <= mostMapParts || files === 0) return parts;
  const each = Math.ceil(files / (mostMapParts - (parts.length - files)));
  const joined = [];
  for (const part of parts) {
    const last = joined.at(-1);
    if (part.slot !== undefined && last?.files && last.files < each && part.start <= last.start + last.count) {
      last.files += 1;
      last.count = Math.max(last.count, part.start + part.count - last.start);
      last.label = `${last.first} to ${part.short}, ${last.files} files`;
      last.short = `${last.files} files`;
    } else if (part.slot !== undefined) {
      joined.push({ ...part, kind: 'other', files: 1, first: part.short, slot: undefined });
    } else {
      joined.push(part);
    }
  }
  return joined;
}

// The map: one part for the header, the directory, each file and each free gap, in block order,
// drawn to one scale, and named on itself where the name fits; pointing at a part, or going to
// it by the arrow keys, names it and lights its row in the table (and a row pointed at lights
// its part). The parts take their widths when the map is laid out (layOutMaps), as wide as the
// map then is.
function blockMap(layout, entries = []) {
  const parts = fewerParts(volumeParts(layout, entries));
  const picture = make('div', { className: 'map', role: 'group' });
  picture.setAttribute('aria-label', `Block map of ${plural(layout.blocks, 'block')}`);
  const caption = make('p', { className: 'map-caption' });
  caption.setAttribute('aria-live', 'polite');
  let previousKind = '';
  let shade = false;
  const pieces = parts.map((part, index) => {
    const name = `${part.label}: ${blockRange(part.start, part.count)}`;
    // Files of one kind side by side take turns at a darker shade.
    shade = part.kind === previousKind && part.kind !== 'free' ? !shade : false;
    previousKind = part.kind;
    const piece = make('span', { className: `part piece k-${part.kind}${shade ? ' shade' : ''}`, tabIndex: index === 0 ? 0 : -1, title: name },
      make('span', { className: 'part-name' }, part.short));
    piece.setAttribute('role', 'img');
    piece.setAttribute('aria-label', name);
    Object.assign(piece.dataset, { start: part.start, count: part.count, kind: part.kind, part: index, name });
    if (part.slot !== undefined) piece.dataset.slot = String(part.slot);
    return piece;
  });
  // The map listens for all its parts (a volume has hundreds): pointing at a piece of a part,
  // or the focus on it, names the part; the arrow keys go from part to part.
  const partOf = (event) => pieces[event.target.closest?.('.piece')?.dataset.part];
  const tell = (piece) => {
    caption.textContent = piece.getAttribute('aria-label');
    lightSlot(piece.closest('figure[data-when="before"]') ?? results, piece.dataset.slot);
  };
  picture.addEventListener('pointerover', (event) => {
    const piece = partOf(event);
    if (piece) tell(piece);
  });
  picture.addEventListener('focusin', (event) => {
    const piece = partOf(event);
    if (piece) tell(piece);
  });
  picture.addEventListener('keydown', (event) => {
    const piece = partOf(event);
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1, Home: -Infinity, End: Infinity }[event.key];
    if (!piece || step === undefined) return;
    event.preventDefault();
    const target = pieces[Math.max(0, Math.min(pieces.length - 1, Number(piece.dataset.part) + step))];
    piece.tabIndex = -1;
    target.tabIndex = 0;
    target.focus();
  });
  picture.pieces = pieces;
  picture.blocks = layout.blocks;
  // What a part said goes when the pointer or the focus leaves the map.
  const forget = () => {
    caption.textContent = '';
    lightSlot(results, undefined);
  };
  picture.addEventListener('pointerleave', forget);
  picture.addEventListener('focusout', (event) => {
    if (!picture.contains(event.relatedTarget)) forget();
  });
  const scale = make('p', { className: 'map-scale' });
  const legend = make('ul', { className: 'legend' }, ...mapKinds
    .filter(([kind]) => parts.some((part) => part.kind === kind))
    .map(([kind, words]) => make('li', {}, make('span', { className: `swatch k-${kind}` }), words)));
  return make('figure', { className: 'block-map' }, picture, caption, scale, legend);
}

// The blocks a map row stands for: the smallest power of two that draws `blocks` in at most
// `mostMapRows` rows.
function blocksPerRow(blocks) {
  let perRow = 8;
  while (perRow * mostMapRows < blocks) perRow *= 2;
  return perRow;
}

// Lays out every map under `root` that is new or has changed width: rows of the map's width,
// each part as wide as its blocks at one scale (the map's width for `blocksPerRow` blocks), a part
// longer than the rest of a row carried on to the next in pieces, a row's end left empty rather
// than a part stretched. A part too small to draw at `narrowestPart` pixels is drawn that wide
// and marked (hatched, and said so in its name). The scale is told under the map, in blocks.
function layOutMaps(root) {
  const gap = 2;
  // Every width read first, then every map drawn: one layout, not one for each map. A part's
  // name is shown on it only where it fits whole, told by the width of a character of the
  // names' fixed-width font.
  const probe = make('span', { className: 'piece' }, make('span', { className: 'part-name' }, 'M'.repeat(20)));
  root.querySelector('.map')?.append(probe);
  const maps = [...root.querySelectorAll('.map')].map((map) => [map, Math.floor(map.clientWidth - 2 * gap)])
    .filter(([map, width]) => width > narrowestPart && map.drawnAt !== width);
  const characterWidth = probe.firstChild.scrollWidth / 20;
  probe.remove();
  for (const [map, width] of maps) {
    map.drawnAt = width;
    // A part that had the focus keeps it, though drawn anew.
    const focused = map.contains(document.activeElement) ? document.activeElement : null;
    const perRow = blocksPerRow(map.blocks);
    const scale = width / perRow;
    const rows = [];
    let row = null;
    let room = 0;
    const newRow = () => {
      row = make('div', { className: 'map-row' });
      rows.push(row);
      room = width;
    };
    const place = (piece, pieceWidth) => {
      piece.style.width = `${pieceWidth}px`;
      if (piece.classList.contains('part')) piece.classList.toggle('tight', piece.textContent.length * characterWidth > pieceWidth - 4);
      row.append(piece);
      room -= pieceWidth + gap;
    };
    newRow();
    for (const piece of map.pieces) {
      const exact = Number(piece.dataset.count) * scale;
      const widened = exact < narrowestPart;
      piece.classList.toggle('widened', widened);
      const name = `${piece.dataset.name}${widened ? ' (too small to draw to scale: drawn wider)' : ''}`;
      piece.setAttribute('aria-label', name);
      piece.title = name;
      let left = widened ? narrowestPart : exact;
      let next = piece;
      while (left > 0) {
        if (left <= room + 0.001) {
          place(next, left);
          break;
        }
        // Carried on: a piece on this row and one on the next, each a fingertip wide at least.
        const here = Math.min(room, left - narrowestPart);
        if (!widened && here >= narrowestPart) {
          place(next, here);
          left -= here;
          next = make('span', { className: `${piece.className.replace('part ', '')} more`, title: name });
          next.setAttribute('aria-hidden', 'true');
          next.dataset.part = piece.dataset.part;
          if (piece.dataset.slot !== undefined) next.dataset.slot = piece.dataset.slot;
        } else if (room === width) {
          place(next, Math.min(left, width));
          left -= Math.min(left, width);
          if (left <= 0) break;
        }
        newRow();
      }
    }
    map.replaceChildren(...rows);
    focused?.focus();
    const barBlocks = perRow / 8;
    const bar = make('span', { className: 'scale-bar' });
    bar.style.width = `${barBlocks * scale}px`;
    const widened = map.pieces.some((piece) => piece.classList.contains('widened'));
    const words = `${plural(barBlocks, 'block')}; a row holds at most ${plural(perRow, 'block')}.`
      + `${widened ? ' Hatched parts are too small to draw to scale, and drawn wider.' : ''}`;
    // Maps side by side at one scale (a volume before and after an edit) say it once.
    const figure = map.closest('figure');
    const before = figure.previousElementSibling?.querySelector('.map-scale');
    figure.querySelector('.map-scale').replaceChildren(...(before?.words === words ? [] : ['Scale: ', bar, words]));
    figure.querySelector('.map-scale').words = words;
  }
}
new ResizeObserver(() => layOutMaps(results)).observe(results);

// Lights the table row and the map parts of the entry in `slot` within `scope` (the map of the
// volume before an edit stands apart: its slots are the old volume's).
function lightSlot(scope, slot) {
  for (const lit of document.querySelectorAll('.lit')) lit.classList.remove('lit');
  if (slot === undefined) return;
  for (const node of scope.querySelectorAll(`[data-slot="${slot}"]`)) {
    const before = node.closest('figure[data-when="before"]');
    if (!before || before === scope) node.classList.add('lit');
  }
}

// What a run came to, in words: one sentence for each outcome a program can have, and whether
// it is shown as a problem. `run.detail` is the message or count the outcome comes with.
const sentences = {
  diskpeel: {
    written: (run, files) => [`${plural(files.length, 'file')}, as diskpeel writes them.`, false],
    renamed: (run, files) => [`${plural(files.length, 'file')}, as diskpeel writes them; `
      + `${plural(Number(run.detail), 'name')} taken by an earlier file, so `
      + `${Number(run.detail) === 1 ? 'that file gets' : 'those files get'} a number: see the messages below.`, false],
    noFiles: () => ['This volume lists no files.', false],
    someNotWritten: (run, files) => [`${plural(files.length, 'file')} written; `
      + `${plural(Number(run.detail), 'entry', 'entries')} could not be: see the messages below.`, true],
    notLifVolume: (run) => [`diskpeel does not take this file: ${run.detail}.`, true],
  },
  magstrip: {
    written: () => ['The card image, as magstrip writes it.', false],
    warning: (run) => [`The card image, written with a warning: ${run.detail}.`, true],
    refused: (run) => [`magstrip refused this file: ${run.detail}.`, true],
  },
  headswap: {
    written: (run) => [`The card with the header ${run.detail}, as headswap leaves it.`, false],
    refused: () => ['headswap found neither an HP 48 nor an HP 49 object header at the start, '
      + 'so it leaves this file as it is.', true],
  },
  diskpack: {
    written: (run, files) => [`The volume ${files[0].name}, as diskpack writes it.`, false],
    refused: () => ['diskpack refused: nothing was written, see the messages below.', true],
  },
  cardpeel: {
    written: () => ['The file this card carries, as cardpeel writes it.', false],
    refused: (run) => [`cardpeel refused this card: ${run.detail}.`, true],
  },
};

function outcome(program, run, files) {
  const [words, problem] = sentences[program][run.outcome](run, files);
  return { words, problem };
}

// The panel of one run of `program` on `input`; `given` is that run when it was made already.
function runPanel(program, input, { map = true, given = null } = {}) {
  const asText = program === 'magstrip' && input.kind === 'text';
  const command = program === 'magstrip' && hp49.checked ? `magstrip ${input.name}, HP 49 header`
    : `${program} ${input.name}`;
  const heading = make('h2', { tabIndex: -1 }, command);
  const panel = make('section', { className: 'run' }, heading);
  panel.dataset.program = program;

  const run = given ?? (program === 'magstrip' ? lifcard.magstrip(input.bytes, input.name, hp49.checked, asText)
    : program === 'diskpeel' ? lifcard.diskpeel(input.bytes, input.name, mostEntries)
      : lifcard[program](input.bytes, input.name));
  // The open file's volume as read, kept with the state it was read in: the map before its next
  // edit is drawn from it, not read again.
  if (program === 'diskpeel' && input.state !== undefined) input.peeled = { state: input.state, run };
  // diskpeel names its files; their bytes are made when a download or Open asks for them, from
  // the volume as it was run.
  const { bytes: volumeBytes, name: volumeName } = input;
  const files = run.files.map((file, index) => ({
    name: textOf(file.name),
    bytes: file.bytes ?? (() => lifcard.peeledFiles(volumeBytes, volumeName, mostEntries, index)),
  }));

  panel.dataset.status = String(run.status);
  panel.dataset.outcome = run.outcome;
  // The entries behind the directory's end marker (deleted files, disk-format fill) are listed
  // and written as diskpeel lists and writes them, but they are no files of the volume.
  const behind = (run.entries ?? []).filter((entry) => entry.pastEndMarker);
  const ofVolume = files.filter((_, index) => !behind.some((entry) => entry.file === index));
  const { words, problem } = outcome(program, run, ofVolume);
  panel.append(make('p', { className: problem ? 'outcome problem' : 'outcome' }, words));
  if (behind.length) {
    panel.append(make('p', { className: 'note past-end-note' }, `Behind the directory's end marker: `
      + `${plural(behind.length, 'entry', 'entries')} (deleted files or disk-format fill), listed and written `
      + 'as diskpeel writes them; they hold no file of the volume, and take no edit.'));
  }
  if (asText && !magstrip.isText(input.name)) {
    panel.append(make('p', { className: 'note' }, `${input.name} read as a text file, as magstrip reads a .TXT file.`));
  }
  const tooMany = run.entriesLeft > 0;
  if (tooMany) {
    panel.append(make('p', { className: 'outcome problem too-many' }, `This volume's directory lists `
      + `${(mostEntries + run.entriesLeft).toLocaleString('en')} files; the page shows the first `
      + `${mostEntries.toLocaleString('en')} and does not edit it. diskpeel and diskpack on the console take all of it.`));
  }
  // An archived volume (an ImageDisk or TeleDisk image) is read, never rewritten: the way to edit
  // it is a LIF volume made of it.
  const archived = Boolean(run.archive);
  const editable = input === current && run.layout && !tooMany && !archived;
  // A volume shows what it holds first: the actions on it, its map, its files, then the report.
  if (editable) panel.append(volumeToolbar(input));
  if (archived && input === current) panel.append(archiveToolbar(input, run.archive));
  if (run.layout && map) panel.append(blockMap(run.layout, run.entries));
  let zipLink = null;
  if (program === 'diskpeel' && files.length) {
    const zipName = lifcard.offeredName(`${input.name.replace(/\.[^.]*$/, '') || 'volume'}.zip`);
    // Stored, not compressed: the files are small, the archive never leaves this computer,
    // and storing keeps a volume of hundreds of files quick to list. Made when first asked for.
    const zip = () => {
      const all = lifcard.peeledFiles(volumeBytes, volumeName, mostEntries, -1);
      return zipSync(Object.fromEntries(files.map((file, index) => [file.name, all[index]])), { level: 0 });
    };
    zipLink = downloadLink(zipName, zip, `Download all ${plural(files.length, 'file')} as ${zipName}`);
    zipLink.className = 'zip';
  }
  if (run.entries?.length) panel.append(...skippable(volumeTable(run.entries, files, editable, { name: input.name, bytes: input.bytes }), run.entries.length));
  if (zipLink) panel.append(make('p', {}, zipLink));
  panel.append(...streams(program, run));
  if (!run.entries && files.length) panel.append(fileList(files));
  return panel;
}

// A run's report and messages, each in a box of its own that wraps its lines. A card's track
// lines (one a track, 68 for a large LEX file) are folded into one line that opens on request;
// opened, the report reads as the console's, byte for byte: the folded line's words are drawn,
// not part of the text.
function streams(program, run) {
  const report = make('pre', { className: 'report', tabIndex: 0 });
  const { from, to } = run.tracks ?? { from: run.stdout.length, to: run.stdout.length };
  const trackCount = linesOf(textOf(run.stdout.subarray(from, to))).length;
  if (trackCount > 1) {
    const summary = make('summary');
    summary.dataset.words = `${plural(trackCount, 'track')} written: the ${trackCount} lines`;
    summary.setAttribute('aria-label', summary.dataset.words);
    report.append(textOf(run.stdout.subarray(0, from)),
      make('details', { className: 'tracks' }, summary, textOf(run.stdout.subarray(from, to))),
      textOf(run.stdout.subarray(to)));
  } else {
    report.append(textOf(run.stdout));
  }
  report.setAttribute('aria-label', `${program} report`);
  if (!run.stderr.length) return [report];
  const errors = make('pre', { className: 'errors', tabIndex: 0 }, textOf(run.stderr));
  errors.setAttribute('aria-label', `${program} messages`);
  return [report, errors];
}

const magstrip = { isText: (name) => /\.txt$/i.test(name) };

// ---- making and editing volumes

// The open volume's actions, in one group before its map and table: Add files, Compact, Label,
// Undo and Redo through its states, and the volume itself to download.
function volumeToolbar(doc) {
  const bar = make('div', { className: 'edits', role: 'group' });
  bar.setAttribute('aria-label', `Actions on ${doc.name}`);
  const lastPast = doc.past.at(-1);
  const nextFuture = doc.future.at(-1);
  const undo = button('Undo', undoEdit, lastPast ? `Undo: ${lastPast.what} (Ctrl+Z)` : 'Undo: nothing to undo');
  const redo = button('Redo', redoEdit, nextFuture ? `Redo: ${nextFuture.what} (Ctrl+Y)` : 'Redo: nothing to redo');
  undo.id = 'undo';
  redo.id = 'redo';
  undo.disabled = !lastPast;
  redo.disabled = !nextFuture;
  // What the history holds, for whoever looks: its steps each way, and their bytes.
  Object.assign(bar.dataset, { undoSteps: doc.past.length, redoSteps: doc.future.length, historyBytes: doc.historyBytes ?? 0 });
  const labelSlot = make('span', { className: 'label-slot' });
  const labelButton = button('Label', () => askIn(labelSlot, {
    value: '', label: 'New label of the volume', size: 7,
    hint: 'Enter sets it, Escape cancels.',
    tell: (typed) => labelNoteFor(typed),
    confirm: (typed, field) => {
      const { text, problem } = labelFrom(typed);
      if (problem) {
        refuseBeside(field.parentNode, [problem]);
        return false;
      }
      return editVolume({}, ['--label', text], `label the volume ${text}`, field.parentNode, field);
    },
  }), 'Label the volume');
  const download = downloadLink(doc.name, doc.bytes, `Download ${doc.name}`, () => markSaved(doc));
  download.className = 'button download-volume';
  bar.append(
    button('Add files…', (event) => {
      askedBy = event.currentTarget;
      packPicker.click();
    }, `Add files to ${doc.name}`),
    button('Compact', () => editVolume({}, ['--compact'], 'compact the volume', bar), 'Compact the volume: its files together, the free space in one piece'),
    labelButton, labelSlot, undo, redo, download);
  return bar;
}

// The actions on an archived volume: a LIF volume made of it, which takes edits.
function archiveToolbar(doc, kind) {
  const bar = make('div', { className: 'edits', role: 'group' });
  bar.setAttribute('aria-label', `Actions on ${doc.name}`);
  bar.append(make('span', {}, `${kind === 'ImageDisk' ? 'An' : 'A'} ${kind} image is read here, never rewritten. `),
    button('Save as a LIF volume', () => saveAsLifVolume(doc, bar), `Save as a LIF volume: ${doc.name} made a LIF volume, which takes edits`));
  return bar;
}

// A table with a link before it that skips to what follows it: a volume of hundreds of files is
// hundreds of stops of the keyboard.
function skippable(table, rows) {
  const skip = make('a', { className: 'visually-hidden skip', href: '#' }, `Skip the table of ${plural(rows, 'file')}`);
  skip.addEventListener('click', (event) => {
    event.preventDefault();
    const after = [...table.parentNode.querySelectorAll('a[href], button:not(:disabled), [tabindex="0"]')]
      .find((node) => table.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_FOLLOWING && !table.contains(node));
    after?.focus();
  });
  return [make('p', { className: 'skip-line' }, skip), table];
}

// A label as diskpack gives it (upper-cased), or why a volume cannot take it, by diskpack's own
// rule (1 to 6 letters and digits, the first a letter): `text` the label a volume gets and
// `changes` what that changed of what was typed, or `problem` why it gets none.
function labelFrom(typed) {
  // An empty field asks for no label.
  if (typed === '') return { text: '', changes: [] };
  const { label, fault } = lifcard.volumeLabelFor(typed);
  if (fault) {
    return { text: '', problem: `A volume label is 1 to 6 letters and digits, the first a letter; ${typed} ${fault}.`, changes: [] };
  }
  return { text: label, changes: label !== typed ? ['upper-cased'] : [] };
}

// Runs diskpack with `options` (and `bySlot`, the edits of table rows) on `volume` ({ name,
// bytes }, or a new volume's { name }; with `source`, the archived volume { name, bytes } a new
// LIF volume `volume` is made of) and `inputs` ([{ name, bytes, time }]). Written, the finished
// volume is shown as diskpeel shows it, with the run's report and the block map before and
// after, returning true: an edit of the open volume (`edit`, in words) is a new state of it,
// which Undo takes back; any other run opens the volume it made beside what is open. Refused, it
// changes nothing on the page and returns the run. The heading says in words what was done
// (`title`, or the edit), never as a console command. An edit of a volume comes back as what it
// changed (`run.edit`), made on the open volume's own bytes, or on a copy of a volume given.
function pack(options, volume, inputs, { bySlot = null, edit = null, title = edit, source = null } = {}) {
  const operands = ['--', volume.name, ...inputs.map((input) => input.name)];
  const fromSource = source ? ['--from', source.name] : [];
  const run = step('pack', () => lifcard.diskpack([...fromSource, ...options, ...operands], (source ?? volume).bytes ?? null,
    inputs.map((input) => ({ bytes: input.bytes, time: input.time })), localSeconds(Date.now()), bySlot));
  if (!run.files.length) return run;
  const place = placeOf(document.activeElement);
  const name = textOf(run.files[0].name);
  const editing = edit !== null && volume === current && current?.kind === 'volume';
  // The volume before, as diskpeel reads it, for its map: the open volume's as last read.
  const given = source ?? volume;
  const before = !given.bytes ? null : editing && current.peeled?.state === current.state ? current.peeled.run
    : step('peel', () => lifcard.diskpeel(given.bytes, given.name, mostEntries));
  // The open volume takes its new state; a run on anything else opens a volume of its own,
  // whose Undo goes back to the volume it was given, if any (a volume made of an archived one
  // starts anew).
  // An edit that changes no byte (a file replaced by the bytes the volume holds already) keeps
  // the volume's state: nothing to undo, nothing unsaved.
  // (diskpack hands back only the runs of blocks that differ.)
  const unchanged = editing && run.edit && run.edit.size === current.bytes.length && !run.edit.changes.length;
  let doc;
  if (unchanged) {
    doc = current;
  } else if (editing) {
    doc = current;
    const after = { name, state: newState() };
    const change = historyStep(doc.bytes, run.edit, edit, { name: doc.name, state: doc.state }, after);
    Object.assign(doc, { name, bytes: applyChange(doc.bytes, run.edit), state: after.state });
    remember(doc, change);
  } else if (run.edit) {
    const made = applyChange(run.edit.size === volume.bytes.length ? volume.bytes.slice() : volume.bytes, run.edit);
    doc = openDoc(name, made, 'volume', { saved: false });
    // The volume given is the one the user has as a file: Undo goes back to it.
    const dropped = { name: volume.name, state: newState() };
    remember(doc, historyStep(volume.bytes, run.edit, title, dropped, { name, state: doc.state }));
    doc.saved = dropped.state;
  } else {
    doc = openDoc(name, run.files[0].bytes, 'volume', { saved: false });
  }
  current = doc;
  const heading = make('h2', { tabIndex: -1 }, `diskpack on ${volume.name}: ${title}`);
  const panel = make('section', { className: 'run' }, heading);
  panel.dataset.program = 'diskpack';
  panel.dataset.status = String(run.status);
  panel.dataset.outcome = run.outcome;
  const { words, problem } = outcome('diskpack', run, [{ name }]);
  panel.append(make('p', { className: problem ? 'outcome problem' : 'outcome' }, words));
  const maps = make('div', { className: 'maps' });
  const mapOf = (shownRun, title) => {
    if (!shownRun.layout) return;
    const figure = blockMap(shownRun.layout, shownRun.entries);
    figure.dataset.when = title.toLowerCase();
    figure.prepend(make('figcaption', {}, title));
    maps.append(figure);
  };
  // The volume read back as diskpeel reads it: its map here, its table above.
  const unpacked = step('peel', () => lifcard.diskpeel(doc.bytes, doc.name, mostEntries));
  forgetLinks(doc);
  step('draw', () => {
    if (before) mapOf(before, 'Before');
    mapOf(unpacked, 'After');
    panel.append(maps);
    const link = downloadLink(doc.name, doc.bytes, doc.name, () => markSaved(doc));
    link.className = 'volume';
    panel.append(make('p', { className: 'files' }, 'The volume: ', link));
    panel.append(...streams('diskpack', run));
    doc.view.replaceChildren(runPanel('diskpeel', doc, { map: false, given: unpacked }), panel);
  });
  showDoc(doc);
  status.textContent = unchanged ? `${doc.name}: nothing changed: the volume holds what ${edit} would make.`
    : editing ? `${doc.name}: ${edit}, done. Undo (Ctrl+Z) takes it back.`
    : `${doc.name} (${plural(doc.bytes.length, 'byte')}), made by diskpack.`;
  if (editing) focusPlace(doc.view, place);
  else focusSoon(heading);
  return true;
}

// Keeps the step `change` of `doc` for Undo; a new edit ends what Redo had.
function remember(doc, change) {
  doc.past.push(change);
  doc.future = [];
  doc.historyBytes = keepWithin(doc.past, doc.future, { mostSteps: mostUndoSteps, mostBytes: mostUndoBytes });
}

// The reasons of a refused run, one line each, in the page's words.
function reasonsOf(run) {
  if (!run.problems) return textOf(run.stderr).split(/\r?\n/).filter(Boolean).map((line) => line.replace(/^diskpack: /, ''));
  return run.problems.map((problem) => `${textOf(problem.subject)}: ${textOf(problem.message)}${remedyWords[problem.remedy] ?? ''}`);
}

// True when a refused run offers the way out `remedy` for one of its refusals.
const offersRemedy = (run, ...remedies) => (run.problems ?? []).some((problem) => remedies.includes(problem.remedy));

// Edits the volume on the page: the rows' edits `bySlot`, or diskpack `options`, in words
// `what`. Refused, the reasons go beside `anchor` and the field `field` (if any) stays open.
// The measure lifcard:edit tells how long it took, and the mark lifcard:edit-steps each step's.
function editVolume(bySlot, options, what, anchor, field = null) {
  if (current?.kind !== 'volume') return false;
  performance.clearMarks('lifcard:edit');
  performance.clearMarks('lifcard:edit-steps');
  performance.clearMeasures('lifcard:edit');
  performance.mark('lifcard:edit');
  stepTimes = {};
  let result = false;
  guarded(() => {
    const slotted = Object.keys(bySlot).length > 0;
    const run = pack(slotted ? [] : options, current, [], { bySlot: slotted ? bySlot : null, edit: what });
    if (run === true) {
      result = true;  // pack() said what was done
      return;
    }
    const box = refuseBeside(anchor, reasonsOf(run));
    field?.setAttribute('aria-describedby', `${field.getAttribute('aria-describedby')} ${box.id}`);
  });
  step('layout', () => document.body.getBoundingClientRect());
  performance.mark('lifcard:edit-steps', { detail: stepTimes });
  performance.measure('lifcard:edit', 'lifcard:edit');
  return result;
}

// Goes back to the shown volume before its last edit (Undo), or forward to the one after it
// (Redo).
function undoEdit() { stepTo('past', 'future', 'Undone'); }
function redoEdit() { stepTo('future', 'past', 'Redone'); }
function stepTo(from, to, done) {
  const doc = current;
  if (!doc?.[from].length || doc.kind !== 'volume') return;
  const place = placeOf(document.activeElement);
  const step = doc[from].pop();
  doc[to].push(step);
  const [change, state] = from === 'past' ? [step.undo, step.before] : [step.redo, step.after];
  Object.assign(doc, { name: state.name, bytes: applyChange(doc.bytes, change), state: state.state });
  guarded(() => {
    forgetLinks(doc);
    doc.view.replaceChildren(runPanel('diskpeel', doc));
    showDoc(doc);
    status.textContent = `${done}: ${step.what}. ${doc.name} (${plural(doc.bytes.length, 'byte')}).`;
    focusPlace(doc.view, place);
  });
}

// Moves the focus to `node` once the page has laid out what it now shows: focused at once, the
// browser would lay the page out for it, and then once more to draw it.
function focusSoon(node) {
  requestAnimationFrame(() => {
    if (node.isConnected) node.focus();
  });
}

// Where the focus is in a volume's view, to be found again once the view is drawn anew: a button
// of its actions, or a row of its table (by its place); `null` elsewhere.
function placeOf(node) {
  const row = node?.closest?.('tr[data-slot]');
  if (row) return { row: [...row.parentNode.querySelectorAll(':scope > tr[data-slot]')].indexOf(row) };
  const inBar = node?.closest?.('.edits');
  if (inBar) return { action: node.matches('button') ? node.textContent : 'Label' };
  return null;
}
function focusPlace(view, place) {
  const heading = view.querySelector('h2');
  let target = null;
  if (place?.row !== undefined) {
    const rows = view.querySelectorAll('.run[data-program="diskpeel"] tbody > tr[data-slot]');
    target = rows[Math.min(place.row, rows.length - 1)]?.querySelector('th');
  } else if (place?.action) {
    target = [...view.querySelectorAll('.edits button')].find((node) => node.textContent === place.action && !node.disabled);
  }
  (target ?? heading)?.focus();
}

// The name a file goes onto a volume under: a plain-text file of another extension is taken as
// text there too, as a .TXT file of its name.
function asPacked(input, kind) {
  if (kind !== 'text' || magstrip.isText(input.name) || /\.rom$/i.test(input.name)) return input;
  return { ...input, name: `${input.name.replace(/\.[^.]*$/, '')}.TXT` };
}

// Files onto a volume: a volume among them gets the others added; else, with `intoOpen`, the
// open volume does; otherwise they go onto a new volume of the chosen medium and label, named
// after the label. `extra` are options asked by the offers of a refusal (Replace, a name), and
// `replacing` the names of the files Replace was asked for. The refusal goes beside `anchor`,
// the control that asked. A file the volume cannot take never costs the others: diskpack takes
// a run whole or not at all, so the run is made again without the files it refused, and those
// are listed beside the volume's actions, each with its reasons and ways forward. True when a
// volume was written.
function packFiles(inputs, { intoOpen = false, extra = [], replacing = [], anchor = drop } = {}) {
  document.querySelector('.refusal')?.remove();
  const kinds = new Map(inputs.map((input) => [input, lifcard.kindOf(input.bytes, input.name)]));
  const at = inputs.findIndex((input) => kinds.get(input) === 'volume');
  const name = loneName.value.trim();
  const naming = !extra.includes('--name') && name && inputs.length - (at >= 0 ? 1 : 0) === 1 ? ['--name', name] : [];
  let target;
  let options;
  let files;
  if (at >= 0) {
    [target, options, files] = [inputs[at], [...naming, ...extra], inputs.filter((_, i) => i !== at)];
  } else if (intoOpen && current?.kind === 'volume') {
    [target, options, files] = [current, [...naming, ...extra], inputs];
  } else {
    const { text, problem } = labelFrom(label.value.trim());
    if (problem) {
      const box = refuseBeside(label.parentNode, [`Nothing was written: ${problem}`]);
      focusSoon(box.querySelector('button') ?? label);
      return false;
    }
    target = { name: `${text || 'VOLUME'}.LIF` };
    options = ['--medium', medium.value, ...(text ? ['--label', text] : []), ...naming, ...extra];
    files = inputs;
  }
  files = files.map((file) => asPacked(file, kinds.get(file)));
  const packFew = (few) => {
    const words = editWords(few, options, replacing);
    return pack(options, target, few, { edit: target === current ? words : null, title: packTitle(options, words) });
  };
  const first = packFew(files);
  let run = first;
  let kept = files;
  const leftOut = [];
  while (run !== true) {
    const refused = refusedFiles(run, kept);
    if (!refused) break;
    leftOut.push(...refused);
    kept = kept.filter((file) => !refused.some((entry) => entry.file === file));
    run = packFew(kept);
  }
  if (run === true) {
    loneName.value = '';
    if (leftOut.length) showLeftOut(current, leftOut, kept.length);
    return true;
  }
  // Refused whole (the volume, an option, or every file): nothing was written, and the reasons
  // of the run as asked are said beside the control, with what the page offers for them.
  const offers = [];
  if (!extra.includes('--replace') && offersRemedy(first, 'replace', 'replaceLater')) {
    const asked = namesWithRemedy(first, 'replace', 'replaceLater');
    offers.push(button('Replace', () => packFiles(inputs, { intoOpen, extra: [...extra, '--replace'], replacing: asked, anchor }),
      'Replace the files of the same name on the volume'));
  }
  if (files.length === 1 && offersRemedy(first, 'replace', 'name')) {
    const slot = make('span');
    const rename = button('Rename', () => askIn(slot, {
      value: '', label: `Name on the volume for ${files[0].name}`, hint: 'Enter adds it under this name, Escape cancels',
      confirm: (newName) => {
        packFiles(inputs, { intoOpen, extra: ['--name', newName], anchor });
        return true;
      },
    }), `Rename ${files[0].name} before it goes on`);
    offers.push(rename, slot);
  }
  if (offersRemedy(first, 'fromArchive')) {
    offers.push(button('Save as a LIF volume', () => saveAsLifVolume(target, anchor), `Save as a LIF volume: ${target.name} made a LIF volume, which takes edits`));
  }
  refuseBeside(anchor, [`Nothing was written: diskpack refused ${target.name}.`, ...reasonsOf(first)], offers);
  status.textContent = '';
  if (offers.length) focusSoon(offers[0]);
  return false;
}

// The files of `files` a refused run names, each with the problems that name it ({ file,
// problems }); null when the run refused anything but those files (the volume, an option), or
// every one of them: then there is nothing to make without them.
function refusedFiles(run, files) {
  const problems = run.problems ?? [];
  if (!problems.length) return null;
  const refused = [];
  for (const problem of problems) {
    const named = files.filter((file) => file.name === textOf(problem.subject));
    if (!named.length) return null;
    for (const file of named) {
      const entry = refused.find((seen) => seen.file === file);
      if (entry) entry.problems.push(problem);
      else refused.push({ file, problems: [problem] });
    }
  }
  return refused.length < files.length ? refused : null;
}

// The files whose refusals in `run` offer one of `remedies`, by name.
const namesWithRemedy = (run, ...remedies) => (run.problems ?? [])
  .filter((problem) => remedies.includes(problem.remedy)).map((problem) => textOf(problem.subject));

// What a run of diskpack with `options` does with `files`, in words, as the status and Undo say
// it: the files it adds (under the name given) and those it puts in the place of one of their
// name (`replacing`).
function editWords(files, options, replacing = []) {
  const named = options.includes('--name') ? options[options.indexOf('--name') + 1] : null;
  if (named && files.length === 1) return `add ${files[0].name} as ${named}`;
  const replaced = options.includes('--replace') ? files.filter((file) => replacing.includes(file.name)) : [];
  const added = files.filter((file) => !replaced.includes(file));
  return [
    ...(replaced.length ? [`replace ${replaced.map((file) => file.name).join(', ')}`] : []),
    ...(added.length ? [`add ${added.map((file) => file.name).join(', ')}`] : []),
  ].join('; ');
}

// The files a batch left out, listed beside the actions of `doc` (the volume the others went
// onto): each with why the volume did not take it and what the page offers for it: Replace or
// Rename where diskpack says so, and Leave out, which lets it go. The focus goes to the first
// of them; a way forward taken is an edit of its own, which Undo takes back.
function showLeftOut(doc, leftOut, added = 0) {
  const bar = doc.view.querySelector('.edits');
  if (!bar || !leftOut.length) return;
  const box = refuseBeside(bar, [`${added ? `${plural(added, 'file')} added; ` : ''}${plural(leftOut.length, 'file')} left out:`]);
  box.classList.add('left-out');
  const rest = (entry) => leftOut.filter((other) => other !== entry);
  // A way forward for one file: a run of its own on the volume, whose refusal takes the place
  // of the file's reasons; the others stay listed either way.
  const goOn = (entry, extra, replacing = []) => {
    if (current !== doc) showDoc(doc);
    const words = editWords([entry.file], extra, replacing);
    const run = pack(extra, doc, [entry.file], { edit: words, title: words });
    if (run === true) {
      showLeftOut(doc, rest(entry));
      return;
    }
    showLeftOut(doc, leftOut.map((other) => (other === entry ? { file: entry.file, problems: run.problems ?? [], run } : other)));
  };
  const list = make('ul', { className: 'left-out-files' });
  for (const entry of leftOut) {
    const { file, problems } = entry;
    const reasons = problems.length ? problems.map((problem) => `${textOf(problem.subject)}: ${textOf(problem.message)}${remedyWords[problem.remedy] ?? ''}`)
      : reasonsOf(entry.run);
    const remedies = problems.map((problem) => problem.remedy);
    const offers = [];
    if (remedies.some((remedy) => remedy === 'replace' || remedy === 'replaceLater')) {
      offers.push(button('Replace', () => goOn(entry, ['--replace'], [file.name]), `Replace the file of the same name with ${file.name}`));
    }
    if (remedies.some((remedy) => ['replace', 'replaceLater', 'name'].includes(remedy))) {
      const slot = make('span');
      offers.push(button('Rename', () => askIn(slot, {
        value: '', label: `Name on the volume for ${file.name}`, hint: 'Enter adds it under this name, Escape cancels',
        confirm: (newName) => {
          goOn(entry, ['--name', newName]);
          return true;
        },
      }), `Rename ${file.name} before it goes on`), slot);
    }
    offers.push(button('Leave out', () => {
      const others = rest(entry);
      status.textContent = `${file.name} left out.`;
      if (others.length) {
        showLeftOut(doc, others);
        return;
      }
      box.remove();
      focusPlace(doc.view, { action: 'Add files…' });
    }, `Leave out ${file.name}`));
    list.append(make('li', {}, ...reasons.map((reason) => make('p', {}, reason)), make('p', { className: 'offers' }, ...offers)));
  }
  box.append(list);
  focusSoon(box.querySelector('button'));
}

// What a run of packFiles does, in words, for its heading: `words` (what is added or replaced,
// as editWords says), onto a new volume of the medium and label chosen.
function packTitle(options, words) {
  const valueOf = (option) => (options.includes(option) ? options[options.indexOf(option) + 1] : null);
  if (!valueOf('--medium')) return words;
  const label = valueOf('--label');
  return `a new volume on the ${medium.selectedOptions[0].textContent}${label ? `, labelled ${label}` : ''}; ${words}`;
}

// A LIF volume made of the archived volume `archive` ({ name, bytes }), as diskpack makes one of
// an ImageDisk or TeleDisk image: opened beside it, ready for edits and download. Refused, the
// reasons go beside `anchor`, the control that asked.
function saveAsLifVolume(archive, anchor = drop) {
  document.querySelector('.refusal')?.remove();
  const name = `${archive.name.replace(/\.[^.]*$/, '') || 'VOLUME'}.LIF`;
  guarded(() => {
    const run = pack([], { name }, [], { source: archive, title: `a LIF volume made of ${archive.name}` });
    if (run !== true) refuseBeside(anchor, [`Nothing was written: diskpack refused ${archive.name}.`, ...reasonsOf(run)]);
  });
}

function show(kind, focusResults) {
  const doc = current;
  forgetLinks(doc);
  doc.kind = kind;
  if (kind === 'unknown' || kind === 'foreign') {
    const what = kind === 'foreign'
      ? `${doc.name} is ${lifcard.formWords(doc.bytes, doc.name)}, not an HP-71 file.`
      : `${doc.name} is not a LIF volume, an HP-71 file (a LIF file, a text file or a ROM body) `
        + 'or an HP 48/49 card image.';
    doc.view.replaceChildren(make('p', { className: 'problem', role: 'alert' }, `${what} To convert it all the same, choose what to read it as.`));
    showDoc(doc);
    status.textContent = '';
    return;
  }
  const panels = step('draw', () => programsFor[kind].map((program) => runPanel(program, doc)));
  doc.view.replaceChildren(...panels);
  showDoc(doc);
  status.textContent = describe(doc);
  if (focusResults) focusSoon(panels[0].querySelector('h2'));
}

// Opens a file beside what is open, read as `kind` ('auto': as what it is).
function openFile(name, bytes, kind) {
  if (bytes.length > largestInput) {
    showProblem(`${name} holds ${bytes.length} bytes; the page takes files of up to ${largestInput} bytes.`);
    return;
  }
  if (!lifcard) return;
  guarded(() => {
    current = openDoc(name, bytes, null, { readable: true });
    show(kind === 'auto' ? step('recognise', () => lifcard.kindOf(bytes, name)) : kind, true);
  });
}

// ---- what is open: every file opened and every volume made, each with its own view and, for
// a volume, its own Undo history. One is shown at a time; the list of what is open shows the
// others, marks a volume with edits not yet downloaded, and closes them. Opening a file never
// takes the place of one the user has changed, and leaving the page with such a volume asks
// first.

const openFiles = element('open-files');
const openList = element('open-list');
const docs = [];
let docCount = 0;

// Each state a file open takes (opened, edited, undone or redone to) has a number of its own.
let stateCount = 0;
function newState() {
  stateCount += 1;
  return stateCount;
}

// True for a file whose bytes are not those the user has as a file: a volume edited since it
// was opened or last downloaded (read as another kind since, or not), or made here and not yet
// downloaded.
const unsaved = (doc) => doc.state !== doc.saved;

const sameBytes = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

// A file newly open: `bytes` its own, which its edits change in place (no one else holds
// them); `state` the number of the state it is in, `saved` that of the state the user has as a
// file (none for a volume made here, `saved` false); `readable` whether it may be read as
// another kind, `past` and `future` the steps of Undo and Redo, `peeled` its volume as last
// read, `links` the object URLs of its downloads, `view` what shows it. The same file opened
// again while unchanged takes the place of the one open, which loses nothing.
function openDoc(name, bytes, kind, { saved = true, readable = false } = {}) {
  docCount += 1;
  const state = newState();
  const doc = { id: docCount, name, bytes, kind, state, saved: saved ? state : null, readable, past: [], future: [],
    historyBytes: 0, peeled: null, links: [], view: make('div', { className: 'doc' }) };
  const same = docs.findIndex((other) => other.name === name && !unsaved(other) && !other.past.length
    && !other.future.length && sameBytes(other.bytes, bytes));
  if (same >= 0) forgetLinks(docs.splice(same, 1, doc)[0]);
  else docs.push(doc);
  return doc;
}

function forgetLinks(doc) {
  for (const url of doc.links) URL.revokeObjectURL(url);
  doc.links = [];
}

function markSaved(doc) {
  doc.saved = doc.state;
  drawOpenList();
}

function describe(doc) {
  const size = `${doc.name} (${plural(doc.bytes.length, 'byte')})`;
  if (!doc.readable) return `${size}, made by diskpack${unsaved(doc) ? ', not yet downloaded' : ''}.`;
  return `${size}, read as ${kindWords[doc.kind] ?? 'nothing the page knows'}${unsaved(doc) ? ', edited, not yet downloaded' : ''}.`;
}

// Shows `doc` in the results; the messages about other files outside their views go.
function showDoc(doc) {
  current = doc;
  notice.replaceChildren();
  if (results.firstChild !== doc.view || results.childNodes.length !== 1) results.replaceChildren(doc.view);
  for (const box of document.querySelectorAll('.refusal')) if (!results.contains(box)) box.remove();
  readAs.hidden = !doc.readable;
  for (const choice of readAs.querySelectorAll('button')) {
    choice.setAttribute('aria-pressed', String(choice.dataset.kind === doc.kind));
  }
  drawOpenList();
  step('layout', () => layOutMaps(results));
}

// Closes `doc`, asking first when it holds edits not downloaded; the next one open is shown.
function closeDoc(doc) {
  if (unsaved(doc) && !window.confirm(`${doc.name} has edits not yet downloaded. Close it all the same?`)) return;
  forgetLinks(doc);
  const at = docs.indexOf(doc);
  docs.splice(at, 1);
  const next = docs[Math.min(at, docs.length - 1)];
  if (doc === current && next) {
    showDoc(next);
  } else if (doc === current) {
    current = null;
    results.replaceChildren();
    readAs.hidden = true;
    for (const box of document.querySelectorAll('.refusal')) box.remove();
  }
  drawOpenList();
  status.textContent = `${doc.name} closed.`;
  (openList.querySelector('[aria-current="true"]') ?? picker).focus();
}

function drawOpenList() {
  openFiles.hidden = docs.length === 0;
  openList.replaceChildren(...docs.map((doc) => {
    const name = make('button', { type: 'button', className: 'open-name' }, doc.name,
      ...(unsaved(doc) ? [make('span', { className: 'unsaved' }, ' edited, not downloaded')] : []));
    if (doc === current) name.setAttribute('aria-current', 'true');
    name.addEventListener('click', () => {
      showDoc(doc);
      status.textContent = describe(doc);
      doc.view.querySelector('h2')?.focus();
    });
    return make('li', {}, name, button('Close', () => closeDoc(doc), `Close ${doc.name}`));
  }));
}

// Leaving the page, or closing its tab, with a volume's edits not downloaded asks first.
window.addEventListener('beforeunload', (event) => {
  if (!docs.some(unsaved)) return;
  event.preventDefault();
  event.returnValue = '';
});

// Runs `action`, timing it as one step of opening a file (the measure lifcard:step:NAME, which
// adds up when a step runs more than once).
function step(name, action) {
  const started = performance.now();
  try {
    return action();
  } finally {
    stepTimes[name] = (stepTimes[name] ?? 0) + performance.now() - started;
  }
}
let stepTimes = {};

// Shows the current file as the kind `chooseKind` names, or the reason it could not; focus
// moves to the results only for a newly opened file, never away from a switch being used.
function present(chooseKind, focusResults = false) {
  if (!lifcard || !current) return;
  guarded(() => show(chooseKind(), focusResults));
}

// Runs `action` with the converters; should they stop (out of memory, say), the module is
// gone for good after an abort: a fresh one is loaded.
function guarded(action) {
  try {
    action();
  } catch (error) {
    showProblem(`The converters stopped on ${current?.name ?? 'these files'}: ${error.message ?? error}. Try again.`);
    lifcard = null;
    load();
  }
}

// Opens the files picked or dropped: one file is shown as what it is, several (or any number
// when `toVolume`) go onto a volume, the open one when `intoOpen`. The measure lifcard:open
// tells how long it took.
async function openPicked(fileList, { toVolume = false, intoOpen = false } = {}) {
  performance.clearMarks('lifcard:open');
  performance.clearMarks('lifcard:steps');
  performance.clearMeasures('lifcard:open');
  performance.mark('lifcard:open');
  stepTimes = {};
  const started = performance.now();
  let inputs;
  try {
    inputs = await readPicked(fileList);
  } catch (error) {
    showProblem(error.message);
    return;
  }
  stepTimes.read = performance.now() - started;
  if (!lifcard) return;
  if (inputs.length === 1 && !toVolume) openFile(inputs[0].name, inputs[0].bytes, 'auto');
  else {
    // A refusal goes beside the control that asked: the volume's Add files… button (its group of
    // actions), or the drop zone's own.
    const fromBar = intoOpen && askedBy?.isConnected ? askedBy.closest('.edits') : null;
    const anchor = fromBar ?? (intoOpen ? packPicker.nextElementSibling : toVolume ? newPicker.nextElementSibling : drop);
    askedBy = null;
    guarded(() => packFiles(inputs, { intoOpen, anchor }));
  }
  // The time of each step (reading the files, packing, reading the volume back, drawing), and
  // of laying the page out, which the browser does after this.
  step('layout', () => document.body.getBoundingClientRect());
  performance.mark('lifcard:steps', { detail: stepTimes });
  performance.measure('lifcard:open', 'lifcard:open');
}

// Reads the files picked: [{ name, bytes, time }]. Several that together are no larger than one
// input may be are read as one piece (each read waits its turn with the browser, and hundreds of
// small files read one by one take longer than packing them); else each on its own, and a file
// that cannot be read is named.
async function readPicked(fileList) {
  const files = Array.from(fileList);
  const tooLarge = files.find((file) => file.size > largestInput);
  if (tooLarge) throw new Error(`${tooLarge.name} holds ${tooLarge.size} bytes; the page takes files of up to ${largestInput} bytes.`);
  const input = (file, bytes) => ({ name: file.name, bytes, time: localSeconds(file.lastModified) });
  if (files.length > 1 && files.reduce((sum, file) => sum + file.size, 0) <= largestInput) {
    try {
      const all = new Uint8Array(await new Blob(files).arrayBuffer());
      let end = 0;
      return files.map((file) => {
        end += file.size;
        return input(file, all.subarray(end - file.size, end));
      });
    } catch {
      // Read one by one below, which names the file that cannot be read.
    }
  }
  return Promise.all(files.map(async (file) => {
    try {
      return input(file, new Uint8Array(await file.arrayBuffer()));
    } catch (error) {
      throw new Error(`${file.name} could not be read: ${error.message ?? error}.`);
    }
  }));
}

async function load() {
  try {
    lifcard = await createLifcard();
    status.textContent = 'Ready: drop a file or choose one.';
  } catch (error) {
    showProblem(`The converters could not be loaded (${error.message ?? error}). `
      + 'The page must be opened from a web server, even a local one: see the README.');
  }
}

const drop = element('drop');
// The volume's Add files… button that last asked for files: their refusal goes beside it.
let askedBy = null;
const picker = element('picker');
const packPicker = element('pack-picker');
const newPicker = element('new-picker');
for (const [input, how] of [[picker, {}], [packPicker, { toVolume: true, intoOpen: true }], [newPicker, { toVolume: true }]]) {
  input.addEventListener('change', () => {
    if (input.files.length) openPicked([...input.files], how);
    input.value = '';
  });
}
// The files for a volume asked for by the drop zone's own button, not a volume's Add files….
packPicker.nextElementSibling.addEventListener('click', () => { askedBy = null; });
// A file dropped anywhere on the page is taken, never opened by the browser instead.
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', (event) => {
  if (!event.relatedTarget) drop.classList.remove('over');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  const files = [...(event.dataTransfer?.files ?? [])];
  if (files.length) openPicked(files);
});
// Undo and Redo from the keyboard, wherever the focus is but in a field (which has its own).
document.addEventListener('keydown', (event) => {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.target.matches?.('input[type="text"]')) return;
  const key = event.key.toLowerCase();
  if (key === 'z' && !event.shiftKey) undoEdit();
  else if (key === 'y' || (key === 'z' && event.shiftKey)) redoEdit();
  else return;
  event.preventDefault();
});
hp49.addEventListener('change', () => {
  if (current?.kind === 'file' || current?.kind === 'text') present(() => current.kind);
});
for (const choice of readAs.querySelectorAll('button')) {
  choice.addEventListener('click', () => present(() => choice.dataset.kind));
}
// What a volume makes of a label typed, when it is not that label as typed.
function labelNoteFor(typed) {
  const { text, problem, changes } = labelFrom(typed);
  return problem ?? (changes.length ? `The volume gets the label ${text}: ${changes.join(' and ')}.` : '');
}

// The label field says what a volume makes of what is typed; Escape puts back what it held.
let labelBefore = '';
label.addEventListener('focus', () => { labelBefore = label.value; });
label.addEventListener('input', () => { labelNote.textContent = labelNoteFor(label.value.trim()); });
for (const field of [label, loneName]) {
  field.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    field.value = field === label ? labelBefore : '';
    field.dispatchEvent(new Event('input'));
  });
}

load();
