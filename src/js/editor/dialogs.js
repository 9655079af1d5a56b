// The shortcut panel: its twelve entries run the editor's actions on a click or on Enter, and the
// arrow keys move a selection that is kept while the panel is closed. Opening it is the menu's job.
import {openFile, openFolder, openSettings, saveFile} from "../../api/b-end.js";
import {adjustZoom} from "../../api/f-end.js";

import {addTab, currentTab, rmTab, switchTab} from "./tabs.js";

const panel = document.querySelector("dialog.kbd-shortcuts");
const entries = [...panel.querySelectorAll(".kbd-entry button")];

// The keyboard selection: the position of the selected entry. The pointer only moves the
// highlight, never this.
export let activeIndex = 0;

// Each entry's data-action, and what it runs: the same as its keyboard shortcut.
export const actionMap = {
    save_file: () => saveFile(),
    open_file: () => openFile(),
    open_folder: () => openFolder(),
    open_settings: () => openSettings(),
    add_tab: () => addTab("", ""),
    rm_tab: () => rmTab(currentTab),
    previous_tab: () => switchTab(currentTab - 1),
    next_tab: () => switchTab(currentTab + 1),
    zoom_in: () => adjustZoom("+"),
    reset_zoom: () => adjustZoom("="),
    zoom_out: () => adjustZoom("-"),
    reload: () => location.reload(),
};

const runEntry = (index) => actionMap[entries[index].dataset.action]();

// Outlines the entry at `index` and no other.
export function highlightButton(index) {
    entries.forEach((button, position) => {
        button.style.outline = position === index ? "0.12rem solid var(--primary-accent)" : "none";
    });
}

function onPanelKey(event) {
    switch (event.key.toLowerCase()) {
        case "arrowdown":
            event.preventDefault();
            activeIndex = (activeIndex + 1) % entries.length;
            highlightButton(activeIndex);
            break;
        case "arrowup":
            event.preventDefault();
            activeIndex = (activeIndex - 1 + entries.length) % entries.length;
            highlightButton(activeIndex);
            break;
        case "enter":
            // Cancelled so that the focused button is not pressed as well: Enter runs the
            // selection, whichever element has the focus.
            event.preventDefault();
            runEntry(activeIndex);
            break;
        case "escape":
            event.preventDefault();
            panel.close();
            break;
        default:
            // Everything else, the Ctrl shortcuts included, reaches the document.
            break;
    }
}

export function initKbd() {
    entries.forEach((button, index) => {
        button.addEventListener("click", () => runEntry(index));
        button.addEventListener("pointerenter", () => highlightButton(index));
    });
    activeIndex = 0;
    highlightButton(activeIndex);
    panel.addEventListener("keydown", onPanelKey);
}

panel.querySelector("button.close").addEventListener("click", () => panel.close());
initKbd();
