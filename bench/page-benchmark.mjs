// The page's benchmark: Debian's Chromium, driven by playwright-core (from web/node_modules),
// times the built page on the jobs it has aims for, each on a page loaded anew for every run,
// and prints for each job the median of the runs, its aim, and the median time of each step the
// page marks (reading the files, packing, reading the volume back, drawing, laying out).
//
//   node bench/page-benchmark.mjs [--page build/web/page] [--full-volume VOLUME.LIF]
//                                 [--hostile-volume LEX10000.LIF] [--runs N] [--only PATTERN]
//
// The jobs: 288 LIF files dropped onto a new 9114 disk, which they fill (aim: under 100 ms); a
// full 9114 disk of many files dropped, listed and zipped (--full-volume; aim: under 200 ms);
// a 64 MiB volume of 2,000,000 empty entries, made in the page and dropped (aim: under 3 s);
// and a 64 MiB volume of 10,000 hostile LEX files opened by the file picker (--hostile-volume;
// aim: under 5 s). Then 20 renames one after another on a 64 MiB volume of 100 files: the
// median and the longest time of one (the page's measure lifcard:edit), each step's median, and
// the most memory of its own the page's renderer held meanwhile, with the Undo steps it keeps.
// --only PATTERN times just the jobs whose names match it (a regular expression).
// bench/page builds the page and the inputs and runs it. The page's results are the browser
// test's to check (web/browser-test.mjs); this only times them.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { dropManyEmptyEntries, dropOnPage } from '../web/page-drop.mjs';
import { writeEntry, writeVolumeHeader } from '../web/lif-image.mjs';
import { renderers, statusKB, watchMemory } from '../web/renderer-memory.mjs';
import { startServer } from '../web/serve.mjs';

const repository = fileURLToPath(new URL('..', import.meta.url));
const { chromium } = createRequire(join(repository, 'web/package.json'))('playwright-core');
const argument = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : fallback;
};
const path = (name, fallback) => {
  const value = argument(name, fallback);
  return value === undefined ? undefined : resolve(repository, value);
};
const pageFolder = path('--page', 'build/web/page');
const fullVolume = path('--full-volume');
const hostileVolume = path('--hostile-volume');
const runs = Number(argument('--runs', '11'));
const only = argument('--only') === undefined ? null : new RegExp(argument('--only'));
// A wait for the page, far past any aim: a run that takes longer is reported, not timed.
const waitMs = 120_000;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// 288 LIF files of 8 and 9 blocks that fill a 9114 disk after its default directory of 63
// blocks: 2,464 - 2 - 63 = 2,399 = 193 x 8 + 95 x 9.
function fullDiskFiles() {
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
  return files;
}

async function loadPage(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Ready'),
    null, { timeout: waitMs });
}

// The page's own measures of the opening just done: { total, steps: { name: ms } }.
async function opening(page) {
  const total = await (await page.waitForFunction(
    () => performance.getEntriesByName('lifcard:open', 'measure')[0]?.duration ?? null,
    null, { timeout: waitMs })).jsonValue();
  const steps = await page.evaluate(() => performance.getEntriesByName('lifcard:steps', 'mark')[0]?.detail ?? {});
  steps.other = total - Object.values(steps).reduce((sum, ms) => sum + ms, 0);
  return { total, steps };
}

// Drops `files` ([[name, bytes], ...]) on the page, as a user drops them.
async function dropFiles(page, files) {
  await dropOnPage(page, files);
  return opening(page);
}

// Drops a 64 MiB volume of 2,000,000 entries of an empty file (a 250,000-block directory),
// made in the page.
async function dropManyEntries(page) {
  await dropManyEmptyEntries(page, 'MANY.LIF');
  return opening(page);
}

async function pickFile(page, file) {
  await page.evaluate(() => performance.clearMeasures('lifcard:open'));
  await page.setInputFiles('#picker', file);
  return opening(page);
}

// A 64 MiB volume (262,144 blocks) of 100 BASIC files of 2,600 blocks each, F0000 to F0099,
// each body full of its own byte, after a directory of 16 blocks at block 2.
function largeVolume() {
  const image = Buffer.alloc(64 * 1024 * 1024);
  writeVolumeHeader(image, 'LARGE', 16);
  image.fill(0xFF, 512, 18 * 256);
  for (let i = 0; i < 100; i += 1) {
    const slot = 512 + 32 * i;
    const start = 18 + 2600 * i;
    writeEntry(image, i, `F${String(i).padStart(4, '0')}`, 0xE214, start, 2600);
    image.fill(0, slot + 20, slot + 26);
    image.writeUInt16BE(0x8001, slot + 26);
    image.writeUInt32LE(2600 * 512, slot + 28);
    image.fill(i + 1, start * 256, (start + 2600) * 256);
  }
  return image;
}

