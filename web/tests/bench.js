// The page's conversion speed (a benchmark, not a test): one database opened
// in the page (served from a local static server), saved in one format a few
// times; prints the best time from pressing Save to the finished download.
//
//   node web/tests/bench.js SITE DATABASE [FORMAT] [RUNS]
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const b = require('./browser.js');

async function main() {
  const [site, database, format = 'csv', runs = '5'] = process.argv.slice(2);
  if (!site || !database) throw new Error('usage: bench.js SITE DATABASE [FORMAT] [RUNS]');
  const browser = await b.launch();
  const server = await b.serve(path.resolve(site));
  try {
    const s = await b.openSite(browser, server.url);
    const opened = Date.now();
    await b.pick(s.page, [database]);
    const openMs = Date.now() - opened;
    const times = [];
    let bytes = 0;
    for (let i = 0; i < Number(runs); ++i) {
      const start = Date.now();
      bytes = (await b.save(s.page, format)).bytes.length;
      times.push(Date.now() - start);
    }
    const best = Math.min(...times);
    const mib = fs.statSync(database).size / (1 << 20);
    console.log(JSON.stringify({ database: path.basename(database), format, mib: +mib.toFixed(3), outputBytes: bytes,
      openAndDescribeMs: openMs, saveMs: times, bestMs: best, msPerMiB: +(best / mib).toFixed(1) }));
    if (s.foreign.length || s.errors.length) throw new Error(`the page asked for ${s.foreign} or failed: ${s.errors}`);
    await s.context.close();
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
