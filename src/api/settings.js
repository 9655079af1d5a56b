// The page runtime that both pages load first: the command call, the shared elements, the status
// line and its log, the three policy modes, and applying the stored settings document once the
// page's content has loaded.

// Taken once: a page without the shell's page object cannot run at all.
export const invoke = window.__VELTO__.core.invoke;

export const textarea = document.querySelector("textarea.textarea");
export const filenameInput = document.querySelector("input.filename");
export const preview = document.querySelector("div.preview");
export const statline = document.querySelector("footer div.statusline");
export const lineNumbers = document.querySelector("div.linenumbers");
export const wordcount = document.querySelector("div.wordcount");

// Live bindings: importers always read the value current when they read it. Only
// advancedSettings writes them.
export let debugLogging = "auto";
export let saveSession = "auto";
export let autosave = "auto";

const modes = ["always", "auto", "never"];
const fontClasses = ["sans", "serif", "legib", "mono", "hwrite"];
const defaultAccents = ["#FFA500", "#FF6347"];

// The text of a failed call: the shell rejects with a plain string, a failing step throws an
// error object.
export function failureText(failure) {
    return failure instanceof Error ? failure.message : String(failure);
}

// ---------------------------------------------------------------------------------------------
// Status line

// Messages may wait for their log call in any order. Each takes a ticket when it starts, and the
// status line only ever moves on to a later ticket, so a message that was still logging never
// overwrites one that started after it; caption and text always change together.
let nextTicket = 0;
let shownTicket = 0;

// Sends a message to the debug log; false when the call was refused. The reply is not read.
async function logMessage(msg) {
    try {
        await invoke("stat", {data: msg});
        return true;
    } catch (error) {
        console.error("The status message could not be logged:", failureText(error));
        return false;
    }
}

// Shows a status message (its first two characters classify it) and sends it to the debug log as
// the logging mode says. Resolves when done; callers need not wait. A rejected log call ends it
// there, without showing the message.
export async function stat(msg) {
    if (typeof msg !== "string" || msg === "") {
        console.error("Invalid msg in `stat()`");
        return;
    }
    const ticket = ++nextTicket;
    if (debugLogging === "always" && !(await logMessage(msg))) {
        return;
    }
    const prefix = msg.slice(0, 2);
    let className = null;
    if (prefix === ": ") {
        console.log(msg);
        className = "success";
    } else if (prefix === "! " || prefix === "# ") {
        if (prefix === "! ") {
            console.error(msg);
            className = "error";
        } else {
            console.warn(msg);
            className = "info";
        }
        if (debugLogging === "auto" && !(await logMessage(msg))) {
            return;
        }
    }
    if (!statline || ticket < shownTicket) {
        return;
    }
    shownTicket = ticket;
    statline.className = "statusline";
    if (className) {
        statline.classList.add(className);
    }
    statline.textContent = msg.slice(2);
}

// ---------------------------------------------------------------------------------------------
// Settings document

// A section that the page reads must be an object; anything else ends the application there.
export function sectionOf(document, name) {
    const section = document === null || typeof document !== "object" ? undefined : document[name];
    if (section === null || typeof section !== "object") {
        throw new TypeError(`the settings have no ${name} section`);
    }
    return section;
}

function generalSettings(section) {
    const root = document.documentElement;
    let accents = defaultAccents;
    if (typeof section.colorscheme === "string" && section.colorscheme !== "") {
        accents = section.colorscheme.split("-");
    }
    // A missing second piece leaves the style sheet's default in force.
    root.style.setProperty("--primary-accent", accents[0] ?? "");
    root.style.setProperty("--secondary-accent", accents[1] ?? "");

    if (section.theme === "dark") {
        root.classList.add("force-dark");
        root.classList.remove("force-light");
    } else if (section.theme === "light") {
        root.classList.add("force-light");
        root.classList.remove("force-dark");
    } else {
        root.classList.remove("force-dark", "force-light");
    }

    root.classList.remove(...fontClasses);
    root.classList.add(fontClasses.includes(section.font) ? section.font : "legib");
}

const isOn = (value) => value === "true" || value === true;

function editorSettings(section) {
    let whiteSpace = "pre-wrap";
    if (section.wordwrap === "off") {
        whiteSpace = "pre";
    } else if (
        section.wordwrap === "soft" || section.wordwrap === undefined || section.wordwrap === "") {
        whiteSpace = "break-spaces";
    }
    // The gutter numbers text lines, so while it is shown the text must not wrap: every number
    // then stands beside the line it numbers.
    if (isOn(section.linenumbers)) {
        whiteSpace = "pre";
    }
    textarea.style.whiteSpace = whiteSpace;

    statline.style.display = isOn(section.statusline) ? "block" : "none";
    lineNumbers.style.display = isOn(section.linenumbers) ? "block" : "none";
    wordcount.style.display = isOn(section.wordcount) ? "block" : "none";
}

const modeOf = (value) => (modes.includes(value) ? value : "auto");

function advancedSettings(section) {
    debugLogging = modeOf(section.debug);
    saveSession = modeOf(section.cache);
    autosave = modeOf(section.autosave);
}

// Applies the document in order; a failure leaves what was applied before it in place.
function handleSettings(text) {
    try {
        const parsed = JSON.parse(text);
        console.log("Parsed settings:", parsed);
        generalSettings(sectionOf(parsed, "general"));
        if (document.body.classList.contains("editor")) {
            editorSettings(sectionOf(parsed, "editor"));
        }
        advancedSettings(sectionOf(parsed, "advanced"));
        stat(": Loaded settings successfully");
    } catch (error) {
        console.error("JSON Parse Error:", error);
        stat("! Invalid settings file format");
    }
}

// Settles once this page load's settings load has ended, whatever its outcome.
let loadEnded;
export const settingsLoaded = new Promise((resolve) => (loadEnded = resolve));

async function loadSettings() {
    try {
        const [message, content] = await invoke("settings", {kind: "load", data: ""});
        stat(message);
        if (typeof content === "string" && content !== "") {
            handleSettings(content);
        } else {
            stat("# No settings content found");
        }
    } catch (error) {
        stat("! Failed to load settings: " + failureText(error));
    }
    loadEnded();
}

window.addEventListener("DOMContentLoaded", loadSettings);
