// Plugin calls from the real page: the allowed-command map, the path scope that only the dialogs
// widen and that links cannot lead out of, the clipboard, the opener's refusals and the core
// commands that answer.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {after, before, describe, test} from "node:test";

import {chooseInFileDialog, fileChooserEnv, invoke, launch, listTree, loadAnew, makeHome, outcomeInPage, programWithoutTransport, startInPage, waitForPage,} from "./harness.mjs";

const notAllowed = (name) => ({error: `Command ${name} not allowed by ACL`, type: "string"});
const refused = (text) => ({error: text, type: "string"});

// readFile in the page; the bytes come back described, since WebDriver cannot carry them.
function readFileInPage(driver, file) {
    return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__VELTO__.fs.readFile(arguments[0]).then(
             (bytes) => done({ok: {
                 isBytes: bytes instanceof Uint8Array,
                 length: bytes.length,
                 text: new TextDecoder().decode(bytes),
             }}),
             (error) => done({error, type: typeof error}));`,
        file);
}

// readFile in the page with the addresses of every response whose body the page reads meanwhile
// (the page object fetches parked byte replies so), written down by the body's getter, replaced
// for the while; and then, if one of them was a parked reply, a second fetch of it.
function readFileFetchingTwice(driver, file) {
    return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const body = Object.getOwnPropertyDescriptor(Response.prototype, "body");
         const addresses = [];
         Object.defineProperty(Response.prototype, "body", {
             configurable: true,
             get() {
                 addresses.push(this.url);
                 return body.get.call(this);
             },
         });
         (async () => {
             const bytes = await window.__VELTO__.fs.readFile(arguments[0]).finally(
                 () => Object.defineProperty(Response.prototype, "body", body));
             const address = addresses.find((each) => each.includes("/.reply/"));
             const again = address ? await fetch(address).then(
                 (response) => (response.ok ? "served" : "refused"), () => "refused") : null;
             return {text: new TextDecoder().decode(bytes), fetched: addresses.length, again};
         })().then(done, (error) => done({error: String(error)}));`,
        file);
}

