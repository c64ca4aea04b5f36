// The page's end-to-end test: Debian's Chromium, driven by playwright-core, against the built
// page served on loopback by a server this test starts and stops.
//
//   node web/browser-test.mjs [--page build/web/page] [--programs build/normal]
//                             [--screens build/web/screens] [--full-volume VOLUME.LIF]
//                             [--hostile-volume LEX10000.LIF] [--only PATTERN]
//
// The console programs of a native build run first on the same inputs, in fresh temporary
// folders; every report, message, exit status and file the page gives is compared with theirs,
// byte for byte; volumes the page makes against diskpack given the same SOURCE_DATE_EPOCH; the
// page's .zips unpacked by unzip, python3 -m zipfile and 7zz. A full volume of many files
// (--full-volume) is also dropped first, on the cold page; a 64 MiB volume of hostile LEX files
// (--hostile-volume) is opened in a renderer of its own and its memory measured. Every check has
// a verdict that no machine's speed changes: how soon the page answers is bench/page's to time.
// A screenshot of each state goes to the screens folder, at desktop width and at a phone's. Ends
// with the line "N passed, N failed" and exits non-zero on any failure, or when anything it
// needs is missing.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { unzipSync } from 'fflate';
import { dropManyEmptyEntries, dropOnPage } from './page-drop.mjs';
import { writeEntry, writeVolumeHeader } from './lif-image.mjs';
import { renderers, statusKB, watchMemory } from './renderer-memory.mjs';
import { applyChange, historyStep, keepWithin } from './history.mjs';
import { startServer } from './serve.mjs';

const repository = fileURLToPath(new URL('..', import.meta.url));
const argument = (name, fallback) => {
  const at = process.argv.indexOf(name);
  const value = at >= 0 ? process.argv[at + 1] : fallback;
  return value === undefined ? undefined : resolve(repository, value);
};
const pageFolder = argument('--page', 'build/web/page');
const programFolder = argument('--programs', 'build/normal');
const screens = argument('--screens', 'build/web/screens');
const chromiumPath = '/usr/bin/chromium';
const sampleVolume = join(repository, 'examples/SAMPLE.LIF');
const fullVolume = argument('--full-volume');
const hostileVolume = argument('--hostile-volume');
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const largestGzipBytes = 400 * 1000;
// How long a check waits for the page to answer, far past any time the page aims at (those are
// bench/page's to measure): a wait, never a verdict on speed.
const answerMs = 120_000;
// The most memory of its own a renderer may take for a 64 MiB volume, a bound that holds.
const hostileVolumeMiB = 256;

// ---- the console programs' side

const work = mkdtempSync(join(tmpdir(), 'lifcard-web-'));

// Runs a console program in a fresh folder holding `inputs` ({ name: bytes }); returns what it
// printed, its exit status and every file the folder holds afterwards besides unchanged inputs.
function runProgram(program, args, inputs, env = {}) {
  const folder = mkdtempSync(join(work, `${program}-`));
  for (const [name, bytes] of Object.entries(inputs)) writeFileSync(join(folder, name), bytes);
  const executable = join(programFolder, program, program);
  const run = spawnSync(executable, args, { cwd: folder, timeout: 30_000, maxBuffer: 64 * 1024 * 1024, env: { ...process.env, ...env } });
  if (run.error) throw new Error(`${executable}: ${run.error.message}`);
  return { stdout: run.stdout.toString('latin1'), stderr: run.stderr.toString('latin1'), status: run.status,
    files: filesIn(folder, inputs) };
}

// The files a folder holds besides unchanged `inputs`, by name: each name's bytes as Latin-1
// characters, so a name of any bytes is kept as it is.
function filesIn(folder, inputs = {}) {
  const files = {};
  const names = readdirSync(folder, { encoding: 'buffer' }).map((name) => name.toString('latin1')).sort();
  for (const name of names) {
    const bytes = readFileSync(Buffer.concat([Buffer.from(`${folder}/`), Buffer.from(name, 'latin1')]));
    if (!(name in inputs) || !bytes.equals(Buffer.from(inputs[name]))) files[name] = bytes;
  }
  return files;
}

// The unzip tools a .zip of the page must unpack alike: each command unpacks ZIP into DIR.
const unzipTools = {
  'Info-ZIP unzip': (zip, dir) => ['unzip', ['-q', zip, '-d', dir]],
  'Python zipfile': (zip, dir) => ['python3', ['-m', 'zipfile', '-e', zip, dir]],
  '7-Zip': (zip, dir) => ['7zz', ['x', '-y', `-o${dir}`, zip]],
};

// The files each unzip tool unpacks from `zip`: { tool: { name: bytes } }.
function unpackedByEachTool(zip) {
  const folder = mkdtempSync(join(work, 'zip-'));
  writeFileSync(join(folder, 'FILES.zip'), zip);
  const unpacked = {};
  for (const [tool, command] of Object.entries(unzipTools)) {
    const dir = join(folder, tool.replace(/\W/g, '-'));
    mkdirSync(dir);
    const [program, args] = command(join(folder, 'FILES.zip'), dir);
    const run = spawnSync(program, args, { timeout: 30_000 });
    if (run.error || run.status !== 0) {
      throw new Error(`${tool}: ${run.error?.message ?? run.stderr.toString()}`);
    }
    unpacked[tool] = filesIn(dir);
  }
  return unpacked;
}

// ---- the checks

// --only PATTERN runs just the checks whose names match it (a regular expression), with the
// page's loading: a quicker turn while working on one behaviour.
const only = process.argv.includes('--only') ? new RegExp(process.argv[process.argv.indexOf('--only') + 1]) : null;
const results = [];
async function check(name, body) {
  if (only && !only.test(name) && !name.startsWith('the page loads')) return;
  try {
    await body();
    results.push({ name, ok: true });
    console.log(`ok - ${name}`);
  } catch (error) {
    results.push({ name, ok: false });
    console.log(`FAIL - ${name}\n    ${String(error.stack ?? error).split('\n').join('\n    ')}`);
  }
}

function expectEqual(actual, expected, what) {
  if (actual !== expected) {
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  }
}

function expectSameBytes(actual, expected, what) {
  if (!Buffer.from(actual).equals(Buffer.from(expected))) {
    const a = Buffer.from(actual);
    const e = Buffer.from(expected);
    let at = 0;
    while (at < Math.min(a.length, e.length) && a[at] === e[at]) at += 1;
    throw new Error(`${what}: ${actual.length} bytes differ from the ${expected.length} expected, first at byte ${at}`);
  }
}

// ---- the page's side

async function dropFile(page, name, bytes) {
  return dropFiles(page, [[name, bytes]]);
}

// Drops several files at once: [[name, bytes], ...].
async function dropFiles(page, files) {
  await dropOnPage(page, files);
  return waitForOpen(page);
}

// Waits until the page has shown the file it was given; the milliseconds it took.
async function waitForOpen(page) {
  const handle = await page.waitForFunction(() => {
    const [entry] = performance.getEntriesByName('lifcard:open', 'measure');
    return entry ? entry.duration : null;
  }, null, { timeout: answerMs });
  return handle.jsonValue();
}

// Loads the page anew and waits for its converters. Chromium lets a page start only so many
// downloads in a row before it asks the user; a page loaded anew starts from none.
async function loadPage(page, query = '') {
  await page.goto(server.url + query);
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Ready'),
    null, { timeout: answerMs });
}

// A download is waited for as long as a loaded machine may take to make it (the .zip of a full
// volume among them): how soon it comes is bench/page's to measure, not this wait's.
async function download(link) {
  // The page first moves the focus (and so may scroll) where an open or an edit leaves it, at its
  // next frames: the click waits for them, so that it lands on the link and not where it was.
  await link.page().evaluate(() => new Promise((settled) => requestAnimationFrame(() => requestAnimationFrame(settled))));
  const [saved] = await Promise.all([link.page().waitForEvent('download', { timeout: answerMs }), link.click()]);
  return { name: saved.suggestedFilename(), bytes: readFileSync(await saved.path()) };
}

// Compares the panel of `program` with a console run: report, messages, exit status, and the
// files it offers (downloaded one by one).
async function expectPanel(page, program, expected) {
  const panel = page.locator(`.run[data-program="${program}"]`);
  expectEqual(await panel.locator('pre.report').textContent(), expected.stdout, `${program} report`);
  const errors = panel.locator('pre.errors');
  expectEqual(await errors.count() ? await errors.textContent() : '', expected.stderr, `${program} messages`);
  expectEqual(await panel.getAttribute('data-status'), String(expected.status), `${program} exit status`);
  const links = panel.locator('.files a[download]');
  const names = await links.allTextContents();
  expectEqual([...names].sort().join(' | '), Object.keys(expected.files).join(' | '), `${program} files`);
  for (let i = 0; i < names.length; i += 1) {
    const file = await download(links.nth(i));
    expectEqual(file.name, names[i], 'download name');
    expectSameBytes(file.bytes, expected.files[names[i]], `${program} output ${names[i]}`);
  }
  return panel;
}

