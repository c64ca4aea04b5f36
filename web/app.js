// The page: takes the file the user drops or picks, lets the program cores (lifcard.wasm) do
// all the reading and converting, and shows each run as its console program prints it, with
// the files it writes ready to download. Several files dropped or picked together go onto a
// volume (diskpack), and a volume's table removes, renames, relabels and compacts. Every edit is
// all or nothing: a refused one leaves the volume on the page as it was and says why beside the
// control that asked for it; Undo and Redo step through the open volume's states. Nothing here
// knows a file format; the only thing the page makes itself is the .zip of a volume's files,
// with the fflate library.
import createLifcard from './lifcard.js';
import { zipSync } from './fflate.js';

// The largest file the page takes; HP-71 volumes and files are far smaller.
const largestInput = 64 * 1024 * 1024;
// The most files of one volume the page lists (a hostile directory may list millions), the rows
// of its table drawn at a time, and the most parts of its map.
const mostEntries = 5000;
const rowsAPiece = 200;
const mostMapParts = 400;
// The open volume's states Undo goes back through: at most so many, holding at most so much.
const mostUndoSteps = 100;
const mostUndoBytes = 256 * 1024 * 1024;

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
let current = null;  // { name, bytes, kind }
let links = [];      // object URLs of the shown downloads, revoked when replaced
// The open volume's earlier states (Undo) and undone ones (Redo): { name, bytes, what }.
let past = [];
let future = [];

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

// A link that saves `bytes` as `name`. Its object URL is made when the link is first pointed
// at, focused or followed: a volume of a few hundred files lists at once that way.
function downloadLink(name, bytes, label = name) {
  const link = make('a', { href: '#', download: name }, label);
  const prepare = () => {
    if (link.href.startsWith('blob:')) return;
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    links.push(link.href);
  };
  for (const event of ['pointerenter', 'focus', 'click']) link.addEventListener(event, prepare);
  return link;
}

function plural(count, word, words = `${word}s`) {
  return `${count} ${count === 1 ? word : words}`;
}

