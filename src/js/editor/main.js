// The line-number gutter, its scroll position and the word and character counts, refreshed at
// the end of every render.
import {lineNumbers, textarea} from "../../api/settings.js";

// One empty span per text line (line feeds plus one); the style sheet numbers them. Only the
// difference is added or removed, so that typing within a line leaves the gutter, and the text
// area's layout beside it, untouched.
export function updateLineNumbers() {
    const text = textarea.value;
    let lines = 1;
    for (let at = text.indexOf("\n"); at !== -1; at = text.indexOf("\n", at + 1)) {
        lines++;
    }
    const shown = lineNumbers.childElementCount;
    if (lineNumbers.childNodes.length !== shown || lineNumbers.querySelector("span:not(:empty)")) {
        lineNumbers.innerHTML = "<span></span>".repeat(lines);
    } else if (lines > shown) {
        lineNumbers.insertAdjacentHTML("beforeend", "<span></span>".repeat(lines - shown));
    } else if (lines < shown) {
        const surplus = document.createRange();
        surplus.setStartAfter(lineNumbers.children[lines - 1]);
        surplus.setEndAfter(lineNumbers.lastChild);
        surplus.deleteContents();
    }
}

export function syncScroll() {
    lineNumbers.scrollTop = textarea.scrollTop;
}

// The script engine's white space (what trim() and \s take), by UTF-16 code unit; all of it lies
// in the Basic Multilingual Plane.
const whiteSpace = new Uint8Array(0x10000);
for (const unit
         of [0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0xa0, 0x1680, 0x2028, 0x2029, 0x202f, 0x205f,
             0x3000, 0xfeff]) {
    whiteSpace[unit] = 1;
}
whiteSpace.fill(1, 0x2000, 0x200b);

function setText(element, text) {
    if (element.textContent !== text) {
        element.textContent = text;
    }
}

// Words are maximal runs of anything but white space; characters are UTF-16 code units of the
// trimmed text. Left alone while a multimedia file is shown.
export function getWordCount() {
    if (textarea.disabled) {
        return;
    }
    const text = textarea.value.trim();
    let words = 0;
    let inWord = false;
    for (let i = 0; i < text.length; i++) {
        const white = whiteSpace[text.charCodeAt(i)] === 1;
        if (!white && !inWord) {
            words++;
        }
        inWord = !white;
    }
    setText(document.querySelector("div.wordcount span#words"), words.toLocaleString());
    setText(document.querySelector("div.wordcount span#chars"), text.length.toLocaleString());
}
