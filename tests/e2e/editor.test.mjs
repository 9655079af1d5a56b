// The editor page in the real window: its markup and styles, the keyboard shortcuts, the menus,
// the shortcut panel, the tab strip, and the links of the preview, which never take the window
// away from its page.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {after, before, describe, test} from "node:test";
import {Key} from "selenium-webdriver";

import {callInPage, openTabs, pressCtrl, recordCalls, recordedCalls, settle, tabState, writeSettings} from "./editor_page.mjs";
import {launch, makeHome, visibleWindows, waitForDialog, xdotool} from "./harness.mjs";

// The page as served, before its scripts change anything.
function servedMarkup(driver) {
    return driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        fetch("/editor.htm").then((r) => r.text()).then((text) => {
            const page = new DOMParser().parseFromString(text, "text/html");
            const name = (e) => e.localName + [...e.classList].map((c) => "." + c).join("");
            const nav = page.querySelector("nav");
            const panel = page.querySelector("dialog.kbd-shortcuts");
            const main = page.querySelector("main");
            done({
                root: [page.documentElement.lang, page.documentElement.className],
                head: {
                    charset: page.querySelector("meta[charset]")?.getAttribute("charset"),
                    viewport: page.querySelector("meta[name=viewport]")?.content,
                    description: page.querySelector("meta[name=description]")?.content,
                    styles: [...page.querySelectorAll("head link[rel=stylesheet]")]
                        .map((l) => l.getAttribute("href")),
                    title: page.title,
                },
                bodyClass: page.body.className,
                children: [...page.body.children].map(name),
                menus: [...nav.children].map((section) => [name(section),
                    [...section.children].map(name), section.querySelector("h3").textContent,
                    section.querySelector("div").id,
                    [...section.querySelectorAll("div button")].map((b) => [b.id, b.textContent])]),
                strip: page.querySelector("div.tabhandle").innerHTML,
                close: [panel.children[0].outerHTML],
                rows: [...panel.querySelectorAll("div.kbd-wrapper > div.kbd-entry")].map((row) =>
                    [row.querySelector("button").dataset.action,
                     row.querySelector("button").textContent,
                     [...row.querySelectorAll("kbd")].map((k) => k.textContent),
                     row.textContent]),
                main: [...main.children].map(name),
                container: [...main.querySelector("section.container").children].map(name),
                field: [main.querySelector("input.filename").type,
                        main.querySelector("input.filename").title],
                inputArea: main.querySelector("div.input-area").innerHTML.replace(/\\s+/g, " "),
                status: page.querySelector("footer > div.statusline").textContent,
                wordcount: [...page.querySelectorAll("div.wordcount > div > span")]
                    .map((s) => [s.id, s.textContent]),
                scripts: [...page.querySelectorAll("script")].map((s) =>
                    [s.type, s.getAttribute("src"), name(s.parentElement)]),
            });
        }, (error) => done(String(error)));`);
}

// The open or closed state of both dropdowns, from their own inline style.
function dropdowns(driver) {
    return driver.executeScript(`
        return ["nav-file", "nav-view"].map((id) => {
            const style = document.getElementById(id).style;
            return [style.display, style.opacity, style.visibility].join(" ");
        });`);
}

const shown = "block 1 visible";
const hidden = "none 0 hidden";

// Clicks an entry of a menu once its dropdown has faded in.
async function clickMenuEntry(driver, title, id) {
    await (await driver.findElement({xpath: `//nav//h3[text()="${title}"]`})).click();
    await driver.wait(
        () => driver.executeScript(
            "return getComputedStyle(document.getElementById(arguments[0]).parentElement)" +
                ".opacity === '1'",
            id),
        5000);
    await (await driver.findElement({id})).click();
}

// The font size of the text area and the three other zoomed elements, in pixels to one decimal.
async function zoomSizes(driver) {
    const sizes = await driver.executeScript(`
        return ["div.linenumbers", "textarea.textarea", "input.filename", "div.preview"]
            .map((s) => getComputedStyle(document.querySelector(s)).fontSize);`);
    return sizes.map((size) => `${Math.round(parseFloat(size) * 10) / 10}px`);
}