// A problem that leaves nothing to show: said once, in the results, and announced from there.
function showProblem(message) {
  results.replaceChildren(make('p', { className: 'problem', role: 'alert' }, message));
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
  open.addEventListener('click', () => openFile(file.name, file.bytes, 'auto'));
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

// The trimmed name bytes of an entry, as one character a byte, to tell names apart exactly.
const nameKey = (entry) => String.fromCharCode(...entry.name);

// The mark of an entry whose LEX tables claim the LEX ID and tokens of another's (or of another
// table of its own): the HP-71 uses only one of them.
function clashMark(entry) {
  const others = [...new Set(entry.clashesWith.map((name) => textOf(name)))];
  const named = others.map((name) => name || 'itself');
  return make('strong', { className: 'clash' }, `LEX clash with ${named.join(', ')}`);
}

// The button that opens a LEX or ROM row on to its LEX tables and keywords, as diskpeel --list
// --long shows them under the entry, and the clashes it is in.
let lexCount = 0;
function lexDisclosure(entry, shown, row) {
  const tables = JSON.parse(entry.lexTables);
  const keywords = tables.reduce((sum, table) => sum + table.keywords.length, 0);
  const notes = entry.lexNotes ? `, ${plural(entry.lexNotes, 'note')}` : '';
  const toggle = button(`${plural(keywords, 'keyword')}${notes}`, () => {
    const open = toggle.getAttribute('aria-expanded') === 'true';
    toggle.setAttribute('aria-expanded', String(!open));
    if (open) {
      element(toggle.getAttribute('aria-controls'))?.closest('tr').remove();
      return;
    }
    const report = make('pre', { className: 'lex', id: toggle.getAttribute('aria-controls'), tabIndex: 0 },
      textOf(entry.lex), ...(entry.clashes ? [make('strong', { className: 'clash' }, textOf(entry.clashes))] : []));
    report.setAttribute('aria-label', `LEX tables of ${shown}`);
    const cell = make('td', { colSpan: 6 }, report);
    row.after(make('tr', { className: 'lex-row' }, cell));
  }, `LEX tables of ${shown}: ${plural(tables.length, 'table')}, ${plural(keywords, 'keyword')}${notes}`);
  lexCount += 1;
  toggle.setAttribute('aria-expanded', 'false');
  toggle.setAttribute('aria-controls', `lex-${lexCount}`);
  return toggle;
}

// What a volume holds: one row per entry of its directory, with the file it downloads as, drawn
// a piece at a time as the table scrolls into view; the volume on the page (`editable`) also
// removes and renames from here, each row acting on its own entry (its slot).
function volumeTable(entries, files, editable) {
  const head = make('tr', {}, ...['Name', 'Type', 'Size', 'Created', 'Downloads as', 'Actions']
    .map((title) => make('th', { scope: 'col' }, title)));
  const firstOfName = new Map();
  for (const entry of entries) if (!firstOfName.has(nameKey(entry))) firstOfName.set(nameKey(entry), entry.slot);
  const rowOf = (entry) => {
    const file = entry.file >= 0 ? files[entry.file] : null;
    const name = textOf(entry.name);
    const shown = file ? `${name} (${file.name})` : name;
    const type = make('td', { className: 'type' }, make('code', {}, hex4(entry.type)), ` ${wordsForType(entry.extension)}`);
    const nameCell = make('th', { scope: 'row', className: 'name' }, name);
    const actions = make('td', { className: 'actions' }, file ? openButton(file) : '');
    if (entry.clashesWith) type.append(clashMark(entry));
    const row = make('tr', {}, nameCell, type,
      make('td', { className: 'size' }, plural(entry.bytes, 'byte')),
      make('td', { className: 'date' }, entry.date),
      make('td', { className: 'download' }, file ? downloadLink(file.name, file.bytes) : `not written: ${entry.refusal}`),
      actions);
    row.dataset.slot = String(entry.slot);
    if (entry.lex) type.append(' ', lexDisclosure(entry, shown, row));
    row.addEventListener('pointerenter', () => lightSlot(results, entry.slot));
    row.addEventListener('focusin', () => lightSlot(results, entry.slot));
    if (editable) {
      // The console's words for the same edit, where they name this very entry.
      const byName = firstOfName.get(nameKey(entry)) === entry.slot && /^[ -~]+$/.test(name);
      actions.append(
        button('Rename', () => askIn(nameCell, {
          value: name, label: `New name for ${shown}`, hint: 'Enter renames, Escape cancels',
          confirm: (newName, field) => editVolume({ rename: [[entry.slot, newName]] },
            byName ? ['--rename', `${name}=${newName}`] : null, `rename ${shown} to ${newName}`, row, field),
        }), `Rename ${shown}`),
        button('Remove', () => editVolume({ remove: [entry.slot] }, byName ? ['--remove', name] : null,
          `remove ${shown}`, row), `Remove ${shown}`));
    }
    return row;
  };
  const body = make('tbody');
  const table = make('table', { className: 'files' }, make('thead', {}, head), body);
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

// ---- the block map: where a volume's header, directory, files and free space lie

const kindOfExtension = { '.TXT': 'text', '.BAS': 'basic', '.LEX': 'lex', '.ROM': 'rom', '.DAT': 'data' };
const mapKinds = [['header', 'header'], ['directory', 'directory'], ['text', 'text'],
  ['basic', 'BASIC program'], ['lex', 'LEX file'], ['rom', 'ROM'], ['data', 'data'],
  ['other', 'other file'], ['free', 'free']];

function blockRange(start, count) {
  return count === 1 ? `block ${start}` : `blocks ${start} to ${start + count - 1} (${count} blocks)`;
}

// The parts of the volume in block order: header, directory, files (each with its kind, name
// and slot) and the free gaps between them; each { kind, start, count, label, short, slot }.
function volumeParts(layout, entries) {
  const total = layout.blocks;
  const used = [
    { kind: 'header', start: 0, count: Math.min(layout.directoryStart, total), label: 'Volume header', short: 'Header' },
    { kind: 'directory', start: layout.directoryStart, count: layout.directoryBlocks, label: 'Directory', short: 'Directory' },
    ...entries.map((entry) => ({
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
// last file.
function fewerParts(parts) {
  const files = parts.filter((part) => part.slot !== undefined).length;
  if (parts.length <= mostMapParts || files === 0) return parts;
  const each = Math.ceil(files / (mostMapParts - (parts.length - files)));
  const joined = [];
  for (const part of parts) {
    const last = joined.at(-1);
    if (part.slot !== undefined && last?.files && last.files < each && last.start + last.count === part.start) {
      last.files += 1;
      last.count += part.count;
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
// each as wide as its share of the volume but never narrower than a fingertip, and named on
// itself where the name fits; pointing at a part, or going to it by the arrow keys, names it and
// lights its row in the table (and a row pointed at lights its part).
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
    const piece = make('span', { className: `part k-${part.kind}${shade ? ' shade' : ''}`, tabIndex: index === 0 ? 0 : -1, title: name },
      make('span', { className: 'part-name' }, part.short));
    piece.setAttribute('role', 'img');
    piece.setAttribute('aria-label', name);
    Object.assign(piece.dataset, { start: part.start, count: part.count, kind: part.kind });
    if (part.slot !== undefined) piece.dataset.slot = String(part.slot);
    piece.style.flexGrow = String(part.count);
    piece.style.flexBasis = `${Math.min(100, (300 * part.count) / layout.blocks)}%`;
    const tell = () => {
      caption.textContent = name;
      lightSlot(piece.closest('figure[data-when="before"]') ?? results, part.slot);
    };
    piece.addEventListener('pointerenter', tell);
    piece.addEventListener('focus', tell);
    piece.addEventListener('keydown', (event) => {
      const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1, Home: -Infinity, End: Infinity }[event.key];
      if (step === undefined) return;
      event.preventDefault();
      const target = pieces[Math.max(0, Math.min(pieces.length - 1, index + step))];
      piece.tabIndex = -1;
      target.tabIndex = 0;
      target.focus();
    });
    return piece;
  });
  picture.append(...pieces);
  const legend = make('ul', { className: 'legend' }, ...mapKinds
    .filter(([kind]) => parts.some((part) => part.kind === kind))
    .map(([kind, words]) => make('li', {}, make('span', { className: `swatch k-${kind}` }), words)));
  return make('figure', { className: 'block-map' }, picture, caption, legend);
}

// A part's name shows on it only where it fits whole; measured again as the width changes.
function fitNames(root) {
  // Every width read first, then every part marked: one layout, not one for each part.
  const names = [...root.querySelectorAll('.map .part-name')];
  const tight = names.map((name) => name.scrollWidth > name.parentNode.clientWidth);
  names.forEach((name, i) => name.parentNode.classList.toggle('tight', tight[i]));
}
new ResizeObserver(() => fitNames(results)).observe(results);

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
  const command = program === 'magstrip' && hp49.checked ? `magstrip -49 ${input.name}`
    : `${program} ${input.name}`;
  const heading = make('h2', { tabIndex: -1 }, command);
  const panel = make('section', { className: 'run' }, heading);
  panel.dataset.program = program;

  const run = given ?? (program === 'magstrip' ? lifcard.magstrip(input.bytes, input.name, hp49.checked, asText)
    : program === 'diskpeel' ? lifcard.diskpeel(input.bytes, input.name, mostEntries)
      : lifcard[program](input.bytes, input.name));
  const files = run.files.map((file) => ({ name: textOf(file.name), bytes: file.bytes }));

  panel.dataset.status = String(run.status);
  panel.dataset.outcome = run.outcome;
  const { words, problem } = outcome(program, run, files);
  panel.append(make('p', { className: problem ? 'outcome problem' : 'outcome' }, words));
  if (asText && !magstrip.isText(input.name)) {
    panel.append(make('p', { className: 'note' }, `${input.name} read as a text file, as magstrip reads a .TXT file.`));
  }
  const tooMany = run.entriesLeft > 0;
  if (tooMany) {
    panel.append(make('p', { className: 'outcome problem too-many' }, `This volume's directory lists `
      + `${(mostEntries + run.entriesLeft).toLocaleString('en')} files; the page shows the first `
      + `${mostEntries.toLocaleString('en')} and does not edit it. diskpeel and diskpack on the console take all of it.`));
  }
  const editable = input === current && run.layout && !tooMany;
  // A volume shows what it holds first: its map, its files, then the report.
  if (run.layout && map) panel.append(blockMap(run.layout, run.entries));
  if (run.entries?.length) panel.append(volumeTable(run.entries, files, editable));
  if (editable) panel.append(volumeEdits());
  if (program === 'diskpeel' && files.length) {
    const zipName = lifcard.offeredName(`${input.name.replace(/\.[^.]*$/, '') || 'volume'}.zip`);
    // Stored, not compressed: the files are small, the archive never leaves this computer,
    // and storing keeps a volume of hundreds of files quick to list.
    const zip = zipSync(Object.fromEntries(files.map((file) => [file.name, file.bytes])), { level: 0 });
    const zipLink = downloadLink(zipName, zip, `Download all ${plural(files.length, 'file')} as ${zipName}`);
    zipLink.className = 'zip';
    panel.append(make('p', {}, zipLink));
  }
  panel.append(...streams(program, run));
  if (!run.entries && files.length) panel.append(fileList(files));
  return panel;
}

// A run's report and messages, each in a box of its own that wraps its lines.
function streams(program, run) {
  const report = make('pre', { className: 'report', tabIndex: 0 }, textOf(run.stdout));
  report.setAttribute('aria-label', `${program} report`);
  if (!run.stderr.length) return [report];
  const errors = make('pre', { className: 'errors', tabIndex: 0 }, textOf(run.stderr));
  errors.setAttribute('aria-label', `${program} messages`);
  return [report, errors];
}

const magstrip = { isText: (name) => /\.txt$/i.test(name) };

// ---- making and editing volumes

const shownArgument = (text) => (/^[A-Za-z0-9._=~-]+$/.test(text) ? text : `'${text.replaceAll("'", "'\\''")}'`);

// The open volume's own controls: Compact, Label, and Undo and Redo through its states.
function volumeEdits() {
  const bar = make('p', { className: 'edits' });
  const lastPast = past.at(-1);
  const nextFuture = future.at(-1);
  const undo = button('Undo', undoEdit, lastPast ? `Undo: ${lastPast.what} (Ctrl+Z)` : 'Undo: nothing to undo');
  const redo = button('Redo', redoEdit, nextFuture ? `Redo: ${nextFuture.what} (Ctrl+Y)` : 'Redo: nothing to redo');
  undo.id = 'undo';
  redo.id = 'redo';
  undo.disabled = !lastPast;
  redo.disabled = !nextFuture;
  const labelButton = button('Label', () => askIn(labelButton.parentNode.querySelector('.label-slot'), {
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
  bar.append(
    button('Compact', () => editVolume({}, ['--compact'], 'compact the volume', bar), 'Compact the volume: its files together, the free space in one piece'),
    ' ', labelButton, make('span', { className: 'label-slot' }), ' ', undo, ' ', redo);
  return bar;
}

// A label as diskpack gives it (upper-cased), or why a volume cannot take it, by diskpack's own
// rule: 1 to 6 letters and digits, the first a letter.
function labelFrom(typed) {
  const { label, fault } = lifcard.volumeLabelFor(typed);
  if (fault) {
    return { text: '', problem: `A volume label is 1 to 6 letters and digits, the first a letter; “${typed}” ${fault}.` };
  }
  return { text: label, changes: label !== typed ? ['upper-cased'] : [] };
}

// Runs diskpack with `options` (and `bySlot`, the edits of table rows) on `volume` ({ name,
// bytes }, or a new volume's { name }) and `inputs` ([{ name, bytes, time }]). Written, it shows
// its report with the block map before and after, and the finished volume as diskpeel shows it,
// which is then the page's file, returning true; refused, it changes nothing on the page and
// returns the run. `shown` are the options the heading names, as the console takes them.
function pack(options, volume, inputs, { bySlot = null, shown = options, edit = null } = {}) {
  const operands = ['--', volume.name, ...inputs.map((input) => input.name)];
  const run = lifcard.diskpack([...options, ...operands], volume.bytes ?? null,
    inputs.map((input) => ({ bytes: input.bytes, time: input.time })), localSeconds(Date.now()), bySlot);
  if (!run.files.length) return run;
  for (const url of links) URL.revokeObjectURL(url);
  links = [];
  const files = run.files.map((file) => ({ name: textOf(file.name), bytes: file.bytes }));
  const heading = make('h2', { tabIndex: -1 }, shown
    ? `diskpack ${[...shown, ...operands].map(shownArgument).join(' ')}`
    : `diskpack, on the table's row: ${edit}`);
  const panel = make('section', { className: 'run' }, heading);
  panel.dataset.program = 'diskpack';
  panel.dataset.status = String(run.status);
  panel.dataset.outcome = run.outcome;
  const { words, problem } = outcome('diskpack', run, files);
  panel.append(make('p', { className: problem ? 'outcome problem' : 'outcome' }, words));
  const maps = make('div', { className: 'maps' });
  const mapOf = (shownRun, title) => {
    if (!shownRun.layout) return;
    const figure = blockMap(shownRun.layout, shownRun.entries);
    figure.dataset.when = title.toLowerCase();
    figure.prepend(make('figcaption', {}, title));
    maps.append(figure);
  };
  // The volume read back as diskpeel reads it: its map here, its table below.
  const unpacked = lifcard.diskpeel(files[0].bytes, files[0].name, mostEntries);
  if (volume.bytes) mapOf(lifcard.diskpeel(volume.bytes, volume.name, mostEntries), 'Before');
  mapOf(unpacked, 'After');
  panel.append(maps);
  const link = downloadLink(files[0].name, files[0].bytes);
  link.className = 'volume';
  panel.append(make('p', { className: 'files' }, 'The volume: ', link, ' ', openButton(files[0])));
  panel.append(...streams('diskpack', run));
  if (edit && current?.kind === 'volume') {
    remember(edit);
  } else {
    past = [];
    future = [];
  }
  current = { name: files[0].name, bytes: files[0].bytes, kind: 'volume' };
  const panels = [panel, runPanel('diskpeel', current, { map: false, given: unpacked })];
  status.textContent = `${files[0].name} (${plural(files[0].bytes.length, 'byte')}), made by diskpack.`;
  readAs.hidden = true;
  results.replaceChildren(...panels);
  fitNames(results);
  heading.focus();
  return true;
}

// Keeps the open volume for Undo before an edit replaces it; a new edit ends what Redo had.
function remember(what) {
  past.push({ name: current.name, bytes: current.bytes, what });
  future = [];
  let held = past.reduce((sum, state) => sum + state.bytes.length, 0);
  while (past.length > mostUndoSteps || (past.length > 1 && held > mostUndoBytes)) {
    held -= past.shift().bytes.length;
  }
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
function editVolume(bySlot, options, what, anchor, field = null) {
  if (current?.kind !== 'volume') return false;
  let result = false;
  guarded(() => {
    const slotted = Object.keys(bySlot).length > 0;
    const run = pack(slotted ? [] : options, current, [], { bySlot: slotted ? bySlot : null, shown: options, edit: what });
    if (run === true) {
      status.textContent = `${current.name}: ${what}, done. Undo (Ctrl+Z) takes it back.`;
      result = true;
      return;
    }
    const box = refuseBeside(anchor, reasonsOf(run));
    field?.setAttribute('aria-describedby', `${field.getAttribute('aria-describedby')} ${box.id}`);
  });
  return result;
}

// Goes back to the volume before the last edit (Undo), or forward to the one after it (Redo).
function undoEdit() { stepTo(past, future, 'Undone'); }
function redoEdit() { stepTo(future, past, 'Redone'); }
function stepTo(from, to, done) {
  if (!from.length || current?.kind !== 'volume') return;
  const hadFocus = document.activeElement?.id;
  const state = from.pop();
  to.push({ name: current.name, bytes: current.bytes, what: state.what });
  current = { name: state.name, bytes: state.bytes, kind: 'volume' };
  guarded(() => {
    for (const url of links) URL.revokeObjectURL(url);
    links = [];
    const panel = runPanel('diskpeel', current);
    results.replaceChildren(panel);
    fitNames(results);
    status.textContent = `${done}: ${state.what}. ${current.name} (${plural(current.bytes.length, 'byte')}).`;
    const again = hadFocus === 'undo' || hadFocus === 'redo' ? element(hadFocus) : null;
    (again && !again.disabled ? again : panel.querySelector('h2')).focus();
  });
}

// The name a file goes onto a volume under: a plain-text file of another extension is taken as
// text there too, as a .TXT file of its name.
function asPacked(input, kind) {
  if (kind !== 'text' || magstrip.isText(input.name) || /\.rom$/i.test(input.name)) return input;
  return { ...input, name: `${input.name.replace(/\.[^.]*$/, '')}.TXT` };
}

// Files onto a volume: a volume among them gets the others added; else, with `intoOpen`, the
// open volume does; otherwise they go onto a new volume of the chosen medium and label, named
// after the label. `extra` are options asked by the offers of a refusal (Replace, a name).
function packFiles(inputs, { intoOpen = false, extra = [], anchor = drop } = {}) {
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
      refuseBeside(label.parentNode, [`Nothing was written: ${problem}`]);
      return;
    }
    target = { name: `${text || 'VOLUME'}.LIF` };
    options = ['--medium', medium.value, ...(text ? ['--label', text] : []), ...naming, ...extra];
    files = inputs;
  }
  files = files.map((file) => asPacked(file, kinds.get(file)));
  const edit = target === current ? `add ${files.map((file) => file.name).join(', ')}` : null;
  const run = pack(options, target, files, { edit });
  if (run === true) {
    if (edit) status.textContent = `${current.name}: ${edit}, done. Undo (Ctrl+Z) takes it back.`;
    loneName.value = '';
    return;
  }
  const reasons = reasonsOf(run);
  const offers = [];
  if (!extra.includes('--replace') && offersRemedy(run, 'replace', 'replaceLater')) {
    offers.push(button('Replace', () => packFiles(inputs, { intoOpen, extra: [...extra, '--replace'], anchor }),
      'Replace the files of the same name on the volume'));
  }
  if (files.length === 1 && offersRemedy(run, 'replace', 'name')) {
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
  refuseBeside(anchor, [`Nothing was written: diskpack refused ${target.name}.`, ...reasons], offers);
  status.textContent = '';
}

function show(kind, focusResults) {
  for (const url of links) URL.revokeObjectURL(url);
  links = [];
  current.kind = kind;
  past = [];
  future = [];
  readAs.hidden = false;
  for (const choice of readAs.querySelectorAll('button')) {
    choice.setAttribute('aria-pressed', String(choice.dataset.kind === kind));
  }
  if (kind === 'foreign') {
    showProblem(`${current.name} is ${lifcard.formWords(current.bytes, current.name)}, not an `
      + 'HP-71 file. To convert it all the same, choose what to read it as.');
    return;
  }
  if (kind === 'unknown') {
    showProblem(`${current.name} is not a LIF volume, an HP-71 file (a LIF file, a text `
      + 'file or a ROM body) or an HP 48/49 card image. To convert it all the same, choose what to read it as.');
    return;
  }
  const panels = programsFor[kind].map((program) => runPanel(program, current));
  results.replaceChildren(...panels);
  fitNames(results);
  status.textContent = `${current.name} (${plural(current.bytes.length, 'byte')}), read as ${kindWords[kind]}.`;
  if (focusResults) panels[0].querySelector('h2').focus();
}

function openFile(name, bytes, kind) {
  if (bytes.length > largestInput) {
    showProblem(`${name} holds ${bytes.length} bytes; the page takes files of up to ${largestInput} bytes.`);
    return;
  }
  current = { name, bytes, kind: null };
  present(() => (kind === 'auto' ? lifcard.kindOf(bytes, name) : kind), true);
}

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
  performance.clearMeasures('lifcard:open');
  performance.mark('lifcard:open');
  // All files are read at once: one after another, each read waits its turn with the browser,
  // and hundreds of small files take longer to read than to pack.
  const reads = Array.from(fileList, async (file) => {
    try {
      return { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()), time: localSeconds(file.lastModified) };
    } catch (error) {
      throw new Error(`${file.name} could not be read: ${error.message ?? error}.`);
    }
  });
  let inputs;
  try {
    inputs = await Promise.all(reads);
  } catch (error) {
    showProblem(error.message);
    return;
  }
  const tooLarge = inputs.find((input) => input.bytes.length > largestInput);
  if (tooLarge) {
    showProblem(`${tooLarge.name} holds ${tooLarge.bytes.length} bytes; the page takes files of up to ${largestInput} bytes.`);
    return;
  }
  if (!lifcard) return;
  if (inputs.length === 1 && !toVolume) openFile(inputs[0].name, inputs[0].bytes, 'auto');
  else {
    const anchor = intoOpen ? packPicker.nextElementSibling : toVolume ? newPicker.nextElementSibling : drop;
    guarded(() => packFiles(inputs, { intoOpen, anchor }));
  }
  performance.measure('lifcard:open', 'lifcard:open');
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
const picker = element('picker');
const packPicker = element('pack-picker');
const newPicker = element('new-picker');
for (const [input, how] of [[picker, {}], [packPicker, { toVolume: true, intoOpen: true }], [newPicker, { toVolume: true }]]) {
  input.addEventListener('change', () => {
    if (input.files.length) openPicked([...input.files], how);
    input.value = '';
  });
}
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
