// The preferences page in the real window, opened from the editor page: the settings document
// that Apply writes, the form filled from a stored document, Reset to defaults, the page and the
// editor after Apply, and a save that the host cannot make.
import assert from "node:assert/strict";
import fs from "node:fs";
import {after, before, describe, test} from "node:test";
import {By} from "selenium-webdriver";

import {invoke, launch, loadAnew, logLines, openPreferences, pressKeys, settingsFile, visibleWindows, waitForDialog, waitForPage, waitForSettingsLoad, xdotool} from "./harness.mjs";

// What a first run's untouched form saves.
const firstRunText =
    `{"general":{"theme":"system","colorscheme":"#ffa500-#ff6347","font":"legib"},` +
    `"editor":{"wordcount":"true","statusline":"true","linenumbers":"true","wordwrap":"off"},` +
    `"advanced":{"debug":"auto","autosave":"auto","cache":"auto"}}`;

const defaultForm = {
    theme: "system",
    primary: "#ffa500",
    secondary: "#ff6347",
    font: "legib",
    boxes: [true, true, true],
    wordwrap: "off",
    modes: ["auto", "auto", "auto"],
};

// The form as the user sees it; a list without a choice reads "".
function formState(driver) {
    return driver.executeScript(`
        const form = document.querySelector("form.settings");
        const value = (name) => form.elements.namedItem(name).value;
        return {
            theme: value("general.theme"),
            primary: document.getElementById("primary").value,
            secondary: document.getElementById("secondary").value,
            font: value("general.font"),
            boxes: ["wordcount", "statusline", "linenumbers"].map(
                (key) => form.elements.namedItem("editor." + key).checked),
            wordwrap: value("editor.wordwrap"),
            modes: ["debug", "autosave", "cache"].map((key) => value("advanced." + key)),
        };`);
}

// What a page shows of the applied settings: the root's classes, accents and background.
function shownLook(driver) {
    return driver.executeScript(`
        const root = document.documentElement;
        return {
            classes: [...root.classList].sort().join(" "),
            accents: [root.style.getPropertyValue("--primary-accent"),
                      root.style.getPropertyValue("--secondary-accent")],
            background: getComputedStyle(root).backgroundColor,
        };`);
}

// The colours in which the preferences page draws its headings and buttons.
function drawnAccent(driver) {
    return driver.executeScript(`
        return [getComputedStyle(document.querySelector("h2")).color,
                getComputedStyle(document.querySelector("button")).backgroundColor];`);
}

// Waits until the page has loaded and filled its form. The form's load is sent before the page
// runtime's, and the host answers one call after the other, so once the runtime's load has
// ended the form is filled.
async function settled(driver) {
    await waitForPage(driver);
    await waitForSettingsLoad(driver);
}

async function reloadPage(driver) {
    await driver.navigate().refresh();
    await settled(driver);
}

const click = (driver, css) => driver.findElement(By.css(css)).click();

// Presses Apply as the user does and waits until the page has loaded anew.
async function apply(driver) {
    await loadAnew(driver, () => click(driver, "button[type=submit]"));
    await settled(driver);
}