// The shortcut panel: open or not, the outlined entry, the focused element.
function panelState(driver) {
    return driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        import("/js/editor/dialogs.js").then((dialogs) => {
            const panel = document.querySelector("dialog.kbd-shortcuts");
            const buttons = [...panel.querySelectorAll(".kbd-entry button")];
            done({
                open: panel.open && panel.matches(":modal"),
                activeIndex: dialogs.activeIndex,
                outlined: buttons.filter((b) => b.style.outlineStyle !== "none")
                    .map((b) => [b.textContent, b.style.outline]),
                focus: document.activeElement.className,
            });
        });`);
}

// The status messages that the page sent to the debug log since recordCalls (every message, in
// logging mode "always"), without those of the two timers, which may come at any time.
async function messages(driver) {
    await settle(driver);
    return (await recordedCalls(driver, "stat"))
        .map((call) => call.payload.data)
        .filter((message) => !message.startsWith(": Autosaved") && message !== ": Saved session");
}

describe("the editor page", () => {
    let app;
    let driver;
    before(async () => {
        const dirs = makeHome();
        // Every status message then reaches the host, where the tests can read them in order;
        // and no autosave writes the tabs' made-up paths.
        writeSettings(dirs, {debug: "always", autosave: "never"});
        app = await launch({dirs});
        ({driver} = app);
        await settle(driver);
    });
    after(async () => {
        await app?.quit();
    });

    test("holds the whole markup, in order", async () => {
        const ctrl = (key) => ["Ctrl", key];
        const rows = [
            ["save_file", "Save File", ctrl("S")],
            ["open_file", "Open File", ctrl("O")],
            ["open_folder", "Open Folder", ["Ctrl", "Shift", "O"]],
            ["open_settings", "Open Settings", ctrl(",")],
            ["add_tab", "Add Tab", ctrl("T")],
            ["rm_tab", "Remove Tab", ctrl("W")],
            ["previous_tab", "Previous Tab", ctrl("P")],
            ["next_tab", "Next Tab", ctrl("N")],
            ["zoom_in", "Zoom In", ctrl("+")],
            ["reset_zoom", "Reset Zoom", ctrl("=")],
            ["zoom_out", "Zoom Out", ctrl("-")],
            ["reload", "Reload", ctrl("R")],
        ].map(([action, caption, keys]) => [action, caption, keys, caption + keys.join(" + ")]);
        const modules = [
            "api/settings.js", "api/f-end.js", "api/b-end.js", "js/editor/main.js",
            "js/editor/tabs.js", "js/editor/dialogs.js", "js/editor/navbar.js",
            "js/editor/master.js"
        ].map((src) => ["module", src, "body.editor"]);
        const markup = await servedMarkup(driver);
        assert.match(markup.head.description, /text editor/);
        delete markup.head.description;
        assert.deepEqual(markup, {
            root: ["en", "legib"],
            head: {
                charset: "utf-8",
                viewport: "width=device-width, initial-scale=1.0",
                styles: [
                    "css/share/win.css", "css/share/fonts.css", "css/editor/main.css",
                    "css/editor/layout.css", "css/editor/tabs.css", "css/editor/dialogs.css"
                ],
                title: "Pendra",
            },
            bodyClass: "editor",
            children: [
                "nav", "div.tabhandle", "dialog.kbd-shortcuts", "main", "footer", "div.wordcount",
                ...modules.map(() => "script"), "div.script-wrapper"
            ],
            menus: [
                [
                    "div.nav-section", ["h3", "div"], "File", "nav-file",
                    [
                        ["f-new", "New"], ["f-open", "Open"], ["f-open_folder", "Open Folder"],
                        ["f-save", "Save"], ["f-save_as", "Save as"]
                    ]
                ],
                [
                    "div.nav-section", ["h3", "div"], "View", "nav-view",
                    [
                        ["v-zoom_i", "Zoom In"], ["v-zoom_r", "Reset Zoom"],
                        ["v-zoom_o", "Zoom Out"], ["v-settings", "Preferences"],
                        ["v-kbd", "Shortcut Panel"]
                    ]
                ],
            ],
            strip: "<button class=\"NewTab\">+</button>",
            close: ["<button class=\"close\" autofocus=\"\">\u2716</button>"],
            rows,
            main: ["section.container", "div.preview"],
            container: ["input.filename", "div.input-area"],
            field: ["text", "filename input"],
            inputArea: " <div class=\"linenumbers\"><span></span></div> " +
                "<textarea class=\"textarea\" title=\"file contents\"></textarea> ",
            status: "200 OK",
            wordcount: [["words", "0"], ["", "words, "], ["chars", "0"], ["", "characters"]],
            scripts: [...modules, ["module", "api/wasm/writer.js", "div.script-wrapper"]],
        });
    });

    test("the editor's style sheets give the layout, the menus and the ripple", async () => {
        const styles = await driver.executeScript(`
            const rules = [...document.styleSheets].flatMap((sheet) =>
                [...sheet.cssRules].map((rule) => [sheet.href.split("/").pop(), rule]));
            const find = (text) => rules.find(([, rule]) => rule.selectorText === text ||
                                                            rule.name === text) || [];
            const [sheet, ripple] = find("ripple");
            const marker = find("nav div button:hover::before")[1];
            const computed = (selector, ...names) => {
                const style = getComputedStyle(document.querySelector(selector));
                return names.map((name) => style.getPropertyValue(name));
            };
            return {
                ripple: [sheet, [...ripple.cssRules].map((frame) => [frame.keyText,
                    frame.style.width, frame.style.height, frame.style.opacity])],
                marker: [marker.style.content, marker.style.position, marker.style.left],
                // Until the settings choose a wrapping, the text area does not wrap, since the
                // gutter beside it numbers text lines.
                unwrapped: find(".textarea")[1].style.whiteSpace,
                main: computed("main", "display", "flex-direction", "align-items"),
                strip: computed("div.tabhandle", "display", "overflow-x", "border-bottom-style"),
                tab: computed("div.tabhandle button", "max-width", "text-overflow",
                              "white-space"),
                dropdown: computed("#nav-file", "display", "position", "z-index", "transition"),
                entry: computed(".kbd-entry", "display", "justify-content"),
                kbd: computed(".kbd-entry kbd", "font-family", "border-radius"),
                panel: computed("dialog.kbd-shortcuts", "border-top-color", "border-radius",
                                "max-width"),
            };`);
        assert.deepEqual(styles, {
            ripple: ["tabs.css", [["0%", "0px", "0px", "0.75"], ["100%", "300%", "300%", "-0.25"]]],
            marker: ["\"\u27e9 \"", "absolute", "0px"],
            unwrapped: "pre",
            // The window is narrower than 720px: the preview stands below the text.
            main: ["flex", "column", "center"],
            strip: ["flex", "auto", "solid"],
            tab: ["120px", "ellipsis", "nowrap"],
            dropdown: ["none", "absolute", "10", "opacity 0.5s, visibility 0.5s"],
            entry: ["flex", "space-between"],
            kbd: ["JetBrainsMono, monospace", "4px"],
            panel: ["rgb(204, 204, 204)", "8px", "512px"],
        });
    });

    test("the dropdowns toggle by their titles and close at a click outside the bar", async () => {
        const title = async (text) =>
            (await driver.findElement({xpath: `//nav//h3[text()="${text}"]`})).click();
        // Closed at load by the style sheet alone.
        assert.deepEqual(await dropdowns(driver), ["  ", "  "]);
        await title("File");
        assert.deepEqual(await dropdowns(driver), [shown, "  "]);
        // A click in the other section opens it and leaves this one open.
        await title("View");
        assert.deepEqual(await dropdowns(driver), [shown, shown]);
        await title("File");
        assert.deepEqual(await dropdowns(driver), [hidden, shown]);
        await (await driver.findElement({css: "textarea.textarea"})).click();
        assert.deepEqual(await dropdowns(driver), [hidden, hidden]);

        // An entry runs its action and closes its own dropdown.
        const before = (await tabState(driver)).tabCount;
        await clickMenuEntry(driver, "File", "f-new");
        assert.equal((await tabState(driver)).tabCount, before + 1);
        assert.deepEqual(await dropdowns(driver), [hidden, hidden]);
    });

    test("zoom: the View entries and the Ctrl keys step the same way", async () => {
        const normal = ["16px", "16px", "16px", "16px"];
        assert.deepEqual(await zoomSizes(driver), normal);
        await pressCtrl(driver, "+", {shift: true});
        await pressCtrl(driver, "+", {shift: true});
        const twoIn = await zoomSizes(driver);
        assert.deepEqual(twoIn, Array(4).fill("19.2px"));
        await pressCtrl(driver, "=");
        assert.deepEqual(await zoomSizes(driver), normal);
        await pressCtrl(driver, "-");
        const byKey = await zoomSizes(driver);
        assert.deepEqual(byKey, Array(4).fill("14.4px"));
        await clickMenuEntry(driver, "View", "v-zoom_r");
        assert.deepEqual(await zoomSizes(driver), normal);
        await clickMenuEntry(driver, "View", "v-zoom_o");
        assert.deepEqual(await zoomSizes(driver), byKey);
        await clickMenuEntry(driver, "View", "v-zoom_i");
        await clickMenuEntry(driver, "View", "v-zoom_i");
        await clickMenuEntry(driver, "View", "v-zoom_i");
        assert.deepEqual(await zoomSizes(driver), twoIn);
        await clickMenuEntry(driver, "View", "v-zoom_r");
        assert.deepEqual(await zoomSizes(driver), normal);
    });

    test("Caps Lock and Shift keep letters from matching, except Open Folder", async () => {
        const {display} = app;
        const [window] = await visibleWindows(display);
        await (await driver.findElement({css: "textarea.textarea"})).click();
        await recordCalls(driver);
        const tabs = (await tabState(driver)).tabCount;
        // xdotool, since the driver has no Caps Lock; its events arrive in order, so once the
        // folder dialog is up, the keys before it have been handled.
        const cancelFolderDialog = async () => {
            const dialog = await waitForDialog(display, "^Select Folder$");
            // Without clearing modifiers, which would leave Caps Lock switched off.
            await xdotool(display, ["key", "Escape"]);
            await driver.wait(async () => !(await visibleWindows(display)).includes(dialog), 10000);
            await xdotool(display, ["windowfocus", "--sync", window]);
        };
        await xdotool(display, ["windowfocus", "--sync", window]);
        await xdotool(display, ["key", "Caps_Lock"]);
        try {
            await xdotool(display, ["key", "ctrl+o", "ctrl+s", "ctrl+t", "ctrl+w", "ctrl+shift+o"]);
            await cancelFolderDialog();
        } finally {
            await xdotool(display, ["key", "Caps_Lock"]);
        }
        await xdotool(display, ["key", "ctrl+shift+s", "ctrl+shift+t", "ctrl+shift+o"]);
        await cancelFolderDialog();

        await settle(driver);
        const dialogs = (await recordedCalls(driver)).filter((c) => c.cmd.startsWith("plugin:"));
        assert.deepEqual(dialogs, [
            {cmd: "plugin:dialog|open", payload: {options: {multiple: false, directory: true}}},
            {cmd: "plugin:dialog|open", payload: {options: {multiple: false, directory: true}}},
        ]);
        assert.equal((await tabState(driver)).tabCount, tabs);
    });

    test("Ctrl+T adds, Ctrl+P and Ctrl+N wrap, Ctrl+W removes", async () => {
        await openTabs(driver, [["/n/a.md", "a"], ["/n/b.md", "b"], ["/n/c.md", "c"]]);
        const shownPath = async () => (await tabState(driver)).fields[0];
        assert.equal(await shownPath(), "/n/a.md");
        await pressCtrl(driver, "p");
        assert.equal(await shownPath(), "/n/c.md");
        await pressCtrl(driver, "n");
        assert.equal(await shownPath(), "/n/a.md");
        await pressCtrl(driver, "n");
        assert.equal(await shownPath(), "/n/b.md");

        await recordCalls(driver);
        await pressCtrl(driver, "t");
        let state = await tabState(driver);
        assert.equal(state.tabCount, 4);
        assert.equal(state.currentTab, 4);
        assert.deepEqual(state.fields, ["", ""]);
        await pressCtrl(driver, "w");
        state = await tabState(driver);
        assert.deepEqual(state.tabs.map(([, [p]]) => p), ["/n/a.md", "/n/b.md", "/n/c.md"]);
        assert.equal(state.currentTab, 1);
        assert.deepEqual(await messages(driver), [": Removed tab 3"]);
    });

    test("the shortcut panel: arrows wrap, Enter runs the selection, Escape closes", async () => {
        await clickMenuEntry(driver, "View", "v-kbd");
        let state = await panelState(driver);
        assert.equal(state.open, true);
        assert.equal(state.focus, "close");
        assert.deepEqual(state.outlined, [["Save File", "0.12rem solid var(--primary-accent)"]]);

        const keys = (...list) => driver.actions().sendKeys(...list).perform();
        await keys(Key.ARROW_UP);
        assert.deepEqual((await panelState(driver)).outlined.map(([t]) => t), ["Reload"]);
        await keys(Key.ARROW_DOWN);
        assert.deepEqual((await panelState(driver)).outlined.map(([t]) => t), ["Save File"]);
        await keys(Key.ARROW_DOWN, Key.ARROW_DOWN, Key.ARROW_DOWN, Key.ARROW_DOWN);
        assert.equal((await panelState(driver)).activeIndex, 4);

        // The pointer moves the highlight only; Enter runs the entry of the selection.
        const zoomIn = await driver.findElement({css: "button[data-action=zoom_in]"});
        await driver.actions().move({origin: zoomIn}).perform();
        state = await panelState(driver);
        assert.deepEqual([state.activeIndex, state.outlined.map(([t]) => t)], [4, ["Zoom In"]]);
        const tabs = (await tabState(driver)).tabCount;
        const sizes = await zoomSizes(driver);
        await keys(Key.ENTER);
        assert.equal((await tabState(driver)).tabCount, tabs + 1);
        assert.deepEqual(await zoomSizes(driver), sizes);
        assert.equal((await panelState(driver)).open, true);

        // Escape closes; the selection is still there when the panel opens again.
        await keys(Key.ESCAPE);
        assert.equal((await panelState(driver)).open, false);
        await clickMenuEntry(driver, "View", "v-kbd");
        assert.equal((await panelState(driver)).activeIndex, 4);
        await keys(Key.ARROW_DOWN);
        state = await panelState(driver);
        assert.deepEqual([state.activeIndex, state.outlined.map(([t]) => t)], [5, ["Remove Tab"]]);

        // A click runs its entry and leaves the panel open; the close button closes it.
        await callInPage(driver, "/js/editor/tabs.js", "switchTab", 1);
        await (await driver.findElement({css: "button[data-action=next_tab]"})).click();
        assert.equal((await tabState(driver)).currentTab, 2);
        assert.equal((await panelState(driver)).open, true);
        await (await driver.findElement({css: "dialog button.close"})).click();
        assert.equal((await panelState(driver)).open, false);
    });

    test("tabs: switching by the strip, removing with renumbering and its messages", async () => {
        const pairs = [["/n/one.md", "1"], ["/n/two.md", "2"], ["/n/three.md", "3"]];
        await openTabs(driver, pairs);
        const buttons = await driver.findElements({css: "div.tabhandle button.tab-button"});
        await buttons[1].click();
        let state = await tabState(driver);
        assert.deepEqual(state.strip, [
            ["tab-button", "false", "one.md"],
            ["tab-button active", "true", "two.md"],
            ["tab-button", "false", "three.md"],
            ["NewTab", null, "+"],
        ]);
        assert.deepEqual(state.fields, pairs[1]);

        await recordCalls(driver);
        await pressCtrl(driver, "w");
        state = await tabState(driver);
        assert.deepEqual(state.tabs, [[1, pairs[0]], [2, pairs[2]]]);
        assert.deepEqual([state.currentTab, state.fields], [1, pairs[0]]);
        assert.deepEqual(await messages(driver), [": Removed tab 2"]);

        // Removing the last of three reports the new count.
        await openTabs(driver, pairs);
        await recordCalls(driver);
        await callInPage(driver, "/js/editor/tabs.js", "rmTab", 3);
        assert.deepEqual((await tabState(driver)).tabs, [[1, pairs[0]], [2, pairs[1]]]);
        assert.deepEqual(await messages(driver), [": Removed tab 2"]);

        // Removing the only tab leaves one empty tab and reports twice.
        await openTabs(driver, [pairs[0]]);
        await recordCalls(driver);
        await pressCtrl(driver, "w");
        state = await tabState(driver);
        assert.deepEqual([state.tabs, state.fields], [[[1, ["", ""]]], ["", ""]]);
        assert.deepEqual(await messages(driver), [": Removed tab 1", ": Removed tab 1"]);

        // A number that the table does not hold.
        await recordCalls(driver);
        await callInPage(driver, "/js/editor/tabs.js", "rmTab", 7);
        assert.deepEqual(await messages(driver), ["# Tab does not exist: 7"]);
    });

    test("a tab's label is the last part of its path, also while it is typed", async () => {
        await openTabs(driver, [["", ""]]);
        const field = await driver.findElement({css: "input.filename"});
        const label = async () => (await tabState(driver)).strip[0][2];
        assert.equal(await label(), "New Tab");
        const cases = [
            ["/home/me/notes/", ""],
            ["C:\\Users\\me\\notes.txt", "notes.txt"],
            ["/srv/a\\b/c.md", "c.md"],
            ["relative.md", "relative.md"],
            [" ", " "],
        ];
        for (const [typed, expected] of cases) {
            await field.clear();
            await field.sendKeys(typed);
            assert.equal(await label(), expected, typed);
        }
        // Clearing the field gives the caption of an unnamed tab again.
        await field.sendKeys(Key.BACK_SPACE);
        assert.equal(await label(), "New Tab");
        // A rebuilt strip labels the stored paths the same way.
        await openTabs(driver, cases.map(([typed]) => [typed, ""]));
        assert.deepEqual(
            (await tabState(driver)).strip.map(([, , text]) => text),
            // Paths are trimmed when a tab is added.
            ["", "notes.txt", "c.md", "relative.md", "New Tab", "+"]);
    });
});

