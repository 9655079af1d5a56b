// The session document through the real window: its exact text, restarts, reloads and closing,
// the session modes, and stored documents that are not of the session format.
import assert from "node:assert/strict";
import {after, before, describe, test} from "node:test";

import {callInPage, openTabs, pressCtrl, readSession, recordCalls, recordedCalls, sentSessions, settle, tabState, writeSession, writeSettings} from "./editor_page.mjs";
import {closeWindow, launch, loadAnew, logLines, makeHome, visibleWindows, waitForSettingsLoad} from "./harness.mjs";

// Closes the main window with its close button and waits until it is gone.
async function closeMainWindow(app) {
    const [window] = await visibleWindows(app.display);
    await closeWindow(app.display, window);
    await app.driver.wait(
        async () => (await visibleWindows(app.display)).length === 0, 15000,
        "the window did not close");
}

// A home whose settings keep autosave from writing the tabs' made-up paths.
function quietHome(advanced = {}) {
    const dirs = makeHome();
    writeSettings(dirs, {autosave: "never", ...advanced});
    return dirs;
}

const typeInto = async (driver, css, text) => (await driver.findElement({css})).sendKeys(text);

describe("the session document", () => {
    test("one empty tab is written compactly", async () => {
        const app = await launch({dirs: quietHome()});
        try {
            await settle(app.driver);
            assert.equal(readSession(app.dirs), "{\"1\":[\"\",\"\"]}");
        } finally {
            await app.quit();
        }
    });

    test("escapes only quotation marks, backslashes and control characters", async () => {
        const dirs = quietHome();
        const text = "quote \" backslash \\ nul \0 bell \x07 bs \b tab \t lf \n vt \v ff \f " +
            "cr \r esc \x1b us \x1f del \x7f é € 😀 \u2028 end";
        // The shown tab's text passes through the text area, which keeps line feeds only.
        writeSession(dirs, JSON.stringify({
            "1": ["/notes/shown.md", "one\r\ntwo\rthree"],
            "2": ["C:\\notes\\\"q\".md", text],
        }));
        const app = await launch({dirs});
        try {
            await pressCtrl(app.driver, "t");
            await settle(app.driver);
            assert.equal(
                readSession(dirs),
                String.raw`{"1":["/notes/shown.md","one\ntwo\nthree"],` +
                    String.raw`"2":["C:\\notes\\\"q\".md","quote \" backslash \\ nul \u0000 ` +
                    String.raw`bell \u0007 bs \b tab \t lf \n vt \u000b ff \f cr \r esc \u001b ` +
                    "us \\u001f del \x7f é € 😀 \u2028 end\"],\"3\":[\"\",\"\"]}");
        } finally {
            await app.quit();
        }
    });

    test("twelve tabs come back in their order after a restart", async () => {
        const tabs = Array.from({length: 12}, (_, i) => [`/notes/${i + 1}.md`, `text ${i + 1}`]);
        const dirs = quietHome();
        let app = await launch({dirs});
        try {
            await openTabs(app.driver, tabs);
            await settle(app.driver);
            const stored = readSession(dirs);
            assert.ok(stored.indexOf("\"10\":") > stored.indexOf("\"9\":"), stored);
        } finally {
            await app.quit({keepDirs: true});
        }
        app = await launch({dirs});
        try {
            await settle(app.driver);
            const state = await tabState(app.driver);
            assert.deepEqual(state.tabs, tabs.map((pair, i) => [i + 1, pair]));
            assert.deepEqual([state.currentTab, state.fields], [1, tabs[0]]);
        } finally {
            await app.quit();
        }
    });

    test("a stored object without members restores no tab until one is added", async () => {
        const dirs = quietHome();
        writeSession(dirs, "{}");
        const app = await launch({dirs});
        try {
            const {driver} = app;
            await settle(driver);
            await typeInto(driver, "textarea.textarea", "belongs to no tab");
            let state = await tabState(driver);
            assert.deepEqual([state.tabs, state.tabCount, state.currentTab], [[], 0, 0]);
            assert.deepEqual(state.strip, [["NewTab", null, "+"]]);
            await pressCtrl(driver, "w");
            await driver.wait(() => logLines(dirs).includes("# Tab does not exist: 0"), 10000);
            await (await driver.findElement({css: "div.tabhandle button.NewTab"})).click();
            state = await tabState(driver);
            assert.deepEqual([state.tabs, state.currentTab], [[[1, ["", ""]]], 1]);
        } finally {
            await app.quit();
        }
    });
});

describe("closing and reloading keep what was typed", () => {
    test("text typed just before the window closes is there at the next start", async () => {
        const dirs = quietHome();
        let app = await launch({dirs});
        try {
            await settle(app.driver);
            await typeInto(app.driver, "input.filename", "/notes/last.md");
            await typeInto(app.driver, "textarea.textarea", "typed before closing");
            // The session timer has not sent it yet (or the test proves nothing this time).
            assert.doesNotMatch(readSession(dirs), /typed before closing/);
            await closeMainWindow(app);
            assert.equal(
                readSession(dirs), "{\"1\":[\"/notes/last.md\",\"typed before closing\"]}");
        } finally {
            await app.quit({keepDirs: true});
        }
        app = await launch({dirs});
        try {
            await settle(app.driver);
            assert.deepEqual(
                (await tabState(app.driver)).fields, ["/notes/last.md", "typed before closing"]);
        } finally {
            await app.quit();
        }
    });

    test("text typed just before a reload is there in the new page", async () => {
        const app = await launch({dirs: quietHome()});
        try {
            const {driver, dirs} = app;
            await settle(driver);
            await openTabs(driver, [["/notes/a.md", "a"], ["/notes/b.md", "b"]]);
            await typeInto(driver, "textarea.textarea", " and more");
            assert.doesNotMatch(readSession(dirs), /and more/);
            await loadAnew(driver, () => pressCtrl(driver, "r"));
            await waitForSettingsLoad(driver);
            await settle(driver);
            const state = await tabState(driver);
            assert.deepEqual(
                state.tabs, [[1, ["/notes/a.md", "a and more"]], [2, ["/notes/b.md", "b"]]]);
        } finally {
            await app.quit();
        }
    });
});

