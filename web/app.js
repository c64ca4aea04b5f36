// The page: takes the file the user drops or picks, lets the program cores (lifcard.wasm) do
// all the reading and converting, and shows each run as its console program prints it, with
// the files it writes ready to download. Several files dropped or picked together go onto a
// volume (diskpack), and a volume's table removes, renames and compacts. Nothing here knows a
// file format; the only thing the page makes itself is the .zip of a volume's files, with the
// fflate library.
import createLifcard from './lifcard.js';
import { zipSync } from './fflate.js';

// The largest file the page takes; HP-71 volumes and files are far smaller.
const largestInput = 64 * 1024 * 1024;

// The programs the page runs for each kind of file, in the order their panels appear.
const programsFor = {
  volume: ['diskpeel'],
  file: ['magstrip'],
  text: ['magstrip'],
  card: ['headswap', 'cardpeel'],
};

const kindWords = {
  volume: 'a LIF volume',
  file: 'an HP-71 file',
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

function showProblem(message) {
  results.replaceChildren(make('p', { className: 'problem', role: 'alert' }, message));
  status.textContent = message;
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

// The name cell of a row turned into a field for the new name: Enter renames (diskpack
// --rename), Escape leaves the name as it was.
function renameIn(cell, name) {
  const field = make('input', { type: 'text', value: name, maxLength: 10, size: 10, spellcheck: false });
  field.setAttribute('aria-label', `New name for ${name}`);
  const before = [...cell.childNodes];
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && field.value.trim() !== '') editVolume(['--rename', `${name}=${field.value.trim()}`]);
    if (event.key === 'Escape') {
      cell.replaceChildren(...before);
      cell.querySelector('button')?.focus();
    }
  });
  cell.replaceChildren(field);
  field.focus();
  field.select();
}

// What a volume holds: one row per entry of its directory, with the file it downloads as; the
// volume on the page (`editable`) also removes and renames from here.
function volumeTable(entries, files, editable) {
  const head = make('tr', {}, ...['Name', 'Type', 'Size', 'Created', 'Downloads as', '']
    .map((title) => make('th', { scope: 'col' }, title)));
  const rows = entries.map((entry) => {
    const file = entry.file >= 0 ? files[entry.file] : null;
    const name = textOf(entry.name);
    const type = make('td', { className: 'type' }, make('code', {}, hex4(entry.type)), ` ${wordsForType(entry.extension)}`);
    const nameCell = make('th', { scope: 'row', className: 'name' }, name);
    const actions = make('td', { className: 'actions' }, file ? openButton(file) : '');
    if (editable) {
      actions.append(
        button('Rename', () => renameIn(nameCell, name), `Rename ${name}`),
        button('Remove', () => editVolume(['--remove', name]), `Remove ${name}`));
    }
    return make('tr', {}, nameCell, type,
      make('td', { className: 'size' }, file ? plural(file.bytes.length, 'byte') : ''),
      make('td', { className: 'date' }, entry.date),
      make('td', { className: 'download' }, file ? downloadLink(file.name, file.bytes) : `not written: ${entry.refusal}`),
      actions);
  });
  const table = make('table', { className: 'files' }, make('thead', {}, head), make('tbody', {}, ...rows));
  const scroll = make('div', { className: 'table-scroll', tabIndex: 0 }, table);
  scroll.setAttribute('aria-label', 'The files of the volume');
  return scroll;
}

// ---- the block map: where a volume's header, directory, files and free space lie

const mapColumns = 128;
const mapMostRows = 32;
const kindOfExtension = { '.TXT': 'text', '.BAS': 'basic', '.LEX': 'lex', '.ROM': 'rom', '.DAT': 'data' };
const mapKinds = [['header', 'header'], ['directory', 'directory'], ['text', 'text'],
  ['basic', 'BASIC program'], ['lex', 'LEX file'], ['rom', 'ROM'], ['data', 'data'],
  ['other', 'other file'], ['free', 'free']];

