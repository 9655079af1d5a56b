// Drives the real pendra window: a private X display (Xvfb), WebKitWebDriver and a WebDriver
// session, with temporary HOME and XDG folders so that no test touches the real home.
import {spawn} from "node:child_process";
import {once} from "node:events";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import {setTimeout as delay} from "node:timers/promises";
import webdriver from "selenium-webdriver";
import http from "selenium-webdriver/http/index.js";

const here = path.dirname(new URL(import.meta.url).pathname);

export const binary =
    process.env.PENDRA_BINARY || path.resolve(here, "..", "..", "build", "pendra");

// A fresh folder with home, config and cache below it.
export function makeHome() {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), "pendra-e2e-"));
    const dirs = {
        root,
        home: path.join(root, "home"),
        config: path.join(root, "config"),
        cache: path.join(root, "cache"),
        data: path.join(root, "data"),
        runtime: path.join(root, "runtime"),
    };
    for (const dir of Object.values(dirs)) {
        fs.mkdirSync(dir, {recursive: true, mode: 0o700});
    }
    return dirs;
}

// The environment for the program: quiet and reproducible, nothing from the real session.
export function programEnv(dirs, extra = {}) {
    const env = {
        PATH: process.env.PATH,
        HOME: dirs.home,
        XDG_CONFIG_HOME: dirs.config,
        XDG_CACHE_HOME: dirs.cache,
        XDG_DATA_HOME: dirs.data,
        XDG_RUNTIME_DIR: dirs.runtime,
        GDK_BACKEND: "x11",
        NO_AT_BRIDGE: "1",
        GTK_USE_PORTAL: "0",
        DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent",
        TZ: "UTC0",
        LANG: "en_US.UTF-8",
        PENDRA_WEBDRIVER: "1",
        ...extra,
    };
    for (const key of Object.keys(env)) {
        if (env[key] === undefined) {
            delete env[key];
        }
    }
    return env;
}

