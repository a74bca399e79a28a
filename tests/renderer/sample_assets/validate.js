// Runs the Khronos glTF validator on each file named on the command line;
// prints every error and exits 1 when any file has one. External resources
// are refused: the generated files are self-contained.
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

(async () => {
  let failed = false;
  for (const file of process.argv.slice(2)) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
      uri: path.basename(file),
      externalResourceFunction: (uri) => Promise.reject(new Error(`external resource ${uri}`)),
    });
    const { numErrors, numWarnings, messages } = report.issues;
    console.log(`${file}: ${numErrors} error(s), ${numWarnings} warning(s)`);
    for (const m of messages.filter((m) => m.severity === 0)) {
      console.log(`  ${m.code} ${m.pointer || ''}: ${m.message}`);
    }
    failed = failed || numErrors > 0;
  }
  process.exit(failed ? 1 : 0);
})();
