// The renderer loader against the built renderer module: loading, the transfer of texts in and
// out of the module's memory, the module's own exports, and the CommonMark examples rendered
// with the preview's extensions. The build folder comes from PENDRA_BUILD_DIR (default: build/
// at the top of the repository).
import commonmark from "commonmark-spec";
import assert from "node:assert/strict";
import {spawnSync} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {afterEach, beforeEach, describe, test} from "node:test";
import {fileURLToPath, pathToFileURL} from "node:url";

import {normaliseHtml} from "./html_normalise.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const buildDir = path.resolve(process.env.PENDRA_BUILD_DIR ?? path.join(repo, "build"));
const modulePath = path.join(buildDir, "assets/api/wasm/writer_bg.wasm");
const loaderUrl = pathToFileURL(path.join(repo, "src/api/wasm/writer.js")).href;
const exceptionsPath = path.join(repo, "tests/data/renderer/preview_exceptions.json");

const moduleBytes = fs.readFileSync(modulePath);

// Every import gets a loader of its own, with no module loaded yet.
let loaderCount = 0;
function freshLoader() {
    return import(`${loaderUrl}?instance=${++loaderCount}`);
}

async function loadedLoader() {
    const loader = await freshLoader();
    await loader.default({module_or_path: new Uint8Array(moduleBytes)});
    return loader;
}

function wasmResponse(type = "application/wasm", bytes = moduleBytes) {
    return new Response(new Uint8Array(bytes), {headers: {"Content-Type": type}});
}

// Replaces a global for the duration of one test.
const restorers = [];
function replaceGlobal(owner, name, value) {
    const had = Object.hasOwn(owner, name);
    const old = owner[name];
    restorers.push(() => {
        if (had) {
            owner[name] = old;
        } else {
            delete owner[name];
        }
    });
    owner[name] = value;
}
afterEach(() => {
    while (restorers.length) {
        restorers.pop()();
    }
});

// Counts fetches and answers each from `answers` in turn (a function gives the answer).
function stubFetch(answers) {
    const calls = [];
    replaceGlobal(globalThis, "fetch", async (resource) => {
        calls.push(String(resource));
        const answer = answers[Math.min(calls.length, answers.length) - 1];
        return answer();
    });
    return calls;
}

describe("renderer module", () => {
    const module = new WebAssembly.Module(moduleBytes);

    test(
        "exports the memory, write_markdown and four memory functions, and imports nothing", () => {
            const exports =
                WebAssembly.Module.exports(module).map(({name, kind}) => `${kind} ${name}`).sort();
            assert.deepEqual(exports, [
                "function allocate",
                "function deallocate",
                "function reallocate",
                "function stack_adjust",
                "function write_markdown",
                "memory memory",
            ]);
            assert.deepEqual(WebAssembly.Module.imports(module), []);
        });

    test("is named writer, starts with the magic bytes and fits in 300 KB", () => {
        assert.deepEqual([...moduleBytes.subarray(0, 4)], [0x00, 0x61, 0x73, 0x6d]);
        assert.ok(moduleBytes.length <= 300 * 1024, `${moduleBytes.length} bytes`);
        const [names] = WebAssembly.Module.customSections(module, "name");
        // Subsection 0 (the module's name), 7 bytes long: a 6-byte name.
        assert.deepEqual([...new Uint8Array(names)], [0, 7, 6, ...Buffer.from("writer")]);
    });

    test("allocates, reallocates and frees as the loader expects", async () => {
        const {exports: wasm} = await WebAssembly.instantiate(module, {});
        assert.equal(wasm.allocate(0, 1), 1);
        assert.equal(wasm.allocate(0, 64), 64);
        const aligned = wasm.allocate(10, 64) >>> 0;
        assert.equal(aligned % 64, 0);

        const block = wasm.allocate(4, 1) >>> 0;
        new Uint8Array(wasm.memory.buffer).set([1, 2, 3, 4], block);
        const grown = wasm.reallocate(block, 4, 100000, 1) >>> 0;
        assert.deepEqual([...new Uint8Array(wasm.memory.buffer, grown, 4)], [1, 2, 3, 4]);
        const shrunk = wasm.reallocate(grown, 100000, 2, 1) >>> 0;
        assert.deepEqual([...new Uint8Array(wasm.memory.buffer, shrunk, 2)], [1, 2]);
        wasm.deallocate(shrunk, 2, 1);
        wasm.deallocate(aligned, 10, 64);
        wasm.deallocate(12345, 0, 1);  // a size of 0 frees nothing

        const stack = wasm.stack_adjust(0);
        assert.equal(wasm.stack_adjust(-16), stack - 16);
        assert.equal(wasm.stack_adjust(16), stack);
        assert.equal(stack % 16, 0);
    });

    test("traps instead of answering no block, and on a size that does not fit", async () => {
        const {exports: wasm} = await WebAssembly.instantiate(module, {});
        const block = wasm.allocate(16, 1) >>> 0;
        const cases = [
            ["a block larger than the memory can grow to", () => wasm.allocate(0xfffffff0, 1)],
            ["growing a block beyond the memory", () => wasm.reallocate(block, 16, 0xfffffff0, 1)],
            ["freeing with a size larger than the block", () => wasm.deallocate(block, 4096, 1)],
            ["an alignment that is not a power of two", () => wasm.allocate(8, 3)],
        ];
        for (const [name, call] of cases) {
            assert.throws(call, WebAssembly.RuntimeError, name);
        }
    });
});