// Starts Xvfb on a display it picks itself; resolves with {display, stop}.
export async function startDisplay() {
    const server = spawn(
        "Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        {stdio: ["ignore", "ignore", "pipe", "pipe"]});
    let stderr = "";
    server.stderr.on("data", (chunk) => (stderr += chunk));
    const display = await new Promise((resolve, reject) => {
        let text = "";
        server.stdio[3].on("data", (chunk) => {
            text += chunk;
            if (text.includes("\n")) {
                resolve(":" + text.trim());
            }
        });
        server.on("exit", (code) => reject(new Error(`Xvfb exited (${code}): ${stderr}`)));
    });
    return {
        display,
        async stop() {
            if (server.exitCode === null) {
                server.kill("SIGTERM");
                await once(server, "exit");
            }
        },
    };
}

async function freePort() {
    const server = net.createServer();
    server.listen(0, "127.0.0.1");
    await once(server, "listening");
    const {port} = server.address();
    server.close();
    await once(server, "close");
    return port;
}

async function waitForDriver(url, driverProcess) {
    const deadline = Date.now() + 20000;
    while (Date.now() < deadline) {
        if (driverProcess.exitCode !== null) {
            throw new Error("WebKitWebDriver exited early");
        }
        try {
            const response = await fetch(url + "/status");
            if (response.ok) {
                return;
            }
        } catch {
            // not listening yet
        }
        await delay(50);
    }
    throw new Error("WebKitWebDriver did not start");
}

// Starts the driver and a session with the real program, and waits for the page's settings
// load unless `wait` is false. Returns {driver, dirs, display, quit()}; quit() ends the session,
// the driver and the display, and removes the folders unless asked to keep them
// (`quit({keepDirs: true})`, for a restart). `prefix` is a command that runs the driver, such as
// ["prlimit", "--fsize=N"]; the program that the driver starts inherits what it sets.
export async function launch(
    {env = {}, dirs = makeHome(), wait = true, prefix = [], program = binary} = {}) {
    const screen = await startDisplay();
    const port = await freePort();
    const driverEnv = programEnv(dirs, {DISPLAY: screen.display, ...env});
    const command = [...prefix, "WebKitWebDriver", `--port=${port}`, "--host=127.0.0.1"];
    const driverProcess = spawn(command[0], command.slice(1), {
        env: driverEnv,
        stdio: ["ignore", "ignore", "pipe"],
    });
    let driverLog = "";
    driverProcess.stderr.on("data", (chunk) => (driverLog += chunk));
    const url = `http://127.0.0.1:${port}`;
    let driver;
    try {
        await waitForDriver(url, driverProcess);
        const capabilities = new webdriver.Capabilities({
            "webkitgtk:browserOptions": {binary: program, args: []},
        });
        driver = await webdriver.WebDriver.createSession(
            new http.Executor(new http.HttpClient(url)), capabilities);
        if (wait) {
            await waitForPage(driver);
            await waitForSettingsLoad(driver);
        }
    } catch (error) {
        driverProcess.kill("SIGKILL");
        await screen.stop();
        error.message += `\n${driverLog}`;
        throw error;
    }
    return {
        driver,
        dirs,
        display: screen.display,
        async quit({keepDirs = false} = {}) {
            try {
                await driver.quit();
            } catch {
                // the program may already have ended
            }
            if (driverProcess.exitCode === null) {
                driverProcess.kill("SIGTERM");
                await once(driverProcess, "exit");
            }
            await screen.stop();
            if (!keepDirs) {
                fs.rmSync(dirs.root, {recursive: true, force: true});
            }
        },
    };
}

// A copy of the program in a folder of its own, without the web-process extension that the build
// puts beside it: its pages call the host through the script messages alone. Removed with `dirs`.
export function programWithoutTransport(dirs) {
    const folder = path.join(dirs.root, "bare-program");
    fs.mkdirSync(folder);
    const copy = path.join(folder, "pendra");
    fs.copyFileSync(binary, copy);
    fs.chmodSync(copy, 0o755);
    return copy;
}

function parentOf(pid) {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
}

// The program (the UI process) and its web process: the pendra whose HOME is the home of `dirs`,
// and its child WebKitWebProcess.
export function programProcesses(dirs) {
    const pids = fs.readdirSync("/proc").filter((entry) => /^\d+$/.test(entry)).map(Number);
    const ui = pids.find((pid) => {
        try {
            return path.basename(fs.readlinkSync(`/proc/${pid}/exe`)) === "pendra" &&
                fs.readFileSync(`/proc/${pid}/environ`, "utf8").includes(`\0HOME=${dirs.home}\0`);
        } catch {
            return false;  // gone, or not ours to read
        }
    });
    const web = pids.find((pid) => {
        try {
            return parentOf(pid) === ui &&
                fs.readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces");
        } catch {
            return false;
        }
    });
    if (!ui || !web) {
        throw new Error("the program's processes were not found");
    }
    return {ui, web};
}

// Waits until the current page has loaded and its page object exists.
export async function waitForPage(driver) {
    await driver.wait(
        () =>
            driver.executeScript("return document.readyState === 'complete' && !!window.__VELTO__"),
        20000);
}

// Runs `action`, which loads the current page anew (a reload, a form sent to the page), and waits
// until the new document has loaded.
export async function loadAnew(driver, action, {timeoutMs = 15000} = {}) {
    await driver.executeScript("window.__oldDocument = true;");
    await action();
    await driver.wait(async () => {
        try {
            return await driver.executeScript(
                "return !window.__oldDocument && document.readyState === 'complete';");
        } catch {
            return false;  // between the two pages
        }
    }, timeoutMs, "the page was not loaded anew");
}

// Waits until the page runtime has loaded and applied the stored settings, so that the files of
// the page's start-up exist.
export async function waitForSettingsLoad(driver) {
    const outcome = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        import("/api/settings.js").then((runtime) => runtime.settingsLoaded)
            .then(() => done(null), (error) => done(String(error)));`);
    if (outcome !== null) {
        throw new Error(`the page's settings load failed: ${outcome}`);
    }
}

// Opens the preferences window from the editor page through the settings command, gives the
// session its handle and waits until its page has loaded its settings. The preferences page's
// form load is sent before the runtime's, and the host answers one call after the other, so the
// form is filled by then too. Resolves with both handles.
export async function openPreferences(driver) {
    const main = await driver.getWindowHandle();
    const opened = await invoke(driver, "settings", {kind: "open", data: ""});
    if (JSON.stringify(opened) !== JSON.stringify({ok: [": Opened Settings window", null]})) {
        throw new Error(`the preferences window did not open: ${JSON.stringify(opened)}`);
    }
    let handles = [];
    await driver.wait(
        async () => (handles = await driver.getAllWindowHandles()).length === 2, 10000);
    const preferences = handles.find((handle) => handle !== main);
    await driver.switchTo().window(preferences);
    await waitForPage(driver);
    await waitForSettingsLoad(driver);
    return {main, preferences};
}