function blockRange(start, count) {
  return count === 1 ? `block ${start}` : `blocks ${start} to ${start + count - 1} (${count} blocks)`;
}

// The parts of the volume in block order: header, directory, files (each with its kind) and
// the free gaps between them; each { kind, start, count, label }.
function volumeParts(layout, entries) {
  const total = layout.blocks;
  const used = [
    { kind: 'header', start: 0, count: Math.min(layout.directoryStart, total), label: 'Volume header' },
    { kind: 'directory', start: layout.directoryStart, count: layout.directoryBlocks, label: 'Directory' },
    ...entries.map((entry) => ({
      kind: kindOfExtension[entry.extension] ?? 'other', start: entry.start, count: entry.blocks,
      label: `${textOf(entry.name)}, ${wordsForType(entry.extension)}`,
    })),
  ].filter((part) => part.count > 0 && part.start < total)
    .map((part) => ({ ...part, count: Math.min(part.count, total - part.start) }))
    .sort((a, b) => a.start - b.start);
  const parts = [];
  let next = 0;
  for (const part of used) {
    if (part.start > next) parts.push({ kind: 'free', start: next, count: part.start - next, label: 'Free' });
    parts.push(part);
    next = Math.max(next, part.start + part.count);
  }
  if (next < total) parts.push({ kind: 'free', start: next, count: total - next, label: 'Free' });
  return parts;
}

const svg = (tag, attributes = {}) => {
  const node = document.createElementNS('http://www.w3.org/2000/svg', tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  return node;
};

// The map: the volume's blocks in rows of 128 cells (a cell holds more than one block on a
// volume of more than 4,096), every part named on hover and on keyboard focus; the arrow keys
// go from part to part.
function blockMap(layout, entries = []) {
  const parts = volumeParts(layout, entries);
  const perCell = Math.max(1, Math.ceil(layout.blocks / (mapColumns * mapMostRows)));
  const cells = Math.ceil(layout.blocks / perCell);
  const rows = Math.max(1, Math.ceil(cells / mapColumns));
  const picture = svg('svg', { viewBox: `0 0 ${mapColumns} ${rows}`, class: 'map', role: 'group' });
  picture.setAttribute('aria-label', `Block map of ${plural(layout.blocks, 'block')}`
    + (perCell > 1 ? `, ${perCell} blocks a cell` : ''));
  const caption = make('p', { className: 'map-caption' }, 'Point at a part of the map, or go through it with the arrow keys.');
  caption.setAttribute('aria-live', 'polite');
  const groups = parts.map((part, index) => {
    const name = `${part.label}: ${blockRange(part.start, part.count)}`;
    const group = svg('g', { class: `part k-${part.kind}`, tabindex: index === 0 ? '0' : '-1', role: 'img',
      'aria-label': name, 'data-start': part.start, 'data-count': part.count, 'data-kind': part.kind });
    const title = svg('title');
    title.textContent = name;
    group.append(title);
    // The part's cells, row by row.
    let from = part.start / perCell;
    const to = (part.start + part.count) / perCell;
    while (from < to) {
      const row = Math.floor(from / mapColumns);
      const end = Math.min(to, (row + 1) * mapColumns);
      group.append(svg('rect', { x: from - row * mapColumns, y: row + 0.08, width: end - from, height: 0.84 }));
      from = end;
    }
    const tell = () => { caption.textContent = name; };
    group.addEventListener('pointerenter', tell);
    group.addEventListener('focus', tell);
    group.addEventListener('keydown', (event) => {
      const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1, Home: -Infinity, End: Infinity }[event.key];
      if (step === undefined) return;
      event.preventDefault();
      const target = groups[Math.max(0, Math.min(groups.length - 1, index + step))];
      group.setAttribute('tabindex', '-1');
      target.setAttribute('tabindex', '0');
      target.focus();
    });
    return group;
  });
  picture.append(...groups);
  const legend = make('ul', { className: 'legend' }, ...mapKinds
    .filter(([kind]) => parts.some((part) => part.kind === kind))
    .map(([kind, words]) => make('li', {}, make('span', { className: `swatch k-${kind}` }), words)));
  return make('figure', { className: 'block-map' }, picture, caption, legend);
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
  const command = program === 'magstrip' && hp49.checked ? `magstrip -49 ${input.name}`
    : `${program} ${input.name}`;
  const heading = make('h2', { tabIndex: -1 }, command);
  const panel = make('section', { className: 'run' }, heading);
  panel.dataset.program = program;

  const run = given ?? (program === 'magstrip' ? lifcard.magstrip(input.bytes, input.name, hp49.checked)
    : lifcard[program](input.bytes, input.name));
  const files = run.files.map((file) => ({ name: textOf(file.name), bytes: file.bytes }));

  panel.dataset.status = String(run.status);
  panel.dataset.outcome = run.outcome;
  const { words, problem } = outcome(program, run, files);
  panel.append(make('p', { className: problem ? 'outcome problem' : 'outcome' }, words));
  // A volume shows what it holds first: its map, its files, then the report.
  if (run.layout && map) panel.append(blockMap(run.layout, run.entries));
  if (run.entries?.length) panel.append(volumeTable(run.entries, files, input === current));
  if (run.layout && input === current) {
    panel.append(make('p', { className: 'edits' },
      button('Compact', () => editVolume(['--compact']), 'Compact the volume: its files together, the free space in one piece')));
  }
  if (program === 'diskpeel' && files.length) {
    const zipName = lifcard.offeredName(`${input.name.replace(/\.[^.]*$/, '') || 'volume'}.zip`);
    // Stored, not compressed: the files are small, the archive never leaves this computer,
    // and storing keeps a volume of hundreds of files quick to list.
    const zip = zipSync(Object.fromEntries(files.map((file) => [file.name, file.bytes])), { level: 0 });
    const zipLink = downloadLink(zipName, zip, `Download all ${plural(files.length, 'file')} as ${zipName}`);
    zipLink.className = 'zip';
    panel.append(make('p', {}, zipLink));
  }
  const report = make('pre', { className: 'report', tabIndex: 0 }, textOf(run.stdout));
  report.setAttribute('aria-label', `${program} report`);
  panel.append(report);
  if (run.stderr.length) {
    const errors = make('pre', { className: 'errors', tabIndex: 0 }, textOf(run.stderr));
    errors.setAttribute('aria-label', `${program} messages`);
    panel.append(errors);
  }
  if (!run.entries && files.length) panel.append(fileList(files));
  return panel;
}

