// The page: takes the file the user drops or picks, lets the program cores (lifcard.wasm) do
// all the reading and converting, and shows each run as its console program prints it, with
// the files it writes ready to download. Nothing here knows a file format; the only thing the
// page makes itself is the .zip of a volume's files, with the fflate library.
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
    const open = make('button', { type: 'button' }, 'Open');
    open.setAttribute('aria-label', `Open ${file.name} here`);
    open.addEventListener('click', () => openFile(file.name, file.bytes, 'auto'));
    list.append(make('li', {},
      make('span', { className: 'name' }, downloadLink(file.name, file.bytes)),
      make('span', { className: 'size' }, plural(file.bytes.length, 'byte')),
      open));
  }
  return list;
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
  cardpeel: {
    written: () => ['The file this card carries, as cardpeel writes it.', false],
    refused: (run) => [`cardpeel refused this card: ${run.detail}.`, true],
  },
};

function outcome(program, run, files) {
  const [words, problem] = sentences[program][run.outcome](run, files);
  return { words, problem };
}

function runPanel(program, input) {
  const command = program === 'magstrip' && hp49.checked ? `magstrip -49 ${input.name}`
    : `${program} ${input.name}`;
  const heading = make('h2', { tabIndex: -1 }, command);
  const panel = make('section', { className: 'run' }, heading);
  panel.dataset.program = program;

  const run = program === 'magstrip' ? lifcard.magstrip(input.bytes, input.name, hp49.checked)
    : lifcard[program](input.bytes, input.name);
  const files = run.files.map((file) => ({ name: textOf(file.name), bytes: file.bytes }));

  panel.dataset.status = String(run.status);
  panel.dataset.outcome = run.outcome;
  const { words, problem } = outcome(program, run, files);
  panel.append(make('p', { className: problem ? 'outcome problem' : 'outcome' }, words));
  const report = make('pre', { className: 'report', tabIndex: 0 }, textOf(run.stdout));
  report.setAttribute('aria-label', `${program} report`);
  panel.append(report);
  if (run.stderr.length) {
    const errors = make('pre', { className: 'errors', tabIndex: 0 }, textOf(run.stderr));
    errors.setAttribute('aria-label', `${program} messages`);
    panel.append(errors);
  }
  if (files.length) panel.append(fileList(files));
  if (program === 'diskpeel' && files.length) {
    const zipName = lifcard.offeredName(`${input.name.replace(/\.[^.]*$/, '') || 'volume'}.zip`);
    // Stored, not compressed: the files are small, the archive never leaves this computer,
    // and storing keeps a volume of hundreds of files quick to list.
    const zip = zipSync(Object.fromEntries(files.map((file) => [file.name, file.bytes])), { level: 0 });
    const zipLink = downloadLink(zipName, zip, `Download all ${plural(files.length, 'file')} as ${zipName}`);
    zipLink.className = 'zip';
    panel.append(make('p', {}, zipLink));
  }
  return panel;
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
  try {
    show(chooseKind(), focusResults);
  } catch (error) {
    // The module stops for good after an abort (out of memory, say): load a fresh one.
    showProblem(`The converters stopped on ${current.name}: ${error.message ?? error}. Try again.`);
    lifcard = null;
    load();
  }
}

async function openPicked(file, count = 1) {
  performance.clearMarks('lifcard:open');
  performance.clearMeasures('lifcard:open');
  performance.mark('lifcard:open');
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    showProblem(`${file.name} could not be read: ${error.message ?? error}.`);
    return;
  }
  openFile(file.name, bytes, 'auto');
  performance.measure('lifcard:open', 'lifcard:open');
  if (count > 1) status.textContent += ` The page opens one file at a time: ${count - 1} more left aside.`;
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
picker.addEventListener('change', () => {
  if (picker.files.length) openPicked(picker.files[0], picker.files.length);
  picker.value = '';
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
  const files = event.dataTransfer?.files ?? [];
  if (files.length) openPicked(files[0], files.length);
});
hp49.addEventListener('change', () => {
  if (current?.kind === 'file' || current?.kind === 'text') present(() => current.kind);
});
for (const button of readAs.querySelectorAll('button')) {
  button.addEventListener('click', () => present(() => button.dataset.kind));
}

load();
