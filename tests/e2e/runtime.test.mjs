// The page runtime and the shared styles in the real window: the stored settings document
// applied to both pages, the status line with its captions, the debug log by logging mode, the
// palettes, the font classes and the embedded faces.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {after, before, describe, test} from "node:test";

import {invoke, launch, logLines, makeHome, openPreferences, settingsFile, waitForPage, waitForSettingsLoad} from "./harness.mjs";

function writeSettings(dirs, text) {
    fs.mkdirSync(path.dirname(settingsFile(dirs)), {recursive: true});
    fs.writeFileSync(settingsFile(dirs), text);
}

function status(driver) {
    return driver.executeScript(`
        const line = document.querySelector("footer div.statusline");
        const caption = getComputedStyle(line, "::before");
        return {text: line.textContent, classes: line.className, caption: caption.content,
                captionColor: caption.color, display: getComputedStyle(line).display};`);
}

// Reloads the current page with `text` as the stored document and waits until it was applied.
async function reloadWith(app, text) {
    writeSettings(app.dirs, text);
    await app.driver.navigate().refresh();
    await waitForPage(app.driver);
    await waitForSettingsLoad(app.driver);
}

// What the runtime applied: accents in the root's own style, root classes, the text area's
// wrapping, the visibility of the three optional elements and the three modes.
function applied(driver) {
    return driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        import("/api/settings.js").then((runtime) => {
            const root = document.documentElement;
            const shown = (selector) => {
                const element = document.querySelector(selector);
                return element && element.style.display;
            };
            const textarea = document.querySelector("textarea.textarea");
            done({
                accents: [root.style.getPropertyValue("--primary-accent"),
                          root.style.getPropertyValue("--secondary-accent")],
                classes: [...root.classList].sort().join(" "),
                whiteSpace: textarea ? textarea.style.whiteSpace : null,
                shown: [shown("footer div.statusline"), shown("div.linenumbers"),
                        shown("div.wordcount")],
                modes: [runtime.debugLogging, runtime.saveSession, runtime.autosave],
            });
        }, (error) => done(String(error)));`);
}

// Runs stat() of the page's own runtime for each message and resolves when all are done.
function statAll(driver, messages) {
    return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         import("/api/settings.js").then((runtime) =>
             Promise.all(arguments[0].map((msg) => runtime.stat(msg))))
             .then(() => done(null), (error) => done(String(error)));`,
        messages);
}

const defaults = ["#FFA500", "#FF6347"];
const hidden = ["none", "none", "none"];
const auto = ["auto", "auto", "auto"];

const documents = [
    {
        name: "every key set",
        text: JSON.stringify({
            general: {theme: "dark", colorscheme: "#112233-#445566", font: "mono"},
            editor: {wordwrap: "soft", statusline: "true", linenumbers: "true", wordcount: "true"},
            advanced: {debug: "never", cache: "always", autosave: "never"},
        }),
        // The gutter is shown, so the text area does not wrap whatever wordwrap says.
        expect: {
            accents: ["#112233", "#445566"],
            classes: "force-dark mono",
            whiteSpace: "pre",
            shown: ["block", "block", "block"],
            modes: ["never", "always", "never"],
        },
    },
    {
        name: "sections without keys",
        text: `{"general":{},"editor":{},"advanced":{}}`,
        expect: {
            accents: defaults,
            classes: "legib",
            whiteSpace: "break-spaces",
            shown: hidden,
            modes: auto,
        },
    },
    {
        name: "values in the wrong letter case",
        text: `{"general":{"theme":"Dark","font":"Mono","colorscheme":""},` +
            `"editor":{"wordwrap":"Off","statusline":"True"},` +
            `"advanced":{"debug":"Always","cache":"NEVER","autosave":"auto "}}`,
        expect: {
            accents: defaults,
            classes: "legib",
            whiteSpace: "pre-wrap",
            shown: hidden,
            modes: auto,
        },
    },
    {
        name: "JSON true against the text true",
        text: `{"general":{"theme":"light","font":"hwrite"},` +
            `"editor":{"statusline":true,"linenumbers":"yes","wordcount":"false",` +
            `"wordwrap":"off"},"advanced":{"debug":"always"}}`,
        expect: {
            accents: defaults,
            classes: "force-light hwrite",
            whiteSpace: "pre",
            shown: ["block", "none", "none"],
            modes: ["always", "auto", "auto"],
        },
    },
    {
        name: "three accent pieces and an unknown wrapping value",
        text: `{"general":{"colorscheme":"#010203-#040506-#070809","theme":"system",` +
            `"font":"serif"},"editor":{"wordwrap":"diagonal"},"advanced":{"cache":"never"}}`,
        expect: {
            accents: ["#010203", "#040506"],
            classes: "serif",
            whiteSpace: "pre-wrap",
            shown: hidden,
            modes: ["auto", "never", "auto"],
        },
    },
    {
        name: "the gutter shown by JSON true overrides hard wrapping",
        text: `{"general":{"font":"sans"},"editor":{"wordwrap":"hard","linenumbers":true},` +
            `"advanced":{}}`,
        expect: {
            accents: defaults,
            classes: "sans",
            whiteSpace: "pre",
            shown: ["none", "block", "none"],
            modes: auto,
        },
    },
];