describe("session modes", () => {
    test("in mode always every keystroke sends the whole document", async () => {
        const dirs = quietHome({cache: "always"});
        writeSession(dirs, JSON.stringify({"1": ["/notes/a.md", ""], "2": ["/notes/b.md", "b"]}));
        const app = await launch({dirs});
        try {
            const {driver} = app;
            await settle(driver);
            await recordCalls(driver);
            await typeInto(driver, "textarea.textarea", "xyz");
            await settle(driver);
            const sent = (await sentSessions(driver)).map((data) => JSON.parse(data));
            for (const typed of ["x", "xy", "xyz"]) {
                assert.ok(
                    sent.some((document) => document["1"][1] === typed && document["2"][1] === "b"),
                    `a document with ${typed}`);
            }
        } finally {
            await app.quit();
        }
    });

    test("in mode never nothing is sent, neither by the timer nor at closing", async () => {
        // Autosave stays on here, as the clock of the test, so the tabs' files are temporary.
        const dirs = makeHome();
        writeSettings(dirs, {cache: "never"});
        const stored = JSON.stringify({"1": [`${dirs.root}/a.md`, "stored"]});
        writeSession(dirs, stored);
        const app = await launch({dirs});
        try {
            const {driver} = app;
            await settle(driver);
            await recordCalls(driver);
            await typeInto(driver, "textarea.textarea", " and typed");
            await openTabs(driver, [[`${dirs.root}/b.md`, "b"]]);
            // The autosave passes come every 3.5 s: by the fourth, the 8 s session timer has
            // ticked at least once.
            await driver.wait(
                async () => (await recordedCalls(driver, "save_file")).length >= 4, 30000);
            assert.deepEqual(await sentSessions(driver), []);
            await closeMainWindow(app);
            assert.equal(readSession(dirs), stored);
        } finally {
            await app.quit();
        }
    });
});

describe("stored documents that are not of the session format", () => {
    let app;
    let driver;
    before(async () => {
        // So that neither a reload nor the timer replaces the stored document under test.
        const dirs = quietHome({cache: "never"});
        app = await launch({dirs});
        ({driver} = app);
    });
    after(async () => {
        await app?.quit();
    });

    // Stores `text`, reloads the page and returns its tab table and the messages it logged.
    async function loadStored(text) {
        const before = logLines(app.dirs).length;
        writeSession(app.dirs, text);
        await loadAnew(driver, () => driver.navigate().refresh());
        await waitForSettingsLoad(driver);
        await settle(driver);
        return {state: await tabState(driver), logged: logLines(app.dirs).slice(before)};
    }

    const pair = (name) => `tab "${name}" is not a pair of a path and a text`;
    const cases = [
        ["a member that is a text", `{"1":"notes"}`, pair("1")],
        ["a member with one element", `{"1":["/a.md"]}`, pair("1")],
        ["a member with three elements", `{"1":["/a.md","a","b"]}`, pair("1")],
        ["a member whose text is a number", `{"1":["/a.md",5]}`, pair("1")],
        ["a member whose path is null", `{"1":[null,"a"]}`, pair("1")],
        ["a sound member, then an object", `{"1":["/a.md","a"],"x":{"0":"/b"}}`, pair("x")],
        ["an array of pairs", `[["/a.md","a"]]`, "the session document is not an object"],
        ["null", "null", "the session document is not an object"],
        ["a text", `"notes"`, "the session document is not an object"],
        ["text that is not JSON", `{"1":["/a.md","a"]`, null],
    ];

    test("each gives an error message and one empty tab", async () => {
        for (const [name, text, reason] of cases) {
            const {state, logged} = await loadStored(text);
            assert.deepEqual(
                [state.tabs, state.currentTab, state.fields], [[[1, ["", ""]]], 1, ["", ""]], name);
            const errors = logged.filter((line) => line.startsWith("! Error loading session: "));
            assert.equal(errors.length, 1, name);
            if (reason !== null) {
                assert.equal(errors[0], "! Error loading session: " + reason, name);
            }
        }
    });

    test("a 50 MB document of 500 tabs loads whole; one bad tab in it fails it whole", async () => {
        const text = "x".repeat(100 * 1024) + "\n";
        const members = {};
        for (let i = 1; i <= 500; i++) {
            members[i] = [`/notes/${i}.md`, `${i} ${text}`];
        }
        const huge = JSON.stringify(members);
        assert.ok(huge.length > 50e6);
        let {state, logged} = await loadStored(huge);
        assert.equal(state.tabCount, 500);
        assert.deepEqual(state.tabs[499], [500, ["/notes/500.md", `500 ${text}`]]);
        assert.deepEqual([state.currentTab, state.fields], [1, ["/notes/1.md", `1 ${text}`]]);
        assert.deepEqual(logged.filter((line) => line.startsWith("!")), []);
        // The page still answers.
        await pressCtrl(driver, "t");
        assert.equal((await tabState(driver)).currentTab, 501);

        members[500] = `/notes/500.md`;
        ({state, logged} = await loadStored(JSON.stringify(members)));
        assert.deepEqual(state.tabs, [[1, ["", ""]]]);
        assert.deepEqual(
            logged.filter((line) => line.startsWith("!")),
            ["! Error loading session: " + pair("500")]);
    });
});