// Calls a page command through the page object; resolves with {ok: reply} or {error: text}.
export function invoke(driver, name, args) {
    return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__VELTO__.core.invoke(arguments[0], arguments[1])
             .then((ok) => done({ok}), (error) => done({error, type: typeof error}));`,
        name, args);
}

// The same with a byte buffer as the arguments.
export function invokeBytes(driver, name, bytes) {
    return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__VELTO__.core.invoke(arguments[0], new Uint8Array(arguments[1]))
             .then((ok) => done({ok}), (error) => done({error, type: typeof error}));`,
        name, bytes);
}

// The program's settings document in the temporary config folder.
export function settingsFile(dirs) {
    return path.join(dirs.config, "pendra", "settings.json");
}

// The messages of the debug log, without their time stamps.
export function logLines(dirs) {
    const file = path.join(dirs.config, "pendra", "debug.log");
    if (!fs.existsSync(file)) {
        return [];
    }
    return fs.readFileSync(file, "utf8")
        .split("\n")
        .filter(Boolean)
        .map((line) => line.replace(/^\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\] /, ""));
}

// Every file below a folder, as relative paths.
export function listTree(root) {
    const found = [];
    const walk = (dir) => {
        for (const entry of fs.readdirSync(dir, {withFileTypes: true})) {
            const full = path.join(dir, entry.name);
            found.push(path.relative(root, full));
            if (entry.isDirectory()) {
                walk(full);
            }
        }
    };
    walk(root);
    return found.sort();
}

// ---------------------------------------------------------------------------------------------
// Native dialogs, driven with xdotool on the private display

// What the GTK file chooser needs to take a typed path: the keyfile settings backend with the
// chooser starting in the current folder (without it a typed folder path can be ignored). Writes
// the keyfile below the config folder, so use it only where that folder's content is not checked.
export function fileChooserEnv(dirs) {
    const folder = path.join(dirs.config, "glib-2.0", "settings");
    fs.mkdirSync(folder, {recursive: true});
    fs.writeFileSync(
        path.join(folder, "keyfile"), "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
    return {GSETTINGS_BACKEND: "keyfile"};
}

// Runs xdotool on the display; resolves with its standard output.
export function xdotool(display, args, {timeoutMs = 15000} = {}) {
    return new Promise((resolve, reject) => {
        const child = spawn("xdotool", args, {
            env: {PATH: process.env.PATH, DISPLAY: display},
            stdio: ["ignore", "pipe", "pipe"],
        });
        let out = "";
        let err = "";
        child.stdout.on("data", (chunk) => (out += chunk));
        child.stderr.on("data", (chunk) => (err += chunk));
        const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
        child.on("exit", (code, signal) => {
            clearTimeout(timer);
            if (code === 0) {
                resolve(out);
            } else {
                reject(new Error(`xdotool ${args.join(" ")}: ${signal || code} ${err}`));
            }
        });
    });
}

// The default titles of the shell's file choosers.
export const chooserTitles = "^(Open File|Open Files|Select Folder|Save File)$";

// Waits until a visible window whose title matches `title` (a regular expression) exists, gives
// it the keyboard and resolves with its id. There is no window manager on the private display,
// so focus is set directly.
export async function waitForDialog(display, title, {timeoutMs = 15000} = {}) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
        const found =
            await xdotool(display, ["search", "--onlyvisible", "--name", title]).catch(() => "");
        const id = found.trim().split("\n").filter(Boolean).pop();
        if (id) {
            await xdotool(display, ["windowfocus", "--sync", id]);
            return id;
        }
        await delay(50);
    }
    throw new Error(`no window titled ${title} appeared`);
}

// The ids of the program's visible windows, named or not (GTK's own confirmation dialogs have no
// title).
export async function visibleWindows(display) {
    const found =
        await xdotool(display, ["search", "--onlyvisible", "--class", "^Pendra$"]).catch(() => "");
    return found.trim().split("\n").filter(Boolean);
}

// Whether a window is a real one rather than one of the tiny helper windows that GTK maps off
// screen.
async function isSizable(display, id) {
    const shape = await xdotool(display, ["getwindowgeometry", "--shell", id]).catch(() => "");
    const width = Number(/WIDTH=(\d+)/.exec(shape)?.[1] || 0);
    const height = Number(/HEIGHT=(\d+)/.exec(shape)?.[1] || 0);
    return width > 50 && height > 50;
}