describe("page runtime on the editor page", () => {
    let app;
    before(async () => {
        const dirs = makeHome();
        writeSettings(dirs, documents[0].text);
        app = await launch({dirs});
        await waitForSettingsLoad(app.driver);
    });
    after(async () => {
        await app?.quit();
    });

    test("applies each stored document as the settings table says", async () => {
        for (const [index, {name, text, expect}] of documents.entries()) {
            const before = logLines(app.dirs).length;
            if (index > 0) {
                await reloadWith(app, text);
            }
            assert.deepEqual(await applied(app.driver), expect, name);
            // The editor's own messages (session, autosave) may replace the load's on the status
            // line at any time, so the debug log tells how the load ended: no error in any
            // logging mode, and the success message where every message is logged.
            await invoke(app.driver, "settings", {kind: "load", data: ""});
            const logged = logLines(app.dirs).slice(before);
            assert.ok(!logged.includes("! Invalid settings file format"), name);
            if (expect.modes[0] === "always") {
                assert.ok(logged.includes(": Loaded settings successfully"), name);
            }
        }
    });

    test("a document that cannot be applied whole keeps what came before the failure", async () => {
        const cases = [
            ["an empty object", "{}", {accents: ["", ""], classes: "legib"}],
            ["text that is not JSON", "general: dark", {accents: ["", ""], classes: "legib"}],
            ["JSON that is not an object", "[1]", {accents: ["", ""], classes: "legib"}],
            [
                "no editor section",
                `{"general":{"theme":"dark","colorscheme":"#0000ff-#00ff00"},` +
                    `"advanced":{"debug":"never"}}`,
                {accents: ["#0000ff", "#00ff00"], classes: "force-dark legib"},
            ],
        ];
        for (const [name, text, expect] of cases) {
            await reloadWith(app, text);
            const state = await applied(app.driver);
            assert.deepEqual(state.accents, expect.accents, name);
            assert.equal(state.classes, expect.classes, name);
            assert.deepEqual(state.modes, auto, name);
            assert.deepEqual(state.shown, ["", "", ""], name);
            const shown = await status(app.driver);
            assert.equal(shown.text, "Invalid settings file format", name);
            assert.equal(shown.classes, "statusline error", name);
            const lines = logLines(app.dirs);
            assert.equal(lines.at(-1), "! Invalid settings file format", name);
        }
    });

    test("each status class shows its caption in its colour", async () => {
        // With the editor's timers silent, only these messages reach the status line.
        await reloadWith(
            app,
            `{"general":{},"editor":{"statusline":"true"},` +
                `"advanced":{"autosave":"never","cache":"never"}}`);
        const cases = [
            [": saved it", "statusline success", "\"Success: \"", "rgb(0, 255, 0)", "saved it"],
            ["! broke it", "statusline error", "\"Error: \"", "rgb(255, 0, 0)", "broke it"],
            ["# note it", "statusline info", "\"Info: \"", "rgb(102, 51, 153)", "note it"],
            ["?>plain", "statusline", "\"Status: \"", "rgb(255, 165, 0)", "plain"],
            ["x", "statusline", "\"Status: \"", "rgb(255, 165, 0)", ""],
            ["<b>", "statusline", "\"Status: \"", "rgb(255, 165, 0)", ">"],
        ];
        for (const [msg, classes, caption, captionColor, text] of cases) {
            await statAll(app.driver, [msg]);
            assert.deepEqual(
                await status(app.driver), {text, classes, caption, captionColor, display: "block"},
                msg);
        }
        // An empty or missing message leaves the line as it was.
        await app.driver.executeAsyncScript(`
            const done = arguments[arguments.length - 1];
            import("/api/settings.js").then((r) => Promise.all([r.stat(""), r.stat()]))
                .then(() => done(null));`);
        assert.equal((await status(app.driver)).text, ">");
    });

    test("the debug log receives each message at most once, by logging mode", async () => {
        const messages = [": ok", "! failed", "# note", "-- other"];
        const expected = {
            always: messages,
            auto: ["! failed", "# note"],
            never: [],
        };
        for (const [mode, lines] of Object.entries(expected)) {
            const before = logLines(app.dirs).length;
            await reloadWith(
                app,
                `{"general":{},"editor":{},` +
                    `"advanced":{"debug":"${mode}","autosave":"never","cache":"never"}}`);
            // The page that was replaced may have sent its session on the way out.
            const load =
                logLines(app.dirs).slice(before).filter((line) => line !== ": Saved session");
            // The load's first message is shown before the mode is applied.
            assert.deepEqual(
                load, mode === "always" ? [": Loaded settings successfully"] : [], `${mode} load`);
            const start = logLines(app.dirs).length;
            await statAll(app.driver, messages);
            assert.deepEqual(logLines(app.dirs).slice(start), lines, mode);
        }
    });

    test("a later message is never replaced by an earlier one still being logged", async () => {
        await reloadWith(
            app,
            `{"general":{},"editor":{},"advanced":{"debug":"auto","autosave":"never",` +
                `"cache":"never"}}`);
        // The error waits for its log call; the success after it does not.
        await app.driver.executeAsyncScript(`
            const done = arguments[arguments.length - 1];
            import("/api/settings.js").then((r) => {
                const first = r.stat("! first");
                const second = r.stat(": second");
                return Promise.all([first, second]);
            }).then(() => done(null));`);
        assert.deepEqual(await status(app.driver), {
            text: "second",
            classes: "statusline success",
            caption: "\"Success: \"",
            captionColor: "rgb(0, 255, 0)",
            display: "none",
        });
    });

    test("rejected calls: a failed load is reported, a failed log call shows nothing", async () => {
        await reloadWith(app, `{"general":{},"editor":{},"advanced":{}}`);
        const before = logLines(app.dirs).length;
        // Second instances of the runtime, each evaluated with a command call that refuses
        // its settings load or its log call.
        const outcome = await app.driver.executeAsyncScript(`
                 const done = arguments[arguments.length - 1];
                 const api = window.__VELTO__.core;
                 const real = api.invoke;
                 const refusing = (name, reason) => (cmd, args) =>
                     cmd === name ? Promise.reject(reason) : real(cmd, args);
                 (async () => {
                     api.invoke = refusing("settings", "refused for the test");
                     await import("/api/settings.js?refused-load");
                     api.invoke = refusing("stat", "no log");
                     const logless = await import("/api/settings.js?refused-log");
                     api.invoke = real;
                     window.dispatchEvent(new Event("DOMContentLoaded"));
                     const line = document.querySelector("footer div.statusline");
                     line.textContent = "unchanged";
                     await logless.stat("! not shown");
                     return line.textContent;
                 })().then(done, (error) => done(String(error)));`);
        assert.equal(outcome, "unchanged");
        await app.driver.wait(
            () => logLines(app.dirs).slice(before).includes(
                "! Failed to load settings: refused for the test"),
            10000);
        assert.ok(!logLines(app.dirs).includes("! not shown"));
    });

    test("the font classes set the text font; the interface font never changes", async () => {
        const fonts = await app.driver.executeScript(`
            const root = document.documentElement;
            const probe = (font) => {
                const element = document.createElement("span");
                element.style.font = font;
                document.body.append(element);
                const style = getComputedStyle(element);
                const found = [style.fontFamily, style.fontSize, style.lineHeight,
                               style.fontWeight];
                element.remove();
                return found;
            };
            const saved = root.className;
            const result = {};
            for (const name of ["", "sans", "serif", "legib", "mono", "hwrite"]) {
                root.className = name;
                result[name || "none"] = {text: probe("var(--text-font)"),
                                          ui: probe("var(--font)")};
            }
            root.className = saved;
            result.root = [getComputedStyle(root).fontFamily,
                           getComputedStyle(root).fontSynthesis];
            return result;`);
        const ui = ["OpenSans, sans-serif", "16px", "18px", "400"];
        assert.deepEqual(fonts, {
            none: {text: ["JetBrainsMono, monospace", "16px", "20px", "400"], ui},
            sans: {text: ["SourceSans, sans-serif", "16px", "18px", "400"], ui},
            serif: {text: ["CrimsonPro, serif", "16px", "18px", "400"], ui},
            legib: {text: ["OpenSans, sans-serif", "16px", "18px", "400"], ui},
            mono: {text: ["JetBrainsMono, monospace", "16px", "20px", "400"], ui},
            hwrite: {text: ["PlaywriteGBS, sans-serif", "16px", "20px", "400"], ui},
            root: ["OpenSans, sans-serif", "none"],
        });
    });

    test("every embedded face loads, upright and italic", async () => {
        const faces = await app.driver.executeAsyncScript(`
            const done = arguments[arguments.length - 1];
            const all = [...document.fonts];
            Promise.all(all.map((face) => face.load().catch(() => null))).then(() => done({
                faces: all.map((face) => [face.family.replace(/["']/g, ""), face.style,
                                          face.status]).sort(),
                italic: document.fonts.check("italic 16px CrimsonPro"),
            }));`);
        const families = ["CrimsonPro", "JetBrainsMono", "OpenSans", "PlaywriteGBS", "SourceSans"];
        assert.deepEqual(
            faces.faces,
            families.flatMap(
                (family) => [[family, "italic", "loaded"], [family, "normal", "loaded"]]));
        assert.equal(faces.italic, true);
    });

    test("bold text takes each face's own bold, and nothing is synthesised", async () => {
        const found = await app.driver.executeAsyncScript(
            `
            const done = arguments[arguments.length - 1];
            const faces = [...document.fonts];
            Promise.all(faces.map((face) => face.load())).then(() => {
                const width = (font) => {
                    const span = document.createElement("span");
                    span.style.font = font;
                    span.textContent = "Bold and regular words";
                    document.body.append(span);
                    const found = span.getBoundingClientRect().width;
                    span.remove();
                    return found;
                };
                done({
                    weights: [...new Set(faces.map((face) =>
                        face.family.replace(/["']/g, "") + " " + face.weight))].sort(),
                    widths: Object.fromEntries(arguments[0].map((family) =>
                        [family, [width("400 16px " + family), width("700 16px " + family)]])),
                });
            });`,
            ["SourceSans", "CrimsonPro", "OpenSans", "PlaywriteGBS"]);
        // Each face spans its file's weight axis, both styles alike.
        assert.deepEqual(found.weights, [
            "CrimsonPro 200 900",
            "JetBrainsMono 100 800",
            "OpenSans 300 800",
            "PlaywriteGBS 100 400",
            "SourceSans 200 900",
        ]);
        // Bold runs of the proportional faces are wider, as their own bold is; Playwrite's axis
        // ends at 400, and with nothing synthesised its bold stays as wide as its regular.
        for (const [family, [regular, bold]] of Object.entries(found.widths)) {
            if (family === "PlaywriteGBS") {
                assert.equal(bold, regular, family);
            } else {
                assert.ok(bold > regular, `${family}: ${bold} against ${regular}`);
            }
        }
    });
});

