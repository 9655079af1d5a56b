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

// Starts the driver and a session with the real program. Returns
// {driver, dirs, display, quit()}; quit() ends the session, the driver and the display.
export async function launch({env = {}, dirs = makeHome()} = {}) {
    const screen = await startDisplay();
    const port = await freePort();
    const driverEnv = programEnv(dirs, {DISPLAY: screen.display, ...env});
    const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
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
            "webkitgtk:browserOptions": {binary, args: []},
        });
        driver = await webdriver.WebDriver.createSession(
            new http.Executor(new http.HttpClient(url)), capabilities);
        await waitForPage(driver);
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
        async quit() {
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
            fs.rmSync(dirs.root, {recursive: true, force: true});
        },
    };
}

// Waits until the current page has loaded and its page object exists.
export async function waitForPage(driver) {
    await driver.wait(
        () =>
            driver.executeScript("return document.readyState === 'complete' && !!window.__VELTO__"),
        20000);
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
