// The six page commands through the real window: reply shapes, and the preferences window's
// open, refuse, close and reopen round trip; and texts of every size through both ways to the
// host, with nothing of the transport left behind.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {after, before, describe, test} from "node:test";

import {invoke, launch, loadAnew, makeHome, programProcesses, programWithoutTransport, waitForPage, windowTitles,} from "./harness.mjs";

// `count` times `unit`, then ASCII up to `bytes` bytes of UTF-8; also run in the page.
function buildText(unit, count, bytes) {
    const text = unit.repeat(count);
    return text + "x".repeat(bytes - new TextEncoder().encode(text).length);
}

describe("page commands", () => {
    let app;
    before(async () => {
        app = await launch();
    });
    after(async () => {
        await app?.quit();
    });

    test("each command answers with its reply shape", async () => {
        const {driver, dirs} = app;
        const folder = path.join(dirs.root, "notes");
        const file = path.join(folder, "a.md");
        assert.deepEqual(
            await invoke(driver, "save_file", {filepath: file, content: "# A\n"}),
            {ok: `: Saved contents to ${file}`});
        assert.deepEqual(
            await invoke(driver, "open_file", {filepath: file}),
            {ok: [`: Opened contents of ${file}`, "# A\n"]});
        assert.deepEqual(
            await invoke(driver, "open_folder", {dirPath: folder}),
            {ok: [`: Opened all files in ${folder}`, {"a.md": "# A\n"}]});
        assert.deepEqual(
            await invoke(driver, "settings", {kind: "load", data: ""}),
            {ok: [": Found settings file", ""]});
        assert.deepEqual(
            await invoke(driver, "cache", {kind: "save", data: "{\"1\":[\"\",\"\"]}"}),
            {ok: [": Saved session", null]});
        assert.deepEqual(
            await invoke(driver, "cache", {kind: "load", data: ""}),
            {ok: [": Found session file", "{\"1\":[\"\",\"\"]}"]});
        assert.deepEqual(
            await invoke(driver, "stat", {data: ": Saved\ttab \u001b"}),
            {ok: [": Logged successfully", null]});
        const log = fs.readFileSync(path.join(dirs.config, "pendra", "debug.log"), "utf8");
        // The page's own settings load logged its line first.
        assert.match(log, /\n\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\] : Saved\ttab \u001b\n$/);
    });

    textTests(() => app);

    test("no memory file of the transport outlives its call, nor a page loaded anew", async () => {
        const {driver, dirs} = app;
        const procs = programProcesses(dirs);
        const held = () => transportFiles(procs.ui) + transportFiles(procs.web);
        const file = path.join(dirs.root, "large.md");
        fs.writeFileSync(file, "large text\n".repeat(2 << 20));
        const calls = await driver.executeAsyncScript(
            `const done = arguments[arguments.length - 1];
             const invoke = window.__VELTO__.core.invoke;
             (async () => {
                 const [, text] = await invoke("open_file", {filepath: arguments[0]});
                 await invoke("save_file", {filepath: arguments[0], content: text + "more"});
                 await invoke("cache", {kind: "save", data: text});
                 const [, cached] = await invoke("cache", {kind: "load", data: ""});
                 return [text.length, cached.length];
             })().then(done, (error) => done(String(error)));`,
            file);
        assert.deepEqual(calls, [22 << 20, 22 << 20]);
        assert.equal(fs.statSync(file).size, (22 << 20) + 4);
        assert.equal(held(), 0);

        // A reply on its way to a page that is being replaced.
        await driver.executeScript(
            `window.__VELTO__.core.invoke("open_file", {filepath: arguments[0]});`, file);
        await loadAnew(driver, () => driver.navigate().refresh());
        await waitForPage(driver);
        await driver.wait(async () => held() === 0, 10000, "a memory file is still held");
        const [status] = await invoke(driver, "open_file", {filepath: file}).then((r) => r.ok);
        assert.equal(status, `: Opened contents of ${file}`);
        assert.equal(held(), 0);
    });

    test("the preferences window opens once at a time and again after it is closed", async () => {
        const {driver, display} = app;
        const main = await driver.getWindowHandle();
        const open = () => invoke(driver, "settings", {kind: "open", data: ""});

        assert.deepEqual(await open(), {ok: [": Opened Settings window", null]});
        const handles = await driver.getAllWindowHandles();
        assert.equal(handles.length, 2);
        assert.deepEqual(await open(), {
            ok: [
                "! Failed to open Settings window: a webview with label `settings-window` " +
                    "already exists",
                null,
            ],
        });

        const settings = handles.find((handle) => handle !== main);
        await driver.switchTo().window(settings);
        await waitForPage(driver);
        const titles = ["Pendra", "Pendra -- Settings"];
        await driver.wait(
            async () => (await windowTitles(display)).length === titles.length, 10000);
        assert.deepEqual(await windowTitles(display), titles);
        assert.equal(await driver.getCurrentUrl(), "velto://localhost/settings.htm");
        assert.deepEqual(
            await driver.executeScript("return [window.innerWidth, window.innerHeight]"),
            [800, 480]);
        assert.deepEqual(
            await invoke(driver, "settings", {kind: "load", data: ""}),
            {ok: [": Found settings file", ""]});

        await driver.close();
        await driver.switchTo().window(main);
        await driver.wait(async () => (await driver.getAllWindowHandles()).length === 1, 10000);
        assert.deepEqual(await open(), {ok: [": Opened Settings window", null]});
        assert.equal((await driver.getAllWindowHandles()).length, 2);
    });
});

