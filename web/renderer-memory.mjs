// The memory of Chromium's renderer processes, read from /proc, for the browser test and the
// page's benchmark alike: which renderers a browser run with a given profile folder has, and
// how much memory of its own one of them holds.
import { readFileSync, readdirSync } from 'node:fs';

// The renderer processes of the Chromium run with the profile folder `profile`, found from
// /proc as descendants of the browser process given that folder: { pid, status } (the text of
// /proc/PID/status).
export function renderers(profile) {
  const processes = readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map((pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      return { pid, parent: stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1],
        command: readFileSync(`/proc/${pid}/cmdline`, 'latin1'), status: readFileSync(`/proc/${pid}/status`, 'latin1') };
    } catch {
      return null;
    }
  }).filter(Boolean);
  const ours = new Set(processes.filter((p) => p.command.includes(profile) && !p.command.includes('--type=')).map((p) => p.pid));
  for (let grown = true; grown;) {
    grown = false;
    for (const p of processes) {
      if (!ours.has(p.pid) && ours.has(p.parent)) {
        ours.add(p.pid);
        grown = true;
      }
    }
  }
  return processes.filter((p) => ours.has(p.pid) && p.command.includes('--type=renderer'));
}

// A figure of /proc/PID/status in kB (VmHWM, RssAnon), 0 when it cannot be read.
export function statusKB(status, field) {
  return Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(status)?.[1] ?? 0);
}

// Watches the memory of the renderer `pid` until stopped: the most anonymous memory it held (its
// own: the JavaScript heap, array buffers and the converters' memory; not the browser's code and
// fonts, which every renderer maps alike) read every 10 ms, and its peak resident memory (VmHWM)
// at the end, in MiB.
export function watchMemory(pid) {
  let anonymous = 0;
  const read = () => {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'latin1');
      anonymous = Math.max(anonymous, statusKB(status, 'RssAnon'));
      return status;
    } catch {
      return '';
    }
  };
  const timer = setInterval(read, 10);
  return () => {
    clearInterval(timer);
    return { anonymousMiB: Math.round(anonymous / 1024), peakMiB: Math.round(statusKB(read(), 'VmHWM') / 1024) };
  };
}