describe("first run and the preferences page", () => {
    let app;
    before(async () => {
        app = await launch();
        await waitForSettingsLoad(app.driver);
    });
    after(async () => {
        await app?.quit();
    });

    test("the first load creates an empty document and logs that nothing was found", async () => {
        assert.equal(fs.readFileSync(settingsFile(app.dirs), "utf8"), "");
        await app.driver.wait(() => logLines(app.dirs).length > 0, 5000);
        assert.deepEqual(logLines(app.dirs), ["# No settings content found"]);
        // Shown hidden, and replaced there by the editor's first session save, which started
        // after it and did not wait for a log call.
        const shown = await status(app.driver);
        assert.equal(shown.display, "none");
    });

    test("the preferences page applies a document without an editor section whole", async () => {
        writeSettings(
            app.dirs,
            `{"general":{"theme":"dark","colorscheme":"#123456-#654321","font":"serif"},` +
                `"advanced":{"debug":"never","cache":"always","autosave":"never"}}`);
        const {driver} = app;
        const {main} = await openPreferences(driver);
        try {
            const state = await applied(driver);
            assert.deepEqual(state.accents, ["#123456", "#654321"]);
            assert.equal(state.classes, "force-dark serif");
            assert.deepEqual(state.modes, ["never", "always", "never"]);
            const shown = await status(driver);
            assert.equal(shown.text, "Loaded settings successfully");
            assert.equal(shown.display, "none");
        } finally {
            await driver.close();
            await driver.switchTo().window(main);
        }
    });
});

