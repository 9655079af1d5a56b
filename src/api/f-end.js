// The preview: the file-type table, the file-name helpers, the render that refreshes the preview
// pane with the gutter, the counts and the tab table, the multimedia preview and the zoom.
import {getWordCount, syncScroll, updateLineNumbers} from "../js/editor/main.js";
import {currentTab, saveTab} from "../js/editor/tabs.js";

import DOMPurify from "./purify.js";
import {filenameInput, lineNumbers, preview, textarea} from "./settings.js";
import init, {write_markdown} from "./wasm/writer.js";

// Extensions by group, lower case and without the dot; the dispatch tests the groups in the
// order of the preview table below, so "php" (in WEB and CODE) is shown as markup.
export const fileTypes = {
    BINARY: [
        "exe", "out", "rpm", "deb", "bin", "dll",   "app", "com", "msi", "apk",
        "aab", "dmg", "iso", "jar", "war", "class", "img", "o",   "d",
    ],
    WEB: ["html", "htm", "svg", "mhtm", "mhtml", "xml", "php", "xhtml"],
    ASCIIDOC: ["ad", "adoc", "asciidoc"],
    PLAINTEXT: ["txt", "log", "npmignore", "gitignore", "csv", "tsv", "ini"],
    CODE: [
        "js",     "ts",     "py",  "java",    "c",   "cp",   "cpp",  "cs",
        "go",     "rb",     "php", "swift",   "kt",  "css",  "json", "json5",
        "yaml",   "toml",   "sh",  "bash",    "pl",  "r",    "sql",  "dart",
        "scala",  "elixir", "rs",  "haskell", "clj", "cljc", "vb",   "objective-c",
        "groovy", "lua",    "pas", "plsql",   "sol", "scss", "less", "m",
    ],
    LATEX: ["tex", "latex", "cls", "sty"],
    IMAGE:
        ["jpg", "jpeg", "png", "ico", "jfif", "bruh", "gif", "bmp", "tiff", "webp", "heif", "heic"],
    AUDIO: ["mp3", "wav", "aac", "ogg", "oga", "flac", "m4a", "wma", "opus"],
    VIDEO: ["mp4", "avi", "mkv", "mov", "wmv", "flv", "webm", "mpeg", "mpg", "3gp"],
};

const readFile = window.__VELTO__.fs.readFile;

// The zoom factor, unbounded and written unrounded.
let zoomLvl = 1;

// The file name of a path: after the last "/", then after the last "\".
export function extractFilename(path) {
    return String(path).split("/").pop().split("\\").pop();
}

// The lower-cased extension of the path's file name, or "" when the name holds no dot.
export function getExtension(path) {
    const name = extractFilename(String(path).toLowerCase());
    const dot = name.lastIndexOf(".");
    return dot === -1 ? "" : name.slice(dot + 1);
}

function escapeMarkup(text) {
    return text.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;");
}

const inGroup = (group, extension) => fileTypes[group].includes(extension);

export function isMultimedia(extension) {
    return inGroup("IMAGE", extension) || inGroup("AUDIO", extension) ||
        inGroup("VIDEO", extension);
}

// ---------------------------------------------------------------------------------------------
// Sanitising previewed markup

// Markup from a file or the renderer is shown as written, but nothing in it may run: no script
// elements, handlers, script URLs, frames, refreshes, base addresses or form targets, and no
// style sheets, which would restyle the editor around the preview.
const sanitizerOptions = {
    FORBID_TAGS: ["style", "link", "meta", "base"],
    FORBID_ATTR: ["action", "formaction", "srcdoc", "ping"],
    // The cleaned nodes go into the preview as they are: no second serialising and parsing.
    RETURN_DOM_FRAGMENT: true,
};

// The sanitised nodes of `markup`, after those of our own fixed `heading` markup.
function sanitized(markup, heading = "") {
    const fragment = DOMPurify.sanitize(markup, sanitizerOptions);
    if (heading !== "") {
        fragment.prepend(document.createRange().createContextualFragment(heading));
    }
    return fragment;
}

// A previewed form would still submit to the page's own address, reloading the editor.
preview.addEventListener("submit", (event) => event.preventDefault());

// ---------------------------------------------------------------------------------------------
// What the preview shows now

// The last text render: its input and extension, so that an unchanged text keeps the markup
// (and with it a selection, open details and the scroll position).
let shownText = null;
// The multimedia element in the preview: its tab, path and Blob URL, so that a render of the same
// file leaves a playing element in place, and so that its URL is revoked once it is replaced.
let shownMedia = null;

// Replaces the preview's content with fixed markup (text) or sanitised nodes (a fragment).
function replacePreview(content) {
    if (typeof content === "string") {
        preview.innerHTML = content;
    } else {
        preview.replaceChildren(content);
    }
    if (shownMedia !== null) {
        URL.revokeObjectURL(shownMedia.url);
        shownMedia = null;
    }
}

// ---------------------------------------------------------------------------------------------
// Multimedia