// The page transport's memory files that the process `pid` holds open or mapped.
function transportFiles(pid) {
    const open = fs.readdirSync(`/proc/${pid}/fd`).filter((fd) => {
        try {
            return fs.readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith("/memfd:velto-");
        } catch {
            return false;  // closed meanwhile
        }
    });
    const mapped = fs.readFileSync(`/proc/${pid}/maps`, "utf8")
                       .split("\n")
                       .filter((line) => line.includes("/memfd:velto-"));
    return open.length + mapped.length;
}

// The texts' round trips, for a program whose pages reach the host through the web-process
// transport and for one that has only the script messages.
function textTests(app) {
    test("texts of every size and kind of character travel byte for byte", async () => {
        const {driver, dirs} = app();
        const folder = path.join(dirs.root, "texts");
        fs.mkdirSync(folder);
        const file = path.join(folder, "t.md");
        // Every class that the JSON on the way treats apart: NUL and other controls, quotation
        // marks and backslashes, the line and paragraph separators, two- and three-byte
        // characters and one beyond the BMP.
        const unit = "a\0\u0001\u001b\t\n\r\"\\/ \u2028\u2029\u00e9\u20ac\u{1F600}\u007f";
        const unitBytes = Buffer.byteLength(unit);
        const large = 1 << 20;
        // Empty, one byte, around the page's and the host's limits for a text inside the
        // transport's message, around the part size of a parked byte reply, and large.
        const sizes = [
            [0, 0], [0, 1], [1, unitBytes], [0, 16384], [1, 16385], [2000, 65536], [2000, 65537],
            [Math.floor(large / unitBytes), large - 1], [Math.floor(large / unitBytes), large],
            [Math.floor(large / unitBytes), large + 1], [300000, 10 << 20]
        ];
        for (const [count, bytes] of sizes) {
            const outcome = await driver.executeAsyncScript(
                `const done = arguments[arguments.length - 1];
                 const [unit, count, bytes, file, folder] = arguments;
                 const text = (${buildText})(unit, count, bytes);
                 const invoke = window.__VELTO__.core.invoke;
                 (async () => {
                     const saved = await invoke("save_file", {filepath: file, content: text});
                     const opened = await invoke("open_file", {filepath: file});
                     const withoutNul = text.replaceAll("\\0", "");
                     await invoke("save_file", {filepath: folder + "/u.md", content: withoutNul});
                     const folderReply = await invoke("open_folder", {dirPath: folder});
                     await invoke("cache", {kind: "save", data: text});
                     const cached = await invoke("cache", {kind: "load", data: ""});
                     return {
                         saved,
                         opened: [opened[0], opened[1] === text],
                         // A file with a NUL is no text to open_folder: its twin without
                         // NULs carries the rest.
                         folder: [folderReply[0], folderReply[1]["t.md"] === (withoutNul === text ? text : ""),
                                  folderReply[1]["u.md"] === withoutNul],
                         cached: [cached[0], cached[1] === text],
                     };
                 })().then(done, (error) => done({error: String(error)}));`,
                unit, count, bytes, file, folder);
            const label = `${bytes} bytes`;
            assert.deepEqual(
                outcome, {
                    saved: `: Saved contents to ${file}`,
                    opened: [`: Opened contents of ${file}`, true],
                    folder: [`: Opened all files in ${folder}`, true, true],
                    cached: [": Found session file", true],
                },
                label);
            assert.ok(
                fs.readFileSync(file).equals(Buffer.from(buildText(unit, count, bytes))), label);
        }
    });

    test("a lone surrogate, as the page sends it, is saved as U+FFFD", async () => {
        const {driver, dirs} = app();
        const file = path.join(dirs.root, "lone.md");
        // Made in the page, so that nothing on the way to it can mend them; the last is long
        // enough to be written into a memory file.
        const long = Array.from({length: 40000}, (_, i) => (i % 2 ? 0x61 : 0xd800));
        for (const [units, expected] of [
                 [[0x61, 0xd800, 0x62], "a\ufffdb"],
                 [[0xdc00], "\ufffd"],
                 [[0x78, 0xde00, 0xd83d], "x\ufffd\ufffd"],
                 [[0xd83d, 0xd83d, 0xde00], "\ufffd\u{1f600}"],
                 [long, "\ufffda".repeat(20000)],
        ]) {
            const outcome = await driver.executeAsyncScript(
                `const done = arguments[arguments.length - 1];
                 window.__VELTO__.core.invoke("save_file", {filepath: arguments[0],
                                                            content: String.fromCharCode(...arguments[1])})
                     .then((ok) => done({ok}), (error) => done({error}));`,
                file, units);
            assert.deepEqual(outcome, {ok: `: Saved contents to ${file}`});
            assert.equal(fs.readFileSync(file, "utf8"), expected);
        }
    });
}

describe("texts through the script messages alone", () => {
    let app;
    before(async () => {
        const dirs = makeHome();
        app = await launch({dirs, program: programWithoutTransport(dirs)});
    });
    after(async () => {
        await app?.quit();
    });

    textTests(() => app);
});
