// The page in a real browser (headless Chromium), opened from disk and
// served from a local static server: what it shows of a database, that
// every download is what `fcdb export` of the Linux build writes for the
// same file and options, refusals with fcdb's own words, and that it asks
// for nothing outside its own folder or origin.
//
// Environment (set by web/CMakeLists.txt): FCDB_SITE (the built site),
// FCDB_LINUX_BUILD (a build tree with bin/fcdb and bin/make_samples),
// FCDB_EXAMPLES (the bundled samples), FCDB_REALDB (databases written by the
// real program; those tests skip when it is absent), FCDB_SCREENSHOT (where
// the screenshot goes).
'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const fflate = require('fflate');
const b = require('./browser.js');

const site = process.env.FCDB_SITE;
const linuxBuild = process.env.FCDB_LINUX_BUILD;
const examples = process.env.FCDB_EXAMPLES;
const realdb = process.env.FCDB_REALDB;
const haveRealdb = !!realdb && fs.existsSync(path.join(realdb, 'CUST.FOL')) && fs.existsSync(path.join(realdb, 'ACCENT.FOL'));

const contacts = path.join(examples, 'contacts-v3.FOL');
const books = path.join(examples, 'books-v3.FOL');

// The tables of a SQLite file, as text, without its own bookkeeping.
function sqliteDump(bytes) {
  const dir = b.temporaryFolder('dump');
  const file = path.join(dir, 'x.sqlite');
  fs.writeFileSync(file, bytes);
  return childProcess.execFileSync('sqlite3', [file, '.dump']).toString();
}

// What fcdb export writes for `files` (all in one folder) in `format`: the
// bytes of each output, by output name.
function nativeExport(files, format, codePage = 'cp437', into = 'folder', more = []) {
  const dir = path.dirname(files[0]);
  const out = b.temporaryFolder('native');
  const target = into === 'folder' ? out + '/' : path.join(out, into);
  const r = b.fcdb(linuxBuild, ['export', '-f', format, '--encoding', codePage, ...more, '-o', target,
    ...files.map((f) => path.basename(f))], dir);
  const outputs = {};
  for (const name of fs.readdirSync(out)) outputs[name] = fs.readFileSync(path.join(out, name));
  return { status: r.status, err: r.err, outputs };
}

// A workbook's cells and formats as an independent reader (openpyxl) reads
// them: a workbook also holds the moment it was made.
function xlsxCells(bytes) {
  const file = path.join(b.temporaryFolder('xlsx'), 'x.xlsx');
  fs.writeFileSync(file, bytes);
  return childProcess.execFileSync('/usr/bin/python3', [path.join(examples, '..', 'tests', 'cli', 'read_xlsx.py'), file]).toString();
}

function sameOutput(format, got, expected, label) {
  if (format === 'sqlite') assert.equal(sqliteDump(got), sqliteDump(expected), label);
  else if (format === 'xlsx') assert.equal(xlsxCells(got), xlsxCells(expected), label);
  else assert.ok(Buffer.compare(Buffer.from(got), expected) === 0, `${label}: the bytes differ from fcdb export`);
}

// A line fcdb prints about `name` as the page says it on that file's card: a
// sentence, without the program's prefix or the file's name.
function onCard(line, name) {
  const prefix = new RegExp(`^fcdb: (warning: )?${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}: `);
  assert.match(line, prefix);
  const text = line.replace(prefix, '');
  return text.charAt(0).toUpperCase() + text.slice(1) + (/[.!?]$/.test(text) ? '' : '.');
}

// The formats the page offers, from the core's table.
async function offeredFormats(page) {
  return page.$$eval('#format option', (options) => options.map((o) => o.value));
}

// What a card shows: field names (the preview's header) and the cells.
async function shown(page, name) {
  return page.$eval(`section.file[aria-label="${name}"]`, (card) => ({
    fields: [...card.querySelectorAll('table.preview th')].map((th) => th.textContent),
    rows: [...card.querySelectorAll('table.preview tbody tr')].map((tr) =>
      [...tr.querySelectorAll('td')].map((td) => td.textContent)),
    refusals: [...card.querySelectorAll('.refusal')].map((p) => p.textContent),
  }));
}

