// The editor's file actions through the real choosers: Save, Save as, Open, Open Folder and the
// preferences; the multimedia preview of picked files; autosave in its three modes, with the
// texts it must never write back.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {after, before, describe, test} from "node:test";

import {inEditor, quiet, statusLine, waitForStatus, watchStatus, writeSession, writeSettings} from "./editor_page.mjs";
import {chooseInFileDialog, fileChooserEnv, launch, makeHome, outcomeInPage, pressKeys, startInPage, visibleWindows, waitForDialog, waitForPage, waitForSettingsLoad} from "./harness.mjs";

// A small valid PNG, an MP3 frame header and an MP4 box: enough for the element types.
const pngBytes = Buffer.from(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000" +
        "1f15c4890000000d49444154789c63f8cfc0f01f0005fe02fea7d3b5e80000000049454e44ae426082",
    "hex");

describe("file actions", () => {
    let app;
    let driver;
    let display;
    let actions = 0;

    before(async () => {
        const dirs = makeHome();
        writeSettings(dirs, quiet);
        app = await launch({dirs, env: fileChooserEnv(dirs)});
        ({driver, display} = app);
    });
    after(async () => {
        await app?.quit();
    });

    function fixture(name, files = {}) {
        const root = path.join(app.dirs.home, name);
        fs.mkdirSync(root, {recursive: true});
        const paths = {root};
        for (const [relative, content] of Object.entries(files)) {
            paths[relative] = path.join(root, relative);
            fs.writeFileSync(paths[relative], content);
        }
        return paths;
    }

    // Starts one of the file actions (a function of api/b-end.js) without waiting for it.
    async function startAction(name) {
        const key = `action${++actions}`;
        await startInPage(
            driver, key, `return import("/api/b-end.js").then((back) => back[arguments[0]]());`,
            name);
        return key;
    }

    // Shows a tab of its own with these fields, as a user would have it.
    function showTab(filePath, text) {
        return inEditor(
            driver, `tabs.addTab(args[0], args[1]); await front.translate().catch(() => {});`,
            filePath, text);
    }

    const fields = () => inEditor(driver, `
        return [document.querySelector("input.filename").value,
                document.querySelector("textarea.textarea").value,
                document.querySelector("textarea.textarea").disabled];`);

    test("Save writes the shown text to the tab's path", async () => {
        const files = fixture("save");
        const target = path.join(files.root, "new", "notes.md");
        const text = "  # Notes\n\nlines with ünïcode \u{1F600} and \"quotes\"\n";
        await showTab(target, text);
        await inEditor(driver, "await back.saveFile();");
        assert.equal(fs.readFileSync(target, "utf8"), text);
        assert.deepEqual(
            await statusLine(driver),
            {text: `Saved contents to ${target}`, classes: "statusline success"});
    });

    test("Save without a path asks for one, and Save as writes a copy", async () => {
        await watchStatus(driver);
        const files = fixture("save-as", {"kept.md": "kept"});
        await showTab("", "unnamed text");
        const first = await startAction("saveFile");
        const chosen = path.join(files.root, "chosen.md");
        assert.equal(await chooseInFileDialog(display, chosen, {save: true}), null);
        await outcomeInPage(driver, first);
        assert.equal(fs.readFileSync(chosen, "utf8"), "unnamed text");
        assert.deepEqual((await fields()).slice(0, 2), ["", "unnamed text"]);
        // The tab still has no path, so Save asks again.
        const second = await startAction("saveFile");
        await waitForDialog(display, "^Save File$");
        await pressKeys(display, "Escape");
        assert.deepEqual(await outcomeInPage(driver, second), {ok: null});

        await showTab(files["kept.md"], "copy text");
        const copy = path.join(files.root, "copy.md");
        const saveAs = await startAction("saveFileAs");
        assert.equal(await chooseInFileDialog(display, copy, {save: true}), null);
        await outcomeInPage(driver, saveAs);
        assert.equal(fs.readFileSync(copy, "utf8"), "copy text");
        assert.equal(fs.readFileSync(files["kept.md"], "utf8"), "kept");
        assert.equal((await fields())[0], files["kept.md"]);
        await waitForStatus(driver, `Saved contents to ${copy}`);
    });

    test("multimedia files are never saved", async () => {
        const files = fixture("no-media-save", {"PIC.PNG": pngBytes});
        await showTab(files["PIC.PNG"], "text over an image");
        const before = (await visibleWindows(display)).length;
        for (const action of ["saveFile", "saveFileAs"]) {
            await inEditor(
                driver, `document.querySelector("footer div.statusline").textContent = "";
                                    await back[args[0]]();`,
                action);
            assert.deepEqual(
                await statusLine(driver),
                {text: "Cannot save Multimedia Files", classes: "statusline info"}, action);
        }
        assert.equal((await visibleWindows(display)).length, before, "no dialog opened");
        assert.deepEqual(fs.readFileSync(files["PIC.PNG"]), pngBytes);
    });

    test("Open fills a blank tab, or a new one, with the text exactly as stored", async () => {
        await watchStatus(driver);
        const text = "\n  leading and trailing white space  \n\n";
        const files = fixture(
            "open", {"a.txt": text, "empty.md": "", "bad.txt": Buffer.from([0xff, 0xfe, 0x41])});
        await showTab("", "");
        const count = await inEditor(driver, "return tabs.tabCount;");
        const open = async (file) => {
            const key = await startAction("openFile");
            assert.equal(await chooseInFileDialog(display, file), null);
            await outcomeInPage(driver, key);
        };
        await open(files["a.txt"]);
        assert.deepEqual(await fields(), [files["a.txt"], text, false]);
        assert.equal(
            await inEditor(driver, "return tabs.tabCount;"), count, "the blank tab took it");
        await waitForStatus(driver, `Opened contents of ${files["a.txt"]}`);

        await open(files["empty.md"]);
        assert.deepEqual(await fields(), [files["empty.md"], "", false]);
        assert.equal(await inEditor(driver, "return tabs.tabCount;"), count + 1, "a new tab");
        await waitForStatus(driver, `Opened contents of ${files["empty.md"]}`);

        await open(files["bad.txt"]);
        assert.equal(await inEditor(driver, "return tabs.tabCount;"), count + 1, "no tab added");
        assert.deepEqual(await statusLine(driver), {
            text: `${files["bad.txt"]} failed to load: stream did not contain valid UTF-8`,
            classes: "statusline error",
        });
    });

    test("Open Folder adds a tab per file, numbers first, and shows the last", async () => {
        await watchStatus(driver);
        const files = fixture("folder", {"b.txt": "b", "10": "ten", "a.md": "a", "2": "two"});
        const before = await inEditor(driver, "return tabs.tabCount;");
        const key = await startAction("openFolder");
        assert.equal(
            await chooseInFileDialog(display, files.root, {title: "^Select Folder$"}), null);
        await outcomeInPage(driver, key);
        const added = await inEditor(
            driver, "return [...tabs.activeTabs].slice(args[0]).map(([number, tab]) => tab);",
            before);
        assert.deepEqual(added.slice(0, 2), [[files["2"], "two"], [files["10"], "ten"]]);
        assert.deepEqual(added.slice(2).sort(), [[files["a.md"], "a"], [files["b.txt"], "b"]]);
        assert.equal((await fields())[0], added.at(-1)[0]);
        await waitForStatus(driver, `Opened all files in ${files.root}`);
    });

    test("a second Preferences while the window is open shows the host's refusal", async () => {
        await watchStatus(driver);
        const main = await driver.getWindowHandle();
        await inEditor(driver, "await back.openSettings();");
        await waitForStatus(driver, "Opened Settings window");
        await inEditor(driver, "await back.openSettings();");
        await waitForStatus(
            driver,
            "Failed to open Settings window: a webview with label `settings-window` already exists");
        const other = (await driver.getAllWindowHandles()).find((handle) => handle !== main);
        await driver.switchTo().window(other);
        await driver.close();
        await driver.switchTo().window(main);
    });

    test("picked images, audio and video show as media; the text area is disabled", async () => {
        const files = fixture("media", {"pic.png": pngBytes, "song.mp3": "ID3", "clip.mp4": "mp4"});
        await showTab("", "");
        // The counts keep the values of the last text render.
        const words = () =>
            inEditor(driver, "return document.querySelector('#words').textContent;");
        const open = async (file) => {
            const before = await words();
            const key = await startAction("openFile");
            assert.equal(await chooseInFileDialog(display, file), null);
            await outcomeInPage(driver, key);
            await driver.wait(
                () => inEditor(
                    driver, "return document.querySelector('textarea.textarea').disabled;"),
                10000);
            return inEditor(
                driver, `
                const preview = document.querySelector("div.preview");
                return [preview.innerHTML.replace(/blob:[^"]+/g, "BLOB"), tabs.tabCount,
                        document.querySelector("#words").textContent === args[0],
                        document.querySelector("div.linenumbers").children.length,
                        [...tabs.activeTabs.get(tabs.currentTab)]];`,
                before);
        };
        const status = (await statusLine(driver)).text;
        const count = await inEditor(driver, "return tabs.tabCount;");
        assert.deepEqual(await open(files["pic.png"]), [
            "<img src=\"BLOB\" title=\"image preview\" alt=\"image preview\" style=\"height:auto;\">",
            count,
            true,
            1,
            [files["pic.png"], ""],
        ]);
        assert.deepEqual(
            await fields(), [files["pic.png"], "You cannot edit a Multimedia file.", true]);
        assert.deepEqual((await open(files["song.mp3"])).slice(0, 2), [
            "<audio controls=\"\" alt=\"audio player\"><source src=\"BLOB\" type=\"audio/mp3\">" +
                "Your browser does not support the audio tag.</audio>",
            count + 1,
        ]);
        assert.deepEqual((await open(files["clip.mp4"])).slice(0, 2), [
            "<video controls=\"\" style=\"max-width:100%;\" alt=\"video preview\"><source src=\"BLOB\" " +
                "type=\"video/mp4\">Your browser does not support the video tag.</video>",
            count + 2,
        ]);
        assert.equal((await statusLine(driver)).text, status, "no status message");
    });

    test(
        "overlapping media renders reach only their own tab and revoke every unshown URL",
        async () => {
            const files = fixture("overlap", {"a.png": pngBytes, "b.mp3": "ID3"});
            for (const file of [files["a.png"], files["b.mp3"]]) {
                const key = await startAction("openFile");
                assert.equal(await chooseInFileDialog(display, file), null);
                await outcomeInPage(driver, key);
            }
            const outcome = await inEditor(
                driver, `
                 const live = new Set();
                 const create = URL.createObjectURL, revoke = URL.revokeObjectURL;
                 URL.createObjectURL = (blob) => { const url = create(blob); live.add(url); return url; };
                 URL.revokeObjectURL = (url) => { live.delete(url); revoke(url); };
                 try {
                     const find = (file) => [...tabs.activeTabs].find(([, tab]) => tab[0] === file)[0];
                     const image = find(args[0]);
                     tabs.addTab("", "plain text tab");
                     const text = tabs.currentTab;
                     // Two renders of the image start; the user switches away before they end.
                     tabs.switchTab(image);
                     const first = front.translate();
                     const second = front.translate();
                     tabs.switchTab(text);
                     await Promise.all([first, second]);
                     await front.translate();
                     const area = document.querySelector("textarea.textarea");
                     const afterText = [area.disabled, area.value, tabs.activeTabs.get(text)[1], live.size];
                     // The audio shown twice keeps its element, and one URL stays live.
                     tabs.switchTab(find(args[1]));
                     await front.translate();
                     const element = document.querySelector("div.preview audio");
                     await Promise.all([front.translate(), front.translate()]);
                     const kept = document.querySelector("div.preview audio") === element;
                     return [afterText, kept, live.size];
                 } finally {
                     URL.createObjectURL = create;
                     URL.revokeObjectURL = revoke;
                 }`,
                files["a.png"], files["b.mp3"]);
            assert.deepEqual(outcome, [[false, "plain text tab", "plain text tab", 0], true, 1]);
        });
});

