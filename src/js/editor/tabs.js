// The open tabs: the tab table, the tab strip that shows it, and the session document through
// which the tabs survive a reload or a new start. What a render shows, and which files the tabs
// hold, is left to the preview and the file actions.
import {holdUntilChanged} from "../../api/autosave-hold.js";
import {extractFilename, translate} from "../../api/f-end.js";
import {failureText, filenameInput, invoke, saveSession, stat, textarea} from "../../api/settings.js";

// The tab table: number -> [path, text], numbers 1 to tabCount without gaps and in ascending
// order. Other modules read these; only this module changes them. currentTab is 0 until the
// first switch, and 0 is never a tab number.
export const activeTabs = new Map();
export let tabCount = 0;
export let currentTab = 0;

const tabhandle = document.querySelector("div.tabhandle");

const tabLabel = (path) => (path === "" ? "New Tab" : extractFilename(path));

// Empties the table. Nothing is shown any more either, so that the next switch stores the fields
// into no tab rather than over a tab that now has the shown number.
function clearTable() {
    activeTabs.clear();
    tabCount = 0;
    currentTab = 0;
}

// ---------------------------------------------------------------------------------------------
// Session document

// The session document: one member per tab in tab order, "1" to "n", each [path, text], without
// white space. Integer-like member names keep their ascending order in an object, and
// JSON.stringify escapes exactly the quotation mark, the backslash and the control characters
// (with lower-case hexadecimal digits where there is no short escape).
function sessionDocument() {
    const members = {};
    for (const [number, pair] of activeTabs) {
        members[number] = pair;
    }
    return JSON.stringify(members);
}

// The [path, text] pairs of a stored session document, in the document's member order. Throws
// when the text is not JSON or not of the session format, so that a damaged document is reported
// whole rather than half restored.
function sessionTabs(text) {
    const parsed = JSON.parse(text);
    if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) {
        throw new TypeError("the session document is not an object");
    }
    const tabs = [];
    for (const [name, value] of Object.entries(parsed)) {
        if (!Array.isArray(value) || value.length !== 2 || typeof value[0] !== "string" ||
            typeof value[1] !== "string") {
            throw new TypeError(`tab ${JSON.stringify(name)} is not a pair of a path and a text`);
        }
        tabs.push([value[0], value[1]]);
    }
    return tabs;
}

// Sends the session document unless the session mode is "never"; resolves after the reply. The
// document is written at the call, so each call sends the table as it stands then.
export async function cacheTabs() {
    if (saveSession === "never") {
        return;
    }
    const data = sessionDocument();
    try {
        const [message] = await invoke("cache", {kind: "save", data});
        stat(message);
    } catch (error) {
        stat("! Error caching tabs: " + failureText(error));
    }
}

// Replaces the table with the stored tabs, or with one new empty tab when there are none or the
// document cannot be used.
export async function loadCache() {
    let tabs;
    try {
        const [message, content] = await invoke("cache", {kind: "load", data: ""});
        stat(message);
        tabs = typeof content === "string" && content !== "" ? sessionTabs(content) : null;
    } catch (error) {
        stat("! Error loading session: " + failureText(error));
        tabs = null;
    }
    clearTable();
    if (tabs === null) {
        addTab("", "");
        return;
    }
    // Stored numbers are ignored: the tabs are numbered anew from 1 in document order. The
    // files may have changed since the session was stored, so autosave leaves a restored text
    // alone until it is edited.
    for (const [path, text] of tabs) {
        holdUntilChanged(path, text);
        activeTabs.set(++tabCount, [path, text]);
    }
    switchTab(1);
}

// ---------------------------------------------------------------------------------------------
// Tab strip and table operations

function buildStrip() {
    const buttons = [];
    for (const [number, [path]] of activeTabs) {
        const button = document.createElement("button");
        button.className = "tab-button";
        button.classList.toggle("active", number === currentTab);
        button.setAttribute("aria-selected", number === currentTab ? "true" : "false");
        button.textContent = tabLabel(path);
        button.addEventListener("click", () => switchTab(number));
        buttons.push(button);
    }
    const newTab = document.createElement("button");
    newTab.className = "NewTab";
    newTab.textContent = "+";
    newTab.addEventListener("click", () => addTab("", ""));
    tabhandle.replaceChildren(...buttons, newTab);
}

// Stores the file name field and the text area into the tab (an empty text while the text area
// is disabled by a multimedia preview) and relabels its button.
export function saveTab(number = currentTab) {
    if (!activeTabs.has(number)) {
        return;
    }
    activeTabs.set(number, [filenameInput.value, textarea.disabled ? "" : textarea.value]);
    const button = tabhandle.querySelectorAll("button.tab-button")[number - 1];
    if (button) {
        button.textContent = tabLabel(filenameInput.value);
    }
    if (saveSession === "always") {
        cacheTabs();
    }
}

// Shows the tab, wrapping below 1 to the last tab and above the last to 1; a number that the
// table does not hold changes nothing.
export function switchTab(number = currentTab) {
    if (number < 1) {
        number = tabCount;
    } else if (number > tabCount) {
        number = 1;
    }
    if (!activeTabs.has(number)) {
        return;
    }
    saveTab(currentTab);
    const [path, text] = activeTabs.get(number);
    filenameInput.value = path;
    textarea.value = text;
    // A multimedia preview of the previous tab may have disabled it; the render decides anew.
    textarea.disabled = false;
    currentTab = number;
    buildStrip();
    // Stores what the fields made of the text (line breaks become line feeds).
    saveTab(number);
    translate();
    if (saveSession === "always") {
        cacheTabs();
    }
}

// Appends a tab with the trimmed path and the text, shows it and sends the session.
export function addTab(path = "", text = "") {
    saveTab(currentTab);
    activeTabs.set(++tabCount, [path.trim(), text]);
    switchTab(tabCount);
    cacheTabs();
}

// Removes the tab, numbers the rest anew from 1 in their order, and shows tab 1.
export function rmTab(number = currentTab) {
    if (!activeTabs.has(number)) {
        stat("# Tab does not exist: " + number);
        return;
    }
    if (tabCount === 1) {
        // The last tab is replaced by an empty one rather than leaving no tab at all.
        addTab("", "");
        rmTab(number);
        stat(": Removed tab " + number);
        return;
    }
    const remaining = [...activeTabs].filter(([key]) => key !== number).map(([, pair]) => pair);
    clearTable();
    for (const pair of remaining) {
        activeTabs.set(++tabCount, pair);
    }
    const reported = Math.min(number, tabCount);
    cacheTabs();
    // The fields still show the removed tab: with no tab shown, the switch stores them nowhere.
    switchTab(1);
    stat(": Removed tab " + reported);
}