let browser, server;
before(async () => {
  for (const tool of ['fcdb', 'make_samples'])
    assert.ok(fs.existsSync(path.join(linuxBuild, 'bin', tool)), `no ${tool} in ${linuxBuild}/bin: cmake --workflow --preset default first`);
  browser = await b.launch();
  server = await b.serve(site);
});
after(async () => {
  await browser?.close();
  server?.close();
});

for (const mode of ['file', 'http']) {
  describe(`opened from ${mode === 'file' ? 'disk (file://)' : 'a static server'}`, () => {
    let s;
    before(async () => { s = await b.openSite(browser, mode === 'file' ? b.fileBase(site) : server.url); });
    after(async () => {
      // Nothing but the site's own files, in either way of opening it.
      assert.deepEqual(s.foreign, [], 'requests that left the page\'s own origin');
      assert.deepEqual(s.errors, [], 'errors in the page or its worker');
      await s.context.close();
    });

    test('loads with the core\'s formats and code pages, asking only for its own files', async () => {
      const formats = await offeredFormats(s.page);
      for (const f of ['csv', 'tsv', 'jsonl', 'sqlite', 'xlsx']) assert.ok(formats.includes(f), `format ${f} offered`);
      const pages = await s.page.$$eval('#code-page option', (o) => o.map((x) => x.value));
      assert.deepEqual(pages.slice(0, 4), ['cp437', 'cp850', 'cp1252', 'latin1']);
      assert.ok(s.requests.some((u) => u.endsWith('fcdb-worker.js')), 'the worker\'s script was loaded');
      if (mode === 'http') assert.ok(server.asked.every((p) => /^\/(index\.html|app\.js|style\.css|fcdb-worker\.js|favicon\.ico)$/.test(p)), server.asked.join(' '));
    });

    test('every download is what fcdb export writes for the same file', async () => {
      await b.pick(s.page, [contacts]);
      for (const format of await offeredFormats(s.page)) {
        const got = await b.save(s.page, format);
        const expected = nativeExport([contacts], format);
        const [name] = Object.keys(expected.outputs);
        assert.equal(got.name, name);
        sameOutput(format, got.bytes, expected.outputs[name], `${format} of contacts-v3.FOL`);
      }
      // Another code page goes through to the core as --encoding does.
      await s.page.selectOption('#code-page', 'cp850');
      await s.page.waitForSelector('section.file[aria-label="contacts-v3.FOL"] table.preview');
      const got = await b.save(s.page, 'csv');
      sameOutput('csv', got.bytes, nativeExport([contacts], 'csv', 'cp850').outputs['contacts-v3.csv'], 'csv in cp850');
      await s.page.selectOption('#code-page', 'cp437');
      await removeAll(s.page);
    });

    test('two databases at once give one output each: a zip archive, or one SQLite or XLSX file', async () => {
      await b.pick(s.page, [contacts, books]);
      const zip = await b.save(s.page, 'csv');
      assert.equal(zip.name, 'databases-csv.zip');
      const entries = fflate.unzipSync(new Uint8Array(zip.bytes));
      const expected = nativeExport([contacts, books], 'csv');
      assert.deepEqual(Object.keys(entries).sort(), Object.keys(expected.outputs).sort());
      for (const [name, bytes] of Object.entries(entries)) sameOutput('csv', bytes, expected.outputs[name], name);
      const sqlite = await b.save(s.page, 'sqlite');
      assert.equal(sqlite.name, 'databases.sqlite');
      sameOutput('sqlite', sqlite.bytes, nativeExport([contacts, books], 'sqlite', 'cp437', 'databases.sqlite').outputs['databases.sqlite'], 'one SQLite file');
      const xlsx = await b.save(s.page, 'xlsx');
      assert.equal(xlsx.name, 'databases.xlsx');
      sameOutput('xlsx', xlsx.bytes, nativeExport([contacts, books], 'xlsx', 'cp437', 'databases.xlsx').outputs['databases.xlsx'], 'one workbook, a sheet each');
      await removeAll(s.page);
    });

    test('a file that is not a database, and an empty one, get fcdb\'s reason on their cards, without its prefix; the others still convert', async () => {
      const dir = b.temporaryFolder('refused');
      fs.writeFileSync(path.join(dir, 'letter.FOL'), 'Dear Ann,\r\nthis is a letter, not a database.\r\n');
      fs.writeFileSync(path.join(dir, 'empty.FOL'), '');
      fs.copyFileSync(contacts, path.join(dir, 'contacts-v3.FOL'));
      const files = ['letter.FOL', 'contacts-v3.FOL', 'empty.FOL'].map((n) => path.join(dir, n));
      await b.drop(s.page, files);
      for (const name of ['letter.FOL', 'empty.FOL']) {
        const said = b.fcdb(linuxBuild, ['info', name], dir).err.trim();
        assert.deepEqual((await shown(s.page, name)).refusals, [onCard(said, name)], name);
      }
      const got = await b.save(s.page, 'csv');
      assert.ok(!(await s.page.evaluate(() => document.body.innerText)).includes('fcdb:'), 'no program prefix in the page');
      assert.equal(got.name, 'contacts-v3.csv');
      sameOutput('csv', got.bytes, nativeExport([path.join(dir, 'contacts-v3.FOL')], 'csv').outputs['contacts-v3.csv'], 'the good one');
      await removeAll(s.page);
    });

    test('databases written by the real program show their fields and first records', { skip: !haveRealdb && 'no ../shared/realdb' }, async () => {
      const files = ['CUST.FOL', 'ACCENT.FOL'].map((n) => path.join(realdb, n));
      await b.drop(s.page, files);
      for (const file of files) {
        const name = path.basename(file);
        const [info] = JSON.parse(b.fcdb(linuxBuild, ['info', '--json', name], realdb).out);
        const records = b.fcdb(linuxBuild, ['export', '-f', 'jsonl', name], realdb).out.toString()
          .trim().split('\n').map((line) => Object.values(JSON.parse(line)));
        const card = await shown(s.page, name);
        assert.deepEqual(card.fields, info.fields.map((f) => f.name || f.key), `${name}: field names`);
        assert.deepEqual(card.rows, records.slice(0, 10), `${name}: first records`);
      }
      const got = await b.save(s.page, 'sqlite');
      sameOutput('sqlite', got.bytes, nativeExport(files, 'sqlite', 'cp437', 'databases.sqlite').outputs['databases.sqlite'], 'both in one SQLite file');
      for (const name of ['CUST.FOL', 'ACCENT.FOL']) await s.page.click(`button[aria-label="Remove ${name}"]`);
      assert.ok(await s.page.$eval('#save', (button) => button.disabled), 'nothing to save once both are removed');
    });
  });
}

