// fcdb's page: takes the user's databases, shows what the core says about
// each, and saves what the core writes. Every rule about the files (what a
// database is, its fields, the formats, the messages) is the core's; this
// file only shows it. The core runs in a Web Worker (worker.js).
//
// Files given before the worker is ready wait on the page and go to it once
// it is; nothing the core fills in (its formats, code pages, the size of the
// largest database) is read before then. Cancel ends the worker and starts
// another, which is given the files again.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const ui = {
    dropZone: $('drop-zone'), input: $('file-input'), codePage: $('code-page'), salvage: $('salvage'), format: $('format'),
    save: $('save'), progressBox: $('progress-box'), progress: $('progress'), progressLabel: $('progress-label'),
    cancel: $('cancel'), status: $('status'),
    files: $('files'), noFiles: $('no-files'), about: $('about'),
  };

  // name -> {file, card, result, rescued, where}: result is the core's
  // description, null while it reads; where the file's bytes are: 'page'
  // (waiting for the worker), 'sending', 'worker', or 'kept' (refused by the
  // page itself: far too large to be a database).
  const databases = new Map();
  let worker = null;   // the worker, once its script is loaded
  let about = null;    // what the core offers, once the worker is ready
  let ready = false;   // the worker is ready and holds every file it should
  let formats = [];
  let job = null;   // the export under way: {id, names, totals, done, output}
  let jobs = 0;
  let focusSave = false;   // Save takes the focus back as soon as it can be pressed
  let asked = 0;   // the questions put to the worker about files, numbered
  const loading = 'Loading the converter…';

  // A page opened from disk may not start a worker from a file, so there the
  // worker's script (loaded as a plain script) hands over its own text, once.
  let workerUrl = null;
  function workerScript() {
    if (location.protocol !== 'file:') return Promise.resolve('fcdb-worker.js');
    workerUrl ??= new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = 'fcdb-worker.js';
      script.onload = () => {
        resolve(URL.createObjectURL(new Blob([window.fcdbWorkerSource], { type: 'text/javascript' })));
        delete window.fcdbWorkerSource;
        script.remove();
      };
      script.onerror = () => reject(new Error('cannot load fcdb-worker.js'));
      document.head.appendChild(script);
    });
    return workerUrl;
  }

  // Under automation, a test that set window.fcdbTest.holdEngine (a promise)
  // before this script ran holds the worker back until it settles, to make
  // the page's wait for it certain. A person's browser never has it.
  function held() {
    const hook = navigator.webdriver ? window.fcdbTest : undefined;
    return Promise.resolve(hook && hook.holdEngine);
  }

  function startWorker() {
    ready = false;
    document.body.dataset.ready = 'false';
    held().then(workerScript).then((url) => {
      const w = new Worker(url);
      worker = w;
      w.onmessage = (event) => { if (w === worker) onMessage(event); };
      w.onerror = (e) => { if (w === worker) say(`The converter could not start: ${e.message}`); };
    }).catch((error) => say(`The converter could not start: ${error.message}`));
  }

  function element(tag, attributes = {}, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attributes)) {
      if (k === 'class') e.className = v;
      else if (k === 'text') e.textContent = v;
      else e.setAttribute(k, v);
    }
    for (const c of children) if (c != null) e.append(c);
    return e;
  }

  function say(text) { ui.status.textContent = text; }

  const number = (n) => n.toLocaleString('en');
  const plural = (n, one, many) => `${number(n)} ${n === 1 ? one : many}`;
  const size = (bytes) => (bytes >= 1 << 20 ? `${number(Math.round(10 * bytes / (1 << 20)) / 10)} MiB` : plural(bytes, 'byte', 'bytes'));

  // ---------------------------------------------------------------- files

  function addFiles(fileList) {
    for (const file of fileList) {
      const old = databases.get(file.name);
      if (old) old.card.remove();
      const card = element('section', { class: 'file', 'aria-label': file.name },
        element('header', {}, element('h3', { text: file.name })),
        element('p', { class: 'summary', text: ready ? 'Reading…' : loading }));
      ui.files.append(card);
      databases.set(file.name, { file, card, result: null, rescued: false, where: 'page', asked: 0 });
      if (ready) send(file.name);
    }
    refresh();
  }

  // The bytes of a file to the worker, which describes it unless it had
  // done so before it was started again. The code page and salvage are read
  // only now, when the core has filled them in.
  function send(name) {
    const d = databases.get(name);
    if (!d || d.where !== 'page') return;
    if (d.file.size > largestFile()) return refuseAtOnce(name);
    d.where = 'sending';
    const w = worker;
    d.file.arrayBuffer().then((bytes) => {
      if (databases.get(name) !== d || w !== worker || d.where !== 'sending') return;
      d.where = 'worker';
      if (d.result === null) {
        showReading(name);
        d.asked = ++asked;
      }
      post({ type: 'add', name, bytes, ask: d.result === null ? d.asked : 0, codePage: ui.codePage.value,
        salvage: ui.salvage.checked || d.rescued }, [bytes]);
      refresh();
    }, (error) => { d.where = 'kept'; showFailure(name, error.message); });
  }

  // Twice the largest database the format can address: anything larger is
  // no database at all, and is not even read. (A little larger is read, and
  // the core says what lies beyond its reach.)
  function largestFile() { return 2 * about.reach.blocks * about.reach.blockSize; }

  function refuseAtOnce(name) {
    const d = databases.get(name);
    d.where = 'kept';
    const r = about.reach;
    d.result = { ok: false, messages: [{ kind: 'refusal', code: 'too-large', file: name, subject: name,
      text: `the file is ${size(d.file.size)}, and a First Choice database is at most ${size(r.blocks * r.blockSize)} ` +
        `(${number(r.blocks)} blocks of ${r.blockSize} bytes), so it cannot be one`, values: {} }] };
    render(name);
  }

  // The database described again with the code page and salvage as they are
  // now; only the answer to the last question is shown.
  function describeAgain(name) {
    const d = databases.get(name);
    if (d.where === 'kept') return;
    d.result = null;
    showReading(name);
    if (d.where !== 'worker') return;   // described when it gets there
    d.asked = ++asked;
    post({ type: 'describe', name, ask: d.asked, codePage: ui.codePage.value, salvage: ui.salvage.checked || d.rescued });
  }

  function showReading(name) {
    const d = databases.get(name);
    d.card.querySelector('.summary').textContent = 'Reading…';
  }

  function removeFile(name) {
    const d = databases.get(name);
    if (!d) return;
    d.card.remove();
    databases.delete(name);
    if (d.where === 'worker') post({ type: 'remove', name });
    refresh();
    say(`${name} removed.`);
  }

  // A refused database that salvage would give records of: rescued on its
  // own, as the switch rescues every file.
  function rescueButton(name, intact, total) {
    const b = element('button', { type: 'button', class: 'rescue',
      text: `Rescue what is intact (${intact} of ${plural(Number(total), 'record', 'records')})` });
    b.addEventListener('click', () => {
      const d = databases.get(name);
      if (!d) return;
      d.rescued = true;
      describeAgain(name);
      refresh();
    });
    return b;
  }

  function removeButton(name) {
    const b = element('button', { type: 'button', class: 'quiet', text: 'Remove', 'aria-label': `Remove ${name}` });
    b.addEventListener('click', () => removeFile(name));
    return b;
  }

  function showFailure(name, message) {
    const d = databases.get(name);
    if (!d) return;
    d.result = { ok: false, messages: [{ kind: 'failure', file: name, subject: name, text: message }] };
    render(name);
  }

  // What the core says of a file, as a sentence on its card: the file it is
  // about named only when it is another one (an output).
  function sentence(m, name) {
    const about = m.subject && m.subject !== name ? `${m.subject}: ` : '';
    const text = about + m.text;
    return text.charAt(0).toUpperCase() + text.slice(1) + (/[.!?]$/.test(text) ? '' : '.');
  }

  // An export's messages on each file's own card; those of no file are the job's.
  function showExportMessages(messages) {
    for (const [name, d] of databases) {
      d.card.querySelector('.export-messages')?.remove();
      const mine = messages.filter((m) => m.file === name);
      if (mine.length === 0) continue;
      const box = element('div', { class: 'export-messages' },
        ...mine.map((m) => element('p', { class: m.kind === 'warning' || m.kind === 'note' ? 'warning' : 'refusal', text: sentence(m, name) })));
      d.card.append(box);
    }
    return messages.filter((m) => !m.file).map((m) => sentence(m, ''));
  }

  function render(name) {
    const d = databases.get(name);
    const r = d.result;
    const card = element('section', { class: r.ok ? 'file' : 'file refused', 'aria-label': name },
      element('header', {}, element('h3', { text: name }), removeButton(name)));
    if (!r.ok) {
      card.append(element('p', { class: 'summary', text: 'This file cannot be converted:' }));
      for (const m of r.messages) card.append(element('p', { class: 'refusal', role: 'alert', text: sentence(m, name) }));
      const intact = r.messages.find((m) => m.values && m.values.salvageable);
      if (intact) card.append(rescueButton(name, intact.values.salvageable, intact.values.total));
    } else {
      const info = r.info;
      card.append(element('p', { class: 'summary',
        text: `${info.format} · ${plural(info.fields.length, 'field', 'fields')} · ${plural(info.records, 'record', 'records')}` }));
      for (const m of r.messages) card.append(element('p', { class: 'warning', text: sentence(m, name) }));
      card.append(fieldTable(name, info.fields));
      card.append(preview(name, info.fields, r.firstRecords, info.records));
    }
    d.card.replaceWith(card);
    d.card = card;
    refresh();
  }

  // The type the core gave a field's column in typed downloads (XLSX,
  // SQLite), in words.
  function typeWords(f) {
    switch (f.type) {
      case 'number': return f.format ? `number (${f.format})` : 'number';
      case 'date': return 'date';
      case 'yesno': return 'yes/no';
      default: return f.type || 'text';
    }
  }

  // The type the user assigned the field in the program; none shows as a dash.
  const declaredWords = { text: 'text', numeric: 'number', date: 'date', time: 'time', yesno: 'yes/no' };

  function fieldTable(name, fields) {
    const rows = fields.map((f) => element('tr', {},
      element('td', { class: 'num', text: String(f.position) }),
      element('td', { text: f.name || '(no name)' }),
      element('td', { class: 'num', text: String(f.width) }),
      element('td', { text: typeWords(f) }),
      element('td', { text: declaredWords[f.declared] || '—' }),
      element('td', { class: 'mono', text: f.key })));
    const table = element('table', { class: 'fields' },
      element('caption', { class: 'hidden-label', text: `Fields of ${name}` }),
      element('thead', {}, element('tr', {},
        element('th', { scope: 'col', text: '#' }), element('th', { scope: 'col', text: 'Name' }),
        element('th', { scope: 'col', text: 'Width' }), element('th', { scope: 'col', text: 'Type' }),
        element('th', { scope: 'col', text: 'Declared' }), element('th', { scope: 'col', text: 'Column in the output' }))),
      element('tbody', {}, ...rows));
    return element('details', {}, element('summary', { text: `Fields (${fields.length})` }),
      element('div', { class: 'scroll', tabindex: '0', role: 'region', 'aria-label': `Fields of ${name}` }, table));
  }

  // The first records, each column as wide as its field; a longer value is
  // cut with an ellipsis and shown whole when its cell is pressed (said
  // only when a value is cut).
  function preview(name, fields, records, total) {
    const table = element('table', { class: 'preview mono' });
    const columns = element('colgroup');
    let width = 0;
    for (const f of fields) {
      const w = Math.max(1, f.width);
      const col = element('col');
      col.style.width = `calc(${w}ch + 0.9rem)`;
      columns.append(col);
      width += w;
    }
    table.style.width = `calc(${width}ch + ${fields.length * 0.9}rem)`;
    table.append(columns, element('thead', {}, element('tr', {},
      ...fields.map((f) => element('th', { scope: 'col', text: f.name || f.key })))));
    const body = element('tbody');
    let cut = false;
    for (const values of records) {
      body.append(element('tr', {}, ...values.map((v, i) => {
        const td = element('td');
        if ([...v].length > Math.max(1, fields[i].width)) {
          cut = true;
          const b = element('button', { type: 'button', class: 'cut', 'aria-expanded': 'false', title: v, text: v });
          b.addEventListener('click', () => b.setAttribute('aria-expanded', String(b.getAttribute('aria-expanded') !== 'true')));
          td.append(b);
        } else {
          td.textContent = v;
        }
        return td;
      })));
    }
    table.append(body);
    const shown = records.length < total ? `the first ${plural(records.length, 'record', 'records')} of ${number(total)}` : plural(records.length, 'record', 'records');
    return element('div', {},
      element('h4', { class: 'help', text: `Preview: ${shown}.${cut ? ' Press a cut value (…) to see it whole.' : ''}` }),
      element('div', { class: 'scroll', tabindex: '0', role: 'region', 'aria-label': `First records of ${name}` }, table));
  }

  // ---------------------------------------------------------------- saving

  function readable() { return [...databases].filter(([, d]) => d.result && d.result.ok).map(([n]) => n); }

  function refresh() {
    ui.noFiles.hidden = databases.size > 0;
    const names = readable();
    const reading = [...databases.values()].some((d) => !d.result || d.where === 'page' || d.where === 'sending');
    const format = formats.find((f) => f.name === ui.format.value);
    ui.save.disabled = !ready || !format || names.length === 0 || reading || job !== null;
    if (!format || names.length === 0) {
      ui.save.textContent = 'Save';
    } else if (names.length === 1) {
      ui.save.textContent = `Save ${names[0].replace(/\.[^.]*$/, '')}.${format.extension}`;
    } else if (format.oneFile) {
      const part = format.name === 'sqlite' ? 'table' : 'sheet';
      ui.save.textContent = `Save one ${title(format)} file, a ${part} for each of the ${names.length} databases`;
    } else {
      ui.save.textContent = `Save ${names.length} ${title(format)} files in one zip archive`;
    }
    if (focusSave && !ui.save.disabled) returnFocus();
  }

  const title = (format) => format.title || format.name.toUpperCase();

  function startExport() {
    const names = readable();
    const format = ui.format.value;
    const oneFile = formats.find((f) => f.name === format)?.oneFile;
    if (names.length === 0 || ui.save.disabled) return;
    const several = names.length > 1;
    const archive = { oneName: several && oneFile ? `databases.${format}` : '', zipName: `databases-${format}.zip` };
    const output = !several ? `${names[0].replace(/\.[^.]*$/, '')}.${formats.find((f) => f.name === format).extension}`
      : archive.oneName || archive.zipName;
    const totals = new Map(names.map((n) => [n, databases.get(n).result.info.records]));
    job = { id: ++jobs, names, totals, done: new Map(), output };
    // Salvage touches only the files the filter refuses, and only rescued ones are among these names.
    const salvage = ui.salvage.checked || names.some((n) => databases.get(n).rescued);
    post({ type: 'export', job: job.id, format, codePage: ui.codePage.value, salvage, names, archive });
    ui.progressBox.hidden = false;
    showProgress();
    say(`Converting ${plural(names.length, 'database', 'databases')}…`);
    refresh();
    ui.cancel.focus();   // Save cannot hold it while it is disabled
  }

  // Progress by the records read of every database; once all are read,
  // what is left is the writer's last step (a workbook is packed, an
  // archive made), shown as such.
  function showProgress(file, records) {
    if (!job) return;
    if (file !== undefined) job.done.set(file, records);
    let all = 0, done = 0;
    for (const [n, t] of job.totals) { all += t; done += Math.min(t, job.done.get(n) || 0); }
    if (all > 0 && done >= all) {
      ui.progress.removeAttribute('value');
      ui.progress.textContent = '';
      ui.progressLabel.textContent = `Finishing ${job.output}…`;
    } else {
      ui.progress.value = all > 0 ? done / all : 0;
      ui.progress.textContent = `${Math.round(100 * ui.progress.value)} %`;
      ui.progressLabel.textContent = `Converting: ${number(done)} of ${plural(all, 'record', 'records')}`;
    }
  }

  // The status line says what the save did; each file's messages are on its card.
  function finishExport({ messages, file }) {
    job = null;
    ui.progressBox.hidden = true;
    if (file) download(file);
    const jobMessages = showExportMessages(messages);
    const left = new Set(messages.filter((m) => m.file && (m.kind === 'refusal' || m.kind === 'failure')).map((m) => m.file)).size;
    const leftOut = left ? ` ${plural(left, 'database', 'databases')} could not be converted: see ${left === 1 ? 'its card' : 'their cards'}.` : '';
    const problems = jobMessages.length ? ' ' + jobMessages.join(' ') : '';
    say((file ? `Saved ${file.name}, ${plural(file.bytes.byteLength, 'byte', 'bytes')}.` : 'Nothing was saved.') + leftOut + problems);
    focusSave = true;
    refresh();
  }

  // Back to Save after a save or a Cancel, unless the person has gone
  // elsewhere meanwhile.
  function returnFocus() {
    focusSave = false;
    const a = document.activeElement;
    if (!a || a === document.body || a === ui.cancel || a === ui.save) ui.save.focus();
  }

  // The worker's job ends with the worker; another one is started and
  // given the files again, which keep their cards.
  function cancel() {
    if (!job) return;
    job = null;
    worker.terminate();
    worker = null;
    for (const d of databases.values()) if (d.where === 'sending' || d.where === 'worker') d.where = 'page';
    ui.progressBox.hidden = true;
    say('Cancelled: nothing was saved.');
    focusSave = true;
    startWorker();
    refresh();
  }

  function download(file) {
    const url = URL.createObjectURL(new Blob([file.bytes], { type: 'application/octet-stream' }));
    const a = element('a', { href: url, download: file.name });
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // ---------------------------------------------------------------- wiring

  function onMessage({ data }) {
    switch (data.type) {
      case 'ready': {
        if (data.about.error) say(data.about.error);
        if (about === null) {   // the first worker: the controls filled once, the person's choices kept after
          formats = data.about.formats;
          ui.format.replaceChildren(...formats.map((f) => element('option', { value: f.name, text: `${title(f)} (.${f.extension})` })));
          ui.codePage.replaceChildren(...data.about.codePages.map((p) => element('option', { value: p.name, text: p.name, title: p.title })));
          ui.about.textContent = `fcdb in your browser · filter ${data.about.identifier}, built ${data.about.buildDate}`;
          if (ui.status.textContent === loading) say('');
        }
        about = data.about;
        ready = true;
        for (const name of databases.keys()) send(name);
        document.body.dataset.ready = 'true';
        refresh();
        break;
      }
      case 'described': {
        const d = databases.get(data.name);
        if (d && d.where === 'worker' && data.ask === d.asked) { d.result = data.result; render(data.name); }
        break;
      }
      case 'progress': showProgress(data.file, data.records); break;
      case 'exported': if (job && data.job === job.id) finishExport(data); break;
      case 'failed':
        if (data.name) showFailure(data.name, data.message);
        if (job && data.job === job.id) { job = null; ui.progressBox.hidden = true; }
        say(`Something went wrong inside the page: ${data.message}`);
        refresh();
        break;
    }
  }

  const takeChosen = () => { addFiles(ui.input.files); ui.input.value = ''; };
  ui.input.addEventListener('change', takeChosen);
  ui.format.addEventListener('change', refresh);
  // Another code page, or salvage on or off: every database is read again
  // (one on its way to the worker is described when it gets there).
  const readAgain = () => {
    for (const name of databases.keys()) describeAgain(name);
    refresh();
  };
  ui.codePage.addEventListener('change', readAgain);
  ui.salvage.addEventListener('change', readAgain);
  ui.save.addEventListener('click', startExport);
  ui.cancel.addEventListener('click', cancel);
  // Files dropped anywhere on the page are opened, never navigated to.
  window.addEventListener('dragover', (e) => { e.preventDefault(); ui.dropZone.classList.add('over'); });
  window.addEventListener('dragleave', (e) => { if (!e.relatedTarget) ui.dropZone.classList.remove('over'); });
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    ui.dropZone.classList.remove('over');
    if (e.dataTransfer && e.dataTransfer.files.length) addFiles(e.dataTransfer.files);
  });

  // Only once the worker is ready: every message names files it holds.
  function post(message, transfer = []) { worker.postMessage(message, transfer); }

  say(loading);
  startWorker();
  // Files chosen before this script ran.
  if (ui.input.files.length) takeChosen();
  refresh();
})();
