// The page-to-host channel with large texts, in the real window: `open_file` and `save_file` of
// 10 and 50 MB, each beside a raw read and a raw write with fsync of the same bytes in the same
// run; the CPU time per MB that the UI process and the web process spend on a call (from /proc,
// all their threads, with the web process's painting apart); the UI process's peak memory during a
// 50 MB call; and the round trip of a call of about 100 bytes. Run: PENDRA_BINARY=build/pendra node
// bench/channel.mjs [rounds] [sizes in MB, comma-separated] A measurement, not a test: it prints
// the figures (medians) and fails only if a text comes back wrong. The machine is shared: the load
// average is printed with the figures.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import {inEditorTask} from "../tests/e2e/editor_page.mjs";
import {launch, makeHome, programProcesses} from "../tests/e2e/harness.mjs";

const rounds = Number(process.argv[2] || 3);
const sizes = (process.argv[3] || "10,50").split(",").map(Number);
const uiTarget = 4;
const webTarget = 8;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(value < 10 ? 2 : 0)} ms`;

// A Markdown-like text of `bytes` bytes (all ASCII, so one byte a character everywhere), with
// quotation marks, backslashes and tabs that the JSON on the way must escape.
const line = "Some \"quoted\" words, a back\\slash and\ta tab in a line of plain notes.\n";

function textOf(bytes) {
    return line.repeat(Math.ceil(bytes / line.length)).slice(0, bytes);
}

// ---------------------------------------------------------------------------------------------
// Processes

// The web process's painting threads (the rasterisers, the compositor and the software GL's
// workers, as their names stand in /proc, cut to 15 characters). Under Xvfb they paint in
// software, and the page repaints on its own timers (the preview's refresh, the counts) whenever
// it likes: their time is counted apart from the calls'.
const painting = /Skia|llvmpipe|Compositor/;

// Nanoseconds that the live threads of `pid` have run (threads that ended are not counted; the
// channel's work runs on long-lived threads): {total, painting}.
function cpuNs(pid) {
    const time = {total: 0, painting: 0};
    for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
        try {
            const ns = Number(
                fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, "utf8").split(" ")[0]);
            time.total += ns;
            if (painting.test(fs.readFileSync(`/proc/${pid}/task/${task}/comm`, "utf8"))) {
                time.painting += ns;
            }
        } catch {
            // the thread ended
        }
    }
    return time;
}

// Waits until the web process has finished painting the page after start-up (in software under
// Xvfb, its painting threads take whole cores for some seconds), so that the figures count the
// calls alone: until a quarter of a second passes with under 5 ms of its CPU, or 20 s.
async function settled(pid) {
    const end = Date.now() + 20000;
    while (Date.now() < end) {
        const before = cpuNs(pid).total;
        await new Promise((resolve) => setTimeout(resolve, 250));
        if (cpuNs(pid).total - before < 5e6) {
            return;
        }
    }
}

const memoryKb = (pid, field) => Number(
    fs.readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`${field}:\\s+(\\d+)`))[1]);

// Resets the peak resident size that VmHWM reports.
const resetPeak = (pid) => fs.writeFileSync(`/proc/${pid}/clear_refs`, "5");

// ---------------------------------------------------------------------------------------------
// Calls

// Runs `body` (page code with `invoke` and `args`) from a page timer and resolves with what it
// returns, the CPU of both processes during it and the UI process's resident size before it and
// at its peak. What is
// prepared or checked around the call runs in tasks of its own, outside the figures.
async function measured(driver, procs, body, ...args) {
    const rss = memoryKb(procs.ui, "VmRSS");
    resetPeak(procs.ui);
    const ui = cpuNs(procs.ui);
    const web = cpuNs(procs.web);
    const outcome = await inEditorTask(
        driver, `const invoke = window.__VELTO__.core.invoke;
            ${body}`,
        ...args);
    const webAfter = cpuNs(procs.web);
    const paintingMs = (webAfter.painting - web.painting) / 1e6;
    return {
        ...outcome,
        uiMs: (cpuNs(procs.ui).total - ui.total) / 1e6,
        webMs: (webAfter.total - web.total) / 1e6 - paintingMs,
        paintingMs,
        peakMb: memoryKb(procs.ui, "VmHWM") / 1024,
        beforeMb: rss / 1024,
    };
}

// The page builds the same text as textOf() from the same line.
const pageText =
    `window.__text = args[0].repeat(Math.ceil(args[1] / args[0].length)).slice(0, args[1]);
    window.__text.charCodeAt(0);`;

const openBody = `const start = performance.now();
    window.__reply = await invoke("open_file", {filepath: args[0]});
    return {wallMs: performance.now() - start};`;

const openCheck = `const reply = window.__reply;
    delete window.__reply;
    return reply[1] === window.__text;`;

const saveBody = `const start = performance.now();
    const reply = await invoke("save_file", {filepath: args[0], content: window.__text});
    return {wallMs: performance.now() - start, reply};`;

function rawRead(file) {
    const start = process.hrtime.bigint();
    fs.readFileSync(file, "utf8");
    return Number(process.hrtime.bigint() - start) / 1e6;
}

function rawWrite(file, text) {
    const start = process.hrtime.bigint();
    const fd = fs.openSync(file, "w");
    fs.writeSync(fd, text);
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    return Number(process.hrtime.bigint() - start) / 1e6;
}

function report(name, megabytes, runs, raw) {
    const wall = median(runs.map((run) => run.wallMs));
    const ui = median(runs.map((run) => run.uiMs)) / megabytes;
    const web = median(runs.map((run) => run.webMs)) / megabytes;
    const paint = median(runs.map((run) => run.paintingMs)) / megabytes;
    const peak = median(runs.map((run) => run.peakMb));
    const before = median(runs.map((run) => run.beforeMb));
    console.log(
        `${name} ${megabytes} MB: round trip ${ms(wall)} (raw ${ms(median(raw))}); CPU ` +
        `per MB UI ${ms(ui)} (target ${uiTarget}), web ${ms(web)} (target ${
            webTarget}; painting apart ${ms(paint)}); UI resident ${before.toFixed(0)} MB before, ${
            peak.toFixed(0)} MB at the peak`);
}

async function large(driver, procs, dir, megabytes) {
    const bytes = megabytes << 20;
    const text = textOf(bytes);
    const file = path.join(dir, `big-${megabytes}.md`);
    fs.writeFileSync(file, text);
    await inEditorTask(driver, pageText, line, bytes);
    const opens = [];
    const saves = [];
    const reads = [];
    const writes = [];
    // One of each first, unmeasured: the first large call also grows the processes' heaps.
    for (let round = -1; round < rounds; round++) {
        const read = rawRead(file);
        const open = await measured(driver, procs, openBody, file);
        if (!await inEditorTask(driver, openCheck)) {
            throw new Error(`open_file of ${megabytes} MB came back wrong`);
        }
        const write = rawWrite(file, text);
        const save = await measured(driver, procs, saveBody, file);
        if (save.reply !== `: ${file} saved` && !String(save.reply).startsWith(": ")) {
            throw new Error(`save_file of ${megabytes} MB failed: ${JSON.stringify(save.reply)}`);
        }
        if (!fs.readFileSync(file, "utf8").startsWith(line) || fs.statSync(file).size !== bytes) {
            throw new Error(`save_file of ${megabytes} MB wrote the wrong text`);
        }
        if (round >= 0) {
            reads.push(read);
            writes.push(write);
            opens.push(open);
            saves.push(save);
        }
        console.log(`  ${megabytes} MB round ${round + 1}: open ${ms(open.wallMs)} (UI ${
            ms(open.uiMs)}, web ${ms(open.webMs)} + painting ${ms(open.paintingMs)}), save ${
            ms(save.wallMs)} (UI ${ms(save.uiMs)}, web ${ms(save.webMs)} + painting ${
            ms(save.paintingMs)})`);
    }
    await inEditorTask(driver, "delete window.__text;");
    report("open_file", megabytes, opens, reads);
    report("save_file", megabytes, saves, writes);
}

async function small(driver, dir) {
    const file = path.join(dir, "small.md");
    fs.writeFileSync(file, "x".repeat(100));
    // The page's clock counts whole milliseconds: each figure is the mean of a batch of calls.
    const batches = await inEditorTask(
        driver, `const invoke = window.__VELTO__.core.invoke;
        const batches = [];
        for (let batch = 0; batch < 11; batch++) {
            const start = performance.now();
            for (let i = 0; i < 50; i++) {
                await invoke("open_file", {filepath: args[0]});
            }
            batches.push((performance.now() - start) / 50);
        }
        return batches.slice(1);`,
        file);
    console.log(`open_file of 100 bytes: round trip median ${ms(median(batches))}, best ${
        ms(Math.min(...batches))} (batches of 50 calls)`);
}

const dirs = makeHome();
const app = await launch({dirs});
try {
    const procs = programProcesses(dirs);
    console.log(`UI process ${procs.ui}, web process ${procs.web}`);
    if (process.env.CHANNEL_BENCH_WAIT) {
        // Time to attach a profiler to the processes.
        await new Promise((resolve) => setTimeout(resolve, Number(process.env.CHANNEL_BENCH_WAIT)));
    }
    await settled(procs.web);
    console.log(`load average before: ${os.loadavg().map((load) => load.toFixed(2)).join(" ")}`);
    await small(app.driver, dirs.root);
    for (const megabytes of sizes) {
        await large(app.driver, procs, dirs.root, megabytes);
    }
    await small(app.driver, dirs.root);
    // The memory that large calls kept for reuse goes back some seconds after the last of them.
    await new Promise((resolve) => setTimeout(resolve, 25000));
    console.log(`UI resident 25 s after the last call: ${
        (memoryKb(procs.ui, "VmRSS") / 1024).toFixed(0)} MB`);
    console.log(`load average after: ${os.loadavg().map((load) => load.toFixed(2)).join(" ")}`);
} finally {
    await app.quit();
}