describe("loading", () => {
    test("evaluating the loader loads nothing, and rendering before a load throws", async () => {
        const calls = stubFetch([() => wasmResponse()]);
        const loader = await freshLoader();
        assert.equal(calls.length, 0);
        assert.throws(() => loader.write_markdown("text"), /not loaded/);
    });

    test("fetches the module beside the loader once; a second init makes no fetch", async () => {
        const calls = stubFetch([() => wasmResponse()]);
        const loader = await freshLoader();
        const first = await loader.default({});
        const second = await loader.default({});
        assert.equal(second, first);
        assert.equal(calls.length, 1);
        assert.equal(
            new URL(calls[0]).pathname,
            path.posix.join(path.dirname(new URL(loaderUrl).pathname), "writer_bg.wasm"));
        assert.equal(
            loader.write_markdown("This document is empty."), "<p>This document is empty.</p>\n");
    });

    test("a failed load keeps nothing, so the next init loads again", async () => {
        const failures = [
            ["the fetch fails", () => Promise.reject(new TypeError("network down")), TypeError],
            [
                "the bytes do not compile", () => wasmResponse("application/wasm", [0, 1, 2, 3]),
                WebAssembly.CompileError
            ],
        ];
        for (const [name, failure, error] of failures) {
            const calls = stubFetch([failure, () => wasmResponse()]);
            const loader = await freshLoader();
            await assert.rejects(loader.default({}), error, name);
            assert.throws(() => loader.write_markdown("x"), /not loaded/, name);
            await loader.default({});
            assert.equal(calls.length, 2, name);
            assert.equal(loader.write_markdown("x"), "<p>x</p>\n", name);
        }
    });

    test("another content type falls back to the complete bytes with a warning", async () => {
        const warnings = [];
        replaceGlobal(console, "warn", (...args) => warnings.push(args));
        stubFetch([() => wasmResponse("application/octet-stream")]);
        const loader = await freshLoader();
        await loader.default({});
        assert.equal(warnings.length, 1);
        assert.match(String(warnings[0][0]), /application\/wasm/);
        assert.ok(warnings[0].at(-1) instanceof Error);
        assert.equal(loader.write_markdown("x"), "<p>x</p>\n");

        // With the right type, a failure is passed on and there is no second attempt.
        stubFetch([() => wasmResponse("application/wasm", [0, 0x61, 0x73, 0x6d, 9, 9])]);
        await assert.rejects((await freshLoader()).default({}), WebAssembly.CompileError);
        assert.equal(warnings.length, 1);
    });

    test("without streaming compilation, compiles from the bytes without a warning", async () => {
        const warnings = [];
        replaceGlobal(console, "warn", (...args) => warnings.push(args));
        replaceGlobal(WebAssembly, "instantiateStreaming", undefined);
        stubFetch([() => wasmResponse("text/plain")]);
        const loader = await freshLoader();
        await loader.default({});
        assert.equal(loader.write_markdown("x"), "<p>x</p>\n");
        assert.equal(warnings.length, 0);
    });

    test("module_or_path takes a response, bytes, a compiled module or a promise", async () => {
        const sources = [
            ["a response", () => wasmResponse()],
            ["bytes", () => new Uint8Array(moduleBytes)],
            ["an array buffer", () => new Uint8Array(moduleBytes).buffer],
            ["a compiled module", () => new WebAssembly.Module(moduleBytes)],
            ["a promise of a response", () => Promise.resolve(wasmResponse())],
        ];
        const calls = stubFetch([() => wasmResponse()]);
        for (const [name, source] of sources) {
            const loader = await freshLoader();
            const exports = await loader.default({module_or_path: source()});
            assert.equal(typeof exports.write_markdown, "function", name);
            assert.equal(loader.write_markdown("*a*"), loader.write_markdown("*a*"), name);
        }
        const loader = await freshLoader();
        await loader.default({module_or_path: "https://example.invalid/other.wasm"});
        assert.deepEqual(calls, ["https://example.invalid/other.wasm"]);
    });
});

