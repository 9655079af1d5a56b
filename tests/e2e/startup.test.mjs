// Start-up, the main window, the custom scheme and the page-to-host channel, through the real
// window.
import assert from "node:assert/strict";
import {spawn} from "node:child_process";
import {once} from "node:events";
import fs from "node:fs";
import path from "node:path";
import {after, before, describe, test} from "node:test";

import {binary, invoke, invokeBytes, launch, listTree, makeHome, programEnv, windowTitles} from "./harness.mjs";

describe("main window", () => {
    let app;
    before(async () => {
        app = await launch();
    });
    after(async () => {
        await app?.quit();
    });

    test("opens exactly one window showing the editor page from the scheme", async () => {
        const {driver} = app;
        assert.equal((await driver.getAllWindowHandles()).length, 1);
        assert.deepEqual(await windowTitles(app.display), ["Pendra"]);
        assert.equal(await driver.getCurrentUrl(), "velto://localhost/editor.htm");
        const size = await driver.executeScript("return [window.innerWidth, window.innerHeight]");
        assert.deepEqual(size, [540, 700]);
    });

    test("start-up writes only what the page's first run stores", () => {
        for (const dir of ["home", "data"]) {
            assert.deepEqual(listTree(app.dirs[dir]), [], `${dir} stays empty`);
        }
        // The editor's session load creates the session document, and its first tab fills it.
        assert.deepEqual(listTree(app.dirs.cache), ["pendra", "pendra/session.json"]);
        // The page's settings load creates the empty document and logs that it found nothing.
        assert.deepEqual(
            listTree(app.dirs.config), ["pendra", "pendra/debug.log", "pendra/settings.json"]);
        assert.equal(fs.readFileSync(`${app.dirs.config}/pendra/settings.json`, "utf8"), "");
    });

    test("serves assets by exact key, with status 500 and no policy header otherwise", async () => {
        const answers = await app.driver.executeAsyncScript(`
            const done = arguments[arguments.length - 1];
            const ask = (path) => fetch(path).then((r) => [path, r.status,
                r.headers.get("content-type"), r.headers.get("content-security-policy")]);
            Promise.all(["/editor.htm", "/settings.htm", "/", "/editor.html", "/Editor.htm"]
                .map(ask)).then(done, (e) => done(String(e)));`);
        assert.deepEqual(answers, [
            ["/editor.htm", 200, "text/html", null],
            ["/settings.htm", 200, "text/html", null],
            ["/", 500, "text/plain", null],
            ["/editor.html", 500, "text/plain", null],
            ["/Editor.htm", 500, "text/plain", null],
        ]);
    });

    test("a name that no command has is rejected with the name exactly as sent", async () => {
        for (const name of ["Save_file", "save", "save_file ", "plugin", "stat\u0000"]) {
            assert.deepEqual(
                await invoke(app.driver, name, {filepath: "/tmp/x", content: ""}),
                {error: `Command ${name} not found`, type: "string"});
        }
    });

    test("argument errors refuse the call before the command runs", async () => {
        const config = listTree(app.dirs.config);
        const cache = listTree(app.dirs.cache);
        const cases = [
            [
                "settings", {kind: "open"},
                "invalid args `data` for command `settings`: command settings missing required key data"
            ],
            [
                "stat", ["x"],
                "invalid args `data` for command `stat`: command stat missing required key data"
            ],
            [
                "stat", "text",
                "invalid args `data` for command `stat`: command stat missing required key data"
            ],
            [
                "stat", null,
                "invalid args `data` for command `stat`: command stat missing required key data"
            ],
        ];
        for (const [name, args, error] of cases) {
            assert.deepEqual(await invoke(app.driver, name, args), {error, type: "string"});
        }
        const typed = await invoke(app.driver, "cache", {kind: 5, data: ""});
        assert.match(typed.error, /^invalid args `kind` for command `cache`: .*string/);
        assert.deepEqual(await invokeBytes(app.driver, "stat", [1, 2, 3]), {
            error: "invalid args `data` for command `stat`: command stat expected a value for " +
                "key data but the IPC call used a bytes payload",
            type: "string",
        });
        assert.deepEqual(listTree(app.dirs.cache), cache, "cache with a bad kind creates nothing");
        assert.deepEqual(listTree(app.dirs.config), config, "refused calls create nothing");
    });

    test("a plugin command outside the allowed map is refused", async () => {
        assert.deepEqual(
            await invoke(app.driver, "plugin:window|set_title", {title: "x"}),
            {error: "Command plugin:window|set_title not allowed by ACL", type: "string"});
    });

    test("our own page's messages without the run's token are refused", async () => {
        const {driver, dirs} = app;
        assert.equal(await driver.getCurrentUrl(), "velto://localhost/editor.htm");
        // Posted straight to the channel, as a script of the page that lacks the page object's
        // token would.
        for (const [name, token] of [
                 ["no token", {}], ["a wrong token", {token: "0".repeat(32)}]]) {
            const file = path.join(dirs.root, `${name}.md`);
            const message = {...token, cmd: "save_file", payload: {filepath: file, content: "x"}};
            const outcome = await driver.executeAsyncScript(
                `const done = arguments[arguments.length - 1];
                 window.webkit.messageHandlers.velto.postMessage(JSON.stringify(arguments[0]))
                     .then(() => done("answered"), (e) => done(e.message));`,
                message);
            assert.equal(outcome, "calls are only taken from the application's own pages", name);
            assert.equal(fs.existsSync(file), false, name);
        }
    });

    test("a page from any other address is never shown and cannot call the host", async () => {
        const {driver} = app;
        const config = listTree(app.dirs.config);
        // The window refuses to leave its page, so the load never starts (and never ends).
        await driver.manage().setTimeouts({pageLoad: 2000});
        try {
            await assert.rejects(
                driver.get("data:text/html,<title>elsewhere</title>"), {name: "TimeoutError"});
        } finally {
            await driver.manage().setTimeouts({pageLoad: 300000});
        }
        assert.equal(await driver.getCurrentUrl(), "velto://localhost/editor.htm");
        assert.equal(await driver.getTitle(), "Pendra");
        // The only document of another address that the page can hold is an empty frame; the
        // page object is not given to it, and the host does not take its calls.
        const outcome = await driver.executeAsyncScript(`
            const done = arguments[arguments.length - 1];
            const frame = document.createElement("iframe");
            document.body.append(frame);
            const inside = frame.contentWindow;
            const channel = inside.webkit.messageHandlers.velto;
            const message = JSON.stringify({cmd: "stat", payload: {data: "x"}});
            channel.postMessage(message).then(() => done(["answered"]),
                (e) => done([inside.location.href, typeof inside.__VELTO__, e.message]));`);
        assert.deepEqual(
            outcome,
            ["about:blank", "undefined", "calls are only taken from the application's own pages"]);
        assert.deepEqual(listTree(app.dirs.config), config);
    });
});

test("a start without a display aborts with a diagnostic and creates nothing", async () => {
    const dirs = makeHome();
    try {
        const env = programEnv(dirs, {PENDRA_WEBDRIVER: undefined});
        delete env.DISPLAY;
        delete env.WAYLAND_DISPLAY;
        const child = spawn(binary, [], {env, stdio: ["ignore", "ignore", "pipe"]});
        let stderr = "";
        child.stderr.on("data", (chunk) => (stderr += chunk));
        const [code, signal] = await once(child, "exit");
        assert.equal(code, null);
        assert.equal(signal, "SIGABRT");
        assert.match(stderr, /running the application.*display/);
        for (const dir of ["home", "config", "cache", "data"]) {
            assert.deepEqual(listTree(dirs[dir]), []);
        }
    } finally {
        fs.rmSync(dirs.root, {recursive: true, force: true});
    }
});
