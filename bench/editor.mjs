// The editor page's benchmarks, in the real window:
// - start-up: from the process start to the first rendered preview of the restored session,
//   beside a bare web view loading a blank page from a custom scheme (bench/bare_window.cpp),
//   both measured in the same run and from the process start, as the ratio of their medians;
// - typing: with a 1 MB tab open, how long the handlers of one input event take (mode "auto");
// - session in mode "always": what one keystroke's session send costs with ten tabs of 1 MB.
// Run: PENDRA_BINARY=build/pendra node bench/editor.mjs [rounds]
// A measurement, not a test: it prints the figures and fails only if a page does not come up.
import {spawn} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {setTimeout as delay} from "node:timers/promises";

import {inEditorTask, settle, writeSession, writeSettings} from "../tests/e2e/editor_page.mjs";
import {launch, makeHome, programEnv, startDisplay} from "../tests/e2e/harness.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const buildDir = path.resolve(process.env.PENDRA_BUILD_DIR || path.join(here, "..", "build"));
const bareWindow = path.join(buildDir, "bench", "pendra_bare_window");
const rounds = Number(process.argv[2] || 5);

const startupTarget = 1.5;
const typingTargetMs = 4;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(value < 10 ? 2 : 0)} ms`;

// ---------------------------------------------------------------------------------------------
// Start-up

const clockTicks = 100;  // USER_HZ on Linux

// When the process started, in the milliseconds of Date.now(), from /proc (10 ms steps).
function processStart(pid) {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    const startTicks = Number(fields[19]);
    const uptime = Number(fs.readFileSync("/proc/uptime", "utf8").split(" ")[0]);
    return Date.now() - (uptime - startTicks / clockTicks) * 1000;
}

// The program's process: the one whose HOME is this round's temporary home.
function findProgram(home) {
    for (const entry of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) {
            continue;
        }
        try {
            if (path.basename(fs.readlinkSync(`/proc/${entry}/exe`)) === "pendra" &&
                fs.readFileSync(`/proc/${entry}/environ`, "utf8").includes(`\0HOME=${home}\0`)) {
                return Number(entry);
            }
        } catch {
            // gone, or not ours to read
        }
    }
    return null;
}

async function bareRound() {
    const screen = await startDisplay();
    const dirs = makeHome();
    try {
        const child = spawn(bareWindow, [], {
            env: programEnv(dirs, {DISPLAY: screen.display, PENDRA_WEBDRIVER: undefined}),
            stdio: ["ignore", "pipe", "ignore"],
        });
        const start = processStart(child.pid);
        const end = await new Promise((resolve, reject) => {
            child.stdout.on("data", (chunk) => {
                if (String(chunk).includes("loaded")) {
                    resolve(Date.now());
                }
            });
            child.on("exit", (code) => reject(new Error(`the bare window exited (${code})`)));
        });
        child.kill("SIGTERM");
        return end - start;
    } finally {
        await screen.stop();
        fs.rmSync(dirs.root, {recursive: true, force: true});
    }
}

// A restored session of three Markdown tabs; the first one is rendered at start-up.
const restored = JSON.stringify({
    "1": [
        "/bench/first.md",
        "# Restored first\n\n" +
            "Some *text* and a [link](#x).\n\n".repeat(200)
    ],
    "2": ["/bench/second.md", "second"],
    "3": ["", "third"],
});

async function editorRound() {
    const dirs = makeHome();
    writeSession(dirs, restored);
    // Autosave would write the made-up paths.
    writeSettings(dirs, {autosave: "never"});
    const app = await launch({dirs, wait: false});
    try {
        let pid = null;
        while ((pid = findProgram(dirs.home)) === null) {
            await delay(5);
        }
        const start = processStart(pid);
        let polls = 0;
        for (;;) {
            polls++;
            const done = await app.driver
                             .executeScript(`
                const heading = document.querySelector("div.preview h1");
                const tabs = document.querySelectorAll("div.tabhandle button.tab-button");
                return !!heading && heading.textContent === "Restored first" && tabs.length === 3;`)
                             .catch(() => false);
            if (done) {
                return {elapsed: Date.now() - start, firstPoll: polls === 1};
            }
        }
    } finally {
        await app.quit();
    }
}

async function startup() {
    // One of each first, unmeasured: the first start of a web view also fills caches.
    await bareRound();
    await editorRound();
    const bare = [];
    const editor = [];
    let firstPolls = 0;
    for (let round = 0; round < rounds; round++) {
        bare.push(await bareRound());
        const result = await editorRound();
        editor.push(result.elapsed);
        firstPolls += result.firstPoll ? 1 : 0;
        console.log(
            `start-up round ${round + 1}: bare ${ms(bare.at(-1))}, editor ${ms(editor.at(-1))}`);
    }
    const ratio = median(editor) / median(bare);
    console.log(`start-up: editor median ${ms(median(editor))}, bare web view median ${
        ms(median(bare))}, ratio ${ratio.toFixed(2)} (target at most ${startupTarget})`);
    if (firstPolls > 0) {
        console.log(
            `  (${firstPolls} of ${rounds} editor rounds were already done at the ` +
            "first look: those figures are upper bounds)");
    }
}

// ---------------------------------------------------------------------------------------------
// Typing and the session send

const megabyteText = (seed) => {
    const line = `${seed} The quick brown fox jumps over the lazy dog, *again* and again.\n`;
    return line.repeat(Math.ceil((1 << 20) / line.length)).slice(0, 1 << 20);
};

// Starts the editor on `tabs` in the given session mode and waits until the first is shown.
async function editorWith(tabs, cache) {
    const dirs = makeHome();
    writeSession(
        dirs, JSON.stringify(Object.fromEntries(tabs.map((pair, i) => [String(i + 1), pair]))));
    writeSettings(dirs, {autosave: "never", cache});
    const app = await launch({dirs});
    await app.driver.wait(
        () => app.driver.executeScript(
            "return document.querySelector('textarea.textarea').value.length === arguments[0]",
            tabs[0][1].length),
        30000);
    return app;
}

// The time that the page's handlers of each input event take: from a capturing listener on the
// window, which runs first, to a bubbling one on the window, which runs after the text area's
// own. What the web view does around the dispatch is not counted.
function bracketInputHandlers(driver) {
    return driver.executeScript(`
        window.__inputTimes = [];
        let start = 0;
        window.addEventListener("input", () => (start = performance.now()), true);
        window.addEventListener("input", () => window.__inputTimes.push(performance.now() - start));`);
}

const inputTimes = (driver) => driver.executeScript("return window.__inputTimes.splice(0)");

// Dispatches `count` input events on the text area, as typing does, and resolves with their
// handler times.
async function dispatchInputEvents(driver, count) {
    await inEditorTask(
        driver, `const textarea = document.querySelector("textarea.textarea");
         for (let i = 0; i < args[0]; i++) {
             textarea.dispatchEvent(new InputEvent("input", {bubbles: true, data: "x"}));
         }`,
        count);
    return inputTimes(driver);
}

// Types `keys` into the text area through the driver and resolves with their handler times.
async function typeKeys(driver, keys) {
    await (await driver.findElement({css: "textarea.textarea"})).sendKeys(keys);
    return inputTimes(driver);
}

const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;

// The page's clock counts whole milliseconds, so a mean over many events says more than a
// median of zeros.
const summary = (times) => `mean ${ms(mean(times))}, slowest ${ms(Math.max(...times))}, ${
    times.filter((time) => time >= 1).length} of ${times.length} at 1 ms or more`;

async function typing() {
    const app = await editorWith([["/bench/big.md", megabyteText("one")]], "auto");
    try {
        await bracketInputHandlers(app.driver);
        const dispatched = await dispatchInputEvents(app.driver, 1000);
        const typed = await typeKeys(app.driver, "typing into a megabyte of text");
        console.log(
            `typing with a 1 MB tab (mode auto), one input event's handlers: ${
                summary(dispatched)} (dispatched); ${summary(typed)} (typed through the driver); ` +
            `target under ${typingTargetMs} ms`);
    } finally {
        await app.quit();
    }
}

async function sessionAlways() {
    const tabs = Array.from({length: 10}, (_, i) => [`/bench/${i + 1}.md`, megabyteText(i)]);
    const app = await editorWith(tabs, "always");
    try {
        const {driver} = app;
        await bracketInputHandlers(driver);
        const handlers = await dispatchInputEvents(driver, 10);
        await settle(driver);
        // The whole send: writing the document, the call, the host storing 10 MB, the reply.
        const sends = await inEditorTask(driver, `const times = [];
            for (let i = 0; i < 10; i++) {
                const start = performance.now();
                await tabs.cacheTabs();
                times.push(performance.now() - start);
            }
            return times;`);
        console.log(
            `session in mode always, ten tabs of 1 MB: one keystroke's handlers (which ` +
            `write and post the document) median ${ms(median(handlers))}, slowest ${
                ms(Math.max(...handlers))}; the whole send up to the host's reply median ${
                ms(median(sends))}, slowest ${ms(Math.max(...sends))}`);
    } finally {
        await app.quit();
    }
}

await startup();
await typing();
await sessionAlways();