describe("plugin calls", () => {
    let app;
    let dirs;
    let opened;
    before(async () => {
        dirs = makeHome();
        // The system's data without its programs, so that no program of the system is started.
        const data = path.join(dirs.root, "no-handlers");
        fs.mkdirSync(data);
        for (const kept of ["glib-2.0", "icons", "mime", "themes"]) {
            if (fs.existsSync(`/usr/share/${kept}`)) {
                fs.symlinkSync(`/usr/share/${kept}`, path.join(data, kept));
            }
        }
        // The desktop's default handler of tel: links is a recorder that writes down what it was
        // given (written beside and then moved, so that the file appears whole).
        opened = path.join(dirs.root, "opened.txt");
        const recorder = path.join(dirs.root, "recorder.sh");
        fs.writeFileSync(
            recorder, `printf '%s\\n' "$@" >"${opened}.part" && mv "${opened}.part" "${opened}"\n`);
        fs.mkdirSync(path.join(dirs.data, "applications"));
        fs.writeFileSync(
            path.join(dirs.data, "applications", "recorder.desktop"),
            "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n" +
                `Exec=/bin/sh ${recorder} %u\nMimeType=x-scheme-handler/tel;\n`);
        fs.writeFileSync(
            path.join(dirs.config, "mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/tel=recorder.desktop\n");
        app = await launch({dirs, env: {...fileChooserEnv(dirs), XDG_DATA_DIRS: data}});
    });
    after(async () => {
        await app?.quit();
    });

    test("the map refuses what it does not hold and lets the rest reach the shell", async () => {
        const {driver} = app;
        assert.deepEqual(
            await invoke(driver, "plugin:window|set_title", {title: "x"}),
            notAllowed("plugin:window|set_title"));
        assert.deepEqual(await invoke(driver, "plugin:window|title", {}), {ok: "Pendra"});
        assert.deepEqual(
            await invoke(driver, "plugin:fs|write_text_file", {path: "/tmp/x", data: "x"}),
            notAllowed("plugin:fs|write_text_file"));
        assert.deepEqual(
            await invoke(driver, "plugin:clipboard-manager|read_image", {}),
            notAllowed("plugin:clipboard-manager|read_image"));
        assert.deepEqual(
            await invoke(driver, "plugin:fs|scope-app-index", {}),
            refused("Command plugin:fs|scope-app-index not found"));
        // A host command is never checked against the map.
        const file = path.join(dirs.root, "host.md");
        assert.deepEqual(
            await invoke(driver, "save_file", {filepath: file, content: "x"}),
            {ok: `: Saved contents to ${file}`});
    });

    test("file commands refuse paths the user never picked", async () => {
        const {driver} = app;
        const secret = path.join(dirs.root, "secret.txt");
        fs.writeFileSync(secret, "secret");
        const written = path.join(dirs.root, "written.txt");
        assert.deepEqual(
            await invoke(driver, "plugin:fs|write_file", {path: written, data: [1, 2]}),
            refused(`forbidden path: ${written}`));
        assert.equal(fs.existsSync(written), false);
        assert.deepEqual(
            await readFileInPage(driver, secret), refused(`forbidden path: ${secret}`));
        const climbing = `${dirs.root}/x/../secret.txt`;
        assert.deepEqual(
            await readFileInPage(driver, climbing), refused(`forbidden path: ${climbing}`));
    });

    test("a picked file is readable as bytes, its neighbour is not", async () => {
        const {driver, display} = app;
        const folder = path.join(dirs.root, "pictures");
        fs.mkdirSync(path.join(folder, "sub"), {recursive: true});
        const picked = path.join(folder, "picked.png");
        const other = path.join(folder, "other.png");
        const deep = path.join(folder, "sub", "deep.png");
        fs.writeFileSync(picked, "picked bytes \u2713");
        fs.writeFileSync(other, "other");
        fs.writeFileSync(deep, "deep");
        fs.writeFileSync(path.join(folder, "empty.png"), "");

        await startInPage(driver, "file", "return window.__VELTO__.dialog.open({});");
        await chooseInFileDialog(display, picked);
        assert.deepEqual(await outcomeInPage(driver, "file"), {ok: picked});
        assert.deepEqual(
            await readFileInPage(driver, picked),
            {ok: {isBytes: true, length: 16, text: "picked bytes \u2713"}});
        assert.deepEqual(await readFileInPage(driver, other), refused(`forbidden path: ${other}`));

        await startInPage(
            driver, "folder", "return window.__VELTO__.dialog.open({directory: true});");
        await chooseInFileDialog(display, folder);
        assert.deepEqual(await outcomeInPage(driver, "folder"), {ok: folder});
        assert.equal((await readFileInPage(driver, other)).ok?.text, "other");
        assert.deepEqual(
            await readFileInPage(driver, path.join(folder, "empty.png")),
            {ok: {isBytes: true, length: 0, text: ""}});
        assert.deepEqual(await readFileInPage(driver, deep), refused(`forbidden path: ${deep}`));
    });

    test(
        "the transport carries byte replies itself and stays out of the pages' reach", async () => {
            const {driver, display} = app;
            const picked = path.join(dirs.root, "carried.bin");
            fs.writeFileSync(picked, "carried bytes");
            await startInPage(driver, "carried", "return window.__VELTO__.dialog.open({});");
            await chooseInFileDialog(display, picked);
            assert.deepEqual(await outcomeInPage(driver, "carried"), {ok: picked});
            assert.deepEqual(
                await readFileFetchingTwice(driver, picked),
                {text: "carried bytes", fetched: 0, again: null});
            const seen = await driver.executeScript(`const frame = document.createElement("iframe");
                  document.body.append(frame);
                  const seen = {
                      page: typeof window.__VELTO_TRANSPORT__,
                      frame: typeof frame.contentWindow.__VELTO_TRANSPORT__,
                  };
                  frame.remove();
                  return seen;`);
            assert.deepEqual(seen, {page: "undefined", frame: "undefined"});
        });

    test("the page's file functions work inside a picked folder", async () => {
        const {driver, display} = app;
        const folder = path.join(dirs.root, "notes");
        fs.mkdirSync(folder);
        await startInPage(
            driver, "notes", "return window.__VELTO__.dialog.open({directory: true});");
        await chooseInFileDialog(display, folder);
        assert.deepEqual(await outcomeInPage(driver, "notes"), {ok: folder});

        const result = await driver.executeAsyncScript(
            `const done = arguments[arguments.length - 1];
             const folder = arguments[0];
             const fs = window.__VELTO__.fs;
             (async () => {
                 await fs.writeFile(folder + "/a.txt", new TextEncoder().encode("one\\r\\ntwo"));
                 const file = await fs.open(folder + "/b.txt", {write: true, create: true});
                 await file.write(new Uint8Array([98, 10]));
                 await file.close();
                 const lines = [];
                 for await (const line of await fs.readTextFileLines(folder + "/a.txt")) {
                     lines.push(line);
                 }
                 await fs.copyFile(folder + "/a.txt", folder + "/c.txt");
                 await fs.rename(folder + "/c.txt", folder + "/d.txt");
                 await fs.mkdir(folder + "/sub");
                 return {
                     text: await fs.readTextFile(folder + "/b.txt"),
                     lines,
                     names: (await fs.readDir(folder)).map((entry) => entry.name),
                     exists: await fs.exists(folder + "/c.txt"),
                     removed: await fs.remove(folder + "/d.txt"),
                 };
             })().then((ok) => done({ok}), (error) => done({error: String(error)}));`,
            folder);
        assert.deepEqual(result, {
            ok: {
                text: "b\n",
                lines: ["one", "two"],
                names: ["a.txt", "b.txt", "d.txt", "sub"],
                exists: false,
                removed: null,
            },
        });
        assert.equal(fs.existsSync(path.join(folder, "d.txt")), false);
    });

    test("links in a picked folder are judged by where they lead", async () => {
        const {driver, display} = app;
        const root = path.join(dirs.root, "links");
        const pick = path.join(root, "pick");
        const outside = path.join(root, "outside");
        fs.mkdirSync(pick, {recursive: true});
        fs.mkdirSync(outside);
        fs.writeFileSync(path.join(root, "secret.txt"), "secret");
        fs.writeFileSync(path.join(root, "target.txt"), "target");
        fs.writeFileSync(path.join(outside, "o.txt"), "o");
        fs.writeFileSync(path.join(pick, "plain.txt"), "plain");
        fs.symlinkSync("../secret.txt", path.join(pick, "lnk-file"));
        fs.symlinkSync("../target.txt", path.join(pick, "lnk-write"));
        fs.symlinkSync("../outside", path.join(pick, "lnk-dir"));
        fs.symlinkSync("plain.txt", path.join(pick, "good-link"));
        // What lies outside the picked folder, with every file's content.
        const outsideNow = () => listTree(root)
                                     .filter((name) => name !== "pick" && !name.startsWith("pick/"))
                                     .map((name) => {
                                         const full = path.join(root, name);
                                         return fs.statSync(full).isFile() ?
                                             `${name}: ${fs.readFileSync(full, "utf8")}` :
                                             name;
                                     });
        const before = outsideNow();

        await startInPage(
            driver, "links", "return window.__VELTO__.dialog.open({directory: true});");
        await chooseInFileDialog(display, pick);
        assert.deepEqual(await outcomeInPage(driver, "links"), {ok: pick});

        const at = (name) => path.join(pick, name);
        const forbidden = (name) => refused(`forbidden path: ${at(name)}`);
        const cases = [
            [
                "read a link to a file", "read_text_file", {path: at("lnk-file")},
                forbidden("lnk-file")
            ],
            [
                "write onto a link", "write_file", {path: at("lnk-write"), data: [1]},
                forbidden("lnk-write")
            ],
            [
                "open a link for writing", "open",
                {path: at("lnk-write"), options: {write: true, truncate: true}},
                forbidden("lnk-write")
            ],
            [
                "copy onto a link", "copy_file",
                {fromPath: at("plain.txt"), toPath: at("lnk-write")}, forbidden("lnk-write")
            ],
            [
                "copy from a link", "copy_file", {fromPath: at("lnk-file"), toPath: at("copy.txt")},
                forbidden("lnk-file")
            ],
            ["list a linked folder", "read_dir", {path: at("lnk-dir")}, forbidden("lnk-dir")],
            [
                "ask whether a link's target exists", "exists", {path: at("lnk-file")},
                forbidden("lnk-file")
            ],
            // Controls: a link inside the folder and plain files work as before.
            ["read a link inside", "read_text_file", {path: at("good-link")}, {ok: "plain"}],
            ["write a new file", "write_file", {path: at("new.txt"), data: [110]}, {ok: null}],
            ["read the new file", "read_text_file", {path: at("new.txt")}, {ok: "n"}],
            ["remove a link out, not its target", "remove", {path: at("lnk-file")}, {ok: null}],
            // Only the permission bits of a mode are used.
            [
                "write with set-ID bits", "write_file",
                {path: at("mode.bin"), data: [1], options: {mode: 0o6777}}, {ok: null}
            ],
            [
                "make a folder with set-ID bits", "mkdir",
                {path: at("mode-dir"), options: {mode: 0o6777}}, {ok: null}
            ],
        ];
        for (const [name, command, args, expected] of cases) {
            assert.deepEqual(await invoke(driver, `plugin:fs|${command}`, args), expected, name);
        }
        assert.deepEqual(
            await readFileInPage(driver, at("good-link")),
            {ok: {isBytes: true, length: 5, text: "plain"}});
        for (const name of ["mode.bin", "mode-dir"]) {
            assert.equal(fs.statSync(at(name)).mode & 0o7000, 0, name);
        }
        assert.equal(fs.existsSync(at("lnk-file")), false);
        assert.deepEqual(outsideNow(), before);

        // The picked folder swapped for a link grants nothing where the link leads.
        fs.renameSync(pick, path.join(root, "pick-away"));
        fs.symlinkSync("outside", pick);
        assert.deepEqual(await readFileInPage(driver, at("o.txt")), forbidden("o.txt"));
        assert.deepEqual(
            await invoke(driver, "plugin:fs|read_dir", {path: pick}),
            refused(`forbidden path: ${pick}`));
    });

    test("a save path made a link before it is written reads nothing", async () => {
        const {driver, display} = app;
        const root = path.join(dirs.root, "save-link");
        fs.mkdirSync(root);
        const secret = path.join(root, "secret.txt");
        fs.writeFileSync(secret, "secret");
        const draft = path.join(root, "draft.md");
        await startInPage(
            driver, "save-link",
            "return window.__VELTO__.dialog.save({defaultPath: 'draft.md', title: 'Save link'});");
        assert.equal(
            await chooseInFileDialog(display, draft, {title: "^Save link$", save: true}), null);
        assert.deepEqual(await outcomeInPage(driver, "save-link"), {ok: draft});

        fs.symlinkSync(secret, draft);
        assert.deepEqual(await readFileInPage(driver, draft), refused(`forbidden path: ${draft}`));
        assert.deepEqual(
            await invoke(driver, "plugin:fs|write_file", {path: draft, data: [1]}),
            refused(`forbidden path: ${draft}`));
        assert.equal(fs.readFileSync(secret, "utf8"), "secret");
    });

    test("a page script that replaces the built-ins never sees the run's token", async () => {
        const {driver} = app;
        // Every built-in that a call could pass through is replaced by one that writes down what
        // it is given and what it gives back, as a script of the page trying to learn the token
        // would; then calls of each kind go out, and everything goes back as it was.
        const outcome = await driver.executeAsyncScript(
            `
            const done = arguments[arguments.length - 1];
            const seen = [];
            const {stringify} = JSON;
            const {apply} = Reflect;
            // What the recorder itself calls is not recorded.
            let noting = false;
            const note = (value) => {
                if (noting) {
                    return;
                }
                noting = true;
                try {
                    if (ArrayBuffer.isView(value) || value instanceof ArrayBuffer) {
                        seen.push(new TextDecoder().decode(value));
                    } else {
                        seen.push(typeof value === "string" ? value : String(stringify(value)));
                    }
                } catch {
                    seen.push(String(value));
                } finally {
                    noting = false;
                }
            };
            const channel = window.webkit.messageHandlers.velto;
            const places = [
                [JSON, "stringify"], [JSON, "parse"], [Reflect, "apply"], [window, "fetch"],
                [window, "btoa"], [String, "fromCharCode"], [String.prototype, "slice"],
                [String.prototype, "concat"], [Array.prototype, "join"], [Array.prototype, "map"],
                [Function.prototype, "call"], [Function.prototype, "apply"],
                [Function.prototype, "bind"], [Promise.prototype, "then"], [Promise, "all"],
                [Promise, "reject"], [Uint8Array.prototype, "set"],
                [Uint8Array.prototype, "subarray"], [TextEncoder.prototype, "encodeInto"],
                [TextDecoder.prototype, "decode"], [Array.prototype, Symbol.iterator],
                [channel, "postMessage"],
            ];
            const originals = places.map(([owner, name]) => owner[name]);
            places.forEach(([owner, name], i) => {
                const original = originals[i];
                owner[name] = function(...args) {
                    if (noting) {
                        return apply(original, this, args);
                    }
                    note(this);
                    args.forEach(note);
                    const result = apply(original, this, args);
                    note(result);
                    return result;
                };
            });
            Object.defineProperty(Object.prototype, "toJSON", {
                configurable: true,
                value(key) { note(this); return this; },
            });
            // What is put into an array by index, or read from it by concat, and the arrays that
            // a byte array's own methods make.
            const indices = ["0", "1", "2", "3", "4", "5"];
            for (const index of indices) {
                Object.defineProperty(Array.prototype, index, {
                    configurable: true,
                    get() { return undefined; },
                    set(value) {
                        note(value);
                        Object.defineProperty(this, index, {
                            value, writable: true, enumerable: true, configurable: true});
                    },
                });
            }
            Object.defineProperty(Array.prototype, Symbol.isConcatSpreadable, {
                configurable: true,
                get() { note(this); return undefined; },
            });
            const byteArrayConstructor = Object.getOwnPropertyDescriptor(
                Uint8Array.prototype, "constructor");
            Uint8Array.prototype.constructor = {
                [Symbol.species]: class extends Uint8Array {
                    constructor(...args) { super(...args); note(this); }
                },
            };
            const restore = () => {
                delete Object.prototype.toJSON;
                for (const index of indices) {
                    delete Array.prototype[index];
                }
                delete Array.prototype[Symbol.isConcatSpreadable];
                Object.defineProperty(Uint8Array.prototype, "constructor", byteArrayConstructor);
                places.forEach(([owner, name], i) => { owner[name] = originals[i]; });
            };
            const velto = window.__VELTO__;
            const calls = [
                velto.core.invoke("settings", {kind: "load", data: ""}),
                // Long enough to go into a memory file of the transport.
                velto.core.invoke("settings", {kind: "load", data: "x".repeat(100000)}),
                velto.core.invoke("plugin:clipboard-manager|write_text", {text: "hooked"}),
                velto.core.invoke("plugin:window|title", new Uint8Array([1, 2])),
                velto.fs.exists(arguments[0]),
            ];
            Promise.allSettled(calls).then((settled) => {
                restore();
                done({settled: settled.map((each) => each.status === "fulfilled" ?
                                                     {ok: each.value} : {error: each.reason}),
                      seen});
            }, (error) => { restore(); done({error: String(error)}); });`,
            path.join(dirs.root, "secret.txt"));
        assert.equal(outcome.error, undefined);
        // The calls went through the replaced built-ins and were answered as usual.
        assert.equal(Array.isArray(outcome.settled[0].ok), true);
        assert.deepEqual(outcome.settled[1], outcome.settled[0]);
        assert.deepEqual(outcome.settled.slice(2), [
            {ok: null},
            {ok: "Pendra"},
            {error: `forbidden path: ${path.join(dirs.root, "secret.txt")}`},
        ]);
        assert.ok(outcome.seen.length > 0);
        // A token is 32 hex digits: none went past any of the replaced built-ins.
        const tokenLike = outcome.seen.filter((text) => /[0-9a-f]{32}/.test(text));
        assert.deepEqual(tokenLike, []);

        // Nothing that the script saw opens the channel, from the page or from a frame in it.
        const candidates = [...new Set(outcome.seen)].slice(0, 200);
        const secret = path.join(dirs.root, "secret.txt");
        fs.writeFileSync(secret, "secret");
        const answers = await driver.executeAsyncScript(
            `
            const done = arguments[arguments.length - 1];
            const [candidates, secret] = [arguments[0], arguments[1]];
            const message = (token) => JSON.stringify(
                {token, cmd: "open_file", payload: {filepath: secret}});
            // The only frame that our pages can hold is an empty one of their own origin.
            const frame = document.createElement("iframe");
            document.body.append(frame);
            const channels = [window.webkit.messageHandlers.velto,
                              frame.contentWindow.webkit.messageHandlers.velto];
            const posts = channels.flatMap((channel) => candidates.map((token) =>
                channel.postMessage(message(token)).then(() => "answered", (e) => e.message)));
            Promise.all(posts).then((answers) => {
                frame.remove();
                done([...new Set(answers)]);
            });`,
            candidates, secret);
        assert.deepEqual(answers, ["calls are only taken from the application's own pages"]);
    });

    test("clipboard text goes round, through the desktop's clipboard", async () => {
        const {driver} = app;
        const text = "copied \u2713 \"quoted\"\nline";
        assert.deepEqual(
            await invoke(driver, "plugin:clipboard-manager|write_text", {text}), {ok: null});
        assert.deepEqual(
            await invoke(driver, "plugin:clipboard-manager|read_text", {}), {ok: text});
    });

    test("the opener refuses everything but links", async () => {
        const {driver} = app;
        const refusal = (address) => refused(
            `${JSON.stringify(address)} is not allowed to be opened: only http, https, mailto ` +
            "and tel addresses are");
        for (const address of ["/bin/sh", "file:///etc/passwd", "", "xdg-open https://a.b"]) {
            assert.deepEqual(
                await invoke(driver, "plugin:shell|open", {path: address}), refusal(address));
        }
        assert.deepEqual(
            await invoke(driver, "plugin:shell|open", {path: "https://example.org", with: "sh"}),
            refused("opening with a chosen program is not allowed"));
        // An allowed link goes to the desktop's default handler, unchanged; none of the refused
        // addresses reached it.
        assert.equal(fs.existsSync(opened), false);
        assert.deepEqual(
            await invoke(driver, "plugin:shell|open", {path: "tel:+15550100"}), {ok: null});
        await driver.wait(() => fs.existsSync(opened), 15000);
        assert.equal(fs.readFileSync(opened, "utf8"), "tel:+15550100\n");
    });

    test("the core answers the read-only commands and refuses the others by name", async () => {
        const {driver} = app;
        assert.deepEqual(await invoke(driver, "plugin:app|name", {}), {ok: "pendra"});
        assert.deepEqual(await invoke(driver, "plugin:app|version", {}), {ok: "0.1.0"});
        assert.deepEqual(await invoke(driver, "plugin:app|velto_version", {}), {ok: "0.1.0"});
        assert.deepEqual(await invoke(driver, "plugin:window|scale_factor", {}), {ok: 1});
        assert.deepEqual(
            await invoke(driver, "plugin:window|inner_size", {label: "main"}),
            {ok: {width: 540, height: 700}});
        assert.deepEqual(await invoke(driver, "plugin:window|is_resizable", {}), {ok: true});
        assert.deepEqual(
            await invoke(driver, "plugin:window|title", {label: "nope"}),
            refused("window not found: nope"));
        assert.deepEqual(
            await invoke(driver, "plugin:path|join", {paths: ["/a", "b", "../c"]}), {ok: "/a/c"});
        assert.deepEqual(
            await invoke(driver, "plugin:path|extname", {path: "/a/b.md"}), {ok: "md"});
        assert.deepEqual(
            await invoke(driver, "plugin:menu|new", {}),
            refused("plugin:menu|new is not available in this program"));
        assert.deepEqual(
            await invoke(driver, "plugin:event|listen", {event: "x", handler: 1}),
            refused("plugin:event|listen is not available in this program"));
    });
});

// Without the web-process transport, byte replies are parked for the page to fetch from our own
// scheme.
describe("byte replies over the script messages", () => {
    let app;
    before(async () => {
        const dirs = makeHome();
        app =
            await launch({dirs, env: fileChooserEnv(dirs), program: programWithoutTransport(dirs)});
    });
    after(async () => {
        await app?.quit();
    });

    test("a byte reply is taken once, and a page loaded anew takes its own", async () => {
        const {driver, display, dirs} = app;
        const picked = path.join(dirs.root, "parked.bin");
        fs.writeFileSync(picked, "parked bytes");
        await startInPage(driver, "parked", "return window.__VELTO__.dialog.open({});");
        await chooseInFileDialog(display, picked);
        assert.deepEqual(await outcomeInPage(driver, "parked"), {ok: picked});
        // The page object fetched the parked bytes from a one-time address; a second fetch of it
        // gets nothing.
        const readTwice = () => readFileFetchingTwice(driver, picked);
        assert.deepEqual(await readTwice(), {text: "parked bytes", fetched: 1, again: "refused"});
        await loadAnew(driver, () => driver.navigate().refresh());
        await waitForPage(driver);
        assert.deepEqual(await readTwice(), {text: "parked bytes", fetched: 1, again: "refused"});
    });
});
