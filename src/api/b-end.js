// The editor's file actions: Save, Save as, Open, Open Folder, opening the preferences window,
// and the autosave pass of the refresh cycle. Paths come from the shell's native dialogs, and
// files are read and written only through the host's page commands.
import {activeTabs, addTab, currentTab, switchTab, tabCount} from "../js/editor/tabs.js";

import {holdUntilChanged, isHeld, release} from "./autosave-hold.js";
import {getExtension, isMultimedia, translate} from "./f-end.js";
import {autosave, failureText, filenameInput, invoke, stat, textarea} from "./settings.js";

export const {open, save} = window.__VELTO__.dialog;

const isMultimediaPath = (path) => isMultimedia(getExtension(path));
const isBlank = () => filenameInput.value.trim() === "" && textarea.value.trim() === "";

// Rejected calls of these actions are not shown; they leave every field and tab as it was.
function unshown(action, error) {
    console.error(`${action} failed:`, failureText(error));
}

async function saveContent(path) {
    const content = textarea.value;
    const reply = await invoke("save_file", {filepath: path, content});
    if (typeof reply === "string" && reply.startsWith(": ")) {
        release(path, content);
    }
    stat(reply);
}

export async function saveFile() {
    try {
        const path = filenameInput.value;
        if (path === "") {
            saveFileAs();
            return;
        }
        if (isMultimediaPath(path)) {
            stat("# Cannot save Multimedia Files");
            return;
        }
        await saveContent(path);
    } catch (error) {
        unshown("Save", error);
    }
}

// Writes a copy: the tab keeps the path it had.
export async function saveFileAs() {
    try {
        if (isMultimediaPath(filenameInput.value)) {
            stat("# Cannot save Multimedia Files");
            return;
        }
        const chosen = await save({defaultPath: filenameInput.value});
        if (typeof chosen !== "string") {
            return;
        }
        await saveContent(chosen.trim());
    } catch (error) {
        unshown("Save as", error);
    }
}

// Sends the stored path and text of a tab, unless it is a multimedia file or a text that
// autosave must leave alone. The reply is not examined.
async function autosaveTab(number) {
    const entry = activeTabs.get(number);
    if (entry === undefined) {
        return;
    }
    const [path, text] = entry;
    if (isMultimediaPath(path) || isHeld(path, text)) {
        return;
    }
    await invoke("save_file", {filepath: path, content: text});
}

export async function autoSaveFn() {
    const mode = autosave;
    if (mode === "never") {
        return;
    }
    try {
        if (mode === "always") {
            // Each tab is read when its turn comes, so an edit made during the pass is sent.
            for (let number = 1; number <= tabCount; number++) {
                await autosaveTab(number);
            }
            stat(": Autosaved all files");
        } else {
            await autosaveTab(currentTab);
            stat(": Autosaved current file");
        }
    } catch (error) {
        stat("! Failed to autosave: " + failureText(error));
    }
}

export async function openFile() {
    try {
        const picked = await open({multiple: false, directory: false});
        if (typeof picked !== "string") {
            return;
        }
        if (isMultimediaPath(picked)) {
            if (isBlank()) {
                filenameInput.value = picked;
            } else {
                addTab(picked, "");
            }
            translate();
            return;
        }
        const [message, content] = await invoke("open_file", {filepath: picked});
        if (typeof content !== "string") {
            stat(message);
            return;
        }
        if (isBlank()) {
            filenameInput.value = picked;
            textarea.value = content;
        } else {
            addTab(picked, content);
        }
        stat(message);
        translate();
        switchTab(currentTab);
    } catch (error) {
        unshown("Open", error);
    }
}

export async function openFolder() {
    try {
        const picked = await open({multiple: false, directory: true});
        if (typeof picked !== "string") {
            return;
        }
        const [message, files] = await invoke("open_folder", {dirPath: picked});
        stat(message);
        if (files !== null && typeof files === "object" && !Array.isArray(files)) {
            for (const [name, text] of Object.entries(files)) {
                const path = picked + "/" + name;
                if (text === "") {
                    holdUntilChanged(path.trim(), text);
                }
                addTab(path, text);
            }
        } else {
            stat(
                "! One of: a. Corrupted return type OR b. No return at all: Check the previous logs");
        }
        translate();
    } catch (error) {
        console.error("Open Folder failed:", failureText(error));
        stat("! Failed to open folder");
    }
}

export async function openSettings() {
    try {
        const [message] = await invoke("settings", {kind: "open", data: ""});
        stat(message);
    } catch (error) {
        unshown("Opening the preferences", error);
    }
}
