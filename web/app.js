// fcdb's page: takes the user's databases, shows what the core says about
// each, and saves what the core writes. Every rule about the files (what a
// database is, its fields, the formats, the messages) is the core's; this
// file only shows it. The core runs in a Web Worker (worker.js).
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const ui = {
    dropZone: $('drop-zone'), input: $('file-input'), codePage: $('code-page'), salvage: $('salvage'), format: $('format'),
    save: $('save'), progressBox: $('progress-box'), progress: $('progress'), status: $('status'),
    files: $('files'), noFiles: $('no-files'), about: $('about'),
  };

  // name -> {card, result}; result is the core's description, null while it reads.
  const databases = new Map();
  let worker = null;   // a promise of the worker
  let formats = [];
  let job = null;   // the export under way: {id, names, totals, done}
  let jobs = 0;

  // A page opened from disk may not start a worker from a file, so there the
  // worker's script (loaded as a plain script) hands over its own text.
  function startWorker() {
    if (location.protocol !== 'file:') return Promise.resolve(new Worker('fcdb-worker.js'));
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = 'fcdb-worker.js';
      script.onload = () => {
        const url = URL.createObjectURL(new Blob([window.fcdbWorkerSource], { type: 'text/javascript' }));
        delete window.fcdbWorkerSource;
        resolve(new Worker(url));
      };
      script.onerror = () => reject(new Error('cannot load fcdb-worker.js'));
      document.head.appendChild(script);
    });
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

  // ---------------------------------------------------------------- files

  function addFiles(fileList) {
    for (const file of fileList) {
      const old = databases.get(file.name);
      if (old) old.card.remove();
      const card = element('section', { class: 'file', 'aria-label': file.name },
        element('header', {}, element('h3', { text: file.name })),
        element('p', { class: 'summary', text: 'Reading…' }));
      ui.files.append(card);
      databases.set(file.name, { card, result: null });
      file.arrayBuffer().then((bytes) => {
        post({ type: 'add', name: file.name, bytes, codePage: ui.codePage.value, salvage: ui.salvage.checked }, [bytes]);
      }, (error) => showFailure(file.name, error.message));
    }
    refresh();
  }

  function removeFile(name) {
    const d = databases.get(name);
    if (!d) return;
    d.card.remove();
    databases.delete(name);
    post({ type: 'remove', name });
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
      d.result = null;
      post({ type: 'describe', name, codePage: ui.codePage.value, salvage: true });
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

  function fieldTable(name, fields) {
    const rows = fields.map((f) => element('tr', {},
      element('td', { class: 'num', text: String(f.position) }),
      element('td', { text: f.name || '(no name)' }),
      element('td', { class: 'num', text: String(f.width) }),
      element('td', { class: 'mono', text: f.key })));
    const table = element('table', { class: 'fields' },
      element('caption', { class: 'hidden-label', text: `Fields of ${name}` }),
      element('thead', {}, element('tr', {},
        element('th', { scope: 'col', text: '#' }), element('th', { scope: 'col', text: 'Name' }),
        element('th', { scope: 'col', text: 'Width' }), element('th', { scope: 'col', text: 'Column in the output' }))),
      element('tbody', {}, ...rows));
    return element('details', {}, element('summary', { text: `Fields (${fields.length})` }),
      element('div', { class: 'scroll', tabindex: '0', role: 'region', 'aria-label': `Fields of ${name}` }, table));
  }

  // The first records, each column as wide as its field; a longer value is
  // cut with an ellipsis and shown whole when its cell is pressed.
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
    for (const values of records) {
      body.append(element('tr', {}, ...values.map((v, i) => {
        const td = element('td');
        if ([...v].length > Math.max(1, fields[i].width)) {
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
      element('h4', { class: 'help', text: `Preview: ${shown}. Press a cut value (…) to see it whole.` }),
      element('div', { class: 'scroll', tabindex: '0', role: 'region', 'aria-label': `First records of ${name}` }, table));
  }

  // ---------------------------------------------------------------- saving

  function readable() { return [...databases].filter(([, d]) => d.result && d.result.ok).map(([n]) => n); }

  function refresh() {
    ui.noFiles.hidden = databases.size > 0;
    const names = readable();
    const reading = [...databases.values()].some((d) => !d.result);
    const format = formats.find((f) => f.name === ui.format.value);
    ui.save.disabled = !format || names.length === 0 || reading || job !== null;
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
  }

  const title = (format) => format.title || format.name.toUpperCase();

  function startExport() {
    const names = readable();
    const format = ui.format.value;
    const oneFile = formats.find((f) => f.name === format)?.oneFile;
    if (names.length === 0) return;
    const totals = new Map(names.map((n) => [n, databases.get(n).result.info.records]));
    job = { id: ++jobs, names, totals, done: new Map() };
    const several = names.length > 1;
    // Salvage touches only the files the filter refuses, and only rescued ones are among these names.
    const salvage = ui.salvage.checked || names.some((n) => databases.get(n).rescued);
    post({ type: 'export', job: job.id, format, codePage: ui.codePage.value, salvage, names,
      archive: { oneName: several && oneFile ? `databases.${format}` : '', zipName: `databases-${format}.zip` } });
    ui.progress.value = 0;
    ui.progressBox.hidden = false;
    say(`Converting ${plural(names.length, 'database', 'databases')}…`);
    refresh();
  }

  function showProgress(file, records) {
    if (!job) return;
    job.done.set(file, records);
    let all = 0, done = 0;
    for (const [n, t] of job.totals) { all += t; done += Math.min(t, job.done.get(n) || 0); }
    ui.progress.value = all > 0 ? done / all : 0;
    ui.progress.textContent = `${Math.round(100 * ui.progress.value)} %`;
  }

  function finishExport({ status, messages, file }) {
    job = null;
    ui.progressBox.hidden = true;
    if (file) download(file);
    const jobMessages = showExportMessages(messages);
    const problems = jobMessages.length ? ' ' + jobMessages.join(' ') : '';
    say(file ? `Saved ${file.name} (${plural(file.bytes.byteLength, 'byte', 'bytes')}).${problems}` : `Nothing was saved.${problems}`);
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
        const about = data.about;
        if (about.error) say(about.error);
        formats = about.formats;
        ui.format.replaceChildren(...formats.map((f) => element('option', { value: f.name, text: `${title(f)} (.${f.extension})` })));
        ui.codePage.replaceChildren(...about.codePages.map((p) => element('option', { value: p.name, text: p.name, title: p.title })));
        ui.about.textContent = `fcdb in your browser · filter ${about.identifier}, built ${about.buildDate}`;
        document.body.dataset.ready = 'true';
        refresh();
        break;
      }
      case 'described':
        if (databases.has(data.name)) { databases.get(data.name).result = data.result; render(data.name); }
        break;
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

  ui.input.addEventListener('change', () => { addFiles(ui.input.files); ui.input.value = ''; });
  ui.format.addEventListener('change', refresh);
  // Another code page, or salvage on or off: every database is read again.
  const readAgain = () => {
    for (const [name, d] of databases) {
      if (!d.result) continue;
      d.result = null;
      post({ type: 'describe', name, codePage: ui.codePage.value, salvage: ui.salvage.checked || !!d.rescued });
    }
    refresh();
  };
  ui.codePage.addEventListener('change', readAgain);
  ui.salvage.addEventListener('change', readAgain);
  ui.save.addEventListener('click', startExport);
  // Files dropped anywhere on the page are opened, never navigated to.
  window.addEventListener('dragover', (e) => { e.preventDefault(); ui.dropZone.classList.add('over'); });
  window.addEventListener('dragleave', (e) => { if (!e.relatedTarget) ui.dropZone.classList.remove('over'); });
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    ui.dropZone.classList.remove('over');
    if (e.dataTransfer && e.dataTransfer.files.length) addFiles(e.dataTransfer.files);
  });

  function post(message, transfer = []) { worker.then((w) => w.postMessage(message, transfer)); }

  worker = startWorker();
  worker.then((w) => {
    w.onmessage = onMessage;
    w.onerror = (e) => say(`The converter could not start: ${e.message}`);
  }, (error) => say(`The converter could not start: ${error.message}`));
  refresh();
})();
