// A static file server for the page, on the loopback interface only, that stops by itself.
//
//   node web/serve.mjs [FOLDER] [--port N] [--minutes N]
//
// Serves FOLDER (build/web/page by default) at http://127.0.0.1:PORT/ (a free port unless
// --port names one) for at most --minutes minutes (60 by default), GET and HEAD only, files
// inside FOLDER only. The browser test starts one of its own through startServer().
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.txt': 'text/plain; charset=utf-8',
  '.lif': 'application/octet-stream',
};

// Starts serving `root`; resolves to { url, close } once the server listens. The server
// closes itself after `lifetimeMs` whatever happens.
export function startServer({ root, port = 0, lifetimeMs = 10 * 60 * 1000 }) {
  const folder = resolve(root);
  const server = createServer(async (request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const file = resolve(join(folder, path.endsWith('/') ? `${path}index.html` : path));
    if (!file.startsWith(folder + sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, {
        'Content-Type': contentTypes[extname(file).toLowerCase()] ?? 'application/octet-stream',
        'Content-Length': body.length,
        'Cache-Control': 'no-cache',
      });
      response.end(request.method === 'HEAD' ? undefined : body);
    } catch {
      response.writeHead(404).end();
    }
  });
  const timer = setTimeout(() => server.close(), lifetimeMs);
  timer.unref();
  server.on('close', () => clearTimeout(timer));
  const close = () => new Promise((done) => {
    server.closeAllConnections();
    server.close(() => done());
  });
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => {
      done({ url: `http://127.0.0.1:${server.address().port}/`, close });
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const option = (name, fallback) => {
    const at = args.indexOf(name);
    return at >= 0 ? Number(args.splice(at, 2)[1]) : fallback;
  };
  const port = option('--port', 0);
  const minutes = option('--minutes', 60);
  const root = args[0] ?? fileURLToPath(new URL('../build/web/page', import.meta.url));
  const { url } = await startServer({ root, port, lifetimeMs: minutes * 60 * 1000 });
  console.log(`Serving ${resolve(root)} at ${url} for ${minutes} minutes (Ctrl+C stops it).`);
}
