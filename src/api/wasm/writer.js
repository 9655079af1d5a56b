// The renderer loader: loads the Markdown renderer's WebAssembly module once and moves texts into
// its memory and the HTML out of it. Evaluating this module loads nothing; the first `init` does.

const moduleFile = "writer_bg.wasm";
const wasmType = "application/wasm";
const slowCompileWarning = `The renderer module was not served as ${wasmType}; ` +
    "compiling it from its complete bytes instead, which is slower. The error was:";
const notLoadedError = "The renderer module is not loaded yet: call init first";

// The module's exports once a load has completed, and the views of its memory kept between uses.
let wasm = null;
let byteView = null;
let wordView = null;

const encoder = new TextEncoder();
// Strict, and a leading byte-order mark stays in the text.
const decoder = new TextDecoder("utf-8", {fatal: true, ignoreBOM: true});

// Any call into the module may grow its memory, which detaches the old buffer and empties the
// views over it; so each use checks that its view still lies over the current buffer.
function memoryBytes() {
    const buffer = wasm.memory.buffer;
    if (byteView === null || byteView.byteLength === 0 || byteView.buffer !== buffer) {
        byteView = new Uint8Array(buffer);
    }
    return byteView;
}

function memoryWords() {
    const buffer = wasm.memory.buffer;
    if (wordView === null || wordView.byteLength === 0 || wordView.buffer !== buffer) {
        wordView = new Int32Array(buffer);
    }
    return wordView;
}

// Copies `text` into a new block of the module's memory as UTF-8 and returns [address, length].
// ASCII goes in byte by byte with a single allocation; from the first other character on, the
// block is grown to the worst case of three bytes per remaining code unit, the rest is encoded
// (a lone surrogate as U+FFFD) and the block is shrunk to the bytes written.
function passText(text) {
    const units = text.length;
    let address = wasm.allocate(units, 1) >>> 0;
    const bytes = memoryBytes();
    let written = 0;
    for (; written < units; written++) {
        const unit = text.charCodeAt(written);
        if (unit >= 0x80) {
            break;
        }
        bytes[address + written] = unit;
    }
    if (written < units) {
        const rest = written === 0 ? text : text.slice(written);
        const reserved = written + rest.length * 3;
        address = wasm.reallocate(address, units, reserved, 1) >>> 0;
        const target = memoryBytes().subarray(address + written, address + reserved);
        written += encoder.encodeInto(rest, target).written;
        address = wasm.reallocate(address, reserved, written, 1) >>> 0;
    }
    return [address, written];
}

// Renders Markdown `text` as HTML. Throws when no load has completed, and passes on a trap of the
// module; the borrowed return area and the output are released in every case.
export function write_markdown(text) {
    if (wasm === null) {
        throw new Error(notLoadedError);
    }
    let output = 0;
    let outputLength = 0;
    const returnArea = wasm.stack_adjust(-16) >>> 0;
    try {
        const [input, inputLength] = passText(text);
        wasm.write_markdown(returnArea, input, inputLength);
        const words = memoryWords();
        output = words[returnArea / 4] >>> 0;
        outputLength = words[returnArea / 4 + 1] >>> 0;
        return decoder.decode(memoryBytes().subarray(output, output + outputLength));
    } finally {
        wasm.stack_adjust(16);
        wasm.deallocate(output, outputLength, 1);
    }
}

function isResponse(value) {
    return typeof Response === "function" && value instanceof Response;
}

// Compiles and instantiates while the response streams in; a response with another content type
// falls back to its complete bytes, with a warning, since streaming compilation refuses it.
async function instantiateResponse(response, imports) {
    if (typeof WebAssembly.instantiateStreaming === "function") {
        try {
            return await WebAssembly.instantiateStreaming(response, imports);
        } catch (error) {
            if (response.headers.get("Content-Type") === wasmType || response.bodyUsed) {
                throw error;
            }
            console.warn(slowCompileWarning, error);
        }
    }
    return WebAssembly.instantiate(await response.arrayBuffer(), imports);
}

// Loads the module unless a load has completed already, and resolves to its exports.
// `options.module_or_path` may name another source than the file beside this loader: a URL (or
// its text), a request, a response, the module's bytes or a compiled module, or a promise of one.
export default async function init(options = {}) {
    if (wasm !== null) {
        return wasm;
    }
    let source = await (options ?? {}).module_or_path;
    if (source === undefined || source === null) {
        source = new URL(moduleFile, import.meta.url);
    }
    if (typeof source === "string" || source instanceof URL ||
        (typeof Request === "function" && source instanceof Request)) {
        source = await fetch(source);
    }

    // The module imports nothing.
    const imports = {env: {}};
    let instance;
    if (isResponse(source)) {
        ({instance} = await instantiateResponse(source, imports));
    } else if (source instanceof WebAssembly.Module) {
        instance = await WebAssembly.instantiate(source, imports);
    } else {
        ({instance} = await WebAssembly.instantiate(source, imports));
    }

    // Only a completed load is kept, so a failed one leaves nothing behind and the next call
    // starts over; of two overlapping loads, the one that finishes last is kept.
    wasm = instance.exports;
    byteView = null;
    wordView = null;
    return wasm;
}
