// What the browser tests and the benchmark share: Debian's Chromium driven by
// playwright-core, the site served from a local static server or opened from
// disk, every request the page makes recorded, and fcdb of the Linux build.
'use strict';

const { chromium } = require('playwright-core');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

// Chromium from PATH (or $FCDB_CHROMIUM): users' browsers live elsewhere than Debian's.
function findChromium() {
  if (process.env.FCDB_CHROMIUM) return process.env.FCDB_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  throw new Error('no chromium on PATH (Debian package chromium), nor $FCDB_CHROMIUM');
}

// Headless, and without the browser's own background traffic (updates,
// sync, metrics), which a closed network refuses anyway. The sandbox stays
// on except for root, whom Chromium refuses to run with it.
function launch() {
  const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    chromiumSandbox: !isRoot,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// A static server for the site on a free loopback port; it records every
// path asked of it.
function serve(root) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };
  const asked = [];
  const server = http.createServer((req, res) => {
    asked.push(req.url);
    const file = path.join(root, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (!file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      const index = path.join(file, 'index.html');
      if (file.startsWith(root) && fs.existsSync(index)) return send(index);
      res.writeHead(404).end();
      return;
    }
    send(file);
    function send(f) {
      res.writeHead(200, { 'Content-Type': types[path.extname(f)] || 'application/octet-stream' });
      fs.createReadStream(f).pipe(res);
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    resolve({ url: `http://127.0.0.1:${server.address().port}/`, asked, close: () => server.close() });
  }));
}

// A page of the site at `base` in a fresh context, with every request it
// (or its worker) makes in `requests` and every one that leaves the site in
// `foreign` (those are refused), and the page's errors in `errors`. It is
// answered once the converter is ready, or (`ready: false`) once the page
// is loaded as far as `until` says (a navigation's `waitUntil`); `init` runs
// in the page before its own scripts.
async function openSite(browser, base, options = {}, { ready = true, until = 'load', init = null } = {}) {
  const context = await browser.newContext({ acceptDownloads: true, ...options });
  const own = (url) => url.startsWith(base) || url.startsWith('blob:') || url.startsWith('data:');
  const requests = [], foreign = [], errors = [];
  context.on('request', (r) => {
    requests.push(r.url());
    if (!own(r.url())) foreign.push(r.url());
  });
  await context.route('**/*', (route) => (own(route.request().url()) ? route.continue() : route.abort()));
  const page = await context.newPage();
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('worker', (w) => w.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); }));
  if (init) await page.addInitScript(init);
  await page.goto(base.endsWith('/') ? base + 'index.html' : base, { waitUntil: until });
  if (ready) await waitForReady(page);
  return { context, page, requests, foreign, errors };
}

// Until the converter is ready (again, after a Cancel).
async function waitForReady(page) {
  await page.waitForSelector('body[data-ready="true"]');
}

// The site as a file:// base.
function fileBase(site) { return pathToFileURL(site).href + '/'; }

// Opens `files` (paths) with the page's file chooser.
async function pick(page, files) {
  await page.setInputFiles('#file-input', files);
  await waitForCards(page, files.map((f) => path.basename(f)));
}

// Drops `files` (paths) on the page, as a user drags them from a folder.
async function drop(page, files) {
  const items = files.map((f) => ({ name: path.basename(f), bytes: [...fs.readFileSync(f)] }));
  await page.evaluate((items) => {
    const transfer = new DataTransfer();
    for (const { name, bytes } of items) transfer.items.add(new File([new Uint8Array(bytes)], name));
    document.getElementById('drop-zone').dispatchEvent(
      new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, items);
  await waitForCards(page, items.map((i) => i.name));
}

// Waits until each file's card says what the core found.
async function waitForCards(page, names) {
  await page.waitForFunction((names) => names.every((n) => {
    const card = document.querySelector(`section.file[aria-label="${CSS.escape(n)}"]`);
    return card && (card.querySelector('table.preview') || card.querySelector('.refusal'));
  }), names);
}

// Saves in `format`; answers {name, bytes} of the download.
async function save(page, format) {
  await page.selectOption('#format', format);
  await page.waitForSelector('#save:not([disabled])');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  const file = await download.path();
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(file) };
}

// fcdb of the Linux build, run in `dir` on the files' names there.
function fcdb(linuxBuild, args, dir) {
  const exe = path.join(linuxBuild, 'bin', 'fcdb');
  const r = childProcess.spawnSync(exe, args, { cwd: dir, maxBuffer: 1 << 28 });
  if (r.error) throw r.error;
  return { status: r.status, out: r.stdout, err: r.stderr.toString() };
}

function temporaryFolder(tag) { return fs.mkdtempSync(path.join(os.tmpdir(), `fcdb-web-${tag}-`)); }

// A database made with the shared test database builder (make_samples):
// `fields` [{name, width}], `records` arrays of values; answers its path.
function makeDatabase(linuxBuild, dir, file, fields, records, layout = 3) {
  const json = path.join(dir, `${file}.json`);
  fs.writeFileSync(json, JSON.stringify({ databases: [{ file, layout, fields, records }] }));
  childProcess.execFileSync(path.join(linuxBuild, 'bin', 'make_samples'), [json, dir]);
  return path.join(dir, file);
}

module.exports = { launch, serve, openSite, waitForReady, fileBase, pick, drop, save, fcdb, temporaryFolder, makeDatabase };
