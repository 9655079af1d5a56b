// The six page commands through the real window: reply shapes, and the preferences window's
// open, refuse, close and reopen round trip.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {after, before, describe, test} from "node:test";

import {invoke, launch, waitForPage, windowTitles} from "./harness.mjs";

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
