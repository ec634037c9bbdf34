// The page in a real browser (headless Chromium), opened from disk and
// served from a local static server: what it shows of a database, that
// every download is what `fcdb export` of the Linux build writes for the
// same file and options (byte for byte; a workbook by its cells), refusals
// with fcdb's own words, that files given before the converter is ready
// wait for it, that a save can be cancelled, and that it asks for nothing
// outside its own folder or origin.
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
  return childProcess.execFileSync('sqlite3', [file, '.dump'], { maxBuffer: 1 << 28 }).toString();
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
  return childProcess.execFileSync('/usr/bin/python3', [path.join(examples, '..', 'tests', 'cli', 'read_xlsx.py'), file], { maxBuffer: 1 << 28 }).toString();
}

// The same output as fcdb export's: the same bytes, but for a workbook,
// which holds the moment it was made (compared by cells). A SQLite file
// that differs is compared by its tables first, for a message that says
// where; the same tables in other bytes still fail (the free space of its
// pages, its header).
function sameOutput(format, got, expected, label) {
  if (format === 'xlsx') return assert.equal(xlsxCells(got), xlsxCells(expected), label);
  const same = Buffer.compare(Buffer.from(got), expected) === 0;
  if (!same && format === 'sqlite') assert.equal(sqliteDump(got), sqliteDump(expected), label);
  assert.ok(same, `${label}: the bytes differ from fcdb export (${got.length} and ${expected.length} bytes)`);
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

describe('files given before the converter is ready wait for it', () => {
  // A file given at the first moment the page can take one: before its
  // scripts have run, and long before the worker is ready.
  for (const mode of ['file', 'http']) {
    test(`at once, opened from ${mode === 'file' ? 'disk' : 'a static server'}`, async () => {
      const s = await b.openSite(browser, mode === 'file' ? b.fileBase(site) : server.url, {}, { ready: false, until: 'commit' });
      try {
        await s.page.setInputFiles('#file-input', [contacts]);
        await b.waitForReady(s.page);
        const got = await b.save(s.page, 'csv');
        sameOutput('csv', got.bytes, nativeExport([contacts], 'csv').outputs['contacts-v3.csv'], 'contacts-v3.csv given at once');
        assert.deepEqual(s.errors, []);
      } finally {
        await s.context.close();
      }
    });
  }

  test('with the converter held back, the page says it is loading, and converts once it is there', async () => {
    const s = await b.openSite(browser, b.fileBase(site), {}, {
      ready: false,
      init: () => { window.fcdbTest = { holdEngine: new Promise((resolve) => { window.fcdbTestRelease = resolve; }) }; },
    });
    try {
      await s.page.setInputFiles('#file-input', [contacts, books]);
      const card = 'section.file[aria-label="contacts-v3.FOL"] .summary';
      await s.page.waitForSelector(card);
      await s.page.waitForTimeout(300);
      assert.equal(await s.page.textContent(card), 'Loading the converter…');
      assert.equal(await status(s.page), 'Loading the converter…');
      assert.ok(await s.page.$eval('#save', (button) => button.disabled), 'nothing to save yet');
      assert.equal(await s.page.$$eval('#code-page option, #format option', (o) => o.length), 0, 'the core\'s menus are not filled yet');
      await s.page.evaluate(() => window.fcdbTestRelease());
      await b.waitForReady(s.page);
      const got = await b.save(s.page, 'sqlite');
      sameOutput('sqlite', got.bytes, nativeExport([contacts, books], 'sqlite', 'cp437', 'databases.sqlite').outputs['databases.sqlite'], 'both, once the converter is there');
      assert.deepEqual(s.errors, []);
    } finally {
      await s.context.close();
    }
  });
});

describe('a person using the page', () => {
  let s;
  before(async () => { s = await b.openSite(browser, server.url, { viewport: { width: 1100, height: 900 } }); });
  after(async () => {
    assert.deepEqual(s.foreign, []);
    assert.deepEqual(s.errors, []);
    await s.context.close();
  });

  test('a damaged file is rescued when asked, by its own button or the switch, with what fcdb --salvage says and writes', async () => {
    const damaged = cutShort(haveRealdb ? path.join(realdb, 'CUST.FOL') : contacts, 'cut-short.FOL');
    const dir = path.dirname(damaged);
    const native = nativeExport([damaged], 'csv', 'cp437', 'folder', ['--salvage']);
    const nativeSqlite = nativeExport([damaged], 'sqlite', 'cp437', 'folder', ['--salvage']);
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
      const sqlite = await b.save(s.page, 'sqlite');
      sameOutput('sqlite', sqlite.bytes, nativeSqlite.outputs['cut-short.sqlite'], `${how}: the salvaged SQLite file`);
      if (how === 'switch') await s.page.uncheck('#salvage');
      await removeAll(s.page);
    }
  });

  test('a batch of good, refused and rescued files: each card speaks for its file, the status line for the save, and no program prefix anywhere', async () => {
    const damaged = cutShort(contacts, 'damaged.FOL');
    const dir = path.dirname(damaged);
    fs.writeFileSync(path.join(dir, 'letter.FOL'), 'Dear Ann,\r\nthis is a letter, not a database.\r\n');
    fs.copyFileSync(books, path.join(dir, 'books-v3.FOL'));
    await b.pick(s.page, ['books-v3.FOL', 'letter.FOL', 'damaged.FOL'].map((n) => path.join(dir, n)));
    await s.page.click('section.file[aria-label="damaged.FOL"] button.rescue');
    await s.page.waitForSelector('section.file[aria-label="damaged.FOL"] table.preview');
    const got = await b.save(s.page, 'csv');
    assert.equal(got.name, 'databases-csv.zip');
    assert.equal(await status(s.page), `Saved databases-csv.zip, ${got.bytes.length.toLocaleString('en')} bytes.`);
    const text = await s.page.evaluate(() => document.body.innerText);
    assert.ok(!text.includes('fcdb:'), 'no program prefix in the page');
    assert.ok(!/warning:/i.test(text), 'no "warning:" label of the command line');
    await removeAll(s.page);
  });

  test('focus returns to Save after a save, and Cancel has it while the save runs', async () => {
    await b.pick(s.page, [contacts]);
    await s.page.selectOption('#format', 'csv');
    await s.page.focus('#save');
    const [download] = await Promise.all([s.page.waitForEvent('download'), s.page.keyboard.press('Enter')]);
    assert.equal(download.suggestedFilename(), 'contacts-v3.csv');
    await s.page.waitForFunction(() => document.activeElement === document.getElementById('save'));
    assert.match(await status(s.page), /^Saved contacts-v3\.csv, [\d,]+ bytes\.$/);
    await removeAll(s.page);
  });

  test('Cancel during an XLSX save of three large databases leaves no download and a working page', async () => {
    const files = ['big-a', 'big-b', 'big-c'].map((n) => largeDatabase(n, 15000));
    await b.pick(s.page, files);
    const downloads = [];
    const onDownload = (d) => downloads.push(d.suggestedFilename());
    s.page.on('download', onDownload);
    try {
      await s.page.selectOption('#format', 'xlsx');
      // Cancel pressed as soon as the first records are told read: the
      // save is certainly under way, and far from done.
      const cancelled = s.page.evaluate(() => new Promise((resolve) => {
        const label = document.getElementById('progress-label');
        const watch = new MutationObserver(() => {
          if (!/^Converting: [1-9]/.test(label.textContent)) return;
          watch.disconnect();
          const focused = document.activeElement.id;
          document.getElementById('cancel').click();
          resolve(focused);
        });
        watch.observe(label, { childList: true, characterData: true, subtree: true });
      }));
      await s.page.click('#save');
      assert.equal(await cancelled, 'cancel', 'Cancel has the focus while the save runs');
      assert.equal(await status(s.page), 'Cancelled: nothing was saved.');
      assert.ok(await s.page.$eval('#progress-box', (box) => box.hidden), 'no progress once cancelled');
      await b.waitForReady(s.page);
      await s.page.waitForFunction(() => document.activeElement === document.getElementById('save'));
      await s.page.waitForTimeout(1000);
      assert.deepEqual(downloads, [], 'nothing was downloaded');
      // The same files, held by the new worker, save as before.
      const got = await b.save(s.page, 'csv');
      assert.deepEqual(downloads, ['databases-csv.zip']);
      const entries = fflate.unzipSync(new Uint8Array(got.bytes));
      const native = nativeExport(files.map((f) => copyInto(f, path.dirname(files[0]))), 'csv');
      assert.deepEqual(Object.keys(entries).sort(), ['big-a.csv', 'big-b.csv', 'big-c.csv']);
      for (const [name, bytes] of Object.entries(entries)) sameOutput('csv', bytes, native.outputs[name], `${name} after a Cancel`);
    } finally {
      s.page.off('download', onDownload);
    }
    await removeAll(s.page);
  });

  test('the field list gives each field\'s type; the hint about cut values shows only where one is cut', async () => {
    const typed = b.makeDatabase(linuxBuild, b.temporaryFolder('typed'), 'typed.FOL',
      [{ name: 'Item', width: 12 }, { name: 'Price', width: 10 }, { name: 'Sold', width: 8 }, { name: 'Paid', width: 4 }, { name: 'ZIP', width: 5 }],
      [['Lamp', '$1,234.50', '12/25/89', 'Yes', '00501'], ['Desk', '$99.00', '01/02/90', 'No', '02134']]);
    await b.pick(s.page, [typed, contacts]);
    const [info] = JSON.parse(b.fcdb(linuxBuild, ['info', '--json', 'typed.FOL'], path.dirname(typed)).out);
    const words = { text: 'text', number: 'number', date: 'date', yesno: 'yes/no' };
    const types = await s.page.$$eval('section.file[aria-label="typed.FOL"] table.fields tbody tr',
      (rows) => rows.map((r) => r.children[3].textContent));
    assert.deepEqual(types, info.fields.map((f) => (f.format ? `${words[f.type]} (${f.format})` : words[f.type])));
    const declared = await s.page.$$eval('section.file[aria-label="typed.FOL"] table.fields tbody tr',
      (rows) => rows.map((r) => r.children[4].textContent));
    assert.deepEqual(declared, info.fields.map((f) => (f.declared === 'none' ? '—' : f.declared)), 'the declared types');
    assert.deepEqual(info.fields.map((f) => f.type), ['text', 'number', 'date', 'yesno', 'text'], 'the fixture has every type');
    const hint = (name) => s.page.$eval(`section.file[aria-label="${name}"] h4`, (h) => h.textContent);
    const cut = (name) => s.page.$$eval(`section.file[aria-label="${name}"] button.cut`, (b) => b.length);
    assert.equal(await cut('typed.FOL'), 0);
    assert.doesNotMatch(await hint('typed.FOL'), /cut value/);
    assert.ok(await cut('contacts-v3.FOL') > 0);
    assert.match(await hint('contacts-v3.FOL'), /Press a cut value \(…\) to see it whole\./);
    await removeAll(s.page);
  });

  test('a file far too large for the format is refused at once with its size; one a little larger goes to the core', async () => {
    const dir = b.temporaryFolder('size');
    const random = path.join(dir, 'random.FOL');
    fs.writeFileSync(random, require('node:crypto').randomBytes(9 << 20));
    const padded = path.join(dir, 'padded.FOL');
    const whole = fs.readFileSync(contacts);
    fs.writeFileSync(padded, Buffer.concat([whole, Buffer.alloc((4 << 20) + 300000 - whole.length)]));
    await b.pick(s.page, [random, padded]);
    assert.deepEqual((await shown(s.page, 'random.FOL')).refusals,
      ['The file is 9 MiB, and a First Choice database is at most 4 MiB (32,768 blocks of 128 bytes), so it cannot be one.']);
    const beyond = onCard(b.fcdb(linuxBuild, ['info', 'padded.FOL'], dir).err.trim(), 'padded.FOL');
    const warnings = await s.page.$$eval('section.file[aria-label="padded.FOL"] .warning', (p) => p.map((x) => x.textContent));
    assert.deepEqual(warnings, [beyond]);
    const got = await b.save(s.page, 'csv');
    sameOutput('csv', got.bytes, nativeExport([padded], 'csv').outputs['padded.csv'], 'the padded file');
    // The export's warning on the file's card, and the status line only for the save.
    assert.deepEqual(await s.page.$$eval('section.file[aria-label="padded.FOL"] .export-messages p', (p) => p.map((x) => x.textContent)), [beyond]);
    assert.equal(await status(s.page), `Saved padded.csv, ${got.bytes.length.toLocaleString('en')} bytes.`);
    await removeAll(s.page);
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

  test('a database with thousands of records converts in the worker, with progress by records and the last step shown', async () => {
    const large = largeDatabase('large', 6000);
    await removeAll(s.page);
    await b.pick(s.page, [large]);
    for (const format of ['jsonl', 'xlsx', 'sqlite']) {
      await watchProgress(s.page);
      const got = await b.save(s.page, format);
      const expected = nativeExport([large], format).outputs[`large.${format}`];
      sameOutput(format, got.bytes, expected, `large.${format}`);
      if (format === 'sqlite') assert.ok(expected.length > 16 * 4096, `a SQLite file of many pages (${expected.length} bytes)`);
      const seen = await s.page.evaluate(() => window.progressSeen);
      assert.ok(seen.some((p) => p.value > 0 && p.value < 1 && /^Converting: [\d,]+ of 6,000 records$/.test(p.label)),
        `${format}: progress by records (${JSON.stringify(seen)})`);
      assert.ok(seen.some((p) => p.label === `Finishing large.${format}…` && p.indeterminate),
        `${format}: the last step, once every record is read (${JSON.stringify(seen)})`);
    }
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

  test('a screenshot with a refused file and a rescued one', { skip: !process.env.FCDB_SCREENSHOT }, async () => {
    await s.page.reload();
    await s.page.waitForSelector('body[data-ready="true"]');
    const rescued = cutShort(haveRealdb ? path.join(realdb, 'CUST.FOL') : contacts, 'CUST-COPY.FOL');
    const refused = cutShort(contacts, 'CONTACTS.FOL');
    await b.pick(s.page, [rescued, refused]);
    await s.page.click('section.file[aria-label="CUST-COPY.FOL"] button.rescue');
    await s.page.waitForSelector('section.file[aria-label="CUST-COPY.FOL"] table.preview');
    await s.page.screenshot({ path: process.env.FCDB_SCREENSHOT.replace(/\.png$/, '-rescued.png'), fullPage: true });
  });
});

// A copy of `file` in a folder of its own, named `name`, without its last
// block: cut short, as a copy that stopped too soon.
function cutShort(file, name) {
  const whole = fs.readFileSync(file);
  const out = path.join(b.temporaryFolder('cut'), name);
  fs.writeFileSync(out, whole.subarray(0, whole.length - 128));
  return out;
}

// `file` copied into `dir` (when it is not there already); its path there.
function copyInto(file, dir) {
  const to = path.join(dir, path.basename(file));
  if (to !== file) fs.copyFileSync(file, to);
  return to;
}

// A database of `count` records of four fields (the notes of some long),
// made with the shared test database builder.
function largeDatabase(name, count) {
  const records = [];
  for (let i = 0; i < count; ++i) records.push([`Person ${i}`, `${i} Long Road`, i % 7 ? 'Springfield' : 'Zürich', 'Note '.repeat(i % 9)]);
  return b.makeDatabase(linuxBuild, b.temporaryFolder(name), `${name}.FOL`,
    [{ name: 'Name', width: 14 }, { name: 'Street', width: 16 }, { name: 'Town', width: 12 }, { name: 'Notes', width: 30 }], records);
}

// Notes in window.progressSeen what the progress bar shows, each time it changes.
async function watchProgress(page) {
  await page.evaluate(() => {
    window.progressSeen = [];
    const bar = document.getElementById('progress');
    const label = document.getElementById('progress-label');
    window.progressWatch?.disconnect();
    window.progressWatch = new MutationObserver(() => window.progressSeen.push(
      { value: bar.value, indeterminate: !bar.hasAttribute('value'), label: label.textContent }));
    window.progressWatch.observe(bar, { attributes: true, childList: true });
    window.progressWatch.observe(label, { childList: true, characterData: true, subtree: true });
  });
}

// What the status line says.
const status = (page) => page.textContent('#status');

// One at a time: the page may draw the cards again after each removal.
async function removeAll(page) {
  const remove = 'section.file button[aria-label^="Remove "]';
  while (await page.$(remove)) await page.click(remove);
  await page.waitForFunction(() => document.querySelectorAll('section.file').length === 0);
}
