# Writes the site: the page's files as they are, and the worker's script made
# of the core's JavaScript, fflate's zip writer and worker.js, wrapped so that
# the same file runs as a worker and, loaded into a page opened from disk,
# hands its own text to the page for a worker made from it.
file(MAKE_DIRECTORY ${SITE})
foreach(f ${PAGE})
  configure_file(${SOURCE}/${f} ${SITE}/${f} COPYONLY)
endforeach()
file(READ ${CORE} core)
file(READ ${ZIP} zip)
file(READ ${SOURCE}/worker.js worker)
file(WRITE ${SITE}/fcdb-worker.js
  "// fcdb's worker: the core compiled to WebAssembly, fflate's zip writer and web/worker.js.\n"
  "(function (scope) {\n"
  "function fcdbWorker() {\n"
  "// The worker asks for nothing over the network: the .wasm is in this file.\n"
  "var fetch, XMLHttpRequest;\n"
  "${core}\n${zip}\n${worker}\n"
  "}\n"
  "if (typeof window === 'undefined') fcdbWorker();\n"
  "else scope.fcdbWorkerSource = '(' + fcdbWorker.toString() + ')();';\n"
  "})(this);\n")