describe('a person using the page', () => {
  let s;
  before(async () => { s = await b.openSite(browser, server.url, { viewport: { width: 1100, height: 900 } }); });
  after(async () => {
    assert.deepEqual(s.foreign, []);
    assert.deepEqual(s.errors, []);
    await s.context.close();
  });

  test('a damaged file is rescued when asked, by its own button or the switch, with what fcdb --salvage says and writes', async () => {
    const dir = b.temporaryFolder('damaged');
    const damaged = path.join(dir, 'cut-short.FOL');
    const whole = fs.readFileSync(contacts);
    fs.writeFileSync(damaged, whole.subarray(0, whole.length - 128));   // the last block is gone
    const native = nativeExport([damaged], 'csv', 'cp437', 'folder', ['--salvage']);
    const said = native.err.toString().trim().split('\n');
    const [, intact, total] = b.fcdb(linuxBuild, ['export', damaged], dir).err.toString().match(/try --salvage: (\d+) of (\d+) records/);
    for (const how of ['button', 'switch']) {
      await b.pick(s.page, [damaged]);
      const refused = await shown(s.page, 'cut-short.FOL');
      assert.equal(refused.refusals.length, 1, 'refused as it is');
      const button = 'section.file[aria-label="cut-short.FOL"] button.rescue';
      assert.equal(await s.page.textContent(button), `Rescue what is intact (${intact} of ${total} records)`);
      if (how === 'button') await s.page.click(button); else await s.page.check('#salvage');
      await s.page.waitForSelector('section.file[aria-label="cut-short.FOL"] table.preview');
      const warnings = await s.page.$$eval('section.file[aria-label="cut-short.FOL"] .warning', (p) => p.map((x) => x.textContent));
      assert.deepEqual(warnings, said.map((line) => onCard(line, 'cut-short.FOL')), `${how}: the salvage report, as fcdb says it`);
      assert.match(said[0], /salvaged \d+ of \d+ records/);
      const got = await b.save(s.page, 'csv');
      sameOutput('csv', got.bytes, native.outputs['cut-short.csv'], `${how}: the salvaged CSV`);
      if (how === 'switch') await s.page.uncheck('#salvage');
      await removeAll(s.page);
    }
  });


  test('long values are cut with an ellipsis and shown whole when pressed, with the keyboard too', async () => {
    await b.pick(s.page, [contacts]);
    const cut = s.page.locator('section.file table.preview button.cut').first();
    assert.equal(await cut.getAttribute('aria-expanded'), 'false');
    const widths = await cut.evaluate((e) => [e.scrollWidth, e.clientWidth]);
    assert.ok(widths[0] > widths[1], 'the value overflows its column');
    await cut.focus();
    await s.page.keyboard.press('Enter');
    assert.equal(await cut.getAttribute('aria-expanded'), 'true');
  });

  test('every control has a label, and the keyboard reaches the file chooser first', async () => {
    const unlabelled = await s.page.$$eval('input, select', (controls) => controls.filter((c) => !c.labels || c.labels.length === 0).map((c) => c.id));
    assert.deepEqual(unlabelled, []);
    await s.page.reload();
    await s.page.waitForSelector('body[data-ready="true"]');
    await s.page.keyboard.press('Tab');
    assert.equal(await s.page.evaluate(() => document.activeElement.id), 'file-input');
  });

  test('a database with thousands of records converts in the worker, with progress shown', async () => {
    // Made with the shared test database builder, through make_samples.
    const dir = b.temporaryFolder('large');
    const records = [];
    for (let i = 0; i < 6000; ++i) records.push([`Person ${i}`, `${i} Long Road`, i % 7 ? 'Springfield' : 'Zürich', 'Note '.repeat(i % 9)]);
    fs.writeFileSync(path.join(dir, 'large.json'), JSON.stringify({ databases: [{ file: 'large.FOL', layout: 3,
      fields: [{ name: 'Name', width: 14 }, { name: 'Street', width: 16 }, { name: 'Town', width: 12 }, { name: 'Notes', width: 30 }], records }] }));
    childProcess.execFileSync(path.join(linuxBuild, 'bin', 'make_samples'), [path.join(dir, 'large.json'), dir]);
    const large = path.join(dir, 'large.FOL');
    await removeAll(s.page);
    await b.pick(s.page, [large]);
    await s.page.evaluate(() => {
      window.progressSeen = [];
      new MutationObserver(() => window.progressSeen.push(document.getElementById('progress').value))
        .observe(document.getElementById('progress'), { attributes: true, childList: true });
    });
    const got = await b.save(s.page, 'jsonl');
    sameOutput('jsonl', got.bytes, nativeExport([large], 'jsonl').outputs['large.jsonl'], 'large.jsonl');
    const seen = await s.page.evaluate(() => window.progressSeen);
    assert.ok(seen.some((v) => v > 0 && v < 1), `progress between 0 and 1 was shown (${seen.join(' ')})`);
  });

  test('readable at 200 % zoom: nothing wider than the window', async () => {
    await s.page.setViewportSize({ width: 640, height: 800 });   // a 1280-pixel window at 200 %
    const [page, window] = await s.page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
    assert.ok(page <= window, `the page is ${page} px wide in a ${window} px window`);
    await s.page.setViewportSize({ width: 1100, height: 900 });
  });

  test('a screenshot with a database loaded', { skip: !process.env.FCDB_SCREENSHOT }, async () => {
    await s.page.reload();
    await s.page.waitForSelector('body[data-ready="true"]');
    await b.pick(s.page, [haveRealdb ? path.join(realdb, 'CUST.FOL') : contacts]);
    await s.page.screenshot({ path: process.env.FCDB_SCREENSHOT, fullPage: true });
  });
});

// One at a time: the page may draw the cards again after each removal.
async function removeAll(page) {
  const remove = 'section.file button[aria-label^="Remove "]';
  while (await page.$(remove)) await page.click(remove);
  await page.waitForFunction(() => document.querySelectorAll('section.file').length === 0);
}