// The palette of each theme against what the desktop prefers. GTK's dark preference reaches the
// page's colour-scheme query.
const palettes = {
    light: {
        color: "hsl(0, 0%, 10%)",
        background: "hsl(0, 0%, 90%)",
        "--color": "hsl(0, 0%, 10%)",
        "--complement": "hsl(0, 0%, 90%)",
        "--bg-light": "hsl(0, 0%, 100%)",
        "--bg-dark": "hsl(210, 10%, 90%)",
        "--shadow": "hsl(0, 0%, 80%)",
    },
    dark: {
        color: "hsl(0, 0%, 90%)",
        background: "hsl(0, 0%, 10%)",
        "--color": "hsl(0, 0%, 90%)",
        "--complement": "hsl(0, 0%, 10%)",
        "--bg-light": "hsl(0, 0%, 20%)",
        "--bg-dark": "hsl(0, 0%, 10%)",
        "--shadow": "hsl(0, 0%, 30%)",
    },
};

// Every palette value as the page computes it, each compared as a colour.
function palette(driver, expected) {
    return driver.executeScript(
        `
        const root = document.documentElement;
        const style = getComputedStyle(root);
        const probe = document.createElement("i");
        document.body.append(probe);
        const asColour = (value) => {
            probe.style.color = value;
            return getComputedStyle(probe).color;
        };
        const found = {color: style.color, background: style.backgroundColor};
        for (const name of ["--color", "--complement", "--bg-light", "--bg-dark", "--shadow"]) {
            found[name] = asColour(style.getPropertyValue(name).trim());
        }
        found.expected = Object.fromEntries(
            Object.entries(arguments[0]).map(([key, value]) => [key, asColour(value)]));
        probe.remove();
        return found;`,
        expected);
}

for (const desktop of ["light", "dark"]) {
    describe(`palettes on a desktop that prefers ${desktop}`, () => {
        let app;
        before(async () => {
            const dirs = makeHome();
            writeSettings(dirs, `{"general":{},"editor":{},"advanced":{}}`);
            const env = desktop === "dark" ? {GTK_THEME: "Adwaita:dark"} : {};
            app = await launch({dirs, env});
            await waitForSettingsLoad(app.driver);
        });
        after(async () => {
            await app?.quit();
        });

        test("system, light and dark themes", async () => {
            for (const [theme, expected] of [
                     ["system", desktop], ["light", "light"], ["dark", "dark"]]) {
                await reloadWith(app, `{"general":{"theme":"${theme}"},"editor":{},"advanced":{}}`);
                const {expected: wanted, ...found} = await palette(app.driver, palettes[expected]);
                assert.deepEqual(found, wanted, `${theme} on ${desktop}`);
            }
        });
    });
}
