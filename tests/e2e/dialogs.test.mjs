// The native file choosers and message dialogs through the real window: what they answer, what a
// confirmed choice lets the page read, and that the page keeps running while one is open.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {after, before, describe, test} from "node:test";

import {chooseInFileDialog, fileChooserEnv, invoke, launch, makeHome, outcomeInPage, pressKeys, startInPage, visibleWindows, waitForDialog} from "./harness.mjs";

describe("dialogs", () => {
    let app;
    let driver;
    let display;
    let calls = 0;

    before(async () => {
        const dirs = makeHome();
        app = await launch({dirs, env: fileChooserEnv(dirs)});
        ({driver, display} = app);
    });
    after(async () => {
        await app?.quit();
    });

    // A folder of its own per test: the scope only grows during a run, so a grant made by one
    // test must not make another pass.
    function fixture(name, files) {
        const root = path.join(app.dirs.home, name);
        const paths = {root};
        for (const [relative, content] of Object.entries(files)) {
            const file = path.join(root, relative);
            fs.mkdirSync(path.dirname(file), {recursive: true});
            fs.writeFileSync(file, content);
            paths[relative] = file;
        }
        fs.mkdirSync(root, {recursive: true});
        return paths;
    }

    // Starts a page-API dialog call; returns the key of its outcome.
    async function startDialog(name, ...args) {
        const key = `call${++calls}`;
        await startInPage(
            driver, key, `return window.__VELTO__.dialog.${name}(...arguments);`, ...args);
        return key;
    }

    async function readInPage(file) {
        const key = `read${++calls}`;
        await startInPage(
            driver, key, "return window.__VELTO__.fs.readFile(arguments[0]).then(Array.from);",
            file);
        return outcomeInPage(driver, key);
    }

    test("a picked file is answered and readable; its neighbour stays forbidden", async () => {
        const files = fixture("pick-file", {"a.bin": Buffer.from([0, 1, 2, 255]), "b.bin": "b"});
        const call = await startDialog("open", {});
        await chooseInFileDialog(display, files["a.bin"]);
        assert.deepEqual(await outcomeInPage(driver, call), {ok: files["a.bin"]});

        assert.deepEqual(await readInPage(files["a.bin"]), {ok: [0, 1, 2, 255]});
        assert.deepEqual(
            await readInPage(files["b.bin"]), {error: "forbidden path: " + files["b.bin"]});
    });

    test("a picked folder opens its direct files; recursive access opens all below", async () => {
        for (const recursive of [false, true]) {
            const files = fixture(`pick-folder-${recursive}`, {
                "top.txt": "top",
                "sub/deep.txt": "deep",
            });
            const call = await startDialog("open", {directory: true, recursive});
            await chooseInFileDialog(display, files.root);
            assert.deepEqual(await outcomeInPage(driver, call), {ok: files.root});

            assert.deepEqual(await readInPage(files["top.txt"]), {ok: [...Buffer.from("top")]});
            assert.deepEqual(
                await readInPage(files["sub/deep.txt"]),
                recursive ? {ok: [...Buffer.from("deep")]} :
                            {error: "forbidden path: " + files["sub/deep.txt"]},
                `recursive: ${recursive}`);
        }
    });

    test("an open that allows several files answers an array", async () => {
        const files = fixture("pick-several", {"one.txt": "1"});
        const call = await startDialog("open", {multiple: true});
        await chooseInFileDialog(display, files["one.txt"]);
        assert.deepEqual(await outcomeInPage(driver, call), {ok: [files["one.txt"]]});
        assert.deepEqual(await readInPage(files["one.txt"]), {ok: [...Buffer.from("1")]});
    });

    test("defaultPath preselects a file, names a new one or starts in a folder", async () => {
        const files = fixture("default-path", {"pre.txt": "p", "folder/inside.txt": "i"});
        const fresh = path.join(files.root, "fresh.md");
        for (const [name, options, answer] of [
                 ["open", {defaultPath: files["pre.txt"]}, files["pre.txt"]],
                 ["save", {defaultPath: fresh}, fresh],
                 [
                     "open", {directory: true, defaultPath: path.join(files.root, "folder")},
                     path.join(files.root, "folder")
                 ],
        ]) {
            const call = await startDialog(name, options);
            await waitForDialog(display, "^(Open File|Save File|Select Folder)$");
            // Return may be taken by the chooser before it has finished loading the folder.
            let outcome = null;
            for (let attempt = 0; attempt < 5 && !outcome; attempt++) {
                await pressKeys(display, "Return");
                outcome = await outcomeInPage(driver, call, {timeoutMs: 1000}).catch(() => null);
            }
            assert.deepEqual(outcome, {ok: answer}, `${name} ${JSON.stringify(options)}`);
        }
    });

    test("cancelling with Escape answers null and grants nothing", async () => {
        const files = fixture("cancel", {"kept.txt": "k"});
        // The preselected file is not a choice until it is confirmed.
        for (const [name, options] of [
                 ["open", {defaultPath: files["kept.txt"]}],
                 ["save", {defaultPath: files["kept.txt"]}],
                 ["open", {directory: true, defaultPath: files.root}],
        ]) {
            const call = await startDialog(name, options);
            await waitForDialog(display, "^(Open File|Save File|Select Folder)$");
            await pressKeys(display, "Escape");
            assert.deepEqual(await outcomeInPage(driver, call), {ok: null}, name);
        }
        assert.deepEqual(
            await readInPage(files["kept.txt"]), {error: "forbidden path: " + files["kept.txt"]});
    });

    test("save answers the typed path and lets the page read what is written there", async () => {
        const files = fixture("save-new", {});
        const target = path.join(files.root, "draft.md");
        const call = await startDialog("save", {defaultPath: "draft.md", title: "Save draft"});
        assert.equal(
            await chooseInFileDialog(display, target, {title: "^Save draft$", save: true}), null);
        assert.deepEqual(await outcomeInPage(driver, call), {ok: target});

        fs.writeFileSync(target, "saved");
        assert.deepEqual(await readInPage(target), {ok: [...Buffer.from("saved")]});
    });

    test("save over an existing file asks before answering", async () => {
        const files = fixture("save-over", {"old.md": "old"});
        const call = await startDialog("save", {});
        const confirmation = await chooseInFileDialog(display, files["old.md"], {save: true});
        assert.ok(confirmation, "GTK asks whether to replace the file");
        assert.deepEqual(
            await driver.executeScript(`return window.__outcomes[arguments[0]]`, call),
            {pending: true});
        await pressKeys(display, "Return");  // Replace
        assert.deepEqual(await outcomeInPage(driver, call), {ok: files["old.md"]});
        assert.equal(fs.readFileSync(files["old.md"], "utf8"), "old", "the dialog writes nothing");
    });

    test("ask and confirm answer by the key pressed, message always null", async () => {
        const cases = [
            ["ask", "Return", true],
            ["ask", "Escape", false],
            ["confirm", "Return", true],
            ["confirm", "Escape", false],
            ["message", "Return", null],
            ["message", "Escape", null],
        ];
        for (const [name, key, answer] of cases) {
            const title = `${name} ${key}`;
            const call =
                await startDialog(name, "Go on?", {title, kind: "warning", okLabel: "Go_on"});
            await waitForDialog(display, `^${title}$`);
            await pressKeys(display, key);
            assert.deepEqual(await outcomeInPage(driver, call), {ok: answer}, title);
        }
    });

    test("the page and other calls go on while a dialog is open", async () => {
        const call = await startDialog("confirm", "Still there?", "Waiting");
        await waitForDialog(display, "^Waiting$");

        const missing = path.join(app.dirs.home, "no-such-file.txt");
        const reply = await invoke(driver, "open_file", {filepath: missing});
        assert.ok(Array.isArray(reply.ok), JSON.stringify(reply));
        assert.equal(reply.ok[1], null);
        assert.equal(await driver.executeScript("return 6 * 7"), 42);
        assert.deepEqual(
            await driver.executeScript(`return window.__outcomes[arguments[0]]`, call),
            {pending: true});

        await pressKeys(display, "Escape");
        assert.deepEqual(await outcomeInPage(driver, call), {ok: false});
    });

    test("a window closed with its dialog open takes the dialog along", async () => {
        const main = await driver.getWindowHandle();
        assert.equal(
            (await invoke(driver, "settings", {kind: "open", data: ""})).ok[0],
            ": Opened Settings window");
        const settings = (await driver.getAllWindowHandles()).find((handle) => handle !== main);
        await driver.switchTo().window(settings);
        await driver.wait(
            () => driver.executeScript("return document.readyState === 'complete'"), 20000);

        await startInPage(
            driver, "closing", "return window.__VELTO__.dialog.ask('Close?', 'Orphan');");
        const dialog = await waitForDialog(display, "^Orphan$");
        await driver.executeScript("setTimeout(() => window.close(), 0);");
        await driver.switchTo().window(main);
        await driver.wait(async () => !(await visibleWindows(display)).includes(dialog), 15000);

        // The program is still running and answering.
        assert.equal(await driver.getAllWindowHandles().then((handles) => handles.length), 1);
        const reply = await invoke(driver, "open_file", {filepath: ""});
        assert.ok(Array.isArray(reply.ok), JSON.stringify(reply));
    });
});