describe("autosave", () => {
    let app;
    let driver;

    before(async () => {
        const dirs = makeHome();
        app = await launch({dirs, env: fileChooserEnv(dirs)});
        ({driver} = app);
    });
    after(async () => {
        await app?.quit();
    });

    // Reloads the page with this autosave mode and these stored tabs.
    async function reload(mode, session = null) {
        writeSettings(app.dirs, {...quiet, autosave: mode});
        writeSession(app.dirs, session === null ? "" : JSON.stringify(session));
        await driver.navigate().refresh();
        await waitForPage(driver);
        await waitForSettingsLoad(driver);
        await driver.wait(() => inEditor(driver, "return tabs.currentTab > 0;"), 10000);
    }

    function folder(name, files) {
        const root = path.join(app.dirs.home, name);
        fs.mkdirSync(root, {recursive: true});
        for (const [file, content] of Object.entries(files)) {
            fs.writeFileSync(path.join(root, file), content);
        }
        return root;
    }

    test("each mode sends what it should and ends with its message", async () => {
        const root = folder("modes", {});
        const one = path.join(root, "one.md");
        const three = path.join(root, "three.md");
        const video = path.join(root, "clip.mp4");
        for (const [mode, written, message] of [
                 ["always", [one, three], "Autosaved all files"],
                 ["auto", [three], "Autosaved current file"],
                 ["never", [], null],
        ]) {
            for (const file of [one, three, video]) {
                fs.rmSync(file, {force: true});
            }
            await reload(mode);
            await inEditor(
                driver, `
                tabs.addTab(args[0], "first");
                tabs.addTab(args[1], "");
                tabs.addTab(args[2], "third");
                document.querySelector("footer div.statusline").textContent = "before";
                await back.autoSaveFn();`,
                one, video, three);
            assert.deepEqual(
                [one, three, video].filter((file) => fs.existsSync(file)), written, mode);
            assert.equal((await statusLine(driver)).text, message ?? "before", mode);
        }
    });

    test(
        "auto on a tab without a path, or on an image, shows its message all the same",
        async () => {
            await reload("auto");
            for (const name of ["", "picture.jpg"]) {
                await inEditor(
                    driver, `
                     tabs.addTab(args[0], "text");
                     document.querySelector("footer div.statusline").textContent = "";
                     await back.autoSaveFn();`,
                    name);
                assert.equal((await statusLine(driver)).text, "Autosaved current file", name);
            }
        });

    test(
        "never writes back a folder's unreadable file or a restored tab until it is changed",
        async () => {
            const binary = Buffer.from([0x00, 0xff, 0xfe, 0x80, 0x41]);
            const root = folder("guarded", {"data.bin": binary, "note.txt": "note"});
            const data = path.join(root, "data.bin");
            const note = path.join(root, "note.txt");
            await reload("always");
            const key = "open-folder";
            await startInPage(
                driver, key, `return import("/api/b-end.js").then((back) => back.openFolder());`);
            assert.equal(
                await chooseInFileDialog(app.display, root, {title: "^Select Folder$"}), null);
            await outcomeInPage(driver, key);
            await inEditor(
                driver, `
                 await back.autoSaveFn();
                 const find = (file) => [...tabs.activeTabs].find(([, tab]) => tab[0] === file)[0];
                 tabs.switchTab(find(args[0]));
                 await front.translate();
                 await back.autoSaveFn();
                 tabs.switchTab(find(args[1]));
                 await back.autoSaveFn();`,
                data, note);
            assert.deepEqual(fs.readFileSync(data), binary, "after the open and a switch");

            // Restored from the session: neither the binary tab nor a tab whose file changed
            // since the session was stored is written, until its text is changed.
            fs.writeFileSync(note, "newer text on disk");
            await reload("always", {"1": [data, ""], "2": [note, "note"]});
            await inEditor(driver, "await back.autoSaveFn(); await back.autoSaveFn();");
            assert.deepEqual(fs.readFileSync(data), binary, "after a restart");
            assert.equal(fs.readFileSync(note, "utf8"), "newer text on disk");

            await inEditor(driver, `
                 tabs.switchTab(2);
                 const area = document.querySelector("textarea.textarea");
                 area.value = "edited";
                 area.dispatchEvent(new Event("input"));
                 await back.autoSaveFn();`);
            assert.equal(fs.readFileSync(note, "utf8"), "edited");
            assert.deepEqual(fs.readFileSync(data), binary);
        });
});
