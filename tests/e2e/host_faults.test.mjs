// The file commands against faults through the real window: a pipe, a socket or a device never
// stops the program, and under a file size limit a save fails and the program lives on.
import assert from "node:assert/strict";
import {execFileSync} from "node:child_process";
import {once} from "node:events";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import {after, before, describe, test} from "node:test";

import {invoke, launch} from "./harness.mjs";

// Times the call after a faulty one: the program must still answer at once.
async function followUp(driver, file) {
    const start = Date.now();
    const reply = await invoke(driver, "open_file", {filepath: file});
    return {reply, withinASecond: Date.now() - start < 1000};
}

describe("special files", () => {
    let app;
    let server;
    before(async () => {
        app = await launch();
        server = net.createServer();
        server.listen(path.join(app.dirs.root, "socket"));
        await once(server, "listening");
    });
    after(async () => {
        server?.close();
        await app?.quit();
    });

    test("a pipe, a socket or a device gives an error and the next call is answered", async () => {
        const {driver, dirs} = app;
        const pipe = path.join(dirs.root, "pipe");
        execFileSync("mkfifo", [pipe]);
        const next = path.join(dirs.root, "next.txt");
        fs.writeFileSync(next, "next");
        const cases = [
            [
                "open_file", {filepath: pipe},
                [`! ${pipe} failed to load: not a regular file (named pipe)`, null]
            ],
            [
                "save_file", {filepath: pipe, content: "x"},
                `! ${pipe} failed to save: not a regular file (named pipe)`
            ],
            [
                "open_file",
                {filepath: path.join(dirs.root, "socket")},
                [
                    `! ${
                        path.join(
                            dirs.root, "socket")} failed to load: not a regular file (socket)`,
                    null
                ],
            ],
            [
                "open_file",
                {filepath: "/dev/zero"},
                ["! /dev/zero failed to load: not a regular file (character device)", null],
            ],
        ];
        for (const [name, args, reply] of cases) {
            assert.deepEqual(await invoke(driver, name, args), {ok: reply}, name);
            assert.deepEqual(await followUp(driver, next), {
                reply: {ok: [`: Opened contents of ${next}`, "next"]},
                withinASecond: true,
            });
        }
    });
});

describe("a file size limit", () => {
    const limit = 4 << 20;
    let app;
    before(async () => {
        app = await launch({prefix: ["prlimit", `--fsize=${limit}`]});
    });
    after(async () => {
        await app?.quit();
    });

    test("a save past the limit fails with the old text kept and the program lives", async () => {
        const {driver, dirs} = app;
        const file = path.join(dirs.root, "notes.md");
        fs.writeFileSync(file, "the old text");
        // Made in the page: the limit binds the web view's own processes too, and a call larger
        // than the limit would not reach the host. The text travels in two bytes a character and
        // is written in UTF-8, three bytes for a euro sign, so only the file is past the limit.
        const reply = await driver.executeAsyncScript(
            `const done = arguments[arguments.length - 1];
             window.__VELTO__.core.invoke("save_file",
                 {filepath: arguments[0], content: "\u20ac".repeat(arguments[1])})
                 .then((ok) => done({ok}), (error) => done({error}));`,
            file, Math.ceil(limit / 2.5));
        assert.deepEqual(reply, {ok: `! ${file} failed to save: File too large (os error 27)`});
        assert.equal(fs.readFileSync(file, "utf8"), "the old text");
        assert.deepEqual(fs.readdirSync(dirs.root).filter((name) => name.startsWith(".")), []);
        assert.deepEqual(await followUp(driver, file), {
            reply: {ok: [`: Opened contents of ${file}`, "the old text"]},
            withinASecond: true,
        });
    });
});
