// The page's worker: keeps the databases the user gave in the core's
// in-memory file system, has the core describe and export them, and packs
// several outputs into one zip archive. It is the only place the core runs,
// so the page stays responsive while a large file converts.
//
// Messages from the page:
//   {type: 'add', name, bytes, ask, codePage, salvage}
//                                            a database; answered by 'described' (with
//                                            the same ask) unless ask is 0: a file the
//                                            page had described by a worker before
//   {type: 'describe', name, ask, codePage, salvage}
//                                            again, with another code page or salvage
//   {type: 'remove', name}
//   {type: 'export', job, format, codePage, salvage, names, archive}
//                                            answered by 'progress' now and then,
//                                            then 'exported' or 'failed'
// Every byte of an output comes from the core's writers; a zip archive holds
// them unchanged.
'use strict';

const kFirstRecords = 10;
let core = null;

const started = createFcdbCore({
  onProgress: (file, records) => postMessage({ type: 'progress', file, records }),
  print: () => {},
  printErr: () => {},
}).then((m) => {
  core = m;
  postMessage({ type: 'ready', about: JSON.parse(m.ccall('fcdb_about', 'string', [], [])) });
}, (error) => postMessage({ type: 'failed', message: String(error) }));

function call(name, types, args) {
  return JSON.parse(core.ccall(name, 'string', types, args));
}

function describe({ name, ask, codePage, salvage }) {
  const result = call('fcdb_describe', ['string', 'string', 'number', 'number'],
    [name, codePage, kFirstRecords, salvage ? 1 : 0]);
  postMessage({ type: 'described', name, ask, result });
}

function exportFiles({ job, format, codePage, salvage, names, archive }) {
  const result = call('fcdb_export', ['string', 'string', 'string', 'string', 'number'],
    [format, codePage, archive.oneName || '', JSON.stringify(names), salvage ? 1 : 0]);
  const outputs = result.outputs.map((path) => ({ name: path.replace(/^.*\//, ''), bytes: core.FS.readFile(path) }));
  let file = null;
  if (outputs.length === 1) {
    file = outputs[0];
  } else if (outputs.length > 1) {
    const entries = {};
    for (const o of outputs) entries[o.name] = o.bytes;
    file = { name: archive.zipName, bytes: fflate.zipSync(entries) };
  }
  const transfer = file ? [file.bytes.buffer] : [];
  postMessage({ type: 'exported', job, status: result.status, messages: result.messages, file }, transfer);
}

onmessage = async ({ data }) => {
  await started;
  if (!core) return;
  try {
    switch (data.type) {
      case 'add':
        core.FS.writeFile('/in/' + data.name, new Uint8Array(data.bytes));
        if (data.ask) describe(data);
        break;
      case 'describe':
        describe(data);
        break;
      case 'remove':
        core.FS.unlink('/in/' + data.name);
        break;
      case 'export':
        exportFiles(data);
        break;
    }
  } catch (error) {
    postMessage({ type: 'failed', job: data.job, name: data.name, message: String(error) });
  }
};
