// The editor page's last module: the keyboard shortcuts, the menu wiring, the start-up calls and
// the two timers. It runs after every other module of the page, before the settings are applied.
import {autoSaveFn, openFile, openFolder, openSettings, saveFile, saveFileAs} from "../../api/b-end.js";
import {adjustZoom, translate} from "../../api/f-end.js";
import {filenameInput, saveSession, textarea} from "../../api/settings.js";

import {addTab, cacheTabs, currentTab, loadCache, rmTab, saveTab, switchTab} from "./tabs.js";

const sessionPeriod = 8000;
const refreshPeriod = 3500;

// Ctrl shortcuts. Letters match only their lower-case key value, so Shift or Caps Lock turn a
// letter row off, except for the Open Folder row. Each row is tested on its own, and the key's
// default action is never cancelled.
document.addEventListener("keydown", (event) => {
    if (!event.ctrlKey) {
        return;
    }
    const key = event.key;
    if (key === "s") {
        saveFile();
    }
    if (key === "o" && !event.shiftKey) {
        openFile();
    }
    if ((key === "O" || key === "o") && event.shiftKey) {
        openFolder();
    }
    if (key === ",") {
        openSettings();
    }
    if (key === "t") {
        addTab("", "");
    }
    if (key === "w") {
        rmTab(currentTab);
    }
    if (key === "p") {
        switchTab(currentTab - 1);
    }
    if (key === "n") {
        switchTab(currentTab + 1);
    }
    if (key === "+" || key === "=" || key === "-") {
        adjustZoom(key);
    }
    if (key === "r") {
        location.reload();
    }
});

// Started together, none waiting for another; the render's failures are the renderer's to
// report.
translate();
loadCache();
autoSaveFn();

document.querySelector("div.tabhandle button.NewTab")
    .addEventListener("click", () => addTab("", ""));

const panel = document.querySelector("dialog.kbd-shortcuts");
const menuActions = {
    "f-new": () => addTab("", ""),
    "f-open": () => openFile(),
    "f-open_folder": () => openFolder(),
    "f-save": () => saveFile(),
    "f-save_as": () => saveFileAs(),
    "v-zoom_i": () => adjustZoom("+"),
    "v-zoom_r": () => adjustZoom("="),
    "v-zoom_o": () => adjustZoom("-"),
    "v-settings": () => openSettings(),
    "v-kbd": () => panel.showModal(),
};
for (const [id, action] of Object.entries(menuActions)) {
    document.getElementById(id).addEventListener("click", action);
}

filenameInput.addEventListener("input", () => saveTab());
textarea.addEventListener("input", () => saveTab());

// A link to a place in the previewed text scrolls the preview there; the window itself never
// follows links (the host refuses to leave the page and hands web links to the desktop).
const preview = document.querySelector("div.preview");
preview.addEventListener("click", (event) => {
    const link = event.target instanceof Element ? event.target.closest("a[href^='#']") : null;
    if (!link || !preview.contains(link)) {
        return;
    }
    event.preventDefault();
    let name = link.getAttribute("href").slice(1);
    try {
        name = decodeURIComponent(name);
    } catch {
        // an undecodable name is looked up as written
    }
    const target = [...preview.querySelectorAll("[id], a[name]")].find(
        (element) => element.id === name || element.getAttribute("name") === name);
    if (target) {
        const offset = target.getBoundingClientRect().top - preview.getBoundingClientRect().top;
        preview.scrollTo({top: preview.scrollTop + offset});
    }
});

// The session goes out once more when the page goes away (the window closes or the page
// reloads), so that text typed since the last timer tick is not lost. The host takes this call
// before it lets the window close, and before the reloaded page loads the session.
window.addEventListener("beforeunload", () => {
    saveTab();
    // In mode "always" saving the tab has sent the session already.
    if (saveSession !== "always") {
        cacheTabs();
    }
});

// Both timers run for the page's whole life; the session timer's ticks send nothing in mode
// "never". The refresh does not wait for its autosave pass.
setInterval(() => cacheTabs(), sessionPeriod);
setInterval(() => {
    autoSaveFn();
    translate();
}, refreshPeriod);
