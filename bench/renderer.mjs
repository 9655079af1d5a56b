// Throughput of the renderer module, called through the page's loader, against markdown-it on
// one corpus; with --native, also prints the native comparison from Google Benchmark's JSON.
//
//   node bench/renderer.mjs <corpus.md> <writer_bg.wasm> [--native <results.json>]
import MarkdownIt from "markdown-it";
import fs from "node:fs";
import path from "node:path";
import {fileURLToPath, pathToFileURL} from "node:url";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const [corpusPath, modulePath, ...rest] = process.argv.slice(2);
if (!corpusPath || !modulePath) {
    console.error("usage: node bench/renderer.mjs <corpus.md> <writer_bg.wasm> [--native <json>]");
    process.exit(2);
}
const nativeIndex = rest.indexOf("--native");
const nativePath = nativeIndex >= 0 ? rest[nativeIndex + 1] : undefined;

const corpus = fs.readFileSync(corpusPath, "utf8");
const megabytes = Buffer.byteLength(corpus) / 1e6;

// Repeats `render` until at least `seconds` have passed, after a warm-up, and answers the best
// of five such rounds in MB/s of input.
function measure(render, seconds = 1) {
    for (let i = 0; i < 3; i++) {
        render(corpus);
    }
    let best = 0;
    for (let round = 0; round < 5; round++) {
        let runs = 0;
        const start = process.hrtime.bigint();
        let elapsed = 0;
        do {
            render(corpus);
            runs++;
            elapsed = Number(process.hrtime.bigint() - start) / 1e9;
        } while (elapsed < seconds / 5);
        best = Math.max(best, (runs * megabytes) / elapsed);
    }
    return best;
}

const loader = await import(pathToFileURL(path.join(repo, "src/api/wasm/writer.js")).href);
await loader.default({module_or_path: fs.readFileSync(modulePath)});
// The preview's extensions that markdown-it has: tables and strikethrough are on by default;
// raw HTML and typographic replacements are not.
const markdownIt = new MarkdownIt({html: true, typographer: true});

const rows = [];
const wasm = measure(loader.write_markdown);
const reference = measure((text) => markdownIt.render(text));
rows.push(["node: renderer module via loader", wasm]);
rows.push(["node: markdown-it", reference]);

let native = [];
if (nativePath) {
    const results = JSON.parse(fs.readFileSync(nativePath, "utf8"));
    // The median of the repetitions, or the single run when there were none.
    const runs = results.benchmarks.filter((b) => b.bytes_per_second && !b.error_occurred);
    const medians = runs.filter((b) => b.aggregate_name === "median");
    native = (medians.length ? medians : runs).map((b) => [b.run_name, b.bytes_per_second / 1e6]);
    rows.push(...native.map(([name, rate]) => [`native: ${name}`, rate]));
}

console.log(`corpus: ${corpusPath}, ${megabytes.toFixed(2)} MB`);
for (const [name, rate] of rows) {
    console.log(`${name.padEnd(40)} ${rate.toFixed(1).padStart(8)} MB/s`);
}
console.log(`module / markdown-it: ${(wasm / reference).toFixed(2)}x (target: at least 2x)`);
const rate = (name) => native.find(([n]) => n === name)?.[1];
const ours = rate("RenderPendra");
for (const [name, target] of [
         ["RenderCmarkGfm", "at least 1x"], ["RenderMd4c", "at least 0.67x"]]) {
    if (ours && rate(name)) {
        console.log(`native engine / ${name.replace("Render", "")}: ${
            (ours / rate(name)).toFixed(2)}x (target: ${target})`);
    }
}
