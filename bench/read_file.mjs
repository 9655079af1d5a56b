// Measures readFile of a 200 MB file in the real page, end to end: the file is picked in the
// open dialog (which grants it), then the page times readFile until it holds the bytes.
// Run: PENDRA_BINARY=build/pendra node bench/read_file.mjs [megabytes] [rounds]
// A measurement, not a test: it prints the figures and fails only if the bytes are wrong.
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";

import {chooseInFileDialog, fileChooserEnv, launch, makeHome, outcomeInPage, startInPage,} from "../tests/e2e/harness.mjs";

const megabytes = Number(process.argv[2] || 200);
const rounds = Number(process.argv[3] || 5);
const targetMs = 2000;

const dirs = makeHome();
const file = path.join(dirs.root, "big.bin");
// Random content, so that nothing on the way can shortcut a run of equal bytes.
const chunk = crypto.randomBytes(1 << 20);
const out = fs.openSync(file, "w");
for (let i = 0; i < megabytes; ++i) {
    chunk[0] = i & 0xff;
    fs.writeSync(out, chunk);
}
fs.closeSync(out);
const size = megabytes << 20;

const app = await launch({dirs, env: fileChooserEnv(dirs)});
let failed = false;
try {
    const {driver, display} = app;
    await startInPage(driver, "pick", "return window.__VELTO__.dialog.open({});");
    await chooseInFileDialog(display, file);
    const picked = await outcomeInPage(driver, "pick");
    if (picked.ok !== file) {
        throw new Error(`the dialog answered ${JSON.stringify(picked)}`);
    }

    const times = [];
    for (let round = 0; round < rounds; ++round) {
        const result = await driver.executeAsyncScript(
            `const done = arguments[arguments.length - 1];
             const start = performance.now();
             window.__VELTO__.fs.readFile(arguments[0]).then((bytes) => {
                 const ms = performance.now() - start;
                 done({ms, length: bytes.length, isBytes: bytes instanceof Uint8Array,
                       marks: [bytes[0], bytes[1 << 20], bytes[bytes.length - (1 << 20)]]});
             }, (error) => done({error: String(error)}));`,
            file);
        const last = megabytes - 1;
        const expected = [0, 1 & 0xff, last & 0xff];
        if (result.error || result.length !== size || !result.isBytes ||
            JSON.stringify(result.marks) !== JSON.stringify(expected)) {
            failed = true;
            console.error("wrong result:", JSON.stringify(result));
            break;
        }
        times.push(result.ms);
        console.log(`round ${round + 1}: ${result.ms.toFixed(0)} ms`);
    }
    if (times.length) {
        const sorted = [...times].sort((a, b) => a - b);
        const median = sorted[Math.floor(sorted.length / 2)];
        console.log(
            `readFile of ${megabytes} MB: median ${median.toFixed(0)} ms, best ` +
            `${sorted[0].toFixed(0)} ms, worst ${sorted[sorted.length - 1].toFixed(0)} ms ` +
            `(target under ${targetMs} ms)`);
    }
} finally {
    await app.quit();
}
process.exitCode = failed ? 1 : 0;