function mediaMarkup(extension, url) {
    if (inGroup("IMAGE", extension)) {
        return `<img src="${url}" title="image preview" alt="image preview" style="height:auto;">`;
    }
    if (inGroup("AUDIO", extension)) {
        return `<audio controls alt="audio player"><source src="${url}" type="audio/${
            extension}">Your browser does not support the audio tag.</audio>`;
    }
    return `<video controls style="max-width:100%;" alt="video preview"><source src="${
        url}" type="video/${extension}">Your browser does not support the video tag.</video>`;
}

const multimediaNotice = "You cannot edit a Multimedia file.";

function disableForMedia() {
    textarea.value = multimediaNotice;
    textarea.disabled = true;
}

// The media that renderMultimedia has handed out, by their markup (each holds its own Blob URL),
// for the render that shows them.
const handedOut = new Map();

// Reads the file's bytes and resolves with the markup of its media element, or with null when
// the tab or its file changed while the bytes were read: the result then reaches nothing.
export async function renderMultimedia(
    path = filenameInput.value.trim(), extension = getExtension(path)) {
    const tab = currentTab;
    const bytes = await readFile(path);
    const url = URL.createObjectURL(new Blob([bytes]));
    if (currentTab !== tab || filenameInput.value.trim() !== path) {
        URL.revokeObjectURL(url);
        return null;
    }
    disableForMedia();
    const markup = mediaMarkup(extension, url);
    handedOut.set(markup, {tab, path, url});
    return markup;
}

const showsMedia = (tab, path) =>
    shownMedia !== null && shownMedia.tab === tab && shownMedia.path === path;

// The multimedia row: false when the render ends without a result.
async function showMultimedia(extension) {
    const path = filenameInput.value.trim();
    // The same file stays shown: its element, and any playback, stays in place.
    if (showsMedia(currentTab, path)) {
        disableForMedia();
        return true;
    }
    textarea.disabled = false;
    const markup = await renderMultimedia(path, extension);
    if (markup === null) {
        return false;
    }
    const media = handedOut.get(markup);
    handedOut.delete(markup);
    // Another render of the same file finished first and keeps its element.
    if (showsMedia(media.tab, media.path)) {
        URL.revokeObjectURL(media.url);
        return true;
    }
    replacePreview(markup);
    shownMedia = media;
    shownText = null;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The render

// Preview content by extension, in the dispatch order: fixed markup, sanitised nodes, or null
// for the multimedia row.
function previewMarkup(input, extension) {
    if (extension === "") {
        return sanitized(
            write_markdown(input), "<h4>This file seems to have no extension.</h4><hr>");
    }
    if (inGroup("BINARY", extension)) {
        return "<p>Pendra does not support Binary file reading.</p>";
    }
    if (inGroup("WEB", extension)) {
        return sanitized(input);
    }
    if (inGroup("ASCIIDOC", extension)) {
        return "<h4>Pendra does not support AsciiDoc yet.</h4><hr><pre>" + escapeMarkup(input) +
            "</pre>";
    }
    if (inGroup("PLAINTEXT", extension)) {
        return "<pre>" + escapeMarkup(input) + "</pre>";
    }
    if (inGroup("CODE", extension)) {
        return "<code><pre>" + escapeMarkup(input) + "</pre></code>";
    }
    if (inGroup("LATEX", extension)) {
        return "<h4>LaTeX files are not supported for rendering.</h4><hr><pre>" +
            escapeMarkup(input) + "</pre>";
    }
    if (isMultimedia(extension)) {
        return null;
    }
    return sanitized(write_markdown(input));
}

// Re-renders the preview from the shown tab, then renumbers the gutter, recounts, copies the
// scroll position and stores the tab. A failed load, render or file read ends it early.
export async function translate() {
    await init({});
    const input = textarea.value.trim() || "This document is empty.";
    const extension = getExtension(filenameInput.value.trim());
    if (isMultimedia(extension)) {
        if (!(await showMultimedia(extension))) {
            return;
        }
    } else {
        textarea.disabled = false;
        if (shownText === null || shownText.input !== input || shownText.extension !== extension) {
            replacePreview(previewMarkup(input, extension));
            shownText = {input, extension};
        }
    }
    updateLineNumbers();
    getWordCount();
    syncScroll();
    saveTab();
}

// ---------------------------------------------------------------------------------------------
// Zoom

// "+" and "-" step the factor by 0.1; anything else resets it to 1. The factor sets the font size
// and line height of the gutter, the text area, the file name field and the preview.
export function adjustZoom(command = "=") {
    if (command === "+") {
        zoomLvl += 0.1;
    } else if (command === "-") {
        zoomLvl -= 0.1;
    } else {
        zoomLvl = 1;
    }
    for (const element of [lineNumbers, textarea, filenameInput, preview]) {
        element.style.fontSize = zoomLvl + "rem";
        element.style.lineHeight = zoomLvl + "rem";
    }
}