// ---- making and editing volumes

const shownArgument = (text) => (/^[A-Za-z0-9._=~-]+$/.test(text) ? text : `'${text.replaceAll("'", "'\\''")}'`);

// Runs diskpack with `options` on `volume` ({ name, bytes }, or a new volume's { name }) and
// `inputs` ([{ name, bytes, time }]); shows its report with the block map before and after,
// and the finished volume as diskpeel shows it, which is then the page's file.
function pack(options, volume, inputs) {
  for (const url of links) URL.revokeObjectURL(url);
  links = [];
  const args = [...options, '--', volume.name, ...inputs.map((input) => input.name)];
  const run = lifcard.diskpack(args, volume.bytes ?? null,
    inputs.map((input) => ({ bytes: input.bytes, time: input.time })), localSeconds(Date.now()));
  const files = run.files.map((file) => ({ name: textOf(file.name), bytes: file.bytes }));
  const heading = make('h2', { tabIndex: -1 }, `diskpack ${args.map(shownArgument).join(' ')}`);
  const panel = make('section', { className: 'run' }, heading);
  panel.dataset.program = 'diskpack';
  panel.dataset.status = String(run.status);
  panel.dataset.outcome = run.outcome;
  const { words, problem } = outcome('diskpack', run, files);
  panel.append(make('p', { className: problem ? 'outcome problem' : 'outcome' }, words));
  const maps = make('div', { className: 'maps' });
  const mapOf = (shown, title) => {
    if (!shown.layout) return;
    const figure = blockMap(shown.layout, shown.entries);
    figure.dataset.when = title.toLowerCase();
    figure.prepend(make('figcaption', {}, title));
    maps.append(figure);
  };
  // The volume read back as diskpeel reads it: its map here, its table below.
  const unpacked = files.length ? lifcard.diskpeel(files[0].bytes, files[0].name) : null;
  if (volume.bytes) mapOf(lifcard.diskpeel(volume.bytes, volume.name), 'Before');
  if (unpacked) mapOf(unpacked, 'After');
  panel.append(maps);
  if (files.length) {
    const link = downloadLink(files[0].name, files[0].bytes);
    link.className = 'volume';
    panel.append(make('p', { className: 'files' }, 'The volume: ', link, ' ', openButton(files[0])));
  }
  const report = make('pre', { className: 'report', tabIndex: 0 }, textOf(run.stdout));
  report.setAttribute('aria-label', 'diskpack report');
  panel.append(report);
  if (run.stderr.length) {
    const errors = make('pre', { className: 'errors', tabIndex: 0 }, textOf(run.stderr));
    errors.setAttribute('aria-label', 'diskpack messages');
    panel.append(errors);
  }
  const panels = [panel];
  if (files.length) {
    current = { name: files[0].name, bytes: files[0].bytes, kind: 'volume' };
    panels.push(runPanel('diskpeel', current, { map: false, given: unpacked }));
    status.textContent = `${files[0].name} (${plural(files[0].bytes.length, 'byte')}), made by diskpack.`;
  } else {
    status.textContent = 'diskpack refused: nothing was written.';
  }
  readAs.hidden = true;
  results.replaceChildren(...panels);
  heading.focus();
}