// A visible window of the program that is not among `known`, or null.
async function newWindow(display, known) {
    for (const id of await visibleWindows(display)) {
        if (!known.includes(id) && (await isSizable(display, id))) {
            return id;
        }
    }
    return null;
}

// The titles of the program's visible windows, sorted: the names that the X server holds for the
// windows themselves, not the <title> of their pages.
export async function windowTitles(display) {
    const titles = [];
    for (const id of await visibleWindows(display)) {
        if (await isSizable(display, id)) {
            const name = await xdotool(display, ["getwindowname", id]).catch(() => null);
            if (name !== null) {
                titles.push(name.replace(/\n$/, ""));
            }
        }
    }
    return titles.sort();
}

// Waits for a window of the program that is not among `known` (ids from visibleWindows) and
// gives it the keyboard.
export async function waitForNewWindow(display, known, {timeoutMs = 15000} = {}) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
        const id = await newWindow(display, known);
        if (id) {
            await xdotool(display, ["windowfocus", "--sync", id]);
            return id;
        }
        await delay(50);
    }
    throw new Error("no new window appeared");
}

// Asks a window to close as its close button does (there is no window manager to press it).
export function closeWindow(display, id) {
    const tool = process.env.PENDRA_CLOSE_WINDOW ||
        path.resolve(here, "..", "..", "build", "tests", "pendra_close_window");
    return new Promise((resolve, reject) => {
        const child = spawn(tool, [id], {env: {PATH: process.env.PATH, DISPLAY: display}});
        child.on("error", reject);
        child.on(
            "exit", (code) => (code === 0 ? resolve() : reject(new Error(`${tool}: ${code}`))));
    });
}

// Presses keys (xdotool key names such as "Return", "Escape", "ctrl+l") in the focused window.
export function pressKeys(display, ...keys) {
    return xdotool(display, ["key", "--clearmodifiers", ...keys]);
}

// Picks `target` in the file chooser that is open or about to open: opens the location field
// (Ctrl+L), types the path, drops the chooser's inline completion (Delete) and confirms (Return).
// A save chooser (`save`) takes the whole path in its name field instead. Resolves with null once
// the chooser has closed, or with the id of the confirmation that GTK put up instead (a save over
// an existing file), which then has the keyboard.
export async function chooseInFileDialog(
    display, target, {title = chooserTitles, save = false} = {}) {
    const id = await waitForDialog(display, title);
    await pressKeys(display, save ? "ctrl+a" : "ctrl+l");
    await xdotool(display, ["type", "--delay", "10", target]);
    await pressKeys(display, "Delete");
    const known = await visibleWindows(display);
    // Shortly after typing, the entry's completion can swallow a Return; press again until the
    // chooser reacts.
    for (let attempt = 0; attempt < 5; attempt++) {
        await pressKeys(display, "Return");
        const deadline = Date.now() + 1000;
        while (Date.now() < deadline) {
            if (!(await visibleWindows(display)).includes(id)) {
                return null;
            }
            const confirmation = await newWindow(display, known);
            if (confirmation) {
                await xdotool(display, ["windowfocus", "--sync", confirmation]);
                return confirmation;
            }
            await delay(50);
        }
    }
    throw new Error(`the chooser did not take ${target}`);
}

// Starts a script that yields a promise in the page (the script's body returns it) and keeps its
// outcome on the page under `key`; the WebDriver call comes back at once, so the test can drive
// the dialog that the script opened.
export function startInPage(driver, key, body, ...args) {
    return driver.executeScript(
        `const key = arguments[0];
         const args = Array.from(arguments).slice(1);
         window.__outcomes = window.__outcomes || {};
         window.__outcomes[key] = {pending: true};
         Promise.resolve().then(() => (function() { ${body} }).apply(null, args)).then(
             (ok) => { window.__outcomes[key] = {ok: ok === undefined ? null : ok}; },
             (error) => { window.__outcomes[key] = {error: String(error)}; });`,
        key, ...args);
}

// Waits for the outcome of startInPage(key): {ok: value} or {error: text}.
export async function outcomeInPage(driver, key, {timeoutMs = 15000} = {}) {
    let outcome;
    await driver.wait(async () => {
        outcome = await driver.executeScript(
            "const o = window.__outcomes && window.__outcomes[arguments[0]];" +
                "return o && !o.pending ? o : null;",
            key);
        return outcome !== null;
    }, timeoutMs);
    return outcome;
}