// Records the loader's calls into the module by wrapping the exports of every instance made.
function spyOnInstances() {
    const calls = [];
    const state = {failWrite: false};
    const instantiate = WebAssembly.instantiate;
    replaceGlobal(WebAssembly, "instantiate", async (...args) => {
        const result = await instantiate(...args);
        const instance = result instanceof WebAssembly.Instance ? result : result.instance;
        const real = instance.exports;
        const exports = {memory: real.memory};
        for (const name of ["allocate", "reallocate", "deallocate", "stack_adjust"]) {
            exports[name] = (...values) => {
                const answer = real[name](...values);
                calls.push([name, ...values.map((value) => value >>> 0)]);
                return answer;
            };
        }
        exports.write_markdown = (...values) => {
            calls.push(["write_markdown", ...values]);
            if (state.failWrite) {
                throw new WebAssembly.RuntimeError("unreachable");
            }
            return real.write_markdown(...values);
        };
        const spied = {instance: {exports}, module: result.module};
        return result instanceof WebAssembly.Instance ? spied.instance : spied;
    });
    return {calls, state};
}

describe("moving text in and out", () => {
    let loader;
    let calls;
    let state;
    beforeEach(async () => {
        ({calls, state} = spyOnInstances());
        loader = await loadedLoader();
        calls.length = 0;
    });

    // Only the sizes matter; addresses are the allocator's business.
    function transfers() {
        return calls.map(([name, ...values]) => {
            switch (name) {
                case "allocate":
                    return `allocate ${values[0]}`;
                case "reallocate":
                    return `reallocate ${values[1]} -> ${values[2]}`;
                case "write_markdown":
                    return `write_markdown ${values[2]}`;
                case "deallocate":
                    return `deallocate ${values[1]}`;
                default:
                    return `${name} ${values[0] | 0}`;
            }
        });
    }

    const cases = [
        {
            name: "an empty text goes in with length 0 and comes back empty",
            text: "",
            html: "",
            input: ["allocate 0", "write_markdown 0"],
        },
        {
            name: "ASCII is copied with a single allocation",
            text: "plain *ascii*",
            input: ["allocate 13", "write_markdown 13"],
        },
        {
            // 6 code units; from the 2nd on, 5 units at 3 bytes each; then 1 + 2 + 3 + 4 + 1.
            name: "from the first other character, grows to 3 bytes a unit, then shrinks",
            text: "aé€😀b",
            input: ["allocate 6", "reallocate 6 -> 16", "reallocate 16 -> 11", "write_markdown 11"],
        },
        {
            name: "a text that starts with a non-ASCII character",
            text: "ça",
            input: ["allocate 2", "reallocate 2 -> 6", "reallocate 6 -> 3", "write_markdown 3"],
        },
        {
            name: "a lone surrogate becomes U+FFFD",
            text: "x\uD800y",
            input: ["allocate 3", "reallocate 3 -> 7", "reallocate 7 -> 5", "write_markdown 5"],
            contains: "x\uFFFDy",
        },
    ];
    for (const {name, text, html, input, contains} of cases) {
        test(name, () => {
            const result = loader.write_markdown(text);
            if (html !== undefined) {
                assert.equal(result, html);
            }
            if (contains !== undefined) {
                assert.ok(result.includes(contains), result);
            }
            const seen = transfers();
            const outputLength = Buffer.byteLength(result);
            assert.deepEqual(seen, [
                "stack_adjust -16",
                ...input,
                "stack_adjust 16",
                `deallocate ${outputLength}`,
            ]);
        });
    }

    test("accented and astral characters come back unchanged", () => {
        const text = "Grüße, 𝒳 and 🎉 — déjà vu";
        assert.ok(loader.write_markdown(text).includes(text));
    });

    test("the return area is released and the output freed with size 0 after a trap", () => {
        state.failWrite = true;
        assert.throws(() => loader.write_markdown("text"), WebAssembly.RuntimeError);
        const seen = transfers();
        assert.deepEqual(seen.slice(-2), ["stack_adjust 16", "deallocate 0"]);
        assert.equal(seen[0], "stack_adjust -16");
        state.failWrite = false;
        assert.equal(loader.write_markdown("x"), "<p>x</p>\n");
    });

    test("frees the input and the output of every call", async () => {
        const wasm = await loader.default({});
        const text = "A paragraph with *emphasis*, `code` and ünïcödé.\n\n".repeat(20000);
        loader.write_markdown(text);
        const settled = wasm.memory.buffer.byteLength;
        for (let i = 0; i < 30; i++) {
            loader.write_markdown(text);
        }
        assert.equal(wasm.memory.buffer.byteLength, settled);
    });

    test("a render that traps for want of memory leaves nothing behind", () => {
        // In a node whose module memory may not grow beyond 128 MB: the first render needs far
        // more and traps; the next ones fit only if the module gave everything back, and the
        // stack pointer is where it was before.
        const script = `
            const loader = await import(${JSON.stringify(loaderUrl)});
            const fs = await import("node:fs");
            const wasm = await loader.default({
                module_or_path: fs.readFileSync(${JSON.stringify(modulePath)})});
            const stack = wasm.stack_adjust(0);
            let trapped = false;
            try {
                loader.write_markdown("*_".repeat(4000000));
            } catch (error) {
                trapped = error instanceof WebAssembly.RuntimeError;
            }
            const outputs = [];
            for (let i = 0; i < 3; i++) {
                outputs.push(loader.write_markdown("*_".repeat(200000)).length);
            }
            console.log(JSON.stringify({trapped, outputs, stack, after: wasm.stack_adjust(0)}));`;
        const child = spawnSync(
            process.execPath, ["--wasm-max-mem-pages=2048", "--input-type=module", "-e", script],
            {encoding: "utf8"});
        assert.equal(child.status, 0, child.stderr);
        const result = JSON.parse(child.stdout);
        assert.equal(result.trapped, true);
        const expected = loader.write_markdown("*_".repeat(200000)).length;
        assert.deepEqual(result.outputs, Array(3).fill(expected));
        assert.equal(result.after, result.stack);
    });

    test("renders correctly after the memory has grown", async () => {
        const wasm = await loader.default({});
        const before = wasm.memory.buffer.byteLength;
        // Non-ASCII, so that the encoder writes into the block after a reallocation.
        const big = "ünïcödé words in one long paragraph ".repeat(400000);
        const html = loader.write_markdown(big);
        assert.ok(wasm.memory.buffer.byteLength > before);
        assert.ok(html.startsWith("<p>ünïcödé words"), html.slice(0, 40));
        assert.ok(html.endsWith("</p>\n"));
        assert.equal(loader.write_markdown("small é"), "<p>small é</p>\n");
    });
});

function readExceptions() {
    // Example number -> {extension, reason}.
    const data = JSON.parse(fs.readFileSync(exceptionsPath, "utf8"));
    return new Map(Object.entries(data).map(([number, entry]) => [Number(number), entry]));
}

test(
    "the CommonMark examples render through the loader with the preview's extensions", async () => {
        const loader = await loadedLoader();
        const exceptions = readExceptions();
        assert.equal(commonmark.tests.length, 652);
        const failures = [];
        for (const example of commonmark.tests) {
            if (exceptions.has(example.number)) {
                continue;
            }
            // The examples show tabs as arrows.
            const markdown = example.markdown.replace(/\u2192/g, "\t");
            const actual = normaliseHtml(loader.write_markdown(markdown));
            const expected = normaliseHtml(example.html.replace(/\u2192/g, "\t"));
            if (actual !== expected) {
                failures.push(
                    `example ${example.number} (${example.section}):\n` +
                    `  markdown: ${JSON.stringify(markdown)}\n` +
                    `  expected: ${JSON.stringify(expected)}\n` +
                    `  actual:   ${JSON.stringify(actual)}`);
            }
        }
        assert.equal(failures.length, 0, failures.slice(0, 10).join("\n"));
    });
