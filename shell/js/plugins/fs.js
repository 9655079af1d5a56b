// The file-system plugin's page functions, as window.__VELTO__.fs.
(() => {
    const internals = window.__VELTO_INTERNALS__;
    if (!window.__VELTO__ || !internals) {
        return;
    }
    const call = (command, args) => internals.invoke(`plugin:fs|${command}`, args);

    const BaseDirectory = Object.freeze({
        Audio: 1,
        Cache: 2,
        Config: 3,
        Data: 4,
        LocalData: 5,
        Document: 6,
        Download: 7,
        Picture: 8,
        Public: 9,
        Video: 10,
        Resource: 11,
        Temp: 12,
        AppConfig: 13,
        AppData: 14,
        AppLocalData: 15,
        AppCache: 16,
        AppLog: 17,
        Desktop: 18,
        Executable: 19,
        Font: 20,
        Home: 21,
        Runtime: 22,
        Template: 23,
    });

    const SeekMode = Object.freeze({Start: 0, Current: 1, End: 2});

    // File contents travel as plain arrays of byte values.
    function byteArray(data) {
        if (data instanceof ArrayBuffer) {
            return Array.from(new Uint8Array(data));
        }
        if (ArrayBuffer.isView(data)) {
            return Array.from(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
        }
        return Array.from(data);
    }

    function asText(reply) {
        return typeof reply === "string" ? reply : new TextDecoder().decode(new Uint8Array(reply));
    }

    // The bytes of a reply: a binary reply arrives as an ArrayBuffer and is viewed in place, not
    // copied (a file's bytes may be hundreds of megabytes); an array of byte values is converted.
    function asBytes(reply) {
        if (reply instanceof Uint8Array) {
            return reply;
        }
        if (reply instanceof ArrayBuffer) {
            return new Uint8Array(reply);
        }
        return Uint8Array.from(reply);
    }

    // An open file, written through its resource id and closed through the core.
    class FileHandle {
        constructor(rid) {
            this.rid = rid;
        }

        write(data) {
            return call("write", {rid: this.rid, data: byteArray(data)});
        }

        close() {
            return internals.invoke("plugin:resources|close", {rid: this.rid});
        }
    }

    // The lines of a text file, read one call at a time; the host closes the reader at the end.
    function linesOf(rid) {
        const finished = {done: true, value: undefined};
        const next = () => call("read_text_file_lines_next", {rid}).then((line) => {
            return line === null ? finished : {done: false, value: line};
        });
        // Leaving a loop early closes the reader; one already closed at the end is no error.
        const close = () =>
            internals.invoke("plugin:resources|close", {rid}).catch(() => undefined).then(() => {
                return finished;
            });
        return {rid, [Symbol.asyncIterator]: () => ({next, return: close})};
    }

    function watchWith(delayMs, paths, options = {}) {
        const list = Array.isArray(paths) ? paths : [paths];
        return call("watch", {paths: list, options: {...options, delayMs}})
            .then((rid) => () => call("unwatch", {rid}));
    }

    window.__VELTO__.fs = {
        BaseDirectory,
        SeekMode,
        copyFile: (fromPath, toPath, options) => call("copy_file", {fromPath, toPath, options}),
        create: (path, options) => call("create", {path, options}),
        exists: (path, options) => call("exists", {path, options}),
        lstat: (path, options) => call("lstat", {path, options}),
        mkdir: (path, options) => call("mkdir", {path, options}),
        open: (path, options) => call("open", {path, options}).then((rid) => new FileHandle(rid)),
        readDir: (path, options) => call("read_dir", {path, options}),
        readFile: (path, options) => call("read_file", {path, options}).then(asBytes),
        readTextFile: (path, options) => call("read_text_file", {path, options}).then(asText),
        readTextFileLines: (path, options) =>
            call("read_text_file_lines", {path, options}).then(linesOf),
        remove: (path, options) => call("remove", {path, options}),
        rename: (oldPath, newPath, options) => call("rename", {oldPath, newPath, options}),
        size: (path) => call("size", {path}),
        stat: (path, options) => call("stat", {path, options}),
        truncate: (path, len, options) => call("truncate", {path, len, options}),
        watch: (paths, options = {}) => watchWith(options.delayMs ?? 2000, paths, options),
        watchImmediate: (paths, options = {}) => watchWith(0, paths, options),
        writeFile: (path, data, options) =>
            call("write_file", {path, data: byteArray(data), options}),
        writeTextFile: (path, data, options) =>
            call("write_text_file", {path, data: String(data), options}),
    };
})();