// The findings of axe-core on the page as it stands that are serious or critical, one line each.
async function accessibilityFindings(page) {
  // Evaluated by the browser's own debugger, so the page's content security policy, which
  // forbids scripts from anywhere but the page's folder, does not stand in the way.
  if (!await page.evaluate('typeof window.axe === "object"')) await page.evaluate(axeSource);
  const found = await page.evaluate(async () => {
    const { violations } = await window.axe.run(document, { resultTypes: ['violations'] });
    return violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join('; ')}`);
  });
  return found;
}

// What is wrong with the page's words as they stand: any element wider than its own box (a line
// cut or scrolled sideways), and any sentence said twice.
async function layoutFindings(page) {
  return page.evaluate(() => {
    const found = [];
    for (const node of document.querySelectorAll('body *')) {
      if (node.matches('input, select, option, .visually-hidden, .part.tight, .part.tight *') || node.closest('svg')) continue;
      if (!node.getClientRects().length || node.clientWidth === 0) continue;
      if (node.scrollWidth > node.clientWidth + 1) {
        found.push(`${node.tagName.toLowerCase()}.${node.className}: ${node.scrollWidth} pixels in a box of ${node.clientWidth}`);
      }
    }
    const said = new Set();
    for (const node of document.querySelectorAll('#status, #results p, #results li')) {
      if (!node.getClientRects().length) continue;
      for (const sentence of node.innerText.split(/(?<=[.!?])\s+/).filter((text) => text.length > 24)) {
        if (said.has(sentence)) found.push(`said twice: ${sentence}`);
        said.add(sentence);
      }
    }
    return found;
  });
}

// A screenshot at desktop width (NAME.png) and at a phone's, 375 pixels (NAME-phone.png); at
// both, axe-core finds nothing serious, no element is wider than its box and no sentence is
// said twice.
const desktop = { width: 1000, height: 800 };
const phone = { width: 375, height: 800 };
async function screenshot(page, name, { fullPage = true } = {}) {
  await page.screenshot({ path: join(screens, `${name}.png`), fullPage });
  const findings = [...await accessibilityFindings(page), ...await layoutFindings(page)];
  await page.setViewportSize(phone);
  try {
    await page.screenshot({ path: join(screens, `${name}-phone.png`), fullPage });
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    if (width > phone.width) findings.push(`the page is ${width} pixels wide on a phone`);
    findings.push(...(await layoutFindings(page)).map((finding) => `on a phone: ${finding}`));
  } finally {
    await page.setViewportSize(desktop);
  }
  if (findings.length) throw new Error(`${name}:\n${findings.join('\n')}`);
}

// The renderer processes of this test's Chromium (renderers), the highest peak resident memory
// (VmHWM) of them, in MB.
function rendererPeakMB() {
  return Math.round(Math.max(0, ...renderers(profile).map((p) => statusKB(p.status, 'VmHWM'))) / 1024);
}

// Runs `work(page)` on a new page, loaded and ready, in a renderer of its own, closed after;
// returns { result (what `work` returned), memory (that renderer's, as watchMemory tells it) }.
// The page's errors go to `errors`.
async function inOwnRenderer(errors, work) {
  const before = new Set(renderers(profile).map((p) => p.pid));
  const own = await context.newPage();
  own.on('pageerror', (error) => errors.push(error.message));
  try {
    await loadPage(own);
    const fresh = renderers(profile).filter((p) => !before.has(p.pid));
    expectEqual(fresh.length, 1, 'renderers of the new page');
    const stop = watchMemory(fresh[0].pid);
    let result;
    let memory;
    try {
      result = await work(own);
    } finally {
      memory = stop();
    }
    return { result, memory };
  } finally {
    await own.close();
  }
}

// Opens the file at `path` by the file picker, as a user picks it (the browser reads it from
// disk); the milliseconds the page took to show it.
async function openInPicker(page, path, timeout) {
  await page.evaluate(() => performance.clearMeasures('lifcard:open'));
  await page.setInputFiles('#picker', path);
  const handle = await page.waitForFunction(() => performance.getEntriesByName('lifcard:open', 'measure')[0]?.duration ?? null,
    null, { timeout });
  return handle.jsonValue();
}

// ---- the run

for (const [what, path] of [['the page', join(pageFolder, 'index.html')],
  ['Chromium', chromiumPath], ['the console programs', join(programFolder, 'diskpeel/diskpeel')]]) {
  if (!existsSync(path)) {
    console.error(`browser-test: ${what} not found (${path})`);
    process.exit(1);
  }
}
rmSync(screens, { recursive: true, force: true });
mkdirSync(screens, { recursive: true });

await check('page, script and wasm together stay under 400 KB gzipped', () => {
  let total = 0;
  for (const name of readdirSync(pageFolder).filter((file) => /\.(html|js|wasm)$/.test(file)).sort()) {
    const size = gzipSync(readFileSync(join(pageFolder, name)), { level: 9 }).length;
    console.log(`    ${name}: ${size} bytes gzipped`);
    total += size;
  }
  console.log(`    total: ${total} bytes gzipped`);
  if (total >= largestGzipBytes) throw new Error(`${total} bytes gzipped`);
});

// ---- a volume's history, as the page keeps it (history.mjs), on its own

// A pseudo-random number generator of its own seed (xorshift32): the same cases on every run.
function randomFrom(seed) {
  let state = seed >>> 0 || 1;
  return (below) => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state % below;
  };
}

// The change from `before` to `after` as diskpack hands it over, told apart by this test alone:
// each run of 256-byte blocks in which they differ (a block past the end of `before` differs),
// with the bytes of `after`.
function changeBetween(before, after) {
  const changes = [];
  for (let start = 0; start < after.length; start += 256) {
    const end = Math.min(start + 256, after.length);
    if (end <= before.length && Buffer.from(before.subarray(start, end)).equals(Buffer.from(after.subarray(start, end)))) continue;
    const last = changes.at(-1);
    if (last && last.end === start) last.end = end;
    else changes.push({ start, end });
  }
  return { size: after.length, changes: changes.map(({ start, end }) => ({ offset: start, bytes: after.slice(start, end) })) };
}

await check('Undo and Redo on their own: every state of random edits (bytes changed, the volume grown, cut short, left as it was) undone and redone byte for byte; the history held within its bounds', () => {
  const random = randomFrom(71);
  for (let round = 0; round < 60; round += 1) {
    // The states, each made from the last by this test: a few bytes changed, a run of blocks
    // every byte of which changes, the volume grown or cut short by a few bytes or blocks (or
    // to nothing), or left as it was.
    const states = [Uint8Array.from({ length: 256 * (1 + random(12)) }, () => random(256))];
    for (let i = 0; i < 1 + random(30); i += 1) {
      const last = states.at(-1);
      const kind = random(5);
      // By a byte, about a block or a few blocks: a block's edges are where runs meet.
      const by = [1, 255, 256, 257, 1000][random(5)];
      const size = kind === 1 ? last.length + by : kind === 2 ? Math.max(0, last.length - by) : last.length;
      const next = new Uint8Array(size);
      next.set(last.subarray(0, Math.min(size, last.length)));
      for (let j = last.length; j < size; j += 1) next[j] = random(256);
      if (kind === 3 && size > 0) {
        const from = 256 * random(Math.ceil(size / 256));
        for (let j = from, end = Math.min(size, from + 256 * (1 + random(3))); j < end; j += 1) next[j] ^= 1 + random(255);
      } else if (kind !== 4) {
        for (let j = 0; j < random(6) && size > 0; j += 1) next[random(size)] ^= 1 + random(255);
      }
      states.push(next);
    }
    const what = `round ${round}`;
    let volumeNow = states[0].slice();
    const past = [];
    const future = [];
    for (let i = 1; i < states.length; i += 1) {
      const change = changeBetween(states[i - 1], states[i]);
      past.push(historyStep(volumeNow, change, `edit ${i}`, { state: i - 1 }, { state: i }));
      volumeNow = applyChange(volumeNow, change);
      expectSameBytes(volumeNow, states[i], `${what}: edit ${i}`);
    }
    for (let i = states.length - 2; i >= 0; i -= 1) {
      const step = past.pop();
      future.push(step);
      volumeNow = applyChange(volumeNow, step.undo);
      expectEqual(step.before.state, i, `${what}: the state Undo names`);
      expectSameBytes(volumeNow, states[i], `${what}: undone to state ${i}`);
    }
    for (let i = 1; i < states.length; i += 1) {
      volumeNow = applyChange(volumeNow, future.pop().redo);
      expectSameBytes(volumeNow, states[i], `${what}: redone to state ${i}`);
    }
  }
  // The bounds: the oldest steps go first; the newest stays whatever it holds.
  const steps = (...held) => held.map((bytes, i) => ({ what: `edit ${i}`, held: bytes }));
  for (const [name, past, future, bounds, kept, heldAfter] of [
    ['within both bounds', steps(10, 20), [], { mostSteps: 3, mostBytes: 100 }, 2, 30],
    ['too many steps', steps(1, 2, 3, 4), [], { mostSteps: 3, mostBytes: 100 }, 3, 9],
    ['too many bytes', steps(60, 30, 20), [], { mostSteps: 5, mostBytes: 60 }, 2, 50],
    ['the Redo steps count', steps(30, 30), steps(30), { mostSteps: 5, mostBytes: 70 }, 1, 60],
    ['the newest alone past the bound', steps(5, 500), [], { mostSteps: 5, mostBytes: 100 }, 1, 500],
  ]) {
    const newest = past.at(-1);
    const held = keepWithin(past, future, bounds);
    expectEqual(`${past.length} steps, ${held} bytes, the newest kept: ${past.at(-1) === newest}`,
      `${kept} steps, ${heldAfter} bytes, the newest kept: true`, name);
  }
});

const volume = readFileSync(sampleVolume);
const unpacked = runProgram('diskpeel', ['SAMPLE.LIF'], { 'SAMPLE.LIF': volume });
const notes = unpacked.files['NOTES.TXT'];
const hello = unpacked.files['HELLO.BAS'];
const helloCard = runProgram('magstrip', ['HELLO.BAS'], { 'HELLO.BAS': hello });
const damagedCard = Buffer.from(helloCard.files['HELLO.CRD']);
damagedCard.write('HPHQ', 0, 'latin1');
// Binary, as a picture is: no plain text either.
const notLif = Buffer.concat([Buffer.from('GIF89a'), Buffer.from([1, 0, 1, 0, 0x80, 0, 0]), Buffer.from(', not HP-71')]);

// A LIF volume: its directory in block 2, one slot per [name, type, start, blocks] (an empty
// file at block 0 when start and blocks are left out), every block after the directory full of
// "A".
function lifVolume(label, slots, blocks = 3) {
  const image = Buffer.alloc(blocks * 256, 'A');
  image.fill(0, 0, 3 * 256);
  writeVolumeHeader(image, label, 1);
  slots.forEach(([name, type, start = 0, length = 0], i) => writeEntry(image, i, name, type, start, length));
  return image;
}

// A LEX file as a LIF file: one LEX table of LEX ID `id` whose `keywords` ([name,
// characterization nibble]) take the tokens from `lowest` on, assembled nibble by nibble as the
// HP-71 lays a LEX table out (numbers least significant nibble first, two nibbles a byte, the
// earlier in the low half): ID (2), lowest and highest token (2 each), next table (5, 0: none),
// F (no speed table), the text table's offset from that field plus 1 (4), message table and
// poll handler (4 and 5, 0: none); per token the keyword's offset into the text table (3), its
// execution address relative to the field (5) and its characterization (1); the text table in
// alphabetical order (length nibble 2 x characters - 1, the characters, the token), closed by
// 1 F F; then a RTN every keyword executes.
function lexFile(name, id, lowest, keywords) {
  const nibbles = [];
  const number = (value, width) => { for (let i = 0; i < width; i += 1) nibbles.push((value >> (4 * i)) & 0xF); };
  const patch = (at, value, width) => { for (let i = 0; i < width; i += 1) nibbles[at + i] = (value >> (4 * i)) & 0xF; };
  number(id, 2);
  number(lowest, 2);
  number(lowest + keywords.length - 1, 2);
  number(0, 5);
  number(0xF, 1);
  const textField = nibbles.length;
  number(0, 4);
  number(0, 4 + 5);
  const mainFields = keywords.map(([, kind]) => {
    const at = nibbles.length;
    number(0, 3 + 5);
    number(kind, 1);
    return at;
  });
  const textTable = nibbles.length;
  patch(textField, textTable + 1 - textField, 4);
  const order = keywords.map((_, i) => i).sort((a, b) => (keywords[a][0] < keywords[b][0] ? -1 : 1));
  for (const i of order) {
    patch(mainFields[i], nibbles.length - textTable, 3);
    number(2 * keywords[i][0].length - 1, 1);
    for (const character of keywords[i][0]) number(character.charCodeAt(0), 2);
    number(lowest + i, 2);
  }
  number(0xFF1, 3);
  for (const at of mainFields) patch(at + 3, nibbles.length - (at + 3), 5);
  number(0x10, 2);
  const blocks = Math.ceil(nibbles.length / 512);
  const file = Buffer.alloc(32 + blocks * 256);
  for (let i = 0; i < nibbles.length; i += 1) file[32 + (i >> 1)] |= nibbles[i] << (4 * (i & 1));
  file.write(name.padEnd(10), 0, 'latin1');
  file.writeUInt16BE(0xE208, 10);
  file.writeUInt32BE(blocks, 16);
  file.writeUInt16BE(0x8001, 26);
  file.writeUInt32LE(nibbles.length, 28);
  return file;
}

const server = await startServer({ root: pageFolder, lifetimeMs: 5 * 60 * 1000 });
const profile = mkdtempSync(join(tmpdir(), 'lifcard-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: chromiumPath,
  headless: true,
  acceptDownloads: true,
  // No spare renderer kept ready: a new page then gets a renderer process of its own, whose memory
  // is that page's alone.
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-features=SpareRendererForSitePerProcess'],
  viewport: desktop,
});
const elsewhere = [];
context.on('request', (request) => {
  const url = request.url();
  if (!url.startsWith(server.url) && !/^(blob|data):/.test(url)) elsewhere.push(url);
});

try {
  const page = context.pages()[0] ?? await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  // Loading the page anew over edits not downloaded asks first; the test's answer is to leave.
  page.on('dialog', (dialog) => dialog.accept());

  await check('the page loads its converters', async () => {
    await loadPage(page);
    expectEqual(await page.locator('#read-as').isVisible(), false, '"Read this file as" before any file');
    // The file picker is the first stop of the keyboard, and says what it is.
    await page.keyboard.press('Tab');
    expectEqual(await page.evaluate(() => document.activeElement.id), 'picker', 'first focus');
    expectEqual(await page.evaluate(() => document.activeElement.labels[0].textContent), 'Choose a file…', 'picker label');
    await screenshot(page, '1-ready');
  });

  if (fullVolume) {
    await check('a full volume of many files, first on the page: listed and zipped; the .zip as diskpeel writes', async () => {
      const bytes = readFileSync(fullVolume);
      const expected = runProgram('diskpeel', ['VOLUME.LIF'], { 'VOLUME.LIF': bytes });
      await dropFile(page, 'VOLUME.LIF', bytes);
      const panel = page.locator('.run[data-program="diskpeel"]');
      expectEqual(await panel.locator('pre.report').textContent(), expected.stdout, 'diskpeel report');
      const zip = unzipSync(new Uint8Array((await download(panel.locator('a.zip'))).bytes));
      expectEqual(Object.keys(zip).sort().join(' | '), Object.keys(expected.files).join(' | '), 'zip entries');
      for (const [name, entry] of Object.entries(zip)) expectSameBytes(entry, expected.files[name], `zip entry ${name}`);
      await screenshot(page, '2-full-volume');
    });
  }

  await check('a LIF volume: the diskpeel report and every file as diskpeel writes it', async () => {
    await dropFile(page, 'SAMPLE.LIF', volume);
    await expectPanel(page, 'diskpeel', unpacked);
    await screenshot(page, '3-volume');
  });

  await check('a LIF volume: all its files in one .zip', async () => {
    const zip = await download(page.locator('.run[data-program="diskpeel"] a.zip'));
    expectEqual(zip.name, 'SAMPLE.zip', 'zip name');
    const entries = unzipSync(new Uint8Array(zip.bytes));
    expectEqual(Object.keys(entries).sort().join(' | '), Object.keys(unpacked.files).sort().join(' | '), 'zip entries');
    for (const [name, bytes] of Object.entries(entries)) expectSameBytes(bytes, unpacked.files[name], `zip entry ${name}`);
  });

  await check('a LIF volume: its files as a table, each row as diskpeel --list --format json tells it, with its size (the body\'s bytes) and download', async () => {
    const { entries } = JSON.parse(runProgram('diskpeel', ['--list', '--format', 'json', 'SAMPLE.LIF'], { 'SAMPLE.LIF': volume }).stdout);
    const words = ['text', 'BASIC program', 'BASIC program', 'LEX file', 'ROM', 'data'];
    const rows = page.locator('.run[data-program="diskpeel"] table.files tbody tr');
    expectEqual(await rows.count(), entries.length, 'rows');
    for (const [i, entry] of entries.entries()) {
      const cells = await rows.nth(i).locator('th, td').allTextContents();
      const type = await rows.nth(i).locator('td.type code').textContent();
      expectEqual([cells[0], `${type} ${words[i]}`, ...cells.slice(2, 5)].join(' | '),
        [entry.name, `${entry.type} ${words[i]}`, `${entry.bytes} bytes`, entry.created ?? '-', entry.output].join(' | '), `row ${i + 1}`);
    }
  });

  await check('LEX and ROM rows open, from the keyboard, on to their LEX tables and keywords as diskpeel --list --long shows them; clashes marked on the rows concerned', async () => {
    // Three LEX files claiming LEX ID 94 with overlapping tokens (a clash of each pair), one of
    // LEX ID 95 beside them, and the sample's ROM image.
    const inputs = {
      'KEYS1.LEX': lexFile('KEYS1', 0x5E, 1, [['CLOCK', 0xF], ['ALARM', 0x9], ['BEEP', 0xD]]),
      'KEYS2.LEX': lexFile('KEYS2', 0x5E, 3, [['SNOOZE', 0x9], ['TIMER', 0xF]]),
      'KEYS3.LEX': lexFile('KEYS3', 0x5E, 3, [['WAKE', 0x9]]),
      'OTHER.LEX': lexFile('OTHER', 0x5F, 1, [['FORTH', 0x9]]),
      'SYSROM.ROM': unpacked.files['SYSROM.ROM'],
    };
    const made = runProgram('diskpack', ['--medium', '82161', '--', 'LEX.LIF', ...Object.keys(inputs)], inputs);
    expectEqual(made.status, 0, 'diskpack exit status');
    const lexVolume = made.files['LEX.LIF'];
    const listing = runProgram('diskpeel', ['--list', '--long', 'LEX.LIF'], { 'LEX.LIF': lexVolume }).stdout.split('\r\n');
    // Under each entry's line, its catalogue (indented); then the clash lines.
    const under = {};
    let entry = null;
    for (const line of listing) {
      const head = /^(\S+)\s+[0-9A-F]{4}\s/.exec(line);
      if (head) [, entry] = head;
      else if (entry && line.startsWith('    ')) under[entry] = `${under[entry] ?? ''}${line}\r\n`;
    }
    const clashes = listing.filter((line) => line.startsWith('LEX clash: ')).map((line) => `${line}\r\n`);
    if (clashes.length !== 3) throw new Error(`not a clash of each pair on the console: ${listing.join(' / ')}`);
    // A row's tables close with the clash lines that name it.
    const clashesOf = (name) => clashes.filter((line) => line.includes(` ${name} `)).join('');
    for (const name of ['KEYS1', 'KEYS2', 'KEYS3', 'OTHER', 'SYSROM']) if (!under[name]) throw new Error(`no catalogue of ${name} on the console`);
    await loadPage(page);
    await dropFile(page, 'LEX.LIF', lexVolume);
    const rows = [
      { name: 'KEYS1', file: 'KEYS1.LEX', mark: 'LEX clash with KEYS2, KEYS3', clashes: clashesOf('KEYS1') },
      { name: 'KEYS2', file: 'KEYS2.LEX', mark: 'LEX clash with KEYS1, KEYS3', clashes: clashesOf('KEYS2') },
      { name: 'KEYS3', file: 'KEYS3.LEX', mark: 'LEX clash with KEYS1, KEYS2', clashes: clashesOf('KEYS3') },
      { name: 'OTHER', file: 'OTHER.LEX', mark: null, clashes: '' },
      { name: 'SYSROM', file: 'SYSROM.ROM', mark: null, clashes: '' },
    ];
    for (const row of rows) {
      const tr = page.locator('table.files tbody tr[data-slot]', { has: page.locator(`th:text-is("${row.name}")`) });
      const mark = async () => (await tr.locator('.clash').count() ? tr.locator('.clash').textContent() : null);
      const toggle = tr.locator(`button[aria-label^="LEX tables of ${row.name} (${row.file})"]`);
      // Nothing is read of the tables before the row is opened.
      expectEqual(await toggle.textContent(), 'LEX tables', `the button of ${row.name} before it is opened`);
      expectEqual(await mark(), null, `mark on ${row.name} before it is opened`);
      await toggle.focus();
      await page.keyboard.press('Enter');
      expectEqual(await toggle.getAttribute('aria-expanded'), 'true', `${row.name} opened`);
      const shown = page.locator(`#${await toggle.getAttribute('aria-controls')}`);
      expectEqual(await shown.textContent(), under[row.name] + row.clashes, `the tables of ${row.name}`);
      // One clash a line, as the console prints them: each line an element of its own, on a line
      // of its own.
      const clashLines = shown.locator('.clash');
      expectEqual(JSON.stringify(await clashLines.allTextContents()), JSON.stringify(row.clashes.match(/[^\n]*\n/g) ?? []), `the clash lines of ${row.name}`);
      const tops = await clashLines.evaluateAll((lines) => lines.map((line) => line.getBoundingClientRect().top));
      if (new Set(tops).size !== tops.length) throw new Error(`clash lines of ${row.name} run together: ${tops.join(', ')}`);
      // Then the button tells how many keywords and notes the console lists under the entry.
      const count = (pattern, word) => {
        const found = under[row.name].split('\r\n').filter((line) => pattern.test(line)).length;
        return `${found} ${word}${found === 1 ? '' : 's'}`;
      };
      const notes = count(/^ {4}note: /, 'note');
      expectEqual(await toggle.textContent(), `${count(/^ {6}\S/, 'keyword')}${notes.startsWith('0 ') ? '' : `, ${notes}`}`, `the button of ${row.name}`);
      expectEqual(await mark(), row.mark, `mark on ${row.name}`);
    }
    await screenshot(page, 'lex-open');
    const toggle = page.locator('button[aria-label^="LEX tables of OTHER"]');
    await toggle.focus();
    await page.keyboard.press('Space');
    expectEqual(await toggle.getAttribute('aria-expanded'), 'false', 'closed again');
    expectEqual(await page.locator(`#${await toggle.getAttribute('aria-controls')}`).count(), 0, 'the tables of OTHER after closing');
  });

  await check('a LIF volume: its block map shows header, directory, every file and the free gaps, each named on focus, by the arrow keys', async () => {
    // The parts read here from the volume's own bytes: the header, the directory, each entry's
    // blocks (FileType, StartRecord, FileLength) in block order, and the gaps between them.
    const directoryStart = volume.readUInt32BE(8);
    const directoryBlocks = volume.readUInt32BE(16);
    const total = volume.readUInt32BE(24) * volume.readUInt32BE(28) * volume.readUInt32BE(32);
    const used = [[0, directoryStart, 'header'], [directoryStart, directoryBlocks, 'directory']];
    for (let at = directoryStart * 256; at < (directoryStart + directoryBlocks) * 256; at += 32) {
      const type = volume.readUInt16BE(at + 10);
      if (type === 0xFFFF) break;
      if (type !== 0) used.push([volume.readUInt32BE(at + 12), volume.readUInt32BE(at + 16), 'file']);
    }
    used.sort((a, b) => a[0] - b[0]);
    const expected = [];
    let next = 0;
    for (const [start, count, kind] of used) {
      if (start > next) expected.push(`${next}+${start - next} free`);
      expected.push(`${start}+${count} ${kind}`);
      next = start + count;
    }
    if (next < total) expected.push(`${next}+${total - next} free`);
    await loadPage(page);
    await dropFile(page, 'SAMPLE.LIF', volume);
    const parts = page.locator('.run[data-program="diskpeel"] .map .part');
    const shown = await parts.evaluateAll((groups) => groups.map((group) => {
      const kind = group.dataset.kind;
      return `${group.dataset.start}+${group.dataset.count} ${['header', 'directory', 'free'].includes(kind) ? kind : 'file'}`;
    }));
    expectEqual(shown.join(', '), expected.join(', '), 'parts');
    // The map is one stop of the keyboard; the arrow keys go from part to part, each named.
    // (A part too small to draw to scale says so after its name.)
    const caption = page.locator('.run[data-program="diskpeel"] .map-caption');
    await page.mouse.move(0, 0);
    const named = async (words) => {
      const widened = await page.evaluate(() => document.activeElement.classList.contains('widened'));
      return `${words}${widened ? ' (too small to draw to scale: drawn wider)' : ''}`;
    };
    await parts.first().focus();
    expectEqual(await caption.textContent(), await named('Volume header: blocks 0 to 1 (2 blocks)'), 'first part');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    expectEqual(await caption.textContent(), await named(`NOTES, text: block ${used[2][0]}`), 'third part');
    expectEqual(await parts.evaluateAll((groups) => groups.filter((group) => group.getAttribute('tabindex') === '0').length), 1, 'stops');
    await page.keyboard.press('End');
    expectEqual(await caption.textContent(), await named(`Free: blocks ${next} to ${total - 1} (${total - next} blocks)`), 'last part');
    await screenshot(page, '3-volume-map');
    // Drawn anew at the phone's width and back, the map kept the focus; leaving it takes its
    // words away.
    expectEqual(await page.evaluate(() => document.activeElement.dataset.kind), 'free', 'focus after the screenshots');
    await page.keyboard.press('Tab');
    expectEqual(await caption.textContent(), '', 'caption once the focus has left the map');
  });

  await check('a volume\'s files are offered under the names diskpeel.exe writes, in ASCII, and every unzip tool unpacks those names', async () => {
    // [entry name, type, the name diskpeel writes on Linux, the name offered]: Windows refuses
    // "\\", ":", "*" and the rest, takes CON for a device, tells names apart without case; the
    // Roman-8 bytes 0x80 and above become "_" as well.
    const rows = [
      ['game', 0xE214, 'game.BAS', 'game.BAS'],
      ['GAME', 0xE214, 'GAME.BAS', 'GAME~2.BAS'],
      ['C:X', 0xE214, 'C:X.BAS', 'C_X.BAS'],
      ['..\\..\\EVL', 0xE214, '..\\..\\EVL.BAS', '___.._EVL.BAS'],
      ['CON', 0x0001, 'CON.TXT', 'CON_.TXT'],
      ['A*B?"<>|', 0xE208, 'A*B?"<>|.LEX', 'A_B_____.LEX'],
      ['\xC9T\xE9', 0xE214, '\xC9T\xE9.BAS', '_T_.BAS'],
      ['_T_', 0xE214, '_T_.BAS', '_T_~2.BAS'],
    ];
    const names = lifVolume('NAMES', rows.map(([name, type]) => [name, type]));
    await loadPage(page);
    await dropFile(page, 'NAMES.LIF', names);
    const native = runProgram('diskpeel', ['NAMES.LIF'], { 'NAMES.LIF': names });
    const panel = page.locator('.run[data-program="diskpeel"]');
    expectEqual(await panel.getAttribute('data-status'), '0', 'exit status');
    const links = panel.locator('.files a[download]');
    expectEqual((await links.allTextContents()).join(' | '), rows.map((row) => row[3]).join(' | '), 'names offered');
    for (let i = 0; i < rows.length; i += 1) {
      const file = await download(links.nth(i));
      expectEqual(file.name, rows[i][3], 'download name');
      expectSameBytes(file.bytes, native.files[rows[i][2]], `bytes of ${rows[i][3]}`);
    }
    const zip = await download(panel.locator('a.zip'));
    expectEqual(zip.name, 'NAMES.zip', 'zip name');
    for (const [tool, files] of Object.entries(unpackedByEachTool(zip.bytes))) {
      expectEqual(Object.keys(files).join(' | '), rows.map((row) => row[3]).sort().join(' | '), `names from ${tool}`);
      for (const row of rows) expectSameBytes(files[row[3]], native.files[row[2]], `${row[3]} from ${tool}`);
    }
  });

  await check('a card\'s file and a card are offered under portable names too', async () => {
    await dropFile(page, 'CON.TXT', notes);
    expectEqual(await page.locator('.run[data-program="magstrip"] .files a[download]').textContent(), 'CON_.CRD', 'card name');
    const card = helloCard.files['HELLO.CRD'];
    await dropFile(page, 'A:B.CRD', card);
    expectEqual(await page.locator('.run[data-program="headswap"] .files a[download]').textContent(), 'A_B.CRD', 'swapped card name');
  });

  await check('a file of the volume opens on to its card', async () => {
    await dropFile(page, 'SAMPLE.LIF', volume);
    await page.locator('.run[data-program="diskpeel"] button[aria-label="Open HELLO.BAS here"]').click();
    await expectPanel(page, 'magstrip', helloCard);
  });

  await check('a text file: the magstrip report and the card, HP 48 and HP 49', async () => {
    await dropFile(page, 'NOTES.TXT', notes);
    await expectPanel(page, 'magstrip', runProgram('magstrip', ['NOTES.TXT'], { 'NOTES.TXT': notes }));
    await screenshot(page, '4-text-file');
    // The switch, from the keyboard.
    await page.locator('#hp49').focus();
    await page.keyboard.press('Space');
    await expectPanel(page, 'magstrip', runProgram('magstrip', ['-49', 'NOTES.TXT'], { 'NOTES.TXT': notes }));
    expectEqual(await page.locator('.run h2').first().textContent(), 'magstrip NOTES.TXT, HP 49 header', 'heading');
    await screenshot(page, '5-text-file-hp49');
    await page.locator('#hp49').focus();
    await page.keyboard.press('Space');
    expectEqual(await page.locator('#hp49').isChecked(), false, 'HP 49 switch after a second Space');
  });

  await check('a card\'s track lines are one line that opens on request, from the keyboard; opened, the report is the console\'s', async () => {
    const long = Buffer.from(Array.from({ length: 600 }, (_, i) => `LINE ${i}\r\n`).join(''), 'latin1');
    const native = runProgram('magstrip', ['LONG.TXT'], { 'LONG.TXT': long });
    const trackLines = native.stdout.split('\r\n').filter((line) => /^Track #/.test(line));
    if (trackLines.length < 3) throw new Error(`${trackLines.length} track lines on the console`);
    await dropFile(page, 'LONG.TXT', long);
    const panel = await expectPanel(page, 'magstrip', native);
    const report = panel.locator('pre.report');
    const summary = report.locator('details.tracks > summary');
    expectEqual(await summary.getAttribute('aria-label'), `${trackLines.length} tracks written: the ${trackLines.length} lines`, 'the folded line');
    const shown = () => report.evaluate((node) => node.innerText);
    if ((await shown()).includes('Track #')) throw new Error('track lines shown before they are asked for');
    await summary.focus();
    await page.keyboard.press('Enter');
    expectEqual(await report.locator('details.tracks').evaluate((node) => node.open), true, 'opened');
    for (const line of trackLines) if (!(await shown()).includes(line)) throw new Error(`${line} not shown when opened`);
    expectEqual(await report.textContent(), native.stdout, 'the report when opened');
    await screenshot(page, 'card-tracks-opened', { fullPage: false });
  });

  await check('a LIF file from the file picker: the card', async () => {
    await page.evaluate(() => performance.clearMeasures('lifcard:open'));
    await page.locator('#picker').setInputFiles({ name: 'HELLO.BAS', mimeType: 'application/octet-stream', buffer: hello });
    await waitForOpen(page);
    await expectPanel(page, 'magstrip', helloCard);
  });

  await check('a card: headswap gives the other header, cardpeel the file it carries', async () => {
    const card = helloCard.files['HELLO.CRD'];
    await dropFile(page, 'HELLO.CRD', card);
    await expectPanel(page, 'headswap', runProgram('headswap', ['HELLO.CRD'], { 'HELLO.CRD': card }));
    await expectPanel(page, 'cardpeel', runProgram('cardpeel', ['HELLO.CRD'], { 'HELLO.CRD': card }));
    await screenshot(page, '6-card');
  });

  await check('a file that is no LIF volume, file or card is named as such, by what it is', async () => {
    await dropFile(page, 'PICTURE.GIF', notLif);
    const problem = await page.locator('#results .problem').textContent();
    if (!problem.includes('PICTURE.GIF is a GIF image, not an HP-71 file')) throw new Error(`message: ${problem}`);
    await screenshot(page, '7-not-lif');
  });

  // Every outcome a console program can have, each with its own sentence: the sentence, the exit
  // status and every download, against the console program run on the same file.
  const shortHello = hello.subarray(0, 32 + 8);  // the entry and 8 bytes of its body
  const messageOf = (stderr, program, name) => stderr.replace(`${program}: ${name}: `, '').trimEnd();
  const outcomeRows = [
    { file: 'SAMPLE.LIF', bytes: volume, program: 'diskpeel', outcome: 'written',
      words: () => '6 files, as diskpeel writes them.' },
    { file: 'TWICE.LIF', bytes: lifVolume('TWICE', [['X', 0xE214, 3, 1], ['X', 0xE214, 4, 1]], 5),
      program: 'diskpeel', outcome: 'renamed',
      words: () => '2 files, as diskpeel writes them; 1 name taken by an earlier file, so that file gets a number: see the messages below.' },
    { file: 'EMPTY.LIF', bytes: lifVolume('EMPTY', []), program: 'diskpeel', outcome: 'noFiles',
      words: () => 'This volume lists no files.' },
    { file: 'OVERLAP.LIF', bytes: lifVolume('OVER', [['A', 0xE214, 3, 1], ['B', 0xE214, 3, 1], ['C', 0xE214, 3, 1]], 4),
      program: 'diskpeel', outcome: 'someNotWritten',
      words: () => '1 file written; 2 entries could not be: see the messages below.' },
    { file: 'HELLO.LIF', bytes: hello, readAs: 'volume', program: 'diskpeel', outcome: 'written',
      words: () => '1 file, as diskpeel writes them.' },
    { file: 'PICTURE.GIF', bytes: notLif, readAs: 'volume', program: 'diskpeel', outcome: 'notLifVolume',
      words: () => 'diskpeel does not take this file: not a LIF volume (VolumeID 4749, expected 8000): a GIF image, not an HP-71 file.' },
    { file: 'NOTES.TXT', bytes: notes, program: 'magstrip', outcome: 'written',
      words: () => 'The card image, as magstrip writes it.' },
    { file: 'HELLO.BAS', bytes: shortHello, program: 'magstrip', outcome: 'warning',
      words: (native) => `The card image, written with a warning: ${messageOf(native.stderr, 'magstrip', 'HELLO.BAS')}.` },
    { file: 'PICTURE.GIF', bytes: notLif, readAs: 'file', program: 'magstrip', outcome: 'refused',
      words: () => 'magstrip refused this file: Invalid File Type.' },
    { file: 'HELLO.CRD', bytes: helloCard.files['HELLO.CRD'], program: 'headswap', outcome: 'written',
      words: () => 'The card with the header HPHP49-B, as headswap leaves it.' },
    { file: 'HELLO.CRD', bytes: damagedCard, program: 'headswap', outcome: 'refused',
      words: () => 'headswap found neither an HP 48 nor an HP 49 object header at the start, so it leaves this file as it is.' },
    { file: 'HELLO.CRD', bytes: helloCard.files['HELLO.CRD'], program: 'cardpeel', outcome: 'written',
      words: () => 'The file this card carries, as cardpeel writes it.' },
    { file: 'HELLO.CRD', bytes: damagedCard, program: 'cardpeel', outcome: 'refused',
      words: (native) => `cardpeel refused this card: ${messageOf(native.stderr, 'cardpeel', 'HELLO.CRD')}.` },
  ];
  for (const row of outcomeRows) {
    await check(`${row.program}, ${row.outcome}: ${row.file}${row.readAs ? ` read as ${row.readAs}` : ''} has its own sentence, status and downloads`, async () => {
      const native = runProgram(row.program, [row.file], { [row.file]: row.bytes });
      await loadPage(page);
      await dropFile(page, row.file, row.bytes);
      if (row.readAs) await page.locator(`#read-as button[data-kind="${row.readAs}"]`).click();
      const panel = await expectPanel(page, row.program, native);
      expectEqual(await panel.getAttribute('data-outcome'), row.outcome, 'outcome');
      expectEqual(await panel.locator('.outcome').textContent(), row.words(native), 'sentence');
      const problem = await panel.locator('.outcome.problem').count() === 1;
      expectEqual(problem, row.outcome !== 'written' && row.outcome !== 'renamed' && row.outcome !== 'noFiles', 'shown as a problem');
      await screenshot(page, `outcome-${row.program}-${row.outcome}${row.readAs ? `-read-as-${row.readAs}` : ''}`);
    });
  }

  // ---- volumes made and edited: each compared with diskpack on the console, given the same
  // date through SOURCE_DATE_EPOCH (the page takes it from its address).
  const epoch = '1700000000';
  const dated = { SOURCE_DATE_EPOCH: epoch };
  const keywordsCard = runProgram('magstrip', ['KEYWORDS.LEX'], { 'KEYWORDS.LEX': unpacked.files['KEYWORDS.LEX'] }).files['KEYWORDS.CRD'];
  const mapParts = (figure) => figure.locator('.part').evaluateAll((groups) => groups.map((group) => group.getAttribute('aria-label')));
  // The page speaks its own words: no console option ("--") in anything it shows.
  const expectNoOption = async (where) => {
    const shown = await page.evaluate(() => document.body.innerText);
    const found = shown.split('\n').filter((line) => line.includes('--'));
    if (found.length) throw new Error(`a console option shown ${where}: ${found.join(' | ')}`);
  };

  await check('a volume with disk-format fill and a deleted file behind its end marker: the page lists, marks, counts and maps what the console lists', async () => {
    // Three files, the end marker, three slots of fill (every byte a blank) and a deleted file.
    const filled = lifVolume('FILLED', [['ALPHA', 0xE214, 3, 1], ['BETA', 0x0001, 4, 2], ['GAMMA', 0xE214, 7, 1],
      ['', 0xFFFF], ['', 0], ['', 0], ['', 0], ['OLDFILE', 0xE214, 8, 2]], 12);
    filled.fill(0x20, 512 + 32 * 4, 512 + 32 * 7);
    const listing = runProgram('diskpeel', ['--list', 'FILLED.LIF'], { 'FILLED.LIF': filled }).stdout.split('\r\n');
    const listed = listing.slice(listing.findIndex((line) => line.startsWith('Name ')) + 1).filter(Boolean);
    const usage = listed.pop();
    const [, files, , free] = /^(\d+) files?, (\d+) blocks? used, (\d+) blocks? free/.exec(usage) ?? [];
    expectEqual(files, '3', 'the console counts the live files');
    await loadPage(page);
    await dropFile(page, 'FILLED.LIF', filled);
    const panel = page.locator('.run[data-program="diskpeel"]');
    const rows = panel.locator('table.files tbody tr[data-slot]');
    expectEqual(await rows.count(), listed.length, 'rows, as the console lists them');
    const marked = listed.filter((line) => line.endsWith('(past the end marker)')).length;
    expectEqual(marked, 4, 'entries the console marks');
    expectEqual(await rows.filter({ has: page.locator('.past-end') }).count(), marked, 'rows the page marks');
    expectEqual(await rows.filter({ has: page.locator('button', { hasText: 'Remove' }) }).count(), 3, 'rows that take an edit');
    const outcome = await panel.locator('.outcome').textContent();
    // The three files of the volume, whatever becomes of the entries behind the marker.
    if (!/^3 files[ ,]/.test(outcome)) throw new Error(`sentence: ${outcome}`);
    const parts = await mapParts(panel.locator('figure'));
    expectEqual(parts.filter((part) => /^(ALPHA|BETA|GAMMA|OLDFILE),/.test(part)).map((part) => part.split(',')[0]).join(' '),
      'ALPHA BETA GAMMA', 'files on the map');
    const freeBlocks = parts.filter((part) => part.startsWith('Free'))
      .reduce((sum, part) => sum + Number(/\((\d+) blocks?\)|block \d+$/.exec(part)?.[1] ?? 1), 0);
    expectEqual(String(freeBlocks), free, 'free blocks on the map, as the console counts them');
    await expectNoOption('for the fill-slot volume');
    await screenshot(page, 'volume-past-end-marker');
  });

  // An ImageDisk image of `image`: one track of 256-byte sectors numbered from 1, stored whole.
  const imageDisk = (image) => {
    const sectors = image.length / 256;
    const track = [Buffer.from([0, 0, 0, sectors, 1]), Buffer.from(Array.from({ length: sectors }, (_, i) => i + 1))];
    for (let i = 0; i < sectors; i += 1) track.push(Buffer.from([1]), image.subarray(256 * i, 256 * (i + 1)));
    return Buffer.concat([Buffer.from('IMD 1.18: 14/12/2026 12:00:00\r\na disk\x1A', 'latin1'), ...track]);
  };

  await check('an archived volume is read, never rewritten: no edit offered, and Save as a LIF volume makes the volume diskpack --from makes', async () => {
    const archived = imageDisk(lifVolume('DISK', [['ALPHA', 0xE214, 3, 1]], 8));
    await loadPage(page, `?source-date-epoch=${epoch}`);
    await dropFile(page, 'DISK.IMD', archived);
    const panel = page.locator('.run[data-program="diskpeel"]');
    await expectPanel(page, 'diskpeel', runProgram('diskpeel', ['DISK.IMD'], { 'DISK.IMD': archived }));
    expectEqual(await panel.locator('button', { hasText: /^(Remove|Rename|Compact|Label)$/ }).count(), 0, 'edits offered');
    await expectNoOption('for an archived volume');
    await screenshot(page, 'archived-volume');
    // A file dropped with it: refused in the page's words, with the way out the page has.
    await dropFiles(page, [['DISK.IMD', archived], ['EXTRA.TXT', Buffer.from('HI\r\n', 'latin1')]]);
    const box = page.locator('#drop + .refusal');
    const reasons = (await box.locator('p:not(.offers)').allTextContents()).join(' | ');
    if (!reasons.includes('DISK.IMD: an ImageDisk image is not rewritten: Save as a LIF volume')) throw new Error(`reasons: ${reasons}`);
    await expectNoOption('refusing an archived volume');
    await box.locator('button', { hasText: 'Save as a LIF volume' }).click();
    await page.locator('.run[data-program="diskpack"]').waitFor();
    const native = runProgram('diskpack', ['--from', 'DISK.IMD', 'DISK.LIF'], { 'DISK.IMD': archived }, dated);
    expectEqual(native.status, 0, 'console exit status');
    expectSameBytes(await download(page.locator('.run[data-program="diskpack"] a.volume')).then((file) => file.bytes),
      native.files['DISK.LIF'], 'the LIF volume made of it');
    expectEqual(await page.locator('.run[data-program="diskpack"] h2').textContent(), 'diskpack on DISK.LIF: a LIF volume made of DISK.IMD', 'heading');
    // The volume made takes edits.
    expectEqual(await page.locator('.run[data-program="diskpeel"] button', { hasText: 'Remove' }).count(), 1, 'edits on the volume made');
    await expectNoOption('after saving as a LIF volume');
  });

  await check('the page names each form as every console program names it', async () => {
    const card = helloCard.files['HELLO.CRD'];
    const forms = {
      'SAMPLE.LIF': volume, 'DISK.IMD': imageDisk(lifVolume('DISK', [], 4)), 'HELLO.CRD': card, 'HELLO.BAS': hello,
      'SYSROM.ROM': unpacked.files['SYSROM.ROM'], 'NOTES.TXT': notes, 'PLAIN.SRC': Buffer.from('10 DISP "HI"\r\n', 'latin1'),
      'MIXED.SRC': Buffer.concat([Buffer.from('10 DISP "HI"\r\n'.repeat(400), 'latin1'), Buffer.from(Array.from({ length: 320 }, (_, i) => i % 256))]),
      'PICTURE.GIF': notLif, 'EMPTY.SRC': Buffer.alloc(0),
    };
    await loadPage(page);
    // The page's own binding, loaded apart from the page's copy.
    const shown = await page.evaluate(async (files) => {
      const cores = await (await import('./lifcard.js')).default();
      return files.map(([name, bytes]) => cores.formWords(new Uint8Array(bytes), name));
    }, Object.entries(forms).map(([name, bytes]) => [name, [...bytes]]));
    for (const [i, [name, bytes]] of Object.entries(forms).entries()) {
      // cardpeel names every form but a card (diskpeel names that), or none.
      const native = name.endsWith('.CRD') ? runProgram('diskpeel', [name], { [name]: bytes }) : runProgram('cardpeel', [name], { [name]: bytes });
      const said = /: ([^:]*?), not a card image/.exec(native.stderr)?.[1] ?? /expected 8000\): ([^,]*)/.exec(native.stderr)?.[1]
        ?? 'a file of no form the suite knows';
      expectEqual(shown[i], said, `${name}: the form named`);
    }
  });

  await check('several files make a new volume of the medium and label chosen, byte for byte as diskpack makes it', async () => {
    await loadPage(page, `?source-date-epoch=${epoch}`);
    await page.locator('#medium').selectOption('82161');
    await page.locator('#label').focus();
    await page.keyboard.type('GAMES');
    const inputs = { 'NOTES.TXT': notes, 'HELLO.BAS': hello, 'SYSROM.ROM': unpacked.files['SYSROM.ROM'], 'KEYWORDS.CRD': keywordsCard };
    await page.evaluate(() => performance.clearMeasures('lifcard:open'));
    await page.locator('#pack-picker').setInputFiles(Object.entries(inputs).map(([name, buffer]) =>
      ({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(buffer) })));
    await waitForOpen(page);
    const args = ['--medium', '82161', '--label', 'GAMES', '--', 'GAMES.LIF', ...Object.keys(inputs)];
    const native = runProgram('diskpack', args, inputs, dated);
    expectEqual(native.status, 0, 'console exit status');
    expectEqual(await page.locator('.run[data-program="diskpack"] h2').textContent(),
      `diskpack on GAMES.LIF: a new volume on the HP 82161 cassette, 512 blocks, labelled GAMES; add ${Object.keys(inputs).join(', ')}`, 'heading');
    const panel = await expectPanel(page, 'diskpack', native);
    expectEqual(await panel.locator('.outcome').textContent(), 'The volume GAMES.LIF, as diskpack writes it.', 'sentence');
    expectEqual(await panel.locator('figure[data-when="before"]').count(), 0, 'no map before');
    const after = await mapParts(panel.locator('figure[data-when="after"]'));
    for (const name of ['NOTES, text', 'HELLO, BASIC program', 'SYSROM, ROM', 'KEYWORDS, LEX file']) {
      if (!after.some((part) => part.startsWith(`${name}:`))) throw new Error(`no ${name} in the map after: ${after.join('; ')}`);
    }
    // The new volume opens on the page at once, as diskpeel reads it.
    await expectPanel(page, 'diskpeel', runProgram('diskpeel', ['GAMES.LIF'], { 'GAMES.LIF': native.files['GAMES.LIF'] }));
    await screenshot(page, 'pack-new-volume');
  });

  const extraText = Buffer.from('10 DISP "ADDED"\r\n20 END\r\n', 'latin1');
  const withExtra = runProgram('diskpack', ['--', 'SAMPLE.LIF', 'EXTRA.TXT'], { 'SAMPLE.LIF': volume, 'EXTRA.TXT': extraText }, dated);
  await check('a volume dropped with a file: the file added, as diskpack adds it, with the map before and after', async () => {
    await loadPage(page, `?source-date-epoch=${epoch}`);
    await dropFiles(page, [['SAMPLE.LIF', volume], ['EXTRA.TXT', extraText]]);
    const panel = await expectPanel(page, 'diskpack', withExtra);
    const before = await mapParts(panel.locator('figure[data-when="before"]'));
    const after = await mapParts(panel.locator('figure[data-when="after"]'));
    expectEqual(before.some((part) => part.startsWith('EXTRA')), false, 'EXTRA before');
    expectEqual(after.filter((part) => part.startsWith('EXTRA, text:')).length, 1, 'EXTRA after');
    await screenshot(page, 'pack-added');
  });

  await check('a volume\'s table removes, renames and compacts, from the keyboard alone, each as diskpack does; the map before each edit is the volume\'s as it stood, after an Undo too', async () => {
    let expected = withExtra.files['SAMPLE.LIF'];
    await loadPage(page, `?source-date-epoch=${epoch}`);
    await dropFile(page, 'SAMPLE.LIF', expected);
    const mapBefore = () => mapParts(page.locator('.run[data-program="diskpack"] figure[data-when="before"]'));
    const mapAfter = () => mapParts(page.locator('.run[data-program="diskpack"] figure[data-when="after"]'));
    const maps = [await mapParts(page.locator('.run[data-program="diskpeel"] figure.block-map'))];
    const edits = [
      [['--remove', 'HELLO'], 'remove HELLO (HELLO.BAS)', async () => {
        await page.locator('button[aria-label="Remove HELLO (HELLO.BAS)"]').focus();
        await page.keyboard.press('Enter');
      }],
      [['--rename', 'NOTES=README'], 'rename NOTES (NOTES.TXT) to README', async () => {
        await page.locator('button[aria-label="Rename NOTES (NOTES.TXT)"]').focus();
        await page.keyboard.press('Enter');
        await page.keyboard.type('README');
        await page.keyboard.press('Enter');
      }],
      [['--compact'], 'compact the volume', async () => {
        await page.locator('button[aria-label^="Compact"]').focus();
        await page.keyboard.press('Enter');
      }],
    ];
    for (const [options, words, byKeyboard] of edits) {
      await byKeyboard();
      await page.locator('.run[data-program="diskpack"]').waitFor();
      const native = runProgram('diskpack', [...options, '--', 'SAMPLE.LIF'], { 'SAMPLE.LIF': expected }, dated);
      expectEqual(native.status, 0, `console exit status of ${options.join(' ')}`);
      expectEqual(await page.locator('.run[data-program="diskpack"] h2').textContent(), `diskpack on SAMPLE.LIF: ${words}`, 'heading');
      await expectPanel(page, 'diskpack', native);
      expectEqual((await mapBefore()).join(' | '), maps.at(-1).join(' | '), `the map before ${words}`);
      maps.push(await mapAfter());
      await screenshot(page, `pack-${options[0].slice(2)}`);
      expected = native.files['SAMPLE.LIF'];
    }
    // Compacted: the free space is one piece, after the last file.
    const after = maps.at(-1);
    expectEqual(after.filter((part) => part.startsWith('Free')).length, 1, 'free parts after compacting');
    if (!after.at(-1).startsWith('Free')) throw new Error(`last part: ${after.at(-1)}`);
    // The compaction undone, an edit's map before is the volume renamed, not compacted.
    await page.keyboard.press('Control+z');
    await page.locator('button[aria-label="Remove SCORES (SCORES.DAT)"]').click();
    await page.locator('.run[data-program="diskpack"] h2', { hasText: 'remove SCORES' }).waitFor();
    expectEqual((await mapBefore()).join(' | '), maps.at(-2).join(' | '), 'the map before an edit after Undo');
  });

  // The reasons diskpack gives on the console, as the page words them: without the program's
  // name, and without the hints that name console options (the page offers its own controls).
  const reasonsOnPage = (stderr) => stderr.split('\r\n').filter(Boolean)
    .map((line) => line.replace(/^diskpack: /, '').replace(/ \(--replace[^)]*\)/, '').replace(/[:;] --name gives one/, ''));
  const refusalLines = async (box) => {
    const lines = await box.locator('p:not(.offers)').allTextContents();
    if (lines.some((line) => line.includes('--'))) throw new Error(`a console option in: ${lines.join(' | ')}`);
    return lines.map((line) => line.replace(/: Replace puts the new one in its place$/, '').replace(/: the name field gives one$/, ''));
  };

  // The volume a download link saves.
  const volumeOnPage = async () => (await download(page.locator('.run[data-program="diskpack"] a.volume'))).bytes;

  // A refusal stands where it was caused: below `control`, within `section` (the part of the page
  // the control belongs to), announced (role alert), with the focus on its first way forward,
  // `remedy`.
  const expectBeside = async (box, control, section, remedy) => {
    await page.waitForFunction(() => document.activeElement?.closest('[role="alert"]'), null, { timeout: answerMs });
    const [boxAt, controlAt, sectionAt] = await Promise.all([box, control, section].map((node) => node.boundingBox()));
    const inside = boxAt.x >= sectionAt.x - 1 && boxAt.y >= sectionAt.y - 1
      && boxAt.x + boxAt.width <= sectionAt.x + sectionAt.width + 1 && boxAt.y + boxAt.height <= sectionAt.y + sectionAt.height + 1;
    if (!inside) throw new Error(`the refusal ${JSON.stringify(boxAt)} is not within its section ${JSON.stringify(sectionAt)}`);
    const gap = boxAt.y - (controlAt.y + controlAt.height);
    if (gap < -1 || gap > 80) throw new Error(`the refusal stands ${gap} pixels below its control`);
    expectEqual(await box.getAttribute('role'), 'alert', 'the refusal announced');
    expectEqual(await page.evaluate(() => document.activeElement.textContent), remedy, 'focus after the refusal');
    expectEqual(await box.evaluate((node) => node.contains(document.activeElement)), true, 'focus within the refusal');
  };
  // The open volume's Add files… button, and the files it is given from the keyboard: Enter on
  // the button opens the browser's file chooser (which headless Chromium leaves unanswered), and
  // the files are then picked into the chooser's own field.
  const addFiles = () => page.locator('.run[data-program="diskpeel"] .edits button', { hasText: 'Add files…' });
  const addByKeyboard = async (files) => {
    await addFiles().focus();
    await page.keyboard.press('Enter');
    await page.evaluate(() => performance.clearMeasures('lifcard:open'));
    await page.locator('#pack-picker').setInputFiles(Object.entries(files).map(([name, buffer]) =>
      ({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(buffer) })));
    await waitForOpen(page);
  };
  const besideActions = () => page.locator('.run[data-program="diskpeel"] .edits + .refusal');

  await check('two files of one name make a new volume of the first; the second is listed left out beside the volume\'s actions in the page\'s words, and Replace puts it in the first one\'s place as diskpack --replace does', async () => {
    await loadPage(page, `?source-date-epoch=${epoch}`);
    const inputs = [['ONE.TXT', notes], ['one.txt', extraText]];
    await dropFiles(page, inputs);
    const native = runProgram('diskpack', ['--medium', '9114', '--', 'VOLUME.LIF', 'ONE.TXT', 'one.txt'], Object.fromEntries(inputs), dated);
    expectEqual(native.status, 1, 'console exit status');
    const box = besideActions();
    await expectBeside(box, addFiles(), page.locator('.run[data-program="diskpeel"]'), 'Replace');
    expectEqual((await refusalLines(box)).join(' | '), ['1 file added; 1 file left out:', ...reasonsOnPage(native.stderr)].join(' | '), 'reasons');
    expectEqual((await box.locator('.offers button').allTextContents()).join(' | '), 'Replace | Rename | Leave out', 'ways forward');
    await expectNoOption('listing a file left out');
    await screenshot(page, 'pack-left-out-twice');
    const first = runProgram('diskpack', ['--medium', '9114', '--', 'VOLUME.LIF', 'ONE.TXT'], { 'ONE.TXT': notes }, dated);
    await expectPanel(page, 'diskpack', first);
    await box.locator('button', { hasText: 'Replace' }).focus();
    await page.keyboard.press('Enter');
    await page.locator('.run[data-program="diskpack"] h2', { hasText: 'replace one.txt' }).waitFor();
    const replaced = runProgram('diskpack', ['--medium', '9114', '--replace', '--', 'VOLUME.LIF', 'ONE.TXT', 'one.txt'], Object.fromEntries(inputs), dated);
    expectEqual(replaced.status, 0, 'console exit status with --replace');
    expectSameBytes(await volumeOnPage(), replaced.files['VOLUME.LIF'], 'the volume after Replace');
    expectEqual(await page.locator('.refusal').count(), 0, 'refusal after Replace');
  });

  await check('a file the open volume holds, added by its Add files… button: refused beside that button, focus on Replace; Replace\'s status and Undo say what was done', async () => {
    await loadPage(page, `?source-date-epoch=${epoch}`);
    await dropFile(page, 'SAMPLE.LIF', volume);
    const newNotes = Buffer.from('NEW NOTES\r\n', 'latin1');
    await addByKeyboard({ 'NOTES.TXT': newNotes });
    const refused = runProgram('diskpack', ['--', 'SAMPLE.LIF', 'NOTES.TXT'], { 'SAMPLE.LIF': volume, 'NOTES.TXT': newNotes }, dated);
    const box = besideActions();
    expectEqual((await refusalLines(box)).join(' | '),
      ['Nothing was written: diskpack refused SAMPLE.LIF.', ...reasonsOnPage(refused.stderr)].join(' | '), 'reasons');
    expectEqual(await page.locator('label[for="pack-picker"] + .refusal').count(), 0, 'a refusal in the drop zone');
    await expectBeside(box, addFiles(), page.locator('.run[data-program="diskpeel"]'), 'Replace');
    await expectNoOption('refusing a file the volume holds');
    await screenshot(page, 'refusal-beside-add-files', { fullPage: false });
    await page.keyboard.press('Enter');
    await page.locator('.run[data-program="diskpack"]').waitFor();
    const native = runProgram('diskpack', ['--replace', '--', 'SAMPLE.LIF', 'NOTES.TXT'], { 'SAMPLE.LIF': volume, 'NOTES.TXT': newNotes }, dated);
    await expectPanel(page, 'diskpack', native);
    const said = () => page.evaluate(() => document.getElementById('status').textContent);
    expectEqual(await said(), 'SAMPLE.LIF: replace NOTES.TXT, done. Undo (Ctrl+Z) takes it back.', 'status after Replace');
    expectEqual(await page.locator('#undo').getAttribute('aria-label'), 'Undo: replace NOTES.TXT (Ctrl+Z)', 'Undo');
    await page.keyboard.press('Control+z');
    const undone = await said();
    if (!undone.startsWith('Undone: replace NOTES.TXT.')) throw new Error(`status after Undo: ${undone}`);
  });

  await check('a file the open volume holds byte for byte, put in by Replace: reported unchanged as diskpack --replace reports it, the volume as it was, nothing to undo', async () => {
    await loadPage(page, `?source-date-epoch=${epoch}`);
    await dropFile(page, 'SAMPLE.LIF', volume);
    const hello = runProgram('diskpeel', ['--', 'SAMPLE.LIF'], { 'SAMPLE.LIF': volume }, dated).files['HELLO.BAS'];
    await addByKeyboard({ 'HELLO.BAS': hello });
    await expectBeside(besideActions(), addFiles(), page.locator('.run[data-program="diskpeel"]'), 'Replace');
    await page.keyboard.press('Enter');
    await page.locator('.run[data-program="diskpack"]').waitFor();
    const native = runProgram('diskpack', ['--replace', '--', 'SAMPLE.LIF', 'HELLO.BAS'], { 'SAMPLE.LIF': volume, 'HELLO.BAS': hello }, dated);
    if (!native.stdout.includes('HELLO      (E214) unchanged (the volume holds these bytes already)')) throw new Error(`diskpack --replace: ${native.stdout}`);
    // The console writes nothing; the page offers the open volume, as it stands.
    await expectPanel(page, 'diskpack', { ...native, files: { 'SAMPLE.LIF': volume } });
    expectSameBytes(await volumeOnPage(), volume, 'the volume after Replace by its own bytes');
    expectEqual(await page.evaluate(() => document.getElementById('status').textContent),
      'SAMPLE.LIF: nothing changed: the volume holds what replace HELLO.BAS would make.', 'status');
    expectEqual(await page.locator('.run[data-program="diskpeel"] .edits').getAttribute('data-undo-steps'), '0', 'Undo steps');
  });

  await check('a batch of five with one file the volume cannot take: the four go on as diskpack puts them, the fifth is listed left out with its reason beside the volume\'s actions, and Leave out lets it go', async () => {
    await loadPage(page, `?source-date-epoch=${epoch}`);
    await dropFile(page, 'SAMPLE.LIF', volume);
    const batch = {
      'ONE.TXT': Buffer.from('ONE\r\n'), 'TWO.TXT': Buffer.from('TWO\r\n'), 'PICTURE.GIF': notLif,
      'THREE.TXT': Buffer.from('THREE\r\n'), 'FOUR.TXT': Buffer.from('FOUR\r\n'),
    };
    await addByKeyboard(batch);
    const whole = runProgram('diskpack', ['--', 'SAMPLE.LIF', ...Object.keys(batch)], { 'SAMPLE.LIF': volume, ...batch }, dated);
    expectEqual(whole.status, 1, 'console exit status of the whole batch');
    const kept = Object.keys(batch).filter((name) => name !== 'PICTURE.GIF');
    const four = runProgram('diskpack', ['--', 'SAMPLE.LIF', ...kept], { 'SAMPLE.LIF': volume, ...batch }, dated);
    const box = besideActions();
    await expectBeside(box, addFiles(), page.locator('.run[data-program="diskpeel"]'), 'Leave out');
    expectEqual(await page.locator('.run[data-program="diskpack"] h2').textContent(), `diskpack on SAMPLE.LIF: add ${kept.join(', ')}`, 'heading');
    expectEqual((await refusalLines(box)).join(' | '), ['4 files added; 1 file left out:', ...reasonsOnPage(whole.stderr)].join(' | '), 'reasons');
    expectEqual(await box.locator('li').count(), 1, 'files listed');
    expectEqual((await box.locator('.offers button').allTextContents()).join(' | '), 'Leave out', 'ways forward');
    await expectNoOption('listing a file left out');
    await screenshot(page, 'batch-left-out', { fullPage: false });
    await expectPanel(page, 'diskpack', four);
    await box.locator('button', { hasText: 'Leave out' }).focus();
    await page.keyboard.press('Enter');
    expectEqual(await page.locator('.refusal').count(), 0, 'the list after Leave out');
    expectEqual(await page.evaluate(() => document.getElementById('status').textContent), 'PICTURE.GIF left out.', 'status');
    expectEqual(await page.evaluate(() => document.activeElement.textContent), 'Add files…', 'focus after Leave out');
    await page.keyboard.press('Control+z');
    const undone = await page.evaluate(() => document.getElementById('status').textContent);
    if (!undone.startsWith(`Undone: add ${kept.join(', ')}.`)) throw new Error(`status after Undo: ${undone}`);
  });

  // ---- every edit all or nothing, undone and redone; each row acting on its own entry

  // The volume as the page shows it, in words.
  const shownVolume = async () => page.locator('#results').evaluate((node) => node.innerText);

  await check('a refused rename keeps the volume, its table, map and downloads, says why beside the row, and Escape goes back to Rename', async () => {
    await loadPage(page, `?source-date-epoch=${epoch}`);
    await dropFile(page, 'SAMPLE.LIF', volume);
    const before = await shownVolume();
    const rename = page.locator('button[aria-label="Rename NOTES (NOTES.TXT)"]');
    await rename.focus();
    await page.keyboard.press('Enter');
    const field = page.locator('input[aria-label="New name for NOTES (NOTES.TXT)"]');
    const hint = await page.locator(`#${await field.getAttribute('aria-describedby')}`).textContent();
    expectEqual(hint, 'Enter renames, Escape cancels', 'what the field says');
    await page.keyboard.type('9LIVES');
    await page.keyboard.press('Enter');
    const refusal = page.locator('tr[data-slot] + tr.refusal');
    const native = runProgram('diskpack', ['--rename', 'NOTES=9LIVES', '--', 'SAMPLE.LIF'], { 'SAMPLE.LIF': volume }, dated);
    expectEqual(native.status, 1, 'console exit status');
    expectEqual((await refusalLines(refusal)).join(' | '), reasonsOnPage(native.stderr).join(' | '), 'reasons beside the row');
    expectEqual(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'New name for NOTES (NOTES.TXT)', 'focus after the refusal');
    await screenshot(page, 'edit-refused-rename');
    await page.keyboard.press('Escape');
    expectEqual(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Rename NOTES (NOTES.TXT)', 'focus after Escape');
    expectEqual(await shownVolume(), before, 'the volume as shown');
    await expectPanel(page, 'diskpeel', unpacked);
  });

  await check('Remove on the second of two rows of one name removes that entry; Undo brings the volume back byte for byte, Redo takes it again', async () => {
    // Two GAMEs, the first in block 3 (all "A"), the second in block 4 (all "B").
    const twice = lifVolume('TWICE', [['GAME', 0xE214, 3, 1], ['GAME', 0xE214, 4, 1]], 5);
    twice.fill('B', 4 * 256);
    const native = runProgram('diskpeel', ['TWICE.LIF'], { 'TWICE.LIF': twice });
    expectEqual(Object.keys(native.files).join(' | '), 'GAME.BAS | GAME~2.BAS', 'console names');
    await loadPage(page, `?source-date-epoch=${epoch}`);
    await dropFile(page, 'TWICE.LIF', twice);
    await page.locator('button[aria-label="Remove GAME (GAME~2.BAS)"]').click();
    await page.locator('.run[data-program="diskpack"]').waitFor();
    // No console command names the second GAME: the heading says what was done instead.
    expectEqual(await page.locator('.run[data-program="diskpack"] h2').textContent(),
      'diskpack on TWICE.LIF: remove GAME (GAME~2.BAS)', 'heading');
    const rows = page.locator('.run[data-program="diskpeel"] table.files tbody tr');
    expectEqual((await rows.allInnerTexts()).length, 1, 'rows left');
    const left = await download(rows.first().locator('a[download]'));
    expectSameBytes(left.bytes, native.files['GAME.BAS'], 'the file left is the first GAME');
    const removed = await volumeOnPage();
    // The second slot purged (type 0), the first as it was.
    expectEqual(removed.readUInt16BE(512 + 32 + 10), 0, 'type of the second slot');
    expectSameBytes(removed.subarray(512, 512 + 32), twice.subarray(512, 512 + 32), 'the first slot');
    await screenshot(page, 'edit-removed-second');
    await page.keyboard.press('Control+z');
    await page.locator('.run[data-program="diskpeel"] a.zip').waitFor();
    expectEqual(await page.locator('.run[data-program="diskpack"]').count(), 0, 'diskpack panel after Undo');
    const zip = unzipSync(new Uint8Array((await download(page.locator('a.zip'))).bytes));
    expectSameBytes(zip['GAME~2.BAS'], native.files['GAME~2.BAS'], 'the removed file back');
    expectEqual(await page.locator('#redo').isDisabled(), false, 'Redo after Undo');
    await screenshot(page, 'edit-undone');
    for (const keys of ['Control+y', 'Control+z', 'Control+Shift+z']) await page.keyboard.press(keys);
    expectEqual((await rows.allInnerTexts()).length, 1, 'rows after Redo, Undo, Redo');
    // Undone back to the start, the page's volume is the one dropped, byte for byte.
    await page.locator('#undo').click();
    expectEqual(await page.locator('#undo').isDisabled(), true, 'Undo at the start');
    await page.locator('#redo').click();
    await page.locator('#undo').click();
    const reopened = await page.evaluate(() => document.getElementById('status').textContent);
    if (!reopened.startsWith('Undone: remove GAME (GAME~2.BAS).')) throw new Error(`status: ${reopened}`);
  });

  await check('Undo and Redo go through add, rename, label and compact: each state as diskpack makes it', async () => {
    await loadPage(page, `?source-date-epoch=${epoch}`);
    await dropFile(page, 'SAMPLE.LIF', volume);
    const states = [volume];
    await page.evaluate(() => performance.clearMeasures('lifcard:open'));
    await page.locator('#pack-picker').setInputFiles({ name: 'EXTRA.TXT', mimeType: 'text/plain', buffer: extraText });
    await waitForOpen(page);
    states.push(await volumeOnPage());
    expectSameBytes(states[1], withExtra.files['SAMPLE.LIF'], 'added to the open volume');
    await page.locator('button[aria-label="Rename EXTRA (EXTRA.TXT)"]').click();
    await page.keyboard.type('MORE');
    await page.keyboard.press('Enter');
    await page.locator('.run[data-program="diskpack"] h2', { hasText: 'to MORE' }).waitFor();
    states.push(await volumeOnPage());
    await page.locator('button[aria-label="Label the volume"]').click();
    await page.keyboard.type('forth');
    const labelHint = await page.locator(`#${await page.locator('input[aria-label="New label of the volume"]').getAttribute('aria-describedby')}`).textContent();
    expectEqual(labelHint, 'The volume gets the label FORTH: upper-cased. Enter sets it, Escape cancels.', 'label hint');
    await page.keyboard.press('Enter');
    await page.locator('.run[data-program="diskpack"] h2', { hasText: 'label the volume' }).waitFor();
    states.push(await volumeOnPage());
    await page.locator('button[aria-label^="Compact"]').click();
    await page.locator('.run[data-program="diskpack"] h2', { hasText: 'compact the volume' }).waitFor();
    states.push(await volumeOnPage());
    const steps = [['--rename', 'EXTRA=MORE'], ['--label', 'FORTH'], ['--compact']];
    for (const [i, options] of steps.entries()) {
      const native = runProgram('diskpack', [...options, '--', 'SAMPLE.LIF'], { 'SAMPLE.LIF': states[i + 1] }, dated);
      expectEqual(native.status, 0, `console exit status of ${options.join(' ')}`);
      // A run that changes nothing leaves the volume as it was (compacting a compact volume).
      expectSameBytes(states[i + 2], native.files['SAMPLE.LIF'] ?? states[i + 1], `diskpack ${options.join(' ')}`);
    }
    // An edit that changes nothing (compacting a compact volume) says so and is no step of the
    // history: Undo goes back through the states that differ.
    const sameAsBefore = Buffer.from(states.at(-1)).equals(Buffer.from(states.at(-2)));
    if (sameAsBefore) {
      expectEqual(await page.evaluate(() => document.getElementById('status').textContent),
        'SAMPLE.LIF: nothing changed: the volume holds what compact the volume would make.', 'status of an edit changing nothing');
      states.pop();
    }
    // Back through every state to the volume dropped, then forward again to the last.
    const zipNow = async () => (await download(page.locator('.run[data-program="diskpeel"] a.zip'))).bytes;
    // (Told by diskpeel's report, header and entries: Chromium lets a page start only so many
    // downloads.)
    const report = page.locator('.run[data-program="diskpeel"] pre.report');
    for (let i = states.length - 2; i >= 0; i -= 1) {
      await page.locator('#undo').click();
      const expected = runProgram('diskpeel', ['SAMPLE.LIF'], { 'SAMPLE.LIF': states[i] });
      expectEqual(await report.textContent(), expected.stdout, `report after Undo to state ${i}`);
    }
    for (let i = 1; i < states.length; i += 1) await page.locator('#redo').click();
    const last = runProgram('diskpeel', ['SAMPLE.LIF'], { 'SAMPLE.LIF': states.at(-1) });
    expectEqual(await report.textContent(), last.stdout, 'report after Redo to the last');
    const zip = unzipSync(new Uint8Array(await zipNow()));
    for (const [name, bytes] of Object.entries(last.files)) expectSameBytes(zip[name], bytes, `${name} after Redo`);
  });

  await check('60 renames of a 4 MiB volume: Undo goes back through all of them to the volume dropped, byte for byte, each state as diskpack makes it; Redo comes back to the last; the history holds what they changed, not copies', async () => {
    // GAME of 16,000 blocks and DATA of 300 on a volume of 16,384 blocks (4 MiB), renamed
    // G1, G2, ... G60 in turn; the states as the console's diskpack makes them.
    const large = lifVolume('LARGE', [['GAME', 0xE214, 3, 16000], ['DATA', 0xE214, 16003, 300]], 16384);
    const names = ['GAME', ...Array.from({ length: 60 }, (_, i) => `G${i + 1}`)];
    const states = [large];
    for (let i = 1; i < names.length; i += 1) {
      const native = runProgram('diskpack', ['--rename', `${names[i - 1]}=${names[i]}`, '--', 'LARGE.LIF'], { 'LARGE.LIF': states[i - 1] }, dated);
      expectEqual(native.status, 0, `console exit status of rename ${i}`);
      states.push(native.files['LARGE.LIF']);
    }
    await loadPage(page, `?source-date-epoch=${epoch}`);
    await dropFile(page, 'LARGE.LIF', large);
    for (let i = 1; i < names.length; i += 1) {
      await page.locator(`button[aria-label="Rename ${names[i - 1]} (${names[i - 1]}.BAS)"]`).click();
      await page.keyboard.type(names[i]);
      await page.keyboard.press('Enter');
      await page.locator('.run[data-program="diskpack"] h2', { hasText: new RegExp(` to ${names[i]}$`) }).waitFor();
    }
    const volumeNow = async () => (await download(page.locator('.run[data-program="diskpeel"] a.download-volume'))).bytes;
    expectSameBytes(await volumeNow(), states.at(-1), 'after 60 renames');
    // A rename changes one block of the directory: both ways, 512 bytes a step.
    const bar = page.locator('.run[data-program="diskpeel"] .edits');
    expectEqual(`${await bar.getAttribute('data-undo-steps')} steps, ${await bar.getAttribute('data-history-bytes')} bytes`,
      `60 steps, ${60 * 2 * 256} bytes`, 'the history after 60 renames');
    const report = page.locator('.run[data-program="diskpeel"] pre.report');
    for (let i = names.length - 2; i >= 0; i -= 1) {
      await page.locator('#undo').click();
      if (i % 10 === 5) {
        const expected = runProgram('diskpeel', ['LARGE.LIF'], { 'LARGE.LIF': states[i] });
        expectEqual(await report.textContent(), expected.stdout, `report after Undo to state ${i}`);
      }
    }
    expectEqual(await page.locator('#undo').isDisabled(), true, 'Undo after 60 Undos');
    expectSameBytes(await volumeNow(), large, 'after 60 Undos, the volume dropped');
    for (let i = 1; i < names.length; i += 1) await page.locator('#redo').click();
    expectEqual(await page.locator('#redo').isDisabled(), true, 'Redo after 60 Redos');
    expectSameBytes(await volumeNow(), states.at(-1), 'after 60 Redos');
  });

  await check('a volume cut short inside a block grows to hold a file added, then loses a file and is compacted; Undo gives it back at its own length, byte for byte, and Redo each state as diskpack makes it', async () => {
    // SAMPLE.LIF cut 100 bytes into block 14, just past its last body.
    const cut = volume.subarray(0, 14 * 256 + 100);
    const states = [cut];
    for (const [args, files] of [[['--', 'CUT.LIF', 'EXTRA.TXT'], { 'EXTRA.TXT': extraText }],
      [['--remove', 'HELLO', '--', 'CUT.LIF'], {}], [['--compact', '--', 'CUT.LIF'], {}]]) {
      const native = runProgram('diskpack', args, { 'CUT.LIF': states.at(-1), ...files }, dated);
      expectEqual(native.status, 0, `console exit status of diskpack ${args.join(' ')}`);
      states.push(native.files['CUT.LIF']);
    }
    expectEqual(states.map((state) => state.length).join(' '), '3684 3840 3840 3840', 'the lengths of the states');
    await loadPage(page, `?source-date-epoch=${epoch}`);
    await dropFile(page, 'CUT.LIF', cut);
    await page.evaluate(() => performance.clearMeasures('lifcard:open'));
    await page.locator('#pack-picker').setInputFiles({ name: 'EXTRA.TXT', mimeType: 'text/plain', buffer: extraText });
    await waitForOpen(page);
    await page.locator('button[aria-label="Remove HELLO (HELLO.BAS)"]').click();
    await page.locator('.run[data-program="diskpack"] h2', { hasText: 'remove HELLO' }).waitFor();
    await page.locator('button[aria-label^="Compact"]').click();
    await page.locator('.run[data-program="diskpack"] h2', { hasText: 'compact the volume' }).waitFor();
    const volumeNow = async () => (await download(page.locator('.run[data-program="diskpeel"] a.download-volume'))).bytes;
    expectSameBytes(await volumeNow(), states[3], 'added, removed and compacted');
    for (let i = 0; i < 3; i += 1) await page.locator('#undo').click();
    expectEqual(await page.locator('#undo').isDisabled(), true, 'Undo at the start');
    expectSameBytes(await volumeNow(), cut, 'undone to the volume dropped');
    const report = page.locator('.run[data-program="diskpeel"] pre.report');
    for (let i = 1; i < states.length; i += 1) {
      await page.locator('#redo').click();
      expectEqual(await report.textContent(), runProgram('diskpeel', ['CUT.LIF'], { 'CUT.LIF': states[i] }).stdout, `report after Redo to state ${i}`);
    }
    expectSameBytes(await volumeNow(), states[3], 'redone');
  });

  await check('a file already on the open volume offers Replace, as diskpack --replace, and Rename, as --name; a lone file takes the name field\'s name', async () => {
    const newNotes = Buffer.from('NEW NOTES\r\n', 'latin1');
    const cases = [
      { offer: 'Replace', options: ['--replace'], words: 'replace NOTES.TXT' },
      { offer: 'Rename', name: 'NOTES2', options: ['--name', 'NOTES2'], words: 'add NOTES.TXT as NOTES2' },
      { field: 'MEMO', options: ['--name', 'MEMO'], words: 'add NOTES.TXT as MEMO' },
    ];
    for (const row of cases) {
      await loadPage(page, `?source-date-epoch=${epoch}`);
      await dropFile(page, 'SAMPLE.LIF', volume);
      if (row.field) await page.locator('#lone-name').fill(row.field);
      await page.evaluate(() => performance.clearMeasures('lifcard:open'));
      await page.locator('#pack-picker').setInputFiles({ name: 'NOTES.TXT', mimeType: 'text/plain', buffer: newNotes });
      await waitForOpen(page);
      if (row.offer) {
        const box = page.locator('label[for="pack-picker"] + .refusal');
        const refused = runProgram('diskpack', ['--', 'SAMPLE.LIF', 'NOTES.TXT'], { 'SAMPLE.LIF': volume, 'NOTES.TXT': newNotes }, dated);
        expectEqual((await refusalLines(box)).join(' | '),
          ['Nothing was written: diskpack refused SAMPLE.LIF.', ...reasonsOnPage(refused.stderr)].join(' | '), 'reasons');
        expectEqual(await page.locator('.run[data-program="diskpack"]').count(), 0, 'nothing written');
        await expectBeside(box, page.locator('label[for="pack-picker"]'), page.locator('#drop'), 'Replace');
        if (row.offer === 'Replace') await screenshot(page, 'add-offers-replace');
        await box.locator('button', { hasText: row.offer }).click();
        if (row.name) {
          await page.keyboard.type(row.name);
          await page.keyboard.press('Enter');
        }
        await page.locator('.run[data-program="diskpack"]').waitFor();
      }
      const args = [...row.options, '--', 'SAMPLE.LIF', 'NOTES.TXT'];
      const native = runProgram('diskpack', args, { 'SAMPLE.LIF': volume, 'NOTES.TXT': newNotes }, dated);
      expectEqual(native.status, 0, `console exit status of ${args.join(' ')}`);
      expectEqual(await page.locator('.run[data-program="diskpack"] h2').textContent(), `diskpack on SAMPLE.LIF: ${row.words}`, 'heading');
      await expectPanel(page, 'diskpack', native);
    }
  });

  // ---- text of any name; the hostile volume; the keyboard and the map

  await check('a plain-text file of any extension is read as text, and any file can be: the card magstrip makes of it as .TXT, and diskpack takes it as text', async () => {
    const source = Buffer.from('* A SOURCE\r\n\tLDA 1\r\n\f\xC9T\xC9\r\n\x1A', 'latin1');
    const binary = Buffer.from([0x10, 0x00, 0x41, 0x42, 0x0D, 0x0A]);
    const rows = [
      { name: 'PROG.SRC', bytes: source, asText: null },
      { name: 'LOOP.ASM', bytes: source, asText: null },
      { name: 'RAW.BIN', bytes: binary, asText: 'text' },
    ];
    for (const row of rows) {
      const stem = row.name.replace(/\..*$/, '');
      const native = runProgram('magstrip', [`${stem}.TXT`], { [`${stem}.TXT`]: row.bytes });
      await dropFile(page, row.name, row.bytes);
      if (row.asText) await page.locator(`#read-as button[data-kind="${row.asText}"]`).click();
      expectEqual(await page.locator('#read-as button[aria-pressed="true"]').textContent(), 'text', `${row.name} read as`);
      const link = page.locator('.run[data-program="magstrip"] .files a[download]');
      const card = await download(link);
      expectEqual(card.name, `${stem}.CRD`, 'card name');
      expectSameBytes(card.bytes, native.files[`${stem}.CRD`], `the card of ${row.name}`);
      if (row.name === 'PROG.SRC') await screenshot(page, 'text-of-any-name');
    }
    await loadPage(page, `?source-date-epoch=${epoch}`);
    await dropFiles(page, [['PROG.SRC', source], ['NOTES.TXT', notes]]);
    await expectPanel(page, 'diskpack', runProgram('diskpack', ['--medium', '9114', '--', 'VOLUME.LIF', 'PROG.TXT', 'NOTES.TXT'],
      { 'PROG.TXT': source, 'NOTES.TXT': notes }, dated));
  });

  await check('a 64 MiB volume of 2,000,000 empty entries is shown, with what the page leaves out said', async () => {
    await loadPage(page);
    // Made in the page: 2,000,000 entries of an empty file in a 250,000-block directory, the
    // image 64 MiB.
    await dropManyEmptyEntries(page, 'HOSTILE.LIF');
    await page.waitForFunction(() => performance.getEntriesByName('lifcard:open', 'measure')[0]?.duration ?? null,
      null, { timeout: answerMs });
    console.log(`    the page's peak memory so far (Chromium's renderers): ${rendererPeakMB()} MB`);
    const said = await page.locator('.run[data-program="diskpeel"] .too-many').textContent();
    if (!said.includes('lists 2,000,000 files; the page shows the first 5,000')) throw new Error(`said: ${said}`);
    expectEqual(await page.locator('button[aria-label^="Remove"]').count(), 0, 'edits offered');
    // The page as the user sees it first: the whole of 5,000 rows is no picture.
    await page.locator('.too-many').scrollIntoViewIfNeeded();
    await screenshot(page, 'hostile-volume', { fullPage: false });
  });

  if (hostileVolume) {
    await check('a 64 MiB volume of 10,000 LEX files of one hostile body: opened and two LEX rows read as diskpeel --list --long lists them, within 256 MiB of a renderer of its own', async () => {
      const name = basename(hostileVolume);
      const listing = runProgram('diskpeel', ['--list', '--long', name], { [name]: readFileSync(hostileVolume) }).stdout.split('\r\n');
      // Under each entry's line, its catalogue (indented); then the clash lines, each told on the
      // entries it names.
      const under = {};
      let entry = null;
      for (const line of listing) {
        const head = /^(LEX\d{5})\s+E208\s/.exec(line);
        if (head) [, entry] = head;
        else if (entry && line.startsWith('    ')) under[entry] = `${under[entry] ?? ''}${line}\r\n`;
      }
      const clashes = (row) => listing.filter((line) => line.startsWith('LEX clash: ') && line.includes(` ${row} `))
        .map((line) => `${line}\r\n`).join('');
      const { memory } = await inOwnRenderer(pageErrors, async (own) => {
        await openInPicker(own, hostileVolume, answerMs);
        for (const row of ['LEX00001', 'LEX00050']) {
          const toggle = own.locator(`button[aria-label^="LEX tables of ${row} (${row}.LEX)"]`);
          await toggle.click({ timeout: answerMs });
          const shown = own.locator(`#${await toggle.getAttribute('aria-controls')}`);
          expectEqual(await shown.textContent(), under[row] + clashes(row), `the tables of ${row}`);
        }
        expectEqual(await own.locator('#notice .problem').count(), 0, 'a problem said');
        if (!(await own.locator('.too-many').textContent()).includes('lists 10,000 files; the page shows the first 5,000')) throw new Error('the rows left out not said');
      });
      console.log(`    the renderer's own memory at most ${memory.anonymousMiB} MiB (bound: ${hostileVolumeMiB} MiB); `
        + `its peak resident memory, the browser's code and fonts included, ${memory.peakMiB} MiB`);
      if (memory.anonymousMiB >= hostileVolumeMiB) throw new Error(`${memory.anonymousMiB} MiB`);
    });
  }

  await check('a 64 MiB volume of 5,000 entries each over the whole image: one file written, the map in at most 400 parts, within 256 MiB of a renderer of its own', async () => {
    // 5,000 BASIC entries in a 625-block directory, each from block 627 to the image's end.
    const image = Buffer.alloc(64 * 1024 * 1024);
    writeVolumeHeader(image, 'WIDE', 625);
    for (let i = 0; i < 5000; i += 1) {
      writeEntry(image, i, `W${String(i).padStart(5, '0')}`, 0xE214, 627, image.length / 256 - 627);
    }
    const path = join(work, 'WIDE.LIF');
    writeFileSync(path, image);
    const { memory } = await inOwnRenderer(pageErrors, async (own) => {
      await openInPicker(own, path, answerMs);
      expectEqual(await own.locator('.run[data-program="diskpeel"] .outcome').first().textContent(),
        '1 file written; 4999 entries could not be: see the messages below.', 'outcome');
      const parts = await own.locator('.map .part').count();
      if (parts > 400) throw new Error(`${parts} parts in the map`);
    });
    console.log(`    the renderer's own memory at most ${memory.anonymousMiB} MiB`);
    if (memory.anonymousMiB >= hostileVolumeMiB) throw new Error(`${memory.anonymousMiB} MiB`);
  });

  await check('each file button has its own focus ring', async () => {
    await loadPage(page);
    const rings = [];
    for (const id of ['picker', 'pack-picker', 'new-picker']) {
      await page.keyboard.press('Tab');
      expectEqual(await page.evaluate(() => document.activeElement.id), id, 'focus');
      rings.push(await page.locator('#drop').screenshot({ path: join(screens, `focus-${id}.png`) }));
    }
    expectEqual(new Set(rings.map((ring) => ring.toString('base64'))).size, rings.length, 'different focus screenshots');
  });

  await check('the label field says what diskpack makes of the label typed, refusing before it names one; Escape puts back what it held', async () => {
    await loadPage(page);
    const note = page.locator('#label-note');
    for (const typed of ['GAMES', 'games', 'Games2', 'MY DIS', 'FORTHDISK', '9LIVES', 'A-B']) {
      // What the console does with the same label: the label it sets, or its reason for none.
      const native = runProgram('diskpack', ['--medium', '82161', '--label', typed, '--', 'V.LIF'], {});
      await page.locator('#label').fill(typed);
      const said = await note.textContent();
      if (native.status === 0) {
        const set = native.files['V.LIF'].subarray(2, 8).toString('latin1').trimEnd();
        expectEqual(said, set === typed ? '' : `The volume gets the label ${set}: upper-cased.`, `note for ${typed}`);
      } else {
        const reason = native.stderr.trimEnd().split('; ').at(-1).replace(/ \(try --help\)$/, '');
        if (said.includes('gets the label') || !said.includes(reason)) throw new Error(`note for ${typed}: ${said} (console: ${native.stderr})`);
      }
    }
    await screenshot(page, 'label-note');
    // A label refused is refused before any file goes on a volume, beside the field.
    await page.locator('#label').fill('MY DIS');
    await dropFiles(page, [['NOTES.TXT', notes], ['HELLO.BAS', hello]]);
    const refusal = await page.locator('#new-volume label:has(#label) + .refusal').textContent();
    if (!refusal.startsWith('Nothing was written') || refusal.includes('gets the label')) throw new Error(`refusal: ${refusal}`);
    expectEqual(await page.locator('#results').innerHTML(), '', 'results');
    await page.locator('#label').fill('');
    await page.locator('#label').blur();
    await page.locator('#label').focus();
    await page.keyboard.type('WRONG');
    await page.keyboard.press('Escape');
    expectEqual(await page.locator('#label').inputValue(), '', 'label after Escape');
  });

  await check('the map on a phone: every part at least 24 pixels across, named where it fits, files of one kind side by side told apart, map and table lighting each other', async () => {
    await loadPage(page);
    await page.setViewportSize(phone);
    try {
      await dropFile(page, 'SAMPLE.LIF', volume);
      const parts = page.locator('.run[data-program="diskpeel"] .map .part');
      const sizes = await parts.evaluateAll((nodes) => nodes.map((node) => {
        const box = node.getBoundingClientRect();
        return { width: box.width, height: box.height, named: !node.classList.contains('tight'), kind: node.dataset.kind,
          shade: node.classList.contains('shade'), text: node.innerText, label: node.getAttribute('aria-label') };
      }));
      for (const part of sizes) {
        if (part.width < 24 || part.height < 24) throw new Error(`${part.label}: ${part.width} by ${part.height} pixels`);
        if (part.named && !part.label.toLowerCase().includes(part.text.toLowerCase())) throw new Error(`${part.label} reads ${part.text}`);
      }
      for (let i = 1; i < sizes.length; i += 1) {
        if (sizes[i].kind === sizes[i - 1].kind && sizes[i].shade === sizes[i - 1].shade) throw new Error(`${sizes[i].label} looks like the part before it`);
      }
      const hello = parts.locator('xpath=self::*[starts-with(@aria-label, "HELLO,")]');
      await hello.hover();
      expectEqual(await page.locator('tr.lit th').textContent(), 'HELLO', 'row lit by the map');
      // The pointer off every row first: focus scrolls the page, and a row that scrolls under a
      // resting pointer would be lit by it.
      await page.mouse.move(0, 0);
      await page.locator('button[aria-label="Open NOTES.TXT here"]').focus();
      const notesPart = parts.locator('xpath=self::*[starts-with(@aria-label, "NOTES,")]');
      expectEqual(await page.locator('.map .part.lit').getAttribute('aria-label'), await notesPart.getAttribute('aria-label'), 'part lit by the row');
    } finally {
      await page.setViewportSize(desktop);
    }
    await screenshot(page, 'map-lit');
  });


  // ---- nothing the user did is lost; the map to scale; short keyboard paths

  // A 9114 disk of 14 files, as diskpack makes it: 12 text files, a LEX file of 6 blocks and a
  // ROM of 128 blocks.
  const lexOf6 = Buffer.alloc(32 + 6 * 256);
  lexOf6.write('SMALL'.padEnd(10), 0, 'latin1');
  lexOf6.writeUInt16BE(0xE208, 10);
  lexOf6.writeUInt32BE(6, 16);
  lexOf6.writeUInt16BE(0x8001, 26);
  lexOf6.writeUInt32LE(6 * 512, 28);
  const fourteen = { 'SMALL.LEX': lexOf6, 'BIG.ROM': Buffer.alloc(128 * 256, 0x5A) };
  for (let i = 1; i <= 12; i += 1) fourteen[`T${String(i).padStart(2, '0')}.TXT`] = Buffer.from(`10 REM ${'X'.repeat(40 * i)}\r\n`, 'latin1');
  const fourteenDisk = runProgram('diskpack', ['--medium', '9114', '--', 'DISK14.LIF', ...Object.keys(fourteen)], fourteen, dated).files['DISK14.LIF'];
  // The same two files on a 512-block cassette, where both are drawn to scale on a desktop.
  const scaleTape = runProgram('diskpack', ['--medium', '82161', '--', 'TAPE.LIF', 'SMALL.LEX', 'BIG.ROM'], fourteen, dated).files['TAPE.LIF'];

  // The widths of each part of the first map under `scope`, every piece of a part carried on to
  // the next row added: [{ label, count, width, widened }], and the map's width.
  const partWidths = (scope) => scope.locator('.map').first().evaluate((map) => {
    const parts = [...map.querySelectorAll('.part')].map((part) => ({ label: part.getAttribute('aria-label'),
      count: Number(part.dataset.count), widened: part.classList.contains('widened'),
      width: [...map.querySelectorAll(`.piece[data-part="${part.dataset.part}"]`)].reduce((sum, piece) => sum + piece.getBoundingClientRect().width, 0) }));
    // How far each row reaches past the map's edge.
    const edge = map.getBoundingClientRect().right;
    const rows = [...map.querySelectorAll('.map-row')].map((row) => Math.max(...[...row.children].map((piece) => piece.getBoundingClientRect().right)) - edge);
    return { parts, rows };
  });

  await check('the map is to scale: every part as wide as its blocks within a pixel, rows never stretched, parts too small drawn wider and marked so', async () => {
    for (const [name, bytes] of [['DISK14.LIF', fourteenDisk], ['TAPE.LIF', scaleTape]]) {
      await loadPage(page);
      for (const viewport of [desktop, phone]) {
        await page.setViewportSize(viewport);
        try {
          await dropFile(page, name, bytes);
          const { parts, rows } = await partWidths(page.locator('.run[data-program="diskpeel"]'));
          // The scale read off the largest part, then every other part held to it.
          const largest = parts.reduce((a, b) => (b.count > a.count ? b : a));
          const scale = largest.width / largest.count;
          for (const part of parts) {
            const exact = part.count * scale;
            if (part.widened) {
              if (exact >= 24 || part.width < 24 || !part.label.includes('drawn wider')) throw new Error(`${name}, ${viewport.width} px: ${part.label} drawn ${part.width} px, ${exact} px to scale`);
            } else if (Math.abs(part.width - exact) > 1) {
              throw new Error(`${name}, ${viewport.width} px: ${part.label} is ${part.width} px, ${exact.toFixed(1)} px to scale`);
            }
          }
          for (const past of rows) if (past > 0) throw new Error(`${name}, ${viewport.width} px: a row ${past} px past the map's edge`);
          const said = await page.locator('.run[data-program="diskpeel"] .map-scale').textContent();
          if (!/^Scale: \d+ blocks; a row holds at most \d+ blocks\./.test(said)) throw new Error(`scale: ${said}`);
          const lex = parts.find((part) => part.label.startsWith('SMALL,'));
          const rom = parts.find((part) => part.label.startsWith('BIG,'));
          console.log(`    ${name} at ${viewport.width} px: the 6-block LEX file ${lex.width.toFixed(1)} px${lex.widened ? ' (drawn wider)' : ''}, the 128-block ROM ${rom.width.toFixed(1)} px`);
          if (viewport === desktop) await page.locator('.run[data-program="diskpeel"] figure').screenshot({ path: join(screens, `map-scale-${name.replace('.LIF', '')}.png`) });
        } finally {
          await page.setViewportSize(desktop);
        }
      }
    }
    await screenshot(page, 'map-scale');
  });

  await check('the volume\'s actions come before its table: at most 6 stops of Tab from its heading to Compact; a skip link over the table; one stop per row, its actions by the arrow keys', async () => {
    await loadPage(page, `?source-date-epoch=${epoch}`);
    await dropFile(page, 'DISK14.LIF', fourteenDisk);
    const panel = page.locator('.run[data-program="diskpeel"]');
    await panel.locator('h2').focus();
    let tabs = 0;
    while (tabs < 100 && !await page.evaluate(() => document.activeElement.getAttribute('aria-label')?.startsWith('Compact'))) {
      await page.keyboard.press('Tab');
      tabs += 1;
    }
    console.log(`    Tab from the volume's heading to Compact: ${tabs} stops`);
    if (tabs > 6) throw new Error(`${tabs} stops of Tab to Compact`);
    // Every stop of Tab, in order, from the skip link to past the table: the link, then one per row.
    const rows = panel.locator('table.files tbody tr[data-slot]');
    expectEqual(await rows.count(), 14, 'rows');
    await panel.locator('a.skip').focus();
    const stops = [];
    for (let i = 0; i < 15; i += 1) {
      await page.keyboard.press('Tab');
      stops.push(await page.evaluate(() => { const row = document.activeElement.closest('tr[data-slot]'); return row ? row.querySelector('th').textContent : document.activeElement.className; }));
    }
    expectEqual(stops.join(' '), [...Object.keys(fourteen).map((file) => file.replace(/\..*$/, '')), 'zip'].join(' '), 'stops of Tab from the skip link');
    // The skip link goes straight past the table.
    await panel.locator('a.skip').focus();
    await page.keyboard.press('Enter');
    expectEqual(await page.evaluate(() => document.activeElement.className), 'zip', 'focus after the skip link');
    // In a row, Right goes along its actions and Down to the same action of the next row.
    const first = rows.nth(2);
    await first.locator('th').focus();
    const along = [];
    for (let i = 0; i < 5; i += 1) {
      await page.keyboard.press('ArrowRight');
      along.push(await page.evaluate(() => document.activeElement.getAttribute('aria-label') ?? document.activeElement.textContent));
    }
    expectEqual(along.join(' | '), 'T01.TXT | Open T01.TXT here | Rename T01 (T01.TXT) | Remove T01 (T01.TXT) | Remove T01 (T01.TXT)', 'Right along the row');
    await page.keyboard.press('ArrowDown');
    expectEqual(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Remove T02 (T02.TXT)', 'Down to the next row');
    await page.keyboard.press('Home');
    expectEqual(await page.evaluate(() => document.activeElement.textContent), 'T02', 'Home to the row\'s name');
    // Tab from a row goes on to the next row, where that row was left.
    await page.keyboard.press('Shift+Tab');
    expectEqual(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Remove T01 (T01.TXT)', 'Shift+Tab back to the row above');
    // The keyboard shortcuts are on the page.
    const keys = await page.locator('footer dl.keys').innerText();
    for (const key of ['Ctrl+Z', 'Ctrl+Y', 'Ctrl+Shift+Z', 'Tab', 'Home', 'End', 'Escape']) if (!keys.includes(key)) throw new Error(`${key} not listed: ${keys}`);
    await screenshot(page, 'volume-toolbar');
  });

  await check('nothing the user did is lost: edits survive opening a row\'s file, opening another file and Undo; each open file in the list, the edited marked; a message goes with its file', async () => {
    await loadPage(page, `?source-date-epoch=${epoch}`);
    await dropFile(page, 'SAMPLE.LIF', volume);
    const list = page.locator('#open-list');
    const listed = async () => (await list.locator('.open-name').allInnerTexts()).map((text) => text.replace(/\s+/g, ' ').trim()).join(' | ');
    await page.locator('button[aria-label="Remove HELLO (HELLO.BAS)"]').click();
    await page.locator('.run[data-program="diskpack"]').waitFor();
    const removed = runProgram('diskpack', ['--remove', 'HELLO', '--', 'SAMPLE.LIF'], { 'SAMPLE.LIF': volume }, dated).files['SAMPLE.LIF'];
    expectEqual(await listed(), 'SAMPLE.LIF edited, not downloaded', 'the list after the edit');
    // A row's file opens beside the volume.
    await page.locator('.run[data-program="diskpeel"] button[aria-label="Open NOTES.TXT here"]').click();
    await page.locator('.run[data-program="magstrip"]').waitFor();
    // Another file, and another volume, open beside them too.
    await dropFile(page, 'HELLO.CRD', helloCard.files['HELLO.CRD']);
    await dropFile(page, 'DISK14.LIF', fourteenDisk);
    expectEqual(await listed(), 'SAMPLE.LIF edited, not downloaded | NOTES.TXT | HELLO.CRD | DISK14.LIF', 'the list of what is open');
    expectEqual(await list.locator('[aria-current="true"]').textContent(), 'DISK14.LIF', 'shown');
    await page.locator('button[aria-label="Remove T03 (T03.TXT)"]').click();
    await page.locator('.run[data-program="diskpack"]').waitFor();
    await screenshot(page, 'open-several');
    // The edited volume as it was left, byte for byte, and its Undo history whole.
    await list.locator('.open-name', { hasText: 'SAMPLE.LIF' }).click();
    const toolbarVolume = async () => (await download(page.locator('.run[data-program="diskpeel"] a.download-volume'))).bytes;
    expectSameBytes(await toolbarVolume(), removed, 'SAMPLE.LIF after opening other files');
    expectEqual(await listed(), 'SAMPLE.LIF | NOTES.TXT | HELLO.CRD | DISK14.LIF edited, not downloaded', 'the list once SAMPLE.LIF is downloaded');
    await page.keyboard.press('Control+z');
    await page.locator('.run[data-program="diskpeel"] tr[data-slot] th:text-is("HELLO")').waitFor();
    expectSameBytes(await toolbarVolume(), volume, 'SAMPLE.LIF after Undo');
    await page.keyboard.press('Control+y');
    expectSameBytes(await toolbarVolume(), removed, 'SAMPLE.LIF after Redo');
    // A message about files that went nowhere goes when another file is opened; one about a
    // volume's row stays with that volume, and goes when it is closed.
    await dropFiles(page, [['ONE.GIF', notLif], ['TWO.GIF', notLif]]);
    expectEqual(await page.locator('#drop + .refusal').count(), 1, 'refusal beside the drop zone');
    await list.locator('.open-name', { hasText: 'NOTES.TXT' }).click();
    expectEqual(await page.locator('.refusal').count(), 0, 'refusals once another file is shown');
    await list.locator('.open-name', { hasText: 'SAMPLE.LIF' }).click();
    await page.locator('button[aria-label="Rename NOTES (NOTES.TXT)"]').click();
    await page.keyboard.type('9LIVES');
    await page.keyboard.press('Enter');
    expectEqual(await page.locator('tr.refusal').count(), 1, 'refusal beside the row');
    await list.locator('.open-name', { hasText: 'HELLO.CRD' }).click();
    await list.locator('.open-name', { hasText: 'SAMPLE.LIF' }).click();
    expectEqual(await page.locator('tr.refusal').count(), 1, 'refusal beside the row, back on its volume');
    await page.locator('button[aria-label="Close SAMPLE.LIF"]').click();
    expectEqual(await page.locator('.refusal').count(), 0, 'refusals once SAMPLE.LIF is closed');
    expectEqual(await listed(), 'NOTES.TXT | HELLO.CRD | DISK14.LIF edited, not downloaded', 'the list after closing');
  });

  await check('leaving the page asks first with a volume\'s edits not downloaded, and not without', async () => {
    const cases = [
      { name: 'edited', edit: true, download: false, asks: true },
      { name: 'edited, then downloaded', edit: true, download: true, asks: false },
      { name: 'opened only', edit: false, download: false, asks: false },
    ];
    for (const row of cases) {
      const other = await context.newPage();
      const asked = [];
      other.on('dialog', (dialog) => {
        asked.push(dialog.type());
        dialog.accept();
      });
      await loadPage(other);
      await dropFile(other, 'SAMPLE.LIF', volume);
      // The page is used by hand either way: a browser asks only on a page the user has touched.
      await other.locator('table.files tbody th').first().click();
      if (row.edit) {
        await other.locator('button[aria-label="Remove HELLO (HELLO.BAS)"]').click();
        await other.locator('.run[data-program="diskpack"]').waitFor();
      }
      if (row.download) await download(other.locator('a.download-volume'));
      const closed = new Promise((done) => other.once('close', done));
      await other.close({ runBeforeUnload: true });
      await closed;
      expectEqual(asked.join(' '), row.asks ? 'beforeunload' : '', `asked, ${row.name}`);
    }
  });

  await check('288 dropped files make a full 2,464-block volume, byte for byte as diskpack makes it', async () => {
    // LIF files of 8 and 9 blocks that fill a 9114 disk after its default directory of 63
    // blocks: 2,464 - 2 - 63 = 2,399 = 193 x 8 + 95 x 9.
    const files = [];
    for (let i = 0; i < 288; i += 1) {
      const blocks = i < 193 ? 8 : 9;
      const file = Buffer.alloc(32 + blocks * 256, (i * 7) & 0xFF);
      file.write(`F${1000 + i}`.padEnd(10), 0, 'latin1');
      file.writeUInt16BE(0xE214, 10);
      file.writeUInt32BE(0, 12);
      file.writeUInt32BE(blocks, 16);
      file.fill(0, 20, 26);
      file.writeUInt16BE(0x8001, 26);
      file.writeUInt32LE(blocks * 512, 28);
      files.push([`F${1000 + i}.BAS`, file]);
    }
    await loadPage(page, `?source-date-epoch=${epoch}`);
    await page.locator('#medium').selectOption('9114');
    await dropFiles(page, files);
    const args = ['--medium', '9114', '--', 'VOLUME.LIF', ...files.map(([name]) => name)];
    const native = runProgram('diskpack', args, Object.fromEntries(files), dated);
    expectEqual(native.status, 0, 'console exit status');
    if (!native.stdout.includes('288 files, 2399 blocks used, 0 blocks free')) throw new Error(`not full: ${native.stdout}`);
    await expectPanel(page, 'diskpack', native);
    await screenshot(page, 'pack-full-volume');
  });

  await check('once loaded, the page works offline', async () => {
    await context.setOffline(true);
    await dropFile(page, 'SAMPLE.LIF', volume);
    const names = await page.locator('.run[data-program="diskpeel"] .files a[download]').allTextContents();
    expectEqual(names.sort().join(' | '), Object.keys(unpacked.files).join(' | '), 'files offline');
    await context.setOffline(false);
  });

  await check('nothing went to any other address, and the page raised no error', async () => {
    expectEqual(elsewhere.join(' '), '', 'requests elsewhere');
    expectEqual(pageErrors.join(' '), '', 'page errors');
  });
} finally {
  await context.close();
  await server.close();
  rmSync(profile, { recursive: true, force: true });
  rmSync(work, { recursive: true, force: true });
}

const failed = results.filter((result) => !result.ok).length;
console.log(`screenshots: ${readdirSync(screens).filter((name) => name.endsWith('.png')).sort().map((name) => join(screens, name)).join(' ')}`);
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
