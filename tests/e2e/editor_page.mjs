// Helpers for the tests of the editor page: its stored documents, what it sends to the host, its
// tab table and its status line, read from the page's own modules.
import fs from "node:fs";
import path from "node:path";
import {Key} from "selenium-webdriver";

import {invoke, settingsFile} from "./harness.mjs";

export const sessionFile = (dirs) => path.join(dirs.cache, "pendra", "session.json");

export function readSession(dirs) {
    return fs.existsSync(sessionFile(dirs)) ? fs.readFileSync(sessionFile(dirs), "utf8") : null;
}

export function writeSession(dirs, text) {
    fs.mkdirSync(path.dirname(sessionFile(dirs)), {recursive: true});
    fs.writeFileSync(sessionFile(dirs), text);
}

// A settings document with the status line shown and the given advanced modes.
export function writeSettings(dirs, advanced = {}) {
    fs.mkdirSync(path.dirname(settingsFile(dirs)), {recursive: true});
    fs.writeFileSync(
        settingsFile(dirs),
        JSON.stringify({general: {}, editor: {statusline: "true", wordcount: "true"}, advanced}));
}

// Lets whatever the page has sent to the host come back: the host answers one call at a time in
// order, so once two later calls are answered, the page's calls before them and the calls that
// their replies started have been answered and handled.
export async function settle(driver) {
    for (let round = 0; round < 2; round++) {
        await invoke(driver, "settings", {kind: "load", data: ""});
    }
}

// Records every call that the page sends from now on (until the page is reloaded). The page
// object serialises each call as {cmd, payload} (or {cmd, bytes}) before anything else of it is
// joined on, so a toJSON that every object inherits sees each one go out.
export function recordCalls(driver) {
    return driver.executeScript(`
        if (!window.__recordedCalls) {
            let copying = false;
            Object.defineProperty(Object.prototype, "toJSON", {
                configurable: true,
                writable: true,
                value(key) {
                    if (key === "" && !copying && Object.hasOwn(this, "cmd")) {
                        copying = true;
                        try {
                            const {cmd, payload} = this;
                            window.__recordedCalls.push(JSON.parse(JSON.stringify({cmd, payload})));
                        } finally {
                            copying = false;
                        }
                    }
                    return this;
                },
            });
        }
        window.__recordedCalls = [];`);
}

// The calls recorded so far, optionally only those of one command.
export async function recordedCalls(driver, command) {
    const calls = await driver.executeScript("return window.__recordedCalls || []");
    return command === undefined ? calls : calls.filter((call) => call.cmd === command);
}

// The session documents that the page sent since recordCalls.
export async function sentSessions(driver) {
    return (await recordedCalls(driver, "cache"))
        .filter((call) => call.payload.kind === "save")
        .map((call) => call.payload.data);
}

// Records every text and class of the status line from now on.
export function watchStatus(driver) {
    return driver.executeScript(`
        const line = document.querySelector("footer div.statusline");
        window.__statusHistory = [];
        window.__statusObserver?.disconnect();
        window.__statusObserver = new MutationObserver(() => {
            const entry = [line.className, line.textContent];
            const last = window.__statusHistory.at(-1);
            if (!last || last[0] !== entry[0] || last[1] !== entry[1]) {
                window.__statusHistory.push(entry);
            }
        });
        window.__statusObserver.observe(line, {childList: true, characterData: true,
                                               subtree: true, attributes: true});`);
}

// The status texts shown since watchStatus (each once when it did not change in between).
export async function statusTexts(driver) {
    const history = await driver.executeScript("return window.__statusHistory || []");
    return history.map(([, text]) => text);
}

// Waits until the status line has shown `text` since watchStatus.
export async function waitForStatus(driver, text, timeoutMs = 10000) {
    await driver.wait(
        async () => (await statusTexts(driver)).includes(text), timeoutMs,
        `the status line did not show ${JSON.stringify(text)}`);
}

