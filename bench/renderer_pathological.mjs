// The pathological inputs through the page's loader in node, beside the native figures: reads
// the CSV of bench/renderer_pathological.cpp and the inputs it wrote, renders each input with
// the module, and prints per input the ratio time(10n) / time(n) of the module, of the native
// engine and of each anchor, and the module's memory per input byte.
//
//   node bench/renderer_pathological.mjs <native.csv> <inputs folder> <writer_bg.wasm>
import fs from "node:fs";
import path from "node:path";
import {fileURLToPath, pathToFileURL} from "node:url";
import {isMainThread, parentPort, Worker, workerData} from "node:worker_threads";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

// The processor time the process has used, in milliseconds, as the native figures count it.
function cpuMs() {
    const {user, system} = process.cpuUsage();
    return (user + system) / 1e3;
}

function msOnce(render, text) {
    const start = cpuMs();
    render(text);
    return cpuMs() - start;
}

// The best times of three to fifteen rounds after a warm-up, each rendering the small text and
// then the large one, fewer once the large ones have taken a second; alternating the sizes
// gives both the same share of whatever else the machine is doing.
function bestMs(render, small, large) {
    render(small);
    render(large);
    let bestSmall = Infinity;
    let bestLarge = Infinity;
    let total = 0;
    for (let round = 0; round < 15 && (round < 3 || total < 1000); round++) {
        const msLarge = msOnce(render, large);
        bestSmall = Math.min(bestSmall, msOnce(render, small));
        bestLarge = Math.min(bestLarge, msLarge);
        total += msLarge;
    }
    return [bestSmall, bestLarge];
}

// Of several runs of one input, the one whose ratio of the two sizes' times is the median. The
// machine's speed can change from one process to the next by half (random reads of 200 MB took
// 53 to 88 ms here, process by process), and a run sees mostly one speed for both sizes, so
// its ratio holds while the best times of different runs would not belong together.
function medianRun(runs, ratio) {
    return [...runs].sort((a, b) => ratio(a) - ratio(b))[(runs.length - 1) >> 1];
}

// Runs one measurement in a thread and resolves to its result once the thread, and its memory,
// are gone.
function measure(task, modulePath, small, large) {
    return new Promise((resolve, reject) => {
        let result;
        const worker = new Worker(
            fileURLToPath(import.meta.url), {workerData: {task, modulePath, small, large}});
        worker.on("message", (message) => result = message);
        worker.once("error", reject);
        worker.once(
            "exit",
            () => result === undefined ? reject(new Error(`${task} failed`)) : resolve(result));
    });
}

// One measurement in a thread of its own, with a module instance and memory of its own that
// go when the thread ends: "time" gives the best times of both sizes, "memory" what the larger
// render grew a fresh memory by, per input byte.
if (!isMainThread) {
    const {task, modulePath, small, large} = workerData;
    const loader = await import(pathToFileURL(path.join(repo, "src/api/wasm/writer.js")).href);
    const wasm = await loader.default({module_or_path: fs.readFileSync(modulePath)});
    if (task === "time") {
        parentPort.postMessage(bestMs(loader.write_markdown, small, large));
    } else {
        loader.write_markdown("");
        const before = wasm.memory.buffer.byteLength;
        loader.write_markdown(large);
        parentPort.postMessage((wasm.memory.buffer.byteLength - before) / Buffer.byteLength(large));
    }
} else {
    const [csvPath, inputsFolder, modulePath] = process.argv.slice(2);
    if (!csvPath || !inputsFolder || !modulePath) {
        console.error(
            "usage: node bench/renderer_pathological.mjs <csv> <inputs> <writer_bg.wasm>");
        process.exit(2);
    }

    const rows = new Map();  // input -> renderer -> {n, tenN, usN, us10N}
    const renderers = [];
    for (const line of fs.readFileSync(csvPath, "utf8").trim().split("\n").slice(1)) {
        const [input, renderer, sizeN, size10N, usN, us10N] = line.split(",");
        if (!rows.has(input)) {
            rows.set(input, new Map());
        }
        if (!renderers.includes(renderer)) {
            renderers.push(renderer);
        }
        const entry = {sizeN: +sizeN, size10N: +size10N, usN: +usN, us10N: +us10N};
        rows.get(input).set(renderer, [...(rows.get(input).get(renderer) ?? []), entry]);
    }
    // The script runs the engine in several processes per input: keep the one whose ratio is
    // the median.
    for (const byRenderer of rows.values()) {
        for (const [renderer, entries] of byRenderer) {
            byRenderer.set(renderer, medianRun(entries, (entry) => entry.us10N / entry.usN));
        }
    }

    const anchors = renderers.filter((name) => name !== "pendra");
    const header = [
        "input", "n bytes", "loader n", "10n", "ratio", "native n", "10n", "ratio", ...anchors,
        "mem/byte"
    ];
    const widths = [38, 9, 9, 9, 5, 9, 9, 5, ...anchors.map(() => 9), 8];
    const format = (cells) => cells.map((cell, i) => String(cell).padStart(widths[i])).join(" ");
    const ms = (value) => `${value.toFixed(1)}`;
    console.log(
        "times in ms of processor time; anchors: ratio, or the time at n where 10n was " +
        "not run");
    console.log(format([header[0].padEnd(widths[0]), ...header.slice(1)]));
    let worst = 0;
    let worstMemory = 0;
    for (const [input, byRenderer] of rows) {
        const native = byRenderer.get("pendra");
        if (!native) {
            continue;
        }
        const small = fs.readFileSync(path.join(inputsFolder, `${input}.n.md`), "utf8");
        const large = fs.readFileSync(path.join(inputsFolder, `${input}.10n.md`), "utf8");
        // Three threads, each with a memory of its own, for the reason the script gives for
        // running the native engine in three processes.
        const runs = [];
        for (let instance = 0; instance < 3; instance++) {
            runs.push(await measure("time", modulePath, small, large));
        }
        const [msN, ms10N] = medianRun(runs, ([msSmall, msLarge]) => msLarge / msSmall);
        const perByte = await measure("memory", modulePath, small, large);

        // An anchor that took over 0.1 s at n was not run at 10n: it shows its time at n instead.
        const ratio = (entry) => !entry ? "-" :
            entry.us10N >= 0            ? (entry.us10N / entry.usN).toFixed(1) :
                                          `n:${(entry.usN / 1e6).toFixed(1)}s`;
        const loaderRatio = ms10N / msN;
        worst = Math.max(worst, loaderRatio, native.us10N / native.usN);
        worstMemory = Math.max(worstMemory, perByte);
        console.log(format([
            input.padEnd(widths[0]), native.sizeN, ms(msN), ms(ms10N), loaderRatio.toFixed(1),
            ms(native.usN / 1e3), ms(native.us10N / 1e3), ratio(native),
            ...anchors.map((name) => ratio(byRenderer.get(name))), perByte.toFixed(1)
        ]));
    }
    console.log(`worst ratio of the engine (native or through the loader): ${worst.toFixed(1)}`);
    console.log(`most module memory per input byte: ${worstMemory.toFixed(1)}`);
}