// Renames the first `count` files of the large volume, each by its row's Rename button, on a
// page of a renderer of its own: { times, steps, memory, opened, renamed, undoSteps, held },
// `opened` and `renamed` the renderer's own memory (MiB) once the volume is open and once the
// renames are done, `held` the bytes the history holds then.
async function renames(context, count) {
  const folder = mkdtempSync(join(tmpdir(), 'lifcard-bench-volume-'));
  const path = join(folder, 'LARGE.LIF');
  writeFileSync(path, largeVolume());
  const before = new Set(renderers(profile).map((p) => p.pid));
  const page = await context.newPage();
  try {
    await loadPage(page, server.url);
    const [renderer] = renderers(profile).filter((p) => !before.has(p.pid));
    const stop = watchMemory(renderer.pid);
    const ownMiB = () => Math.round(statusKB(readFileSync(`/proc/${renderer.pid}/status`, 'latin1'), 'RssAnon') / 1024);
    await pickFile(page, path);
    const opened = ownMiB();
    const times = [];
    const steps = {};
    for (let i = 0; i < count; i += 1) {
      const name = `F${String(i).padStart(4, '0')}`;
      await page.evaluate(() => performance.clearMeasures('lifcard:edit'));
      await page.locator(`button[aria-label="Rename ${name} (${name}.BAS)"]`).click();
      await page.keyboard.type(`R${name.slice(1)}`);
      await page.keyboard.press('Enter');
      times.push(await (await page.waitForFunction(
        () => performance.getEntriesByName('lifcard:edit', 'measure')[0]?.duration ?? null,
        null, { timeout: waitMs })).jsonValue());
      const detail = await page.evaluate(() => performance.getEntriesByName('lifcard:edit-steps', 'mark')[0]?.detail ?? {});
      for (const [step, ms] of Object.entries(detail)) (steps[step] ??= []).push(ms);
    }
    const memory = stop();
    const renamed = ownMiB();
    const held = Number(await page.locator('.edits').getAttribute('data-history-bytes'));
    let undoSteps = 0;
    while (!await page.locator('#undo').isDisabled()) {
      await page.locator('#undo').click();
      undoSteps += 1;
    }
    return { times, steps, memory, opened, renamed, undoSteps, held };
  } finally {
    await page.close();
    rmSync(folder, { recursive: true, force: true });
  }
}

const jobs = [
  {
    name: '288 LIF files dropped onto a new 9114 disk, which they fill',
    aimMs: 100,
    query: '?source-date-epoch=1700000000',
    prepare: async (page) => page.locator('#medium').selectOption('9114'),
    run: (() => { const files = fullDiskFiles(); return (page) => dropFiles(page, files); })(),
  },
  fullVolume && {
    name: `a full volume of many files dropped, listed and zipped (${fullVolume.split('/').pop()})`,
    aimMs: 200,
    run: (() => { const bytes = readFileSync(fullVolume); return (page) => dropFiles(page, [['VOLUME.LIF', bytes]]); })(),
  },
  {
    name: 'a 64 MiB volume of 2,000,000 empty entries dropped',
    aimMs: 3000,
    run: dropManyEntries,
  },
  hostileVolume && {
    name: `a 64 MiB volume of 10,000 hostile LEX files opened by the picker (${hostileVolume.split('/').pop()})`,
    aimMs: 5000,
    run: (page) => pickFile(page, hostileVolume),
  },
].filter((job) => job && (!only || only.test(job.name)));

const server = await startServer({ root: pageFolder, lifetimeMs: 60 * 60 * 1000 });
const profile = mkdtempSync(join(tmpdir(), 'lifcard-bench-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  // No spare renderer kept ready: a new page gets a renderer process of its own, whose memory is
  // that page's alone.
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-features=SpareRendererForSitePerProcess'],
});
try {
  const page = context.pages()[0] ?? await context.newPage();
  const load = loadavg().map((value) => value.toFixed(2)).join(' ');
  console.log(`The page, ${runs} runs each on a page loaded anew, medians (load ${load}):`);
  console.log('');
  console.log('| job | median ms | aim ms | each step, median ms |');
  console.log('|---|---:|---:|---|');
  for (const job of jobs) {
    const totals = [];
    const steps = {};
    for (let run = 0; run < runs; run += 1) {
      await loadPage(page, server.url + (job.query ?? ''));
      if (job.prepare) await job.prepare(page);
      const measured = await job.run(page);
      totals.push(measured.total);
      for (const [step, ms] of Object.entries(measured.steps)) (steps[step] ??= []).push(ms);
    }
    const stepText = Object.entries(steps).map(([step, times]) => `${step} ${median(times).toFixed(1)}`).join(', ');
    console.log(`| ${job.name} | ${median(totals).toFixed(1)} | ${job.aimMs} | ${stepText} |`);
  }
  const renameJob = '20 renames on a 64 MiB volume of 100 files';
  if (!only || only.test(renameJob)) {
    const { times, steps, memory, opened, renamed, undoSteps, held } = await renames(context, 20);
    const stepText = Object.entries(steps).map(([step, ms]) => `${step} ${median(ms).toFixed(1)}`).join(', ');
    console.log('');
    console.log(`${renameJob}: one rename ${median(times).toFixed(1)} ms (median), ${Math.max(...times).toFixed(1)} ms at most;`
      + ` each step, median ms: ${stepText}.`);
    console.log(`The renderer's own memory: ${opened} MiB with the volume open, ${renamed} MiB after the renames,`
      + ` ${memory.anonymousMiB} MiB at most; its peak resident memory ${memory.peakMiB} MiB.`
      + ` Undo goes back ${undoSteps} of the 20 renames, their steps holding ${held} bytes.`);
  }
} finally {
  await context.close();
  await server.close();
  rmSync(profile, { recursive: true, force: true });
}