// The tab table, the strip and the two fields, as the page holds them.
export function tabState(driver) {
    return driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        import("/js/editor/tabs.js").then((tabs) => done({
            tabs: [...tabs.activeTabs],
            tabCount: tabs.tabCount,
            currentTab: tabs.currentTab,
            strip: [...document.querySelectorAll("div.tabhandle button")].map((button) =>
                [button.className, button.getAttribute("aria-selected"), button.textContent]),
            fields: [document.querySelector("input.filename").value,
                     document.querySelector("textarea.textarea").value],
        }), (error) => done(String(error)));`);
}

// Calls an export of one of the page's modules (`module` as served, such as
// "/js/editor/tabs.js") with JSON arguments and resolves with what it returns.
export function callInPage(driver, module, name, ...args) {
    return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const [module, name, args] = arguments;
         import(module).then(async (exports) => done({ok: await exports[name](...args)}),
                             (error) => done({error: String(error)}));`,
        module, name, args);
}

// Builds the tab table through the page's own tab functions: one tab per [path, text], after
// the tab that is shown, which is then removed. Resolves when the strip shows them all.
export async function openTabs(driver, pairs) {
    await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         import("/js/editor/tabs.js").then((tabs) => {
             const before = tabs.tabCount;
             for (const [path, text] of arguments[0]) {
                 tabs.addTab(path, text);
             }
             for (let i = 0; i < before; i++) {
                 tabs.rmTab(1);
             }
             done(null);
         }, (error) => done(String(error)));`,
        pairs);
}

// Presses Ctrl (and Shift) with one key through the driver's key actions.
export function pressCtrl(driver, key, {shift = false} = {}) {
    let actions = driver.actions().keyDown(Key.CONTROL);
    if (shift) {
        actions = actions.keyDown(Key.SHIFT);
    }
    actions = actions.sendKeys(key);
    if (shift) {
        actions = actions.keyUp(Key.SHIFT);
    }
    return actions.keyUp(Key.CONTROL).perform();
}

// The advanced modes that keep the page quiet: no autosave, no session saves and no logging, so
// that only what a test does reaches the host and the status line.
export const quiet = {
    debug: "never",
    autosave: "never",
    cache: "never"
};

// Runs `body` (the text of an async function body) in the page with the editor's modules in
// scope as `front` (api/f-end.js), `back` (api/b-end.js), `tabs` (js/editor/tabs.js) and
// `runtime` (api/settings.js), and the further arguments as `args`; resolves with its result,
// or rejects with the page's error.
export async function inEditor(driver, body, ...args) {
    const outcome = await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const args = Array.from(arguments).slice(0, -1);
         ${withEditorModules(body)}.then(done);`,
        ...args);
    return outcomeOf(outcome);
}

// Like inEditor, but the body runs as a task of the page's own event loop, started by a timer,
// and not inside the driver's script call. The driver's calls run instrumented: allocating there
// was several times slower than in the page's own tasks, so timings are taken this way.
export async function inEditorTask(driver, body, ...args) {
    const slot = `__task_${process.hrtime.bigint()}`;
    await driver.executeScript(
        `const args = Array.from(arguments);
         window[${JSON.stringify(slot)}] = null;
         setTimeout(() => ${withEditorModules(body)}
             .then((outcome) => (window[${JSON.stringify(slot)}] = outcome)));`,
        ...args);
    await driver.wait(
        () => driver.executeScript("return window[arguments[0]] !== null", slot), 600000);
    return outcomeOf(await driver.executeScript(
        "const outcome = window[arguments[0]]; delete window[arguments[0]]; return outcome;",
        slot));
}

// A page expression: a promise of {ok} or {error} from running `body` with the editor's modules.
function withEditorModules(body) {
    return `Promise.all(["/api/f-end.js", "/api/b-end.js", "/js/editor/tabs.js", "/api/settings.js"]
             .map((module) => import(module)))
             .then(([front, back, tabs, runtime]) => (async () => { ${body} })())
             .then((ok) => ({ok: ok === undefined ? null : ok}),
                   (error) => ({error: String(error && error.stack || error)}))`;
}

function outcomeOf(outcome) {
    if ("error" in outcome) {
        throw new Error(outcome.error);
    }
    return outcome.ok;
}

// Shows `text` under the file name `name` in the shown tab and renders it; resolves with the
// preview's markup.
export function render(driver, name, text) {
    return inEditor(
        driver, `document.querySelector("input.filename").value = args[0];
         document.querySelector("textarea.textarea").value = args[1];
         await front.translate();
         return document.querySelector("div.preview").innerHTML;`,
        name, text);
}

// The status line as it is now: its text and classes.
export function statusLine(driver) {
    return driver.executeScript(`
        const line = document.querySelector("footer div.statusline");
        return {text: line.textContent, classes: line.className};`);
}