// A handler for web and mail links that writes each address it is given to a file, installed as
// the desktop's default through the XDG folders of the test.
function installLinkHandler(dirs) {
    const opened = path.join(dirs.root, "opened.txt");
    const script = path.join(dirs.root, "open-link");
    fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, {mode: 0o755});
    const applications = path.join(dirs.data, "applications");
    fs.mkdirSync(applications, {recursive: true});
    const schemes = ["http", "https", "mailto"].map((s) => `x-scheme-handler/${s}`);
    fs.writeFileSync(
        path.join(applications, "pendra-test-links.desktop"),
        `[Desktop Entry]\nType=Application\nName=Links\nExec=${script} %u\n` +
            `MimeType=${schemes.join(";")};\n`);
    fs.writeFileSync(
        path.join(dirs.config, "mimeapps.list"),
        `[Default Applications]\n${
            schemes.map((s) => `${s}=pendra-test-links.desktop`).join("\n")}\n`);
    return () =>
               (fs.existsSync(opened) ? fs.readFileSync(opened, "utf8").split("\n").slice(0, -1) :
                                        []);
}

describe("links never take the window away from its page", () => {
    let app;
    let driver;
    let opened;
    before(async () => {
        const dirs = makeHome();
        opened = installLinkHandler(dirs);
        writeSettings(dirs, {autosave: "never"});
        app = await launch({dirs});
        ({driver} = app);
    });
    after(async () => {
        await app?.quit();
    });

    // Clicks the element in the middle of the window, clear of the status line and the word
    // count fixed at its bottom.
    async function click(css) {
        const element = await driver.findElement({css});
        await driver.executeScript("arguments[0].scrollIntoView({block: 'center'})", element);
        await element.click();
    }

    // Clicks the element and waits until the link handler has received `address`.
    async function follow(css, address) {
        await click(css);
        await driver.wait(() => opened().includes(address), 10000, `${address} was not opened`);
    }

    test("web and mail links open outside; a fragment link scrolls the preview", async () => {
        const filler = Array.from({length: 80}, (_, i) => `Line ${i}.`).join("\n\n");
        const text = "[web](https://example.org/page)\n\n[mail](mailto:someone@example.org)\n\n" +
            `[jump](#far)\n\n${filler}\n\n## Far {#far}\n\n${filler}\n`;
        await openTabs(driver, [["/notes/links.md", text], ["/notes/other.md", "other"]]);
        await callInPage(driver, "/js/editor/tabs.js", "switchTab", 1);
        await driver.wait(
            () => driver.executeScript("return !!document.querySelector('div.preview #far')"),
            10000);
        const before = await tabState(driver);
        await driver.executeScript("window.__sameDocument = true");

        await follow("div.preview a[href^='https:']", "https://example.org/page");
        await follow("div.preview a[href^='mailto:']", "mailto:someone@example.org");
        await click("div.preview a[href='#far']");
        const place = await driver.executeScript(`
            const preview = document.querySelector("div.preview");
            const heading = preview.querySelector("#far");
            return [preview.scrollTop > 0,
                    Math.abs(heading.getBoundingClientRect().top -
                             preview.getBoundingClientRect().top) < 50];`);
        assert.deepEqual(place, [true, true]);

        assert.equal(await driver.getCurrentUrl(), "velto://localhost/editor.htm");
        assert.equal(await driver.executeScript("return window.__sameDocument"), true);
        assert.deepEqual(await tabState(driver), before);
        assert.equal((await driver.getAllWindowHandles()).length, 1);
    });

    test("other pages, forms, refreshes and new windows are refused", async () => {
        const before = await tabState(driver);
        await driver.executeScript(`
            window.__sameDocument = true;
            const box = document.createElement("div");
            box.innerHTML =
                '<a id="own" href="settings.htm">own</a> <a id="asset" href="/api/settings.js">js</a>' +
                ' <a id="blank" href="https://example.org/new" target="_blank">new</a>' +
                ' <form id="form" action="https://example.org/form"><button>go</button></form>' +
                ' <a id="sentinel" href="https://example.org/sentinel">last</a>';
            document.body.prepend(box);`);
        await click("#own");
        await click("#asset");
        await follow("#blank", "https://example.org/new");
        await click("#form button");
        await driver.executeScript(`
            const refresh = document.createElement("meta");
            refresh.httpEquiv = "refresh";
            refresh.content = "0;url=https://example.org/refresh";
            document.head.append(refresh);`);
        // A followed link after them all: once it has been opened, the ones before have been
        // decided.
        await follow("#sentinel", "https://example.org/sentinel");

        assert.deepEqual(
            opened().slice(-2), ["https://example.org/new", "https://example.org/sentinel"]);
        assert.equal(await driver.getCurrentUrl(), "velto://localhost/editor.htm");
        assert.equal(await driver.executeScript("return window.__sameDocument"), true);
        assert.deepEqual(await tabState(driver), before);
        assert.equal((await driver.getAllWindowHandles()).length, 1);
    });
});
