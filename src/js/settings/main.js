// The preferences page: fills the settings form from the stored settings document and, on Apply,
// writes the form back as that document. Applying the stored document to this page itself (its
// theme, accents and font) is left to the page runtime.
import {failureText, invoke, sectionOf, stat} from "../../api/settings.js";

const form = document.querySelector("form.settings");
const primary = document.getElementById("primary");
const secondary = document.getElementById("secondary");
const field = (name) => form.elements.namedItem(name);

// Checks the radio button of a group whose value is `value`; a value that no button has leaves
// the group as it is.
function choose(name, value) {
    field(name).value = value;
}

// Fills the form from the stored document, field by field in page order. Filling stops at the
// first part of the document it cannot read, and whatever was not filled by then keeps its
// default.
export async function loadSettings() {
    let message, content;
    try {
        [message, content] = await invoke("settings", {kind: "load", data: ""});
    } catch (error) {
        console.error("The settings could not be loaded:", failureText(error));
        return;
    }
    stat(message);
    if (typeof content !== "string" || content === "") {
        console.warn("No settings content found");
        return;
    }
    try {
        const stored = JSON.parse(content);
        const general = sectionOf(stored, "general");
        choose("general.theme", general.theme);
        if (typeof general.colorscheme !== "string") {
            throw new TypeError("the general section has no accent pair");
        }
        // A colour input shows any piece that is not a colour, a missing one included, as black.
        const [first, second] = general.colorscheme.split("-");
        primary.value = first;
        secondary.value = second ?? "";
        choose("general.font", general.font);

        const editor = sectionOf(stored, "editor");
        for (const key of ["wordcount", "statusline", "linenumbers"]) {
            field(`editor.${key}`).checked = editor[key] === "true";
        }
        // A value that the list does not offer leaves it without a choice.
        field("editor.wordwrap").value = editor.wordwrap;

        const advanced = sectionOf(stored, "advanced");
        for (const key of ["debug", "autosave", "cache"]) {
            choose(`advanced.${key}`, advanced[key]);
        }
    } catch (error) {
        console.warn("The settings form was filled only in part:", failureText(error));
    }
}

// Writes the two colour inputs into the hidden accent field, as the document stores them.
export function fmtColorscheme() {
    field("general.colorscheme").value = `${primary.value}-${secondary.value}`.toLowerCase();
}

// The document as compact JSON text: one section per name prefix, in the order in which the
// sections first occur, and the keys in the order of their fields. Only fields that have a value
// appear: the checked radio button of each group, checked boxes, the list's chosen option and the
// hidden accent field.
function settingsDocument() {
    const sections = {};
    for (const [name, value] of new FormData(form)) {
        const [section, key] = name.split(".");
        sections[section] ??= {};
        sections[section][key] = value;
    }
    return JSON.stringify(sections);
}

// Saves the form as the settings document. Once the host has stored it, the page is loaded anew
// and so shows the saved document as every later load will. A refused call or a failed save
// leaves the form as the user set it.
export async function saveSettings() {
    const text = settingsDocument();
    let message;
    try {
        [message] = await invoke("settings", {kind: "save", data: text});
    } catch (error) {
        console.error("The settings could not be saved:", failureText(error));
        return;
    }
    await stat(message);
    console.log("Form Data: " + text);
    if (typeof message === "string" && message.startsWith(": ")) {
        window.location.reload();
    }
}

primary.addEventListener("input", fmtColorscheme);
secondary.addEventListener("input", fmtColorscheme);
form.addEventListener("submit", (event) => {
    // The page saves through the host; a submission would load the page before the save is done.
    event.preventDefault();
    fmtColorscheme();
    saveSettings();
});
document.addEventListener("DOMContentLoaded", loadSettings);