// Picks a colour in the native chooser that the colour input opens, typed as a user would. From
// the chooser's start, Shift+Tab reaches Select, Cancel, the current colour and then "+", which
// opens the custom editor; Tab there gives the keyboard to its hexadecimal field.
async function pickColour(app, id, hex) {
    await click(app.driver, `#${id}`);
    const dialog = await waitForDialog(app.display, "^Select Color$");
    await pressKeys(app.display, "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "Return");
    await pressKeys(app.display, "Tab");
    await xdotool(app.display, ["type", "--delay", "10", hex]);
    await pressKeys(app.display, "Return", "alt+s");
    await app.driver.wait(
        async () => !(await visibleWindows(app.display)).includes(dialog), 10000,
        "the colour chooser did not close");
}

describe("the preferences page", () => {
    let app;
    let windows;
    before(async () => {
        // Colours picked in the chooser stay in this run only.
        app = await launch({env: {GSETTINGS_BACKEND: "memory"}});
        windows = await openPreferences(app.driver);
    });
    after(async () => {
        await app?.quit();
    });

    test("first run: Apply on the untouched form writes the default document", async () => {
        const {driver, dirs} = app;
        assert.equal(fs.readFileSync(settingsFile(dirs), "utf8"), "");
        assert.deepEqual(await formState(driver), defaultForm);
        await apply(driver);
        const saved = fs.readFileSync(settingsFile(dirs), "utf8");
        assert.equal(saved, firstRunText);
        assert.equal(saved.length, 226);
        assert.deepEqual(await formState(driver), defaultForm);
    });

    test(
        "an edited form is saved, shown after Apply, and reaches the editor on reload",
        async () => {
            const {driver, dirs} = app;
            await driver.switchTo().window(windows.main);
            const editorBefore = await shownLook(driver);
            await driver.switchTo().window(windows.preferences);

            await click(driver, "#light");
            await pickColour(app, "primary", "#12AB9F");
            await click(driver, "#serif");
            for (const box of ["wordcount", "statusline", "linenumbers"]) {
                await click(driver, `#${box}`);
            }
            await click(driver, "#wordwrap option[value=hard]");
            await click(driver, "#debug-never");
            await click(driver, "#autosave-always");
            await click(driver, "#cache-never");
            await apply(driver);

            const text = `{"general":{"theme":"light","colorscheme":"#12ab9f-#ff6347",` +
                `"font":"serif"},"editor":{"wordwrap":"hard"},` +
                `"advanced":{"debug":"never","autosave":"always","cache":"never"}}`;
            assert.equal(fs.readFileSync(settingsFile(dirs), "utf8"), text);
            assert.deepEqual(await formState(driver), {
                theme: "light",
                primary: "#12ab9f",
                secondary: "#ff6347",
                font: "serif",
                boxes: [false, false, false],
                wordwrap: "hard",
                modes: ["never", "always", "never"],
            });
            const look = {
                classes: "force-light serif",
                accents: ["#12ab9f", "#ff6347"],
                background: "rgb(230, 230, 230)",
            };
            assert.deepEqual(await shownLook(driver), look);
            assert.deepEqual(await drawnAccent(driver), ["rgb(18, 171, 159)", "rgb(18, 171, 159)"]);

            // The editor keeps what it had until it is loaded anew, as Ctrl+R does.
            await driver.switchTo().window(windows.main);
            try {
                assert.deepEqual(await shownLook(driver), editorBefore);
                await reloadPage(driver);
                assert.deepEqual(await shownLook(driver), look);
            } finally {
                await driver.switchTo().window(windows.preferences);
            }
        });

    // Each stored document, the form it fills, and what the next Apply writes from that form.
    const stored = [
        {
            name: "every field away from its default, colours in upper case",
            text: `{"general":{"theme":"dark","colorscheme":"#0000FF-#00ff00","font":"hwrite"},` +
                `"editor":{"wordcount":"true","statusline":"false","linenumbers":"true",` +
                `"wordwrap":"soft"},"advanced":{"debug":"always","autosave":"never",` +
                `"cache":"always"}}`,
            form: {
                theme: "dark",
                primary: "#0000ff",
                secondary: "#00ff00",
                font: "hwrite",
                boxes: [true, false, true],
                wordwrap: "soft",
                modes: ["always", "never", "always"],
            },
            saved: `{"general":{"theme":"dark","colorscheme":"#0000ff-#00ff00","font":"hwrite"},` +
                `"editor":{"wordcount":"true","linenumbers":"true","wordwrap":"soft"},` +
                `"advanced":{"debug":"always","autosave":"never","cache":"always"}}`,
        },
        {
            name: "JSON true, bad accents, unknown wrapping and values no button has",
            text: `{"general":{"theme":"Light","colorscheme":"red-#12345","font":"mono"},` +
                `"editor":{"wordcount":true,"statusline":"true","wordwrap":"diagonal"},` +
                `"advanced":{"debug":"never","autosave":"sometimes","cache":""}}`,
            form: {
                ...defaultForm,
                primary: "#000000",
                secondary: "#000000",
                font: "mono",
                boxes: [false, true, false],
                wordwrap: "",
                modes: ["never", "auto", "auto"],
            },
            saved: `{"general":{"theme":"system","colorscheme":"#000000-#000000","font":"mono"},` +
                `"editor":{"statusline":"true"},` +
                `"advanced":{"debug":"never","autosave":"auto","cache":"auto"}}`,
        },
        {
            name: "no boxes and no wrapping leave the editor section out",
            text: `{"general":{"theme":"light","colorscheme":"#ABCDEF","font":"sans"},` +
                `"editor":{},"advanced":{"debug":"auto","autosave":"never","cache":"always"}}`,
            form: {
                theme: "light",
                primary: "#abcdef",
                secondary: "#000000",
                font: "sans",
                boxes: [false, false, false],
                wordwrap: "",
                modes: ["auto", "never", "always"],
            },
            saved: `{"general":{"theme":"light","colorscheme":"#abcdef-#000000","font":"sans"},` +
                `"advanced":{"debug":"auto","autosave":"never","cache":"always"}}`,
        },
        {
            name: "no accent pair fills the theme only",
            text: `{"general":{"theme":"dark","font":"serif"},"editor":{"wordcount":"false"},` +
                `"advanced":{"debug":"never"}}`,
            form: {...defaultForm, theme: "dark"},
        },
        {
            name: "no editor section fills the general section only",
            text: `{"general":{"theme":"light","colorscheme":"#111111-#222222","font":"sans"},` +
                `"advanced":{"debug":"never"}}`,
            form: {
                ...defaultForm,
                theme: "light",
                primary: "#111111",
                secondary: "#222222",
                font: "sans",
            },
        },
        {name: "text that is not JSON fills nothing", text: "theme=dark", form: defaultForm},
    ];

    test("a stored document fills the form, and Apply writes the form back", async () => {
        const {driver, dirs} = app;
        for (const {name, text, form, saved} of stored) {
            fs.writeFileSync(settingsFile(dirs), text);
            await reloadPage(driver);
            assert.deepEqual(await formState(driver), form, name);
            if (saved) {
                await apply(driver);
                assert.equal(fs.readFileSync(settingsFile(dirs), "utf8"), saved, name);
            }
        }
    });

    test(
        "Reset to defaults changes nothing until Apply, which writes the default document",
        async () => {
            const {driver, dirs} = app;
            fs.writeFileSync(settingsFile(dirs), stored[0].text);
            await reloadPage(driver);
            const look = await shownLook(driver);
            assert.equal(look.classes, "force-dark hwrite");
            await click(driver, "button[type=reset]");
            assert.deepEqual(await formState(driver), defaultForm);
            assert.deepEqual(await shownLook(driver), look);
            assert.equal(fs.readFileSync(settingsFile(dirs), "utf8"), stored[0].text);
            await apply(driver);
            assert.equal(fs.readFileSync(settingsFile(dirs), "utf8"), firstRunText);
            assert.equal((await shownLook(driver)).classes, "legib");
        });

    test("a save that the host cannot make keeps the page and the form as chosen", async () => {
        const {driver, dirs} = app;
        fs.writeFileSync(settingsFile(dirs), firstRunText);
        await reloadPage(driver);
        // A folder in the file's place: the host can neither read nor replace it, while the
        // debug log beside it stays writable.
        fs.rmSync(settingsFile(dirs));
        fs.mkdirSync(settingsFile(dirs));
        try {
            await click(driver, "#dark");
            await click(driver, "#statusline");
            await click(driver, "#cache-always");
            const chosen = await formState(driver);
            const before = logLines(dirs).length;
            await driver.executeScript("window.__beforeApply = true;");
            await click(driver, "button[type=submit]");
            const failure = "! Failed to save settings file: Is a directory (os error 21)";
            await driver.wait(
                () => logLines(dirs).slice(before).includes(failure), 10000,
                "the host's message did not reach the debug log");
            // A call made now is answered after the log call, so a reload that followed the
            // failure would have begun by the time it returns.
            await invoke(driver, "settings", {kind: "load", data: ""});
            assert.equal(await driver.executeScript("return window.__beforeApply"), true);
            assert.deepEqual(await formState(driver), chosen);
            assert.equal((await shownLook(driver)).classes, "legib");
        } finally {
            fs.rmdirSync(settingsFile(dirs));
        }
    });
});