// Edits the volume on the page: diskpack with `options` and no files.
function editVolume(options) {
  if (current?.kind === 'volume') guarded(() => pack(options, current, []));
}

// Several files at once: a volume among them gets the others added; otherwise they go onto a
// new volume of the chosen medium and label, named after the label.
function packFiles(inputs) {
  const at = inputs.findIndex((input) => lifcard.kindOf(input.bytes, input.name) === 'volume');
  if (at >= 0) {
    pack([], inputs[at], inputs.filter((_, i) => i !== at));
    return;
  }
  const chosenLabel = label.value.trim();
  const options = ['--medium', medium.value, ...(chosenLabel ? ['--label', chosenLabel] : [])];
  pack(options, { name: `${chosenLabel || 'VOLUME'}.LIF` }, inputs);
}

function show(kind, focusResults) {
  for (const url of links) URL.revokeObjectURL(url);
  links = [];
  current.kind = kind;
  readAs.hidden = false;
  for (const button of readAs.querySelectorAll('button')) {
    const chosen = button.dataset.kind === kind || (kind === 'text' && button.dataset.kind === 'file');
    button.setAttribute('aria-pressed', String(chosen));
  }
  if (kind === 'unknown') {
    showProblem(`${current.name} is not a LIF volume, an HP-71 file (a LIF file or a .TXT text `
      + 'file) or an HP 48/49 card image. To convert it all the same, choose what to read it as.');
    return;
  }
  const panels = programsFor[kind].map((program) => runPanel(program, current));
  results.replaceChildren(...panels);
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
// when `toVolume`) go onto a volume. The measure lifcard:open tells how long it took.
async function openPicked(fileList, toVolume = false) {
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
  else guarded(() => packFiles(inputs));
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
picker.addEventListener('change', () => {
  if (picker.files.length) openPicked([...picker.files]);
  picker.value = '';
});
packPicker.addEventListener('change', () => {
  if (packPicker.files.length) openPicked([...packPicker.files], true);
  packPicker.value = '';
});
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
hp49.addEventListener('change', () => {
  if (current?.kind === 'file' || current?.kind === 'text') present(() => current.kind);
});
for (const button of readAs.querySelectorAll('button')) {
  button.addEventListener('click', () => present(() => button.dataset.kind));
}

load();
